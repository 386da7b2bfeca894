// Streams: opening, sizes, headers and their result codes, the partial-block
// contract (splitting never changes the result), suggestion, metrics, tag
// details and the driver registry with fake drivers.
#include <atomic>
#include <cstring>
#include <thread>

#include "AcmTestSupport.h"

using namespace acmtest;

namespace {

// A fake codec: 16-bit mono PCM to tag 0x7777 in blocks of 100 frames, each
// block giving the 4-byte sum of its samples. Counts the codecs it opened.
constexpr Word FakeTag = 0x7777;

// ConvertBlocks only ever receives a count of whole 200-byte blocks, each holding 100
// little-endian 16-bit samples. The codec never sees a partial block, so any shorter input has to
// be held by the stream until a full block arrives.
class SumCodec final : public Codec {
public:
    Cardinal SourceBlockBytes() const override { return 200; }
    // Output is four bytes per block, which matches what ConvertBlocks returns. For example, 3
    // blocks give 12 bytes.
    Cardinal MaxOutput(Cardinal ABlocks) const override { return ABlocks * 4; }
    Cardinal ConvertBlocks(const Byte* ASource, Cardinal ABlocks, Byte* ADestination) override {
        for (Cardinal B = 0; B < ABlocks; ++B) {
            std::int32_t Sum = 0;
            for (int I = 0; I < 100; ++I)
                Sum += std::int16_t(ASource[B * 200 + 2 * I] | (ASource[B * 200 + 2 * I + 1] << 8));
            // The sum is copied in host byte order, and the registry test reads it back with
            // memcpy in the same order.
            std::memcpy(ADestination + 4 * B, &Sum, 4);
        }
        return ABlocks * 4;
    }
};

// The driver offers only FakeTag. Open checks only the destination tag. It fails with NoMemory
// while FailOpen is set, and otherwise counts the open and hands out a fresh SumCodec.
class FakeDriver final : public CodecDriver {
public:
    std::vector<Word> FormatTags() const override { return {FakeTag}; }
    std::string TagName(Word) const override { return "Fake Sum"; }
    // 300 exceeds the largest built-in format size of 50 bytes, so ACM_METRIC_MAX_SIZE_FORMAT
    // reports 300 only while this driver is registered.
    Cardinal MaxFormatSize(Word) const override { return 300; }
    AcmResult Open(const WaveFormatEx& ASource, const WaveFormatEx& ADestination,
                   std::unique_ptr<Codec>& ACodec) const override {
        // Refusing every other destination with NotPossible lets ordinary conversions reach the
        // built-in drivers while this driver is registered.
        if (ADestination.wFormatTag != FakeTag)
            return AcmResult::NotPossible;
        if (FailOpen)
            return AcmResult::NoMemory;
        // Opened is mutable because Open is const. It is counted only after both refusal checks,
        // so a refused or failed open leaves it unchanged.
        ++Opened;
        ACodec = std::make_unique<SumCodec>();
        return AcmResult::Ok;
    }
    bool FailOpen = false;
    mutable int Opened = 0;
};

// This is a mono 8000 Hz header relabelled with FakeTag. Its block align of 4 matches the codec's
// 4-byte sums, and only the 18 header bytes are copied, with no extra bytes.
Block FakeFormat() {
    WaveFormatEx F = MakePcm(1, 8000, 16);
    F.wFormatTag = FakeTag;
    F.nBlockAlign = 4;
    return {std::vector<Byte>(reinterpret_cast<Byte*>(&F), reinterpret_cast<Byte*>(&F) + 18)};
}

} // namespace

// Each case converts the same input twice on separate streams: once as a single piece, and once in
// the cycled pieces 1, 7, 1000, 3, 513. Pieces of 1, 3 and 7 bytes split 16-bit samples and
// frames, so the stream must hold partial data between calls for the two outputs to match byte for
// byte.
TEST(AcmStream, SplittingTheInputNeverChangesTheOutput) {
    struct Case { const char* Name; Block Src, Dst; std::size_t Frames; Word Channels; Cardinal Rate; };
    const Case Cases[] = {
        {"mu-law encode", Pcm(2, 11025, 16), DemoMuLawBlock(), 3000, 2, 11025},
        {"A-law decode", G711(TagALaw, 1, 8000), Pcm(1, 8000, 16), 3000, 1, 8000},
        {"IMA encode stereo", Pcm(2, 11025, 16), Standard(TagImaAdpcm, 2, 11025), 3000, 2, 11025},
        {"IMA decode mono", Standard(TagImaAdpcm, 1, 22050), Pcm(1, 22050, 16), 3000, 1, 22050},
        {"MS encode stereo", Pcm(2, 22050, 16), Standard(TagMsAdpcm, 2, 22050), 3000, 2, 22050},
        {"MS decode mono", Standard(TagMsAdpcm, 1, 8000), Pcm(1, 8000, 16), 3000, 1, 8000},
        {"resample 44100 -> 11025 stereo", Pcm(2, 44100, 16), Pcm(2, 11025, 16), 5000, 2, 44100},
        {"resample 8000 -> 22050 to 8-bit mono", Pcm(2, 8000, 16), Pcm(1, 22050, 8), 2000, 2, 8000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Decoders get arbitrary bytes: any byte string is a valid codec stream.
        const bool Decoding = C.Src.Get()->wFormatTag != TagPcm;
        std::vector<Byte> In = ToBytes(Sine(C.Frames, C.Channels, C.Rate, 500));
        if (Decoding)
            for (std::size_t I = 0; I < In.size(); ++I)
                In[I] = Byte(I * 37 + (I >> 7));
        Stream Whole(C.Src, C.Dst), Pieces(C.Src, C.Dst);
        ASSERT_TRUE(Whole.Ok() && Pieces.Ok());
        // The whole input goes in as one piece. ConvertAll then sends END as a separate empty
        // conversion.
        const auto A = Whole.ConvertAll(In, {In.size()});
        const auto B = Pieces.ConvertAll(In, {1, 7, 1000, 3, 513});
        EXPECT_FALSE(A.empty());
        EXPECT_EQ(A, B);
        // A second stream run on the same stream after START gives the same again.
        EXPECT_EQ(Pieces.ConvertAll(In, {4096}), A);
    }
}

// Each case must open only when some driver converts the pair. A refused open must leave the
// handle null, and an accepted one must close with Ok.
TEST(AcmStream, OpenRefusesWhatNoDriverConverts) {
    struct Case { const char* Name; Block Src, Dst; AcmResult Expected; };
    Block Zero = Pcm(2, 11025, 16);
    reinterpret_cast<WaveFormatEx*>(Zero.Bytes.data())->nChannels = 0;
    Block Gsm = G711(TagGsm610, 1, 8000);
    Block BadAlign = Pcm(2, 11025, 16);
    // A block align of 3 disagrees with 2 channels × 2 bytes = 4.
    reinterpret_cast<WaveFormatEx*>(BadAlign.Bytes.data())->nBlockAlign = 3;
    const Case Cases[] = {
        {"unknown tag", Gsm, Pcm(1, 8000, 16), AcmResult::NotPossible},
        {"zero channels", Zero, G711(TagMuLaw, 2, 11025), AcmResult::NotPossible},
        {"inconsistent block align", BadAlign, Pcm(2, 11025, 8), AcmResult::NotPossible},
        {"mu-law needs 16-bit PCM of its rate", Pcm(2, 44100, 16), DemoMuLawBlock(), AcmResult::NotPossible},
        {"no float output", Pcm(1, 8000, 16), Extensible(1, 8000, 32, SubFormatIeeeFloat), AcmResult::NotPossible},
        {"demo block to extensible PCM", DemoMuLawBlock(), Extensible(2, 11025, 16), AcmResult::Ok},
    };
    for (const Case& C : Cases) {
        HAcmStream S = nullptr;
        EXPECT_EQ(StreamOpen(&S, C.Src.Get(), C.Dst.Get(), ACM_STREAMOPENF_NONREALTIME), C.Expected) << C.Name;
        EXPECT_EQ(S != nullptr, C.Expected == AcmResult::Ok) << C.Name;
        if (S) {
            EXPECT_EQ(StreamClose(S), AcmResult::Ok);
        }
    }
    HAcmStream S = nullptr;
    // An unrecognised flag bit gives InvalidFlag even with valid formats. A null handle pointer
    // gives InvalidParam.
    EXPECT_EQ(StreamOpen(&S, Pcm(1, 8000, 16).Get(), Pcm(1, 8000, 8).Get(), 0x1), AcmResult::InvalidFlag);
    EXPECT_EQ(StreamOpen(nullptr, Pcm(1, 8000, 16).Get(), Pcm(1, 8000, 8).Get(), 0), AcmResult::InvalidParam);
}

// The header life cycle is checked here. Convert and unprepare need a prepared header, a second
// prepare or a close is Busy while it is prepared, and convert checks its flags and lengths
// against what was prepared.
TEST(AcmStream, HeaderRulesAndResultCodes) {
    Stream S(Pcm(1, 8000, 16), Pcm(1, 8000, 8));
    ASSERT_TRUE(S.Ok());
    // The buffers hold 8 source bytes (four 16-bit samples) and 4 destination bytes (room for four
    // 8-bit samples).
    Byte Src[8] = {}, Dst[4] = {};
    StreamHeader H;
    H.StructSize = sizeof H;
    H.Source = Src;
    H.SourceLength = 8;
    H.Destination = Dst;
    H.DestinationLength = 4;
    EXPECT_EQ(StreamConvert(S.Handle(), &H, 0), AcmResult::Unprepared);
    EXPECT_EQ(StreamUnprepareHeader(S.Handle(), &H), AcmResult::Unprepared);
    StreamHeader Wrong = H;
    Wrong.StructSize = 84; // a size of another layout
    EXPECT_EQ(StreamPrepareHeader(S.Handle(), &Wrong), AcmResult::InvalidParam);

    ASSERT_EQ(StreamPrepareHeader(S.Handle(), &H), AcmResult::Ok);
    EXPECT_EQ(StreamPrepareHeader(S.Handle(), &H), AcmResult::Busy);
    EXPECT_EQ(StreamClose(S.Handle()), AcmResult::Busy) << "a prepared header keeps the stream open";
    EXPECT_EQ(StreamConvert(S.Handle(), &H, 0x100), AcmResult::InvalidFlag);
    H.DestinationLength = 5;
    EXPECT_EQ(StreamConvert(S.Handle(), &H, 0), AcmResult::InvalidParam) << "longer than prepared";
    H.DestinationLength = 2; // room for two of four samples
    ASSERT_EQ(StreamConvert(S.Handle(), &H, ACM_STREAMCONVERTF_START), AcmResult::Ok);
    // With room for only two 8-bit samples, only two source samples (4 bytes) are used. The
    // destination's size limits how much source a conversion consumes.
    EXPECT_EQ(H.SourceLengthUsed, 4u);
    EXPECT_EQ(H.DestinationLengthUsed, 2u);
    EXPECT_TRUE(H.StatusFlags & ACMSTREAMHEADER_STATUSF_DONE);
    ASSERT_EQ(StreamUnprepareHeader(S.Handle(), &H), AcmResult::Ok);
    EXPECT_EQ(H.DestinationLength, 4u) << "unprepare gives back the prepared lengths";

    // Once closed, a handle is invalid. Both StreamSize and a second close report InvalidHandle.
    HAcmStream Closed = nullptr;
    ASSERT_EQ(StreamOpen(&Closed, Pcm(1, 8000, 16).Get(), Pcm(1, 8000, 8).Get(), 0), AcmResult::Ok);
    ASSERT_EQ(StreamClose(Closed), AcmResult::Ok);
    Cardinal Size = 0;
    EXPECT_EQ(StreamSize(Closed, 10, &Size, ACM_STREAMSIZEF_SOURCE), AcmResult::InvalidHandle);
    EXPECT_EQ(StreamClose(Closed), AcmResult::InvalidHandle);
    EXPECT_STREQ(AcmResultName(AcmResult::Unprepared), "Unprepared");
}

TEST(AcmStream, SizesCoverHeldBytesAndBothDirections) {
    const Block Ima = Standard(TagImaAdpcm, 1, 11025); // 256-byte blocks of 505 frames
    Stream Enc(Pcm(1, 11025, 16), Ima);
    ASSERT_TRUE(Enc.Ok());
    Cardinal Size = 0;
    // 1010 bytes are 505 frames, exactly one IMA block of 256 bytes.
    ASSERT_EQ(StreamSize(Enc.Handle(), 1010, &Size, ACM_STREAMSIZEF_SOURCE), AcmResult::Ok);
    EXPECT_EQ(Size, 256u + 256u) << "one block, plus one the END padding may give";
    // 1000 bytes (500 frames) are held: no output yet, and the next size counts them.
    EXPECT_TRUE(Enc.Convert(std::vector<Byte>(1000), ACM_STREAMCONVERTF_START).empty());
    // The 1000 held bytes plus 20 new ones make 1020 bytes, which is 510 frames: one full block of
    // 505 and five frames left over.
    ASSERT_EQ(StreamSize(Enc.Handle(), 20, &Size, ACM_STREAMSIZEF_SOURCE), AcmResult::Ok);
    EXPECT_EQ(Size, 3u * 256u) << "two blocks from held and new bytes, one more for END";
    // This call emits the one full block. The five leftover frames stay held.
    EXPECT_EQ(Enc.Convert(std::vector<Byte>(20), 0).size(), 256u);
    // In the destination direction, 600 bytes hold two whole 256-byte blocks, so the source needed
    // is 2 × 505 frames × 2 bytes.
    ASSERT_EQ(StreamSize(Enc.Handle(), 600, &Size, ACM_STREAMSIZEF_DESTINATION), AcmResult::Ok);
    EXPECT_EQ(Size, 2u * 1010u);
    EXPECT_EQ(StreamSize(Enc.Handle(), 1, &Size, 7), AcmResult::InvalidFlag);
}

TEST(AcmStream, FormatBlocksLongerThanTheirExtraBytesAreAccepted) {
    // The demo block: 50 bytes, cbSize 0, MS ADPCM-like bytes after the header.
    const Block Demo = DemoMuLawBlock();
    ASSERT_EQ(Demo.Bytes.size(), 50u);
    WaveFormatEx Pcm1{};
    Pcm1.wFormatTag = TagPcm;
    // With WFORMATTAG, the tag already in Pcm1 is kept and the rest is taken from the source's
    // shape. Only the first 18 bytes of the demo block are read for this.
    ASSERT_EQ(FormatSuggest(Demo.Get(), &Pcm1, sizeof Pcm1, ACM_FORMATSUGGESTF_WFORMATTAG), AcmResult::Ok);
    EXPECT_EQ(std::memcmp(&Pcm1, Pcm(2, 11025, 16).Get(), 18), 0);
    FormatTagDetails D;
    D.StructSize = sizeof D;
    D.FormatTag = Demo.Get()->wFormatTag;
    ASSERT_EQ(GetFormatTagDetails(&D, ACM_FORMATTAGDETAILSF_FORMATTAG), AcmResult::Ok);
    EXPECT_STREQ(D.FormatTagName, "mu-Law");
}

// The suggested PCM keeps the source's channels and rate. PCM keeps its depth, extensible takes
// its bit count, and float and codec sources give 16 bits.
TEST(AcmSuggest, SuggestsPcmOfTheSourceShape) {
    struct Case { const char* Name; Block Src; Block Expected; };
    const Case Cases[] = {
        {"PCM 8-bit keeps its depth", Pcm(2, 22050, 8), Pcm(2, 22050, 8)},
        {"extensible 24-bit", Extensible(6, 48000, 24), Pcm(6, 48000, 24)},
        {"float gives 16 bits", Extensible(2, 44100, 32, SubFormatIeeeFloat), Pcm(2, 44100, 16)},
        {"A-law", G711(TagALaw, 1, 8000), Pcm(1, 8000, 16)},
        {"IMA", Standard(TagImaAdpcm, 2, 22050), Pcm(2, 22050, 16)},
        {"MS ADPCM", Standard(TagMsAdpcm, 1, 44100), Pcm(1, 44100, 16)},
    };
    for (const Case& C : Cases) {
        WaveFormatEx Out{};
        Out.wFormatTag = TagPcm;
        ASSERT_EQ(FormatSuggest(C.Src.Get(), &Out, sizeof Out, ACM_FORMATSUGGESTF_WFORMATTAG), AcmResult::Ok) << C.Name;
        EXPECT_EQ(std::memcmp(&Out, C.Expected.Get(), 18), 0) << C.Name;
    }
    WaveFormatEx Out{};
    Out.wFormatTag = TagPcm;
    EXPECT_EQ(FormatSuggest(G711(TagGsm610, 1, 8000).Get(), &Out, sizeof Out, ACM_FORMATSUGGESTF_WFORMATTAG),
              AcmResult::NotPossible);
    Out.wFormatTag = TagMuLaw;
    // Asking for mu-law from an A-law source is refused, so codec-to-codec suggestions are not
    // offered.
    EXPECT_EQ(FormatSuggest(G711(TagALaw, 1, 8000).Get(), &Out, sizeof Out, ACM_FORMATSUGGESTF_WFORMATTAG),
              AcmResult::NotPossible);
    // A destination size of 17, one short of the 18-byte header, gives InvalidParam.
    EXPECT_EQ(FormatSuggest(Pcm(1, 8000, 16).Get(), &Out, 17, 0), AcmResult::InvalidParam);
}

TEST(AcmDetails, NamesMetricsAndUnknownTags) {
    Cardinal Max = 0;
    ASSERT_EQ(Metrics(ACM_METRIC_MAX_SIZE_FORMAT, &Max), AcmResult::Ok);
    EXPECT_EQ(Max, 50u) << "MS ADPCM with its seven coefficients is the longest built-in format";
    // An unknown metric index gives NotPossible.
    EXPECT_EQ(Metrics(12345, &Max), AcmResult::NotPossible);

    for (auto [Tag, Name] : std::initializer_list<std::pair<Word, const char*>>{
             {TagPcm, "PCM"}, {TagMsAdpcm, "MS ADPCM"}, {TagIeeeFloat, "IEEE Float"}, {TagALaw, "A-Law"},
             {TagMuLaw, "mu-Law"}, {TagImaAdpcm, "IMA ADPCM"}}) {
        FormatTagDetails D;
        D.StructSize = sizeof D;
        D.FormatTag = Tag;
        ASSERT_EQ(GetFormatTagDetails(&D, ACM_FORMATTAGDETAILSF_FORMATTAG), AcmResult::Ok) << Name;
        EXPECT_STREQ(D.FormatTagName, Name);
    }
    FormatTagDetails D;
    D.StructSize = sizeof D;
    D.FormatTag = TagGsm610;
    EXPECT_EQ(GetFormatTagDetails(&D, ACM_FORMATTAGDETAILSF_FORMATTAG), AcmResult::NotPossible);
    // The tag is unknown here, yet the result is InvalidParam rather than NotPossible. That shows
    // the struct size is checked before the tag is looked up.
    D.StructSize = 72;
    EXPECT_EQ(GetFormatTagDetails(&D, ACM_FORMATTAGDETAILSF_FORMATTAG), AcmResult::InvalidParam);
}

// A registered fake driver takes part in metrics and opens, and the registry returns to its
// earlier state once the fake driver's scope ends.
TEST(AcmRegistry, FakeDriversAreAskedFirstAndLeaveCleanly) {
    auto Fake = std::make_shared<FakeDriver>();
    Cardinal Before = 0;
    ASSERT_EQ(Metrics(ACM_METRIC_MAX_SIZE_FORMAT, &Before), AcmResult::Ok);
    {
        ScopedDriver Scope(Fake);
        Cardinal Max = 0;
        ASSERT_EQ(Metrics(ACM_METRIC_MAX_SIZE_FORMAT, &Max), AcmResult::Ok);
        EXPECT_EQ(Max, 300u);
        // A buffering codec: less than a block gives nothing, the rest comes with later input.
        Stream S(Pcm(1, 8000, 16), FakeFormat());
        ASSERT_TRUE(S.Ok());
        // 60 samples (120 bytes) are below one 200-byte block and give nothing. Adding 90 more
        // makes 150 samples: one block of 100 ones, summing to 100, with 50 samples held.
        std::vector<std::int16_t> Ones(150, 1);
        EXPECT_TRUE(S.Convert(ToBytes(std::vector<std::int16_t>(Ones.begin(), Ones.begin() + 60)),
                              ACM_STREAMCONVERTF_START).empty());
        const auto Out = S.Convert(ToBytes(std::vector<std::int16_t>(Ones.begin(), Ones.begin() + 90)), 0);
        ASSERT_EQ(Out.size(), 4u);
        std::int32_t Sum;
        std::memcpy(&Sum, Out.data(), 4);
        EXPECT_EQ(Sum, 100);
        // Only the Stream S above opened a codec on this driver.
        EXPECT_EQ(Fake->Opened, 1);

        Fake->FailOpen = true;
        HAcmStream H = nullptr;
        // The driver's NoMemory is returned as it stands, and the handle stays null.
        EXPECT_EQ(StreamOpen(&H, Pcm(1, 8000, 16).Get(), FakeFormat().Get(), 0), AcmResult::NoMemory);
        EXPECT_EQ(H, nullptr);
    }
    Cardinal After = 0;
    ASSERT_EQ(Metrics(ACM_METRIC_MAX_SIZE_FORMAT, &After), AcmResult::Ok);
    EXPECT_EQ(After, Before);
    HAcmStream H = nullptr;
    // With the driver gone, no driver accepts FakeTag, so the open is refused.
    EXPECT_EQ(StreamOpen(&H, Pcm(1, 8000, 16).Get(), FakeFormat().Get(), 0), AcmResult::NotPossible);
}

TEST(AcmStream, ThreeStageChainFromSuggestedFormats) {
    // How an encoder chain is built: PCM suggested for the input and for the
    // codec; when they differ, input -> Pcm1 -> Pcm2 -> codec.
    const Block Input = Pcm(2, 44100, 16);
    const Block Codec = G711(TagMuLaw, 1, 8000);
    WaveFormatEx Pcm1{}, Pcm2{};
    Pcm1.wFormatTag = Pcm2.wFormatTag = TagPcm;
    ASSERT_EQ(FormatSuggest(Input.Get(), &Pcm1, 18, ACM_FORMATSUGGESTF_WFORMATTAG), AcmResult::Ok);
    ASSERT_EQ(FormatSuggest(Codec.Get(), &Pcm2, 18, ACM_FORMATSUGGESTF_WFORMATTAG), AcmResult::Ok);
    EXPECT_EQ(std::memcmp(&Pcm1, Input.Get(), 18), 0);
    EXPECT_EQ(std::memcmp(&Pcm2, Pcm(1, 8000, 16).Get(), 18), 0);
    const Block P1{std::vector<Byte>(reinterpret_cast<Byte*>(&Pcm1), reinterpret_cast<Byte*>(&Pcm1) + 18)};
    const Block P2{std::vector<Byte>(reinterpret_cast<Byte*>(&Pcm2), reinterpret_cast<Byte*>(&Pcm2) + 18)};
    Stream S1(Input, P1), S2(P1, P2), S3(P2, Codec);
    ASSERT_TRUE(S1.Ok() && S2.Ok() && S3.Ok());
    std::size_t Encoded = 0;
    // The input block is 1024 stereo frames × 2 channels × 2 bytes = 4096 bytes.
    const auto Block4096 = ToBytes(Sine(1024, 2, 44100, 440));
    for (int I = 0; I < 10; ++I) {
        const Cardinal Flags = ACM_STREAMCONVERTF_BLOCKALIGN | (I == 0 ? ACM_STREAMCONVERTF_START : 0);
        const auto A = S1.Convert(Block4096, Flags);
        EXPECT_EQ(A, Block4096) << "stage 1 is an identity here";
        // S2 resamples to 8000 Hz mono, and S3 writes one mu-law byte per mono frame, so Encoded
        // counts output frames.
        Encoded += S3.Convert(S2.Convert(A, Flags), Flags).size();
    }
    // Without END the resampler holds back the frames of its filter's delay;
    // END gives them out, to ceil(10240 x 8000 / 44100) = 1858 frames in all.
    EXPECT_LT(Encoded, 1858u);
    // The lower bound allows up to 400 frames to be held back before END.
    EXPECT_GT(Encoded, 1858u - 400u);
    const Cardinal End = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END;
    // END flushes S2 with empty input, and its output goes through S3 with END as well. S1 gets no
    // END because, as an identity stage, it holds nothing.
    Encoded += S3.Convert(S2.Convert({}, End), End).size();
    EXPECT_EQ(Encoded, 1858u);
}

TEST(AcmRegistry, StreamsOnSeveralThreadsWhileDriversComeAndGo) {
    // Each worker converts the same input on streams of its own; meanwhile
    // another thread registers and removes a fake driver. Every result must
    // equal the single-threaded one (and TSan must see no race).
    const auto In = ToBytes(Sine(3000, 2, 11025, 440));
    std::vector<Byte> Reference;
    {
        Stream S(Pcm(2, 11025, 16), Standard(TagImaAdpcm, 2, 11025));
        ASSERT_TRUE(S.Ok());
        // The reference is produced on one thread with the same pieces the workers use.
        Reference = S.ConvertAll(In, {1000});
    }
    std::atomic<int> Mismatches{0};
    std::vector<std::thread> Threads;
    // Four workers each open and run 20 streams.
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&] {
            for (int I = 0; I < 20; ++I) {
                Stream S(Pcm(2, 11025, 16), Standard(TagImaAdpcm, 2, 11025));
                // Failures are counted in an atomic and checked once all threads have joined.
                if (!S.Ok() || S.ConvertAll(In, {1000}) != Reference)
                    ++Mismatches;
            }
        });
    // This thread registers and removes a fake driver 200 times while the workers open streams.
    // The fake refuses IMA destinations, so the workers' results should not change.
    Threads.emplace_back([] {
        for (int I = 0; I < 200; ++I) {
            ScopedDriver Fake(std::make_shared<FakeDriver>());
            Cardinal Max = 0;
            (void)Metrics(ACM_METRIC_MAX_SIZE_FORMAT, &Max);
        }
    });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Mismatches.load(), 0);
}
