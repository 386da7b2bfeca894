// The 40-byte wave-format record (the WAVEFORMATEXTENSIBLE layout, packed,
// little-endian) that heads every audio data block and describes every audio
// stream.
//
// Threads: plain data.
#pragma once

#include "platform/core/PlatformWaveFormat.h"

using TSNWaveFormatExtensible = tWAVEFORMATEXTENSIBLE;
using PSNWaveFormatExtensible = TSNWaveFormatExtensible*;
