// Audio stream pins, the start-wave operation with its 40-byte format record,
// the audio converters and the audio stream type's registration.
#include "audio/SNStreamTypes.h"

#include <cstring>

#include "audio/AudioStartup.h"
#include "audio/SNSimpleAudioBuffer.h"
#include "streaming/DFSimpleDataBufferTyped.h"
#include "tests/support/BufferPinSupport.h"
#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// The global environment wraps AudioStartup and AudioShutdown around the whole run, so the
// registry test below finds the audio stream type and its converters already registered.
const auto* Env = ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&AudioStartup, &AudioShutdown>);

// Builds the record the start-wave operation is expected to hold: the extensible tag, cbSize 22
// for the extra fields, block align Bits/8*Channels and one mask bit per channel. For example, 2
// channels at 11024 Hz and 16 bits give block align 4, 44096 bytes per second and mask 3.
TSNWaveFormatExtensible Format(Word Channels, Cardinal Rate, Word Bits) {
    TSNWaveFormatExtensible F{};
    F.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    F.Format.nChannels = Channels;
    F.Format.nSamplesPerSec = Rate;
    F.Format.wBitsPerSample = Bits;
    F.Format.nBlockAlign = static_cast<Word>(Bits / 8 * Channels);
    F.Format.nAvgBytesPerSec = F.Format.nBlockAlign * Rate;
    F.Format.cbSize = 22;
    F.wValidBitsPerSample = Bits;
    F.dwChannelMask = (1u << Channels) - 1;
    F.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return F;
}

TPNStartWaveOperation* StartWaveOf(const IPtr<IPNNotifyOperation>& Op) {
    return OperationOf<TPNStartWaveOperation>(Op);
}

// With a format given, the operation keeps those 40 bytes unchanged and takes SampleRate from
// nSamplesPerSec. With nullptr it holds Format(2, 11024, 16). The paused flag is stored as passed,
// and Rate is the single-precision copy of SampleRate.
TEST(StartWave, CreateCarriesTheFortyByteRecord) {
    // The memcmp below compares exactly 40 bytes, so this pins the record's size to the whole
    // field.
    static_assert(sizeof(TPNStartWaveOperation::WaveFormat) == 40);
    const TSNWaveFormatExtensible Given = Format(1, 48000, 16);
    const TSNWaveFormatExtensible Default = Format(2, 11024, 16);
    struct TCase {
        const char* What;
        const TSNWaveFormatExtensible* Argument;
        // A reference is safe here because Given and Default outlive the loop that reads it.
        const TSNWaveFormatExtensible& Expected;
        Boolean Paused;
        Real Rate;
    };
    const TCase Cases[] = {
        {"48000 Hz mono", &Given, Given, true, 48000.0},
        {"no format: the default", nullptr, Default, false, 11024.0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        IPtr<IPNNotifyOperation> Op = NewOperation<TPNStartWaveOperation>(C.Argument, C.Paused);
        TPNStartWaveOperation* W = StartWaveOf(Op);
        ASSERT_TRUE(W);
        EXPECT_EQ(std::memcmp(&W->WaveFormat, &C.Expected, 40), 0);
        EXPECT_EQ(W->SampleRate, C.Rate);
        EXPECT_EQ(W->Rate, static_cast<Single>(C.Rate));
        EXPECT_EQ(W->Paused, C.Paused);
    }
    // 11024 Hz times a block align of 4 gives 44096, which checks the byte rate the helper derives
    // for the default.
    EXPECT_EQ(Default.Format.nAvgBytesPerSec, 44096u);
}

// CreateWave turns any plain format into extensible PCM, whatever its tag (tag 7 too), and derives
// the mask from the channel count: 2 gives 3 and 6 gives 0x3F. With nullptr it uses the 2-channel,
// 16-bit, 11024 Hz default.
TEST(StartWave, CreateWaveMakesPlainFormatsExtensiblePcm) {
    struct TCase {
        const char* What;
        Word Tag, Channels, Bits;
        Cardinal Rate;
        Boolean WithFormat;
        Cardinal Mask;
    };
    const TCase Cases[] = {
        {"2-channel 8-bit PCM", 1, 2, 8, 22050, true, 3},
        {"6-channel 16-bit, foreign tag", 7, 6, 16, 44100, true, 0x3F},
        {"no format: the default", 0, 2, 16, 11024, false, 3},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Fields in WAVEFORMATEX order: tag, channels, rate, bytes per second, block align, bits,
        // cbSize. For the first case that is 22050*2*8/8 = 44100 bytes per second and block align
        // 2.
        WAVEFORMATEX Plain{C.Tag, C.Channels, C.Rate, C.Rate * C.Channels * C.Bits / 8,
                           static_cast<Word>(C.Channels * C.Bits / 8), C.Bits, 0};
        IPtr<IPNNotifyOperation> Op = TPNStartWaveOperation::CreateWave(1234.5f, C.WithFormat ? &Plain : nullptr, true);
        TPNStartWaveOperation* W = StartWaveOf(Op);
        ASSERT_TRUE(W);
        const TSNWaveFormatExtensible& F = W->WaveFormat;
        EXPECT_EQ(F.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(F.Format.cbSize, 22);
        EXPECT_EQ(F.Format.nChannels, C.Channels);
        EXPECT_EQ(F.Format.nSamplesPerSec, C.Rate);
        EXPECT_EQ(F.Format.wBitsPerSample, C.Bits);
        EXPECT_EQ(F.wValidBitsPerSample, C.Bits);
        EXPECT_EQ(F.dwChannelMask, C.Mask);
        EXPECT_TRUE(F.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
        if (C.WithFormat) {
            // The 14 bytes from nChannels through wBitsPerSample (2+4+4+2+2) must match, so all
            // the fields after the tag are carried over unchanged.
            EXPECT_EQ(std::memcmp(&F.Format.nChannels, &Plain.nChannels, 14), 0);
        }
        EXPECT_EQ(W->SampleRate, 1234.5); // the caller's rate, not the format's
        EXPECT_TRUE(W->Paused);
    }
}

// A start-wave answers as both a start and a start-with-sample-rate operation, but not as a stop.
TEST(StartWave, IsAStartWithASampleRate) {
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNStartWaveOperation>(nullptr, false);
    EXPECT_TRUE(OperationOf<TPNStartOperation>(Op));
    EXPECT_TRUE(OperationOf<TPNStartSampleRateOperation>(Op));
    EXPECT_FALSE(OperationOf<TPNStopOperation>(Op));
}

// Up is handed to every source pin and Down to every sink pin, and Down records what its sinks
// receive. Both are created with the fixture and freed in TearDown.
class AudioPins : public ::testing::Test {
protected:
    void TearDown() override {
        ::Free(Up);
        ::Free(Down);
    }
    TBufferRecorder* Up = Create<TBufferRecorder>(nullptr);
    TBufferRecorder* Down = Create<TBufferRecorder>(nullptr);
};

// A sink that connects late is replayed the source's state: the start and, once resumed, the
// resume. A pause after the resume is not replayed. After a stop or end-stop nothing is replayed,
// and a new start after a stop replays only that start.
TEST_F(AudioPins, LateSinkReceivesStartThenResume) {
    auto Send = [](TDFPNSourcePin* S, IPtr<IPNNotifyOperation> Op) { S->Notify(Op); };
    struct TCase {
        const char* What;
        std::vector<std::function<IPtr<IPNNotifyOperation>()>> Before;
        Boolean SourceSideConnect;
        std::vector<std::string> Expected;
    };
    auto Start = [] { return NewOperation<TPNStartWaveOperation>(nullptr, false); };
    auto Resume = [] { return NewOperation<TPNDFResumeOperation>(); };
    auto Pause = [] { return NewOperation<TPNDFPauseOperation>(); };
    auto Stop = [] { return NewOperation<TPNStopOperation>(); };
    auto EndStop = [] { return NewOperation<TPNEndStopOperation>(); };
    const TCase Cases[] = {
        {"start and resume", {Start, Resume}, false, {"TPNStartWaveOperation", "TPNDFResumeOperation"}},
        {"start, resume, pause", {Start, Resume, Pause}, false, {"TPNStartWaveOperation", "TPNDFResumeOperation"}},
        {"start only", {Start}, false, {"TPNStartWaveOperation"}},
        {"after stop", {Start, Resume, Stop}, false, {}},
        {"after end-stop", {Start, Resume, EndStop}, false, {}},
        {"new start after stop, no resume", {Start, Resume, Stop, Start}, false, {"TPNStartWaveOperation"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Each case gets a fresh source, so state from earlier cases cannot carry into the replay.
        auto* Source = Create<TSNPNAudioSourcePin>(Up, nullptr, nullptr, Up->Event());
        for (const auto& Make : C.Before)
            Send(Source, Make());
        // Clearing just before the connect leaves only the replayed deliveries in Kinds.
        Down->Clear();
        auto* Sink = Create<TSNPNAudioSinkPin>(Down, nullptr, Down->Event());
        ASSERT_TRUE(Sink->Connect(Source));
        EXPECT_EQ(Down->Kinds(), C.Expected);
        // Each replayed operation must be tagged with the audio stream type.
        for (const TBufferDelivery& D : Down->Deliveries())
            EXPECT_TRUE(D.DataType == IPNSNAudioStream::IID);
        ::Free(Sink);
        ::Free(Source);
    }
}

IPtr<TSNAudioBuffer> StereoFrames() {
    // Frames (left, right): (100, -1), (-200, -2), (300, -3).
    const SmallInt Samples[] = {100, -1, -200, -2, 300, -3};
    // The six samples form three frames of two channels, 16 bits each at 8000 Hz, which is 12
    // bytes of frame data.
    return TSNAudioBuffer::CreateData(Samples, 8000, 16, 2, 3);
}

// Connecting the audio source to a real, integer or binary sink must install the named converter.
// The real and integer converters keep only channel 0 (100, -200, 300). The binary converter
// exposes the whole data block.
TEST_F(AudioPins, AudioReachesOtherBufferSinksThroughConverters) {
    struct TCase {
        const char* What;
        TDFPNSinkPin* (*MakeSink)(TBufferRecorder*);
        const char* Converter;
        std::function<void(TSNAudioBuffer* Sent, IDFData* Got)> Check;
    };
    const TCase Cases[] = {
        {"to real: channel 0",
         [](TBufferRecorder* O) -> TDFPNSinkPin* { return Create<TDFPNRealSinkPin>(O, nullptr, O->Event()); },
         "TPNAudioToRealFormatConverter",
         [](TSNAudioBuffer*, IDFData* Got) {
             IPtr<IDFRealBuffer> R = Supports<IDFRealBuffer>(Got);
             ASSERT_TRUE(R);
             ASSERT_EQ(R->GetSize(), 3u);
             EXPECT_EQ(R->GetItem(0), 100.0);
             EXPECT_EQ(R->GetItem(1), -200.0);
             EXPECT_EQ(R->GetItem(2), 300.0);
         }},
        {"to integer: channel 0",
         [](TBufferRecorder* O) -> TDFPNSinkPin* { return Create<TDFPNIntegerSinkPin>(O, nullptr, O->Event()); },
         "TPNAudioToIntFormatConverter",
         [](TSNAudioBuffer*, IDFData* Got) {
             IPtr<IDFIntegerBuffer> I = Supports<IDFIntegerBuffer>(Got);
             ASSERT_TRUE(I);
             ASSERT_EQ(I->GetSize(), 3u);
             EXPECT_EQ(I->GetItem(0), 100);
             EXPECT_EQ(I->GetItem(2), 300);
         }},
        // The view covers the whole data block: the format record, then the
        // frames (which bytes a view of an audio buffer shows is open).
        {"to binary: a byte view sharing the data",
         [](TBufferRecorder* O) -> TDFPNSinkPin* { return Create<TDFPNBinarySinkPin>(O, nullptr, O->Event()); },
         "TPNAudioToBinaryFormatConverter",
         [](TSNAudioBuffer* Sent, IDFData* Got) {
             IPtr<IDFBlockBuffer> B = Supports<IDFBlockBuffer>(Got);
             ASSERT_TRUE(B);
             // The 40-byte format record plus the frame bytes: with 12 bytes of frames that is 52.
             ASSERT_EQ(B->GetSize(), 40u + Sent->GetByteSize());
             // The frames sit 40 bytes into the view, at the very address of the sent buffer's
             // data, so the view shares the memory rather than copying it.
             EXPECT_EQ(B->ByteRead() + 40, Sent->ByteRead());
             EXPECT_EQ(std::memcmp(B->ByteRead() + 40, Sent->ByteRead(), Sent->GetByteSize()), 0);
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Down->Clear();
        auto* Source = Create<TSNPNAudioSourcePin>(Up, nullptr, nullptr, Up->Event());
        TDFPNSinkPin* Sink = C.MakeSink(Down);
        ASSERT_TRUE(Sink->Connect(Source));
        // The audio type differs from each sink's type, so the connect must have chosen a
        // converter.
        ASSERT_TRUE(Sink->FormatConverter());
        EXPECT_STREQ(Sink->FormatConverter()->Instance()->ClassName(), C.Converter);
        IPtr<TSNAudioBuffer> Sent = StereoFrames();
        Source->SubmitBuffer(Sent.Get());
        // The deliveries are read straight after the submit, so the test expects the converted
        // buffer to reach Down within that call.
        auto D = Down->Deliveries();
        ASSERT_EQ(D.size(), 1u);
        C.Check(Sent.Get(), D[0].Buffer.Get());
        ::Free(Sink);
        ::Free(Source);
    }
}

// After startup the audio stream type has its name, colour, a thickness of 2 and DFStreamSubmit as
// its send function. Its converters to integer, real and binary are found at increasing indexes.
TEST(AudioStreamRegistry, AudioTypeAndConvertersAfterStartUp) {
    const TPNStreamTypeEntry* Entry = nullptr;
    for (const TPNStreamTypeEntry& E : StreamTypeRegistry)
        if (E.ID == IPNSNAudioStream::IID)
            Entry = &E;
    ASSERT_TRUE(Entry);
    EXPECT_EQ(Entry->Name, "SN Audio buffer");
    EXPECT_TRUE(Entry->HasColor);
    EXPECT_EQ(static_cast<std::uint32_t>(Entry->Color), 0x00FFFFu);
    EXPECT_EQ(Entry->Thickness, 2.0f);
    EXPECT_EQ(Entry->SendFunction, &DFStreamSubmit);
    const std::pair<TGUID, const char*> Converters[] = {
        {IPNDFIntegerStream::IID, "TPNAudioToIntFormatConverter"},
        {IPNDFRealStream::IID, "TPNAudioToRealFormatConverter"},
        {IPNDFBinaryStream::IID, "TPNAudioToBinaryFormatConverter"},
    };
    // Starting at -1 makes the first check mean "found" (index 0 or more). Each later index must
    // be larger, which fixes the registration order as integer, real, then binary.
    Integer Last = -1;
    for (const auto& [Out, Name] : Converters) {
        SCOPED_TRACE(Name);
        const Integer Index = FindTypeConverter(IPNSNAudioStream::IID, Out);
        EXPECT_GT(Index, Last);
        Last = Index;
        ASSERT_TRUE(GetTypeConverterClass(IPNSNAudioStream::IID, Out));
        EXPECT_STREQ(GetTypeConverterClass(IPNSNAudioStream::IID, Out)->Name, Name);
    }
    // The buffer stream types come first.
    EXPECT_LT(FindStreamType(IPNDFRealMatrixStream::IID), FindStreamType(IPNSNAudioStream::IID));
}

} // namespace
