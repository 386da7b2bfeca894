# The system libraries that the static libraries link privately, as imported
# targets. The build includes this file, and so does the installed package
# configuration: the installed libraries name these targets in their link
# interface, so a program that uses them finds each library the way the
# build found it.
#
# PN_SYSTEM_LIBRARIES names the ones to look for:
#
#   ALSA   PkgConfig::PN_ALSA   ALSA, through pkg-config
#   SOXR   PkgConfig::PN_SOXR   libsoxr, through pkg-config
#   FLTK   PnFltk::fltk         FLTK, by library and header name: Debian's
#                               FLTK package configuration (which CMake's
#                               FindFLTK loads as well) fails without the
#                               fluid program
#   X11    X11::X11             X11, through CMake's FindX11
#
# Sets PN_SYSTEM_LIBRARIES_MISSING to the names of those not found.
set(PN_SYSTEM_LIBRARIES_MISSING "")

if("ALSA" IN_LIST PN_SYSTEM_LIBRARIES OR "SOXR" IN_LIST PN_SYSTEM_LIBRARIES)
    find_package(PkgConfig QUIET)
    if(NOT PKG_CONFIG_FOUND)
        list(APPEND PN_SYSTEM_LIBRARIES_MISSING "pkg-config")
    endif()
endif()
if("ALSA" IN_LIST PN_SYSTEM_LIBRARIES AND PKG_CONFIG_FOUND)
    pkg_check_modules(PN_ALSA QUIET IMPORTED_TARGET alsa)
    if(NOT PN_ALSA_FOUND)
        list(APPEND PN_SYSTEM_LIBRARIES_MISSING "ALSA (alsa.pc)")
    endif()
endif()
if("SOXR" IN_LIST PN_SYSTEM_LIBRARIES AND PKG_CONFIG_FOUND)
    pkg_check_modules(PN_SOXR QUIET IMPORTED_TARGET soxr)
    if(NOT PN_SOXR_FOUND)
        list(APPEND PN_SYSTEM_LIBRARIES_MISSING "libsoxr (soxr.pc)")
    endif()
endif()

if("FLTK" IN_LIST PN_SYSTEM_LIBRARIES)
    find_library(PN_FLTK_LIBRARY fltk)
    find_path(PN_FLTK_INCLUDE_DIR FL/Fl.H)
    if(PN_FLTK_LIBRARY AND PN_FLTK_INCLUDE_DIR)
        if(NOT TARGET PnFltk::fltk)
            add_library(PnFltk::fltk UNKNOWN IMPORTED)
            set_target_properties(PnFltk::fltk PROPERTIES
                IMPORTED_LOCATION ${PN_FLTK_LIBRARY}
                INTERFACE_INCLUDE_DIRECTORIES ${PN_FLTK_INCLUDE_DIR})
        endif()
    else()
        list(APPEND PN_SYSTEM_LIBRARIES_MISSING "FLTK (libfltk, FL/Fl.H)")
    endif()
endif()

if("X11" IN_LIST PN_SYSTEM_LIBRARIES)
    find_package(X11 QUIET)
    if(NOT X11_FOUND)
        list(APPEND PN_SYSTEM_LIBRARIES_MISSING "X11 (libX11, X11/Xlib.h)")
    endif()
endif()
