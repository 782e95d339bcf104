# Sweeps over a Slurm cluster: the batch scripts for fixed inputs, the slurm
# command's checks, and a private one-node cluster on loopback that runs a job
# array, then a real sharded sweep merged and compared with a local one. The
# cluster tests run in the plain Linux build only (not under the sanitizers or
# wine) and report themselves skipped (77) when the cluster cannot start.
set(slurm_dir ${CMAKE_CURRENT_LIST_DIR})

dualma_add_test(slurm_script_test SOURCES ${slurm_dir}/slurm_script_test.cpp LIBS fmlhost_core)

if(NOT WIN32)
  dualma_add_test(slurm_cli_test SOURCES ${slurm_dir}/slurm_cli_test.cpp ${slurm_dir}/../run_process.cpp LIBS fmloutput)
  target_include_directories(slurm_cli_test PRIVATE ${slurm_dir}/..)
  target_compile_definitions(slurm_cli_test PRIVATE
    FMLHOST_EXE="$<TARGET_FILE:fmlhost>"
    PLUGIN_PATH="$<TARGET_FILE:dualma>"
    SAMPLE_BARS="${PROJECT_SOURCE_DIR}/data/sample/bars.csv"
    SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/slurm_scratch")
  add_dependencies(slurm_cli_test fmlhost dualma)
endif()

if(NOT WIN32 AND NOT DUALMA_SANITIZE)
  add_test(NAME slurm_cluster_array COMMAND sh ${slurm_dir}/array_test.sh ${slurm_dir}/cluster.sh)
  set_tests_properties(slurm_cluster_array PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

if(NOT WIN32 AND NOT DUALMA_SANITIZE)
  add_test(NAME slurm_cluster_sweep
           COMMAND sh ${slurm_dir}/sweep_test.sh ${slurm_dir}/cluster.sh $<TARGET_FILE:fmlhost> $<TARGET_FILE:dualma>
                   ${PROJECT_SOURCE_DIR}/data/sample/bars.csv)
  set_tests_properties(slurm_cluster_sweep PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 150)
endif()
