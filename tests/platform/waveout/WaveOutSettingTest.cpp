// How the mapper's device is named (PN_WAVEOUT, AUDIODEV), the codes and
// reasons of failed opens, the one-time note when playback falls back to the
// null sink, and the WAV-file sink's sizes kept current while it plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "WaveOutTestSupport.h"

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

// ALSA's own reason is kept with the code.
TEST_F(WaveOutSettingTest, FailedAlsaOpenKeepsAlsasReason) {
    WaveOutSetMapperSetting("alsa:no_such_pcm");
    HWAVEOUT H = nullptr;
    ASSERT_EQ(OpenMapper(H), MMSYSERR_BADDEVICEID);
    EXPECT_NE(WaveOutLastError().find("Unknown PCM no_such_pcm"), std::string::npos) << WaveOutLastError();
    WaveOutSetMapperSetting("alsa:hw:29");
    ASSERT_EQ(OpenMapper(H), MMSYSERR_NODRIVER);
    EXPECT_NE(WaveOutLastError().find("card"), std::string::npos) << WaveOutLastError();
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
    WaveOutSetMapperSetting("filefast:" + Path);
    TWaveRecorder Rec;
    TTestBuffers Buffers;
    HWAVEOUT H = nullptr;
    ASSERT_EQ(waveOutOpen(&H, WAVE_MAPPER, PcmFormat(2, 11025, 16, false).Get(), &TWaveRecorder::Callback,
                          Rec.Instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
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

} // namespace
