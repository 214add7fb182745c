# The forms benchmark: include(forms.cmake) from bench/CMakeLists.txt. Built, not run by CTest:
#   forms_bench [ROWS] [VALUES]
add_executable(forms_bench ${CMAKE_CURRENT_LIST_DIR}/forms_bench.cpp)
target_link_libraries(forms_bench PRIVATE bench_support datamodule_forms platform_grid platform_db Qt6::Widgets)
target_compile_definitions(forms_bench PRIVATE KN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
