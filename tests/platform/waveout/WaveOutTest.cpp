// Header queue, callbacks, pause/restart/reset/close rules and the WAV-file
// sink of the wave-out layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "WaveOutTestSupport.h"
#include "tests/support/ThreadTestSupport.h"
#include "tests/support/WaveReaders.h"

namespace {

// Devices: 0 a fast WAV file, 1 a real-time WAV file (slow rate), 2 null.
class WaveOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        WaveFileSinkLogging(true);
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
    // Extensible 16-bit stereo with the stereo mask: a plain 44-byte header.
    ASSERT_EQ(File.size(), 44 + Data.size());
    EXPECT_EQ(ReadLE(File, 20, 2), WAVE_FORMAT_PCM);
    EXPECT_EQ(File.substr(44), Data);
    EXPECT_EQ(ReadLE(File, 40, 4), Data.size());
    EXPECT_EQ(ReadLE(File, 4, 4), File.size() - 8);
}

// A format given at open and the fmt chunk its WAV file gets: plain PCM
// (tag 1, 16 bytes, a 44-byte header) unless it needs the extensible form
// (tag 0xFFFE, 40 bytes, a 68-byte header): more than two channels, more
// than 16 bits, fewer valid bits than the container, or a speaker mask
// other than mono's front centre (0x4) or front left (0x1, what players
// give mono) or stereo's front left and right (0x3), 0 counting as the
// default. Extensible mono names front centre whenever the mask given is a
// default one: the player's front left once stayed in a 24-bit mono file.
struct THeaderRow {
    const char* What;
    TTestFormat Format;
    Word Tag;            // in the file
    std::size_t FmtSize; // 16 or 40
    Cardinal Mask;       // in an extensible fmt chunk
};

TTestFormat WithMask(TTestFormat F, Cardinal AMask, Word AValidBits = 0) {
    F.Mask = AMask;
    if (AValidBits != 0)
        F.ValidBits = AValidBits;
    return F;
}

std::vector<THeaderRow> HeaderRows() {
    return {
        {"plain 8-bit mono, odd data length", PcmFormat(1, 8000, 8, false), 1, 16, 0},
        {"plain 16-bit stereo", PcmFormat(2, 11025, 16, false), 1, 16, 0},
        {"plain 16-bit mono", PcmFormat(1, 22050, 16, false), 1, 16, 0},
        {"extensible 16-bit stereo, front left and right", WithMask(PcmFormat(2, 11025, 16, true), 0x3), 1, 16, 0},
        {"extensible 16-bit stereo, mask 0", WithMask(PcmFormat(2, 44100, 16, true), 0), 1, 16, 0},
        {"extensible 16-bit mono, front centre", WithMask(PcmFormat(1, 8000, 16, true), 0x4), 1, 16, 0},
        {"extensible 8-bit mono, mask 0, odd data length", WithMask(PcmFormat(1, 8000, 8, true), 0), 1, 16, 0},
        {"plain 24-bit stereo", PcmFormat(2, 48000, 24, false), 0xFFFE, 40, 0x3},
        {"plain 32-bit mono", PcmFormat(1, 8000, 32, false), 0xFFFE, 40, 0x4},
        {"plain 16-bit three channels", PcmFormat(3, 8000, 16, false), 0xFFFE, 40, 0},
        {"extensible 24-bit mono, front centre", WithMask(PcmFormat(1, 48000, 24, true), 0x4), 0xFFFE, 40, 0x4},
        {"extensible 24-bit mono, front left (the player's mono)", WithMask(PcmFormat(1, 44100, 24, true), 0x1),
         0xFFFE, 40, 0x4},
        {"extensible 24-bit mono, mask 0", WithMask(PcmFormat(1, 8000, 24, true), 0), 0xFFFE, 40, 0x4},
        {"extensible 24-bit mono, front right", WithMask(PcmFormat(1, 8000, 24, true), 0x2), 0xFFFE, 40, 0x2},
        {"extensible 16-bit 5.1", WithMask(PcmFormat(6, 8000, 16, true), 0x3F), 0xFFFE, 40, 0x3F},
        {"extensible 16-bit stereo, back left and right", WithMask(PcmFormat(2, 8000, 16, true), 0x30), 0xFFFE, 40,
         0x30},
        {"extensible 16-bit mono, front left", WithMask(PcmFormat(1, 8000, 16, true), 0x1), 1, 16, 0},
        {"extensible 16-bit mono, front right", WithMask(PcmFormat(1, 8000, 16, true), 0x2), 0xFFFE, 40, 0x2},
        {"extensible 16-bit stereo, 12 valid bits", WithMask(PcmFormat(2, 8000, 16, true), 0x3, 12), 0xFFFE, 40,
         0x3},
    };
}

// Writes 33 frames of ARow's format through the fast file device; the file's bytes.
std::string WriteWaveOf(const THeaderRow& ARow, const std::string& APath, std::string& AData) {
    TWaveRecorder Local;
    TTestBuffers Bufs;
    HWAVEOUT H = nullptr;
    EXPECT_EQ(waveOutOpen(&H, 0, ARow.Format.Get(), &TWaveRecorder::Callback, Local.Instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    if (H == nullptr)
        return {};
    Bufs.Add(ARow.Format.Head.nBlockAlign * 33, 5);
    Bufs.WriteAll(H);
    EXPECT_TRUE(Local.WaitDone(1));
    EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
    AData = Bufs.Concatenated();
    return ReadFile(APath);
}

TEST_F(WaveOutTest, FileHeaderIsPlainPcmUnlessTheFormatNeedsTheExtensibleForm) {
    for (const THeaderRow& R : HeaderRows()) {
        SCOPED_TRACE(R.What);
        std::string Data;
        const std::string F = WriteWaveOf(R, FastPath, Data);
        std::filesystem::remove(FastPath); // the next row's stream makes a file of its own
        const std::size_t DataAt = 12 + 8 + R.FmtSize + 8;
        ASSERT_GE(F.size(), DataAt);
        EXPECT_EQ(DataAt, R.FmtSize == 16 ? 44u : 68u);
        EXPECT_EQ(F.substr(0, 4), "RIFF");
        EXPECT_EQ(F.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(ReadLE(F, 16, 4), R.FmtSize);
        EXPECT_EQ(ReadLE(F, 20, 2), R.Tag);
        EXPECT_EQ(ReadLE(F, 22, 2), R.Format.Head.nChannels);
        EXPECT_EQ(ReadLE(F, 24, 4), R.Format.Head.nSamplesPerSec);
        EXPECT_EQ(ReadLE(F, 28, 4), R.Format.Head.nAvgBytesPerSec);
        EXPECT_EQ(ReadLE(F, 32, 2), R.Format.Head.nBlockAlign);
        EXPECT_EQ(ReadLE(F, 34, 2), R.Format.Head.wBitsPerSample);
        if (R.FmtSize == 40) {
            EXPECT_EQ(ReadLE(F, 36, 2), 22u);
            EXPECT_EQ(ReadLE(F, 38, 2), R.Format.ValidBits);
            EXPECT_EQ(ReadLE(F, 40, 4), R.Mask);
            EXPECT_EQ(F.substr(44, 16), std::string(reinterpret_cast<const char*>(KSDATAFORMAT_SUBTYPE_PCM_BYTES), 16));
        }
        EXPECT_EQ(F.substr(DataAt - 8, 4), "data");
        EXPECT_EQ(ReadLE(F, DataAt - 4, 4), Data.size());
        EXPECT_EQ(F.substr(DataAt, Data.size()), Data);
        EXPECT_EQ(F.size(), DataAt + Data.size() + Data.size() % 2);
        EXPECT_EQ(ReadLE(F, 4, 4), F.size() - 8);
    }
}

// Independent readers take every file, with the sample bytes that were
// written: Python's wave module (plain PCM only: before Python 3.12 it
// refuses tag 0xFFFE) and sox (both forms, without a warning; sox refuses
// fewer valid bits than the container: "padded samples").
TEST_F(WaveOutTest, IndependentReadersReadTheFileWithTheSameSampleBytes) {
    const bool HasPython = std::system("command -v python3 > /dev/null 2>&1") == 0;
    const bool HasSox = std::system("sox --version > /dev/null 2>&1") == 0;
    if (!HasPython && !HasSox)
        GTEST_SKIP() << "neither python3 nor sox is installed (tools/setup installs sox)";
    const std::vector<THeaderRow> Rows = HeaderRows();
    std::vector<std::string> Paths, Data(Rows.size());
    std::string PlainPaths;
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        SCOPED_TRACE(Rows[I].What);
        Paths.push_back(FastPath + "." + std::to_string(I) + ".wav");
        WriteWaveOf(Rows[I], FastPath, Data[I]);
        std::filesystem::rename(FastPath, Paths[I]);
        if (Rows[I].Tag == WAVE_FORMAT_PCM)
            PlainPaths += " " + Paths[I];
    }
    const std::string Said = FastPath + ".said";
    if (HasPython) {
        // One run for every plain file.
        EXPECT_EQ(std::system(PythonWaveReadCommand(PlainPaths, Said).c_str()), 0) << ReadFile(Said);
        std::string Expected;
        for (const THeaderRow& R : Rows) {
            if (R.Tag == WAVE_FORMAT_PCM)
                Expected += std::to_string(R.Format.Head.nChannels) + " " +
                            std::to_string(R.Format.Head.wBitsPerSample / 8) + " " +
                            std::to_string(R.Format.Head.nSamplesPerSec) + " 33\n";
        }
        EXPECT_EQ(ReadFile(Said), Expected) << "python3 wave";
    }
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        SCOPED_TRACE(Rows[I].What);
        if (HasPython && Rows[I].Tag == WAVE_FORMAT_PCM) {
            EXPECT_EQ(ReadFile(Paths[I] + ".py"), Data[I]) << "python3 wave";
        }
        if (HasSox && Rows[I].Format.ValidBits == Rows[I].Format.Head.wBitsPerSample) {
            // Raw output keeps the file's encoding and size: the data bytes as they are.
            const std::string Command = "sox -D " + Paths[I] + " -t raw " + Paths[I] + ".sox > " + Said + " 2>&1";
            EXPECT_EQ(std::system(Command.c_str()), 0) << ReadFile(Said);
            EXPECT_EQ(ReadFile(Said), "") << "sox warns";
            EXPECT_EQ(ReadFile(Paths[I] + ".sox"), Data[I]) << "sox";
        }
        for (const char* Suffix : {"", ".py", ".sox"})
            std::filesystem::remove(Paths[I] + Suffix);
    }
    std::filesystem::remove(Said);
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
