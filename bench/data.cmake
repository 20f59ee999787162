# Data access: lease, prepared select by key and fetch on the embedded database; one
# open of a connection on the demo database.
tovrel_benchmark(data_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_bench.cpp DEPS tovrel_data tovrel_schema)
