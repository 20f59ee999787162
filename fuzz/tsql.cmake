tovrel_fuzzer(tsql_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tsql_fuzzer.cpp
  DEPS tovrel_tsql
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/tsql)
