# GoogleTest from Debian's sources, built with this target's compiler and flags.
set(DUALMA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${DUALMA_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${DUALMA_GTEST_SOURCE}: run 'make deps'")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${DUALMA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# dualma_add_test(NAME SOURCES... [LIBS ...] [ALONE CASE...]): one test program,
# one ctest entry. Under wine each program start costs about a second, so
# programs are not split per case, except for each CASE (a gtest filter) named
# after ALONE: a case that may skip runs as its own entry NAME.CASE, so that
# its skip is not the whole program's. A program whose cases skipped exits 77
# (tests/support/test_main.cpp), which ctest shows as skipped.
function(dualma_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ALONE" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock test_main)
  set(rest)
  if(T_ALONE)
    list(JOIN T_ALONE ":" alone)
    set(rest --gtest_filter=-${alone})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${rest})
  set(entries ${name})
  foreach(case ${T_ALONE})
    add_test(NAME ${name}.${case} COMMAND ${name} --gtest_brief=1 --gtest_filter=${case})
    list(APPEND entries ${name}.${case})
  endforeach()
  # One locale whatever the developer's: fmlhost's summary and pages take
  # their language from it (a test that needs another sets its own).
  set_tests_properties(${entries} PROPERTIES ENVIRONMENT "DUALMA_PLUGIN=$<TARGET_FILE:dualma>;LC_ALL=C.UTF-8"
                                             SKIP_RETURN_CODE 77)
endfunction()
