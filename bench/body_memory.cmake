# Heap that reading entity, bulk and command bodies costs against the body's size.
tovrel_benchmark(body_memory_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/body_memory_bench.cpp
  DEPS tovrel_model tovrel_controllers_machinery)
