/*
 * Implements the pooled audio container's construction and cloning, the packed 24-bit fill,
 * overflow-defined rounding, and the loading, storing and width conversion of single samples.
 * ConvertSamples walks two strided runs and sends each sample through LoadSample, ConvertSample
 * and StoreSample, so a source width outside 8, 16, 24 and 32 loads as 0 and such a destination
 * width stores nothing.
 */
#include "audio/SNInternalStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "streaming/DFPrimitiveCall.h"

// ---- TSNSmartAudioBuffer ----

TSNSmartAudioBuffer::TSNSmartAudioBuffer(std::uint64_t ASize) { AllocateBlock(ASize); }

TSNSmartAudioBuffer::TSNSmartAudioBuffer(const void* Data, std::uint64_t ASize) {
    AllocateBlock(ASize);
    if (Data && ASize > 0)
        std::memcpy(FDataPtr, Data, static_cast<std::size_t>(ASize));
}

// Preserve copies all FAllocatedSize bytes; otherwise only the first min(size, 40) bytes are
// copied, so a clone without data still starts with the source's wave-format header.
TSNSmartAudioBuffer::TSNSmartAudioBuffer(TSNSmartAudioBuffer* Other, bool Preserve)
    : TDFPooledBlockContainer<TFRSmartMediaBuffer>(Other, Preserve) {
    AllocateBlock(Other->FAllocatedSize);
    std::memcpy(FDataPtr, Other->FDataPtr, Preserve ? FAllocatedSize : std::min(FAllocatedSize, WaveHeaderSize));
}

TDFSmartBuffer* TSNSmartAudioBuffer::Clone(bool Preserve) { return CreatePooledContainer<TSNSmartAudioBuffer>(FAllocatedSize, this, Preserve); }

// ---- Samples ----

void FillPacked24(Integer AValue, std::uint8_t* AData, Cardinal ACount) {
    std::uint8_t B[3];
    WriteSample24(B, AValue);
    // Four samples make a 12-byte pattern of three 32-bit words.
    const Cardinal V = Cardinal(B[0]) | (Cardinal(B[1]) << 8) | (Cardinal(B[2]) << 16);
    // In little-endian order the three words hold bytes b0 b1 b2 b0, then b1 b2 b0 b1, then b2 b0
    // b1 b2.
    const Cardinal W[3] = {V | (V << 24), (V >> 8) | (V << 16), (V >> 16) | (V << 8)};
    const std::size_t Bytes = std::size_t(ACount) * 3;
    const std::size_t Groups = Bytes / 12;
    // The whole groups as three columns of 32-bit words, 12 bytes apart.
    if (Groups > 0)
        for (int K = 0; K < 3; ++K)
            CallPrimitive(Primitives.ippiSet_32s_C1R, static_cast<std::int32_t>(W[K]),
                          reinterpret_cast<std::int32_t*>(AData + 4 * K), 12,
                          ImageSize{1, static_cast<std::int32_t>(Groups)});
    // The tail starts at a multiple of 12, hence of 3, so I % 3 picks the right byte: for ACount
    // 5, Bytes is 15 and Groups is 1, leaving bytes 12..14 as B[0], B[1], B[2].
    for (std::size_t I = Groups * 12; I < Bytes; ++I)
        AData[I] = B[I % 3];
}

// std::nearbyint follows the current rounding mode; under the default round-to-nearest mode halves
// go to even, so 2.5 gives 2 and 3.5 gives 4.
Int64 RoundHalfEven(double AValue) {
    if (std::isnan(AValue))
        return 0;
    // This double literal equals 2^63, one past the largest Int64, so anything at or above it
    // saturates before the cast could overflow.
    if (AValue >= 9223372036854775807.0)
        return std::numeric_limits<Int64>::max();
    if (AValue <= -9223372036854775808.0)
        return std::numeric_limits<Int64>::min();
    return static_cast<Int64>(std::nearbyint(AValue));
}

Integer LoadSample(const std::uint8_t* P, Cardinal AWidth) {
    switch (AWidth) {
    case 8:
        return P[0];
    case 16: {
        std::int16_t V;
        std::memcpy(&V, P, 2);
        return V;
    }
    case 24:
        return ReadSample24(P);
    case 32: {
        Integer V;
        std::memcpy(&V, P, 4);
        return V;
    }
    default:
        return 0;
    }
}

// Values are truncated to the width, not saturated: 70000 stored at 16 bits keeps its low 16 bits,
// 4464.
void StoreSample(std::uint8_t* P, Cardinal AWidth, Integer AValue) {
    switch (AWidth) {
    case 8:
        P[0] = std::uint8_t(AValue);
        break;
    case 16: {
        std::int16_t V = std::int16_t(std::uint16_t(AValue));
        std::memcpy(P, &V, 2);
        break;
    }
    case 24:
        WriteSample24(P, AValue);
        break;
    case 32:
        std::memcpy(P, &AValue, 4);
        break;
    default:
        break;
    }
}

namespace {

// Full-scale maximum of a width (the 8-bit scale counts around the zero level 127).
Int64 FullScale(Cardinal AWidth) {
    switch (AWidth) {
    case 8:
        return 127;
    case 16:
        return 32767;
    case 24:
        return 8388607;
    default:
        return 2147483647;
    }
}

Int64 Saturate(Int64 AValue, Cardinal AWidth) {
    Int64 Max = FullScale(AWidth);
    return std::clamp<Int64>(AValue, -Max - 1, Max);
}

// One sample converted between widths (neither equal to the other).
Integer ConvertSample(Integer S, Cardinal From, Cardinal To) {
    // Maps the unsigned byte range onto the signed one: 0 gives -32768, and 255 gives 255 × 257 −
    // 32768 = 32767.
    if (From == 8 && To == 16)
        return S * 257 - 32768;
    if (From == 8 && To == 32)
        return Integer(Int64(S) * 16843009 - 2147483648LL);
    // Subtracting S >> 8 before the shift makes 32767 give 127 − 128, cast to 255, and −32768 give
    // −128 − 128, cast to 0.
    if (To == 8 && From == 16)
        return std::uint8_t(((S - (S >> 8)) >> 8) - 128);
    if (To == 8 && From == 32)
        return std::uint8_t(((S - (S >> 8)) >> 24) - 128);
    // Saturation handles the top: 255 gives 128 × 8388607 / 127, above the 24-bit maximum, so
    // 8388607; 0 gives −8388607.
    if (From == 8) // to 24
        return Integer(Saturate((Int64(S) - 127) * 8388607 / 127, 24));
    if (To == 8) // from 24
        return std::uint8_t(Int64(S) * 127 / 8388607 + 127);
    // The remaining pairs scale by the ratio of full scales: 16 to 24 bits maps 32767 to 8388607,
    // and −32768 to a value below the 24-bit minimum that saturates to −8388608.
    return Integer(Saturate(Int64(S) * FullScale(To) / FullScale(From), To));
}

} // namespace

void ConvertSamples(const std::uint8_t* Source, Cardinal SourceWidth, Cardinal SourceStep, std::uint8_t* Dest,
                    Cardinal DestWidth, Cardinal DestStep, Cardinal Count) {
    for (Cardinal I = 0; I < Count; ++I, Source += SourceStep, Dest += DestStep)
        StoreSample(Dest, DestWidth, ConvertSample(LoadSample(Source, SourceWidth), SourceWidth, DestWidth));
}
