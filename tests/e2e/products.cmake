# The products resource over HTTP, in-process, on a fresh demo database.
tovrel_test(products_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/products_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 600)
