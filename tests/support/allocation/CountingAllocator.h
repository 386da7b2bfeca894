// Counts the heap allocations of every thread of the program it is linked
// into, for tests and benchmarks that check how often the streaming path
// asks the heap for memory (a property, never a timing).
//
// Link CountingAllocator.cpp into the one test or benchmark program that
// needs it (its own folder keeps it out of the shared test-support library,
// which every test links). In a plain build it replaces malloc, calloc,
// realloc and the aligned allocators (memalign, aligned_alloc,
// posix_memalign, valloc, pvalloc) with counting ones that hand the request
// to the C library's own allocator. glibc resolves every allocation of the
// process through these symbols, the program's definitions first: its own
// calls, libstdc++'s operator new, GLib's g_malloc and the slabs of its slice
// allocator. Under AddressSanitizer or ThreadSanitizer the sanitizer owns
// malloc; the counter then rides on the sanitizer's allocation hook, which
// every allocation of the process passes as well.
//
// Counts are kept per thread (a slot per thread, taken at its first
// allocation; a thread that allocates nothing has none). A window takes the
// counts at Open and at Close and gives each thread's difference with the
// name the system holds for it (/proc/self/task/TID/comm, at most 15 bytes).
//
// Threads: counting is lock-free and works on any thread; a window belongs
// to the thread that opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Allocations the calling thread has made so far.
std::uint64_t AllocationsOfCallingThread();

// The kernel's number of the calling thread (the TID of /proc/self/task).
int CallingThreadTid();

// The names the system holds for the threads of the process now, so that a
// test can make sure the threads it counts by name are there.
std::vector<std::string> LiveThreadNames();

struct TThreadAllocations {
    int Tid = 0;
    std::string Name; // the system's name of the thread; "(ended)" when it ended before the window closed
    std::uint64_t Count = 0;
};

class TAllocationWindow {
public:
    TAllocationWindow();
    // Starts counting. What Open allocates itself is done before the
    // counts are read, so it falls before the window.
    void Open();
    // Stops counting. The counts are read first, so what Close allocates
    // falls after the window.
    void Close();

    // Each thread that allocated between Open and Close (threads started
    // meanwhile count from their start), in the order they first allocated.
    std::vector<TThreadAllocations> Threads() const;
    // The allocations of the threads whose names begin with APrefix.
    std::uint64_t CountOf(const std::string& APrefix) const;
    // All allocations between Open and Close.
    std::uint64_t Total() const;

private:
    std::vector<std::uint64_t> FOpen, FClose;     // per slot
    std::vector<int> FTids;                       // per slot, as of Close
    std::vector<std::string> FOpenNames, FNames;  // per slot, as of Open and Close
    std::size_t FSlots = 0;                       // slots in use at Close
};
