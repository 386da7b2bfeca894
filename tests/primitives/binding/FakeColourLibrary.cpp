// Stands in for the colour library, which exports image names as well.
#include "tests/primitives/binding/FakeLibraryMarkers.h"

#include <cstdint>

extern "C" {
// The same name the image library exports: a call giving kColourMarker shows the colour library
// filled the slot.
PrimitiveStatus ippiCopy_8u_C3R(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                                ImageSize) {
    return kColourMarker;
}
PrimitiveStatus ippiRGBToHLS_8u_C3R(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                                    ImageSize) {
    return kColourMarker;
}
// Every entry here ignores its arguments and returns only kColourMarker.
PrimitiveStatus ippiColorTwist32f_8u_C3R(const std::uint8_t*, std::int32_t, std::uint8_t*,
                                         std::int32_t, ImageSize, const float[3][4]) {
    return kColourMarker;
}
}
