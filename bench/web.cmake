# The web engine's request pipeline and the HTTP server over loopback.
tovrel_benchmark(web_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_bench.cpp DEPS tovrel_web tovrel_test_support)
