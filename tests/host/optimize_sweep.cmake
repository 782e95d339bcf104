# fmlhost optimize and merge: the sweep's pieces on both targets, the
# commands on Linux against a plug-in whose winner is known in advance and
# the broken ones, and one sweep of the sample against its golden table on
# both (the Windows build under wine, its workers started as new processes).
set(sweep_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(optimize_fixture SHARED ${sweep_dir}/optimize_fixture.cpp)
set_target_properties(optimize_fixture PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_link_libraries(optimize_fixture PRIVATE fmlabi)
if(DUALMA_SANITIZE)
  target_compile_options(optimize_fixture PRIVATE -fno-sanitize=all)
endif()

dualma_add_test(optimize_unit_test SOURCES ${sweep_dir}/optimize_unit_test.cpp LIBS fmloptimize)

set(sweep_defs
  FMLHOST_EXE="$<TARGET_FILE:fmlhost>"
  PLUGIN_PATH="$<TARGET_FILE:dualma>"
  FIXTURE_PLUGIN="$<TARGET_FILE:optimize_fixture>"
  CRASH_PLUGIN="$<TARGET_FILE:broken_late_crash>"
  HANG_PLUGIN="$<TARGET_FILE:broken_hang>"
  SAMPLE_BARS="${PROJECT_SOURCE_DIR}/data/sample/bars.csv"
  GOLDEN_DIR="${sweep_dir}/golden"
  SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/optimize_scratch")

dualma_add_test(optimize_golden_test SOURCES ${sweep_dir}/optimize_golden_test.cpp ${sweep_dir}/run_process.cpp
                LIBS fmlhost_core hosttest_support)
target_compile_definitions(optimize_golden_test PRIVATE ${sweep_defs})
add_dependencies(optimize_golden_test fmlhost dualma)

if(NOT WIN32)
  dualma_add_test(optimize_cli_test SOURCES ${sweep_dir}/optimize_cli_test.cpp ${sweep_dir}/run_process.cpp
                  LIBS fmlhost_core)
  target_compile_definitions(optimize_cli_test PRIVATE ${sweep_defs})
  add_dependencies(optimize_cli_test fmlhost dualma optimize_fixture broken_late_crash broken_hang)
endif()
