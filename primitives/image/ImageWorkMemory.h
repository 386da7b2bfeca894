// Work memory of the image drivers: a 32-byte-aligned block of n elements
// from the aligned allocator, released when the owner goes out of scope, so
// every return after an allocation gives all blocks back. A block whose
// byte count does not fit the allocator's 32-bit count is not allocated.
//
// Threads: one owner.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace image_work {

template <class T> class WorkBlock {
public:
    WorkBlock() = default;
    explicit WorkBlock(std::int64_t n) {
        const std::int64_t bytes = n * static_cast<std::int64_t>(sizeof(T));
        if (n > 0 &&
            n <= std::numeric_limits<std::int32_t>::max() / static_cast<std::int64_t>(sizeof(T)))
            FData = reinterpret_cast<T*>(AlignedAlloc8u(static_cast<std::int32_t>(bytes)));
    }
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;
    WorkBlock(WorkBlock&& other) noexcept : FData(other.FData) { other.FData = nullptr; }
    WorkBlock& operator=(WorkBlock&& other) noexcept {
        std::swap(FData, other.FData);
        return *this;
    }
    ~WorkBlock() { AlignedFree(FData); }

    T* get() const { return FData; }
    explicit operator bool() const { return FData != nullptr; }
    T& operator[](std::int64_t i) const { return FData[i]; }

private:
    T* FData = nullptr;
};

} // namespace image_work
