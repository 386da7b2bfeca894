// Argument tests shared by the signal primitives, in the order every entry
// applies them: null pointers first, then lengths.
// Threads: pure functions.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <cstdint>

// StatusNullPointer when a pointer is null, else StatusBadSize when `len` is
// below `minimum`, else StatusOk.
template <class... P>
constexpr PrimitiveStatus CheckVector(std::int32_t len, std::int32_t minimum, const P*... pointers) {
    if (AnyNull(pointers...)) return StatusNullPointer;
    if (len < minimum) return StatusBadSize;
    return StatusOk;
}
