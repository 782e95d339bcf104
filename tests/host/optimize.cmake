# The optimiser's page: the writer on both targets; the page drawn by headless
# Chromium on Linux. The fixture builds its sweep with nlohmann-json.
set(optimize_dir ${CMAKE_CURRENT_LIST_DIR})
dualma_add_test(optimize_page_test SOURCES ${optimize_dir}/optimize_page_test.cpp LIBS fmlreport)
target_include_directories(optimize_page_test SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/fmlhost-thirdparty)
add_executable(optimize_sample ${optimize_dir}/optimize_sample_main.cpp)
target_link_libraries(optimize_sample PRIVATE fmlreport)
target_include_directories(optimize_sample SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/fmlhost-thirdparty)
if(NOT WIN32)
  dualma_add_test(optimize_browser_test SOURCES ${optimize_dir}/optimize_browser_test.cpp LIBS fmlreport)
  target_include_directories(optimize_browser_test SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/fmlhost-thirdparty)
endif()
