#include "primitives/dispatch/PrimitiveSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

void* BridgeMalloc(std::int32_t bytes) {
    if (bytes < 0) return nullptr;
    return std::malloc(static_cast<std::size_t>(bytes));
}
void BridgeFree(void* block) { std::free(block); }
double BridgeSin(double x) { return std::sin(x); }
double BridgeCos(double x) { return std::cos(x); }
double BridgeSqrt(double x) { return std::sqrt(x); }
double BridgeExp(double x) { return std::exp(x); }
double BridgeLog(double x) { return std::log(x); }
double BridgeAtan2(double y, double x) { return std::atan2(y, x); }
double BridgeFloor(double x) { return static_cast<double>(static_cast<std::int32_t>(std::floor(x))); }
double BridgePow(double x, double y) { return std::pow(x, y); }
double BridgeSinDegrees(double x) { return std::sin(x * std::numbers::pi / 180.0); }
double BridgeCosDegrees(double x) { return std::cos(x * std::numbers::pi / 180.0); }

namespace {

// The raw heap address sits in a pointer-sized slot before the data; the
// request adds 32 + the slot size so the aligned data always fits.
constexpr std::size_t kAlign = 32;
constexpr std::size_t kOverhead = kAlign - 1 + sizeof(void*);

void* AlignedAllocBytes(std::int32_t n, std::size_t elementSize) {
    if (n < 1) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(n) * elementSize;
    if (bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kOverhead)
        return nullptr;
    auto* raw = static_cast<std::uint8_t*>(BridgeMalloc(static_cast<std::int32_t>(bytes + kOverhead)));
    if (!raw) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(raw) + kOverhead;
    auto* data = reinterpret_cast<std::uint8_t*>(address & ~(std::uintptr_t{kAlign} - 1));
    std::memcpy(data - sizeof(void*), &raw, sizeof(void*));
    return data;
}

} // namespace

std::uint8_t* AlignedAlloc8u(std::int32_t n) { return static_cast<std::uint8_t*>(AlignedAllocBytes(n, 1)); }
std::int32_t* AlignedAlloc32s(std::int32_t n) { return static_cast<std::int32_t*>(AlignedAllocBytes(n, 4)); }
double* AlignedAlloc64f(std::int32_t n) { return static_cast<double*>(AlignedAllocBytes(n, 8)); }
TPNRealComplex* AlignedAlloc64fc(std::int32_t n) {
    return static_cast<TPNRealComplex*>(AlignedAllocBytes(n, 16));
}

void AlignedFree(void* data) {
    if (!data) return;
    void* raw;
    std::memcpy(&raw, static_cast<std::uint8_t*>(data) - sizeof(void*), sizeof(void*));
    BridgeFree(raw);
}

void* CopyBytes(const void* src, void* dst, std::int32_t bytes) {
    if (bytes > 0) std::memmove(dst, src, static_cast<std::size_t>(bytes));
    return dst;
}
void* ZeroBytes(void* dst, std::int32_t bytes) {
    if (bytes > 0) std::memset(dst, 0, static_cast<std::size_t>(bytes));
    return dst;
}
void* FillBytes(std::uint8_t value, void* dst, std::int32_t bytes) {
    if (bytes > 0) std::memset(dst, value, static_cast<std::size_t>(bytes));
    return dst;
}
void* FillInt32(std::int32_t value, void* dst, std::int32_t count) {
    auto* p = static_cast<std::int32_t*>(dst);
    for (std::int32_t i = 0; i < count; ++i) p[i] = value;
    return dst;
}
void* Fill64f(double value, void* dst, std::int32_t count) {
    auto* p = static_cast<double*>(dst);
    for (std::int32_t i = 0; i < count; ++i) p[i] = value;
    return dst;
}
void* Fill64fc(double re, double im, void* dst, std::int32_t count) {
    auto* p = static_cast<TPNRealComplex*>(dst);
    for (std::int32_t i = 0; i < count; ++i) p[i] = TPNRealComplex{re, im};
    return dst;
}

PrimitiveStatus CheckedZero8u(void* dst, std::int32_t bytes) {
    if (!dst) return StatusNullPointer;
    if (bytes < 1) return StatusBadSize;
    ZeroBytes(dst, bytes);
    return StatusOk;
}
PrimitiveStatus CheckedZero32s(std::int32_t* dst, std::int32_t count) {
    if (!dst) return StatusNullPointer;
    if (count < 1) return StatusBadSize;
    std::memset(dst, 0, static_cast<std::size_t>(count) * 4);
    return StatusOk;
}
PrimitiveStatus CheckedCopy32s(const std::int32_t* src, std::int32_t* dst, std::int32_t count) {
    if (!src || !dst) return StatusNullPointer;
    if (count < 1) return StatusBadSize;
    std::memmove(dst, src, static_cast<std::size_t>(count) * 4);
    return StatusOk;
}

namespace {
PrimitiveStatus CopyImageRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size, std::int32_t channels) {
    if (!src || !dst) return StatusNullPointer;
    if (size.width < 1 || size.height < 1) return StatusBadSize;
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * channels;
    for (std::int32_t y = 0; y < size.height; ++y) {
        std::memmove(dst, src, rowBytes);
        src += srcStep;
        dst += dstStep;
    }
    return StatusOk;
}
} // namespace

PrimitiveStatus CopyImage8uC1(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size) {
    return CopyImageRows(src, srcStep, dst, dstStep, size, 1);
}
PrimitiveStatus CopyImage8uC3(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size) {
    return CopyImageRows(src, srcStep, dst, dstStep, size, 3);
}
PrimitiveStatus CopyImage8uC4(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size) {
    return CopyImageRows(src, srcStep, dst, dstStep, size, 4);
}

namespace {
std::int32_t DivideTruncated(std::int32_t value, std::int32_t divisor) {
    if (divisor == -1) {
        return value == std::numeric_limits<std::int32_t>::min()
                   ? std::numeric_limits<std::int32_t>::max()
                   : -value;
    }
    return value / divisor;
}
} // namespace

void DivideIntegersInPlace(std::int32_t divisor, std::int32_t* data, std::int32_t count,
                           std::int32_t) {
    for (std::int32_t i = 0; i < count; ++i) data[i] = DivideTruncated(data[i], divisor);
}
void DivideIntegersTo(const std::int32_t* src, std::int32_t divisor, std::int32_t* dst,
                      std::int32_t count, std::int32_t) {
    for (std::int32_t i = 0; i < count; ++i) dst[i] = DivideTruncated(src[i], divisor);
}
