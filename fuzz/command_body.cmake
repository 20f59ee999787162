tovrel_fuzzer(command_body
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_body_fuzz.cpp
  DEPS tovrel_controllers
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/command_body)
