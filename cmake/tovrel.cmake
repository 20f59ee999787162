# tovrel_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A subsystem library; headers are included as "<folder below src>/<file>.hpp".
function(tovrel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# tovrel_test_code(<target>)
# Code that only tests: the libraries under test keep the tree's flags (optimised, or
# sanitized at -O1), while the tests' own code, mostly tables of cases and assertions,
# builds about twice as fast unoptimised with line tables only.
function(tovrel_test_code target)
  target_compile_options(${target} PRIVATE -O0 -g1)
endfunction()

# tovrel_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [THREADS <gtest filter>]
#             [PROPERTIES name value ...] [ONE_PROCESS])
# A GoogleTest executable registered with CTest, one CTest entry per test case. The test
# cases are listed when ctest runs, not after every link, so a build never runs a test
# program (nor a sanitized one) just to list it. With ONE_PROCESS a single entry runs
# them all, for cases that share a costly fixture.
# THREADS names the cases that start threads (or processes that do): they get the label
# "threads", which the ThreadSanitizer tree runs ("*": every case of the program).
# A case that gives up with GTEST_SKIP is reported as skipped, not passed.
function(tovrel_test name)
  cmake_parse_arguments(A "ONE_PROCESS" "TIMEOUT;THREADS" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # Boost.JSON for every test program too, so that all compile alike and share one set of
  # precompiled headers (tests/support).
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Boost::json)
  tovrel_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM tovrel_test_pch)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(skipped SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(A_ONE_PROCESS)
    set(labels ${A_LABELS})
    if(A_THREADS)
      list(APPEND labels threads)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${labels}" ${skipped} ${A_PROPERTIES})
    return()
  endif()
  # (Discovered cases are reported as skipped by GoogleTest's module itself.) The
  # discovery script takes the properties as one flat list, which cannot carry two
  # labels: the program's own labels go to every test of its folder instead.
  include(GoogleTest)
  if(A_LABELS)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${A_LABELS})
  endif()
  set(common DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  if(NOT A_THREADS)
    gtest_discover_tests(${name} ${common} PROPERTIES TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES})
    return()
  endif()
  gtest_discover_tests(${name} ${common} TEST_FILTER "${A_THREADS}"
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS threads ${A_PROPERTIES})
  if(NOT A_THREADS STREQUAL "*")
    gtest_discover_tests(${name} ${common} TEST_FILTER "-${A_THREADS}"
      PROPERTIES TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES})
  endif()
endfunction()

# tovrel_fuzzer(<name> SOURCES ... DEPS ... CORPUS <dir> [SECONDS n])
# A libFuzzer target (fuzz build only) plus a short CTest smoke run over its seed corpus:
# every seed, then mutations for 10 s, long enough to catch what a change breaks in the
# parsers; longer sessions are run by hand (build/check/fuzz/<name> -max_total_time=600 <corpus>).
function(tovrel_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  add_test(NAME ${name}_smoke
    COMMAND ${name} -max_total_time=${A_SECONDS} -timeout=10 -rss_limit_mb=2048
            ${CMAKE_BINARY_DIR}/fuzz-work/${name} ${A_CORPUS})
  set_tests_properties(${name}_smoke PROPERTIES LABELS fuzz TIMEOUT 300)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-work/${name})
endfunction()
