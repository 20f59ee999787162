# LIKE patterns on the embedded database: compile work bounded by the pattern's length.
tovrel_fuzzer(like_pattern_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/like_pattern_fuzzer.cpp
  DEPS tovrel_tsql
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/like_pattern)
