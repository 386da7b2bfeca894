// Support routines every built-in primitive stands on: the runtime bridge
// (heap and mathematics), 32-byte-aligned work memory, copy/zero/fill cores,
// checked cores, 8-bit image row copies and the integer division routines.
//
// Ownership: an aligned block belongs to whoever allocated it and is released
// only by AlignedFree.
// Threads: every routine is re-entrant and keeps no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstddef>
#include <cstdint>

// Runtime bridge: the heap and the mathematical functions of the built-ins.
void* BridgeMalloc(std::int32_t bytes);
void BridgeFree(void* block);
double BridgeSin(double x);
double BridgeCos(double x);
double BridgeSqrt(double x);
double BridgeExp(double x);
double BridgeLog(double x);
double BridgeAtan2(double y, double x);
double BridgeFloor(double x);
double BridgePow(double x, double y);
double BridgeSinDegrees(double x);
double BridgeCosDegrees(double x);

// Aligned work memory: n elements, data address a multiple of 32, the raw
// heap address kept in the pointer-sized slot just before the data. Null
// when n < 1, when the byte size does not fit, or when the heap fails.
std::uint8_t* AlignedAlloc8u(std::int32_t n);
std::int32_t* AlignedAlloc32s(std::int32_t n);
double* AlignedAlloc64f(std::int32_t n);
TPNRealComplex* AlignedAlloc64fc(std::int32_t n);
// Releases a block from any of the aligned allocators; null does nothing.
void AlignedFree(void* data);

// Copy, zero and fill cores: no status, a count below 1 does nothing, each
// returns the destination.
void* CopyBytes(const void* src, void* dst, std::int32_t bytes);
void* ZeroBytes(void* dst, std::int32_t bytes);
void* FillBytes(std::uint8_t value, void* dst, std::int32_t bytes);
void* FillInt32(std::int32_t value, void* dst, std::int32_t count);
void* Fill64f(double value, void* dst, std::int32_t count);
void* Fill64fc(double re, double im, void* dst, std::int32_t count);

// Status-returning cores: null pointer -8 before count -6.
PrimitiveStatus CheckedZero8u(void* dst, std::int32_t bytes);
PrimitiveStatus CheckedZero32s(std::int32_t* dst, std::int32_t count);
PrimitiveStatus CheckedCopy32s(const std::int32_t* src, std::int32_t* dst, std::int32_t count);

// Row copies of 8-bit images with 1, 3 and 4 channels; steps are not tested.
PrimitiveStatus CopyImage8uC1(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size);
PrimitiveStatus CopyImage8uC3(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size);
PrimitiveStatus CopyImage8uC4(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size);

// Integer division truncated toward zero; the scale factor is ignored. The
// most negative value divided by -1 saturates to the most positive value.
void DivideIntegersInPlace(std::int32_t divisor, std::int32_t* data, std::int32_t count,
                           std::int32_t scaleFactor);
void DivideIntegersTo(const std::int32_t* src, std::int32_t divisor, std::int32_t* dst,
                      std::int32_t count, std::int32_t scaleFactor);
