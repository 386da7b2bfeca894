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

# pn_add_subdirectories(): adds every sub-folder that has a CMakeLists.txt.
function(pn_add_subdirectories)
    file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(dir ${entries})
        if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# pn_add_bench_tree(LIBS ...): every *.cpp of the current bench folder becomes
# one benchmark executable named bench_<file>.
function(pn_add_bench_tree)
    cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(src ${srcs})
        get_filename_component(stem ${src} NAME_WE)
        pn_add_bench(bench_${stem} SOURCES ${src} LIBS ${B_LIBS})
    endforeach()
endfunction()
