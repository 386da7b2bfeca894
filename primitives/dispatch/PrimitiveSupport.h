// Support routines every built-in primitive stands on: the runtime bridge
// (heap and mathematics), 32-byte-aligned work memory, copy/zero/fill cores,
// checked cores, 8-bit image row copies and the integer division routines.
//
// Byte counts are computed in std::size_t from the 32-bit element counts, so
// no vector that the counts can describe overflows a size.
//
// Ownership: an aligned block belongs to whoever allocated it and is released
// only by AlignedFree.
// Threads: every routine is re-entrant and keeps no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Runtime bridge: the heap and the mathematical functions of the built-ins.
void* BridgeMalloc(std::int32_t bytes); // null for a negative count or a heap failure
void BridgeFree(void* block);           // null does nothing
// For tests only: after `successes` more successful heap requests of the
// primitives (BridgeMalloc and the aligned allocators below), the next
// request fails, once; a negative count disarms. PrimitiveHeapFailurePending
// tells whether an armed failure has not happened yet. Unarmed, a request
// costs one relaxed atomic load more.
void FailPrimitiveHeapAfter(std::int32_t successes);
bool PrimitiveHeapFailurePending();
double BridgeSin(double x);
double BridgeCos(double x);
double BridgeSqrt(double x);
double BridgeExp(double x);
double BridgeLog(double x); // natural logarithm
double BridgeAtan2(double y, double x);
double BridgeFloor(double x);
double BridgePow(double x, double y);
double BridgeSinDegrees(double x); // sin(x * pi / 180), the angle formed in extended precision
double BridgeCosDegrees(double x);

// Aligned work memory: n elements, data address a multiple of 32, the raw
// heap address kept in the pointer-sized slot just before the data. Null
// when n < 1 or when the heap cannot supply the block. Not cleared.
std::uint8_t* AlignedAlloc8u(std::int32_t n);
std::int32_t* AlignedAlloc32s(std::int32_t n);
double* AlignedAlloc64f(std::int32_t n);
TPNRealComplex* AlignedAlloc64fc(std::int32_t n);
// Releases a block from any of the aligned allocators; null does nothing.
void AlignedFree(void* data);

// Copy, zero and fill cores: no status, a count below 1 does nothing, each
// returns the destination. CopyBytes tolerates overlapping blocks.
void* CopyBytes(const void* src, void* dst, std::int32_t bytes);
void* ZeroBytes(void* dst, std::int32_t bytes);
void* FillBytes(std::uint8_t value, void* dst, std::int32_t bytes);
void* FillInt32(std::int32_t value, void* dst, std::int32_t count);
void* Fill64f(double value, void* dst, std::int32_t count);
void* Fill64fc(double re, double im, void* dst, std::int32_t count);

// Element forms of the cores, sized in std::size_t: count elements of T.
template <class T> void CopyElements(const T* src, T* dst, std::int32_t count) {
    if (count > 0) std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(T));
}
template <class T> void ZeroElements(T* dst, std::int32_t count) {
    if (count > 0) std::memset(dst, 0, static_cast<std::size_t>(count) * sizeof(T));
}
template <class T> void FillElements(T value, T* dst, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = value;
}

// Status-returning cores: null pointer -8 before count -6, then the work and 0.
template <class T> PrimitiveStatus CheckedZero(T* dst, std::int32_t count) {
    if (!dst) return StatusNullPointer;
    if (count < 1) return StatusBadSize;
    ZeroElements(dst, count);
    return StatusOk;
}
template <class T> PrimitiveStatus CheckedCopy(const T* src, T* dst, std::int32_t count) {
    if (!src || !dst) return StatusNullPointer;
    if (count < 1) return StatusBadSize;
    CopyElements(src, dst, count);
    return StatusOk;
}
PrimitiveStatus CheckedZero8u(void* dst, std::int32_t bytes);
PrimitiveStatus CheckedZero32s(std::int32_t* dst, std::int32_t count);
PrimitiveStatus CheckedCopy32s(const std::int32_t* src, std::int32_t* dst, std::int32_t count);

// Row copies of 8-bit images with 1, 3 and 4 channels: null -8, width or
// height below 1 -6; steps are not tested.
PrimitiveStatus CopyImage8uC1(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size);
PrimitiveStatus CopyImage8uC3(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size);
PrimitiveStatus CopyImage8uC4(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size);

// Integer division truncated toward zero; the scale factor is accepted and
// ignored (callers pass 0). The most negative value divided by -1 saturates
// to the most positive value instead of trapping. A divisor of 0 is the
// caller's fault and is not tested.
void DivideIntegersInPlace(std::int32_t divisor, std::int32_t* data, std::int32_t count,
                           std::int32_t scaleFactor = 0);
void DivideIntegersTo(const std::int32_t* src, std::int32_t divisor, std::int32_t* dst,
                      std::int32_t count, std::int32_t scaleFactor = 0);

// Argument checks shared by the built-ins.
template <class... Pointers> constexpr bool AnyNull(const Pointers*... pointers) {
    return ((pointers == nullptr) || ...);
}
constexpr bool BadImageSize(ImageSize size) {
    return size.width < 1 || size.height < 1;
}

// Address of row `row` of an image whose rows are `step` bytes apart.
template <class T> T* ImageRow(T* origin, std::int32_t step, std::int32_t row) {
    using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(origin) +
                                static_cast<std::ptrdiff_t>(step) * row);
}
