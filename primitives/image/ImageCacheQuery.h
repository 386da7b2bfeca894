// Size of the processor's largest second- or third-level cache as named by
// its CPUID cache descriptors (leaf 2), probed once and then repeated.
// Only a processor whose vendor string is "GenuineIntel" is examined; any
// other, or one whose descriptors name no cache of the table, gives 0.
// Results: 0 with the size; +36 (no CPUID, highest basic leaf below 2, or
// another vendor) or +37 (no known descriptor) with size 0; -8 for a null
// pointer, which leaves the query unprobed.
//
// Threads: the probe runs once per query object under std::call_once, so
// concurrent first calls are safe and see one answer.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>
#include <mutex>

namespace image_cache {

// EAX, EBX, ECX and EDX of one CPUID leaf.
struct CpuidRegisters {
    std::uint32_t eax, ebx, ecx, edx;
};

// What the query reads of a processor: whether it has CPUID, and a leaf.
class TProcessorDescription {
public:
    virtual ~TProcessorDescription() = default;
    virtual bool HasCpuid() const = 0;
    virtual CpuidRegisters Leaf(std::uint32_t leaf) const = 0;
};

// The processor the program runs on.
const TProcessorDescription& MachineProcessor();

struct CacheAnswer {
    PrimitiveStatus status;
    std::int32_t size;
};

// One probe of a processor description, without remembering anything.
CacheAnswer ProbeCacheSize(const TProcessorDescription& cpu);

// Probes its description on the first call with a non-null pointer and
// repeats that answer for the life of the object.
class TCacheSizeQuery {
public:
    explicit TCacheSizeQuery(const TProcessorDescription& cpu) : FCpu(cpu) {}
    PrimitiveStatus Query(std::int32_t* size);

private:
    const TProcessorDescription& FCpu;
    std::once_flag FOnce;
    CacheAnswer FAnswer{StatusOk, 0};
};

// The process-wide query of the machine's processor, and its size-only form.
PrimitiveStatus QueryCacheSize(std::int32_t* size);
std::int32_t CacheSize();

} // namespace image_cache
