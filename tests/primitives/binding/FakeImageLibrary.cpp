// Stands in for the image library. The forced slot's name and an ipps name
// are exported too; neither may be bound.
#include "tests/primitives/binding/FakeLibraryMarkers.h"

#include <cstdint>

extern "C" {
PrimitiveStatus ippiCopy_8u_C3R(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                                ImageSize) {
    return kImageMarker;
}
// If the high-pass slot took this entry, a call would give kImageMarker instead of the built-in's
// null-pointer status.
PrimitiveStatus ippiFilterHipass_8u_AC4R(const std::uint8_t*, std::int32_t, std::uint8_t*,
                                         std::int32_t, ImageSize, std::int32_t) {
    return kImageMarker;
}
// Set and Mirror each fill two slots; both slots must hold this one entry.
PrimitiveStatus ippiSet_8u_C1R(std::uint8_t, std::uint8_t*, std::int32_t, ImageSize) {
    return kImageMarker;
}
PrimitiveStatus ippiMirror_8u_C3IR(std::uint8_t*, std::int32_t, ImageSize, std::int32_t) {
    return kImageMarker;
}
PrimitiveStatus ippiAdd_16s_C1IRSfs(const std::int16_t*, std::int32_t, std::int16_t*, std::int32_t,
                                    ImageSize, std::int32_t) {
    return kImageMarker;
}
// The ipps names here return kWrongLibraryMarker, so reaching one shows a signal name was sought
// in the image library.
PrimitiveStatus ippsZero_8u(std::uint8_t*, std::int32_t) {
    return kWrongLibraryMarker;
}
PrimitiveStatus ippsDivC_8u_ISfs(std::uint8_t, std::uint8_t*, std::int32_t, std::int32_t) {
    return kWrongLibraryMarker;
}
}
