tovrel_benchmark(model_json_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_json_bench.cpp
  DEPS tovrel_model)
