# The request log's escaping of a message: one line of valid UTF-8 without control characters.
tovrel_fuzzer(log_escape_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_escape_fuzzer.cpp
  DEPS tovrel_web
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/log_escape)
