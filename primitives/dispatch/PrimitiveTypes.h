// Element and argument types shared by every primitive of the table, and the
// status every primitive returns.
//
// Threads: plain data, no state.
#pragma once

#include <cstdint>

// Signed 32-bit result of every primitive: 0 success, negative error (nothing
// written), positive warning (the operation ran to the end).
enum PrimitiveStatus : std::int32_t {
    StatusOk = 0,
    StatusBadSize = -6,
    StatusNullPointer = -8,
    StatusNoMemory = -9,
    StatusDivisorZero = -10,
    StatusBadStep = -14,
    StatusBadFftOrder = -15,
    StatusBadFftFlag = -16,
    StatusContextMismatch = -17,
    StatusNegativeThreshold = -19,
    StatusBadMirrorAxis = -21,
    StatusBadFirLength = -26,
    StatusNegativeShift = -32,
    StatusNegativeMagnitude = -38,
    StatusWindowTooLarge = -39,
    StatusBadAlphaType = -50,
    StatusBadLutLevels = -106,
    WarningSqrtNegative = 3,
    WarningDivideByZero = 6,
    WarningLogZero = 7,
    WarningLogNegative = 8,
};

// A complex number as two doubles, real part then imaginary part (16 bytes):
// the element layout of complex buffers and complex primitives.
struct TPNRealComplex {
    double re;
    double im;
};
static_assert(sizeof(TPNRealComplex) == 16);

// Complex single precision, real part first (8 bytes).
struct TPNFloatComplex {
    float re;
    float im;
};
static_assert(sizeof(TPNFloatComplex) == 8);

// Width and height of an image region, passed by value.
struct ImageSize {
    std::int32_t width;
    std::int32_t height;
};

// x, y, width and height of an image region, passed by value.
struct ImageRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// x and y of a pixel position, passed by value.
struct ImagePoint {
    std::int32_t x;
    std::int32_t y;
};
