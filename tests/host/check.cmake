# `fmlhost check` against the real plug-in and against plug-ins broken on
# purpose (fmlhost run's error paths use two of them as well). The broken ones
# are built for the tests only and never installed.
foreach(fault slots noexport crash late_crash hang throw)
  add_library(broken_${fault} SHARED ${CMAKE_CURRENT_LIST_DIR}/broken/broken_${fault}.cpp)
  set_target_properties(broken_${fault} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  if(DUALMA_SANITIZE)
    # Their faults are the real thing (a null store, calls through their own
    # declaration of the host's classes), not sanitizer reports.
    target_compile_options(broken_${fault} PRIVATE -fno-sanitize=all)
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
