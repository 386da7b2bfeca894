// Element and argument types shared by every primitive of the table, and the
// status every primitive returns.
//
// Threads: plain data, no state.
#pragma once

#include <cstdint>

// Every value of PrimitiveStatus with its name, in one list: the enumeration
// and the name table are generated from it.
#define PN_PRIMITIVE_STATUSES(X)                                                                   \
    X(StatusOk, 0)                                                                                 \
    X(StatusBadBorder, -5)                                                                         \
    X(StatusBadSize, -6)                                                                           \
    X(StatusNullPointer, -8)                                                                       \
    X(StatusNoMemory, -9)                                                                          \
    X(StatusDivisorZero, -10)                                                                      \
    X(StatusOutOfRange, -11)                                                                       \
    X(StatusBadStep, -14)                                                                          \
    X(StatusBadFftOrder, -15)                                                                      \
    X(StatusBadFftFlag, -16)                                                                       \
    X(StatusContextMismatch, -17)                                                                  \
    X(StatusBadThresholds, -18)                                                                    \
    X(StatusNegativeThreshold, -19)                                                                \
    X(StatusBadMirrorAxis, -21)                                                                    \
    X(StatusBadInterpolation, -22)                                                                 \
    X(StatusBadResizeFactor, -23)                                                                  \
    X(StatusBadFirLength, -26)                                                                     \
    X(StatusNegativeShift, -32)                                                                    \
    X(StatusBadMaskSize, -33)                                                                      \
    X(StatusBadAnchor, -34)                                                                        \
    X(StatusBadStride, -37)                                                                        \
    X(StatusNegativeMagnitude, -38)                                                                \
    X(StatusWindowTooLarge, -39)                                                                   \
    X(StatusBadAlphaType, -50)                                                                     \
    X(StatusZeroKernelDivisor, -51)                                                                \
    X(StatusBadChannelCount, -53)                                                                  \
    X(StatusBadQuadrangle, -56)                                                                    \
    X(StatusRoiTooSmall, -57)                                                                      \
    X(StatusBadTransformQuad, -58)                                                                 \
    X(StatusZeroMask, -59)                                                                         \
    X(StatusBadChannelOrder, -60)                                                                  \
    X(StatusBadLutLevels, -106)                                                                    \
    X(StatusBadHistogramLevels, -107)                                                              \
    X(StatusBadStepAlignment, -108)                                                                \
    X(StatusBadNoise, -125)                                                                        \
    X(StatusScaledRoiTooSmall, -201)                                                               \
    X(StatusUnsupportedOp, -9999)                                                                  \
    X(WarningSqrtNegative, 3)                                                                      \
    X(WarningDivideByZero, 6)                                                                      \
    X(WarningLogZero, 7)                                                                           \
    X(WarningLogNegative, 8)                                                                       \
    X(WarningNoIntersection, 29)                                                                   \
    X(WarningQuadOutside, 30)                                                                      \
    X(WarningNoCpuInfo, 36)                                                                        \
    X(WarningUnknownCache, 37)

// Signed 32-bit result of every primitive: 0 success, negative error (nothing
// written), positive warning (the operation ran to the end and the elements
// concerned hold the fixed value the primitive documents).
enum PrimitiveStatus : std::int32_t {
#define PN_STATUS_ENUMERATOR(name, value) name = value,
    PN_PRIMITIVE_STATUSES(PN_STATUS_ENUMERATOR)
#undef PN_STATUS_ENUMERATOR
};

// The name of a status value ("StatusBadSize"), or null for a value that is
// not in the list.
const char* PrimitiveStatusName(std::int32_t status);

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

// Working objects of primitives, owned by the caller and released by the
// matching free entry: FFT plans, FIR filter states and morphology states.
struct FftSpec;
struct FirState;
struct MorphologyState;
