// Shared pieces of the image primitive tests: the entry function types, the
// exact per-byte references of the arithmetic, and the bound table.
#pragma once

#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "tests/support/GuardedImage.h"
#include "tests/support/PrimitiveReference.h"
#include "tests/support/PrimitiveTableSupport.h"

#include <algorithm>
#include <cstdint>

using BinaryEntry = decltype(PrimitiveDispatchTable::ippiAdd_8u_C1RSfs);
using InPlaceEntry = decltype(PrimitiveDispatchTable::ippiAdd_8u_C3IRSfs);

enum class ArithmeticOp { Add, Sub, Mul, Div };

// The exact result for first operand a and second operand b (Sub: b - a,
// Div: b / a).
inline std::uint8_t ExpectedArithmetic(ArithmeticOp op, int a, int b, int sf) {
    using reference::Scaled;
    switch (op) {
    case ArithmeticOp::Add:
        return Scaled<std::uint8_t>(a + b, sf);
    case ArithmeticOp::Sub:
        return Scaled<std::uint8_t>(std::max(b - a, 0), sf);
    case ArithmeticOp::Mul:
        return Scaled<std::uint8_t>(a * b, sf);
    case ArithmeticOp::Div:
        if (a == 0) return b != 0 ? 255 : 0;
        return reference::ScaledQuotient<std::uint8_t>(b, a, sf);
    }
    return 0;
}
