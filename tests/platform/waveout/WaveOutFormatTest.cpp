// Which formats a device accepts at open.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "WaveOutTestSupport.h"

namespace {

// One table case: PcmFormat builds a consistent base format from Channels, Bits and Extensible at
// 44100 Hz, Change then edits it, and Expected is what waveOutOpen must return for the result.
struct TFormatRow {
    const char* What;
    // Runs after the base format is built, so a case can break one field while the derived fields
    // stay consistent.
    std::function<void(TTestFormat&)> Change;
    Word Channels, Bits;
    bool Extensible;
    MMRESULT Expected;
};

TEST(WaveOutFormat, AcceptsPcmAndRejectsInconsistentFormats) {
    // Leaves PcmFormat's result untouched, for the cases that must open as built.
    auto None = [](TTestFormat&) {};
    const TFormatRow Rows[] = {
        {"plain 16-bit stereo", None, 2, 16, false, MMSYSERR_NOERROR},
        {"plain 8-bit mono", None, 1, 8, false, MMSYSERR_NOERROR},
        {"extensible 24-bit stereo", None, 2, 24, true, MMSYSERR_NOERROR},
        {"extensible 32-bit six channels", None, 6, 32, true, MMSYSERR_NOERROR},
        {"extensible 20 valid bits in 24", [](TTestFormat& F) { F.ValidBits = 20; }, 2, 24, true,
         MMSYSERR_NOERROR},
        {"mask with more speakers than channels", [](TTestFormat& F) { F.Mask = 3; }, 1, 16, true,
         MMSYSERR_NOERROR},
        {"odd rate",
         [](TTestFormat& F) {
             F.Head.nSamplesPerSec = 11024;
             // Keeps the byte rate consistent: 2 channels of 16 bits give a block align of 4, so
             // 11024 × 4 = 44096, and only the unusual rate differs from a plain case.
             F.Head.nAvgBytesPerSec = 11024 * 4;
         },
         2, 16, false, MMSYSERR_NOERROR},
        {"float tag", [](TTestFormat& F) { F.Head.wFormatTag = 3; }, 2, 32, false,
         WAVERR_BADFORMAT},
        {"mu-law tag", [](TTestFormat& F) { F.Head.wFormatTag = 7; }, 1, 8, false,
         WAVERR_BADFORMAT},
        {"extensible with a float sub-format", [](TTestFormat& F) { F.SubFormat[0] = 3; }, 2, 32,
         true, WAVERR_BADFORMAT},
        {"extensible with cbSize 0", [](TTestFormat& F) { F.Head.cbSize = 0; }, 2, 16, true,
         WAVERR_BADFORMAT},
        {"12-bit container", [](TTestFormat& F) { F.Head.wBitsPerSample = 12; }, 1, 16, false,
         WAVERR_BADFORMAT},
        {"no channels",
         [](TTestFormat& F) {
             F.Head.nChannels = 0;
             // Block align and byte rate are zeroed with the channel count so they still agree
             // with it, and only the missing channels can cause the refusal.
             F.Head.nBlockAlign = 0;
             F.Head.nAvgBytesPerSec = 0;
         },
         1, 16, false, WAVERR_BADFORMAT},
        {"zero rate",
         [](TTestFormat& F) {
             F.Head.nSamplesPerSec = 0;
             // The byte rate follows the zero rate, so only the rate itself is wrong.
             F.Head.nAvgBytesPerSec = 0;
         },
         2, 16, false, WAVERR_BADFORMAT},
        {"block align not channels x bytes", [](TTestFormat& F) { F.Head.nBlockAlign = 2; }, 2, 16,
         false, WAVERR_BADFORMAT},
        {"byte rate not rate x align", [](TTestFormat& F) { F.Head.nAvgBytesPerSec += 1; }, 2, 16,
         false, WAVERR_BADFORMAT},
        {"valid bits above the container", [](TTestFormat& F) { F.ValidBits = 17; }, 2, 16, true,
         WAVERR_BADFORMAT},
        {"valid bits 0", [](TTestFormat& F) { F.ValidBits = 0; }, 2, 16, true, WAVERR_BADFORMAT},
    };
    // Device 0 is the null sink, which every case below opens.
    WaveOutInstallDevices({{"Null", "null"}});
    for (const TFormatRow& R : Rows) {
        TTestFormat F = PcmFormat(R.Channels, 44100, R.Bits, R.Extensible);
        R.Change(F);
        HWAVEOUT H = nullptr;
        EXPECT_EQ(waveOutOpen(&H, 0, F.Get(), nullptr, 0, 0), R.Expected) << R.What;
        // A handle that an open set is closed before the next case.
        if (H != nullptr) {
            EXPECT_EQ(waveOutClose(H), MMSYSERR_NOERROR) << R.What;
        }
    }
    HWAVEOUT H = nullptr;
    // A missing format is refused as a bad parameter, not as a bad format.
    EXPECT_EQ(waveOutOpen(&H, 0, nullptr, nullptr, 0, 0), MMSYSERR_INVALPARAM);
    WaveOutRestoreDevices();
}

} // namespace
