#include "primitives/dispatch/PrimitiveSupport.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace {

// Successful heap requests left before the armed failure; negative when
// nothing is armed.
std::atomic<std::int32_t> gHeapFailureCountdown{-1};

// Every heap request of the primitives comes here.
void* HeapRequest(std::size_t bytes) {
    if (gHeapFailureCountdown.load(std::memory_order_relaxed) >= 0 &&
        gHeapFailureCountdown.fetch_sub(1, std::memory_order_relaxed) == 0)
        return nullptr;
    return std::malloc(bytes);
}

} // namespace

void FailPrimitiveHeapAfter(std::int32_t successes) {
    gHeapFailureCountdown.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}
bool PrimitiveHeapFailurePending() {
    return gHeapFailureCountdown.load(std::memory_order_relaxed) >= 0;
}

void* BridgeMalloc(std::int32_t bytes) {
    if (bytes < 0) return nullptr;
    // malloc(0) may return null; a zero-byte request still gets a block.
    return HeapRequest(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
}
void BridgeFree(void* block) {
    std::free(block);
}
double BridgeSin(double x) {
    return std::sin(x);
}
double BridgeCos(double x) {
    return std::cos(x);
}
double BridgeSqrt(double x) {
    return std::sqrt(x);
}
double BridgeExp(double x) {
    return std::exp(x);
}
double BridgeLog(double x) {
    return std::log(x);
}
double BridgeAtan2(double y, double x) {
    return std::atan2(y, x);
}
// The floor of a value in the signed 32-bit range, as a double. Values
// outside that range (which callers do not pass) give their floor too,
// instead of an undefined conversion.
double BridgeFloor(double x) {
    return std::floor(x);
}
double BridgePow(double x, double y) {
    return std::pow(x, y);
}

namespace {
constexpr long double kRadiansPerDegree = std::numbers::pi_v<long double> / 180.0L;
} // namespace

double BridgeSinDegrees(double x) {
    return static_cast<double>(std::sin(static_cast<long double>(x) * kRadiansPerDegree));
}
double BridgeCosDegrees(double x) {
    return static_cast<double>(std::cos(static_cast<long double>(x) * kRadiansPerDegree));
}

namespace {

// The raw heap address sits in a pointer-sized slot before the data. The
// request adds 32 bytes plus the slot, and the data address is the raw
// address plus 31 plus the slot, rounded down to a multiple of 32: so the
// slot always fits in front and the data always ends inside the block.
constexpr std::size_t kAlign = 32;
constexpr std::size_t kSlot = sizeof(void*);
constexpr std::size_t kRequestOverhead = kAlign + kSlot;
constexpr std::size_t kDataOffset = kAlign - 1 + kSlot;

void* AlignedAllocBytes(std::int32_t n, std::size_t elementSize) {
    if (n < 1) return nullptr;
    // n < 2^31 and elementSize <= 16, so the sum cannot wrap a 64-bit size.
    const std::size_t request = static_cast<std::size_t>(n) * elementSize + kRequestOverhead;
    auto* raw = static_cast<std::uint8_t*>(HeapRequest(request));
    if (!raw) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(raw) + kDataOffset;
    auto* data = reinterpret_cast<std::uint8_t*>(address & ~(std::uintptr_t{kAlign} - 1));
    std::memcpy(data - kSlot, &raw, kSlot);
    return data;
}

} // namespace

std::uint8_t* AlignedAlloc8u(std::int32_t n) {
    return static_cast<std::uint8_t*>(AlignedAllocBytes(n, 1));
}
std::int32_t* AlignedAlloc32s(std::int32_t n) {
    return static_cast<std::int32_t*>(AlignedAllocBytes(n, 4));
}
double* AlignedAlloc64f(std::int32_t n) {
    return static_cast<double*>(AlignedAllocBytes(n, 8));
}
TPNRealComplex* AlignedAlloc64fc(std::int32_t n) {
    return static_cast<TPNRealComplex*>(AlignedAllocBytes(n, 16));
}

void AlignedFree(void* data) {
    if (!data) return;
    void* raw;
    std::memcpy(&raw, static_cast<std::uint8_t*>(data) - kSlot, kSlot);
    BridgeFree(raw);
}

void* CopyBytes(const void* src, void* dst, std::int32_t bytes) {
    CopyElements(static_cast<const std::uint8_t*>(src), static_cast<std::uint8_t*>(dst), bytes);
    return dst;
}
void* ZeroBytes(void* dst, std::int32_t bytes) {
    ZeroElements(static_cast<std::uint8_t*>(dst), bytes);
    return dst;
}
void* FillBytes(std::uint8_t value, void* dst, std::int32_t bytes) {
    if (bytes > 0) std::memset(dst, value, static_cast<std::size_t>(bytes));
    return dst;
}
void* FillInt32(std::int32_t value, void* dst, std::int32_t count) {
    FillElements(value, static_cast<std::int32_t*>(dst), count);
    return dst;
}
void* Fill64f(double value, void* dst, std::int32_t count) {
    FillElements(value, static_cast<double*>(dst), count);
    return dst;
}
void* Fill64fc(double re, double im, void* dst, std::int32_t count) {
    FillElements(TPNRealComplex{re, im}, static_cast<TPNRealComplex*>(dst), count);
    return dst;
}

PrimitiveStatus CheckedZero8u(void* dst, std::int32_t bytes) {
    return CheckedZero(static_cast<std::uint8_t*>(dst), bytes);
}
PrimitiveStatus CheckedZero32s(std::int32_t* dst, std::int32_t count) {
    return CheckedZero(dst, count);
}
PrimitiveStatus CheckedCopy32s(const std::int32_t* src, std::int32_t* dst, std::int32_t count) {
    return CheckedCopy(src, dst, count);
}

namespace {
PrimitiveStatus CopyImageRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize size, std::int32_t channels) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * channels;
    for (std::int32_t y = 0; y < size.height; ++y)
        std::memmove(ImageRow(dst, dstStep, y), ImageRow(src, srcStep, y), rowBytes);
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
    for (std::int32_t i = 0; i < count; ++i)
        data[i] = DivideTruncated(data[i], divisor);
}
void DivideIntegersTo(const std::int32_t* src, std::int32_t divisor, std::int32_t* dst,
                      std::int32_t count, std::int32_t) {
    for (std::int32_t i = 0; i < count; ++i)
        dst[i] = DivideTruncated(src[i], divisor);
}
