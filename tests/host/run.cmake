# fmlhost: its pieces on both targets, the command line on Linux, and the
# sample run against its golden trade list on both (fmlhost.exe under wine).
set(run_dir ${CMAKE_CURRENT_LIST_DIR})

dualma_add_test(run_unit_test SOURCES ${run_dir}/run_unit_test.cpp ${run_dir}/output_folder_test.cpp
                ${run_dir}/text_format_test.cpp ${run_dir}/crash_guard_test.cpp ${run_dir}/money_test.cpp
                LIBS fmlhost_core)

# The bar reader's formats and refusals (zlib writes the .gz cases).
if(WIN32)
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
endif()
find_package(ZLIB REQUIRED)
dualma_add_test(bar_file_test SOURCES ${run_dir}/bar_file_test.cpp LIBS fmlhost_core ZLIB::ZLIB)
# The same read in tiny pieces on many threads against one pass.
dualma_add_test(bar_pieces_test SOURCES ${run_dir}/bar_pieces_test.cpp LIBS fmlhost_core ZLIB::ZLIB)

set(run_defs
  FMLHOST_EXE="$<TARGET_FILE:fmlhost>"
  PLUGIN_PATH="$<TARGET_FILE:dualma>"
  CRASH_PLUGIN="$<TARGET_FILE:broken_late_crash>"
  THROW_PLUGIN="$<TARGET_FILE:broken_throw>"
  NOFREE_PLUGIN="$<TARGET_FILE:broken_noexport>"
  SAMPLE_BARS="${PROJECT_SOURCE_DIR}/data/sample/bars.csv"
  GOLDEN_DIR="${run_dir}/golden"
  SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/run_scratch")

dualma_add_test(run_golden_test SOURCES ${run_dir}/run_golden_test.cpp ${run_dir}/run_process.cpp
                LIBS fmlhost_core hosttest_support)
target_compile_definitions(run_golden_test PRIVATE ${run_defs})
add_dependencies(run_golden_test fmlhost dualma)

dualma_add_test(replay_test SOURCES ${run_dir}/replay_test.cpp ${run_dir}/run_process.cpp LIBS fmlhost_core)
target_compile_definitions(replay_test PRIVATE ${run_defs})
add_dependencies(replay_test dualma)

dualma_add_test(daily_run_test SOURCES ${run_dir}/daily_run_test.cpp ${run_dir}/run_process.cpp LIBS ZLIB::ZLIB hosttest_support fmloutput)
target_compile_definitions(daily_run_test PRIVATE ${run_defs})
add_dependencies(daily_run_test fmlhost dualma)

if(NOT WIN32)
  dualma_add_test(run_cli_test SOURCES ${run_dir}/run_cli_test.cpp ${run_dir}/run_process.cpp LIBS fmloutput)
  target_compile_definitions(run_cli_test PRIVATE ${run_defs})
  add_dependencies(run_cli_test fmlhost dualma broken_late_crash broken_noexport)

  dualma_add_test(run_limits_test SOURCES ${run_dir}/run_limits_test.cpp ${run_dir}/run_process.cpp LIBS fmloutput)
  target_compile_definitions(run_limits_test PRIVATE ${run_defs} FMLGEN_EXE="$<TARGET_FILE:fmlgen>")
  add_dependencies(run_limits_test fmlhost dualma fmlgen broken_throw broken_late_crash)
endif()

# The bundled sample is fmlgen's output: regenerating it gives the same bytes.
if(TARGET fmlgen AND NOT WIN32)
  add_test(NAME sample_bars_from_fmlgen
           COMMAND sh -c "\"$1\" --bars 36000 --seed 20240101 --out \"$2\" && cmp \"$2\" \"$3\""
                   sh $<TARGET_FILE:fmlgen> ${CMAKE_CURRENT_BINARY_DIR}/sample_regenerated.csv
                   ${PROJECT_SOURCE_DIR}/data/sample/bars.csv)
endif()

dualma_add_test(statistics_test SOURCES ${run_dir}/statistics_test.cpp LIBS fmlhost_core)
