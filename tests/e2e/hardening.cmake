# Bad input, load and faults against the real server (in-process and as its own process).
if(TARGET tovrel_schema AND TARGET tovrel_host AND TARGET TovrelWinServiceAPI)
  tovrel_test(hardening_e2e_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/controllers_server.cpp ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp
            ${CMAKE_CURRENT_LIST_DIR}/hardening_e2e_test.cpp
    DEPS tovrel_host tovrel_controllers tovrel_schema tovrel_test_support PkgConfig::SQLITE3
    LABELS e2e TIMEOUT 600)
  target_compile_definitions(hardening_e2e_tests PRIVATE
    TOVREL_SERVER_EXE="$<TARGET_FILE:TovrelWinServiceAPI>"
    TOVREL_E2E_WORK="${CMAKE_CURRENT_BINARY_DIR}/e2e-work")
  add_dependencies(hardening_e2e_tests TovrelWinServiceAPI)
endif()
