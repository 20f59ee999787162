# RQL parse + compile of a typical list filter.
tovrel_benchmark(rql_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rql_bench.cpp DEPS tovrel_rql)
