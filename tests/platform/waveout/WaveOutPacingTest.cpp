// Real-time pacing of the WAV-file sink against the wall clock. Tolerant,
// and labelled slow: it takes about a second and a busy machine can stretch it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "WaveOutTestSupport.h"

TEST(WaveOutPacing, RealTimeFileSinkPlaysAtTheByteRate) {
    const std::string Path = TempWavPath("pacing");
    WaveOutInstallDevices({{"Real-time file", "file:" + Path}});
    TWaveRecorder Rec;
    TTestBuffers Buffers;
    HWAVEOUT H = nullptr;
    const TTestFormat F = PcmFormat(2, 11025, 16, true);
    ASSERT_EQ(
        waveOutOpen(&H, 0, F.Get(), &TWaveRecorder::Callback, Rec.Instance(), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
    for (int I = 0; I < 10; ++I)
        Buffers.Add(F.Head.nAvgBytesPerSec / 10, I); // 100 ms each
    Buffers.WriteAll(H);
    const auto Start = std::chrono::steady_clock::now();
    ASSERT_EQ(waveOutRestart(H), MMSYSERR_NOERROR);
    ASSERT_TRUE(Rec.WaitDone(10, 20000));
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - Start)
                        .count();
    EXPECT_GE(Ms, 990);
    EXPECT_LE(Ms, 1500); // generous: a loaded machine delays the device thread
    Buffers.UnprepareAll(H);
    ASSERT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
    WaveOutRestoreDevices();
    std::filesystem::remove(Path);
}
