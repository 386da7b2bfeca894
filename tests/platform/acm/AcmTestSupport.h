// Helpers of the audio compression tests: format blocks, sample buffers, sine
// waves and a converter that runs a whole input through a stream in pieces.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/acm/AudioCompression.h"
#include "platform/acm/AudioCompressionDrivers.h"

namespace acmtest {

using namespace platform::acm;

// A format block: the 18-byte header and its extra bytes.
struct Block {
    std::vector<Byte> Bytes;
    const WaveFormatEx* Get() const { return reinterpret_cast<const WaveFormatEx*>(Bytes.data()); }
};

inline Block Pcm(Word Channels, Cardinal Rate, Word Bits) {
    const WaveFormatEx F = MakePcm(Channels, Rate, Bits);
    const auto* P = reinterpret_cast<const Byte*>(&F);
    return {std::vector<Byte>(P, P + sizeof F)};
}

inline Block Extensible(Word Channels, Cardinal Rate, Word Bits, const TGUID& Sub = SubFormatPcm) {
    WaveFormatExtensible X{};
    X.Format = MakePcm(Channels, Rate, Bits);
    X.Format.wFormatTag = TagExtensible;
    X.Format.cbSize = 22;
    X.wValidBitsPerSample = Bits;
    X.dwChannelMask = (1u << Channels) - 1;
    X.SubFormat = Sub;
    const auto* P = reinterpret_cast<const Byte*>(&X);
    return {std::vector<Byte>(P, P + sizeof X)};
}

inline Block G711(Word Tag, Word Channels, Cardinal Rate) {
    WaveFormatEx F = MakePcm(Channels, Rate, 8);
    F.wFormatTag = Tag;
    const auto* P = reinterpret_cast<const Byte*>(&F);
    return {std::vector<Byte>(P, P + sizeof F)};
}

// The standard format of a codec tag for these channels and rate, from its driver.
inline Block Standard(Word Tag, Word Channels, Cardinal Rate) {
    for (const auto& D : RegisteredDrivers())
        for (Word T : D->FormatTags())
            if (T == Tag)
                for (const auto& B : D->StandardFormats(Tag)) {
                    const auto* F = reinterpret_cast<const WaveFormatEx*>(B.data());
                    if (F->nChannels == Channels && F->nSamplesPerSec == Rate)
                        return {B};
                }
    ADD_FAILURE() << "no standard format for tag " << Tag;
    return {};
}

// The demo's stored codec block: mu-law stereo 11025 Hz, cbSize 0, followed by
// 32 unused bytes (50 bytes in all).
inline Block DemoMuLawBlock() {
    static const Byte Bytes[50] = {0x07, 0x00, 0x02, 0x00, 0x11, 0x2B, 0x00, 0x00, 0x22, 0x56, 0x00, 0x00, 0x02,
                                   0x00, 0x08, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00,
                                   0x00, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x40, 0x00, 0xF0,
                                   0x00, 0x00, 0x00, 0xCC, 0x01, 0x30, 0xFF, 0x88, 0x01, 0x18, 0xFF};
    return {std::vector<Byte>(Bytes, Bytes + 50)};
}

inline std::vector<Byte> ToBytes(const std::vector<std::int16_t>& S) {
    std::vector<Byte> B(S.size() * 2);
    std::memcpy(B.data(), S.data(), B.size());
    return B;
}
inline std::vector<std::int16_t> ToSamples(const std::vector<Byte>& B) {
    std::vector<std::int16_t> S(B.size() / 2);
    std::memcpy(S.data(), B.data(), S.size() * 2);
    return S;
}

// Interleaved 16-bit sine: channel c at Frequency x (c + 1).
inline std::vector<std::int16_t> Sine(std::size_t Frames, Word Channels, double Rate, double Frequency,
                                      double Amplitude = 20000.0) {
    std::vector<std::int16_t> S(Frames * Channels);
    for (std::size_t I = 0; I < Frames; ++I)
        for (Word C = 0; C < Channels; ++C)
            S[I * Channels + C] = static_cast<std::int16_t>(
                std::lround(Amplitude * std::sin(2.0 * M_PI * Frequency * (C + 1) * double(I) / Rate)));
    return S;
}

class Stream {
public:
    Stream(const Block& Src, const Block& Dst) { Result = StreamOpen(&FHandle, Src.Get(), Dst.Get(), 0); }
    ~Stream() {
        if (FHandle) {
            EXPECT_EQ(StreamClose(FHandle), AcmResult::Ok);
        }
    }
    Stream(const Stream&) = delete;
    HAcmStream Handle() const { return FHandle; }
    bool Ok() const { return Result == AcmResult::Ok && FHandle; }

    // One conversion of Source with a destination of StreamSize bytes.
    std::vector<Byte> Convert(const std::vector<Byte>& Source, Cardinal Flags) {
        Cardinal Need = 0;
        EXPECT_EQ(StreamSize(FHandle, Cardinal(Source.size()), &Need, ACM_STREAMSIZEF_SOURCE), AcmResult::Ok);
        std::vector<Byte> Src = Source, Dst(Need + 1); // +1: never a zero-sized buffer
        StreamHeader H;
        H.StructSize = sizeof H;
        H.Source = Src.data();
        H.SourceLength = Cardinal(Src.size());
        H.Destination = Dst.data();
        H.DestinationLength = Need;
        EXPECT_EQ(StreamPrepareHeader(FHandle, &H), AcmResult::Ok);
        EXPECT_EQ(StreamConvert(FHandle, &H, Flags), AcmResult::Ok);
        EXPECT_EQ(H.SourceLengthUsed, Src.size()) << "a conversion consumes all its source";
        EXPECT_LE(H.DestinationLengthUsed, Need);
        EXPECT_EQ(StreamUnprepareHeader(FHandle, &H), AcmResult::Ok);
        Dst.resize(H.DestinationLengthUsed);
        return Dst;
    }

    // Converts Input in pieces of the given sizes (cycled), START on the
    // first, END after the last (as one more empty conversion).
    std::vector<Byte> ConvertAll(const std::vector<Byte>& Input, const std::vector<std::size_t>& Pieces) {
        std::vector<Byte> Out;
        std::size_t Pos = 0, K = 0;
        bool First = true;
        while (Pos < Input.size()) {
            const std::size_t N = std::min(Pieces[K++ % Pieces.size()], Input.size() - Pos);
            auto Part = Convert(std::vector<Byte>(Input.begin() + Pos, Input.begin() + Pos + N),
                                ACM_STREAMCONVERTF_BLOCKALIGN | (First ? ACM_STREAMCONVERTF_START : 0));
            Out.insert(Out.end(), Part.begin(), Part.end());
            Pos += N;
            First = false;
        }
        auto Tail = Convert({}, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END);
        Out.insert(Out.end(), Tail.begin(), Tail.end());
        return Out;
    }

    AcmResult Result = AcmResult::NotPossible;

private:
    HAcmStream FHandle = nullptr;
};

} // namespace acmtest
