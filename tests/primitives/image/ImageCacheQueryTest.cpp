// The cache-size query against injected processor descriptions: the
// largest listed descriptor wins wherever it stands, registers with bit 31
// are ignored, an iteration count other than 1 or unknown descriptors give
// +37, a missing CPUID, a low highest leaf or another vendor +36; a query
// probes once, also under concurrent first calls, and a null pointer
// leaves it unprobed.
#include "primitives/image/ImageCacheQuery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using image_cache::CpuidRegisters;

// Leaf 0 as the query accepts it: highest leaf 2 in EAX, then the vendor words in EBX, ECX and
// EDX. The other-vendor and highest-leaf-1 cases each change only these words.
constexpr CpuidRegisters kIntel{2, 0x756e6547, 0x6c65746e, 0x49656e69};

class TFakeProcessor final : public image_cache::TProcessorDescription {
public:
    TFakeProcessor(CpuidRegisters leaf0, CpuidRegisters leaf2, bool hasCpuid = true)
        : FLeaf0(leaf0), FLeaf2(leaf2), FHasCpuid(hasCpuid) {}
    // Each call counts as one probe, so a test can tell whether the query asked about the
    // processor again.
    bool HasCpuid() const override {
        ++Probes;
        return FHasCpuid;
    }
    // Leaf 0 gives the vendor leaf, and every other leaf number gets the leaf-2 registers.
    CpuidRegisters Leaf(std::uint32_t leaf) const override { return leaf == 0 ? FLeaf0 : FLeaf2; }
    // Atomic and mutable because HasCpuid is const and may be reached from the threads of the
    // concurrent test.
    mutable std::atomic<int> Probes{0};

private:
    CpuidRegisters FLeaf0, FLeaf2;
    bool FHasCpuid;
};

TEST(ImageCacheQueryTest, FakeDescriptionsGiveTheLargestListedCacheOrAWarning) {
    // In leaf 2 the low byte of EAX is the iteration count and must be 1, and the other bytes of
    // all four registers are descriptors. For example, EBX 0x00004941 holds 0x41 and 0x49, and the
    // 4194304 of 0x49 beats the 131072 of 0x41. With a warning the size is 0.
    struct Case {
        const char* what;
        CpuidRegisters leaf0, leaf2;
        bool hasCpuid;
        PrimitiveStatus status;
        std::int32_t size;
    } cases[] = {
        {"41 and 49 in EBX", kIntel, {0x01, 0x00004941, 0, 0}, true, StatusOk, 4194304},
        {"49 in EAX byte 3, 41 in EDX", kIntel, {0x49000001, 0, 0, 0x41}, true, StatusOk, 4194304},
        {"41 and 49 in ECX bytes 1 and 3", kIntel, {0x01, 0, 0x49004100, 0}, true, StatusOk, 4194304},
        {"only 41", kIntel, {0x01, 0, 0x41, 0}, true, StatusOk, 131072},
        {"47 beats 22", kIntel, {0x01, 0x22, 0x47, 0}, true, StatusOk, 8388608},
        {"bit 31 hides 49", kIntel, {0x01, 0x80000049, 0x41, 0}, true, StatusOk, 131072},
        {"low byte of EAX is not a descriptor", kIntel, {0x41, 0, 0, 0}, true, WarningUnknownCache, 0},
        {"iteration count 2", kIntel, {0x02, 0x49, 0, 0}, true, WarningUnknownCache, 0},
        {"only unlisted descriptors", kIntel, {0x01, 0x0B0A0908, 0xFF, 0x30}, true, WarningUnknownCache, 0},
        {"another vendor", {2, 0x68747541, 0x444d4163, 0x69746e65}, {0x01, 0x49, 0, 0}, true, WarningNoCpuInfo, 0},
        {"highest leaf 1", {1, kIntel.ebx, kIntel.ecx, kIntel.edx}, {0x01, 0x49, 0, 0}, true, WarningNoCpuInfo, 0},
        {"no CPUID", kIntel, {0x01, 0x49, 0, 0}, false, WarningNoCpuInfo, 0},
    };
    for (const Case& c : cases) {
        TFakeProcessor cpu(c.leaf0, c.leaf2, c.hasCpuid);
        image_cache::TCacheSizeQuery query(cpu);
        // Each case makes three calls, and the status and size must repeat each time. The probe
        // count below shows that the later calls read the kept answer, warnings included.
        for (int call = 0; call < 3; ++call) {
            // Starting at -1 makes a warning case prove that it writes 0.
            std::int32_t size = -1;
            EXPECT_EQ(query.Query(&size), c.status) << c.what;
            EXPECT_EQ(size, c.size) << c.what;
        }
        EXPECT_EQ(cpu.Probes.load(), 1) << c.what << ": the answer is kept after the first probe";
    }
}

TEST(ImageCacheQueryTest, NullPointerLeavesTheQueryUnprobed) {
    TFakeProcessor cpu(kIntel, {0x01, 0x41, 0, 0});
    image_cache::TCacheSizeQuery query(cpu);
    // A null pointer is rejected before any probe.
    EXPECT_EQ(query.Query(nullptr), StatusNullPointer);
    EXPECT_EQ(cpu.Probes.load(), 0);
    std::int32_t size = 0;
    EXPECT_EQ(query.Query(&size), StatusOk);
    EXPECT_EQ(size, 131072);
    // Once the answer is kept, null is still rejected.
    EXPECT_EQ(query.Query(nullptr), StatusNullPointer);
}

TEST(ImageCacheQueryTest, ConcurrentFirstCallsProbeOnceAndAgree) {
    TFakeProcessor cpu(kIntel, {0x01, 0x7D, 0, 0});
    image_cache::TCacheSizeQuery query(cpu);
    std::vector<std::int32_t> sizes(8, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { (void)query.Query(&sizes[static_cast<std::size_t>(i)]); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(cpu.Probes.load(), 1);
    for (std::int32_t s : sizes)
        EXPECT_EQ(s, 2097152);
}

TEST(ImageCacheQueryTest, TheMachineQueryRepeatsItsFirstAnswer) {
    std::int32_t first = -1, again = -1;
    const PrimitiveStatus status = image_cache::QueryCacheSize(&first);
    // On the real machine any of the three outcomes may occur, and a positive size goes with
    // StatusOk only.
    EXPECT_TRUE(status == StatusOk || status == WarningNoCpuInfo || status == WarningUnknownCache) << status;
    EXPECT_EQ(status == StatusOk, first > 0);
    EXPECT_EQ(image_cache::QueryCacheSize(&again), status);
    EXPECT_EQ(again, first);
    // CacheSize returns the same kept value without a status.
    EXPECT_EQ(image_cache::CacheSize(), first);
}

} // namespace
