# The system libraries that the static libraries link privately, as imported
# targets. The build includes this file, and so does the installed package
# configuration: the installed libraries name these targets in their link
# interface, so a program that uses them finds each library the way the
# build found it.
#
#   PkgConfig::PN_ALSA   ALSA, through pkg-config
#   PkgConfig::PN_SOXR   libsoxr, through pkg-config
#   PnFltk::fltk         FLTK, by library and header name: Debian's FLTK
#                        package configuration (which CMake's FindFLTK loads
#                        as well) fails without the fluid program
#
# Threads and X11 (X11::X11) come from CMake's own modules and PkgConfig
# must be found before this file is included. Sets
# PN_SYSTEM_LIBRARIES_MISSING to the names of the libraries not found.
set(PN_SYSTEM_LIBRARIES_MISSING "")

pkg_check_modules(PN_ALSA QUIET IMPORTED_TARGET alsa)
if(NOT PN_ALSA_FOUND)
    list(APPEND PN_SYSTEM_LIBRARIES_MISSING "ALSA (alsa.pc)")
endif()
pkg_check_modules(PN_SOXR QUIET IMPORTED_TARGET soxr)
if(NOT PN_SOXR_FOUND)
    list(APPEND PN_SYSTEM_LIBRARIES_MISSING "libsoxr (soxr.pc)")
endif()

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
