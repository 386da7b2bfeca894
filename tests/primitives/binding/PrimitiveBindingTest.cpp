// Start-up binding of the process-wide primitive table against fake
// libraries. CTest runs each suite in its own process with its own library
// search path (see this folder's CMakeLists.txt); a suite run under another
// scenario skips itself.
#include "primitives/dispatch/CBIPPILoader.h"
#include "primitives/dispatch/CBIPPSLoader.h"
#include "primitives/dispatch/DirectXLoaders.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "primitives/dispatch/PrimitiveStartup.h"
#include "tests/primitives/binding/FakeLibraryMarkers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool InScenario(const char* name) {
    const char* current = std::getenv("PN_BINDING_SCENARIO");
    return current && std::strcmp(current, name) == 0;
}

PrimitiveSource SourceOf(const char* slot) {
    const std::size_t index = PrimitiveSlotIndex(slot);
    EXPECT_LT(index, kPrimitiveSlotCount) << slot;
    return index < kPrimitiveSlotCount ? PrimitiveSources()[index] : PrimitiveSource::NoEntry;
}

PrimitiveEntryAddress AddressOf(const char* slot) {
    return PrimitiveSlotAddress(Primitives, PrimitiveSlotIndex(slot));
}

bool HoldsBuiltin(const char* slot) {
    const std::size_t index = PrimitiveSlotIndex(slot);
    return PrimitiveSlotAddress(Primitives, index) == PrimitiveBuiltinAddress(index) &&
           PrimitiveSources()[index] == PrimitiveSource::BuiltIn;
}

// The start-up steps in their order, once per process, with the built-ins
// forced when ForceBuiltins. Each suite is one scenario and skips itself
// when the process runs another one.
template <bool ForceBuiltins> class BindingScenario : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetForceBuiltinPrimitives(ForceBuiltins);
        PrimitivesStartup();
    }
    static void TearDownTestSuite() {
        PrimitivesShutdown();
        SetForceBuiltinPrimitives(false);
    }
    void SetUp() override {
        if (!InScenario(::testing::UnitTest::GetInstance()->current_test_suite()->name()))
            GTEST_SKIP() << "runs in its own scenario";
    }
};

const std::uint8_t kBytes[4] = {1, 2, 3, 4};

// ---- every library present ------------------------------------------------

class AllLibraries : public BindingScenario<false> {};

TEST_F(AllLibraries, SignalNamesAreBoundFromTheSignalLibraryOnly) {
    std::uint8_t out[4];
    EXPECT_EQ(Primitives.ippsDivC_8u_Sfs(kBytes, 2, out, 4, 0), kSignalMarker);
    EXPECT_EQ(Primitives.ippsDivC_8u_ISfs(2, out, 4, 0), kSignalMarker);
    EXPECT_EQ(Primitives.ippsCopy_8u(kBytes, out, 4), kSignalMarker);
    EXPECT_EQ(SourceOf("ippsSVD_64f_D2L"), PrimitiveSource::SignalLibrary);
    EXPECT_NE(Primitives.ippsSVD_64f_D2L, nullptr);
    // An ipps name bound by an image step is sought in the signal library.
    EXPECT_EQ(SourceOf("ippsSwapBytes_16u_I"), PrimitiveSource::SignalLibrary);
    // Partial exports: what the signal library lacks keeps its built-in,
    // even where another library exports the name.
    EXPECT_TRUE(HoldsBuiltin("ippsCopy_64f"));
    EXPECT_TRUE(HoldsBuiltin("ippsZero_8u"));
    EXPECT_TRUE(HoldsBuiltin("ippsDivC_16s_Sfs"));
    EXPECT_EQ(Primitives.ippGetCpuType(), kFakeCpuType);
    EXPECT_EQ(SourceOf("ippGetCpuType"), PrimitiveSource::CoreLibrary);
}

TEST_F(AllLibraries, ImageNamesPreferTheImageLibraryThenTheColourLibrary) {
    std::uint8_t out[12];
    EXPECT_EQ(Primitives.ippiCopy_8u_C3R(kBytes, 4, out, 4, ImageSize{1, 1}), kImageMarker);
    EXPECT_EQ(Primitives.ippiRGBToHLS_8u_C3R(kBytes, 4, out, 4, ImageSize{1, 1}), kColourMarker);
    EXPECT_EQ(SourceOf("ippiAdd_16s_C1IRSfs"), PrimitiveSource::ImageLibrary);
    // A name the libraries lack keeps its built-in; slots whose built-in is
    // not written yet and that no library fills stay null.
    EXPECT_TRUE(HoldsBuiltin("ippiResize_8u_C1R"));
    for (std::size_t i = 0; i < kPrimitiveSlotCount; ++i)
        if (PrimitiveSlots()[i].state == PrimitiveBuiltinState::Pending &&
            PrimitiveSources()[i] == PrimitiveSource::NoEntry) {
            EXPECT_EQ(PrimitiveSlotAddress(Primitives, i), nullptr) << PrimitiveSlots()[i].slot;
        }
}

TEST_F(AllLibraries, TheHighPassSlotNeverTakesTheLibraryEntry) {
    EXPECT_EQ(SourceOf("ippiFilterHipass_8u_AC4R"), PrimitiveSource::BuiltIn);
    // The built-in tests its pointers; the library's entry would give its marker.
    EXPECT_EQ(Primitives.ippiFilterHipass_8u_AC4R(nullptr, 4, nullptr, 4, ImageSize{1, 1}, 33), StatusNullPointer);
}

TEST_F(AllLibraries, BothSlotsOfANameBoundTwiceHoldTheSameEntry) {
    const std::pair<const char*, PrimitiveSource> names[] = {
        {"ippiSet_8u_C1R", PrimitiveSource::ImageLibrary},
        {"ippiMirror_8u_C3IR", PrimitiveSource::ImageLibrary},
        {"ippsSet_8u", PrimitiveSource::SignalLibrary},
        {"ippiColorTwist32f_8u_C3R", PrimitiveSource::ColourLibrary},
    };
    int pairs = 0;
    for (auto [name, source] : names) {
        for (std::size_t i = 0; i < kPrimitiveSlotCount; ++i) {
            const PrimitiveSlotInfo& info = PrimitiveSlots()[i];
            if (std::strcmp(info.entry, name) != 0 || std::strcmp(info.slot, name) == 0) continue;
            ++pairs;
            EXPECT_EQ(PrimitiveSlotAddress(Primitives, i), AddressOf(name)) << info.slot;
            EXPECT_EQ(PrimitiveSources()[i], source) << info.slot;
            EXPECT_EQ(SourceOf(name), source) << name;
        }
    }
    EXPECT_EQ(pairs, 4);
}

TEST_F(AllLibraries, DirectXLoadersKeepOnlyLibrariesWithTheirKeyExport) {
    EXPECT_FALSE(LoadDirectDraw()); // no DirectDrawCreate: released at once
    EXPECT_FALSE(DirectDrawLoaded());
    for (void* entry : DirectDrawEntries())
        EXPECT_EQ(entry, nullptr);
    EXPECT_TRUE(LoadDirectSound());
    EXPECT_TRUE(DirectSoundLoaded());
    const auto& sound = DirectSoundEntries();
    EXPECT_NE(sound[0], nullptr);   // DirectSoundCreate
    EXPECT_NE(sound[1], nullptr);   // DirectSoundEnumerateW
    EXPECT_EQ(sound[1], sound[3]);  // listed twice, one address
    EXPECT_EQ(sound[2], nullptr);   // DirectSoundEnumerateA: missing
    EXPECT_NE(sound[12], nullptr);  // GetDeviceID
    EXPECT_TRUE(LoadDirectSound()); // already loaded
    EXPECT_FALSE(LoadDirect3D9());  // absent
    EXPECT_TRUE(FreeDirect3D9());
    EXPECT_TRUE(FreeDirectSound());
    EXPECT_FALSE(DirectSoundLoaded());
    for (void* entry : DirectSoundEntries())
        EXPECT_EQ(entry, nullptr);
    EXPECT_TRUE(FreeDirectSound());
    EXPECT_TRUE(FreeDirectDraw());
}

TEST_F(AllLibraries, ShutDownReleasesTheLibrariesButKeepsTheCoreLibrary) {
    // Runs last in this suite (tests run in declaration order).
    FreeImageLibraries();
    FreeSignalLibraries();
    EXPECT_EQ(ImageLibraryHandle(), nullptr);
    EXPECT_EQ(ColourLibraryHandle(), nullptr);
    EXPECT_EQ(SignalLibraryHandle(), nullptr);
    EXPECT_NE(CoreLibraryHandle(), nullptr);
    EXPECT_EQ(ResolveSignalEntry("ippsCopy_8u"), nullptr);
    EXPECT_NE(ResolveCoreEntry("ippGetCpuType"), nullptr);
}

// ---- every library present, built-ins forced --------------------------------

class ForcedBuiltins : public BindingScenario<true> {};

TEST_F(ForcedBuiltins, EverySlotHoldsItsBuiltinOrNothing) {
    EXPECT_NE(SignalLibraryHandle(), nullptr);
    EXPECT_NE(ImageLibraryHandle(), nullptr);
    for (std::size_t i = 0; i < kPrimitiveSlotCount; ++i) {
        const PrimitiveEntryAddress builtinEntry = PrimitiveBuiltinAddress(i);
        EXPECT_EQ(PrimitiveSlotAddress(Primitives, i), builtinEntry) << PrimitiveSlots()[i].slot;
        EXPECT_EQ(PrimitiveSources()[i],
                  builtinEntry ? PrimitiveSource::BuiltIn : PrimitiveSource::NoEntry);
    }
    EXPECT_EQ(Primitives.ippGetCpuType(), 0);
    EXPECT_EQ(Primitives.ippsSVD_64f_D2L, nullptr);
    std::uint8_t out[4];
    EXPECT_EQ(Primitives.ippsCopy_8u(kBytes, out, 4), StatusOk);
}

// ---- the colour library alone ------------------------------------------------

class ColourOnly : public BindingScenario<false> {};

TEST_F(ColourOnly, ImageNamesTheColourLibraryExportsAreBoundToIt) {
    EXPECT_EQ(ImageLibraryHandle(), nullptr);
    EXPECT_NE(ColourLibraryHandle(), nullptr);
    std::uint8_t out[4];
    EXPECT_EQ(Primitives.ippiCopy_8u_C3R(kBytes, 4, out, 4, ImageSize{1, 1}), kColourMarker);
    EXPECT_EQ(SourceOf("ippiRGBToHLS_8u_C3R"), PrimitiveSource::ColourLibrary);
    EXPECT_EQ(SourceOf("ippiColorTwist32f_8u_C3R"), PrimitiveSource::ColourLibrary);
    EXPECT_TRUE(HoldsBuiltin("ippiSet_8u_C1R"));
    EXPECT_TRUE(HoldsBuiltin("ippiSet_8u_C1R_ImageBasic"));
    EXPECT_TRUE(HoldsBuiltin("ippsDivC_8u_Sfs"));
    EXPECT_EQ(Primitives.ippsSVD_64f_D2L, nullptr);
    EXPECT_EQ(Primitives.ippGetCpuType(), 0);
}

// ---- the signal and core libraries ---------------------------------------------

class SignalOnly : public BindingScenario<false> {};

TEST_F(SignalOnly, SignalEntriesBindAndImageNamesKeepTheirBuiltinsOrStayNull) {
    std::uint8_t out[4];
    EXPECT_EQ(Primitives.ippsDivC_8u_ISfs(2, out, 4, 0), kSignalMarker);
    EXPECT_NE(Primitives.ippsSVD_64f_D2L, nullptr);
    EXPECT_EQ(Primitives.ippGetCpuType(), kFakeCpuType);
    // The signal library's export of an image name is never looked at: the
    // slot keeps its built-in.
    EXPECT_TRUE(HoldsBuiltin("ippiCopy_8u_C3R"));
    EXPECT_TRUE(HoldsBuiltin("ippiMirror_8u_C3IR_Signal"));
    EXPECT_EQ(SourceOf("ippsSet_8u_ImageProcessing"), PrimitiveSource::SignalLibrary);
}

// ---- no library ----------------------------------------------------------------

class NoLibraries : public BindingScenario<false> {};

TEST_F(NoLibraries, EveryWrittenBuiltinIsBoundAndTheRestIsNull) {
    EXPECT_EQ(SignalLibraryHandle(), nullptr);
    EXPECT_EQ(CoreLibraryHandle(), nullptr);
    EXPECT_EQ(ImageLibraryHandle(), nullptr);
    EXPECT_EQ(ColourLibraryHandle(), nullptr);
    const PrimitiveSourceCounts counts = CountPrimitiveSources(PrimitiveSources());
    std::size_t withBuiltin = 0;
    for (std::size_t i = 0; i < kPrimitiveSlotCount; ++i)
        withBuiltin += PrimitiveBuiltinAddress(i) != nullptr;
    EXPECT_EQ(counts.builtIn, withBuiltin);
    EXPECT_EQ(counts.none, kPrimitiveSlotCount - withBuiltin);
    EXPECT_EQ(
        counts.signalLibrary + counts.coreLibrary + counts.imageLibrary + counts.colourLibrary, 0u);
    EXPECT_EQ(Primitives.ippsSVD_64f_D2L, nullptr);
    EXPECT_EQ(Primitives.ippGetCpuType(), 0);
    EXPECT_FALSE(LoadDirectDraw());
    EXPECT_FALSE(LoadDirectSound());
    EXPECT_FALSE(LoadDirect3D9());
    EXPECT_TRUE(FreeDirectDraw());
}

} // namespace
