// The speaker set, the pooled audio container whose block starts with the
// 40-byte wave-format header, 24-bit sample access and the strided kernels
// of the audio buffer's sample operations.
//
// Ownership: the container owns its pooled block (and its object memory
// comes from the pool). Threads: the container is shared like every
// container; the kernels keep no state.
#pragma once

#include <bit>
#include <cstring>

#include "audio/PXDXTypes.h"
#include "platform/core/PlatformTypes.h"
#include "streaming/FRInternalStore.h"

// Speaker positions in channel-mask bit order.
enum TSNSpeaker {
    spFrontLeft,
    spFrontRight,
    spFrontCenter,
    spSubwoofer,
    spBackLeft,
    spBackRight,
    spFrontLeftOfCenter,
    spFrontRightOfCenter,
    spBackCenter,
    spSideLeft,
    spSideRight,
    spTopCenter,
    spTopFrontLeft,
    spTopFrontCenter,
    spTopFrontRight,
    spTopBackLeft,
    spTopBackCenter,
    spTopBackRight,
};
inline constexpr int SpeakerCount = 18;
using TSNSpeakers = TSet<TSNSpeaker>;

// The channel of a speaker in a frame: the number of mask bits below it.
constexpr Cardinal SpeakerChannel(Cardinal AMask, int ASpeaker) {
    return static_cast<Cardinal>(std::popcount(AMask & ((Cardinal(1) << ASpeaker) - 1)));
}
// The mask keeping only its lowest AChannels set bits.
constexpr Cardinal TrimSpeakerMask(Cardinal AMask, Cardinal AChannels) {
    Cardinal Result = 0;
    for (int Bit = 0; Bit < 32 && AChannels > 0; ++Bit)
        if (AMask & (Cardinal(1) << Bit)) {
            Result |= Cardinal(1) << Bit;
            --AChannels;
        }
    return Result;
}

inline constexpr Cardinal WaveHeaderSize = sizeof(TSNWaveFormatExtensible);

// A time-stamped container owning one pooled block; bytes 0..39 hold the
// wave-format header, the frames follow.
class TSNSmartAudioBuffer : public TDFPooledBlockContainer<TFRSmartMediaBuffer> {
    PN_CLASS(TSNSmartAudioBuffer, TFRSmartMediaBuffer)
public:
    // Create: a block of BlockSizeFor(ASize) bytes, stamps cleared.
    explicit TSNSmartAudioBuffer(std::uint64_t ASize);
    // CreateData: as Create, then ASize bytes copied from Data (when not null).
    TSNSmartAudioBuffer(const void* Data, std::uint64_t ASize);
    // CreateEx: Other's time data and block size; the whole block copied
    // when Preserve, else only the header bytes.
    TSNSmartAudioBuffer(TSNSmartAudioBuffer* Other, bool Preserve);

    TDFSmartBuffer* Clone(bool Preserve) override;
    std::uint8_t* RawData() const { return FDataPtr; }
    Cardinal AllocatedSize() const { return FAllocatedSize; }
    static void ReleaseMemory() { PoolReleaseMemory(); }
};

// ---- 24-bit samples ----

// Three bytes little-endian, sign-extended from bit 23.
inline Integer ReadSample24(const std::uint8_t* P) {
    Cardinal V = Cardinal(P[0]) | (Cardinal(P[1]) << 8) | (Cardinal(P[2]) << 16);
    if (V & 0x800000u)
        V |= 0xFF000000u;
    return static_cast<Integer>(V);
}
// The low three bytes of AValue; a negative value keeps bit 23 set.
inline void WriteSample24(std::uint8_t* P, Integer AValue) {
    Cardinal V = static_cast<Cardinal>(AValue);
    P[0] = std::uint8_t(V);
    P[1] = std::uint8_t(V >> 8);
    P[2] = std::uint8_t(V >> 16);
    if (AValue < 0)
        P[2] |= 0x80;
}

// Count packed 24-bit samples of AValue's low three bytes; nothing after the
// last sample is written.
void FillPacked24(Integer AValue, std::uint8_t* AData, Cardinal ACount);

// ---- Sample arithmetic with defined overflow ----

inline Integer WrapAdd(Integer A, Integer B) { return Integer(Cardinal(A) + Cardinal(B)); }
inline Integer WrapSub(Integer A, Integer B) { return Integer(Cardinal(A) - Cardinal(B)); }
inline Integer WrapMul(Integer A, Integer B) { return Integer(Cardinal(A) * Cardinal(B)); }
// Truncating division; B = 0 gives 0 and the most negative value divided by
// -1 gives itself (the quotient wraps).
inline Integer WrapDiv(Integer A, Integer B) {
    if (B == 0)
        return 0;
    if (B == -1)
        return WrapSub(0, A);
    return A / B;
}
// Round half to even with defined results: NaN gives 0, values beyond the
// 64-bit range saturate.
Int64 RoundHalfEven(double AValue);

// ---- Strided sample runs ----

// One channel run: Count elements, Step bytes apart.
struct TSNSampleRun {
    std::uint8_t* Data;
    Cardinal Step;
};

// Calls AOp(Dest element, Source element) for Count element pairs.
template <class Op> void ForEachPair(TSNSampleRun ADest, TSNSampleRun ASource, Cardinal ACount, Op AOp) {
    std::uint8_t* D = ADest.Data;
    const std::uint8_t* S = ASource.Data;
    for (Cardinal I = 0; I < ACount; ++I, D += ADest.Step, S += ASource.Step)
        AOp(D, S);
}

// Loads and stores a sample of a container width (8, 16, 24, 32) as a signed
// 32-bit value: 8-bit samples as raw bytes 0..255, 24-bit sign-extended.
Integer LoadSample(const std::uint8_t* P, Cardinal AWidth);
void StoreSample(std::uint8_t* P, Cardinal AWidth, Integer AValue);

// Converts Count samples of one run to another width, saturating at full scale.
void ConvertSamples(const std::uint8_t* Source, Cardinal SourceWidth, Cardinal SourceStep, std::uint8_t* Dest,
                    Cardinal DestWidth, Cardinal DestStep, Cardinal Count);
