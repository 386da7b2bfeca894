// Helpers of the in-process runs of the demo: fixture wave files, an
// independent G.711 mu-law reference, and reading what the WAV-file device
// wrote.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RiffBuilder.h"
#include "tests/support/WaveFileSupport.h"

namespace demo_test {

// G.711 mu-law of a 16-bit sample and back, written from the standard's
// segment table (bias 132, clip at 32635), independent of the codec layer.
inline std::int16_t MuLawRoundTrip(std::int16_t ASample) {
    constexpr int Bias = 0x84, Clip = 32635;
    const int Sign = ASample < 0 ? 0x80 : 0;
    int Magnitude = std::min(ASample < 0 ? -int(ASample) : int(ASample), Clip) + Bias;
    int Exponent = 7;
    for (int Mask = 0x4000; (Magnitude & Mask) == 0 && Exponent > 0; Mask >>= 1)
        --Exponent;
    const int Mantissa = (Magnitude >> (Exponent + 3)) & 0x0F;
    const std::uint8_t Code = static_cast<std::uint8_t>(~(Sign | (Exponent << 4) | Mantissa));
    const int U = static_cast<std::uint8_t>(~Code);
    const int T = (((U & 0x0F) << 3) + Bias) << ((U & 0x70) >> 4);
    return static_cast<std::int16_t>((U & 0x80) ? Bias - T : T - Bias);
}

// Interleaved 16-bit frames of a test signal: silence, a slow sweep, small
// values, full-scale samples of both signs; the right channel differs from
// the left everywhere the left is not silent.
inline std::vector<std::int16_t> FixtureSignal(std::uint32_t AFrames, std::uint16_t AChannels) {
    std::vector<std::int16_t> S;
    for (std::uint32_t I = 0; I < AFrames; ++I) {
        const double T = double(I) / AFrames;
        int Left = I < 100 ? 0 : int(std::lround(30000 * std::sin(2 * 3.14159265358979 * (20 + 400 * T) * T * 5)));
        if (I >= 200 && I < 300)
            Left = int(I % 21) - 10; // small values
        if (I % 997 == 500)
            Left = I % 2 ? 32767 : -32768;
        const int Right = I < 100 ? 0 : -Left / 3 + 7;
        S.push_back(static_cast<std::int16_t>(Left));
        if (AChannels == 2)
            S.push_back(static_cast<std::int16_t>(Right));
    }
    return S;
}

using pn_test::ReadWave;
using pn_test::TScratchDirectory;
using pn_test::TWaveRead;
using pn_test::WriteWave16;

} // namespace demo_test
