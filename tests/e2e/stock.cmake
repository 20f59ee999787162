# Stock routes over HTTP: sub-lots and their balancing, locations, warehouses and
# inventory counting, in-process on a fresh demo database.
tovrel_test(stock_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stock_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 600)
