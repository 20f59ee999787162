add_executable(tsql_bench ${CMAKE_CURRENT_LIST_DIR}/tsql_bench.cpp)
target_link_libraries(tsql_bench PRIVATE tovrel_data tovrel_tsql PkgConfig::SQLITE3 benchmark::benchmark)
