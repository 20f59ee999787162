# Data access: lease, prepared select by key and fetch on the embedded database.
add_executable(data_bench ${CMAKE_CURRENT_LIST_DIR}/data_bench.cpp)
target_include_directories(data_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(data_bench PRIVATE tovrel_data benchmark::benchmark benchmark::benchmark_main)
