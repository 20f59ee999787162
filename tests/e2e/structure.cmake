# Product structure, processes, work orders and work centres over HTTP, in-process, on a
# fresh demo database.
tovrel_test(structure_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/structure_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 600)
