# pn_add_test(<name> LABEL <label> [LABELS more...] SOURCES ... [LIBS ...])
# Builds a GoogleTest executable and registers each of its tests with CTest
# under LABEL and any further LABELS. Tests labelled "slow" are skipped by
# tools/test.
find_package(GTest REQUIRED)
include(GoogleTest)

function(pn_add_test name)
    cmake_parse_arguments(T "" "LABEL" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE pn_options pn_test_support ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
    pn_test_program_labels(${name} ${T_LABEL} ${T_LABELS})
    # Labels are set by a script that CTest reads after the discovered tests:
    # handed to gtest_discover_tests as a property, a list of labels loses all
    # but its first entry on the way to the generated file.
    # Slow suites include ten-minute soaks: they get half an hour instead of
    # the presets' ten-minute limit.
    set(timeout "")
    if("slow" IN_LIST T_LABELS)
        set(timeout " TIMEOUT 1800")
    endif()
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABEL};${T_LABELS}\"${timeout})\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()

# pn_test_program_labels(<target> <label>...): <target> runs tests with these
# labels. The target tests_<label> builds every such program, so that the
# tests of one label can be built alone in a second build tree (CI builds
# tests_primitives at -O3 and tests_fuzz with clang).
function(pn_test_program_labels target)
    foreach(label ${ARGN})
        if(NOT TARGET tests_${label})
            add_custom_target(tests_${label})
        endif()
        add_dependencies(tests_${label} ${target})
    endforeach()
endfunction()

# pn_add_fuzz_target(<name> LABEL <label> CORPUS <dir> SOURCES ... [LIBS ...]
#                    [ARGS ...]): a libFuzzer target (fuzz preset, clang) and
# two tests. <name>_seeds runs the target once on each seed input in CORPUS
# (labels <label> and fuzz). <name> fuzzes from the seeds with the libFuzzer
# ARGS (labels <label>, slow and fuzz); the inputs it finds go to the build
# tree, and the seeds stay read-only.
function(pn_add_fuzz_target name)
    cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS;ARGS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE pn_options ${F_LIBS})
    pn_test_program_labels(${name} fuzz)
    file(GLOB seeds LIST_DIRECTORIES false CONFIGURE_DEPENDS ${F_CORPUS}/*)
    if(NOT seeds)
        # Without inputs the target would fuzz until the test times out.
        message(FATAL_ERROR "${name}: no seed inputs in ${F_CORPUS}")
    endif()
    add_test(NAME ${name}_seeds COMMAND ${name} ${seeds})
    set_tests_properties(${name}_seeds PROPERTIES LABELS "${F_LABEL};fuzz")
    add_test(NAME ${name}
        COMMAND ${name} ${F_ARGS} -create_missing_dirs=1 ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus ${F_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS "${F_LABEL};slow;fuzz" TIMEOUT 1200)
endfunction()

# pn_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable.
function(pn_add_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE pn_options ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# pn_add_test_tree(LABEL <label> LIBS ...): every sub-folder of the current
# test folder becomes one test executable named test_<area>_<folder>, built
# from its *.cpp files; a sub-folder with its own CMakeLists.txt is added as
# it is instead. *.cpp files directly in the current folder form
# test_<area>. This keeps areas worked on side by side from editing one list.
function(pn_add_test_tree)
    cmake_parse_arguments(T "" "LABEL" "LIBS" ${ARGN})
    get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    file(GLOB top CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(top)
        pn_add_test(test_${area} LABEL ${T_LABEL} SOURCES ${top} LIBS ${T_LIBS})
    endif()
    file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(dir ${entries})
        if(NOT IS_DIRECTORY ${dir})
            continue()
        endif()
        get_filename_component(sub ${dir} NAME)
        if(EXISTS ${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        else()
            file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
            if(srcs)
                pn_add_test(test_${area}_${sub} LABEL ${T_LABEL} SOURCES ${srcs} LIBS ${T_LIBS})
            endif()
        endif()
    endforeach()
endfunction()

# pn_add_bench_tree(LIBS ...): every *.cpp of the current bench folder and
# its sub-folders becomes one benchmark executable named bench_<file>, built
# into the current folder's build folder.
function(pn_add_bench_tree)
    cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(src ${srcs})
        get_filename_component(stem ${src} NAME_WE)
        pn_add_bench(bench_${stem} SOURCES ${src} LIBS ${B_LIBS})
    endforeach()
endfunction()
