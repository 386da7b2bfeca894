// The wave-file player on files the tests write: blocks on the clock, the
// stop at the end on the main thread, loop, segment, pause and resume, master
// pumps, progress, times, open errors and the faults it mends.
#include <cstring>
#include <thread>

#include "PlayerTestSupport.h"
#include "streaming/DFGenericFilter.h"
#include "tests/support/ErrorEventSupport.h"

using namespace playertest;

namespace {

// Adds OnStop and OnProgress handlers that record how often they ran and on which thread.
class WavePlayerTest : public PlayerFixture {
public:
    // Records the thread OnStop ran on.
    void Stopped(TObject*) {
        // Atomic because the stop can arrive while the test polls Stops from its own loop.
        StopThread = CurrentThreadId();
        ++Stops;
    }
    // Keeps each call's first sample, last sample and current sample, in call order.
    void Progress(TObject*, Int64 First, Int64 Last, Int64 Sample) {
        ProgressCalls.push_back({First, Last, Sample});
        ProgressThread = CurrentThreadId();
    }
protected:
    std::atomic<Cardinal> StopThread{0};
    std::atomic<int> Stops{0};
    std::vector<std::array<Int64, 3>> ProgressCalls;
    Cardinal ProgressThread = 0;

    // Starts the 5000-frame stereo file on the manual clock.
    void StartStereo(bool ALoop = false) {
        // The handler and loop are set before SetFileName, which opens the file and, on the
        // default clock, gives the player its clock generator.
        NewPlayer();
        Player->SetOnStop(MakeMethod<&WavePlayerTest::Stopped>(this));
        Player->SetLoop(ALoop);
        Player->SetFileName(Write("a.wav", Pcm16Wave(5000, 2, 11025)));
    }
    // Fires ATicks ticks and waits until ABuffers blocks have arrived.
    bool TickTo(Cardinal ATicks, int ABuffers) {
        // Each fired tick is one manual millisecond; blocks arrive on the clock thread, so the
        // count is awaited, not read at once.
        MMTimerFire(ATicks);
        return WaitUntil([&] { return Capture->Buffers() == ABuffers; });
    }
};

TEST_F(WavePlayerTest, PlaysBlocksOnTheClockThroughAFilterThenStopsOnTheMainThread) {
    // Player -> generic filter (a byte view of each block) -> capture.
    NewPlayer(false);
    // The filter sits between player and capture, so delivery through a downstream filter is
    // checked too.
    auto* Filter = Create<TDFGenericFilter>(nullptr);
    Player->GetOutputPin()->Connect(Filter->InputPin());
    Filter->OutputPin()->Connect(Capture->BinaryPin());
    Player->SetOnStop(MakeMethod<&WavePlayerTest::Stopped>(this));
    Player->SetFileName(Write("a.wav", Pcm16Wave(5000, 2, 11025)));
    ASSERT_TRUE(Player->Opened());
    // 44100 is the file's byte rate (11025 Hz x 4 bytes per stereo frame), so this is also 1024
    // frames x 1000 / 11025, the form that gives 128 at 8000 Hz and 46 at 22050 Hz in the format
    // test.
    EXPECT_EQ(Player->FrameDelay(), 93) << "MulDiv(4 x 1024, 1000, 44100)";
    TDFClockGen* Gen = Player->ClockGen();
    ASSERT_NE(Gen, nullptr);
    EXPECT_EQ(Gen->Name(), "SNWavePlayer1.TDFClockGen");
    // Interval is in 100 ns units: 4096 x 10^7 / 44100 = 928798.18, truncated.
    EXPECT_EQ(Gen->Interval(), 928798) << "the block's exact duration, 4 x 1024 x 10^7 / 44100";
    Int64 Fired = 0;
    for (int Block = 1; Block <= 5; ++Block) {
        // Block N comes on the first tick past N x 92.8798 ms: 93, 186, 279, 372, 465.
        const Int64 Due = Block * 928798 / 10000 + 1;
        // Fires up to one tick short of the due tick, and the checks below show that nothing is
        // early or waiting.
        MMTimerFire(Cardinal(Due - 1 - Fired));
        EXPECT_EQ(Gen->PendingReleases(), 0);
        EXPECT_EQ(Capture->Buffers(), Block - 1);
        // The one tick left releases exactly block N.
        ASSERT_TRUE(TickTo(1, Block)) << "block " << Block;
        Fired = Due;
        EXPECT_NE(Capture->BufferThread(), MainThreadID()) << "blocks come on the clock thread";
    }
    // 5000 frames = 4 x 1024 + 904.
    EXPECT_EQ(Capture->BlockFrames(), (std::vector<Integer>{1024, 1024, 1024, 1024, 904}));
    EXPECT_EQ(Capture->FrameBytes(), Pcm16Frames(5000, 2));
    // OnStop is posted to the main thread, so the main loop has to be pumped until it runs.
    ASSERT_TRUE(PumpUntil([&] { return Stops.load() == 1; }));
    EXPECT_EQ(StopThread.load(), MainThreadID());
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"TPNStartWaveOperation", "TPNSuppliedBufferOperation",
                                                 "TPNSuppliedBufferOperation", "TPNSuppliedBufferOperation",
                                                 "TPNSuppliedBufferOperation", "TPNSuppliedBufferOperation",
                                                 "TPNEndStopOperation"}));
    // At the end the player has disabled itself, closed the file and dropped its clock.
    EXPECT_FALSE(Player->GetEnabled());
    EXPECT_FALSE(Player->Opened());
    EXPECT_EQ(Player->ClockGen(), nullptr);
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
    // The announced format: the file's, made extensible.
    TPNStartWaveOperation* Start = nullptr;
    // Keeps the first start operation among all deliveries.
    for (const TBufferDelivery& D : Capture->Deliveries())
        Start = Start ? Start : OperationOf<TPNStartWaveOperation>(D.Operation);
    ASSERT_NE(Start, nullptr);
    EXPECT_EQ(Start->WaveFormat.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(Start->WaveFormat.Format.nSamplesPerSec, 11025u);
    // Front left plus front right, the mask for two channels.
    EXPECT_EQ(Start->WaveFormat.dwChannelMask, 3u);
    Player->Free();
    // Cleared so that TearDown does not free the player a second time, and the player goes before
    // the filter it feeds.
    Player = nullptr;
    Filter->Free();
}

TEST_F(WavePlayerTest, LoopAndSegmentChooseTheFramesSent) {
    const auto All = Pcm16Frames(5000, 2);
    auto Frames = [&](int First, int Count) {
        // Four bytes per 16-bit stereo frame.
        return std::vector<Byte>(All.begin() + First * 4, All.begin() + (First + Count) * 4);
    };
    struct TCase {
        const char* What;
        bool Loop;
        Int64 SegmentStart, SegmentStop; // segment used when SegmentStop >= 0
        int Blocks;                      // blocks pumped
        std::vector<Integer> Sizes;
        std::vector<Byte> Data;
        bool Ends;
    };
    // The whole file and then frames 0 to 1023 again: the sixth pump follows the 904-frame block
    // and starts over at frame 0.
    std::vector<Byte> Looped = All;
    const auto Head = Frames(0, 1024);
    Looped.insert(Looped.end(), Head.begin(), Head.end());
    const TCase Cases[] = {
        {"loop continues at frame 0 without a stop", true, 0, -1, 6, {1024, 1024, 1024, 1024, 904, 1024}, Looped,
         false},
        // The block that crosses frame 3000 is sent whole.
        {"segment 1000 to 3000", false, 1000, 3000, 3, {1024, 1024}, Frames(1000, 2048), true},
        {"segment past the end is cut to the file", false, 4500, 9000, 2, {500}, Frames(4500, 500), true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        NewPlayer();
        Player->SetClockSource(csExternal);
        Player->SetLoop(C.Loop);
        if (C.SegmentStop >= 0) {
            Player->GetPlaySegment()->SetEnabled(true);
            Player->GetPlaySegment()->SetStopSample(C.SegmentStop);
            Player->GetPlaySegment()->SetStartSample(C.SegmentStart);
        }
        Player->SetFileName(Write("a.wav", Pcm16Wave(5000, 2, 11025)));
        for (int I = 0; I < C.Blocks; ++I)
            Player->Pump();
        // The end stop reaches the capture only once the main thread's pending messages are
        // processed.
        ProcessPending();
        EXPECT_EQ(Capture->BlockFrames(), C.Sizes);
        EXPECT_EQ(Capture->FrameBytes(), C.Data);
        EXPECT_EQ(Capture->Count("TPNEndStopOperation"), C.Ends ? 1 : 0);
        Player->Free();
        Player = nullptr;
        Capture->Clear();
    }
}

TEST_F(WavePlayerTest, SegmentWritersKeepStartAtMostStop) {
    struct TCase {
        const char* What;
        Int64 Start, Stop; // written in this order
        Int64 WantStart, WantStop;
    };
    const TCase Cases[] = {
        {"start above stop moves stop up", 500, -1, 500, 500},
        {"negative stop becomes 0 and moves start down", -1, -5, 0, 0},
        {"negative start becomes 0", -7, -1, 0, 100},
        {"stop below start moves start down", 80, 20, 20, 20},
    };
    NewPlayer(false);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TSNAudioPlayerSegment* S = Player->GetPlaySegment();
        // Each case starts from the segment 0 to 100.
        S->SetStartSample(0);
        S->SetStopSample(100);
        // Trace of the second case: start -1 becomes 0; stop -5 becomes 0, and start, already 0,
        // stays at most stop.
        S->SetStartSample(C.Start);
        // -1 marks a case that writes no stop, so a stop of -1 itself is not written here.
        if (C.Stop != -1)
            S->SetStopSample(C.Stop);
        EXPECT_EQ(S->GetStartSample(), C.WantStart);
        EXPECT_EQ(S->GetStopSample(), C.WantStop);
    }
}

TEST_F(WavePlayerTest, PauseStopsTheClockAndResumePumpsAtOnce) {
    StartStereo();
    // The first block is due at tick 93, so 94 ticks deliver it.
    ASSERT_TRUE(TickTo(94, 1));
    Player->SetPaused(true);
    // Pausing drops the clock generator; no ticks reach the player while it is paused.
    EXPECT_EQ(Player->ClockGen(), nullptr);
    EXPECT_TRUE(Player->GetPausePin()->Value());
    Player->SetPaused(true); // unchanged: nothing more
    EXPECT_EQ(Capture->Count("TPNDFPauseOperation"), 1);
    // With no clock, 500 ticks deliver nothing.
    MMTimerFire(500);
    EXPECT_EQ(Capture->Buffers(), 1);
    // Resuming sends the resume and one block before it returns, then makes a new clock.
    Player->SetPaused(false);
    EXPECT_EQ(Capture->Count("TPNDFResumeOperation"), 1);
    EXPECT_EQ(Capture->Buffers(), 2) << "one block at once, on the resuming thread";
    ASSERT_NE(Player->ClockGen(), nullptr);
    EXPECT_TRUE(TickTo(94, 3)) << "the clock runs again";
    const auto Kinds = this->Kinds();
    // Entries 0 and 1 are the start and the first block, so the pause, resume and resumed block
    // follow at 2 to 4.
    EXPECT_EQ(std::vector<std::string>(Kinds.begin() + 2, Kinds.begin() + 5),
              (std::vector<std::string>{"TPNDFPauseOperation", "TPNDFResumeOperation", "TPNSuppliedBufferOperation"}));
}

// Close ends the stream and closes the file; the clock generator once ticked
// on for the closed player until Stop or Free.
TEST_F(WavePlayerTest, CloseEndsTheStreamAndRemovesTheClock) {
    StartStereo();
    ASSERT_TRUE(TickTo(94, 1));
    Player->Close();
    EXPECT_FALSE(Player->Opened());
    EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 1);
    EXPECT_EQ(Player->ClockGen(), nullptr);
    // Clock generators end on their own threads, so their count is awaited.
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "a clock generator outlived the close";
}

TEST_F(WavePlayerTest, MasterPumpGetsOneBlockPerDistinctOperation) {
    // With TakePump set, the player stays no pump and gets no clock, as the checks below show.
    Capture->TakePump = true;
    NewPlayer();
    Player->SetFileName(Write("a.wav", Pcm16Wave(5000, 2, 11025)));
    EXPECT_FALSE(Player->IsPump());
    EXPECT_EQ(Player->ClockGen(), nullptr) << "a slave has no clock";
    EXPECT_EQ(Capture->Count("TPNStartPumpOperation"), 1);
    IPtr<IPNNotifyOperation> First = NewOperation<TPNMasterPumpOperation>(Capture);
    IPtr<IPNNotifyOperation> Second = NewOperation<TPNMasterPumpOperation>(Capture);
    IPtr<IPNNotifyOperation> Stranger = NewOperation<TPNMasterPumpOperation>(nullptr);
    struct TStep {
        IPtr<IPNNotifyOperation> Op;
        int Buffers;
    };
    // A repeat of the last operation gives nothing, an operation from another source gives
    // nothing, and First after Second gives a block again: only the last operation is remembered,
    // as the counts 1, 1, 2, 2, 2, 3 show.
    const TStep Steps[] = {{First, 1}, {First, 1}, {Second, 2}, {Second, 2}, {Stranger, 2}, {First, 3}};
    for (const TStep& S : Steps) {
        Capture->Pin()->Notify(S.Op);
        EXPECT_EQ(Capture->Buffers(), S.Buffers);
    }
    EXPECT_EQ(Capture->Count("TPNMasterPumpOperation"), 0) << "master pumps are not passed on";
    // After a stop and a new start the first request always gives a block.
    Player->Stop();
    Player->Start();
    Capture->Pin()->Notify(First);
    EXPECT_EQ(Capture->Buffers(), 4);
}

TEST_F(WavePlayerTest, ProgressRunsOnTheMainThread) {
    NewPlayer();
    Player->SetClockSource(csExternal);
    Player->SetOnProgress(MakeMethod<&WavePlayerTest::Progress>(this));
    Player->SetFileName(Write("a.wav", Pcm16Wave(5000, 2, 11025)));
    // The pump runs on another thread; its progress is posted to the main thread, so nothing is
    // recorded until ProcessPending.
    std::thread([&] { Player->Pump(); }).join();
    EXPECT_TRUE(ProgressCalls.empty());
    ProcessPending();
    ASSERT_EQ(ProgressCalls.size(), 1u);
    // First sample 0, last sample 4999 of the 5000 frames, and 1024 after one block.
    EXPECT_EQ(ProgressCalls[0], (std::array<Int64, 3>{0, 4999, 1024}));
    EXPECT_EQ(ProgressThread, MainThreadID());
    EXPECT_EQ(Player->GetProgressPin()->State().Value, 1024);
    EXPECT_EQ(Player->GetProgressPin()->State().Max, 4999);
}

TEST_F(WavePlayerTest, TimesAndTheClosedFormat) {
    NewPlayer();
    const TSNWaveFormatExtensible Closed = Player->WaveFormat();
    EXPECT_EQ(std::memcmp(&Closed, std::vector<Byte>(40, 0).data(), 40), 0) << "40 zero bytes while closed";
    EXPECT_EQ(Player->CurrentTime(), 0);
    Player->SetClockSource(csExternal);
    // 44100 mono frames at 11025 Hz, 4 seconds.
    Player->SetFileName(Write("a.wav", Pcm16Wave(44100, 1, 11025)));
    struct TCase {
        Int64 Sample, Time;
    };
    // Times are in 100 ns units: 22050 / 11025 = 2 s = 20000000, and sample 1 gives 10^7 / 11025 =
    // 907.03, truncated to 907.
    const TCase Cases[] = {{22050, 20000000}, {0, 0}, {11025, 10000000}, {1, 907}};
    for (const TCase& C : Cases) {
        Player->SetCurrentSample(C.Sample);
        EXPECT_EQ(Player->CurrentTime(), C.Time) << C.Sample;
    }
    // Four samples written, four flushes.
    EXPECT_EQ(Capture->Count("TPNFlushStreamOperation"), 4) << "a flush per sample written";
    Player->SetCurrentTime(20000000);
    EXPECT_EQ(Player->CurrentSample(), 22050);
    EXPECT_EQ(Capture->Count("TPNFlushStreamOperation"), 4) << "writing a time sends no flush";
    // 44100 / 11025 = 4 s.
    EXPECT_EQ(Player->DurationTime(), 40000000);
    EXPECT_EQ(Player->SamplesCount(), 44100);
    // The block after a seek starts at the frame sought.
    Player->Pump();
    // The sought frame is 22050, so the block is frames 22050 to 23073; mono frames take 2 bytes
    // each.
    const auto Want = Pcm16Frames(23074, 1);
    EXPECT_EQ(Capture->FrameBytes(), std::vector<Byte>(Want.begin() + 22050 * 2, Want.end()));
}

TEST_F(WavePlayerTest, OpenErrorsGiveTheirMessageAndLeaveThePlayerClosed) {
    auto Truncated = Pcm16Wave(100, 2, 11025);
    // Cut to 30 bytes, the file ends inside its format chunk.
    Truncated.resize(30);
    auto ZeroRate = RiffBuilder::Wave(
        {RiffBuilder::Of("fmt ", RiffBuilder::Fmt(1, 2, 0, 0, 4, 16)), RiffBuilder::Of("data", Pcm16Frames(10, 2))});
    // A format tag for which the player has no codec.
    auto Mp3 = RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(0x55, 2, 44100, 16000, 1, 0, 0)),
                                  RiffBuilder::Of("data", std::vector<Byte>(400, 0x5A))});
    struct TCase {
        const char* What;
        std::string Path;
        std::string Message; // %s stands for the path
    };
    const TCase Cases[] = {
        {"missing file", PathOf("nope.wav"), "Can't open file : %s . No such file or directory - 2147794946 - 8004c002"},
        {"truncated file", Write("cut.wav", Truncated),
         "Can't open file : %s . the format chunk is cut short - 2147794947 - 8004c003"},
        {"zero rate", Write("zero.wav", ZeroRate),
         "Can't open file : %s . nSamplesPerSec is 0 - 2147794947 - 8004c003"},
        // An undecodable file is refused, never sent as PCM.
        {"no codec for the tag", Write("mp3.wav", Mp3), "Can't open codec : %s . - 512 - 200"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        std::string Want = C.Message;
        // The path goes where %s stands, so each expected message names its own file.
        Want.replace(Want.find("%s"), 2, C.Path);
        NewPlayer();
        // Without OnError, a failed open raises EDFException with the full message.
        try {
            Player->SetFileName(C.Path);
            ADD_FAILURE() << "no exception";
        } catch (const EDFException& E) {
            EXPECT_EQ(E.Message(), Want);
        }
        EXPECT_FALSE(Player->Opened());
        EXPECT_EQ(Player->ClockGen(), nullptr);
        EXPECT_EQ(Capture->Count("TPNStartWaveOperation"), 0);
        // With OnError handling it, the same text and code arrive there and nothing is raised.
        TErrorRecorder Errors;
        // The name is emptied, then the same path is set again with OnError attached.
        Player->SetFileName("");
        Player->SetOnError(Errors.Event());
        Player->SetFileName(C.Path);
        const auto Reports = Errors.Reports();
        ASSERT_EQ(Reports.size(), 1u);
        char Code[48];
        // The message ends with the code in decimal and in hex, e.g. 2147794946 and 8004c002.
        std::snprintf(Code, sizeof Code, " - %u - %x", Cardinal(Reports[0].Code), Cardinal(Reports[0].Code));
        // The reported text and code make up the same string that was raised.
        EXPECT_EQ(Reports[0].Text + Code, Want);
        EXPECT_FALSE(Player->Opened());
        Player->Free();
        Player = nullptr;
        Capture->Clear();
    }
}

TEST_F(WavePlayerTest, FormatsAreAnnouncedAsExtensiblePcm) {
    // 12 valid bits in a 16-bit container, announced as 16 bits with 12 valid.
    auto Twelve = RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(1, 1, 8000, 16000, 2, 12)),
                                     RiffBuilder::Of("data", Pcm16Frames(10, 1))});
    // IMA ADPCM 22050 Hz mono: 512-byte blocks of 1017 frames.
    auto Ima = RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(0x11, 1, 22050, 11100, 512, 4, 2, {0xF9, 0x03})),
                                  RiffBuilder::Of("data", std::vector<Byte>(512 * 2, 0x11))});
    struct TCase {
        const char* What;
        std::vector<Byte> File;
        Word Bits, ValidBits, Channels;
        Cardinal Mask;
        Integer Delay;
        bool Decoding;
    };
    // Each delay is 1024 frames x 1000 / rate: 128 at 8000 Hz, 93 at 11025 Hz, 46 at 22050 Hz.
    const TCase Cases[] = {
        {"12-bit PCM", Twelve, 16, 12, 1, 1, 128, false},
        {"stereo PCM", Pcm16Wave(10, 2, 11025), 16, 16, 2, 3, 93, false},
        {"IMA ADPCM decoded to 16 bits", Ima, 16, 16, 1, 1, 46, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        NewPlayer();
        Player->SetClockSource(csExternal);
        Player->SetFileName(Write("f.wav", C.File));
        const TSNWaveFormatExtensible F = Player->WaveFormat();
        EXPECT_EQ(F.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(F.Format.wBitsPerSample, C.Bits);
        EXPECT_EQ(F.wValidBitsPerSample, C.ValidBits);
        EXPECT_EQ(F.Format.nChannels, C.Channels);
        EXPECT_EQ(F.dwChannelMask, C.Mask);
        EXPECT_EQ(F.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
        EXPECT_EQ(Player->FrameDelay(), C.Delay);
        // Only the ADPCM file is decoded; PCM files are sent as read.
        EXPECT_EQ(Player->Decoding(), C.Decoding);
        Player->Free();
        Player = nullptr;
    }
}

} // namespace
