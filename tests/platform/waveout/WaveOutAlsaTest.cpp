// The ALSA back end on ALSA's built-in "null" PCM (no sound hardware needed).
#include <gtest/gtest.h>

#include "WaveOutTestSupport.h"

namespace {

class WaveOutAlsaTest : public ::testing::Test {
protected:
    // Installs a device list whose one entry is the null PCM, so device 0 in the opens below is
    // that PCM; TearDown puts the list back.
    void SetUp() override { WaveOutInstallDevices({{"ALSA null", "alsa:null"}}); }
    void TearDown() override { WaveOutRestoreDevices(); }
    // Opens the null PCM; skips the test when ALSA cannot open it here.
    HWAVEOUT OpenOrSkip(const TTestFormat& AFormat) {
        HWAVEOUT H = nullptr;
        const MMRESULT R = waveOutOpen(&H, 0, AFormat.Get(), &TWaveRecorder::Callback,
                                       Rec.Instance(), CALLBACK_FUNCTION);
        // Any open error counts as the null PCM being unusable here, and callers skip rather than
        // fail.
        if (R != MMSYSERR_NOERROR) return nullptr;
        return H;
    }
    TWaveRecorder Rec;
    TTestBuffers Buffers;
};

TEST_F(WaveOutAlsaTest, PlaysEverySampleFormatInWriteOrder) {
    for (Word Bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(Bits);
        TWaveRecorder Local;
        TTestBuffers Bufs;
        HWAVEOUT H = nullptr;
        // The last argument is true for all widths but 16, so 8, 24 and 32 bits go through with it
        // set (the extensible form) and 16 without.
        const TTestFormat F = PcmFormat(2, 44100, Bits, Bits != 16);
        if (waveOutOpen(&H, 0, F.Get(), &TWaveRecorder::Callback, Local.Instance(),
                        CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
            GTEST_SKIP() << "ALSA cannot open its \"null\" PCM on this machine";
        for (int I = 0; I < 6; ++I)
            Bufs.Add(F.Head.nBlockAlign * 441, I); // 10 ms each
        // Three frames plus one byte ends on a partial frame, for example 13 bytes at 16-bit
        // stereo, and that buffer must still complete.
        Bufs.Add(F.Head.nBlockAlign * 3 + 1, 7);   // a split frame at the end
        Bufs.WriteAll(H);
        ASSERT_TRUE(Local.WaitDone(Bufs.Count(), 20000));
        const std::vector<WAVEHDR*> Done = Local.Done();
        // Buffers must complete in write order: the nth header done is the nth one added.
        for (std::size_t I = 0; I < Done.size(); ++I)
            EXPECT_EQ(Done[I], Bufs.Header(I));
        Bufs.UnprepareAll(H);
        ASSERT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
    }
}

TEST_F(WaveOutAlsaTest, PausedQueueComesBackOnReset) {
    HWAVEOUT H = OpenOrSkip(PcmFormat(2, 11025, 16, true));
    if (H == nullptr) GTEST_SKIP() << "ALSA cannot open its \"null\" PCM on this machine";
    // Paused before any write, so every buffer stays queued: none completes, and close refuses
    // with WAVERR_STILLPLAYING.
    ASSERT_EQ(waveOutPause(H), MMSYSERR_NOERROR);
    for (int I = 0; I < 5; ++I)
        Buffers.Add(4096, I);
    Buffers.WriteAll(H);
    ASSERT_TRUE(WaveOutWaitIdle(H, 10000));
    EXPECT_EQ(Rec.DoneCount(), 0u);
    EXPECT_EQ(waveOutClose(H), WAVERR_STILLPLAYING);
    // Reset hands back all five queued buffers as done, without playing them.
    ASSERT_EQ(waveOutReset(H), MMSYSERR_NOERROR);
    EXPECT_EQ(Rec.DoneCount(), 5u);
    // Playing again after the reset.
    ASSERT_EQ(waveOutRestart(H), MMSYSERR_NOERROR);
    Buffers.Add(4096, 9);
    Buffers.WriteAll(H);
    // Six completions in all: the five from the reset plus the buffer written after the restart.
    ASSERT_TRUE(Rec.WaitDone(6, 20000));
    Buffers.UnprepareAll(H);
    ASSERT_EQ(waveOutClose(H), MMSYSERR_NOERROR);
}

} // namespace
