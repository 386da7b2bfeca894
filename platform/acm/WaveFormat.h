// The plain wave-format records that codec formats are described with: the
// 18-byte header (format tag, channels, rate, bytes per second, block align,
// bits, size of the extra bytes) and the 40-byte extensible record that
// follows it with valid bits, channel mask and sub-format. Byte layouts are
// exact (packed, little-endian), so records read from files and stored form
// descriptions can be viewed through these types.
//
// A format block is the header followed by cbSize extra bytes; a block may be
// longer than that (stored blocks often carry unused bytes), and readers then
// ignore the excess.
//
// Ownership: plain data. Threads: no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/PlatformInterfaces.h"
#include "platform/core/PlatformTypes.h"
#include "platform/core/PlatformWaveFormat.h"

namespace platform::acm {

using WaveFormatEx = ::tWAVEFORMATEX;
using WaveFormatExtensible = ::tWAVEFORMATEXTENSIBLE;

// Format tags the built-in codecs know.
constexpr Word TagPcm = WAVE_FORMAT_PCM;
constexpr Word TagMsAdpcm = 0x0002;
constexpr Word TagIeeeFloat = 0x0003;
constexpr Word TagALaw = 0x0006;
constexpr Word TagMuLaw = 0x0007;
constexpr Word TagImaAdpcm = 0x0011;
constexpr Word TagGsm610 = 0x0031;
constexpr Word TagExtensible = WAVE_FORMAT_EXTENSIBLE;

// Sub-formats of the extensible record.
constexpr TGUID SubFormatPcm = KSDATAFORMAT_SUBTYPE_PCM;
constexpr TGUID SubFormatIeeeFloat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

// 18 + cbSize: the bytes a format block is made of.
inline Cardinal FormatBlockSize(const WaveFormatEx& AFormat) { return 18u + AFormat.cbSize; }

} // namespace platform::acm
