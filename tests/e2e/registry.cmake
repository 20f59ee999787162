# The routes of the address, fiscal code and user resources over HTTP, on a fresh demo
# database (in-process), and the users' delete route in the service executable's own folder.
tovrel_test(registry_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_e2e_test.cpp
  DEPS tovrel_e2e_support
  LABELS e2e TIMEOUT 600)
