// Small helpers shared by the built-in codec drivers: little-endian sample
// access, clamping, format blocks as bytes and the standard rate and channel
// grid of the chooser.
//
// Threads: no state.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/acm/AudioCompressionDrivers.h"

namespace platform::acm::detail {

inline std::int16_t ReadI16(const Byte* P) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(P[0] | (P[1] << 8)));
}
inline void WriteI16(Byte* P, std::int32_t V) {
    const auto U = static_cast<std::uint16_t>(V);
    P[0] = static_cast<Byte>(U & 0xFF);
    P[1] = static_cast<Byte>(U >> 8);
}
inline std::int32_t Clamp16(std::int32_t V) { return V < -32768 ? -32768 : V > 32767 ? 32767 : V; }

// The first ABytes of a format record as a block.
inline std::vector<Byte> BlockOf(const void* AFormat, std::size_t ABytes) {
    const auto* P = static_cast<const Byte*>(AFormat);
    return std::vector<Byte>(P, P + ABytes);
}

// One block per (rate, channels) of the chooser's standard grid: 8000, 11025,
// 22050 and 44100 Hz, mono then stereo.
inline std::vector<std::vector<Byte>> StandardGrid(
    const std::function<std::vector<Byte>(Word AChannels, Cardinal ARate)>& AMake) {
    std::vector<std::vector<Byte>> Out;
    for (Cardinal Rate : {8000u, 11025u, 22050u, 44100u})
        for (Word Channels : {Word(1), Word(2)})
            Out.push_back(AMake(Channels, Rate));
    return Out;
}

// Suggestion of 16-bit PCM of the source's channels and rate, for codecs that
// decode to it; ADestination's tag must be PCM when it is binding.
inline AcmResult SuggestPcm16(const WaveFormatEx& ASource, WaveFormatEx& ADestination, bool ATagFixed) {
    if (ATagFixed && ADestination.wFormatTag != TagPcm)
        return AcmResult::NotPossible;
    ADestination = MakePcm(ASource.nChannels, ASource.nSamplesPerSec, 16);
    return AcmResult::Ok;
}

} // namespace platform::acm::detail
