// The audio output against the wave-out layer's WAV-file sink and its event
// log: prefill, short streams, the queue gate, flush, reopening, enabling,
// errors, master pumping and the clock output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "AudioOutTestSupport.h"
#include "audio/SNWavePlayer.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MessageLoopSupport.h"
#include "tests/support/PrimitiveTableSupport.h"
#include "tests/support/ThreadTestSupport.h"
#include "tests/support/WaveReaders.h"
#include "tools/demowav/DemoWave.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

const auto* Env = ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&AudioStartup, &AudioShutdown>);

// Log entries before the first AEntry (all when there is none).
std::vector<std::string> Before(const std::vector<std::string>& ALog, const std::string& AEntry) {
    auto It = std::find(ALog.begin(), ALog.end(), AEntry);
    return {ALog.begin(), It};
}

std::size_t CountOf(const std::vector<std::string>& ALog, const std::string& AEntry) {
    return static_cast<std::size_t>(std::count(ALog.begin(), ALog.end(), AEntry));
}

// 1024-frame buffers at 11025 Hz count 92 ms each; the device starts once
// more than PrefillInterval ms are there.
TEST(SNAudioOut, PrefillStartsTheDeviceAfterEnoughAudio) {
    struct TCase {
        Cardinal Prefill;
        std::size_t BuffersBeforeRestart;
    };
    for (const TCase C : {TCase{300, 4}, TCase{0, 1}, TCase{368, 5}}) {
        SCOPED_TRACE(C.Prefill);
        TAudioOutRig Rig;
        Rig.Out->SetPrefillInterval(C.Prefill);
        Rig.StartWave();
        EXPECT_TRUE(Rig.Out->IsOpen());
        for (std::size_t I = 1; I < C.BuffersBeforeRestart; ++I)
            Rig.Send(1024, I);
        EXPECT_TRUE(Rig.Find("restart").empty());
        EXPECT_TRUE(Rig.Out->IsPaused());
        Rig.Send(1024, 99);
        EXPECT_FALSE(Rig.Out->IsPaused());
        const std::vector<std::string> Log = Rig.Log();
        ASSERT_GE(Log.size(), 2u);
        EXPECT_EQ(Log[0], "open 65534 2 11025 16");
        EXPECT_EQ(Log[1], "pause");
        EXPECT_EQ(CountOf(Before(Log, "restart"), "write 4096"), C.BuffersBeforeRestart);
        EXPECT_EQ(Rig.Find("restart").size(), 1u);
        Rig.Stop();
        ASSERT_TRUE(Rig.WaitAllPlayed());
        // The file holds exactly the samples sent (its sizes are kept current).
        EXPECT_EQ(WavData(ReadWholeFile(Rig.File())), Rig.Sent);
    }
}

// Two buffers and a stop: the stop starts the paused device, both play, and
// the clock output ticks once per played buffer. Also through ALSA's null PCM.
TEST(SNAudioOut, ShortStreamPlaysOutAtTheStop) {
    for (const std::string Target : {"", "alsa:null"}) {
        SCOPED_TRACE(Target.empty() ? "file sink" : Target);
        TAudioOutRig Rig(Target);
        auto* Clock = Create<TClockCounter>(Rig.Form);
        ASSERT_TRUE(Clock->Pin()->Connect(Rig.Out->ClockOutputPin()));
        Rig.StartWave();
        if (!Rig.Out->IsOpen()) {
            ASSERT_FALSE(Target.empty());
            GTEST_SKIP() << "ALSA cannot open its null PCM here: " << WaveOutLastError();
        }
        Rig.Send(1024, 1);
        Rig.Send(1024, 2);
        EXPECT_TRUE(Rig.Out->IsPaused());
        Rig.Stop();
        EXPECT_FALSE(Rig.Out->IsPaused());
        ASSERT_TRUE(Rig.WaitAllPlayed());
        EXPECT_TRUE(WaitUntil([&] { return Clock->Ticks == 2; }));
        EXPECT_EQ(Rig.Out->PendingStops(), 0);
        if (Target.empty()) {
            EXPECT_EQ(CountOf(Before(Rig.Log(), "restart"), "write 4096"), 2u);
            EXPECT_EQ(WavData(ReadWholeFile(Rig.File())), Rig.Sent);
        }
    }
}

// Once playing, a buffer that arrives while the device holds two or more
// waits in the queue and follows when one comes back; with at most one at
// the device it goes at once.
TEST(SNAudioOut, OncePlayingABufferWaitsWhileTheDeviceHoldsTwo) {
    const std::string Path = AudioOutTempPath("gate");
    TAudioOutRig Rig("file:" + Path); // real time: 128 ms per buffer
    Rig.StartWave(2, 8000);
    for (int I = 0; I < 3; ++I) // 384 ms > 300: playing
        Rig.Send(1024, I);
    ASSERT_FALSE(Rig.Out->IsPaused());
    ASSERT_GE(Rig.Out->BuffersAtDevice(), 2);
    Rig.Send(1024, 3);
    EXPECT_EQ(Rig.Out->QueuedOperations(), 1);
    EXPECT_EQ(CountOf(WaveFileSinkLog(Path), "write 4096"), 3u);
    // Written from the wave thread after a buffer came back.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(WaveFileSinkLog(Path), "write 4096") == 4; }));
    const std::vector<std::string> Log = WaveFileSinkLog(Path);
    const auto FourthWrite = std::find_if(Log.begin(), Log.end(), [&, N = 0](const std::string& E) mutable {
        return E == "write 4096" && ++N == 4;
    });
    EXPECT_NE(std::find(Log.begin(), FourthWrite, "done 4096"), FourthWrite) << "written before any buffer came back";
    ASSERT_TRUE(WaitUntil([&] { return Rig.Out->BuffersAtDevice() <= 1; }));
    Rig.Send(1024, 4);
    EXPECT_EQ(Rig.Out->QueuedOperations(), 0);
    EXPECT_EQ(CountOf(WaveFileSinkLog(Path), "write 4096"), 5u);
    Rig.Stop();
    ASSERT_TRUE(Rig.WaitAllPlayed());
    EXPECT_EQ(WavData(ReadWholeFile(Path)), Rig.Sent);
    std::filesystem::remove(Path);
}

// Flush: queued buffers go, the device is reset and paused, returned
// buffers are freed, and the prefill starts again.
TEST(SNAudioOut, FlushResetsAndRestartsThePrefill) {
    const std::string Path = AudioOutTempPath("flush");
    TAudioOutRig Rig("file:" + Path);
    Rig.StartWave(2, 8000);
    for (int I = 0; I < 4; ++I)
        Rig.Send(1024, I);
    ASSERT_FALSE(Rig.Out->IsPaused());
    Rig.Send(NewOperation<TPNFlushStreamOperation>());
    EXPECT_EQ(Rig.Out->QueuedOperations(), 0);
    EXPECT_TRUE(Rig.Out->IsPaused());
    const std::vector<std::string> Log = WaveFileSinkLog(Path);
    const auto Reset = std::find(Log.begin(), Log.end(), "reset");
    ASSERT_NE(Reset, Log.end());
    EXPECT_NE(std::find(Reset, Log.end(), "pause"), Log.end()) << "paused after the reset";
    ASSERT_TRUE(WaitUntil([&] { return Rig.Out->BuffersAtDevice() == 0; }));
    for (int I = 0; I < 2; ++I)
        Rig.Send(1024, 10 + I);
    EXPECT_TRUE(Rig.Out->IsPaused()) << "256 ms is not enough after a flush";
    Rig.Send(1024, 12);
    EXPECT_FALSE(Rig.Out->IsPaused());
    Rig.Stop();
    ASSERT_TRUE(Rig.WaitAllPlayed());
    std::filesystem::remove(Path);
}

// A stop during the prefill restarts the device, which sends the pumps owed
// upstream with the output's lock given up. A flush on the main thread while
// such a pump is upstream finds the stop queued and counted, so once the
// stop is handled no stop is pending, and none is counted below zero.
TEST(SNAudioOut, FlushWhileAStopRestartsTheDeviceKeepsTheStopCounted) {
    TAudioOutRig Rig;
    Rig.Out->MasterPumping()->FEnabled = true;
    Rig.Send(NewOperation<TPNPumpRequestOperation>());
    ASSERT_TRUE(Rig.Out->IsPump());
    Rig.StartWave(2, 11025);
    Rig.Send(1024, 1); // 92 ms: the device stays paused
    Rig.Out->Flush();  // the buffer comes back while paused and owes a pump
    ASSERT_TRUE(WaitUntil([&] { return Rig.Out->BuffersAtDevice() == 0; }));
    ASSERT_EQ(Rig.Out->MissedPumps(), 1);

    TTestLatch PumpUpstream(1), Flushed(1);
    std::atomic<Cardinal> ProducerThread{0};
    Rig.Source->OnMasterPump = [&] {
        if (CurrentThreadId() == ProducerThread) {
            PumpUpstream.CountDown();
            Flushed.Wait();
        }
    };
    std::thread Producer([&] {
        ProducerThread = CurrentThreadId();
        Rig.Stop();
    });
    const bool Upstream = PumpUpstream.Wait();
    if (Upstream)
        Rig.Out->Flush();
    Flushed.CountDown();
    Producer.join();
    ASSERT_TRUE(Upstream) << "the stop sent no pump upstream";
    ASSERT_TRUE(Rig.WaitAllPlayed());
    EXPECT_EQ(Rig.Out->PendingStops(), 0);
    EXPECT_TRUE(Rig.Out->WaitPlayedOut(10000)) << "the stop ended the stream";
}

// A start-wave after a stop, or while the last stream still plays, closes
// the device and opens it again with the new format (the WAV-file device
// then writes a numbered file beside the first when that holds data).
TEST(SNAudioOut, StartWaveReopensWithTheNewFormat) {
    for (bool StopFirst : {true, false}) {
        SCOPED_TRACE(StopFirst ? "after a stop" : "while playing");
        TAudioOutRig Rig;
        Rig.StartWave(2, 11025);
        for (int I = 0; I < 5; ++I)
            Rig.Send(1024, I);
        if (StopFirst)
            Rig.Stop();
        Rig.StartWave(1, 8000);
        EXPECT_EQ(Rig.Out->PendingStops(), 0);
        ASSERT_FALSE(Rig.Log().empty());
        EXPECT_EQ(Rig.Log()[0], "open 65534 1 8000 16");
        Rig.Send(500, 7);
        Rig.Stop();
        ASSERT_TRUE(Rig.WaitAllPlayed());
        EXPECT_EQ(WavData(ReadWholeFile(Rig.StreamFile())), Rig.Sent);
    }
}

// A start-wave that reaches the output on the wave thread (a chain pumped by
// the device) is finished on the main thread; a flush meanwhile keeps it.
TEST(SNAudioOut, StartWaveOnTheWaveThreadIsFinishedOnTheMainThread) {
    TAudioOutRig Rig;
    Rig.Out->MasterPumping()->FEnabled = true;
    auto Request = NewOperation<TPNPumpRequestOperation>();
    Rig.Send(Request);
    ASSERT_TRUE(Rig.Out->IsPump());
    Rig.StartWave(2, 11025);
    const TSNWaveFormatExtensible Next = PcmWaveFormat(1, 8000, 16);
    std::atomic<bool> Armed{true};
    std::atomic<Cardinal> SentOn{0};
    Rig.Source->OnMasterPump = [&] {
        if (Armed.exchange(false)) {
            SentOn = CurrentThreadId();
            Rig.Send(NewOperation<TPNStartWaveOperation>(&Next, false));
        }
    };
    Rig.Out->SetPrefillInterval(0);
    Rig.Send(1024, 1); // plays at once; its return pumps upstream on the wave thread
    ASSERT_TRUE(WaitUntil([&] { return SentOn != 0 && Rig.Out->QueuedOperations() == 1; }));
    EXPECT_NE(SentOn.load(), CurrentThreadId());
    EXPECT_EQ(Rig.Log()[0], "open 65534 2 11025 16") << "not reopened on the wave thread";
    EXPECT_EQ(Rig.Out->PendingStops(), 1);
    Rig.Out->Flush();
    EXPECT_EQ(Rig.Out->QueuedOperations(), 1) << "the start-wave stays queued";
    EXPECT_EQ(Rig.Out->PendingStops(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Rig.Out->QueuedOperations() == 0; }));
    EXPECT_EQ(Rig.Log()[0], "open 65534 1 8000 16");
    EXPECT_EQ(Rig.Out->PendingStops(), 0);
}

// While disabled a start-wave only leaves its format; enabling opens the
// device with it (paused).
TEST(SNAudioOut, DisabledThenEnabled) {
    TAudioOutRig Rig;
    Rig.Out->SetEnabled(false);
    Rig.StartWave(1, 8000);
    EXPECT_FALSE(Rig.Out->IsOpen());
    EXPECT_TRUE(Rig.Out->HasWaveFormat());
    Rig.Send(1024, 1);
    EXPECT_EQ(Rig.Out->BuffersAtDevice(), 0);
    EXPECT_EQ(Rig.Out->QueuedOperations(), 0);
    Rig.Out->SetEnabled(true);
    EXPECT_TRUE(Rig.Out->IsOpen());
    EXPECT_TRUE(Rig.Out->IsPaused());
    ASSERT_FALSE(Rig.Log().empty());
    EXPECT_EQ(Rig.Log()[0], "open 65534 1 8000 16");
    // A stop while disabled forgets the format.
    Rig.Out->SetEnabled(false);
    Rig.Stop();
    EXPECT_FALSE(Rig.Out->HasWaveFormat());
}

TEST(SNAudioOut, ErrorTextCarriesTheCodeInDecimalAndHex) {
    struct TCase {
        Integer Code;
        const char* Message;
    };
    const TCase Cases[] = {
        {26, "Can't open audio device. - 26 - 1a"},
        {4, "Can't open audio device. - 4 - 4"},
        {255, "Can't open audio device. - 255 - ff"},
        {-1, "Can't open audio device. - 4294967295 - ffffffff"},
    };
    TAudioOutRig Rig;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Code);
        Rig.HandleErrors = false;
        try {
            Rig.Out->ReportError("Can't open audio device.", C.Code);
            ADD_FAILURE() << "nothing raised";
        } catch (const EDFException& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
        Rig.HandleErrors = true;
        EXPECT_NO_THROW(Rig.Out->ReportError("Can't open audio device.", C.Code));
    }
    EXPECT_EQ(Rig.Errors.size(), 8u) << "OnError sees every error, handled or not";
}

// A device that does not open leaves the output closed: later buffers are
// dropped, not written to a device that is not there, and the queue does
// not grow; the format is kept for a later reopen.
TEST(SNAudioOut, FailedOpenLeavesTheOutputClosed) {
    TAudioOutRig Rig("fail:26");
    Rig.StartWave();
    ASSERT_EQ(Rig.Errors.size(), 1u);
    EXPECT_EQ(Rig.Errors[0].Text, "Can't open audio device.");
    EXPECT_EQ(Rig.Errors[0].Code, 26);
    EXPECT_FALSE(Rig.Out->IsOpen());
    EXPECT_EQ(Rig.Out->Handle(), nullptr);
    EXPECT_TRUE(Rig.Out->HasWaveFormat());
    for (int I = 0; I < 6; ++I)
        Rig.Send(1024, I);
    Rig.Stop();
    EXPECT_EQ(Rig.Out->BuffersAtDevice(), 0);
    EXPECT_EQ(Rig.Out->QueuedOperations(), 0);
    EXPECT_EQ(Rig.Errors.size(), 1u) << "no restart of a device that is not open";
}

// A mono file that the wave player plays through the audio output into a
// WAV file. The player gives mono the front-left speaker mask, which once
// made the file extensible (tag 0xFFFE), and Python's wave module (before
// 3.12) refuses that form. The file is plain 16-bit PCM that Python reads
// with the source's samples.
TEST(SNAudioOut, MonoFromTheWavePlayerMakesAPlainWavFileThatPythonReads) {
    std::vector<std::int16_t> Samples(3000);
    for (std::size_t F = 0; F < Samples.size(); ++F)
        Samples[F] = static_cast<std::int16_t>(F * 37 - 12000);
    const std::string Source = AudioOutTempPath("mono_source");
    ASSERT_TRUE(WriteWaveFile(Source, Samples, 8000, 1));
    TAudioOutRig Rig;
    auto* Player = Create<TSNWavePlayer>(Rig.Form);
    Player->SetClockSource(csExternal);
    ASSERT_TRUE(Rig.Out->InputPin()->Connect(Player->GetOutputPin()));
    Player->SetFileName(Source);
    ASSERT_TRUE(Player->Opened());
    for (int Block = 0; Block < 100 && Player->Opened(); ++Block) {
        Player->Pump();
        ProcessPending();
    }
    EXPECT_FALSE(Player->Opened()) << "the end of the file stops the player";
    ASSERT_TRUE(Rig.WaitAllPlayed());

    const std::string File = ReadWholeFile(Rig.File());
    const std::string Data(reinterpret_cast<const char*>(Samples.data()), Samples.size() * 2);
    ASSERT_GE(File.size(), 44u);
    EXPECT_EQ(Byte(File[20]) | Byte(File[21]) << 8, WAVE_FORMAT_PCM);
    EXPECT_EQ(File.find("data"), 36u) << "a 16-byte fmt chunk";
    EXPECT_EQ(WavData(File), Data);
    if (std::system("command -v python3 > /dev/null 2>&1") == 0) {
        const std::string Said = Rig.File() + ".said";
        EXPECT_EQ(std::system(PythonWaveReadCommand(Rig.File(), Said).c_str()), 0) << ReadWholeFile(Said);
        EXPECT_EQ(ReadWholeFile(Said), "1 2 8000 3000\n");
        EXPECT_EQ(ReadWholeFile(Rig.File() + ".py"), Data);
        std::filesystem::remove(Said);
        std::filesystem::remove(Rig.File() + ".py");
    }
    std::filesystem::remove(Source);
}

// Unhandled device errors carry the wave-out layer's reason, naming the
// device, on a line after the message: an open that fails, and a device
// that fails while it plays (a WAV file that can take no more, like a full
// disk), which the wave thread reports once and hands to the application.
TEST(SNAudioOut, DeviceErrorsCarryTheLayersReason) {
    {
        TAudioOutRig Rig("fail:26");
        Rig.HandleErrors = false;
        try {
            Rig.StartWave();
            ADD_FAILURE() << "nothing raised";
        } catch (const EDFException& E) {
            EXPECT_EQ(E.Message(), "Can't open audio device. - 26 - 1a\nfail:26: the device refuses to open");
        }
    }
    struct TApplicationErrors {
        std::mutex Lock;
        std::vector<std::string> Messages; // guarded by Lock
        void Take(TObject*, const std::exception& E) {
            std::lock_guard<std::mutex> G(Lock);
            Messages.push_back(E.what());
        }
        std::vector<std::string> Get() {
            std::lock_guard<std::mutex> G(Lock);
            return Messages;
        }
    };
    for (bool Handled : {false, true}) {
        SCOPED_TRACE(Handled ? "OnError takes it" : "raised");
        TApplicationErrors Taken;
        const std::string Path = AudioOutTempPath("limited");
        TAudioOutRig Rig("filefast:" + Path);
        Rig.HandleErrors = Handled;
        Rig.Out->SetPrefillInterval(0);
        Application()->OnException = MakeMethod<&TApplicationErrors::Take>(&Taken);
        {
            // A 44-byte header (16-bit stereo is plain PCM) and two blocks: the third does not fit.
            TFileSizeLimit Limit(44 + 2 * 4096 + 100);
            Rig.StartWave();
            for (std::uint32_t I = 1; I <= 5; ++I)
                Rig.Send(1024, I);
            Rig.Stop();
            // OnError sees it first, then an unhandled one goes on to the application.
            EXPECT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> G(Rig.ReportLock);
                return Rig.Errors.size() == 1 && Taken.Get().size() == (Handled ? 0u : 1u);
            }));
            EXPECT_TRUE(Rig.WaitAllPlayed());
        }
        Application()->OnException = {};
        ASSERT_EQ(Rig.Errors.size(), 1u) << "reported once";
        EXPECT_EQ(Rig.Errors[0].Text, "Can't write audio device.");
        EXPECT_EQ(Rig.Errors[0].Code, 1);
        if (Handled) {
            EXPECT_TRUE(Taken.Get().empty());
        } else {
            ASSERT_EQ(Taken.Get().size(), 1u) << "reported once";
            EXPECT_EQ(Taken.Get()[0], "Can't write audio device. - 1 - 1\n" + Path + ": File too large");
        }
        EXPECT_EQ(WavData(ReadWholeFile(Path)), Rig.Sent.substr(0, 2 * 4096))
            << "a valid WAV of the blocks before the failure";
        std::filesystem::remove(Path);
    }
}

// The underrun count: a device that ran dry between two buffers counts it
// (and keeps it when the device is closed and reopened); a device fed ahead
// of time counts none.
TEST(SNAudioOut, UnderrunsCountTheGapsOfAStarvedDevice) {
    const std::string Path = AudioOutTempPath("underruns");
    {
        TAudioOutRig Rig("file:" + Path); // real time
        Rig.Out->SetPrefillInterval(0);
        Rig.StartWave(2, 48000, 16);
        EXPECT_EQ(Rig.Out->Underruns(), 0u);
        Rig.Send(480, 1); // 10 ms, then nothing until it has played
        ASSERT_TRUE(Rig.WaitAllPlayed());
        ASSERT_TRUE(WaveOutWaitIdle(Rig.Out->Handle(), 10000));
        Rig.Send(480, 2);
        ASSERT_TRUE(Rig.WaitAllPlayed());
        EXPECT_EQ(Rig.Out->Underruns(), 1u);
        Rig.Stop();
        Rig.StartWave(2, 48000, 16); // a new device
        EXPECT_EQ(Rig.Out->Underruns(), 1u);
        Rig.Stop();
    }
    const std::string Fed = AudioOutTempPath("fed");
    {
        TAudioOutRig Rig("file:" + Fed);
        Rig.StartWave(2, 48000, 16);
        for (std::uint32_t I = 1; I <= 8; ++I)
            Rig.Send(1024, I); // 171 ms, all there before the device starts
        Rig.Stop();
        ASSERT_TRUE(Rig.WaitAllPlayed());
        EXPECT_EQ(Rig.Out->Underruns(), 0u);
        EXPECT_EQ(WavData(ReadWholeFile(Fed)), Rig.Sent);
    }
    std::filesystem::remove(Path);
    std::filesystem::remove(Fed);
}

// A close that fails (here: the handle was closed behind the output's back)
// keeps the output open with its handle and wave thread; destroying it
// afterwards frees both.
TEST(SNAudioOut, FailedCloseKeepsHandleAndThreadTogether) {
    TAudioOutRig Rig;
    Rig.StartWave();
    const HWAVEOUT Handle = Rig.Out->Handle();
    ASSERT_NE(Handle, nullptr);
    ASSERT_EQ(waveOutClose(Handle), MMSYSERR_NOERROR);
    Rig.StartWave(1, 8000);
    ASSERT_EQ(Rig.Errors.size(), 1u);
    EXPECT_EQ(Rig.Errors[0].Text, "Can't restart audio device.");
    EXPECT_EQ(Rig.Errors[0].Code, static_cast<Integer>(MMSYSERR_INVALHANDLE));
    EXPECT_TRUE(Rig.Out->IsOpen());
    EXPECT_EQ(Rig.Out->Handle(), Handle);
}

// A buffer the device refuses (here its handle was closed behind the
// output's back) is dropped and freed at once instead of waiting at the
// device for ever and holding the queue gate shut.
TEST(SNAudioOut, BufferTheDeviceRefusesIsDropped) {
    TAudioOutRig Rig;
    Rig.StartWave();
    ASSERT_EQ(waveOutClose(Rig.Out->Handle()), MMSYSERR_NOERROR);
    const TSNWaveFormatExtensible F = PcmWaveFormat(2, 11025, 16);
    IPtr<TSNAudioBuffer> Buffer = TSNAudioBuffer::CreateWaveFormat(&F, 1024);
    for (int I = 0; I < 3; ++I)
        Rig.Source->Pin()->SubmitBuffer(Buffer.Get());
    EXPECT_EQ(Rig.Out->BuffersAtDevice(), 0);
    EXPECT_EQ(Rig.Out->QueuedOperations(), 0);
    EXPECT_EQ(Buffer->DataContainer()->CountTransports(), 1) << "the output holds no copy of a dropped buffer";
}

// The probe: a pump request already naming a hardware pump of at least our
// priority is left alone; otherwise the output takes it over when the device
// opens with the test format.
TEST(SNAudioOut, MasterPumpProbe) {
    TObject Other;
    struct TCase {
        const char* What;
        bool Enabled;
        std::string Target;
        TPNPumpType Type;
        Integer Priority;
        bool TakenOver;
    };
    const TCase Cases[] = {
        {"master pumping off", false, "", ptNone, 0, false},
        {"hardware pump of equal priority", true, "", ptHardware, 5, false},
        {"hardware pump of higher priority", true, "", ptHardware, 6, false},
        {"hardware pump of lower priority", true, "", ptHardware, 4, true},
        {"a software master", true, "", ptMaster, 9, true},
        {"no pump yet", true, "", ptNone, 0, true},
        {"device does not open", true, "fail:4", ptNone, 0, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TAudioOutRig Rig(C.Target);
        Rig.Out->MasterPumping()->FEnabled = C.Enabled;
        Rig.Out->MasterPumping()->FPriority = 5;
        auto Op = NewOperation<TPNPumpRequestOperation>(C.Type == ptNone ? nullptr : &Other, C.Type, C.Priority, 1.0f);
        Rig.Send(Op);
        auto* R = OperationOf<TPNPumpRequestOperation>(Op);
        EXPECT_EQ(Rig.Out->IsPump(), C.TakenOver);
        if (C.TakenOver) {
            EXPECT_EQ(R->Pump, Rig.Out);
            EXPECT_EQ(R->PumpType, ptHardware);
            EXPECT_EQ(R->PumpPriority, 5);
        } else {
            EXPECT_EQ(R->PumpType, C.Type);
            EXPECT_EQ(R->PumpPriority, C.Priority);
        }
        // A start-pump asks for two buffers (one without prefill) only as pump.
        Rig.Send(NewOperation<TPNStartPumpOperation>(Rig.Source));
        EXPECT_EQ(Rig.Source->MasterPumps(), C.TakenOver ? 2 : 0);
    }
}

// Buffers that come back while the device is paused (a flush resets it)
// each owe one request upstream, sent when the device restarts.
TEST(SNAudioOut, MissedPumpsAreSentAtTheRestart) {
    const std::string Path = AudioOutTempPath("missed");
    TAudioOutRig Rig("file:" + Path);
    Rig.Out->MasterPumping()->FEnabled = true;
    Rig.Send(NewOperation<TPNPumpRequestOperation>());
    ASSERT_TRUE(Rig.Out->IsPump());
    Rig.StartWave(2, 8000);
    for (int I = 0; I < 3; ++I)
        Rig.Send(1024, I);
    ASSERT_FALSE(Rig.Out->IsPaused());
    Rig.Out->Flush();
    ASSERT_TRUE(WaitUntil([&] { return Rig.Out->BuffersAtDevice() == 0; }));
    const Integer Missed = Rig.Out->MissedPumps();
    EXPECT_GE(Missed, 1);
    const Integer PumpsBefore = Rig.Source->MasterPumps();
    Rig.Out->SetPrefillInterval(0);
    Rig.Send(1024, 9); // restarts the device
    EXPECT_EQ(Rig.Out->MissedPumps(), 0);
    EXPECT_GE(Rig.Source->MasterPumps() - PumpsBefore, Missed);
    std::filesystem::remove(Path);
}

} // namespace

namespace {

// A producer on its own thread plays streams of changing formats (start,
// buffers, stop) while the main thread flushes and runs the deferred work,
// with the clock output connected and the output as pump master: nothing
// hangs, and at the end every buffer is back and no stop is pending.
TEST(SNAudioOut, ProducerThreadWithStopFlushAndReopenInALoop) {
    TAudioOutRig Rig;
    auto* Clock = Create<TClockCounter>(Rig.Form);
    ASSERT_TRUE(Clock->Pin()->Connect(Rig.Out->ClockOutputPin()));
    Rig.Out->MasterPumping()->FEnabled = true;
    Rig.Send(NewOperation<TPNPumpRequestOperation>());
    std::atomic<bool> Done{false};
    std::thread Producer([&] {
        for (int Stream = 0; Stream < 30; ++Stream) {
            Rig.StartWave(Stream % 2 ? 1 : 2, Stream % 3 ? 11025 : 8000);
            for (int I = 0; I < 6; ++I)
                Rig.Send(256, Stream * 10 + I);
            Rig.Stop();
        }
        Done = true;
    });
    int Round = 0;
    while (!Done) {
        if (++Round % 7 == 0)
            Rig.Out->Flush();
        ProcessPending();
        YieldThread();
    }
    Producer.join();
    ASSERT_TRUE(PumpUntil([&] {
        return Rig.Out->QueuedOperations() == 0 && Rig.Out->BuffersAtDevice() == 0;
    }));
    EXPECT_EQ(Rig.Out->PendingStops(), 0);
    EXPECT_TRUE(Rig.Out->IsOpen());
    EXPECT_GT(Clock->Ticks.load(), 0);
}

} // namespace
