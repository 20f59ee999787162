# The routes of the address, fiscal code and user resources over HTTP, on a fresh demo
# database (in-process), and the users' delete route in the service executable's own folder.
tovrel_test(registry_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controllers_server.cpp ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp
          ${CMAKE_CURRENT_LIST_DIR}/registry_e2e_test.cpp
  DEPS tovrel_host tovrel_controllers tovrel_schema tovrel_test_support PkgConfig::SQLITE3 Boost::json
  LABELS e2e TIMEOUT 600)
tovrel_runs_service_executable(registry_e2e_tests)
