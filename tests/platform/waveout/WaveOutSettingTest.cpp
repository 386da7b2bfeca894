// How the mapper's device is named (PN_WAVEOUT, AUDIODEV), the codes and
// reasons of failed opens, WAV-file targets that are not files, the
// one-time note when playback falls back to the null sink, and the WAV-file
// sink's sizes kept current while it plays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <utility>

#include "WaveOutTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/NotRegularFiles.h"

namespace {

class WaveOutSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Name : {"PN_WAVEOUT", "AUDIODEV"}) {
            const char* V = std::getenv(Name);
            Saved.emplace_back(Name, V ? std::optional<std::string>(V) : std::nullopt);
        }
        WaveOutSetMapperSetting(std::nullopt);
    }
    void TearDown() override {
        for (const auto& [Name, Value] : Saved)
            Put(Name.c_str(), Value);
        for (const std::string& P : Files)
            std::filesystem::remove(P);
    }
    static void Put(const char* AName, const std::optional<std::string>& AValue) {
        if (AValue)
            setenv(AName, AValue->c_str(), 1);
        else
            unsetenv(AName);
    }
    std::string Temp(const std::string& AStem, const std::string& AExtension) {
        std::string P = TempWavPath(AStem);
        P = P.substr(0, P.size() - 4) + AExtension;
        Files.push_back(P);
        return P;
    }

    // A fast WAV file at APath through the mapper, 16-bit stereo 11025 Hz
    // (a 44-byte header), calling back into ARec.
    HWAVEOUT OpenFastFile(const std::string& APath, TWaveRecorder& ARec) {
        WaveOutSetMapperSetting("filefast:" + APath);
        HWAVEOUT H = nullptr;
        EXPECT_EQ(waveOutOpen(&H, WAVE_MAPPER, PcmFormat(2, 11025, 16, false).Get(), &TWaveRecorder::Callback,
                              ARec.Instance(), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        return H;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
    std::vector<std::string> Files;
};

MMRESULT OpenMapper(HWAVEOUT& AHandle) {
    return waveOutOpen(&AHandle, WAVE_MAPPER, PcmFormat(1, 8000, 16, false).Get(), nullptr, 0, 0);
}

// Every spelling of the device variables: what the mapper reads and how an
// open with it ends.
TEST_F(WaveOutSettingTest, DeviceVariableSpellings) {
    const std::string Wav = Temp("bare", ".wav");
    const std::string Upper = Temp("upper", ".WAV");
    struct TCase {
        const char* What;
        std::optional<std::string> PnWaveOut;
        std::optional<std::string> AudioDev;
        std::string Setting;  // what the mapper reads
        MMRESULT Result;      // of an open through the mapper
        const char* FileMade; // the WAV file the open creates, when any
    };
    const TCase Cases[] = {
        {"bare .wav path", Wav, std::nullopt, Wav, MMSYSERR_NOERROR, Wav.c_str()},
        {"bare path, .WAV in capitals", Upper, std::nullopt, Upper, MMSYSERR_NOERROR, Upper.c_str()},
        {"file: prefix", "file:" + Wav, std::nullopt, "file:" + Wav, MMSYSERR_NOERROR, Wav.c_str()},
        {"null", "null", std::nullopt, "null", MMSYSERR_NOERROR, nullptr},
        {"unknown word", "speakers", std::nullopt, "speakers", MMSYSERR_NODRIVER, nullptr},
        {"unknown ALSA PCM", "alsa:no_such_pcm", std::nullopt, "alsa:no_such_pcm", MMSYSERR_BADDEVICEID, nullptr},
        {"ALSA card that is not there", "alsa:hw:29", std::nullopt, "alsa:hw:29", MMSYSERR_NODRIVER, nullptr},
        {"AUDIODEV names an ALSA PCM", std::nullopt, "no_such_pcm", "alsa:no_such_pcm", MMSYSERR_BADDEVICEID,
         nullptr},
        {"AUDIODEV null", std::nullopt, "null", "null", MMSYSERR_NOERROR, nullptr},
        {"AUDIODEV bare .wav path", std::nullopt, Wav, Wav, MMSYSERR_NOERROR, Wav.c_str()},
        {"PN_WAVEOUT wins over AUDIODEV", "null", "hw:29", "null", MMSYSERR_NOERROR, nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const std::string& P : Files)
            std::filesystem::remove(P);
        Put("PN_WAVEOUT", C.PnWaveOut);
        Put("AUDIODEV", C.AudioDev);
        EXPECT_EQ(WaveOutMapperSetting(), C.Setting);
        HWAVEOUT H = nullptr;
        EXPECT_EQ(OpenMapper(H), C.Result) << WaveOutLastError();
        if (C.Result == MMSYSERR_NOERROR) {
            EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
        }
        if (C.FileMade) {
            EXPECT_TRUE(std::filesystem::exists(C.FileMade));
        }
    }
}

// A failed open names the device and the reason in WaveOutLastError (ALSA's
// own words kept); the next open that works clears it.
TEST_F(WaveOutSettingTest, FailedOpensNameTheDeviceAndTheReason) {
    struct TCase {
        std::string Target;
        MMRESULT Result;
        std::string Reason; // what WaveOutLastError begins with
        std::string AlsaSays; // ALSA's own words, somewhere in the reason
    };
    const TCase Cases[] = {
        {"file:/dev/full", MMSYSERR_ERROR, "/dev/full: No space left on device", ""},
        {"filefast:/dev/full", MMSYSERR_ERROR, "/dev/full: No space left on device", ""},
        {"file:/no-such-folder/x.wav", MMSYSERR_ERROR, "/no-such-folder/x.wav: No such file or directory", ""},
        {"alsa:no_such_pcm", MMSYSERR_BADDEVICEID, "alsa:no_such_pcm: no such PCM", "Unknown PCM no_such_pcm"},
        {"alsa:hw:29", MMSYSERR_NODRIVER, "alsa:hw:29: no such card", "card"},
        {"speakers", MMSYSERR_NODRIVER, "speakers: no such wave-out device", ""},
        {"fail:26", 26, "fail:26: the device refuses to open", ""},
        {"null", MMSYSERR_NOERROR, "", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Target);
        WaveOutSetMapperSetting(C.Target);
        HWAVEOUT H = nullptr;
        ASSERT_EQ(OpenMapper(H), C.Result) << WaveOutLastError();
        const std::string Reason = WaveOutLastError();
        EXPECT_EQ(Reason.substr(0, C.Reason.size()), C.Reason) << Reason;
        EXPECT_NE(Reason.find(C.AlsaSays), std::string::npos) << Reason;
        if (C.Result == MMSYSERR_NOERROR) {
            EXPECT_EQ(Reason, "");
            EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
        }
    }
}

// A WAV-file target opens only as a regular file or a character device
// (/dev/null), and its open never waits: a FIFO without a reader once held
// waveOutOpen for good, and a FIFO with a reader waiting on it let the
// reader through before the header's seek failed ("Illegal seek"). What is
// refused is refused at once, naming the path and what it is, without being
// opened: the waiting reader goes on waiting.
TEST_F(WaveOutSettingTest, AWavFileTargetThatIsNotAFileIsRefusedAtOnceWithTheReason) {
    TNotRegularFiles Files("waveout_targets", TWaitingFifoEnd::Reader);
    ASSERT_TRUE(Files.Made());
    struct TCase {
        std::string Path;
        MMRESULT Result;
        std::string Reason; // WaveOutLastError
    };
    const TCase Cases[] = {
        {Files.Fifo, MMSYSERR_ERROR, Files.Fifo + ": is a pipe or FIFO, not a regular file"},
        {Files.Waited, MMSYSERR_ERROR, Files.Waited + ": is a pipe or FIFO, not a regular file"},
        {Files.Socket, MMSYSERR_ERROR, Files.Socket + ": is a socket, not a regular file"},
        {Files.Dir.string(), MMSYSERR_ERROR, Files.Dir.string() + ": Is a directory"},
        {"/dev/null", MMSYSERR_NOERROR, ""},
        // made by the first open, there already for the second
        {(Files.Dir / "out.wav").string(), MMSYSERR_NOERROR, ""},
    };
    for (const TCase& C : Cases) {
        for (const char* Kind : {"file:", "filefast:"}) {
            SCOPED_TRACE(Kind + C.Path);
            WaveOutSetMapperSetting(Kind + C.Path);
            auto Open = std::async(std::launch::async, [] {
                HWAVEOUT H = nullptr;
                const MMRESULT R = OpenMapper(H);
                const std::string Reason = WaveOutLastError();
                if (R == MMSYSERR_NOERROR) {
                    EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
                }
                return std::make_pair(R, Reason);
            });
            if (Open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                // A reader at the FIFO's other end lets the stuck open go on.
                close(open(C.Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                Open.wait();
                ADD_FAILURE() << "the open waited";
                continue;
            }
            const auto [Result, Reason] = Open.get();
            EXPECT_EQ(Result, C.Result);
            EXPECT_EQ(Reason, C.Reason);
        }
    }
    EXPECT_TRUE(Files.WaitingEnd().StillWaiting()) << "the waiting reader was let through";
}

// Without a setting and without a sound card, the mapper plays to the null
// sink and says so once per process.
TEST_F(WaveOutSettingTest, FallbackToNullIsToldOnce) {
    WaveOutSetMapperSetting("alsa:default");
    HWAVEOUT H = nullptr;
    if (OpenMapper(H) == MMSYSERR_NOERROR) {
        waveOutClose(H);
        GTEST_SKIP() << "ALSA's default device opens here: no fallback to test";
    }
    WaveOutSetMapperSetting(std::nullopt);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("PN_WAVEOUT");
            unsetenv("AUDIODEV");
            for (int I = 0; I < 2; ++I) {
                HWAVEOUT F = nullptr;
                if (OpenMapper(F) != MMSYSERR_NOERROR || waveOutClose(F) != MMSYSERR_NOERROR)
                    std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^no sound device: playing to null\n$");
}

// A file whose writer never closes it (a killed program) still says how much
// data it holds: the sizes follow every block played.
TEST_F(WaveOutSettingTest, WavFileSizesStayCurrentWhilePlaying) {
    const std::string Path = Temp("current", ".wav");
    TWaveRecorder Rec;
    TTestBuffers Buffers;
    HWAVEOUT H = OpenFastFile(Path, Rec);
    ASSERT_NE(H, nullptr);
    for (std::uint32_t Block = 1; Block <= 3; ++Block) {
        Buffers.Add(4 * 100 * Block, Block);
        Buffers.WriteAll(H);
        ASSERT_TRUE(Rec.WaitDone(Block));
        const std::string File = ReadFile(Path); // the writer still has it open
        const std::string Data = Buffers.Concatenated();
        ASSERT_EQ(File.size(), 44 + Data.size()) << "block " << Block;
        EXPECT_EQ(ReadLE(File, 4, 4), File.size() - 8) << "RIFF size after block " << Block;
        EXPECT_EQ(ReadLE(File, 40, 4), Data.size()) << "data size after block " << Block;
        EXPECT_EQ(File.substr(44), Data);
    }
    Buffers.UnprepareAll(H);
    EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
}

// A WAV file that stops taking data while it plays (here a file-size limit
// in the middle of the fourth block; a full disk alike): the block is cut
// off again, every header still comes back, the device names its failure,
// later headers are refused with it, and the file stays a valid WAV of the
// three blocks before.
TEST_F(WaveOutSettingTest, AFailedWriteKeepsAValidWavAndRefusesLaterHeaders) {
    const std::string Path = Temp("limited", ".wav");
    TWaveRecorder Rec;
    TTestBuffers Buffers;
    HWAVEOUT H = nullptr;
    {
        TFileSizeLimit Limit(44 + 3 * 400 + 100);
        H = OpenFastFile(Path, Rec);
        ASSERT_NE(H, nullptr);
        EXPECT_EQ(WaveOutFailure(H), "");
        // Paused while they are written: all five are queued before the failure.
        ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
        for (std::uint32_t Block = 1; Block <= 5; ++Block)
            Buffers.Add(400, Block);
        Buffers.WriteAll(H);
        ASSERT_EQ(waveOutRestart(H), MMSYSERR_NOERROR);
        ASSERT_TRUE(Rec.WaitDone(5));
    }
    const std::string Reason = Path + ": File too large";
    EXPECT_EQ(WaveOutFailure(H), Reason);
    WAVEHDR* Later = Buffers.Add(400, 6);
    ASSERT_EQ(waveOutPrepareHeader(H, Later, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(H, Later, sizeof(WAVEHDR)), MMSYSERR_ERROR);
    EXPECT_EQ(WaveOutLastError(), Reason);
    EXPECT_EQ(Later->dwFlags & WHDR_INQUEUE, 0u);
    Buffers.UnprepareAll(H);
    EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR);

    const std::string File = ReadFile(Path);
    ASSERT_EQ(File.size(), 44u + 3 * 400);
    EXPECT_EQ(ReadLE(File, 4, 4), File.size() - 8);
    EXPECT_EQ(ReadLE(File, 40, 4), 3u * 400);
    EXPECT_EQ(File.substr(44), Buffers.Concatenated().substr(0, 3 * 400));
}

} // namespace
