# The ODBC backend while the database misbehaves, on a PostgreSQL cluster of its own.
add_executable(odbc_faults_bench ${CMAKE_CURRENT_LIST_DIR}/odbc_faults_bench.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/platform/data/pg_cluster.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/platform/data/tds_test_server.cpp)
target_include_directories(odbc_faults_bench PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(odbc_faults_bench PRIVATE tovrel_data Threads::Threads)
