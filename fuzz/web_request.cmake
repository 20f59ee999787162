tovrel_fuzzer(web_request_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_request_fuzzer.cpp
  DEPS tovrel_web
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/web_request)
