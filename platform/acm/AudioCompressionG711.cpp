// G.711 mu-law and A-law: 16-bit PCM to 8-bit logarithmic samples and back,
// same channels and rate, one byte per sample, no state. Encoding follows the
// segment and mantissa rules of the ITU-T G.711 recommendation.
#include "platform/acm/AudioCompressionInternal.h"

#include <array>
#include <bit>

namespace platform::acm {
namespace {

// The magnitude is clipped to 32635, so adding the bias 0x84 stays at most 32767 and the segment
// at most 7. The code is sign, 3-bit segment and 4-bit mantissa, all inverted. For 1000: S = 1132,
// bit_width 11 gives segment 3, mantissa (1132 >> 6) & 15 = 1, code 0x31, inverted 0xCE; for 0: S
// = 132, code 0, result 0xFF.
Byte EncodeMuLaw(std::int16_t ASample) {
    constexpr int Bias = 0x84, Clip = 32635;
    int S = ASample;
    const int Sign = S < 0 ? 0x80 : 0;
    if (S < 0)
        S = -S;
    if (S > Clip)
        S = Clip;
    S += Bias;
    // The segment: the highest set bit among bits 14 to 7 (S >= Bias sets bit 7 or above).
    const int Exponent = static_cast<int>(std::bit_width(static_cast<unsigned>(S))) - 8;
    // The mantissa is the four bits just below the leading bit.
    const int Mantissa = (S >> (Exponent + 3)) & 0x0F;
    return static_cast<Byte>(~(Sign | (Exponent << 4) | Mantissa));
}

// The biased magnitude is rebuilt: 0x84 restores the leading bit (0x80) plus half a mantissa step
// (4), so the value lies mid-interval. 0xCE gives U = 0x31, (8 + 132) << 3 = 1120, less 132 = 988;
// 0xFF gives 0.
std::int16_t DecodeMuLaw(Byte ACode) {
    const int U = ~ACode & 0xFF;
    const int Exponent = (U >> 4) & 7;
    const int S = (((U & 0x0F) << 3) + 0x84) << Exponent;
    return static_cast<std::int16_t>((U & 0x80) ? 0x84 - S : S - 0x84);
}

// Every code decoded once: decoding is a look-up.
const std::array<std::int16_t, 256> MuLawTable = [] {
    std::array<std::int16_t, 256> T{};
    // All 256 codes are decoded, including both zero codes, 0xFF and 0x7F.
    for (int C = 0; C < 256; ++C)
        T[C] = DecodeMuLaw(static_cast<Byte>(C));
    return T;
}();

// The arithmetic shift leaves a 13-bit value. Negatives become -S - 1, so -1 maps to 0, and they
// take the mask without bit 7. The segment is the smallest i with S < 32 << i. For 1000: S = 125,
// segment 2, mantissa (125 >> 2) & 15 = 15, code 0x2F ^ 0xD5 = 0xFA.
Byte EncodeALaw(std::int16_t ASample) {
    int S = ASample >> 3; // 13-bit magnitude
    int Mask = 0xD5;
    if (S < 0) {
        Mask = 0x55;
        S = -S - 1;
    }
    int Segment = 0;
    while (Segment < 8 && S > (0x20 << Segment) - 1)
        ++Segment;
    if (Segment >= 8)
        return static_cast<Byte>(0x7F ^ Mask);
    int Code = Segment << 4;
    Code |= Segment < 2 ? (S >> 1) & 0x0F : (S >> Segment) & 0x0F;
    return static_cast<Byte>(Code ^ Mask);
}

// After the XOR, bit 7 set means positive. 0x108 adds the leading bit (256) and half a step (8).
// 0xFA gives A = 0xAF, T = 240, segment 2, (240 + 264) << 1 = 1008.
std::int16_t DecodeALaw(Byte ACode) {
    const int A = ACode ^ 0x55;
    int T = (A & 0x0F) << 4;
    const int Segment = (A & 0x70) >> 4;
    if (Segment == 0)
        T += 8;
    else
        T = (T + 0x108) << (Segment - 1);
    return static_cast<std::int16_t>((A & 0x80) ? T : -T);
}

// The format must be mu-law or A-law with one byte per channel in each block and 8 bits per
// sample.
bool IsG711(const WaveFormatEx& F) {
    return (F.wFormatTag == TagMuLaw || F.wFormatTag == TagALaw) && PlausibleCodecFormat(F) &&
           F.nBlockAlign == F.nChannels && F.wBitsPerSample == 8;
}

// Each instance converts in one direction only. A block is one frame, 16-bit PCM when encoding and
// one byte per channel when decoding, and every sample converts alone, so calls share no state.
class G711Codec final : public Codec {
public:
    G711Codec(Word ATag, bool AEncode, Word AChannels) : FMuLaw(ATag == TagMuLaw), FEncode(AEncode), FChannels(AChannels) {}

    Cardinal SourceBlockBytes() const override { return FEncode ? 2u * FChannels : FChannels; }
    // The 64-bit product is saturated, so large block counts cannot wrap the Cardinal; decoding 3
    // stereo blocks gives 12 bytes.
    Cardinal MaxOutput(Cardinal ABlocks) const override {
        const std::uint64_t Out = std::uint64_t(ABlocks) * (FEncode ? FChannels : 2u * FChannels);
        return Out > 0xFFFFFFFFu ? 0xFFFFFFFFu : Cardinal(Out);
    }
    Cardinal ConvertBlocks(const Byte* ASource, Cardinal ABlocks, Byte* ADestination) override {
        const std::size_t Samples = std::size_t(ABlocks) * FChannels;
        for (std::size_t I = 0; I < Samples; ++I) {
            if (FEncode) {
                const std::int16_t S = detail::ReadI16(ASource + 2 * I);
                ADestination[I] = FMuLaw ? EncodeMuLaw(S) : EncodeALaw(S);
            } else
                detail::WriteI16(ADestination + 2 * I, FMuLaw ? MuLawTable[ASource[I]] : DecodeALaw(ASource[I]));
        }
        return Cardinal(FEncode ? Samples : 2 * Samples);
    }

private:
    bool FMuLaw, FEncode;
    Word FChannels;
};

class G711Driver final : public CodecDriver {
public:
    std::vector<Word> FormatTags() const override { return {TagMuLaw, TagALaw}; }
    std::string TagName(Word ATag) const override { return ATag == TagMuLaw ? "mu-Law" : "A-Law"; }
    Cardinal MaxFormatSize(Word) const override { return sizeof(WaveFormatEx); }

    // Eight blocks are returned, four rates by mono and stereo. Each is an 8-bit PCM record of
    // that rate and channel count with only the tag replaced.
    std::vector<std::vector<Byte>> StandardFormats(Word ATag) const override {
        return detail::StandardGrid([&](Word Ch, Cardinal Rate) {
            WaveFormatEx F = MakePcm(Ch, Rate, 8);
            F.wFormatTag = ATag;
            return detail::BlockOf(&F, sizeof F);
        });
    }

    // Only a G.711 source gets a suggestion: 16-bit PCM with the source's channels and rate.
    AcmResult Suggest(const WaveFormatEx& ASource, WaveFormatEx& ADestination, bool ATagFixed) const override {
        if (!IsG711(ASource))
            return AcmResult::NotPossible;
        return detail::SuggestPcm16(ASource, ADestination, ATagFixed);
    }

    // Encoding is tried first: a G.711 destination fed by 16-bit PCM of its channels and rate.
    // Decoding is the mirror case. Otherwise ACodec is left untouched.
    AcmResult Open(const WaveFormatEx& ASource, const WaveFormatEx& ADestination,
                   std::unique_ptr<Codec>& ACodec) const override {
        if (IsG711(ADestination) && IsPcm16(ASource, ADestination.nChannels, ADestination.nSamplesPerSec))
            ACodec = std::make_unique<G711Codec>(ADestination.wFormatTag, true, ADestination.nChannels);
        else if (IsG711(ASource) && IsPcm16(ADestination, ASource.nChannels, ASource.nSamplesPerSec))
            ACodec = std::make_unique<G711Codec>(ASource.wFormatTag, false, ASource.nChannels);
        else
            return AcmResult::NotPossible;
        return AcmResult::Ok;
    }
};

} // namespace

std::shared_ptr<CodecDriver> MakeG711Driver() { return std::make_shared<G711Driver>(); }

} // namespace platform::acm
