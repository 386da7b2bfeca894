// Paths on which a player built to the letter would hang, lose or corrupt
// data: positions in decoded files, codec blocks larger than a player block,
// the end of data without a restart, a new file of another format, empty
// files, a file cut short while it plays, a stream the compressor refuses,
// a slave's start that fails, stopping or pausing from the player's own
// clock thread, an OnStop that waits for the clock thread when the file
// changes, and new files of other block durations written from any thread.
#include <algorithm>
#include <thread>

#include "PlayerTestSupport.h"
#include "audio/SNAudioCompressor.h"
#include "tests/support/BufferPinSupport.h"
#include "tests/support/ErrorEventSupport.h"

using namespace playertest;

namespace {

class PlayerFaultsTest : public PlayerFixture {
public:
    void Stopped(TObject*) { ++Stops; }

protected:
    // 5000 frames of IMA ADPCM 22050 Hz mono made by sox, and every frame of
    // it as the player decodes it from the start.
    bool MakeIma() {
        if (!SoxAvailable())
            return false;
        Write("pcm.wav", Pcm16Wave(5000, 1, 22050));
        if (!Sox("pcm.wav -e ima-adpcm ima.wav"))
            return false;
        Decoded = PlayAll("ima.wav");
        return true;
    }
    std::vector<Byte> DecodedFrames(int First, int Count) const {
        return std::vector<Byte>(Decoded.begin() + First * 2, Decoded.begin() + (First + Count) * 2);
    }
    std::vector<Byte> Decoded;
    std::atomic<int> Stops{0};
};

// A reader that hands its frames out in pieces of at most 100, as a codec
// may: every block then goes through the carry-over buffer.
class TPiecewisePlayer : public TSNWavePlayer {
    PN_CLASS(TPiecewisePlayer, TSNWavePlayer)
    using TSNWavePlayer::TSNWavePlayer;

protected:
    Integer ReadSamples(void* AData, Integer ACount) override {
        return TSNWavePlayer::ReadSamples(AData, std::min<Integer>(ACount, 100));
    }
};

TEST_F(PlayerFaultsTest, DecodedFilesEndAtTheFactCountAndSeekToFrames) {
    if (!MakeIma())
        GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
    // 5 blocks of 1017 frames hold 5085; the fact chunk says 5000.
    EXPECT_EQ(Decoded.size(), 5000u * 2);
    struct TCase {
        const char* What;
        Int64 Seek;               // CurrentSample written after the start; -1: none
        Int64 SegStart, SegStop;  // segment when SegStop >= 0
        std::vector<Byte> First;  // the first block sent
    };
    const TCase Cases[] = {
        {"seek into the third codec block", 3000, 0, -1, DecodedFrames(3000, 1024)},
        {"segment from frame 2000", -1, 2000, 2500, DecodedFrames(2000, 1024)},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        NewPlayer();
        Player->SetClockSource(csExternal);
        if (C.SegStop >= 0) {
            Player->GetPlaySegment()->SetEnabled(true);
            Player->GetPlaySegment()->SetStopSample(C.SegStop);
            Player->GetPlaySegment()->SetStartSample(C.SegStart);
        }
        Player->SetFileName(PathOf("ima.wav"));
        EXPECT_EQ(Player->SamplesCount(), 5000);
        if (C.Seek >= 0)
            Player->SetCurrentSample(C.Seek);
        Player->Pump();
        EXPECT_EQ(Capture->FrameBytes(), C.First);
        Player->Free();
        Player = nullptr;
        Capture->Clear();
    }
    // A loop starts over at frame 0 of the decoded data.
    NewPlayer();
    Player->SetClockSource(csExternal);
    Player->SetLoop(true);
    Player->SetFileName(PathOf("ima.wav"));
    for (int I = 0; I < 6; ++I)
        Player->Pump();
    std::vector<Byte> Want = Decoded;
    const auto Head = DecodedFrames(0, 1024);
    Want.insert(Want.end(), Head.begin(), Head.end());
    EXPECT_EQ(Capture->FrameBytes(), Want);
}

TEST_F(PlayerFaultsTest, BlocksSmallerThanACodecBlockStillPlayToTheEnd) {
    if (!MakeIma())
        GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
    EXPECT_EQ(PlayAll("ima.wav", 16), Decoded) << "16-frame blocks from 1017-frame codec blocks";
}

TEST_F(PlayerFaultsTest, EndOfDataAlwaysSendsAnEndStop) {
    NewPlayer();
    Player->SetClockSource(csExternal);
    Player->SetRestartOnNewFile(false);
    Player->SetFileName(Write("a.wav", Pcm16Wave(1500, 2, 11025)));
    PumpToEnd(10);
    EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 1);
    EXPECT_FALSE(Player->Opened());
}

TEST_F(PlayerFaultsTest, ANewFileOfAnotherFormatIsAnnounced) {
    NewPlayer();
    Player->SetClockSource(csExternal);
    Player->SetRestartOnNewFile(false);
    Player->SetFileName(Write("a.wav", Pcm16Wave(5000, 2, 11025)));
    Player->Pump();
    // Written from another thread: the old file's stop must not close the new one.
    const std::string Second = Write("b.wav", Pcm16Wave(3000, 1, 8000));
    std::thread([&] { Player->SetFileName(Second); }).join();
    ProcessPending();
    ASSERT_TRUE(Player->Opened());
    Player->Pump();
    const auto Kinds = this->Kinds();
    EXPECT_EQ(Kinds, (std::vector<std::string>{"TPNStartWaveOperation", "TPNSuppliedBufferOperation",
                                                "TPNStartWaveOperation", "TPNSuppliedBufferOperation"}));
    auto* Start = OperationOf<TPNStartWaveOperation>(Capture->Deliveries().back().Operation);
    for (const TBufferDelivery& D : Capture->Deliveries())
        if (auto* S = OperationOf<TPNStartWaveOperation>(D.Operation))
            Start = S;
    EXPECT_EQ(Start->WaveFormat.Format.nSamplesPerSec, 8000u);
    EXPECT_EQ(Start->WaveFormat.Format.nChannels, 1);
    // The same format again: no new announcement.
    Player->SetFileName(Write("c.wav", Pcm16Wave(3000, 1, 8000)));
    EXPECT_EQ(Capture->Count("TPNStartWaveOperation"), 2);
}

TEST_F(PlayerFaultsTest, EmptyFilesEnd) {
    for (bool Segment : {false, true}) {
        SCOPED_TRACE(Segment ? "with a segment" : "whole file");
        NewPlayer();
        Player->SetOnStop(MakeMethod<&PlayerFaultsTest::Stopped>(this));
        Player->SetClockSource(csExternal);
        Player->GetPlaySegment()->SetEnabled(Segment);
        Player->SetFileName(Write("empty.wav", Pcm16Wave(0, 2, 11025)));
        PumpToEnd(5);
        EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 1);
        EXPECT_EQ(Capture->Buffers(), 0);
        Player->Free();
        Player = nullptr;
        Capture->Clear();
    }
    EXPECT_EQ(Stops.load(), 2);
}

TEST_F(PlayerFaultsTest, AFileCutShortWhilePlayingEndsTheStream) {
    // Two blocks are played on the clock, then the file is cut; the next
    // reads end the stream as the end of the data does: an end-stop, the
    // player closed and disabled, the clock gone.
    const auto Frames = Pcm16Frames(50000, 2);
    const std::size_t Header = Pcm16Wave(0, 2, 11025).size();
    struct TCase {
        const char* What;
        std::size_t Size; // of the file after the cut
        int Sent;         // frames sent in all
    };
    const TCase Cases[] = {
        {"to the header", Header, 2048},
        {"inside a frame of the third block", Header + 2300 * 4 + 2, 2300},
        {"after the fourth block", Header + 4096 * 4, 4096},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        NewPlayer();
        const std::string Path = Write("cut.wav", Pcm16Wave(50000, 2, 11025));
        Player->SetFileName(Path);
        for (int Block = 1; Block <= 2; ++Block) {
            MMTimerFire(94);
            ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() == Block; }));
        }
        std::filesystem::resize_file(Path, C.Size);
        for (int Tick = 0; Tick < 5 && Capture->Count("TPNEndStopOperation") == 0; ++Tick) {
            const int Before = Capture->Buffers();
            MMTimerFire(94);
            PumpUntil([&] { return Capture->Buffers() > Before || Capture->Count("TPNEndStopOperation") > 0; });
        }
        EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 1);
        EXPECT_EQ(Capture->FrameBytes(), std::vector<Byte>(Frames.begin(), Frames.begin() + C.Sent * 4));
        EXPECT_FALSE(Player->Opened());
        EXPECT_FALSE(Player->GetEnabled());
        EXPECT_EQ(Player->ClockGen(), nullptr);
        Player->Free();
        Player = nullptr;
        Capture->Clear();
    }
}

TEST_F(PlayerFaultsTest, AStreamTheCompressorRefusesStopsThePlayer) {
    // 100 channels are more than the converter to the mu-law candidate's PCM
    // format takes: the compressor refuses the stream and the player stops,
    // whether it was started on the main thread or on another one while its
    // clock thread already delivers blocks.
    tWAVEFORMATEX MuLaw{};
    MuLaw.wFormatTag = platform::acm::TagMuLaw;
    MuLaw.nChannels = 2;
    MuLaw.nSamplesPerSec = 11025;
    MuLaw.nAvgBytesPerSec = 22050;
    MuLaw.nBlockAlign = 2;
    MuLaw.wBitsPerSample = 8;
    for (bool OtherThread : {false, true}) {
        SCOPED_TRACE(OtherThread ? "started on another thread" : "started on the main thread");
        NewPlayer(false);
        auto* Compressor = Create<TSNAudioCompressor>(nullptr);
        Compressor->Compressions()->Add()->Format()->SetFormat(&MuLaw, sizeof MuLaw);
        TErrorRecorder Errors;
        Compressor->SetOnError(Errors.Event());
        auto* Down = Create<TBufferRecorder>(nullptr);
        auto* DownPin = Create<TDFPNBinarySinkPin>(Down, nullptr, Down->Event());
        DownPin->Connect(Compressor->OutputPin());
        Compressor->InputPin()->Connect(Player->GetOutputPin());
        const std::string Path = Write("wide.wav", Pcm16Wave(20000, 100, 11025));
        if (OtherThread) {
            std::thread([&] { Player->SetFileName(Path); }).join();
            for (int Tick = 0; Tick < 3; ++Tick)
                MMTimerFire(94);
        } else
            Player->SetFileName(Path);
        EXPECT_TRUE(PumpUntil([&] { return !Player->Opened(); })) << "the player was not stopped";
        EXPECT_EQ(Errors.Texts(), std::vector<std::string>{"Can't open codec : PCM 16 bit, 100 channels, 11025 Hz ."});
        EXPECT_EQ(Player->ClockGen(), nullptr);
        for (const std::string& Kind : Down->Kinds())
            EXPECT_EQ(Kind, "TPNStopOperation") << "nothing of the stream went downstream";
        Player->Free();
        Player = nullptr;
        ::Free(Compressor);
        ::Free(DownPin);
        ::Free(Down);
    }
}

// A slave's start (a sink downstream pumps) whose file does not open raised
// with its start flag still set: a master pump while paused then owed two
// blocks, and the resume after the next start sent three blocks at once.
TEST_F(PlayerFaultsTest, AFailedSlaveStartLeavesNoBlocksOwed) {
    Capture->TakePump = true;
    NewPlayer();
    EXPECT_THROW(Player->SetFileName(PathOf("missing.wav")), EDFException);
    Player->SetPaused(true);
    Capture->Pin()->Notify(NewOperation<TPNMasterPumpOperation>(Capture));
    Player->SetFileName(Write("a.wav", Pcm16Wave(50000, 2, 11025)));
    ASSERT_TRUE(Player->Opened());
    ASSERT_FALSE(Player->IsPump());
    EXPECT_EQ(Capture->Buffers(), 0);
    Player->SetPaused(false);
    EXPECT_EQ(Capture->Buffers(), 1) << "a resume pumps one block";
}

TEST_F(PlayerFaultsTest, ShortBlocksKeepAtLeastAMillisecond) {
    auto Fast = RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(1, 1, 192000, 192000, 1, 8)),
                                   RiffBuilder::Of("data", std::vector<Byte>(100, 128))});
    NewPlayer();
    Player->SetBufferSize(1);
    Player->SetFileName(Write("fast.wav", Fast));
    EXPECT_EQ(Player->FrameDelay(), 1) << "MulDiv(1, 1000, 192000) is 0";
    ASSERT_NE(Player->ClockGen(), nullptr);
    EXPECT_EQ(Player->ClockGen()->Interval(), 10000);
}

TEST_F(PlayerFaultsTest, StopOrPauseFromTheClockThreadDoesNotWaitForItself) {
    for (bool Pause : {false, true}) {
        SCOPED_TRACE(Pause ? "pause" : "stop");
        NewPlayer();
        Capture->OnBuffer = [&] {
            if (Capture->Buffers() == 2)
                Pause ? Player->Pause() : Player->Stop();
        };
        Player->SetFileName(Write("a.wav", Pcm16Wave(50000, 2, 11025)));
        for (int Block = 1; Block <= 2; ++Block) {
            MMTimerFire(94);
            ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() == Block; }));
        }
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; })) << "the generator freed itself";
        EXPECT_EQ(Player->ClockGen(), nullptr);
        MMTimerFire(500);
        EXPECT_EQ(Capture->Buffers(), 2);
        if (Pause) {
            Player->Resume();
            EXPECT_EQ(Capture->Buffers(), 3);
            EXPECT_NE(Player->ClockGen(), nullptr);
        } else {
            EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 1);
            EXPECT_FALSE(Player->Opened());
        }
        Capture->OnBuffer = nullptr;
        Player->Free();
        Player = nullptr;
        Capture->Clear();
    }
}

// Blocks on the clock thread while other threads stop and restart the player;
// run under the thread sanitizer.
TEST_F(PlayerFaultsTest, StopFromAnotherThreadWhilePlaying) {
    NewPlayer();
    Player->SetFileName(Write("a.wav", Pcm16Wave(200000, 2, 11025)));
    const std::uint32_t Seed = TestSeed();
    for (int Round = 0; Round < 20; ++Round) {
        Player->Start();
        ASSERT_TRUE(Player->Opened());
        const int Before = Capture->Buffers();
        std::atomic<bool> Done{false};
        std::thread Ticker([&] {
            while (!Done.load())
                MMTimerFire(93);
        });
        ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() > Before + int((Seed + Round) % 3); }));
        std::thread([&] { Player->Stop(); }).join();
        Done.store(true);
        Ticker.join();
        EXPECT_FALSE(Player->Opened());
        EXPECT_EQ(Player->ClockGen(), nullptr);
        ProcessPending();
    }
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
    EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 20);
}

// An OnStop handler that, when the file changes, waits for a handler on the
// clock thread that reads the player inside its delivery. Without a restart
// the old file once stopped under the write lock alone, so the read waited
// for the handler, which waited for the read (until its limit here). Both
// ways the read comes while OnStop waits, and the new file plays.
TEST_F(PlayerFaultsTest, OnStopMayWaitForAReadOnTheClockThreadWhenTheFileChanges) {
    struct TStopProbe {
        std::atomic<int> Calls{0};
        std::atomic<bool> ReadDone{false};
        bool SawRead = false;
        TTestLatch Entered{1};
        void Stopped(TObject*) {
            if (Calls.fetch_add(1) != 0)
                return;
            Entered.CountDown();
            SawRead = WaitUntil([&] { return ReadDone.load(); }, 3000);
        }
    };
    for (bool Restart : {false, true}) {
        SCOPED_TRACE(Restart ? "RestartOnNewFile" : "without a restart");
        TStopProbe Probe;
        TTestLatch InDelivery(1);
        NewPlayer();
        Player->SetRestartOnNewFile(Restart);
        Player->SetOnStop(MakeMethod<&TStopProbe::Stopped>(&Probe));
        Capture->OnBuffer = [&] {
            if (Capture->Buffers() != 1)
                return;
            InDelivery.CountDown();
            Probe.Entered.Wait(10000);
            Player->CurrentSample();
            Probe.ReadDone.store(true);
        };
        Player->SetFileName(Write("first.wav", Pcm16Wave(50000, 2, 11025)));
        MMTimerFire(94);
        ASSERT_TRUE(InDelivery.Wait(10000));
        const std::string Second = Write("second.wav", Pcm16Wave(50000, 1, 8000));
        Player->SetFileName(Second);
        EXPECT_TRUE(Probe.SawRead) << "OnStop waited for the read in vain";
        EXPECT_TRUE(Player->Opened());
        EXPECT_EQ(Player->WaveFormat().Format.nSamplesPerSec, 8000u);
        // Freed before the handlers' state goes.
        Player->Free();
        Player = nullptr;
        Capture->OnBuffer = nullptr;
        Capture->Clear();
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
    }
}

// New files of other block durations, without a restart, written from
// another thread and from the clock thread while blocks flow: each rebuild
// waits for the running block or, on the clock thread, leaves the old
// generator to free itself. Every switch runs OnStop with the player's lock
// given up while the others go on. Run under the thread sanitizer.
TEST_F(PlayerFaultsTest, NewFilesOfOtherBlockDurationsWhilePlaying) {
    NewPlayer();
    Player->SetRestartOnNewFile(false);
    Player->SetOnStop(MakeMethod<&PlayerFaultsTest::Stopped>(this));
    const std::string Files[] = {Write("a.wav", Pcm16Wave(200000, 2, 11025)),
                                 Write("b.wav", Pcm16Wave(200000, 1, 8000))};
    // Every third block the clock thread switches files itself. The count
    // is raised before the flag is read, so that once the flag is down and
    // the count is 0 no switch runs there any more.
    std::atomic<bool> FromClock{true};
    std::atomic<int> InHandler{0};
    std::atomic<int> ClockSwitches{0};
    Capture->OnBuffer = [&] {
        InHandler.fetch_add(1);
        if (FromClock.load() && Capture->Buffers() % 3 == 0)
            Player->SetFileName(Files[ClockSwitches.fetch_add(1) % 2]);
        InHandler.fetch_sub(1);
    };
    Player->SetFileName(Files[0]);
    ASSERT_TRUE(Player->Opened());
    std::atomic<bool> Done{false};
    std::thread Ticker([&] {
        while (!Done.load())
            MMTimerFire(10);
    });
    const std::uint32_t Seed = TestSeed();
    std::thread([&] {
        for (int Round = 0; Round < 20; ++Round) {
            const int Before = Capture->Buffers();
            EXPECT_TRUE(WaitUntil([&] { return Capture->Buffers() > Before + int((Seed + Round) % 3); }));
            Player->SetFileName(Files[Round % 2]);
        }
    }).join();
    FromClock.store(false);
    EXPECT_TRUE(WaitUntil([&] { return InHandler.load() == 0; }));
    Done.store(true);
    Ticker.join();
    EXPECT_GT(ClockSwitches.load(), 0);
    EXPECT_GT(Stops.load(), 0);
    // One generator, on the blocks of the file now playing; the stream ran on.
    auto IntervalOf = [&](const std::string& AName) { return AName == Files[0] ? 928798 : 1280000; };
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 1; }));
    ASSERT_NE(Player->ClockGen(), nullptr);
    EXPECT_EQ(Player->ClockGen()->Interval(), IntervalOf(Player->GetFileName()));
    const std::string Other = Player->GetFileName() == Files[0] ? Files[1] : Files[0];
    Player->SetFileName(Other);
    ASSERT_NE(Player->ClockGen(), nullptr);
    EXPECT_EQ(Player->ClockGen()->Interval(), IntervalOf(Other));
    EXPECT_TRUE(Player->Opened());
    EXPECT_EQ(Capture->Count("TPNStopOperation") + Capture->Count("TPNEndStopOperation"), 0);
    // Freed before the handler's state goes.
    Player->Free();
    Player = nullptr;
    Capture->OnBuffer = nullptr;
}

// BufferSize raised while a file plays once made the next refill of the
// carry-over buffer, which holds one block of the length the playback
// started with, write past its end. The playback keeps its block length;
// the new one comes with the next start.
TEST_F(PlayerFaultsTest, BufferSizeWrittenWhilePlayingTakesEffectAtTheNextStart) {
    const std::string File = Write("a.wav", Pcm16Wave(3000, 2, 11025));
    const std::vector<Byte> Whole = Pcm16Frames(3000, 2);
    auto* Piecewise = Create<TPiecewisePlayer>(nullptr);
    Player = Piecewise;
    Player->GetOutputPin()->Connect(Capture->Pin());
    Player->SetClockSource(csExternal);
    Player->SetBufferSize(256);
    Player->SetFileName(File);
    for (int I = 0; I < 3; ++I)
        Player->Pump();
    Player->SetBufferSize(4096);
    PumpToEnd();
    const std::vector<Integer> Blocks = Capture->BlockFrames();
    ASSERT_EQ(Blocks.size(), 12u);
    EXPECT_TRUE(std::all_of(Blocks.begin(), Blocks.end() - 1, [](Integer N) { return N == 256; }));
    EXPECT_EQ(Blocks.back(), 3000 - 11 * 256);
    EXPECT_EQ(Capture->FrameBytes(), Whole);

    Capture->Clear();
    Player->Start();
    PumpToEnd();
    EXPECT_EQ(Capture->BlockFrames(), std::vector<Integer>{3000});
    EXPECT_EQ(Capture->FrameBytes(), Whole);
}

} // namespace
