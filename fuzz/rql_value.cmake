# Any bytes as an RQL string value, compiled and converted for the ODBC driver.
tovrel_fuzzer(rql_value_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rql_value_fuzzer.cpp
  DEPS tovrel_rql tovrel_web tovrel_data
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/rql_value)
target_include_directories(rql_value_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
