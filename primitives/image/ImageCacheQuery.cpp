/*
 * Finds a cache size by matching the descriptor bytes of CPUID leaf 2 against a table, after
 * checking leaf 0 for the highest basic leaf and the vendor registers. ProbeCacheSize reads the
 * processor only through TProcessorDescription, so it can run against TMachineProcessor or any
 * other description. TCacheSizeQuery stores a single probe's answer, and QueryCacheSize and
 * CacheSize share one function-local query of the machine.
 */
#include "primitives/image/ImageCacheQuery.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace image_cache {

namespace {

struct Descriptor {
    std::uint8_t code;
    std::int32_t size;
};

// From the largest cache to the smallest: the first match is the largest
// listed cache the processor reports.
constexpr Descriptor kDescriptors[] = {
    {0x47, 8388608}, {0x49, 4194304}, {0x29, 4194304}, {0x46, 4194304}, {0x25, 2097152}, {0x7D, 2097152},
    {0x85, 2097152}, {0x45, 2097152}, {0x23, 1048576}, {0x87, 1048576}, {0x7C, 1048576}, {0x78, 1048576},
    {0x84, 1048576}, {0x44, 1048576}, {0x22, 524288},  {0x7B, 524288},  {0x86, 524288},  {0x7F, 524288},
    {0x83, 524288},  {0x43, 524288},  {0x7A, 262144},  {0x82, 262144},  {0x3C, 262144},  {0x42, 262144},
    {0x79, 131072},  {0x39, 131072},  {0x3B, 131072},  {0x41, 131072},
};

// "Genu", "ineI", "ntel" as CPUID returns them in EBX, EDX, ECX.
constexpr std::uint32_t kGenu = 0x756e6547, kIneI = 0x49656e69, kNtel = 0x6c65746e;

class TMachineProcessor final : public TProcessorDescription {
public:
    bool HasCpuid() const override {
#if defined(__i386__) || defined(__x86_64__)
        return __get_cpuid_max(0, nullptr) != 0;
#else
        return false;
#endif
    }
    CpuidRegisters Leaf(std::uint32_t leaf) const override {
        CpuidRegisters r{0, 0, 0, 0};
#if defined(__i386__) || defined(__x86_64__)
        __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
        return r;
    }
};

} // namespace

const TProcessorDescription& MachineProcessor() {
    static const TMachineProcessor machine;
    return machine;
}

CacheAnswer ProbeCacheSize(const TProcessorDescription& cpu) {
    if (!cpu.HasCpuid()) return {WarningNoCpuInfo, 0};
    const CpuidRegisters vendor = cpu.Leaf(0);
    if (vendor.eax < 2) return {WarningNoCpuInfo, 0};
    if (vendor.ebx != kGenu || vendor.edx != kIneI || vendor.ecx != kNtel) return {WarningNoCpuInfo, 0};
    const CpuidRegisters caches = cpu.Leaf(2);
    // Descriptors are read only when one call of leaf 2 describes everything.
    if ((caches.eax & 0xFF) != 1) return {WarningUnknownCache, 0};
    // At most 15 bytes fit: EAX gives 3, because its low byte is the call count, and each other
    // register gives 4.
    std::uint8_t candidates[15];
    int count = 0;
    const std::uint32_t registers[4] = {caches.eax, caches.ebx, caches.ecx, caches.edx};
    for (int r = 0; r < 4; ++r) {
        // A register with bit 31 set holds no descriptors.
        if (registers[r] & 0x80000000u) continue;
        for (int b = r == 0 ? 1 : 0; b < 4; ++b)
            candidates[count++] = static_cast<std::uint8_t>(registers[r] >> (8 * b));
    }
    // The outer loop walks the table, so when several descriptors match, the table's order decides
    // the answer, not the register order.
    for (const Descriptor& d : kDescriptors)
        for (int i = 0; i < count; ++i)
            if (candidates[i] == d.code) return {StatusOk, d.size};
    return {WarningUnknownCache, 0};
}

PrimitiveStatus TCacheSizeQuery::Query(std::int32_t* size) {
    if (!size) return StatusNullPointer;
    // std::call_once orders the write of FAnswer before every later return from it, so every
    // caller reads the finished answer.
    std::call_once(FOnce, [this] { FAnswer = ProbeCacheSize(FCpu); });
    *size = FAnswer.size;
    return FAnswer.status;
}

PrimitiveStatus QueryCacheSize(std::int32_t* size) {
    static TCacheSizeQuery query(MachineProcessor());
    return query.Query(size);
}

std::int32_t CacheSize() {
    std::int32_t size = 0;
    (void)QueryCacheSize(&size);
    return size;
}

} // namespace image_cache
