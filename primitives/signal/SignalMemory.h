// Work memory of the transform primitives: FFT records and their tables, FIR
// states and the temporary arrays of convolution and correlation.
//
// Blocks are 64-byte (cache-line) aligned, so also 32-byte aligned, and sized
// in bytes with a 64-bit count, so plans for the largest orders can be
// described at all. A large request is compared with the memory the machine
// can still give before it is made: a request that cannot be met fails with
// null instead of succeeding on paper and having the process killed later
// while the pages are filled.
//
// Ownership: a block belongs to whoever allocated it and is released only by
// SignalFree.
// Threads: callable from any thread; keeps no state.
#pragma once

#include <cstddef>

// Requests from this size on are checked against the available memory first.
inline constexpr std::size_t kSignalCheckedRequestBytes = std::size_t{64} << 20;

// True when `bytes` (the sum of the blocks a caller is about to take) can be
// allocated without exceeding the available memory.
bool SignalMemoryFits(std::size_t bytes);

// A 64-byte-aligned block of `bytes` bytes, not cleared; null when bytes is 0,
// when the request does not fit in the available memory or the heap fails.
void* SignalAlloc(std::size_t bytes);

// Typed form of SignalAlloc for `count` elements; null also when the byte size
// overflows.
template <class T>
T* SignalAllocArray(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
    return static_cast<T*>(SignalAlloc(count * sizeof(T)));
}

// Releases a block from SignalAlloc; null does nothing.
void SignalFree(void* block);

// `value` rounded up to a multiple of 16 (table offsets inside one block).
constexpr std::size_t RoundUp16(std::size_t value) { return (value + 15) & ~std::size_t{15}; }
