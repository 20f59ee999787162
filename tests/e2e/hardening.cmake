# Bad input, load and faults against the real server (in-process and as its own process).
tovrel_test(hardening_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hardening_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 600)
