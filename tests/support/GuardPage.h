// Test helper: a block of readable and writable bytes followed directly by
// a page that cannot be touched, so a test can prove that an entry reads no
// byte past a given point (the process faults if it does).
//
// Threads: test thread only.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class TGuardPage {
public:
    explicit TGuardPage(std::size_t bytes) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        FUsable = (bytes + page - 1) / page * page;
        FTotal = FUsable + page;
        void* block = mmap(nullptr, FTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::runtime_error("mmap failed");
        FBase = static_cast<std::uint8_t*>(block);
        if (mprotect(FBase + FUsable, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    ~TGuardPage() { munmap(FBase, FTotal); }
    TGuardPage(const TGuardPage&) = delete;
    TGuardPage& operator=(const TGuardPage&) = delete;

    // The last `bytes` accessible bytes: the next byte faults.
    std::uint8_t* Last(std::size_t bytes) { return FBase + FUsable - bytes; }
    // The first byte that faults.
    std::uint8_t* Inaccessible() { return FBase + FUsable; }

private:
    std::uint8_t* FBase = nullptr;
    std::size_t FUsable = 0, FTotal = 0;
};

// A block of readable and writable bytes with an untouchable page on both
// sides: a test can prove that a call reads nothing before the block's
// first byte nor past its last.
class TFencedBlock {
public:
    explicit TFencedBlock(std::size_t bytes) : FBytes(bytes) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        FPage = page;
        FUsable = (bytes + page - 1) / page * page;
        FTotal = FUsable + 2 * page;
        void* block = mmap(nullptr, FTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::runtime_error("mmap failed");
        FBase = static_cast<std::uint8_t*>(block);
        if (mprotect(FBase, page, PROT_NONE) != 0 || mprotect(FBase + page + FUsable, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
    }
    ~TFencedBlock() { munmap(FBase, FTotal); }
    TFencedBlock(const TFencedBlock&) = delete;
    TFencedBlock& operator=(const TFencedBlock&) = delete;

    // `bytes` accessible bytes ending right before the upper fence; the
    // lower fence lies fewer than one page before the first of them.
    std::uint8_t* Data() { return FBase + FPage + FUsable - FBytes; }
    // The first accessible byte after the lower fence.
    std::uint8_t* Begin() { return FBase + FPage; }

private:
    std::uint8_t* FBase = nullptr;
    std::size_t FBytes = 0, FPage = 0, FUsable = 0, FTotal = 0;
};
