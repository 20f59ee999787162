# RQL parser and SQL Server compiler on arbitrary texts.
tovrel_fuzzer(rql_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rql_fuzzer.cpp
  DEPS tovrel_rql
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/rql)
target_include_directories(rql_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
