# The posting benchmark: include(posting.cmake) from bench/CMakeLists.txt. Built, not run by CTest:
#   posting_bench [CUSTOMERS] [LINES] [ORDERS]
add_executable(posting_bench ${CMAKE_CURRENT_LIST_DIR}/posting_bench.cpp
                             ${CMAKE_SOURCE_DIR}/tests/connector_posting/rig.cpp)
target_link_libraries(posting_bench PRIVATE bench_support test_formats test_module_folder connector_core datamodule_forms platform_db Qt6::Widgets)
target_compile_definitions(posting_bench PRIVATE KN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
