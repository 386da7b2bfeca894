// Header queue, callbacks, pause/restart/reset/close rules and the WAV-file
// sink of the wave-out layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "WaveOutTestSupport.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

// Devices: 0 a fast WAV file, 1 a real-time WAV file (slow rate), 2 null.
class WaveOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        FastPath = TempWavPath("fast");
        SlowPath = TempWavPath("slow");
        WaveOutInstallDevices({{"Fast file", "filefast:" + FastPath},
                               {"Real-time file", "file:" + SlowPath},
                               {"Null", "null"}});
    }
    void TearDown() override {
        WaveOutRestoreDevices();
        WaveOutSetMapperSetting(std::nullopt);
        std::filesystem::remove(FastPath);
        std::filesystem::remove(SlowPath);
    }
    HWAVEOUT Open(Cardinal ADevice, const TTestFormat& AFormat) {
        HWAVEOUT H = nullptr;
        EXPECT_EQ(waveOutOpen(&H, ADevice, AFormat.Get(), &TWaveRecorder::Callback, Rec.Instance(),
                              CALLBACK_FUNCTION | WAVE_ALLOWSYNC | WAVE_MAPPED),
                  MMSYSERR_NOERROR);
        return H;
    }
    void Close(HWAVEOUT AHandle) {
        ASSERT_EQ(waveOutClose(AHandle), MMSYSERR_NOERROR);
        Rec.Closed = true;
    }

    std::string FastPath, SlowPath;
    TWaveRecorder Rec;
    TTestBuffers Buffers;
};

TEST_F(WaveOutTest, DoneOrderIsWriteOrderAndFileHoldsTheData) {
    std::mt19937 Random(TestSeed());
    HWAVEOUT H = Open(0, PcmFormat(2, 11025, 16, true));
    for (int I = 0; I < 40; ++I)
        Buffers.Add(4 * (1 + Random() % 300), I); // whole frames, varied sizes
    Buffers.Add(0, 99);                           // an empty header comes back in its place too
    Buffers.WriteAll(H);
    ASSERT_TRUE(Rec.WaitDone(Buffers.Count()));
    const std::vector<WAVEHDR*> Done = Rec.Done();
    ASSERT_EQ(Done.size(), Buffers.Count());
    for (std::size_t I = 0; I < Done.size(); ++I) {
        EXPECT_EQ(Done[I], Buffers.Header(I)) << "done #" << I;
        EXPECT_EQ(Done[I]->dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    Buffers.UnprepareAll(H);
    Close(H);
    const std::vector<Cardinal> Msgs = Rec.Messages();
    EXPECT_EQ(Msgs.front(), WOM_OPEN);
    EXPECT_EQ(Msgs.back(), WOM_CLOSE);
    EXPECT_EQ(Rec.LastHandle(), H);

    const std::string File = ReadFile(FastPath);
    const std::string Data = Buffers.Concatenated();
    ASSERT_EQ(File.size(), 68 + Data.size());
    EXPECT_EQ(File.substr(68), Data);
    EXPECT_EQ(ReadLE(File, 64, 4), Data.size());
    EXPECT_EQ(ReadLE(File, 4, 4), File.size() - 8);
}

// The file's header carries the format given at open.
TEST_F(WaveOutTest, FileHeaderCarriesTheOpenFormat) {
    struct TRow {
        const char* What;
        TTestFormat Format;
        std::size_t FmtSize;
    };
    const TRow Rows[] = {
        {"plain 16-bit stereo", PcmFormat(2, 11025, 16, false), 16},
        {"extensible 24-bit mono", PcmFormat(1, 48000, 24, true), 40},
        {"plain 8-bit mono, odd data length", PcmFormat(1, 8000, 8, false), 16},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.What);
        TWaveRecorder Local;
        TTestBuffers Bufs;
        HWAVEOUT H = nullptr;
        ASSERT_EQ(waveOutOpen(&H, 0, R.Format.Get(), &TWaveRecorder::Callback, Local.Instance(),
                              CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        Bufs.Add(R.Format.Head.nBlockAlign * 33, 5);
        Bufs.WriteAll(H);
        ASSERT_TRUE(Local.WaitDone(1));
        ASSERT_EQ(waveOutClose(H), MMSYSERR_NOERROR);

        const std::string F = ReadFile(FastPath);
        const std::size_t DataBytes = R.Format.Head.nBlockAlign * 33;
        const std::size_t DataAt = 12 + 8 + R.FmtSize + 8;
        EXPECT_EQ(F.substr(0, 4), "RIFF");
        EXPECT_EQ(F.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(ReadLE(F, 16, 4), R.FmtSize);
        EXPECT_EQ(ReadLE(F, 20, 2), R.Format.Head.wFormatTag);
        EXPECT_EQ(ReadLE(F, 22, 2), R.Format.Head.nChannels);
        EXPECT_EQ(ReadLE(F, 24, 4), R.Format.Head.nSamplesPerSec);
        EXPECT_EQ(ReadLE(F, 28, 4), R.Format.Head.nAvgBytesPerSec);
        EXPECT_EQ(ReadLE(F, 32, 2), R.Format.Head.nBlockAlign);
        EXPECT_EQ(ReadLE(F, 34, 2), R.Format.Head.wBitsPerSample);
        if (R.FmtSize == 40) {
            EXPECT_EQ(ReadLE(F, 36, 2), 22u);
            EXPECT_EQ(ReadLE(F, 38, 2), R.Format.ValidBits);
            EXPECT_EQ(ReadLE(F, 40, 4), R.Format.Mask);
            EXPECT_EQ(F.substr(44, 16),
                      std::string(reinterpret_cast<const char*>(R.Format.SubFormat), 16));
        }
        EXPECT_EQ(F.substr(DataAt - 8, 4), "data");
        EXPECT_EQ(ReadLE(F, DataAt - 4, 4), DataBytes);
        EXPECT_EQ(F.substr(DataAt, DataBytes), Bufs.Concatenated());
        EXPECT_EQ(F.size(), DataAt + DataBytes + DataBytes % 2);
        EXPECT_EQ(ReadLE(F, 4, 4), F.size() - 8);
    }
}

TEST_F(WaveOutTest, PauseHoldsAndRestartResumes) {
    HWAVEOUT H = Open(0, PcmFormat(2, 11025, 16, true));
    ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
    for (int I = 0; I < 3; ++I)
        Buffers.Add(4096, I);
    Buffers.WriteAll(H);
    ASSERT_TRUE(WaveOutWaitIdle(H, 10000));
    EXPECT_EQ(Rec.DoneCount(), 0u);
    EXPECT_EQ(Buffers.Header(0)->dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    ASSERT_EQ(waveOutRestart(H), MMSYSERR_NOERROR);
    ASSERT_TRUE(Rec.WaitDone(3));
    Buffers.UnprepareAll(H);
    Close(H);
    const std::vector<std::string> Expected = {"open 65534 2 11025 16",
                                               "pause",
                                               "write 4096",
                                               "write 4096",
                                               "write 4096",
                                               "restart",
                                               "play 4096",
                                               "done 4096",
                                               "play 4096",
                                               "done 4096",
                                               "play 4096",
                                               "done 4096",
                                               "close 12288"};
    EXPECT_EQ(WaveFileSinkLog(FastPath), Expected);
}

// The real-time file device sleeps until a header's last byte is due and
// then plays it whole, instead of taking the bytes in small steps as they
// come due: one "play" per header.
TEST_F(WaveOutTest, RealTimeFileTakesEachHeaderWholeWhenItIsDue) {
    HWAVEOUT H = Open(1, PcmFormat(2, 48000, 16, false));
    ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
    for (int I = 0; I < 3; ++I)
        Buffers.Add(1920, I); // 10 ms each
    Buffers.WriteAll(H);
    ASSERT_EQ(waveOutRestart(H), MMSYSERR_NOERROR);
    ASSERT_TRUE(Rec.WaitDone(3));
    Buffers.UnprepareAll(H);
    Close(H);
    const std::vector<std::string> Expected = {"open 1 2 48000 16", "pause",      "write 1920", "write 1920",
                                               "write 1920",        "restart",    "play 1920",  "done 1920",
                                               "play 1920",         "done 1920",  "play 1920",  "done 1920",
                                               "close 5760"};
    EXPECT_EQ(WaveFileSinkLog(SlowPath), Expected);
    EXPECT_EQ(ReadFile(SlowPath).substr(44), Buffers.Concatenated());
}

// Reset hands every queued header back, in order, before it returns: both
// while paused and while the real-time device is in the middle of playing.
TEST_F(WaveOutTest, ResetReturnsEveryHeaderBeforeReturning) {
    for (bool Paused : {true, false}) {
        SCOPED_TRACE(Paused ? "paused" : "playing");
        TWaveRecorder Local;
        TTestBuffers Bufs;
        HWAVEOUT H = nullptr;
        // 8000 bytes per second: ten buffers of one second each.
        ASSERT_EQ(waveOutOpen(&H, 1, PcmFormat(1, 8000, 8, false).Get(), &TWaveRecorder::Callback,
                              Local.Instance(), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        if (Paused) {
            ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
        }
        for (int I = 0; I < 10; ++I)
            Bufs.Add(8000, I);
        Bufs.WriteAll(H);
        ASSERT_EQ(waveOutReset(H), MMSYSERR_NOERROR);
        const std::vector<WAVEHDR*> Done = Local.Done();
        ASSERT_EQ(Done.size(), 10u);
        for (std::size_t I = 0; I < Done.size(); ++I) {
            EXPECT_EQ(Done[I], Bufs.Header(I));
            EXPECT_EQ(Done[I]->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        }
        Bufs.UnprepareAll(H);
        ASSERT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
    }
}

TEST_F(WaveOutTest, CloseIsRefusedWhileHeadersAreQueued) {
    HWAVEOUT H = Open(0, PcmFormat(2, 44100, 16, false));
    ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
    Buffers.Add(1024, 1);
    Buffers.WriteAll(H);
    EXPECT_EQ(waveOutClose(H), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(H, Buffers.Header(0), sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // The handle still works after the refusal.
    ASSERT_EQ(waveOutReset(H), MMSYSERR_NOERROR);
    Buffers.UnprepareAll(H);
    Close(H);
    EXPECT_EQ(waveOutPause(H), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(H), MMSYSERR_INVALHANDLE);
}

// The callback's instance is freed right after close: a later callback would
// touch freed memory (the address sanitizer run sees it) and is counted.
TEST_F(WaveOutTest, NoCallbackAfterCloseReturns) {
    for (int Round = 0; Round < 20; ++Round) {
        auto Local = std::make_unique<TWaveRecorder>();
        TTestBuffers Bufs;
        HWAVEOUT H = nullptr;
        ASSERT_EQ(waveOutOpen(&H, Round % 2 == 0 ? 0 : 2, PcmFormat(2, 44100, 16, true).Get(),
                              &TWaveRecorder::Callback, Local->Instance(), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        for (int I = 0; I < 4; ++I)
            Bufs.Add(64, I);
        Bufs.WriteAll(H);
        if (Round % 3 == 0) {
            ASSERT_TRUE(Local->WaitDone(4));
        } else {
            ASSERT_EQ(waveOutReset(H), MMSYSERR_NOERROR);
        }
        Bufs.UnprepareAll(H);
        ASSERT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
        Local->Closed = true;
        const std::vector<Cardinal> Msgs = Local->Messages();
        EXPECT_EQ(Msgs.back(), WOM_CLOSE);
        EXPECT_EQ(Local->AfterClose.load(), 0);
    }
}

TEST_F(WaveOutTest, MisuseIsRefusedWithItsCode) {
    HWAVEOUT H = Open(2, PcmFormat(2, 44100, 16, false));
    WAVEHDR Hdr;
    char Data[16] = {};
    Hdr.lpData = Data;
    Hdr.dwBufferLength = sizeof Data;
    EXPECT_EQ(waveOutWrite(H, &Hdr, sizeof Hdr), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(H, &Hdr, sizeof Hdr - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(H, nullptr, sizeof Hdr), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(H, &Hdr, sizeof Hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutPrepareHeader(H, &Hdr, sizeof Hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(H, &Hdr, sizeof Hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(H, &Hdr, sizeof Hdr), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(H), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(H, &Hdr, sizeof Hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(Hdr.dwFlags, WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(H, &Hdr, sizeof Hdr), MMSYSERR_NOERROR);
    Close(H);

    HWAVEOUT Other = nullptr;
    const TTestFormat F = PcmFormat(2, 44100, 16, false);
    EXPECT_EQ(waveOutOpen(&Other, 3, F.Get(), nullptr, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(&Other, 0, F.Get(), nullptr, 0, 0x8), MMSYSERR_INVALFLAG);
    EXPECT_EQ(waveOutOpen(&Other, 0, F.Get(), nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(nullptr, 0, F.Get(), nullptr, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutRestart(nullptr), MMSYSERR_INVALHANDLE);

    for (MMRESULT Code :
         {MMSYSERR_NOERROR, MMSYSERR_ERROR, MMSYSERR_BADDEVICEID, MMSYSERR_ALLOCATED,
          MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER, MMSYSERR_NOMEM, MMSYSERR_INVALFLAG,
          MMSYSERR_INVALPARAM, WAVERR_BADFORMAT, WAVERR_STILLPLAYING, WAVERR_UNPREPARED})
        EXPECT_STRNE(WaveOutResultName(Code), "unknown") << Code;
    EXPECT_STREQ(WaveOutResultName(9999), "unknown");
}

// Two handles on one device at once (the audio output probes the device
// while its stream has it open), without a callback.
TEST_F(WaveOutTest, OneDeviceOpensTwiceAndWithoutCallback) {
    HWAVEOUT A = Open(2, PcmFormat(2, 11025, 16, true));
    HWAVEOUT B = nullptr;
    ASSERT_EQ(waveOutOpen(&B, 2, PcmFormat(1, 11025, 16, true).Get(), nullptr, 0, 0),
              MMSYSERR_NOERROR);
    EXPECT_NE(A, B);
    EXPECT_EQ(waveOutClose(B), MMSYSERR_NOERROR);
    Close(A);
}

TEST_F(WaveOutTest, DeviceTableAndCapabilities) {
    WaveOutInstallDevices({{"Device A", "null"},
                           {"Ünïcode device name longer than 31", "null"},
                           {"Broken", "null", MMSYSERR_NODRIVER}});
    ASSERT_EQ(waveOutGetNumDevs(), 3u);
    WAVEOUTCAPSW Caps;
    ASSERT_EQ(waveOutGetDevCapsW(0, &Caps, sizeof Caps), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutProductName(Caps), "Device A");
    ASSERT_EQ(waveOutGetDevCapsW(1, &Caps, sizeof Caps), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutProductName(Caps), "Ünïcode device name longer than");
    EXPECT_EQ(Caps.szPname[31], 0);
    EXPECT_EQ(waveOutGetDevCapsW(2, &Caps, sizeof Caps), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutGetDevCapsW(3, &Caps, sizeof Caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutGetDevCapsW(0, &Caps, sizeof Caps - 1), MMSYSERR_INVALPARAM);

    WaveOutInstallDevices({});
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    WaveOutRestoreDevices();
    ASSERT_GE(waveOutGetNumDevs(), 1u); // the system's table ends with the null sink
    ASSERT_EQ(waveOutGetDevCapsW(waveOutGetNumDevs() - 1, &Caps, sizeof Caps), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutProductName(Caps), "Null output");
}

TEST_F(WaveOutTest, MapperPlaysOnTheSettingsTarget) {
    const std::string Path = TempWavPath("mapper");
    WaveOutSetMapperSetting("filefast:" + Path);
    EXPECT_EQ(WaveOutMapperSetting(), "filefast:" + Path);
    HWAVEOUT H = Open(WAVE_MAPPER, PcmFormat(2, 22050, 16, false));
    Buffers.Add(400, 3);
    Buffers.WriteAll(H);
    ASSERT_TRUE(Rec.WaitDone(1));
    Buffers.UnprepareAll(H);
    Close(H);
    EXPECT_EQ(ReadFile(Path).substr(44), Buffers.Concatenated());
    std::filesystem::remove(Path);

    HWAVEOUT F = nullptr;
    WaveOutSetMapperSetting("fail:4");
    EXPECT_EQ(waveOutOpen(&F, WAVE_MAPPER, PcmFormat(2, 22050, 16, false).Get(), nullptr, 0, 0),
              MMSYSERR_ALLOCATED);
    WaveOutSetMapperSetting("filefast:" + (std::filesystem::path(Path) / "no" / "such.wav").string());
    EXPECT_EQ(waveOutOpen(&F, WAVE_MAPPER, PcmFormat(2, 22050, 16, false).Get(), nullptr, 0, 0),
              MMSYSERR_ERROR);
    WaveOutSetMapperSetting("nonsense");
    EXPECT_EQ(waveOutOpen(&F, WAVE_MAPPER, PcmFormat(2, 22050, 16, false).Get(), nullptr, 0, 0),
              MMSYSERR_NODRIVER);
    // Without a setting the mapper opens ALSA's default, else the null sink.
    WaveOutSetMapperSetting("");
    ASSERT_EQ(waveOutOpen(&F, WAVE_MAPPER, PcmFormat(2, 22050, 16, false).Get(), nullptr, 0, 0),
              MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(F), MMSYSERR_NOERROR);
}

} // namespace
