# pn_add_test(<name> LABEL <label> [LABELS more...] SOURCES ... [LIBS ...])
# Builds a GoogleTest executable and registers each of its tests with CTest
# under the given labels. Tests labelled "slow" are skipped by tools/test.
find_package(GTest REQUIRED)
include(GoogleTest)

function(pn_add_test name)
    cmake_parse_arguments(T "" "LABEL" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE pn_options pn_test_support ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        PROPERTIES LABELS "${T_LABEL};${T_LABELS}"
        DISCOVERY_TIMEOUT 120)
endfunction()

# pn_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable.
function(pn_add_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE pn_options ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
