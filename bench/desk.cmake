# The desk's benchmarks: include(desk.cmake) from bench/CMakeLists.txt. Built, not run by CTest.
#   desk_bench [SALES] [TICKS]      the lists and the print tick, in-process
#   road_bench [ORDERS] [SECONDS]   both real programs: printout to last ticket, and an idle desk's CPU
add_executable(desk_bench ${CMAKE_CURRENT_LIST_DIR}/desk_bench.cpp)
target_link_libraries(desk_bench PRIVATE bench_support desk)
target_compile_definitions(desk_bench PRIVATE KN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_executable(road_bench ${CMAKE_CURRENT_LIST_DIR}/road_bench.cpp)
target_link_libraries(road_bench PRIVATE bench_support test_wait Qt6::Core)
target_compile_definitions(road_bench PRIVATE KN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KN_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(road_bench kanitro ptcmd dirarovuzur desklogin)
