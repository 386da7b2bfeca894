// The 40-byte wave-format record (the WAVEFORMATEXTENSIBLE layout, packed,
// little-endian) that heads every audio data block and describes every audio
// stream.
//
// Threads: plain data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/PlatformInterfaces.h"
#include "platform/core/PlatformTypes.h"

#pragma pack(push, 1)
struct tWAVEFORMATEX {
    Word wFormatTag;
    Word nChannels;
    Cardinal nSamplesPerSec;
    Cardinal nAvgBytesPerSec;
    Word nBlockAlign;
    Word wBitsPerSample;
    Word cbSize;
};

struct TSNWaveFormatExtensible {
    tWAVEFORMATEX Format;
    // Also read as wSamplesPerBlock or wReserved (the same word).
    Word wValidBitsPerSample;
    Cardinal dwChannelMask;
    TGUID SubFormat;

    Word& wSamplesPerBlock() { return wValidBitsPerSample; }
    Word& wReserved() { return wValidBitsPerSample; }
};
#pragma pack(pop)

using PSNWaveFormatExtensible = TSNWaveFormatExtensible*;

static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(TSNWaveFormatExtensible) == 40);
static_assert(offsetof(TSNWaveFormatExtensible, wValidBitsPerSample) == 18);
static_assert(offsetof(TSNWaveFormatExtensible, dwChannelMask) == 20);
static_assert(offsetof(TSNWaveFormatExtensible, SubFormat) == 24);

inline constexpr Word WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr Word WAVE_FORMAT_PCM = 1;
// The PCM sub-format {00000001-0000-0010-8000-00AA00389B71}.
inline constexpr TGUID KSDATAFORMAT_SUBTYPE_PCM = MakeGUID("{00000001-0000-0010-8000-00AA00389B71}");
