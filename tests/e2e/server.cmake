# Server-level tests: the service executable itself, and the HTTP stack in-process.
tovrel_test(server_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 300)
