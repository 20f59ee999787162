# What callers see at the edges: request charsets, SQL Server's limits on the embedded
# database, long filters and whole error texts.
if(TARGET tovrel_schema AND TARGET tovrel_host)
  tovrel_test(edges_e2e_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/controllers_server.cpp ${CMAKE_CURRENT_LIST_DIR}/edges_e2e_test.cpp
    DEPS tovrel_host tovrel_controllers tovrel_schema tovrel_test_support PkgConfig::SQLITE3 Boost::json
    LABELS e2e TIMEOUT 600)
endif()
