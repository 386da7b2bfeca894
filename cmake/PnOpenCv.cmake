# OpenCV core and imgproc as an imported target, PnOpenCv::imgproc, found
# from the Debian development packages (they ship no CMake or pkg-config
# file). For tests and benchmarks only: the product never links it.
if(NOT TARGET PnOpenCv::imgproc)
    find_path(PN_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    find_library(PN_OPENCV_CORE opencv_core REQUIRED)
    find_library(PN_OPENCV_IMGPROC opencv_imgproc REQUIRED)
    add_library(PnOpenCv::imgproc INTERFACE IMPORTED)
    target_include_directories(PnOpenCv::imgproc SYSTEM INTERFACE ${PN_OPENCV_INCLUDE_DIR})
    target_link_libraries(PnOpenCv::imgproc INTERFACE ${PN_OPENCV_IMGPROC} ${PN_OPENCV_CORE})
endif()
