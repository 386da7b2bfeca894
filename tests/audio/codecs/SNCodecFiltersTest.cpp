// The compressor and decompressor as filters: what goes downstream for each
// way a stream can start, run and stop (one table), streams no codec
// converts, a second start of the same or another format, pass-through of
// raw bytes, the drain at the end of a stream and the bounded master-pump
// repetition.
#include "CodecRigSupport.h"
#include "tests/support/ErrorEventSupport.h"
#include "tests/support/MessageLoopSupport.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

using namespace codectest;
namespace acm = platform::acm;

namespace {

// Class names of the operations, as reported by DownKinds and Up->Kinds.
const char* const StartWave = "TPNStartWaveOperation";
const char* const StartCompressed = "TSNStartAudioCompressionOperation";
const char* const Buffer = "TPNSuppliedBufferOperation";
const char* const Stop = "TPNStopOperation";

// A mu-law codec block whose first two bytes, the wFormatTag of the WAVEFORMATEX layout, are
// overwritten, so no codec matches the tag.
std::vector<Byte> UnknownBlock() {
    auto B = CodecBlock(acm::TagMuLaw, 2, 11025);
    B[0] = 0x77;
    B[1] = 0x77;
    return B;
}

} // namespace

TEST(CodecFilters, WhatGoesDownstream) {
    using TShape = TCodecRig::TShape;
    // Blocks of 1024 and 100 frames are stereo 16-bit audio at 11025 Hz, so each frame is 4 bytes:
    // 4096 and 400 bytes.
    const auto Stereo = Pcm16Wave(2, 11025);
    const auto Block1024 = AudioOf(Tone(1024, 2, 11025, 440, 8000), 2, 11025);
    const auto Block100 = AudioOf(Tone(100, 2, 11025, 440, 8000), 2, 11025);
    // Setup configures the filter, Run drives the stream, Kinds is the exact list expected
    // downstream, and the optional Check looks at what was delivered.
    struct Case {
        const char* What;
        TShape Shape;
        std::function<void(TCodecRig&)> Setup, Run;
        std::vector<std::string> Kinds;
        std::function<void(TCodecRig&)> Check;
    };
    const Case Cases[] = {
        {"no items: the start-wave and the audio pass", TShape::Compressor, [](TCodecRig&) {},
         [&](TCodecRig& R) {
             R.StartWave(Stereo);
             R.Send(Block1024);
             R.Stop();
         },
         {StartWave, Buffer, Stop},
         [&](TCodecRig& R) { EXPECT_EQ(SamplesOf(R.DownBuffers()[0]), SamplesOf(Block1024)); }},
        {"disabled: the start-wave passes, the audio is dropped", TShape::Compressor,
         [](TCodecRig& R) {
             AddItem(R.Compressor->Compressions(), DemoBlock());
             R.Compressor->SetEnabled(false);
         },
         [&](TCodecRig& R) {
             R.StartWave(Stereo);
             R.Send(Block1024);
             R.Stop();
         },
         {StartWave, Stop}, nullptr},
        {"empty first item, usable second: the second opens", TShape::Compressor,
         [](TCodecRig& R) {
             AddItem(R.Compressor->Compressions(), {});
             AddItem(R.Compressor->Compressions(), DemoBlock());
         },
         [&](TCodecRig& R) {
             R.StartWave(Stereo);
             R.Send(Block1024);
         },
         {StartCompressed, Buffer},
         [&](TCodecRig& R) {
             auto* Op = OperationOf<TSNStartAudioCompressionOperation>(R.Down->Deliveries()[0].Operation);
             ASSERT_NE(Op, nullptr);
             EXPECT_EQ(Op->SampleRate, 11025.0);
             EXPECT_EQ(std::vector<Byte>(Op->FormatData(), Op->FormatData() + Op->FormatSize()), DemoBlock());
             EXPECT_EQ(std::memcmp(Op->WaveFormat(), &Stereo, sizeof Stereo), 0);
             // 1024 stereo frames at one mu-law byte per sample give 2048 bytes.
             EXPECT_EQ(BytesOf(R.DownBuffers()[0]).size(), 2048u);
         }},
        {"buffering codec: held input counts as lag and comes out at the stop", TShape::Compressor,
         [](TCodecRig& R) { AddItem(R.Compressor->Compressions(), CodecBlock(acm::TagImaAdpcm, 2, 11025)); },
         [&](TCodecRig& R) {
             R.StartWave(Stereo);
             for (int I = 0; I < 3; ++I)
                 R.Send(Block100);
             // The lag is counted in input bytes: 3 blocks of 100 frames at 4 bytes each are 1200.
             EXPECT_EQ(R.Compressor->BufferLag(), 1200u);
             R.Stop();
         },
         {StartCompressed, Buffer, Stop},
         [](TCodecRig& R) {
             // The end flag gives out the 300 held frames as one 505-frame
             // block; no silence is pushed through after them.
             EXPECT_EQ(BytesOf(R.DownBuffers()[0]).size(), 512u);
             EXPECT_EQ(R.Compressor->BufferLag(), 0u);
         }},
        {"pump requests and pauses are not passed downstream", TShape::Compressor,
         [](TCodecRig& R) { AddItem(R.Compressor->Compressions(), DemoBlock()); },
         [&](TCodecRig& R) {
             R.StartWave(Stereo);
             // The pump request and the pause come from upstream and must be absorbed by the
             // compressor, so only the announcement and the buffer go down.
             R.Source()->Notify(NewOperation<TPNPumpRequestOperation>());
             R.Source()->Notify(NewOperation<TPNDFPauseOperation>());
             R.Send(Block1024);
         },
         {StartCompressed, Buffer}, nullptr},
        {"decompressor: a start-sample-rate is announced in AudioFormat, 2048 bytes give 1024 frames",
         TShape::Decompressor,
         [](TCodecRig& R) {
             R.Decompressor->Decompressions()->Clear();
             AddItem(R.Decompressor->Decompressions(), {});
             AddItem(R.Decompressor->Decompressions(), DemoBlock());
         },
         [&](TCodecRig& R) {
             // The stream starts at 8000 Hz, but the start-wave sent down carries the AudioFormat
             // record and its 11025 Hz rate.
             R.Source()->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
             std::vector<Byte> Coded(2048, 0x80);
             R.Send(TDFBlockBuffer::CreateData(Coded.data(), 2048));
         },
         {StartWave, Buffer},
         [&](TCodecRig& R) {
             auto* Op = OperationOf<TPNStartWaveOperation>(R.Down->Deliveries()[0].Operation);
             ASSERT_NE(Op, nullptr);
             // Only 40 bytes are compared: the 18-byte base record plus its 22-byte extension.
             EXPECT_EQ(std::memcmp(&Op->WaveFormat, R.Decompressor->AudioFormat()->GetWaveFormat(), 40), 0);
             EXPECT_EQ(Op->SampleRate, 11025.0);
             IPtr<ISNAudioBuffer> Out = Supports<ISNAudioBuffer>(R.DownBuffers()[0]);
             ASSERT_TRUE(Out);
             // 2048 coded bytes decode, one byte per sample across 2 channels, to 1024 frames.
             EXPECT_EQ(Out->GetSize(), 1024u);
             EXPECT_EQ(Out->GetChannels(), 2u);
         }},
        {"decompressor: a stop drains what the codec holds before it goes on", TShape::Decompressor,
         [](TCodecRig& R) {
             // 16-bit stereo 44100 Hz to the default 11025 Hz: the resampler holds frames back.
             const acm::WaveFormatEx Pcm = acm::MakePcm(2, 44100, 16);
             const auto* P = reinterpret_cast<const Byte*>(&Pcm);
             // The first item is replaced with an 18-byte 16-bit stereo PCM record at 44100 Hz, so
             // the decompressor only converts the rate.
             R.Decompressor->Decompressions()->Items(0)->Format()->SetFormat(P, 18);
         },
         [&](TCodecRig& R) {
             R.Source()->Notify(NewOperation<TPNStartSampleRateOperation>(44100.0));
             const auto Bytes = ToBytes(Tone(4096, 2, 44100, 440, 8000));
             R.Send(TDFBlockBuffer::CreateData(Bytes.data(), Cardinal(Bytes.size())));
             R.Stop();
         },
         {StartWave, Buffer, Buffer, Stop},
         [](TCodecRig& R) {
             // 4096 frames times 11025/44100 is 1024 frames, or 2048 stereo samples. The stop must
             // flush the resampler's held frames for the count to reach that.
             EXPECT_EQ(R.DownSamples().size(), 1024u * 2) << "4096 frames at 44100 Hz are 1024 at 11025 Hz";
             EXPECT_FALSE(R.Decompressor->StreamOpened());
         }},
        {"decompressor disabled: announces, drops the blocks", TShape::Decompressor,
         [](TCodecRig& R) {
             AddItem(R.Decompressor->Decompressions(), DemoBlock());
             R.Decompressor->SetEnabled(false);
         },
         [&](TCodecRig& R) {
             R.Source()->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
             std::vector<Byte> Coded(2048, 0x80);
             R.Send(TDFBlockBuffer::CreateData(Coded.data(), 2048));
             R.Stop();
         },
         {StartWave, Stop}, nullptr},
    };
    // A fresh rig is built for each case, so no filter state carries over between cases.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TCodecRig Rig(C.Shape);
        C.Setup(Rig);
        C.Run(Rig);
        EXPECT_EQ(Rig.DownKinds(), C.Kinds);
        // Check only runs when the kinds match, because it indexes Deliveries and DownBuffers at
        // positions that exist only in the expected sequence.
        if (C.Check && Rig.DownKinds() == C.Kinds)
            C.Check(Rig);
    }
}

TEST(CodecFilters, StreamsNoCandidateConvertsAreRefusedWithTheCodecError) {
    // 100 channels are more than the PCM converter takes, so no chain to
    // mu-law opens. Such a stream ends with the codec error and a stop
    // upstream; nothing of it goes downstream. A stream already in a
    // candidate's format passes.
    const auto Wide = Pcm16Wave(100, 11025);
    // A 100-channel PCM record becomes the candidate for the passing case, because the input is
    // already in that format.
    const acm::WaveFormatEx WidePcm = acm::MakePcm(100, 11025, 16);
    const std::vector<Byte> WideBlock(reinterpret_cast<const Byte*>(&WidePcm),
                                      reinterpret_cast<const Byte*>(&WidePcm) + sizeof WidePcm);
    struct Case {
        const char* What;
        TSNWaveFormatExtensible Input;
        std::vector<Byte> Item;
        const char* Error; // null: the stream passes
    };
    const Case Cases[] = {
        {"100 channels to mu-law", Wide, DemoBlock(), "Can't open codec : PCM 16 bit, 100 channels, 11025 Hz ."},
        {"stereo to a tag no codec knows", Pcm16Wave(2, 11025), UnknownBlock(),
         "Can't open codec : PCM 16 bit, 2 channels, 11025 Hz ."},
        {"100 channels to 100-channel PCM", Wide, WideBlock, nullptr},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TCodecRig Rig(TCodecRig::TShape::Compressor);
        AddItem(Rig.Compressor->Compressions(), C.Item);
        TErrorRecorder Errors;
        Rig.Compressor->SetOnError(Errors.Event());
        // The tone is sized to the case's channel count, so the audio block matches the announced
        // format.
        const Word Channels = C.Input.Format.nChannels;
        Rig.StartWave(C.Input);
        Rig.Send(AudioOf(Tone(1024, Channels, 11025, 440, 8000), Channels, 11025));
        // Pending messages are processed before the error reports are read.
        ProcessPending();
        const auto Reports = Errors.Reports();
        if (!C.Error) {
            EXPECT_EQ(Rig.DownKinds(), (std::vector<std::string>{StartWave, Buffer}));
            EXPECT_TRUE(Reports.empty());
            continue;
        }
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0].Text, C.Error);
        // The report carries the NotPossible codec result as its code.
        EXPECT_EQ(Reports[0].Code, Integer(acm::AcmResult::NotPossible));
        EXPECT_TRUE(Rig.Compressor->Refused());
        EXPECT_TRUE(Rig.DownKinds().empty()) << ::testing::PrintToString(Rig.DownKinds());
        EXPECT_EQ(Rig.Up->Kinds(), std::vector<std::string>{Stop}) << "the source is asked to end the stream";
        // The source's stop ends the refusal; the next stream starts afresh.
        Rig.Stop();
        EXPECT_FALSE(Rig.Compressor->Refused());
        EXPECT_EQ(Rig.DownKinds(), std::vector<std::string>{Stop});
    }
    // Without OnError the error is raised to whoever delivered the start.
    TCodecRig Rig(TCodecRig::TShape::Compressor);
    AddItem(Rig.Compressor->Compressions(), DemoBlock());
    try {
        Rig.StartWave(Wide);
        ADD_FAILURE() << "no exception";
    } catch (const EDFException& E) {
        // With no handler, the exception message is the codec text followed by the numeric codes
        // of the failure.
        EXPECT_EQ(E.Message(), "Can't open codec : PCM 16 bit, 100 channels, 11025 Hz . - 512 - 200");
    }
    // The refusal is set even though the exception left the start, so the audio that follows is
    // dropped.
    EXPECT_TRUE(Rig.Compressor->Refused());
    Rig.Send(AudioOf(Tone(1024, 100, 11025, 440, 8000), 100, 11025));
    EXPECT_TRUE(Rig.DownKinds().empty());
}

TEST(CodecFilters, SecondStartResetsTheLagOrRebuildsTheChainForAnotherFormat) {
    TCodecRig Rig(TCodecRig::TShape::Compressor);
    AddItem(Rig.Compressor->Compressions(), CodecBlock(acm::TagImaAdpcm, 2, 11025));
    Rig.StartWave(Pcm16Wave(2, 11025));
    const auto Block100 = AudioOf(Tone(100, 2, 11025, 440, 8000), 2, 11025);
    Rig.Send(Block100);
    // 100 frames of 4 bytes each are held, which gives a lag of 400.
    EXPECT_EQ(Rig.Compressor->BufferLag(), 400u);
    // The same format: no new announcement, the chain stays open and the lag
    // counts from this start.
    Rig.StartWave(Pcm16Wave(2, 11025));
    EXPECT_EQ(Rig.DownKinds(), (std::vector<std::string>{StartCompressed}));
    EXPECT_EQ(Rig.Compressor->BufferLag(), 0u);
    EXPECT_TRUE(Rig.Compressor->ChainOpened());
    Rig.Send(Block100);
    EXPECT_EQ(Rig.Compressor->BufferLag(), 400u);

    // A new rate is a different format, so the chain has to be rebuilt.
    Rig.StartWave(Pcm16Wave(2, 44100));
    // The held frames of the old format come out first, then the new announcement.
    EXPECT_EQ(Rig.DownKinds(), (std::vector<std::string>{StartCompressed, Buffer, StartCompressed}));
    auto* Op = OperationOf<TSNStartAudioCompressionOperation>(Rig.Down->Deliveries()[2].Operation);
    ASSERT_NE(Op, nullptr);
    EXPECT_EQ(Op->WaveFormat()->nSamplesPerSec, 44100u);
    EXPECT_EQ(Rig.Compressor->BufferLag(), 0u);
    EXPECT_TRUE(Rig.Compressor->ChainOpened());
}

TEST(CodecFilters, PassThroughBytesBecomeWholeFramesOfAudioFormat) {
    // With no codec open, the decompressor passes the raw bytes through as audio in AudioFormat's
    // layout, which by default is stereo 16-bit at 11025 Hz.
    TCodecRig Rig(TCodecRig::TShape::Decompressor); // its one item is empty: nothing opens
    Rig.Source()->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
    // 4101 is not a multiple of the 4-byte frame, so the last byte has to be dropped.
    std::vector<Byte> Raw(4101);
    for (std::size_t I = 0; I < Raw.size(); ++I)
        Raw[I] = Byte(I * 7);
    Rig.Send(TDFBlockBuffer::CreateData(Raw.data(), Cardinal(Raw.size())));
    ASSERT_EQ(Rig.DownBuffers().size(), 1u);
    IPtr<ISNAudioBuffer> Out = Supports<ISNAudioBuffer>(Rig.DownBuffers()[0]);
    ASSERT_TRUE(Out);
    EXPECT_EQ(Out->GetSampleRate(), 11025u);
    EXPECT_EQ(Out->GetChannels(), 2u);
    EXPECT_EQ(Out->GetSize(), 1025u) << "4101 bytes hold 1025 whole 4-byte frames";
    EXPECT_EQ(std::vector<Byte>(Out->Read(), Out->Read() + 4100), std::vector<Byte>(Raw.begin(), Raw.begin() + 4100));
}

TEST(CodecFilters, MonoMuLawStreamEndsWithoutAnExtraSample) {
    TCodecRig Rig(TCodecRig::TShape::Decompressor);
    Rig.Decompressor->Decompressions()->Clear();
    AddItem(Rig.Decompressor->Decompressions(), CodecBlock(acm::TagMuLaw, 1, 8000));
    // AudioFormat is set to mono 8000 Hz, the codec's own layout, so each coded byte becomes
    // exactly one output sample.
    Rig.Decompressor->AudioFormat()->SetChannels(1);
    Rig.Decompressor->AudioFormat()->SetSampleRate(8000);
    // The second start with the same rate reopens the stream; it must stay open for the data
    // below.
    for (int Stream = 0; Stream < 2; ++Stream) { // the second start reopens the stream
        Rig.Source()->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
        EXPECT_TRUE(Rig.Decompressor->StreamOpened());
    }
    std::vector<Byte> Coded(777);
    for (std::size_t I = 0; I < Coded.size(); ++I)
        Coded[I] = Byte(I);
    Rig.Send(TDFBlockBuffer::CreateData(Coded.data(), Cardinal(Coded.size())));
    Rig.Stop();
    const auto Samples = Rig.DownSamples();
    // 777 coded bytes must give exactly 777 samples, with nothing added by the stop.
    ASSERT_EQ(Samples.size(), Coded.size());
    for (std::size_t I = 0; I < Coded.size(); ++I)
        ASSERT_EQ(Samples[I], MuLawDecode(Coded[I])) << I;
}

TEST(CodecFilters, MasterPumpRepetitionIsBounded) {
    // Upstream yields nothing: the pump request is repeated a bounded number of times.
    TCodecRig Rig(TCodecRig::TShape::Decompressor);
    AddItem(Rig.Decompressor->Decompressions(), DemoBlock());
    Rig.Source()->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
    Rig.Up->Clear();
    Rig.AudioSink->Notify(NewOperation<TPNMasterPumpOperation>(nullptr));
    // The pump is sent up once and then repeated up to MaxPumpRepeats more times.
    EXPECT_EQ(Rig.Up->Kinds(), std::vector<std::string>(1 + TSNBasicAudioDecompressor::MaxPumpRepeats,
                                                         "TPNMasterPumpOperation"));
    // Stopped: no repetition at all.
    Rig.Stop();
    Rig.Up->Clear();
    Rig.AudioSink->Notify(NewOperation<TPNMasterPumpOperation>(nullptr));
    // After the stop, the pump goes up once and is not repeated.
    EXPECT_EQ(Rig.Up->Kinds(), std::vector<std::string>{"TPNMasterPumpOperation"});
}

TEST(CodecFilters, ThreadedFiltersEncodeAndDecodeEveryBlockBeforeTheStop) {
    TCodecRig Rig(TCodecRig::TShape::BackToBack);
    AddItem(Rig.Compressor->Compressions(), DemoBlock());
    Rig.Decompressor->Decompressions()->Clear();
    AddItem(Rig.Decompressor->Decompressions(), DemoBlock());
    // With threading on in both filters, blocks are queued and encoded or decoded off the caller's
    // thread.
    Rig.Compressor->Threading()->SetEnabled(true);
    Rig.Decompressor->Threading()->SetEnabled(true);
    Rig.StartWave(Pcm16Wave(2, 11025));
    std::vector<std::int16_t> All;
    // 40 blocks of 1024 frames, each with a different tone frequency, so a lost or reordered block
    // would show in the comparison.
    for (int I = 0; I < 40; ++I) {
        const auto Samples = Tone(1024, 2, 11025, 100.0 + 37.0 * I, 12000);
        All.insert(All.end(), Samples.begin(), Samples.end());
        Rig.Send(AudioOf(Samples, 2, 11025));
    }
    Rig.Stop();
    // The stop waits for the queued blocks: all of them are down before it.
    const auto Kinds = Rig.DownKinds();
    ASSERT_FALSE(Kinds.empty());
    EXPECT_EQ(Kinds.back(), Stop);
    const auto Out = Rig.DownSamples();
    ASSERT_EQ(Out.size(), All.size());
    for (std::size_t I = 0; I < All.size(); ++I)
        ASSERT_EQ(Out[I], MuLawDecode(MuLawEncode(All[I]))) << I;
}

TEST(CodecFilters, FormDescriptionsStoreOnlyTheCandidatesAndNonDefaults) {
    auto Build = [](TCodecHolder* AHolder) {
        auto* C = Create<TSNAudioCompressor>(AHolder);
        C->SetName("SNAudioCompressor1");
        auto* D = Create<TSNAudioDecompressor>(AHolder);
        D->SetName("SNAudioDecompressor1");
        return std::make_pair(C, D);
    };
    TCodecHolder* Holder = Create<TCodecHolder>(nullptr);
    Holder->SetName("Form1");
    auto [C, D] = Build(Holder);
    AddItem(C->Compressions(), DemoBlock());
    // The decompressor's existing item gets DemoBlock's bytes, so its candidate is stored and
    // compared after loading.
    D->Decompressions()->Items(0)->Format()->SetFormat(DemoBlock().data(), 50);
    const auto Stored = WriteComponentToBytes(Holder);
    const std::string Text = ObjectBinaryToText(Stored);
    // Properties still at their defaults must not appear in the text form of the stored
    // description.
    for (const char* Absent : {"Enabled", "Threading.", "AudioFormat.", "BufferSize"})
        EXPECT_EQ(Text.find(Absent), std::string::npos) << Absent << " is at its default\n" << Text;
    for (const char* Present : {"object SNAudioCompressor1: TSNAudioCompressor", "Compressions = <",
                                "object SNAudioDecompressor1: TSNAudioDecompressor", "Decompressions = <",
                                "Format.FormatData = {"})
        EXPECT_NE(Text.find(Present), std::string::npos) << Present << "\n" << Text;

    // A form read from the description: the same candidates, the same bytes written again.
    TCodecHolder* Loaded = Create<TCodecHolder>(nullptr);
    // A second holder reads the stored bytes, which recreates both components by name.
    ReadComponentFromBytes(Stored, Loaded);
    auto* C2 = dynamic_cast<TSNAudioCompressor*>(Loaded->FindComponent("SNAudioCompressor1"));
    auto* D2 = dynamic_cast<TSNAudioDecompressor*>(Loaded->FindComponent("SNAudioDecompressor1"));
    ASSERT_TRUE(C2 && D2);
    ASSERT_EQ(C2->Compressions()->Count(), 1);
    ASSERT_EQ(D2->Decompressions()->Count(), 1);
    EXPECT_EQ(C2->Compressions()->Items(0)->Format()->FormatBlock(), DemoBlock());
    EXPECT_EQ(D2->Decompressions()->Items(0)->Format()->FormatBlock(), DemoBlock());
    // BufferSize was not stored, so the loaded decompressor keeps the default of 1024.
    EXPECT_EQ(D2->AudioFormat()->BufferSize(), 1024u);
    // Writing the loaded form again must give the same bytes, so reading and writing are
    // symmetric.
    EXPECT_EQ(WriteComponentToBytes(Loaded), Stored);
    Free(Loaded);
    Free(Holder);
}
