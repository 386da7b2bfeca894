// The test helper that binds the process-wide table: after it, every slot
// that has a built-in holds it, the core library's slot included.
#include "tests/support/PrimitiveTableSupport.h"

#include <gtest/gtest.h>

#include <cstddef>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

TEST(PrimitiveTableSupport, EveryStepBindsItsBuiltins) {
    const auto& slots = PrimitiveSlots();
    for (std::size_t i = 0; i < kPrimitiveSlotCount; ++i) {
        const PrimitiveEntryAddress builtin = PrimitiveBuiltinAddress(i);
        if (!builtin) continue;
        EXPECT_EQ(PrimitiveSlotAddress(Primitives, i), builtin) << slots[i].slot;
        EXPECT_EQ(PrimitiveSources()[i], PrimitiveSource::BuiltIn) << slots[i].slot;
    }
    ASSERT_NE(Primitives.ippGetCpuType, nullptr);
    EXPECT_EQ(Primitives.ippGetCpuType(), 0);
}

} // namespace
