// Knowing when the sound has played: TSNAudioOut's OnPlayedOut and
// WaitPlayedOut, on a source pin the test drives and at the end of a wave
// player's file, where the output is freed in the handler and the WAV file
// must hold every frame, and a wait on the main thread.
#include <thread>

#include "ChainTestSupport.h"
#include "tests/support/BufferPinSupport.h"

namespace {

using namespace chaintest;

using AudioOutPlayedOut = AudioChain;

// A source pin feeding the output; blocks of 1024 frames of 16-bit stereo at
// 11025 Hz.
struct TSource {
    explicit TSource(TSNAudioOut* AOut) {
        Up = Create<TBufferRecorder>(nullptr);
        Pin = Create<TSNPNAudioSourcePin>(Up, nullptr, nullptr, Up->Event());
        EXPECT_TRUE(AOut->InputPin()->Connect(Pin));
    }
    ~TSource() {
        ::Free(Pin);
        ::Free(Up);
    }
    void Start() {
        const TSNWaveFormatExtensible Format = SNPcmWaveFormat(2, 11025, 16, 3);
        Pin->Notify(NewOperation<TPNStartWaveOperation>(&Format, false));
    }
    void Blocks(int ACount) {
        const std::vector<std::int16_t> S = TestSignal(1024, 2);
        for (int I = 0; I < ACount; ++I)
            Pin->SubmitBuffer(TSNAudioBuffer::CreateData(S.data(), 11025, 16, 2, 1024).Get());
    }
    TBufferRecorder* Up;
    TSNPNAudioSourcePin* Pin;
};

TEST_F(AudioOutPlayedOut, EventAndWaitFollowTheEndOfEachStream) {
    struct TCase {
        const char* What;
        int Blocks;
        bool EndStop;
    } Cases[] = {
        {"three blocks and a stop", 3, false},
        {"eight blocks and an end-stop", 8, true},
        {"a stream without blocks", 0, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Build("filefast:");
        EXPECT_TRUE(Out->WaitPlayedOut(0)) << "nothing given yet";
        TSource Source(Out);
        Source.Start();
        EXPECT_FALSE(Out->WaitPlayedOut(0));
        Source.Blocks(C.Blocks);
        // A thread other than the main one waits for the sound.
        bool Waited = false;
        std::thread Waiter([&] { Waited = Out->WaitPlayedOut(10000); });
        if (C.EndStop)
            Source.Pin->EndStop();
        else
            Source.Pin->Stop();
        Waiter.join();
        EXPECT_TRUE(Waited);
        EXPECT_EQ(Out->BuffersAtDevice(), 0);
        // The event comes through the message loop, once.
        EXPECT_EQ(PlayedOutCount, 0);
        ProcessPending();
        EXPECT_EQ(PlayedOutCount, 1);
        EXPECT_TRUE(OnMainThread);
        const pn_test::TWaveRead W = Result();
        EXPECT_EQ(W.Samples.size(), std::size_t(C.Blocks) * 2048);
        ProcessPending();
        EXPECT_EQ(PlayedOutCount, 1);
    }
}

TEST_F(AudioOutPlayedOut, AStreamThatArrivesBeforeTheEventTakesItsPlace) {
    Build("filefast:");
    TSource Source(Out);
    Source.Start();
    Source.Blocks(2);
    Source.Pin->Stop();
    // Waited for on another thread: the main thread's wait would handle the
    // message.
    bool Waited = false;
    std::thread([&] { Waited = Out->WaitPlayedOut(10000); }).join();
    ASSERT_TRUE(Waited);
    // A new stream before the message is handled: the first end is not
    // reported, the output plays again.
    Source.Start();
    EXPECT_FALSE(Out->WaitPlayedOut(0));
    ProcessPending();
    EXPECT_EQ(PlayedOutCount, 0);
    Source.Blocks(1);
    Source.Pin->Stop();
    EXPECT_TRUE(PumpUntil([&] { return PlayedOutCount == 1; }, 10000));
    EXPECT_EQ(Result().Samples.size(), 3 * 2048u) << "the first stream's two blocks, then the second's one";
}

TEST_F(AudioOutPlayedOut, OutputFreedInTheHandlerAtTheEndOfAFileHasWrittenEveryFrame) {
    // The real-time WAV file holds the device's blocks until they are due: an
    // output freed when the player stops loses what it still holds, one freed
    // when it has played out loses nothing.
    for (const TInput& In : Inputs) {
        SCOPED_TRACE(testing::Message() << In.Rate << " Hz, " << In.Channels << " channels");
        const std::vector<std::int16_t> Samples = WriteInput(In);
        Build("file:");
        Link(Player->GetOutputPin(), Out->InputPin());
        AfterPlayedOut = [this] { Out->Free(); };
        ASSERT_TRUE(Play(false));
        ExpectOutput(Samples, In);
        EXPECT_EQ(PlayedOutCount, 1);
        EXPECT_TRUE(OnMainThread);
        AfterPlayedOut = nullptr;
    }
}

// The end of a player's file reaches the output through the main thread's
// message loop: WaitPlayedOut on the main thread blocked that message and
// returned false when its time was up, for a 0.5 s file. It now dispatches
// the messages while it waits. A handler among them may free the output
// under the wait (here the player's OnStop, which cuts short a stream that
// the real-time file still holds).
TEST_F(AudioOutPlayedOut, AWaitOnTheMainThreadSeesTheEndOfAFile) {
    const TInput& In = Inputs[1];
    const std::vector<std::int16_t> Samples = WriteInput(In);
    for (const bool FreedInOnStop : {false, true}) {
        SCOPED_TRACE(FreedInOnStop ? "the player's OnStop frees the output" : "the output stays");
        OutPath = Dir.Path + (FreedInOnStop ? "/freed.wav" : "/kept.wav");
        Build(FreedInOnStop ? "file:" : "filefast:");
        Link(Player->GetOutputPin(), Out->InputPin());
        struct TFreeOutput {
            TSNAudioOut* Out;
            void Stopped(TObject*) { Out->Free(); }
        } Freer{Out};
        if (FreedInOnStop)
            Player->SetOnStop(MakeMethod<&TFreeOutput::Stopped>(&Freer));
        Player->SetFileName(InPath);
        EXPECT_EQ(Out->WaitPlayedOut(5000), !FreedInOnStop);
        if (FreedInOnStop) {
            EXPECT_EQ(PlayedOutCount, 0);
            Player->SetOnStop(nullptr);
            continue;
        }
        ProcessPending();
        EXPECT_EQ(PlayedOutCount, 1);
        ExpectOutput(Samples, In);
    }
}

} // namespace
