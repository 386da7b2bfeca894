// Stands in for the core library. Its ipps export is a trap: signal names
// are sought in the signal library only.
#include "tests/primitives/binding/FakeLibraryMarkers.h"

#include <cstdint>

extern "C" {
std::int32_t ippGetCpuType() {
    return kFakeCpuType;
}
PrimitiveStatus ippsCopy_64f(const double*, double*, std::int32_t) {
    return kWrongLibraryMarker;
}
}
