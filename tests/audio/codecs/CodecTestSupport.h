// Helpers of the codec component tests: the demo's stored codec block, a
// component holding a candidate list (for stored-form round trips), and
// 16-bit sample conversions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/SNCompression.h"
#include "audio/PXDXTypes.h"
#include "platform/acm/AudioCompression.h"
#include "platform/acm/AudioCompressionDrivers.h"

namespace codectest {

// The demo's stored "FormatData": size 50, then mu-law stereo 11025 Hz with
// cbSize 0 and 32 unused bytes.
inline const std::vector<Byte>& DemoFormatData() {
    static const std::vector<Byte> Bytes = {
        0x32, 0x00, 0x00, 0x00, 0x07, 0x00, 0x02, 0x00, 0x11, 0x2B, 0x00, 0x00, 0x22, 0x56, 0x00, 0x00, 0x02, 0x00,
        0x08, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0x00, 0x00,
        0x00, 0x00, 0xC0, 0x00, 0x40, 0x00, 0xF0, 0x00, 0x00, 0x00, 0xCC, 0x01, 0x30, 0xFF, 0x88, 0x01, 0x18, 0xFF};
    return Bytes;
}
// The 50-byte block inside it.
inline std::vector<Byte> DemoBlock() { return {DemoFormatData().begin() + 4, DemoFormatData().end()}; }

// A plain codec block: the 18-byte header of the tag, channels and rate
// (8 bits, align = channels, for G.711) or a driver's standard format.
inline std::vector<Byte> CodecBlock(Word ATag, Word AChannels, Cardinal ARate) {
    namespace acm = platform::acm;
    if (ATag == acm::TagMuLaw || ATag == acm::TagALaw) {
        acm::WaveFormatEx F = acm::MakePcm(AChannels, ARate, 8);
        F.wFormatTag = ATag;
        const auto* P = reinterpret_cast<const Byte*>(&F);
        return {P, P + sizeof F};
    }
    acm::FormatChooser C;
    C.StructSize = sizeof C;
    const auto Model = acm::MakeFormatChooserModel(C);
    for (const auto& T : Model.Tags())
        if (T.FormatTag == ATag)
            for (const auto& B : T.Formats) {
                const auto* F = reinterpret_cast<const acm::WaveFormatEx*>(B.data());
                if (F->nChannels == AChannels && F->nSamplesPerSec == ARate)
                    return B;
            }
    ADD_FAILURE() << "no format of tag " << ATag;
    return {};
}

inline std::vector<Byte> ToBytes(const std::vector<std::int16_t>& S) {
    std::vector<Byte> B(S.size() * 2);
    std::memcpy(B.data(), S.data(), B.size());
    return B;
}
inline std::vector<std::int16_t> ToSamples(const Byte* P, std::size_t ABytes) {
    std::vector<std::int16_t> S(ABytes / 2);
    std::memcpy(S.data(), P, S.size() * 2);
    return S;
}

// AData converted from AFrom to ATo by one new stream of the codec layer
// in one conversion (START and END).
inline std::vector<Byte> ConvertWhole(const void* AFrom, const void* ATo, std::vector<Byte> AData) {
    namespace acm = platform::acm;
    acm::HAcmStream S = nullptr;
    EXPECT_EQ(acm::StreamOpen(&S, static_cast<const acm::WaveFormatEx*>(AFrom), static_cast<const acm::WaveFormatEx*>(ATo), 0),
              acm::AcmResult::Ok);
    if (!S)
        return {};
    Cardinal Need = 0;
    EXPECT_EQ(acm::StreamSize(S, Cardinal(AData.size()), &Need, acm::ACM_STREAMSIZEF_SOURCE), acm::AcmResult::Ok);
    std::vector<Byte> Out(Need + 1);
    acm::StreamHeader H;
    H.StructSize = sizeof H;
    H.Source = AData.data();
    H.SourceLength = Cardinal(AData.size());
    H.Destination = Out.data();
    H.DestinationLength = Cardinal(Out.size());
    EXPECT_EQ(acm::StreamPrepareHeader(S, &H), acm::AcmResult::Ok);
    EXPECT_EQ(acm::StreamConvert(S, &H, acm::ACM_STREAMCONVERTF_START | acm::ACM_STREAMCONVERTF_END), acm::AcmResult::Ok);
    EXPECT_EQ(acm::StreamUnprepareHeader(S, &H), acm::AcmResult::Ok);
    EXPECT_EQ(acm::StreamClose(S), acm::AcmResult::Ok);
    Out.resize(H.DestinationLengthUsed);
    return Out;
}

// A component publishing one candidate list, "Compressions".
class TCodecHolder : public TCBComponent {
    PN_CLASS(TCodecHolder, TCBComponent)
    explicit TCodecHolder(TComponent* AOwner)
        : TCBComponent(AOwner), FItems(Create<TSNAudioCompressionItems>(this, FLock)) {}
    ~TCodecHolder() override { ::Free(FItems); }

    TSNAudioCompressionItems* Compressions() const { return FItems; }
    void SetCompressions(TSNAudioCompressionItems* AValue) { FItems->Assign(AValue); }

    static void DeclareProperties(TPropertyDeclarer<TCodecHolder>& P) {
        P.Property("Compressions", &TCodecHolder::Compressions, &TCodecHolder::SetCompressions);
    }

private:
    TSNAudioCompressionItems* FItems;
};

} // namespace codectest

namespace codectest {

// The G.711 mu-law encoder and decoder of the standard (truncating), as the
// reference of what the codec chain must give.
inline Byte MuLawEncode(std::int16_t APcm) {
    constexpr int Bias = 0x84, Clip = 32635;
    int V = APcm;
    const int Sign = V < 0 ? 0x80 : 0;
    if (Sign)
        V = -V;
    V = std::min(V, Clip) + Bias;
    int Exponent = 7;
    while (Exponent > 0 && !(V & (0x4000 >> (7 - Exponent))))
        --Exponent;
    const int Mantissa = (V >> (Exponent + 3)) & 0x0F;
    return static_cast<Byte>(~(Sign | (Exponent << 4) | Mantissa));
}
inline std::int16_t MuLawDecode(Byte ACode) {
    const int U = ~ACode & 0xFF;
    const int Magnitude = ((((U & 0x0F) << 3) + 0x84) << ((U >> 4) & 7)) - 0x84;
    return static_cast<std::int16_t>((U & 0x80) ? -Magnitude : Magnitude);
}

// Interleaved 16-bit sine of AFrames frames, every channel the same.
inline std::vector<std::int16_t> Tone(std::size_t AFrames, Word AChannels, double ARate, double AFrequency,
                                      double AAmplitude) {
    std::vector<std::int16_t> S(AFrames * AChannels);
    for (std::size_t I = 0; I < AFrames; ++I)
        for (Word C = 0; C < AChannels; ++C)
            S[I * AChannels + C] =
                static_cast<std::int16_t>(std::lround(AAmplitude * std::sin(2.0 * M_PI * AFrequency * double(I) / ARate)));
    return S;
}

} // namespace codectest
