/*
 * Estimates the memory still available to this process. It first uses the MemAvailable line of
 * /proc/meminfo, converted from KiB to bytes, then available physical pages times the page size.
 * It returns the largest uint64 value when neither gives a positive number.
 */
#include "platform/memory/PlatformMemory.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

// "MemAvailable:" of /proc/meminfo in bytes, or 0 when it is not there.
std::uint64_t MemAvailableFromProc() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) return 0;
    char line[256];
    std::uint64_t result = 0;
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kib = 0;
        if (std::strncmp(line, "MemAvailable:", 13) == 0 && std::sscanf(line + 13, "%llu", &kib) == 1) {
            // For example, "MemAvailable: 2048 kB" gives 2097152 bytes. A value of 0 falls through
            // to sysconf.
            result = static_cast<std::uint64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return result;
}

} // namespace

std::uint64_t PlatformAvailableMemoryBytes() {
    if (const std::uint64_t available = MemAvailableFromProc(); available > 0) return available;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return std::numeric_limits<std::uint64_t>::max();
}
