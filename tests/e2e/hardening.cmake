# Bad input, load and faults against the real server (in-process and as its own process).
tovrel_test(hardening_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controllers_server.cpp ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hardening_e2e_test.cpp
  DEPS tovrel_host tovrel_controllers tovrel_schema tovrel_test_support PkgConfig::SQLITE3
  LABELS e2e TIMEOUT 600)
tovrel_runs_service_executable(hardening_e2e_tests)
