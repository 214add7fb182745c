# The report benchmark: include(report.cmake) from bench/CMakeLists.txt. Built, not run by CTest:
#   report_bench [ROWS] [TICKETS]
add_executable(report_bench ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp)
target_link_libraries(report_bench PRIVATE bench_support datamodule_forms platform_report Qt6::Widgets)
target_compile_definitions(report_bench PRIVATE KN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
