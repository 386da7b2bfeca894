// The slot list and the binder, without any library: the list's shape, the
// built-in each slot receives, and calls through a bound table.
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(SlotList, HasFiveHundredThirtyTwoSlotsForFiveHundredTwentyEightNames) {
    std::map<std::string, std::vector<PrimitiveBindStep>> steps;
    std::set<std::string> slots;
    for (const PrimitiveSlotInfo& info : PrimitiveSlots()) {
        steps[info.entry].push_back(info.step);
        // A false second member from insert means the slot name was already seen, and the
        // offending name is printed.
        EXPECT_TRUE(slots.insert(info.slot).second) << info.slot;
        // Every entry name must carry one of the two prefixes; the CPU-type query is the only
        // other name allowed.
        EXPECT_TRUE(std::strncmp(info.entry, "ipps", 4) == 0 ||
                    std::strncmp(info.entry, "ippi", 4) == 0 ||
                    std::strcmp(info.entry, "ippGetCpuType") == 0)
            << info.entry;
    }
    // With 532 slots over 528 distinct names there are four extra slots, and the loop below
    // requires each repeated name to appear in twice with exactly two steps.
    EXPECT_EQ(PrimitiveSlots().size(), 532u);
    EXPECT_EQ(steps.size(), 528u);
    // The four names that occupy two slots each, with their two binding steps in the order their
    // slots appear in the list.
    const std::map<std::string, std::vector<PrimitiveBindStep>> twice = {
        {"ippiSet_8u_C1R", {PrimitiveBindStep::SampleArithmetic, PrimitiveBindStep::ImageBasic}},
        {"ippiColorTwist32f_8u_C3R",
         {PrimitiveBindStep::ImageBasic, PrimitiveBindStep::ImageProcessing}},
        {"ippsSet_8u", {PrimitiveBindStep::ImageProcessing, PrimitiveBindStep::Signal}},
        {"ippiMirror_8u_C3IR", {PrimitiveBindStep::ImageBasic, PrimitiveBindStep::Signal}},
    };
    // Steps are pushed in slot order, so the comparison also fixes which step comes first. at()
    // throws for a repeated name missing from twice, and that fails the test.
    for (const auto& [name, list] : steps) {
        if (list.size() > 1) {
            EXPECT_EQ(twice.at(name), list) << name;
        }
    }
}

// The eight expected counts sum to 1+54+2+149+148+3+174+1 = 532, so together they account for
// every slot in the list.
TEST(SlotList, StepSizesAndSpecialSlots) {
    std::map<PrimitiveBindStep, int> perStep;
    for (const PrimitiveSlotInfo& info : PrimitiveSlots())
        ++perStep[info.step];
    EXPECT_EQ(perStep[PrimitiveBindStep::SignalLibraries], 1);
    EXPECT_EQ(perStep[PrimitiveBindStep::SampleArithmetic], 54);
    EXPECT_EQ(perStep[PrimitiveBindStep::ColorTwist], 2);
    EXPECT_EQ(perStep[PrimitiveBindStep::ImageBasic], 149);
    EXPECT_EQ(perStep[PrimitiveBindStep::ImageProcessing], 148);
    EXPECT_EQ(perStep[PrimitiveBindStep::Resize], 3);
    EXPECT_EQ(perStep[PrimitiveBindStep::Signal], 174);
    EXPECT_EQ(perStep[PrimitiveBindStep::Norm], 1);
    const auto& svd = PrimitiveSlots()[PrimitiveSlotIndex("ippsSVD_64f_D2L")];
    EXPECT_EQ(svd.state, PrimitiveBuiltinState::NoBuiltin);
    // Either forced state is accepted for this slot.
    const auto state = PrimitiveSlots()[PrimitiveSlotIndex("ippiFilterHipass_8u_AC4R")].state;
    EXPECT_TRUE(state == PrimitiveBuiltinState::Forced ||
                state == PrimitiveBuiltinState::ForcedPending);
    // An unknown name yields kPrimitiveSlotCount, one past the last index, so the result must be
    // checked before it is used to index PrimitiveSlots().
    EXPECT_EQ(PrimitiveSlotIndex("no such slot"), kPrimitiveSlotCount);
}

// Each test starts from a fresh table bound by every step with default-constructed library
// handles, so only built-ins can fill a slot. sources starts zeroed and receives one source per
// slot from the binder.
class BoundTable : public ::testing::Test {
protected:
    void SetUp() override {
        BindAllPrimitiveSteps(table, sources, PrimitiveLibraryHandles{}, false);
    }
    PrimitiveDispatchTable table;
    PrimitiveSourceTable sources{};
};

// Without any optional library every slot is filled by its built-in; the
// singular value decomposition is the one slot without one.
TEST_F(BoundTable, EverySlotButTheSingularValueDecompositionHoldsAnEntry) {
    for (std::size_t i = 0; i < kPrimitiveSlotCount; ++i) {
        const PrimitiveSlotInfo& info = PrimitiveSlots()[i];
        if (std::string_view(info.slot) == "ippsSVD_64f_D2L")
            EXPECT_EQ(PrimitiveSlotAddress(table, i), nullptr);
        else
            EXPECT_NE(PrimitiveSlotAddress(table, i), nullptr) << info.slot;
    }
}

TEST_F(BoundTable, EverySlotWithABuiltinHoldsItAndTheOthersAreNull) {
    for (std::size_t i = 0; i < kPrimitiveSlotCount; ++i) {
        const PrimitiveSlotInfo& info = PrimitiveSlots()[i];
        // ForcedPending and NoBuiltin both count as having no built-in here.
        const bool hasBuiltin = info.state == PrimitiveBuiltinState::Builtin ||
                                info.state == PrimitiveBuiltinState::Forced;
        EXPECT_EQ(PrimitiveBuiltinAddress(i) != nullptr, hasBuiltin) << info.slot;
        // The bound slot holds exactly the built-in address, or null where there is none.
        EXPECT_EQ(PrimitiveSlotAddress(table, i), PrimitiveBuiltinAddress(i)) << info.slot;
        EXPECT_EQ(sources[i], hasBuiltin ? PrimitiveSource::BuiltIn : PrimitiveSource::NoEntry)
            << info.slot;
    }
    EXPECT_EQ(table.ippsSVD_64f_D2L, nullptr);
    // The built-in CPU-type query answers 0.
    EXPECT_EQ(table.ippGetCpuType(), 0);
    const PrimitiveSourceCounts counts = CountPrimitiveSources(sources);
    // Without libraries only these two sources occur, so their counts sum to the slot count.
    EXPECT_EQ(counts.builtIn + counts.none, kPrimitiveSlotCount);
    EXPECT_STREQ(PrimitiveSourceName(PrimitiveSource::ColourLibrary), "colour library");
}

// Each name bound twice has a base member and a member suffixed with its second step, and both
// hold the same built-in.
TEST_F(BoundTable, BothSlotsOfANameBoundTwiceBehaveAlike) {
    EXPECT_EQ(table.ippiSet_8u_C1R, table.ippiSet_8u_C1R_ImageBasic);
    EXPECT_EQ(table.ippsSet_8u, table.ippsSet_8u_ImageProcessing);
    EXPECT_EQ(table.ippiMirror_8u_C3IR, table.ippiMirror_8u_C3IR_Signal);
    EXPECT_EQ(table.ippiColorTwist32f_8u_C3R, table.ippiColorTwist32f_8u_C3R_ImageProcessing);
    std::uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_NE(table.ippiMirror_8u_C3IR_Signal, nullptr);
    // The call covers a 2x1 image of three 8-bit channels with a 6-byte row step, and pixels
    // (1,2,3) and (4,5,6) trade places as mirrored shows.
    EXPECT_EQ(table.ippiMirror_8u_C3IR_Signal(a, 6, ImageSize{2, 1}, 1), StatusOk);
    const std::uint8_t mirrored[6] = {4, 5, 6, 1, 2, 3};
    EXPECT_EQ(std::memcmp(a, mirrored, 6), 0);
    // The base member is called only when bound, and it must give the same bytes on its own copy
    // of the input.
    if (table.ippiMirror_8u_C3IR) {
        EXPECT_EQ(table.ippiMirror_8u_C3IR(b, 6, ImageSize{2, 1}, 1), StatusOk);
        EXPECT_EQ(std::memcmp(a, b, 6), 0);
    }
}

// The buffers' in-place 8-bit division by a constant reaches
// ippsDivC_8u_ISfs; it gives the samples of ippsDivC_8u_Sfs run from the
// buffer onto itself.
TEST_F(BoundTable, InPlaceDivisionByAConstantEqualsTheOutOfPlaceEntryOnTheSameBuffer) {
    // Both buffers start as 0..255, so the first pass covers every 8-bit sample value.
    std::vector<std::uint8_t> viaInPlace(256), viaSame(256);
    for (int i = 0; i < 256; ++i)
        viaInPlace[i] = viaSame[i] = static_cast<std::uint8_t>(i);
    // Divisions accumulate on each buffer across all scale factors and constants, so each
    // comparison also checks the values left by the earlier calls.
    for (int sf : {-2, 0, 3}) {
        for (std::uint8_t value : {1, 3, 6, 128, 255}) {
            ASSERT_EQ(table.ippsDivC_8u_ISfs(value, viaInPlace.data(), 256, sf), StatusOk);
            ASSERT_EQ(table.ippsDivC_8u_Sfs(viaSame.data(), value, viaSame.data(), 256, sf),
                      StatusOk);
            ASSERT_EQ(viaInPlace, viaSame) << int(value) << " sf " << sf;
        }
    }
}

} // namespace
