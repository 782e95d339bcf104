# `fmlhost check` against the real plug-in and against plug-ins broken on
# purpose. The broken ones are built for the tests only and never installed.
foreach(fault slots noexport crash hang)
  add_library(broken_${fault} SHARED ${CMAKE_CURRENT_LIST_DIR}/broken/broken_${fault}.cpp)
  set_target_properties(broken_${fault} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  if(DUALMA_SANITIZE)
    # Its view of the host's classes is its own declaration, by design.
    target_compile_options(broken_${fault} PRIVATE -fno-sanitize=vptr)
  endif()
endforeach()

# Its own main: on Windows the probes' child processes are this program
# started again with hidden arguments.
add_executable(check_test ${CMAKE_CURRENT_LIST_DIR}/check_test.cpp)
target_link_libraries(check_test PRIVATE fmlcheck hosttest_support GTest::gtest)
add_dependencies(check_test dualma broken_slots broken_noexport broken_crash broken_hang)
if(NOT WIN32)
  target_compile_definitions(check_test PRIVATE FMLCHECK_BROKEN_DIR="$<TARGET_FILE_DIR:broken_slots>")
endif()
add_test(NAME check_test COMMAND check_test --gtest_brief=1)
set_tests_properties(check_test PROPERTIES ENVIRONMENT "DUALMA_PLUGIN=$<TARGET_FILE:dualma>")
