# Raw bytes through the server's HTTP parser (its limits and header reading) into the
# service's own engine: every resource's routes, parameter binding and answers, over a
# small demo database.
tovrel_fuzzer(http_request_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_request_fuzzer.cpp
  DEPS tovrel_host tovrel_controllers tovrel_persistence tovrel_schema Boost::headers
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/http_request)
