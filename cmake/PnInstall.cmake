# What `cmake --install` puts under the prefix, for programs built on the
# framework outside this tree:
#
#   lib/                             the static libraries
#   include/AudioStreaming/<folder>  their public headers, in the source
#                                    tree's folders ("framework/PNPins.h"),
#                                    and AudioStreamingVersion.h
#   lib/cmake/AudioStreaming/        the package configuration, its version
#                                    file and the exported targets
#   lib/pkgconfig/audiostreaming.pc  the same libraries for pkg-config
#
# find_package(AudioStreaming CONFIG [COMPONENTS ...]) then gives
# AudioStreaming::<library> for each library below (platform_<layer>,
# platform with every layer but the window toolkit's platform_ui, framework,
# primitives, streaming, audio, startup) and AudioStreaming::all, everything
# a console program needs. Each library is a component: the configuration
# looks only for the system libraries that the requested components link
# (all of them when none is named). Their link interface carries the order
# of the static libraries and the system libraries, their compile interface
# -ffp-contract=off and C++20; the build's warning flags stay behind. Tests,
# benchmarks, fuzz targets, tools, the examples and the demo are not
# installed, nor are the headers private to a library's sources.
include(CMakePackageConfigHelpers)

set(PN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

# The system libraries behind the imported targets the libraries link, by
# the names PnSystemLibraries.cmake knows them by.
set(PN_SYSTEM_TARGET_PkgConfig::PN_ALSA ALSA)
set(PN_SYSTEM_TARGET_PkgConfig::PN_SOXR SOXR)
set(PN_SYSTEM_TARGET_PnFltk::fltk FLTK)
set(PN_SYSTEM_TARGET_X11::X11 X11)

# pn_link_closure(<target> <libraries-var> <system-var>): the project's
# libraries <target> links, directly or through others (itself first, then
# in an order that static linking takes), and the system libraries among
# them (ALSA, SOXR, FLTK, X11).
function(pn_link_closure target libraries_var system_var)
    set(order "")
    set(system "")
    set(visited "")
    function(pn_visit t)
        if(t IN_LIST visited)
            return()
        endif()
        list(APPEND visited ${t})
        set(visited ${visited} PARENT_SCOPE)
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
        else()
            get_target_property(links ${t} LINK_LIBRARIES)
        endif()
        foreach(link IN LISTS links)
            if(link MATCHES "^\\$<BUILD_INTERFACE:")
                continue()
            endif()
            if(DEFINED PN_SYSTEM_TARGET_${link})
                list(APPEND system ${PN_SYSTEM_TARGET_${link}})
            elseif(TARGET ${link} AND link MATCHES "^pn_")
                pn_visit(${link})
            endif()
        endforeach()
        # Post-order: every library after those that link it once reversed.
        list(APPEND order ${t})
        set(order ${order} PARENT_SCOPE)
        set(system ${system} PARENT_SCOPE)
        set(visited ${visited} PARENT_SCOPE)
    endfunction()
    pn_visit(${target})
    list(REVERSE order)
    list(REMOVE_DUPLICATES system)
    set(${libraries_var} ${order} PARENT_SCOPE)
    set(${system_var} ${system} PARENT_SCOPE)
endfunction()

# pn_install_library(<target> [HEADERS <file>...] [PRIVATE <file>...]):
# installs <target> as ${PROJECT_NAME}::<target without its pn_ prefix>,
# with HEADERS or, for a static library, every header (and design note) of
# its folder and the folders below it but the PRIVATE ones: those the
# library's sources include and no public header does (paths from the
# source folder).
set(PN_INSTALLED_LIBRARIES "")
function(pn_install_library target)
    cmake_parse_arguments(L "" "" "HEADERS;PRIVATE" ${ARGN})
    string(REGEX REPLACE "^pn_" "" name ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
    install(TARGETS ${target} EXPORT ${PROJECT_NAME}Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    set(PN_INSTALLED_LIBRARIES ${PN_INSTALLED_LIBRARIES} ${target} PARENT_SCOPE)
    get_target_property(type ${target} TYPE)
    if(L_HEADERS)
        list(TRANSFORM L_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/)
    elseif(type STREQUAL "STATIC_LIBRARY")
        get_target_property(dir ${target} SOURCE_DIR)
        file(GLOB_RECURSE L_HEADERS CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.inc ${dir}/*.md)
        list(TRANSFORM L_PRIVATE PREPEND ${PROJECT_SOURCE_DIR}/)
        list(REMOVE_ITEM L_HEADERS ${L_PRIVATE})
    endif()
    foreach(header ${L_HEADERS})
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${header})
        get_filename_component(folder ${path} DIRECTORY)
        install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PROJECT_NAME}/${folder})
    endforeach()
endfunction()

pn_install_library(pn_options)
pn_install_library(pn_platform_version)
install(FILES ${PROJECT_BINARY_DIR}/generated/AudioStreamingVersion.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${PROJECT_NAME})
pn_install_library(pn_platform)
pn_install_library(pn_platform_core)
pn_install_library(pn_platform_loader)
pn_install_library(pn_platform_memory)
pn_install_library(pn_platform_mmtimer)
pn_install_library(pn_platform_msgloop)
pn_install_library(pn_platform_streaming)
pn_install_library(pn_platform_dialogs)
pn_install_library(pn_platform_acm PRIVATE
    platform/acm/AudioCompressionDrivers.h platform/acm/AudioCompressionInternal.h)
pn_install_library(pn_platform_mediafile PRIVATE platform/mediafile/MediaFileInternal.h)
pn_install_library(pn_platform_waveout PRIVATE platform/waveout/WaveOutSinks.h)
pn_install_library(pn_platform_ui PRIVATE platform/ui/PlatformUiToolkit.h)
pn_install_library(pn_framework PRIVATE framework/GpBridge.h framework/PNStdTypesConverters.h)
# The primitives are called through the table alone: its slots and types,
# the start-up, the support routines, and the FFT's record, flags and
# spectrum layouts. The built-ins' own headers stay with the sources.
pn_install_library(pn_primitives HEADERS
    primitives/dispatch/CBIPPILoader.h primitives/dispatch/CBIPPSLoader.h primitives/dispatch/DirectXLoaders.h
    primitives/dispatch/PrimitiveDispatchTable.h primitives/dispatch/PrimitiveEntries.inc
    primitives/dispatch/PrimitiveStartup.h primitives/dispatch/PrimitiveSupport.h
    primitives/dispatch/PrimitiveTypes.h primitives/signal/SignalFft.h primitives/signal/SignalFftReal.h)
pn_install_library(pn_streaming PRIVATE streaming/DFStreamTypesRegistry.h)
pn_install_library(pn_audio)
pn_install_library(pn_startup HEADERS app/ProgramStartup.h)

# Everything a console program needs: the whole system's start-up and every
# library but the window toolkit's.
add_library(pn_all INTERFACE)
target_link_libraries(pn_all INTERFACE pn_startup)
pn_install_library(pn_all)

# Each library is a component; the configuration looks for the system
# libraries of the requested ones only.
set(PN_PACKAGE_COMPONENTS "")
set(PN_COMPONENT_SYSTEM_LIBRARIES "")
foreach(target ${PN_INSTALLED_LIBRARIES})
    string(REGEX REPLACE "^pn_" "" name ${target})
    pn_link_closure(${target} libraries system)
    list(APPEND PN_PACKAGE_COMPONENTS ${name})
    string(APPEND PN_COMPONENT_SYSTEM_LIBRARIES "set(_pn_system_libraries_of_${name} ${system})\n")
endforeach()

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

# pkg-config: the libraries of AudioStreaming::all in link order, their
# system libraries, and the compile flags the CMake package carries. Only
# static libraries are installed, so every program links the system
# libraries too: they are plain requirements, and the usual
# `pkg-config --cflags --libs` gives a link line that works (as does
# `--static`).
pn_link_closure(pn_all libraries system)
list(REMOVE_ITEM libraries pn_all pn_options pn_platform)
list(TRANSFORM libraries PREPEND "-l")
string(JOIN " " PN_PC_LIBS ${libraries})
set(PN_PC_REQUIRES "")
foreach(library IN LISTS system)
    string(TOLOWER ${library} module)
    list(APPEND PN_PC_REQUIRES ${module})
endforeach()
string(JOIN " " PN_PC_REQUIRES ${PN_PC_REQUIRES})
set(PN_PC_SYSTEM_LIBS "-pthread")
foreach(library IN LISTS CMAKE_DL_LIBS)
    string(APPEND PN_PC_SYSTEM_LIBS " -l${library}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/audiostreaming.pc.in ${PROJECT_BINARY_DIR}/audiostreaming.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/audiostreaming.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
