// Test helpers for WAV files on disk: a test signal, a 16-bit PCM file
// written from samples, the file the WAV-file sound device wrote read back
// with its declared sizes checked, and a scratch directory to work in.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RiffBuilder.h"

namespace pn_test {

// Interleaved 16-bit samples spread over the whole range (full scale of both
// signs included), different from frame to frame and channel to channel.
inline std::vector<std::int16_t> TestSignal(std::uint32_t AFrames, std::uint16_t AChannels) {
    std::vector<std::int16_t> S;
    for (std::uint32_t F = 0; F < AFrames; ++F)
        for (std::uint16_t C = 0; C < AChannels; ++C)
            S.push_back(std::int16_t(std::uint16_t((F * 2654435761u + C * 40503u) >> 16)));
    return S;
}

// A canonical 16-bit PCM WAVE file.
inline void WriteWave16(const std::string& APath, const std::vector<std::int16_t>& ASamples, std::uint32_t ARate,
                        std::uint16_t AChannels) {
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

// The little-endian 32-bit value at AAt of ABytes (a RIFF size, say).
inline std::uint32_t Le32(const std::string& ABytes, std::size_t AAt) {
    std::uint32_t V = 0;
    for (int I = 3; I >= 0; --I)
        V = (V << 8) | static_cast<unsigned char>(ABytes.at(AAt + I));
    return V;
}

// How AActual differs from AExpected, in a line short enough for a test's
// message ("" when they are equal): sample data runs to megabytes.
inline std::string BytesDiffer(const std::string& AActual, const std::string& AExpected) {
    if (AActual == AExpected)
        return {};
    std::size_t At = 0;
    while (At < AActual.size() && At < AExpected.size() && AActual[At] == AExpected[At])
        ++At;
    return std::to_string(AActual.size()) + " bytes, " + std::to_string(AExpected.size()) +
           " expected, the first that differ at " + std::to_string(At);
}

// A fresh scratch directory that the test works in; removed afterwards.
class TScratchDirectory {
public:
    TScratchDirectory() {
        std::string Pattern = (std::filesystem::temp_directory_path() / "pn-scratch-XXXXXX").string();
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

} // namespace pn_test
