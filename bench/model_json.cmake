add_executable(model_json_bench ${CMAKE_CURRENT_LIST_DIR}/model_json_bench.cpp)
target_link_libraries(model_json_bench PRIVATE tovrel_model benchmark::benchmark)
