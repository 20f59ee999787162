# Prices, partners, plants and the finance lists over HTTP, in-process, on a fresh demo database.
tovrel_test(prices_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prices_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 600)
