add_executable(schema_bench ${CMAKE_CURRENT_LIST_DIR}/schema_bench.cpp)
target_link_libraries(schema_bench PRIVATE tovrel_schema benchmark::benchmark)
