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

// A canonical 16-bit PCM WAVE file.
inline void WriteFixture(const std::string& APath, const std::vector<std::int16_t>& ASamples, std::uint32_t ARate,
                         std::uint16_t AChannels) {
    using pn_test::RiffBuilder;
    RiffBuilder Data;
    for (std::int16_t V : ASamples)
        Data.Put16(static_cast<std::uint16_t>(V));
    const std::uint16_t Align = static_cast<std::uint16_t>(2 * AChannels);
    const auto Bytes = RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(1, AChannels, ARate, ARate * Align, Align, 16)),
                                          RiffBuilder::Of("data", Data.Bytes)});
    std::ofstream(APath, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

struct TWaveRead {
    bool Valid = false;
    std::uint16_t Tag = 0, Channels = 0, Bits = 0;
    std::uint32_t Rate = 0;
    std::uint32_t DeclaredDataBytes = 0;
    std::vector<std::int16_t> Samples;
};

// A 16-bit PCM WAV file as the WAV-file device writes it: the fmt chunk and
// the data chunk, whose declared size must match the bytes present.
inline TWaveRead ReadWave(const std::string& APath) {
    std::ifstream In(APath, std::ios::binary);
    const std::vector<std::uint8_t> B{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    TWaveRead R;
    auto U16 = [&B](std::size_t At) { return std::uint16_t(B[At] | B[At + 1] << 8); };
    auto U32 = [&B](std::size_t At) { return std::uint32_t(B[At] | B[At + 1] << 8 | B[At + 2] << 16 | std::uint32_t(B[At + 3]) << 24); };
    if (B.size() < 12 || std::string(B.begin(), B.begin() + 4) != "RIFF" || std::string(B.begin() + 8, B.begin() + 12) != "WAVE")
        return R;
    for (std::size_t At = 12; At + 8 <= B.size();) {
        const std::string Id(B.begin() + At, B.begin() + At + 4);
        const std::uint32_t Size = U32(At + 4);
        if (Id == "fmt " && At + 8 + 16 <= B.size()) {
            R.Tag = U16(At + 8);
            R.Channels = U16(At + 10);
            R.Rate = U32(At + 12);
            R.Bits = U16(At + 22);
        } else if (Id == "data") {
            R.DeclaredDataBytes = Size;
            for (std::size_t P = At + 8; P + 1 < B.size() && P + 1 < At + 8 + Size; P += 2)
                R.Samples.push_back(static_cast<std::int16_t>(U16(P)));
            R.Valid = At + 8 + Size == B.size() && R.Bits == 16;
            break;
        }
        At += 8 + Size + (Size & 1);
    }
    return R;
}

// A fresh scratch directory that the test works in; removed afterwards.
class TScratchDirectory {
public:
    TScratchDirectory() {
        std::string Pattern = (std::filesystem::temp_directory_path() / "demo-run-XXXXXX").string();
        Path = mkdtemp(Pattern.data());
        FPrevious = std::filesystem::current_path();
        std::filesystem::current_path(Path);
    }
    ~TScratchDirectory() {
        std::filesystem::current_path(FPrevious);
        std::filesystem::remove_all(Path);
    }
    std::string Path;

private:
    std::filesystem::path FPrevious;
};

} // namespace demo_test
