// Codec formats as settings: the stored "FormatData" (the demo's block, round
// trips, hostile sizes), display names, copying and the format chooser.
#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>

#include "CodecTestSupport.h"
#include "platform/streaming/PlatformFiler.h"
#include "tests/support/FormatChooserScript.h"
#include "tests/support/ListDialogSupport.h"

using namespace codectest;
namespace acm = platform::acm;

namespace {

// Looks up the ACM display name of a format tag, which the expected names in the tests below are
// built from. The size field is filled in before the query, following the ACM structure-size
// convention. A failed lookup is reported as a test failure, but the name field is still returned.
std::string TagName(Word ATag) {
    acm::FormatTagDetails D;
    D.StructSize = sizeof D;
    D.FormatTag = ATag;
    EXPECT_EQ(acm::GetFormatTagDetails(&D, acm::ACM_FORMATTAGDETAILSF_FORMATTAG), acm::AcmResult::Ok);
    return D.FormatTagName;
}

// Hands the "FormatData" routines of an object to the test.
class TCaptureFiler : public TFiler {
public:
    // Ordinary properties are ignored, because only the binary "FormatData" property matters to
    // these tests.
    void DefineProperty(const std::string&, TReaderProc, TWriterProc, bool) override {}
    // Keeps the reader, the writer and the has-data flag only when the property is "FormatData".
    // Every other binary property passes through without effect.
    void DefineBinaryProperty(const std::string& Name, TBinaryReadProc ReadData, TBinaryWriteProc WriteData,
                              bool AHasData) override {
        if (Name == "FormatData") {
            Read = std::move(ReadData);
            Write = std::move(WriteData);
            HasData = AHasData;
        }
    }
    TBinaryReadProc Read;
    TBinaryWriteProc Write;
    bool HasData = false;
};

// The object's "FormatData" routines, as the filer would see them now.
struct TFormatDataRoutines {
    TBinaryReadProc Read;
    bool HasData;
};
// Runs the format's property definitions against a capturing filer. HasData reflects the format at
// the moment of the call, so a test must capture again after a load to see the new flag.
TFormatDataRoutines Capture(TSNCompressionFormat* AFormat) {
    TCaptureFiler F;
    TFiler::CallDefineProperties(AFormat, F);
    return {F.Read, F.HasData};
}

// Checks whether ANeedle occurs anywhere in AHay as a contiguous run of bytes. The tests use it to
// look for a property name or a whole block in a stored stream.
bool Contains(const std::vector<std::uint8_t>& AHay, const std::vector<std::uint8_t>& ANeedle) {
    return std::search(AHay.begin(), AHay.end(), ANeedle.begin(), ANeedle.end()) != AHay.end();
}

// Each test gets an unowned holder, and the destructor frees it even when an assertion ends the
// test early.
struct HolderFixture : ::testing::Test {
    TCodecHolder* Holder = Create<TCodecHolder>(nullptr);
    ~HolderFixture() override { Free(Holder); }
};

} // namespace

TEST_F(HolderFixture, DemoFormatDataLoadsAndSavesByteIdentically) {
    auto* Item = Holder->Compressions()->Add();
    EXPECT_TRUE(Item->Format()->IsEmpty());
    EXPECT_EQ(Item->Name(), "[ Empty ]");
    // No "FormatData" name appears in the stream, which shows that an empty format writes no
    // property at all, not even an empty one.
    EXPECT_FALSE(Contains(WriteComponentToBytes(Holder), {'F', 'o', 'r', 'm', 'a', 't', 'D', 'a', 't', 'a'}))
        << "an empty format stores nothing";

    // The demo data is a 4-byte size field followed by the block, so loading it gives a 50-byte
    // format from 54 stored bytes.
    Capture(Item->Format()).Read(DemoFormatData());
    EXPECT_FALSE(Item->Format()->IsEmpty());
    EXPECT_EQ(Item->Format()->GetFormatSize(), 50);
    // The name is the tag name, then the channel word and the rate, with two spaces before the
    // closing bracket and one after it.
    EXPECT_EQ(Item->Name(), TagName(acm::TagMuLaw) + " [ Stereo, 11025 Hz  ] ");
    EXPECT_EQ(Item->GetDisplayName(), Item->Name());

    const auto Stored = WriteComponentToBytes(Holder);
    // The saved stream contains the demo bytes exactly as they were loaded, so the stored layout
    // matches the layout that was read.
    EXPECT_TRUE(Contains(Stored, DemoFormatData()));
    TCodecHolder* Loaded = Create<TCodecHolder>(nullptr);
    ReadComponentFromBytes(Stored, Loaded);
    ASSERT_EQ(Loaded->Compressions()->Count(), 1);
    EXPECT_EQ(Loaded->Compressions()->Items(0)->Format()->FormatBlock(), DemoBlock());
    // Saving the reloaded holder again must give the same bytes, which proves the load lost
    // nothing.
    EXPECT_EQ(WriteComponentToBytes(Loaded), Stored);
    Free(Loaded);
}

TEST(CompressionFormat, HostileStoredSizesLoadAsEmpty) {
    // Builds a stored value: a native-endian 4-byte size, then ABytes zero bytes. When there is
    // room, it writes cbSize at offset 16 of the block, the last field of the 18-byte wave header.
    // For example, Stored(50, 50, 32) gives 18 + 32 = 50, which fills the block exactly, while a
    // cbSize of 33 reaches past it.
    auto Stored = [](Integer ASize, std::size_t ABytes, Word ACbSize) {
        std::vector<std::uint8_t> D(4 + ABytes, 0);
        std::memcpy(D.data(), &ASize, 4);
        if (ABytes >= 18)
            std::memcpy(D.data() + 4 + 16, &ACbSize, 2);
        return D;
    };
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Data;
        bool Empty;
    };
    const Case Cases[] = {
        {"size -1", Stored(-1, 0, 0), true},
        {"size 0", Stored(0, 0, 0), true},
        {"size 17", Stored(17, 17, 0), true},
        {"size 2^31-1 with 50 bytes", Stored(INT_MAX, 50, 0), true},
        {"size beyond the stored bytes", Stored(60, 50, 0), true},
        {"cbSize past the block", Stored(50, 50, 33), true},
        {"too short for the size field", {0x32, 0x00}, true},
        {"the largest format", Stored(18 + 0xFFFF, 18 + 0xFFFF, 0xFFFF), false},
        {"cbSize filling the block exactly", Stored(50, 50, 32), false},
        {"the demo block", DemoFormatData(), false},
    };
    auto Lock = TCBLock::New();
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        auto* F = Create<TSNCompressionFormat>(static_cast<TComponent*>(nullptr), Lock);
        // The demo block is set first, so an empty result shows that a rejected load clears the
        // old format instead of leaving it in place.
        F->SetFormat(DemoBlock().data(), 50); // loading replaces what was there
        Capture(F).Read(C.Data);
        EXPECT_EQ(F->IsEmpty(), C.Empty);
        // HasData is captured again after the read, and it must match whether the load was
        // accepted.
        EXPECT_EQ(Capture(F).HasData, !C.Empty);
        if (!C.Empty) {
            // An accepted load consumes every stored byte: the size field plus a block of the
            // stated size.
            EXPECT_EQ(F->GetFormatSize() + 4, Integer(C.Data.size()));
        }
        Free(F);
    }
}

TEST(CompressionFormat, NamesCopiesAndPartialReads) {
    auto Lock = TCBLock::New();
    auto* F = Create<TSNCompressionFormat>(static_cast<TComponent*>(nullptr), Lock);
    auto* G = Create<TSNCompressionFormat>(static_cast<TComponent*>(nullptr), Lock);
    std::vector<Byte> Block = DemoBlock();

    F->SetFormat(Block.data(), 50);
    // The 21st byte is a sentinel. Asking for 20 bytes must copy only the first 20 and leave the
    // sentinel at 0xAA.
    Byte Twenty[21];
    std::fill(std::begin(Twenty), std::end(Twenty), Byte(0xAA));
    F->GetFormat(Twenty, 20);
    EXPECT_TRUE(std::equal(Twenty, Twenty + 20, Block.begin()));
    EXPECT_EQ(Twenty[20], 0xAA) << "no byte beyond the requested size";

    // Assign copies the block. Assigning an empty format makes G empty too.
    G->Assign(F);
    EXPECT_EQ(G->FormatBlock(), Block);
    F->SetEmpty();
    G->Assign(F);
    EXPECT_TRUE(G->IsEmpty());
    Cardinal Largest = 0;
    ASSERT_EQ(acm::Metrics(acm::ACM_METRIC_MAX_SIZE_FORMAT, &Largest), acm::AcmResult::Ok);
    // Even when empty, the format reports the ACM's largest format size as its size.
    EXPECT_EQ(G->GetFormatSize(), Integer(Largest));

    struct NameCase {
        Word Tag, Channels;
        std::string Expected;
    };
    const NameCase Names[] = {
        {acm::TagMuLaw, 1, TagName(acm::TagMuLaw) + " [ Mono, 11025 Hz  ] "},
        {acm::TagALaw, 6, TagName(acm::TagALaw) + " [ 6 Channels, 11025 Hz  ] "},
        {0x7777, 2, "[ Unknown ]"},
    };
    for (const NameCase& N : Names) {
        // The tag is written little-endian into bytes 0 and 1, and the low byte of the channel
        // count into byte 2. The rest of the demo block stays as it was.
        Block[0] = Byte(N.Tag);
        Block[1] = Byte(N.Tag >> 8);
        Block[2] = Byte(N.Channels);
        F->SetFormat(Block.data(), 50);
        EXPECT_EQ(F->GetFormatName(), N.Expected);
    }
    Free(F);
    Free(G);
}

// Cancelling leaves the format empty, and a choice replaces it with the codec's 18-byte block. In
// the last case the dialog is preselected with only the 18-byte header of the stored 50-byte
// block, and cancelling keeps all 50 bytes.
TEST_F(HolderFixture, ChooserKeepsTheFormatOnCancelAndTakesTheChoice) {
    auto* Item = Holder->Compressions()->Add();
    {
        pn_test::FormatChooserScript Cancel;
        EXPECT_FALSE(Item->ShowDialog());
        EXPECT_TRUE(Item->Format()->IsEmpty());
    }
    {
        pn_test::FormatChooserScript Choose(acm::TagMuLaw, "11025 Hz, 8 Bit, Stereo");
        EXPECT_TRUE(Item->ShowDialog());
        EXPECT_EQ(Item->Format()->GetFormatSize(), 18);
        EXPECT_EQ(Item->Name(), TagName(acm::TagMuLaw) + " [ Stereo, 11025 Hz  ] ");
    }
    {
        // The next dialog starts from the stored format (the demo's longer block).
        Item->Format()->SetFormat(DemoBlock().data(), 50);
        pn_test::FormatChooserScript Cancel;
        EXPECT_FALSE(Item->ShowDialog());
        const std::vector<Byte> Demo = DemoBlock();
        EXPECT_EQ(Cancel.Preselected(), std::vector<Byte>(Demo.begin(), Demo.begin() + 18));
        EXPECT_EQ(Item->Format()->FormatBlock(), DemoBlock());
    }
}

// The first call confirms the preselected entry, which replaces the demo block with the codec's
// own mu-law block. The second call picks the A-law entry. The third call cancels and returns
// false, and the A-law name stays.
TEST_F(HolderFixture, ChooserRunsAsTheListDialog) {
    auto* Item = Holder->Compressions()->Add();
    Item->Format()->SetFormat(DemoBlock().data(), 50);
    TScriptedListDialog Dialog;
    const std::string Pick = TagName(acm::TagALaw) + ": 8000 Hz, 8 Bit, Mono";
    Dialog.ConfirmSelected().ConfirmEntry(Pick).Cancel();
    EXPECT_TRUE(Item->ShowDialog());
    ASSERT_EQ(Dialog.Requests.size(), 1u);
    const TListDialogRequest& Shown = Dialog.Requests[0];
    // The preselection must point at the entry that matches the stored demo format.
    ASSERT_GE(Shown.Selected, 0);
    EXPECT_EQ(Shown.Entries[Shown.Selected], TagName(acm::TagMuLaw) + ": 11025 Hz, 8 Bit, Stereo");
    EXPECT_EQ(Item->Format()->FormatBlock(), CodecBlock(acm::TagMuLaw, 2, 11025));

    EXPECT_TRUE(Item->ShowDialog());
    EXPECT_EQ(Item->Name(), TagName(acm::TagALaw) + " [ Mono, 8000 Hz  ] ");
    EXPECT_FALSE(Item->ShowDialog());
    EXPECT_EQ(Item->Name(), TagName(acm::TagALaw) + " [ Mono, 8000 Hz  ] ");
}

// After construction, the caller's block is zeroed and its rate is changed. The operation must
// still report the original rate, the original block and the original wave format, which shows it
// holds its own copies of both formats.
TEST(StartCompressionOperation, OwnsCopiesOfBothFormats) {
    std::vector<Byte> Block = DemoBlock();
    TSNWaveFormatExtensible Input{};
    Input.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    Input.Format.nSamplesPerSec = 44100;
    Input.Format.cbSize = 22;
    auto Op = CreateRef<TSNStartAudioCompressionOperation>(11025.0f, &Input.Format, Block.data(), 50);
    Block.assign(50, 0);
    Input.Format.nSamplesPerSec = 1;
    EXPECT_EQ(Op->SampleRate, 11025.0);
    EXPECT_EQ(Op->FormatSize(), 50);
    EXPECT_EQ(std::vector<Byte>(Op->FormatData(), Op->FormatData() + 50), DemoBlock());
    ASSERT_NE(Op->WaveFormat(), nullptr);
    EXPECT_EQ(Op->WaveFormat()->nSamplesPerSec, 44100u);
    // Reading the copy as an extensible structure shows that cbSize 22 from the extensible input
    // was kept.
    EXPECT_EQ(reinterpret_cast<const TSNWaveFormatExtensible*>(Op->WaveFormat())->Format.cbSize, 22);
}

TEST(CompressionFormat, StoredFormsWithHostileBlocksLoadSafely) {
    // The fuzz target's seeds: whole form descriptions of a component with
    // compression items, the block sizes of the stored formats varied.
    struct Case {
        const char* File;
        std::vector<bool> Empty; // per item
    };
    const Case Cases[] = {
        {"demo-item.bin", {false}},         {"empty-then-demo.bin", {true, false}},
        {"size-minus-one.bin", {true}},     {"size-17.bin", {true}},
        {"size-huge.bin", {true}},          {"cbsize-past-block.bin", {true}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.File);
        // A file that cannot be opened yields no bytes, so the emptiness assertion stops that case
        // instead of loading an empty stream.
        std::ifstream In(std::string(CODEC_CORPUS_DIR) + "/" + C.File, std::ios::binary);
        const std::vector<std::uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(Bytes.empty());
        TCodecHolder* Holder = Create<TCodecHolder>(nullptr);
        ReadComponentFromBytes(Bytes, Holder);
        ASSERT_EQ(Holder->Compressions()->Count(), int(C.Empty.size()));
        for (int I = 0; I < int(C.Empty.size()); ++I) {
            // Each stored item is checked in order, and every item expected to be non-empty must
            // load exactly as the demo block.
            EXPECT_EQ(Holder->Compressions()->Items(I)->Format()->IsEmpty(), C.Empty[I]);
            if (!C.Empty[I]) {
                EXPECT_EQ(Holder->Compressions()->Items(I)->Format()->FormatBlock(), DemoBlock());
            }
        }
        Free(Holder);
    }
}
