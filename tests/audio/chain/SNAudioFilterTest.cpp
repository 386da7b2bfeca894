// Own processing of audio blocks with one override (TSNCommonAudioFilter):
// what passes through the filter and what it processes, on its pins alone,
// and a gain stage and a pass-through between the wave player and the audio
// output, sample-exact against the input file.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "ChainTestSupport.h"
#include "audio/SNAudioFilter.h"
#include "platform/core/PlatformThreads.h"
#include "streaming/DFCommonFilter.h"
#include "tests/support/BufferPinSupport.h"

namespace {

using namespace chaintest;

std::int16_t Gained(std::int16_t ASample, double AGain) {
    return std::int16_t(std::clamp<long>(std::lround(ASample * AGain), -32768, 32767));
}

// A gain stage for 16-bit audio that notes where and how often it ran; it
// drops the blocks whose number is in Drop.
class TGainStage : public TSNCommonAudioFilter {
    PN_CLASS(TGainStage, TSNCommonAudioFilter)
    using TSNCommonAudioFilter::TSNCommonAudioFilter;

    // Default used by the pin test; the chain test overwrites it for each case.
    double Gain = 1.5;
    // Zero-based call indices, matched against the value of Calls before it is incremented, so {1}
    // drops the second block.
    std::set<int> Drop;
    // Atomic because ProcessAudio can run on the filter's thread while the test reads the count.
    std::atomic<int> Calls{0};
    // Returns a copy taken under FLock, so the caller never reads the set while ProcessAudio
    // inserts into it.
    std::set<std::string> Threads() {
        std::lock_guard<std::mutex> G(FLock);
        return FThreads;
    }

protected:
    // Records the calling thread, decides whether to send, then writes the gained input into AOut.
    // The sample count (frames times channels) is taken from AOut, and the input is read for that
    // many samples. Processing runs even for a dropped block, so Calls counts every block that
    // reached the filter.
    void ProcessAudio(const IPtr<ISNAudioBuffer>& AIn, IPtr<ISNAudioBuffer>& AOut, bool& ASend) override {
        {
            std::lock_guard<std::mutex> G(FLock);
            FThreads.insert(CurrentThreadName());
        }
        ASend = Drop.count(Calls++) == 0;
        const std::int16_t* From = reinterpret_cast<const std::int16_t*>(AIn->Read());
        auto* To = reinterpret_cast<std::int16_t*>(AOut->Modify());
        for (Cardinal I = 0, N = AOut->GetSize() * AOut->GetChannels(); I < N; ++I)
            To[I] = Gained(From[I], Gain);
    }

private:
    std::mutex FLock;
    std::set<std::string> FThreads;
};

// An audio source and an audio sink (both recording what reaches them from
// the other side) with a gain stage between them.
struct TFilterRig {
    // Up records what travels back to the source pin and Down records what arrives at the sink
    // pin. Each EXPECT_TRUE fails the test if a pin refuses the connection.
    TFilterRig() {
        Up = Create<TBufferRecorder>(nullptr);
        Down = Create<TBufferRecorder>(nullptr);
        Filter = Create<TGainStage>(nullptr);
        Filter->SetName("Gain1");
        Source = Create<TSNPNAudioSourcePin>(Up, nullptr, nullptr, Up->Event());
        Sink = Create<TSNPNAudioSinkPin>(Down, nullptr, Down->Event());
        EXPECT_TRUE(Filter->InputPin()->Connect(Source));
        EXPECT_TRUE(Sink->Connect(Filter->OutputPin()));
    }
    // Frees the filter first, then the pins, then the recorders whose events the pins were created
    // with.
    ~TFilterRig() {
        ::Free(Filter);
        ::Free(Sink);
        ::Free(Source);
        ::Free(Down);
        ::Free(Up);
    }
    TBufferRecorder *Up, *Down;
    TGainStage* Filter;
    TSNPNAudioSourcePin* Source;
    TSNPNAudioSinkPin* Sink;
};

// A delivery whose buffer is not an audio buffer yields an empty vector, which will not equal a
// non-empty expected block.
std::vector<std::int16_t> SamplesOf(const IPtr<IDFData>& ABuffer) {
    IPtr<ISNAudioBuffer> A = Supports<ISNAudioBuffer>(ABuffer);
    if (!A)
        return {};
    const auto* S = reinterpret_cast<const std::int16_t*>(A->Read());
    return std::vector<std::int16_t>(S, S + A->GetSize() * A->GetChannels());
}

using AudioFilterPins = AudioChain; // for the system's start-up

TEST_F(AudioFilterPins, PassesOperationsAndProcessesEachBlockOnce) {
    // The buffers Send builds use the same channel count, rate and sample size, so the start-wave
    // format matches them.
    const TSNWaveFormatExtensible Format = SNPcmWaveFormat(2, 22050, 16, 3);
    const std::vector<std::int16_t> Block = TestSignal(256, 2);
    std::vector<std::int16_t> Expected;
    for (std::int16_t S : Block)
        Expected.push_back(Gained(S, 1.5));
    // Each call builds a new buffer from Block. The check after submitting shows that the gain was
    // written into the filter's own output block and not into the sender's buffer.
    auto Send = [&](TFilterRig& R) {
        IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateData(Block.data(), 22050, 16, 2, 256);
        R.Source->SubmitBuffer(B.Get());
        // The sender's block is not changed by the filter's processing.
        EXPECT_EQ(SamplesOf(IPtr<IDFData>(B)), Block);
    };
    // The operation kinds as Down->Kinds() reports them.
    const std::string Start = "TPNStartWaveOperation", Buffer = "TPNSuppliedBufferOperation",
                      Stop = "TPNStopOperation";
    // Expected kinds for the threaded case: one start-wave, 40 buffers and a stop, 42 entries in
    // all.
    std::vector<std::string> Threaded{Start};
    Threaded.insert(Threaded.end(), 40, Buffer);
    Threaded.push_back(Stop);
    struct TCase {
        const char* What;
        std::function<void(TFilterRig&)> Run;
        std::vector<std::string> DownKinds;
        int Calls;   // of ProcessAudio
        bool Gained; // the blocks downstream are the processed ones
    } Cases[] = {
        {"start-wave, two blocks, pause, resume, stop",
         [&](TFilterRig& R) {
             R.Source->Notify(NewOperation<TPNStartWaveOperation>(&Format, false));
             // The start-wave sets the filter's sample rate from Format, and the stop at the end
             // of the case resets it to 0.
             EXPECT_EQ(R.Filter->SampleRate(), 22050.0);
             Send(R);
             Send(R);
             R.Source->Notify(NewOperation<TPNDFPauseOperation>());
             R.Source->Notify(NewOperation<TPNDFResumeOperation>());
             R.Source->Stop();
             EXPECT_EQ(R.Filter->SampleRate(), 0.0);
         },
         {Start, Buffer, Buffer, "TPNDFPauseOperation", "TPNDFResumeOperation", Stop}, 2, true},
        {"disabled: blocks pass unchanged, unprocessed",
         [&](TFilterRig& R) {
             // With the filter disabled, Calls stays 0 and Down receives Block itself, so Gained
             // is false for this case.
             R.Filter->SetEnabled(false);
             R.Source->Notify(NewOperation<TPNStartWaveOperation>(&Format, false));
             Send(R);
             R.Source->EndStop();
         },
         {Start, Buffer, "TPNEndStopOperation"}, 0, false},
        {"the output of the second block not sent",
         [&](TFilterRig& R) {
             // Three blocks are processed, but only two buffers reach Down because the output of
             // call index 1 is not sent.
             R.Filter->Drop = {1};
             R.Source->Notify(NewOperation<TPNStartWaveOperation>(&Format, false));
             Send(R);
             Send(R);
             Send(R);
             R.Source->Stop();
         },
         {Start, Buffer, Buffer, Stop}, 3, true},
        {"on the filter's thread, every block before the stop",
         [&](TFilterRig& R) {
             R.Filter->Threading()->SetEnabled(true);
             R.Source->Notify(NewOperation<TPNStartWaveOperation>(&Format, false));
             for (int I = 0; I < 40; ++I)
                 Send(R);
             R.Source->Stop();
             // The expected thread name contains "Gain1", the name the rig gives the filter, which
             // shows that every ProcessAudio call ran on the filter's own thread and none on the
             // sender's.
             EXPECT_EQ(R.Filter->Threads(), std::set<std::string>{"Gain1.TDFFilterThread"});
         },
         Threaded, 40, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // A fresh rig for each case, so Calls, Drop and both recordings start empty.
        TFilterRig R;
        C.Run(R);
        EXPECT_EQ(R.Down->Kinds(), C.DownKinds);
        EXPECT_EQ(R.Filter->Calls.load(), C.Calls);
        // Deliveries that carry only an operation have no buffer and skip the sample check.
        for (const TBufferDelivery& D : R.Down->Deliveries()) {
            if (D.Buffer) {
                EXPECT_EQ(SamplesOf(D.Buffer), C.Gained ? Expected : Block);
            }
            // The start-wave downstream carries the stream's format unchanged.
            if (auto* S = OperationOf<TPNStartWaveOperation>(D.Operation)) {
                // Compares the whole format struct byte for byte, including the extensible fields.
                EXPECT_EQ(std::memcmp(&S->WaveFormat, &Format, sizeof Format), 0);
            }
        }
    }
}

TEST_F(AudioFilterPins, RequestsFromDownstreamGoUpstream) {
    TFilterRig R;
    // A master-pump request sent by the sink passes through the filter and reaches only the source
    // side, as the single recorded kind shows.
    R.Sink->MasterPump(nullptr);
    EXPECT_EQ(R.Up->Kinds(), std::vector<std::string>{"TPNMasterPumpOperation"});
}

using OwnProcessing = AudioChain;

TEST_F(OwnProcessing, GainStageAndPassThroughBetweenPlayerAndOutputAreSampleExact) {
    struct TCase {
        const char* What;
        double Gain; // 0: the filter base itself, a pass-through
        bool Threaded, Clocked;
    } Cases[] = {
        {"gain 1.5", 1.5, false, false},
        {"gain 0.5 on the filter's thread", 0.5, true, false},
        {"gain 1.5 on the player's clock", 1.5, false, true},
        {"pass-through", 0, false, false},
    };
    // Every case runs against every fixture input, each with a freshly built chain.
    for (const TCase& C : Cases)
        for (const TInput& In : Inputs) {
            SCOPED_TRACE(testing::Message() << C.What << ", " << In.Rate << " Hz, " << In.Channels << " channels");
            const std::vector<std::int16_t> Samples = WriteInput(In);
            Build("filefast:");
            TSNCommonAudioFilter* Filter;
            // Gain 0 selects the unmodified base filter, and the expected samples are then the
            // input unchanged.
            if (C.Gain == 0) {
                Filter = Create<TSNCommonAudioFilter>(Owner);
            } else {
                auto* Gain = Create<TGainStage>(Owner);
                Gain->Gain = C.Gain;
                Filter = Gain;
            }
            Filter->Threading()->SetEnabled(C.Threaded);
            Link(Player->GetOutputPin(), Filter->InputPin());
            Link(Filter->OutputPin(), Out->InputPin());
            // The clocked case passes false and the other cases pass true.
            ASSERT_TRUE(Play(!C.Clocked));
            std::vector<std::int16_t> Expected;
            for (std::int16_t S : Samples)
                Expected.push_back(C.Gain == 0 ? S : Gained(S, C.Gain));
            ExpectOutput(Expected, In);
        }
}

TEST_F(OwnProcessing, ConnectNamesBothTypesWhenABinaryFilterMeetsTheOutput) {
    Build("filefast:");
    auto* Bytes = Create<TDFCommonBinaryFilter>(Owner);
    Bytes->SetName("Bytes1");
    auto* Audio = Create<TSNCommonAudioFilter>(Owner);
    Audio->SetName("Audio1");
    // A binary output cannot feed the audio output directly. The error text must name both pins by
    // their owner paths, both buffer types and the absence of a converter.
    EXPECT_FALSE(Out->InputPin()->Connect(Bytes->OutputPin()));
    const std::string Reason = Out->InputPin()->ConnectionError(Bytes->OutputPin());
    for (const char* Part : {"Form1.Bytes1.OutputPin offers DF binary buffer", "Form1.Output1.InputPin accepts",
                             "SN Audio buffer", "no registered converter"})
        EXPECT_NE(Reason.find(Part), std::string::npos) << "\"" << Part << "\" not in: " << Reason;
    // Asking from the output side gives the same text as asking from the input side.
    EXPECT_EQ(Bytes->OutputPin()->ConnectionError(Out->InputPin()), Reason) << "either side tells the same";
    // An empty error string means a connection is possible, and the connection that follows
    // succeeds.
    EXPECT_EQ(Out->InputPin()->ConnectionError(Audio->OutputPin()), "");
    EXPECT_TRUE(Out->InputPin()->Connect(Audio->OutputPin()));
}

} // namespace
