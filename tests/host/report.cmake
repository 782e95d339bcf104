# The HTML report: the writer on both targets; the page drawn by headless
# Chromium on Linux (the browser runs beside the test, not under wine).
dualma_add_test(report_writer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_writer_test.cpp LIBS fmlreport ZLIB::ZLIB)
# The report block's deflate in chunks on several threads, against zlib's inflater.
dualma_add_test(chunked_deflate_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chunked_deflate_test.cpp LIBS fmlreport ZLIB::ZLIB)
add_executable(report_sample ${CMAKE_CURRENT_LIST_DIR}/report_sample_main.cpp)
target_link_libraries(report_sample PRIVATE fmlreport)
if(NOT WIN32)
  dualma_add_test(report_browser_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_browser_test.cpp LIBS fmlreport)
endif()
# The benchmark's browser side (scripts/bench_report.sh).
if(NOT WIN32)
  add_executable(report_paint ${CMAKE_CURRENT_LIST_DIR}/report_paint_main.cpp)
endif()
if(NOT WIN32)
  add_executable(report_shot ${CMAKE_CURRENT_LIST_DIR}/report_shot_main.cpp)
endif()
