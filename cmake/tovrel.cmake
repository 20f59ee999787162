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

# The test programs that hold a test starting threads: all the ThreadSanitizer tree builds
# (scripts/build.sh tsan), and what it runs (ctest -L threads).
add_custom_target(tovrel_threaded_tests)

# tovrel_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [SINGLE_THREADED <pattern>...]
#             [PROPERTIES name value ...] [ONE_PROCESS])
# A GoogleTest executable registered with CTest, one CTest entry per test case. The test
# cases are listed when ctest runs, not after every link, so a build never runs a test
# program (nor a sanitized one) just to list it. With ONE_PROCESS a single entry runs
# them all, for cases that share a costly fixture.
# Every case is taken to start threads (or processes that do), and gets the label "threads"
# that the ThreadSanitizer tree runs, unless SINGLE_THREADED names it: GoogleTest filter
# patterns ("Suite.*", "Suite.Case"; "*" for the whole program). A case so marked that does
# start a thread fails (tests/support/thread_guard.cpp), so a new threaded case is never
# left out of the ThreadSanitizer tree.
# A case that gives up with GTEST_SKIP is reported as skipped, not passed.
function(tovrel_test name)
  cmake_parse_arguments(A "ONE_PROCESS" "TIMEOUT" "SOURCES;DEPS;LABELS;PROPERTIES;SINGLE_THREADED" ${ARGN})
  list(JOIN A_SINGLE_THREADED ":" single)
  if(single MATCHES "-")
    message(FATAL_ERROR "tovrel_test(${name}): SINGLE_THREADED names the cases that start no thread; "
                        "negative patterns would mark new cases single-threaded unseen")
  endif()
  set(mark ${CMAKE_CURRENT_BINARY_DIR}/${name}_single_threaded.cpp)
  file(CONFIGURE OUTPUT ${mark} CONTENT "extern const char tovrel_single_threaded_cases[] = \"@single@\";\n" @ONLY)
  add_executable(${name} ${A_SOURCES} ${mark})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # Boost.JSON for every test program too, so that all compile alike and share one set of
  # precompiled headers (tests/support).
  target_link_libraries(${name} PRIVATE ${A_DEPS} tovrel_thread_guard GTest::gtest GTest::gtest_main GTest::gmock
                                        Boost::json)
  tovrel_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM tovrel_test_pch)
  if(NOT single STREQUAL "*")
    add_dependencies(tovrel_threaded_tests ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(skipped SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(A_ONE_PROCESS)
    if(single AND NOT single STREQUAL "*")
      message(FATAL_ERROR "tovrel_test(${name}): one process is one test, single-threaded (\"*\") or not")
    endif()
    set(labels ${A_LABELS})
    if(NOT single)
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
  if(single)
    gtest_discover_tests(${name} ${common} TEST_FILTER "${single}" PROPERTIES TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES})
  endif()
  if(NOT single STREQUAL "*")
    set(threaded)
    if(single)
      set(threaded TEST_FILTER "-${single}")
    endif()
    gtest_discover_tests(${name} ${common} ${threaded} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS threads ${A_PROPERTIES})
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
