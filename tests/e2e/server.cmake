# Server-level tests: the service executable itself, and the HTTP stack in-process.
if(TARGET TovrelWinServiceAPI)
  tovrel_test(server_e2e_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp ${CMAKE_CURRENT_LIST_DIR}/server_e2e_test.cpp
    DEPS tovrel_host tovrel_test_support
    LABELS e2e TIMEOUT 300)
  target_compile_definitions(server_e2e_tests PRIVATE
    TOVREL_SERVER_EXE="$<TARGET_FILE:TovrelWinServiceAPI>"
    TOVREL_E2E_WORK="${CMAKE_CURRENT_BINARY_DIR}/e2e-work")
  add_dependencies(server_e2e_tests TovrelWinServiceAPI)
endif()
