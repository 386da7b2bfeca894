# What `cmake --install` puts under the prefix, for programs built on the
# framework outside this tree:
#
#   lib/                             the static libraries
#   include/AudioStreaming/<folder>  their headers, in the source tree's
#                                    folders ("framework/PNPins.h")
#   lib/cmake/AudioStreaming/        the package configuration, its version
#                                    file and the exported targets
#
# find_package(AudioStreaming CONFIG) then gives AudioStreaming::<library>
# for each library below (platform_<layer>, platform with every layer,
# framework, primitives, streaming, audio, startup) and AudioStreaming::all,
# everything a program needs. Their link interface carries the order of the
# static libraries and the system libraries, their compile interface
# -ffp-contract=off and C++20; the build's warning flags stay behind. Tests,
# benchmarks, fuzz targets, tools, the examples and the demo are not
# installed.
include(CMakePackageConfigHelpers)

set(PN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

# pn_install_library(<target> [HEADERS <file>...] [EXCLUDE <file>...]):
# installs <target> as ${PROJECT_NAME}::<target without its pn_ prefix>,
# with HEADERS or, for a static library, every header (and design note) of
# its folder and the folders below it but those in EXCLUDE (paths from the
# source folder).
function(pn_install_library target)
    cmake_parse_arguments(L "" "" "HEADERS;EXCLUDE" ${ARGN})
    string(REGEX REPLACE "^pn_" "" name ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
    install(TARGETS ${target} EXPORT ${PROJECT_NAME}Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    get_target_property(type ${target} TYPE)
    if(NOT L_HEADERS AND type STREQUAL "STATIC_LIBRARY")
        get_target_property(dir ${target} SOURCE_DIR)
        file(GLOB_RECURSE L_HEADERS CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.inc ${dir}/*.md)
        list(TRANSFORM L_EXCLUDE PREPEND ${PROJECT_SOURCE_DIR}/)
        list(REMOVE_ITEM L_HEADERS ${L_EXCLUDE})
    endif()
    foreach(header ${L_HEADERS})
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${header})
        get_filename_component(folder ${path} DIRECTORY)
        install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PROJECT_NAME}/${folder})
    endforeach()
endfunction()

# Every platform layer is a member of pn_platform.
get_target_property(pn_layers pn_platform INTERFACE_LINK_LIBRARIES)
list(FILTER pn_layers INCLUDE REGEX "^pn_platform_")
foreach(library pn_options pn_platform ${pn_layers} pn_framework pn_streaming pn_audio)
    pn_install_library(${library})
endforeach()
# The FFT kernels' body and vector policy are pieces of the kernel sources,
# which include them in a set order; they do not compile on their own.
pn_install_library(pn_primitives EXCLUDE
    primitives/signal/SignalFftKernelBody.h primitives/signal/SignalFftAvxPolicy.h)
pn_install_library(pn_startup HEADERS ${PROJECT_SOURCE_DIR}/app/ProgramStartup.h)

add_library(pn_all INTERFACE)
target_link_libraries(pn_all INTERFACE pn_startup)
pn_install_library(pn_all)

install(EXPORT ${PROJECT_NAME}Targets NAMESPACE ${PROJECT_NAME}:: DESTINATION ${PN_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${PROJECT_BINARY_DIR}/${PROJECT_NAME}Config.cmake INSTALL_DESTINATION ${PN_PACKAGE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${PROJECT_NAME}ConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${PROJECT_NAME}Config.cmake
              ${PROJECT_BINARY_DIR}/${PROJECT_NAME}ConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/PnSystemLibraries.cmake
        DESTINATION ${PN_PACKAGE_DIR})
