tovrel_fuzzer(entity_json
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/entity_json_fuzz.cpp
  DEPS tovrel_model
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/entity_json)
