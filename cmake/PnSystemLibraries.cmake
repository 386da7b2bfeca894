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

# Those found through pkg-config: the name asked for, the module, and what
# the message calls it when it is missing.
set(_pn_names ALSA SOXR)
set(_pn_modules alsa soxr)
set(_pn_descriptions "ALSA (alsa.pc)" "libsoxr (soxr.pc)")
foreach(_pn_name _pn_module _pn_description IN ZIP_LISTS _pn_names _pn_modules _pn_descriptions)
    if(NOT _pn_name IN_LIST PN_SYSTEM_LIBRARIES)
        continue()
    endif()
    find_package(PkgConfig QUIET)
    if(NOT PKG_CONFIG_FOUND)
        list(APPEND PN_SYSTEM_LIBRARIES_MISSING "pkg-config (for ${_pn_description})")
        continue()
    endif()
    pkg_check_modules(PN_${_pn_name} QUIET IMPORTED_TARGET ${_pn_module})
    if(NOT PN_${_pn_name}_FOUND)
        list(APPEND PN_SYSTEM_LIBRARIES_MISSING "${_pn_description}")
    endif()
endforeach()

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
