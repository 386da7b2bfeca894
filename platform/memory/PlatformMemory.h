// The memory the machine can still give to this process.
//
// Callers that are about to make a very large allocation ask first, because
// with an overcommitting kernel a request beyond the real memory succeeds and
// the process is killed later while it touches the pages.
// Threads: callable from any thread; keeps no state.
#pragma once

#include <cstdint>

// Bytes that can be allocated without pushing the machine into swapping or
// out of memory: the kernel's estimate of available memory. Returns the
// largest value of the type when the estimate cannot be read.
std::uint64_t PlatformAvailableMemoryBytes();
