// Test helper: an image whose every row fills whole pages and is fenced by
// pages that cannot be touched, above the first row, between rows and below
// the last, so that any read left or right of a row, above the image or
// below it faults. Rows are `rowPages` pages long; the row step is one page
// more.
//
// Threads: test thread only.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class TGuardedRows {
public:
    TGuardedRows(std::size_t rows, std::size_t rowPages)
        : FPage(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), FRowPages(rowPages) {
        FTotal = FPage * (1 + rows * (rowPages + 1));
        void* block = mmap(nullptr, FTotal, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::runtime_error("mmap failed");
        FBase = static_cast<std::uint8_t*>(block);
        for (std::size_t y = 0; y < rows; ++y)
            if (mprotect(Row(y), FPage * rowPages, PROT_READ | PROT_WRITE) != 0)
                throw std::runtime_error("mprotect failed");
    }
    ~TGuardedRows() { munmap(FBase, FTotal); }
    TGuardedRows(const TGuardedRows&) = delete;
    TGuardedRows& operator=(const TGuardedRows&) = delete;

    std::uint8_t* Row(std::size_t y) { return FBase + FPage * (1 + y * (FRowPages + 1)); }
    std::size_t RowBytes() const { return FPage * FRowPages; }
    std::int32_t Step() const { return static_cast<std::int32_t>(FPage * (FRowPages + 1)); }

private:
    std::size_t FPage, FRowPages;
    std::uint8_t* FBase = nullptr;
    std::size_t FTotal = 0;
};
