# Purchase orders, receipts and the order list over HTTP, in-process, on a fresh demo database.
tovrel_test(purchases_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/purchases_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 600)
