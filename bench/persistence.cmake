# Active record: table-map lookup, read by key, list loading on the embedded database.
tovrel_benchmark(persistence_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/persistence_bench.cpp
  DEPS tovrel_persistence tovrel_tsql PkgConfig::SQLITE3)
