# The data layer's text readers: marker scanner, batch splitter, INI reader, date-time
# and GUID texts, value conversions.
tovrel_fuzzer(data_text_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_text_fuzzer.cpp
  DEPS tovrel_data
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/data_text)
