// The published PCM format: clamping of the four properties and the derived
// fields of the record after every change.
#include <gtest/gtest.h>

#include "audio/SNAudioFormat.h"

namespace {

// Values expected in the published record: channel count, valid and container bits, block align,
// sample rate, bytes per second and channel mask.
struct Expected {
    Word Channels, ValidBits, ContainerBits, BlockAlign;
    Cardinal Rate, BytesPerSecond, Mask;
};

// The tag, cbSize of 22 and the PCM subformat are checked as constants; every other field is
// compared with the case's expected value, so each case must spell out all seven derived values.
void ExpectRecord(TSNAudioFormatBasic& F, const Expected& E) {
    const TSNWaveFormatExtensible& W = *F.GetWaveFormat();
    EXPECT_EQ(W.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(W.Format.cbSize, 22);
    EXPECT_TRUE(W.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(W.Format.nChannels, E.Channels);
    EXPECT_EQ(W.wValidBitsPerSample, E.ValidBits);
    EXPECT_EQ(W.Format.wBitsPerSample, E.ContainerBits);
    EXPECT_EQ(W.Format.nBlockAlign, E.BlockAlign);
    EXPECT_EQ(W.Format.nSamplesPerSec, E.Rate);
    EXPECT_EQ(W.Format.nAvgBytesPerSec, E.BytesPerSecond);
    EXPECT_EQ(W.dwChannelMask, E.Mask);
}

} // namespace

// Each case holds one change and the whole record that must follow it. Block align is channels
// times container bits over 8, and bytes per second is block align times rate; for 20 bits, the
// 24-bit container gives 2*24/8 = 6 and 6*11025 = 66150. A 1-bit clamp still takes an 8-bit
// container, so block align is 2.
TEST(AudioFormat, WritesClampAndRecomputeTheRecord) {
    struct Case {
        const char* What;
        void (*Change)(TSNAudioFormat&);
        Expected Record;
    };
    const Case Cases[] = {
        {"defaults", [](TSNAudioFormat&) {}, {2, 16, 16, 4, 11025, 44100, 3}},
        {"12 bits take a 16-bit container", [](TSNAudioFormat& F) { F.SetBits(12); }, {2, 12, 16, 4, 11025, 44100, 3}},
        {"20 bits take a 24-bit container", [](TSNAudioFormat& F) { F.SetBits(20); }, {2, 20, 24, 6, 11025, 66150, 3}},
        {"bits 0 clamp to 1", [](TSNAudioFormat& F) { F.SetBits(0); }, {2, 1, 8, 2, 11025, 22050, 3}},
        {"bits 40 clamp to 32", [](TSNAudioFormat& F) { F.SetBits(40); }, {2, 32, 32, 8, 11025, 88200, 3}},
        {"channels 0 clamp to 1, mask kept", [](TSNAudioFormat& F) { F.SetChannels(0); },
         {1, 16, 16, 2, 11025, 22050, 3}},
        {"channels 40 clamp to 32", [](TSNAudioFormat& F) { F.SetChannels(40); }, {32, 16, 16, 64, 11025, 705600, 3}},
        {"rate", [](TSNAudioFormat& F) { F.SetSampleRate(44100); }, {2, 16, 16, 4, 44100, 176400, 3}},
        {"mask is not derived from channels",
         [](TSNAudioFormat& F) {
             F.SetChannels(1);
             F.SetChannelMask({spFrontCenter});
         },
         {1, 16, 16, 2, 11025, 22050, 4}},
    };
    // One lock is shared by every format created in the loop.
    auto Lock = TCBLock::New();
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // A new format is created for each case, so one case's change never reaches the next and
        // each case starts from the defaults shown in the first row.
        TSNAudioFormat* F = Create<TSNAudioFormat>(nullptr, Lock);
        C.Change(*F);
        ExpectRecord(*F, C.Record);
        Free(F);
    }
}

TEST(AudioFormat, BufferSizeHasAMinimumAndChangesAreAnnounced) {
    struct Counter : TObject {
        int Calls = 0;
        void Changed(TObject*) { ++Calls; }
    } Count;
    auto Lock = TCBLock::New();
    // The change handler counts each announcement from the format.
    TSNAudioFormat* F = Create<TSNAudioFormat>(nullptr, Lock, MakeMethod<&Counter::Changed>(&Count));
    EXPECT_EQ(F->BufferSize(), 1024u);
    F->SetBufferSize(0);
    // A buffer size of 0 is raised to the minimum of 1.
    EXPECT_EQ(F->BufferSize(), 1u);
    // The counter is cleared here, so only the two rate writes below are counted.
    Count.Calls = 0;
    F->SetSampleRate(11025); // unchanged: nothing happens
    EXPECT_EQ(Count.Calls, 0);
    F->SetSampleRate(8000);
    EXPECT_EQ(Count.Calls, 1);
    // The published ChannelMask property still reads the default mask of 3 after the rate change.
    EXPECT_EQ(GetPropValue(F, "ChannelMask"), TValue(Int64(3)));
    Free(F);
}
