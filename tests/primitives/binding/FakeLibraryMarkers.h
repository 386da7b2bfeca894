// The values the fake libraries' entries return, so that a call through a
// slot shows which library it reached.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

inline constexpr auto kSignalMarker = static_cast<PrimitiveStatus>(101);
inline constexpr auto kImageMarker = static_cast<PrimitiveStatus>(102);
inline constexpr auto kColourMarker = static_cast<PrimitiveStatus>(103);
inline constexpr auto kWrongLibraryMarker = static_cast<PrimitiveStatus>(199);
inline constexpr std::int32_t kFakeCpuType = 7;
