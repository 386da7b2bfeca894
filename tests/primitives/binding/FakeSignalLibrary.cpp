// Stands in for the signal library: exports a few entries only. The ippi
// name is a trap: image names are never sought in the signal library.
#include "tests/primitives/binding/FakeLibraryMarkers.h"

#include <cstdint>

extern "C" {
PrimitiveStatus ippsDivC_8u_Sfs(const std::uint8_t*, std::uint8_t, std::uint8_t*, std::int32_t,
                                std::int32_t) {
    return kSignalMarker;
}
PrimitiveStatus ippsDivC_8u_ISfs(std::uint8_t, std::uint8_t*, std::int32_t, std::int32_t) {
    return kSignalMarker;
}
PrimitiveStatus ippsSVD_64f_D2L() {
    return kSignalMarker;
}
PrimitiveStatus ippsSwapBytes_16u_I(std::uint16_t*, std::int32_t) {
    return kSignalMarker;
}
PrimitiveStatus ippsSet_8u(std::uint8_t, std::uint8_t*, std::int32_t) {
    return kSignalMarker;
}
PrimitiveStatus ippsCopy_8u(const std::uint8_t*, std::uint8_t*, std::int32_t) {
    return kSignalMarker;
}
PrimitiveStatus ippiCopy_8u_C3R(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                                ImageSize) {
    return kWrongLibraryMarker;
}
}
