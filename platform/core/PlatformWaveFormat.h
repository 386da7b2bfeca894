// The wave-format records that audio formats are described with, shared by
// the codec, media-file and wave-out layers and by the audio components: the
// 18-byte head (format tag, channels, rate, bytes per second, block align,
// bits, size of the extra bytes) and the 40-byte extensible record that
// continues it with valid bits, channel mask and sub-format. Layouts are
// exact (packed, little-endian), so records read from files and stored form
// descriptions can be viewed through these types.
//
// Threads: plain data.
#pragma once

#include <cstddef>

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

struct tWAVEFORMATEXTENSIBLE {
    tWAVEFORMATEX Format;
    // Also read as wSamplesPerBlock or wReserved (the same word).
    Word wValidBitsPerSample;
    Cardinal dwChannelMask;
    TGUID SubFormat;

    Word& wSamplesPerBlock() { return wValidBitsPerSample; }
    Word& wReserved() { return wValidBitsPerSample; }
};
#pragma pack(pop)

using WAVEFORMATEX = tWAVEFORMATEX;
using WAVEFORMATEXTENSIBLE = tWAVEFORMATEXTENSIBLE;

static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(tWAVEFORMATEXTENSIBLE) == 40);
static_assert(offsetof(tWAVEFORMATEXTENSIBLE, wValidBitsPerSample) == 18);
static_assert(offsetof(tWAVEFORMATEXTENSIBLE, dwChannelMask) == 20);
static_assert(offsetof(tWAVEFORMATEXTENSIBLE, SubFormat) == 24);

inline constexpr Word WAVE_FORMAT_PCM = 1;
inline constexpr Word WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Sub-formats of the extensible record.
inline constexpr TGUID KSDATAFORMAT_SUBTYPE_PCM = MakeGUID("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr TGUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT =
    MakeGUID("{00000003-0000-0010-8000-00AA00389B71}");
