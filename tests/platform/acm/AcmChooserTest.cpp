// The format chooser: headless cancel, scripted choices, preselection from
// the initial format and the buffer checks.
#include <cstring>

#include "AcmTestSupport.h"
#include "tests/support/FormatChooserScript.h"

using namespace acmtest;

namespace {

// The chooser's buffer as the compression item prepares it: the largest
// format size, GSM 6.10 mono 8000 Hz unless a format is copied over it.
struct ChooserBuffer {
    std::vector<Byte> Bytes;
    FormatChooser Chooser;

    // The GSM defaults are written first and any initial block is copied over them, truncated to
    // the buffer's size, so tests can start either from a block no driver knows or from a given
    // format.
    explicit ChooserBuffer(const Block* AInitial = nullptr) {
        Cardinal Max = 0;
        EXPECT_EQ(Metrics(ACM_METRIC_MAX_SIZE_FORMAT, &Max), AcmResult::Ok);
        // Sized to the largest format size the drivers report, so any chosen format fits unless a
        // test lowers FormatSize.
        Bytes.assign(Max, 0);
        auto* F = reinterpret_cast<WaveFormatEx*>(Bytes.data());
        *F = MakePcm(1, 8000, 8);
        // Only the tag is changed after MakePcm, so channels, rate and alignment stay those of
        // 8-bit mono PCM at 8000 Hz.
        F->wFormatTag = TagGsm610;
        if (AInitial)
            std::memcpy(Bytes.data(), AInitial->Bytes.data(), std::min(Bytes.size(), AInitial->Bytes.size()));
        Chooser.StructSize = sizeof Chooser;
        // This style makes the chooser start from the format already in the buffer, which the
        // preselection checks depend on.
        Chooser.Style = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
        Chooser.Format = F;
        Chooser.FormatSize = Max;
    }
    const WaveFormatEx& Format() const { return *reinterpret_cast<const WaveFormatEx*>(Bytes.data()); }
};

} // namespace

// A null runner stands for no user interface: the chooser must answer Cancelled and leave every
// byte of the buffer as it was.
TEST(FormatChooser, HeadlessChooserCancelsAndKeepsTheBuffer) {
    ScopedFormatChooserRunner Headless(nullptr);
    ChooserBuffer B;
    const auto Before = B.Bytes;
    EXPECT_EQ(FormatChoose(&B.Chooser), AcmResult::Cancelled);
    EXPECT_EQ(B.Bytes, Before);
}

TEST(FormatChooser, ScriptedRunnerChoosesATagAndFormat) {
    std::string SeenTags;
    {
        // Returning false cancels, so this runner only records the tag names the model offers, in
        // order.
        ScopedFormatChooserRunner Peek([&](FormatChooserModel& M, const FormatChooser&) {
            for (const auto& T : M.Tags())
                SeenTags += T.Name + ";";
            return false;
        });
        ChooserBuffer B;
        EXPECT_EQ(FormatChoose(&B.Chooser), AcmResult::Cancelled);
    }
    EXPECT_EQ(SeenTags, "mu-Law;A-Law;IMA ADPCM;MS ADPCM;PCM;") << "tags with standard formats, in driver order";

    // The script selects mu-law and the format with this label; it also records what the model had
    // preselected, which must be the initial A-law 22050 Hz mono block.
    pn_test::FormatChooserScript Script(TagMuLaw, "11025 Hz, 8 Bit, Stereo");
    const Block Initial = G711(TagALaw, 1, 22050);
    ChooserBuffer B(&Initial);
    ASSERT_EQ(FormatChoose(&B.Chooser), AcmResult::Ok);
    // Only the 18-byte fixed header is compared: mu-law stereo at 11025 Hz.
    EXPECT_EQ(std::memcmp(&B.Format(), G711(TagMuLaw, 2, 11025).Get(), 18), 0);
    EXPECT_EQ(Script.Calls(), 1);
    EXPECT_EQ(Script.Preselected(), Initial.Bytes);

    // Cancel, made after Script, is the one that runs; cancelling leaves the previous Ok result in
    // the buffer.
    pn_test::FormatChooserScript Cancel;
    const auto Before = B.Bytes;
    EXPECT_EQ(FormatChoose(&B.Chooser), AcmResult::Cancelled);
    EXPECT_EQ(B.Bytes, Before);
    EXPECT_EQ(Cancel.Calls(), 1);
}

TEST(FormatChooser, PreselectsTheInitialFormat) {
    // Listed says whether the initial format is among its tag's eight listed formats; one that is
    // not is added to the tag, which then lists nine.
    struct Case { const char* Name; Block Initial; Word Tag; bool Listed; };
    const Case Cases[] = {
        {"a standard format", G711(TagALaw, 2, 22050), TagALaw, true},
        {"a format outside the list is added to its tag", G711(TagMuLaw, 3, 16000), TagMuLaw, false},
        {"the demo block (cbSize 0, 50 bytes)", DemoMuLawBlock(), TagMuLaw, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ChooserBuffer B(&C.Initial);
        FormatChooserModel M = MakeFormatChooserModel(B.Chooser);
        ASSERT_NE(M.Selected(), nullptr);
        EXPECT_EQ(M.Selected()->wFormatTag, C.Tag);
        EXPECT_EQ(std::memcmp(M.Selected(), C.Initial.Get(), 18), 0);
        EXPECT_EQ(M.Tags()[M.TagIndex()].Formats.size(), C.Listed ? 8u : 9u);
    }
    // GSM is known to no driver: the first tag's first format.
    ChooserBuffer Gsm;
    // No tag matches the GSM default, so the selection falls back to index 0 for both the tag and
    // the format.
    FormatChooserModel M = MakeFormatChooserModel(Gsm.Chooser);
    EXPECT_EQ(M.TagIndex(), 0);
    EXPECT_EQ(M.FormatIndex(), 0);
}

TEST(FormatChooser, AcceptedChoiceMustFitTheBuffer) {
    // Every run selects MS ADPCM and accepts, so only the buffer checks decide the result.
    ScopedFormatChooserRunner Script([](FormatChooserModel& M, const FormatChooser&) {
        return M.SelectFormatTag(TagMsAdpcm); // 50-byte formats
    });
    ChooserBuffer B;
    // 40 bytes cannot hold the chosen 50-byte format, giving NotPossible; 50 fits exactly and
    // succeeds.
    B.Chooser.FormatSize = 40;
    EXPECT_EQ(FormatChoose(&B.Chooser), AcmResult::NotPossible);
    B.Chooser.FormatSize = 50;
    ASSERT_EQ(FormatChoose(&B.Chooser), AcmResult::Ok);
    EXPECT_EQ(B.Format().wFormatTag, TagMsAdpcm);
    EXPECT_EQ(FormatBlockSize(B.Format()), 50u);
    // A StructSize of 232 instead of sizeof Chooser is refused as InvalidParam.
    B.Chooser.StructSize = 232;
    EXPECT_EQ(FormatChoose(&B.Chooser), AcmResult::InvalidParam);
}
