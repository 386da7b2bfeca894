// The PCM converter: linear formats (PCM of 8, 16, 24 or 32 bits, IEEE float,
// extensible with either sub-format) to integer PCM of any of those depths,
// any channel count and any rate.
//
// Each frame is read into 32-bit left-justified integers per channel, mapped
// to the destination's channels (equal counts copy; mono is copied to every
// channel; several channels to mono are averaged; otherwise channels beyond
// the source's are silent), resampled by linear interpolation and written
// with rounding and saturation. The resampler works on exact integer phase
// (output k sits at input time k x source rate / destination rate), so the
// result does not depend on how the input is split into conversions; START
// resets the phase, END emits the frames up to the end of the input.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/acm/AudioCompressionInternal.h"

namespace platform::acm {
namespace {

using detail::ReadI16;

std::int32_t ReadSample(const Byte* P, const LinearShape& S) {
    if (S.Float) {
        double V;
        if (S.ContainerBits == 32) {
            float F;
            std::memcpy(&F, P, 4);
            V = F;
        } else
            std::memcpy(&V, P, 8);
        if (!(V == V))
            return 0; // NaN
        V = std::clamp(V, -1.0, 1.0) * 2147483648.0;
        return V >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(std::llround(V));
    }
    switch (S.ContainerBits) {
    case 8: return static_cast<std::int32_t>((std::uint32_t(P[0]) - 128u) << 24);
    case 16: return static_cast<std::int32_t>(std::uint32_t(std::uint16_t(ReadI16(P))) << 16);
    case 24: return static_cast<std::int32_t>((std::uint32_t(P[0]) << 8) | (std::uint32_t(P[1]) << 16) |
                                              (std::uint32_t(P[2]) << 24));
    default: {
        std::int32_t V;
        std::memcpy(&V, P, 4);
        return V;
    }
    }
}

void WriteSample(Byte* P, std::int32_t V, Word ABits) {
    if (ABits == 32) {
        std::memcpy(P, &V, 4);
        return;
    }
    const int Shift = 32 - ABits;
    const std::int64_t Max = (std::int64_t(1) << (ABits - 1)) - 1;
    std::int64_t R = (std::int64_t(V) + (std::int64_t(1) << (Shift - 1))) >> Shift;
    if (R > Max)
        R = Max;
    const auto U = static_cast<std::uint32_t>(R);
    switch (ABits) {
    case 8: P[0] = static_cast<Byte>(R + 128); break;
    case 16: detail::WriteI16(P, static_cast<std::int32_t>(R)); break;
    default:
        P[0] = Byte(U);
        P[1] = Byte(U >> 8);
        P[2] = Byte(U >> 16);
        break;
    }
}

class PcmCodec final : public Codec {
public:
    PcmCodec(const LinearShape& AIn, const LinearShape& AOut) : FIn(AIn), FOut(AOut) {
        const Cardinal G = std::gcd(AIn.Rate, AOut.Rate);
        FSrc = AIn.Rate / G;
        FDst = AOut.Rate / G;
        FPrev.assign(AOut.Channels, 0);
        FCur.assign(AOut.Channels, 0);
        FFrame.assign(AIn.Channels, 0);
    }

    Cardinal SourceBlockBytes() const override { return InAlign(); }

    Cardinal MaxOutput(Cardinal ABlocks) const override {
        return static_cast<Cardinal>(std::min<std::uint64_t>(FramesAfter(ABlocks) * OutAlign(), 0xFFFFFFFFu));
    }

    Cardinal ConvertBlocks(const Byte* ASource, Cardinal ABlocks, Byte* ADestination) override {
        Byte* D = ADestination;
        for (Cardinal B = 0; B < ABlocks; ++B, ASource += InAlign()) {
            MapFrame(ASource);
            if (FSrc == FDst) {
                WriteFrame(D, FCur);
                D += OutAlign();
                continue;
            }
            // Frame FReceived has arrived: outputs k with k x src < received x dst
            // lie between the previous frame and this one.
            if (FReceived > 0)
                while (FEmitted * FSrc < FReceived * FDst) {
                    const std::uint64_t R = FEmitted * FSrc - (FReceived - 1) * FDst;
                    Interpolate(D, R);
                    D += OutAlign();
                    ++FEmitted;
                }
            ++FReceived;
            FPrev.swap(FCur);
            // Keep the counters small: shifting both by a whole period keeps every comparison.
            if (FReceived > FSrc && FEmitted >= FDst) {
                FReceived -= FSrc;
                FEmitted -= FDst;
            }
        }
        return static_cast<Cardinal>(D - ADestination);
    }

    Cardinal MaxFinish() const override {
        return FSrc == FDst ? 0 : static_cast<Cardinal>((FDst + FSrc - 1) / FSrc * OutAlign());
    }

    Cardinal Finish(const Byte*, Cardinal, Byte* ADestination) override {
        if (FSrc == FDst || FReceived == 0)
            return 0;
        // The last frame (in FPrev after the swap) holds up to the end of the input.
        Byte* D = ADestination;
        while (FEmitted * FSrc < FReceived * FDst) {
            WriteFrame(D, FPrev);
            D += OutAlign();
            ++FEmitted;
        }
        return static_cast<Cardinal>(D - ADestination);
    }

    void Reset() override {
        FReceived = 0;
        FEmitted = 0;
    }

private:
    Cardinal InAlign() const { return FIn.Channels * (FIn.ContainerBits / 8u); }
    Cardinal OutAlign() const { return FOut.Channels * (FOut.ContainerBits / 8u); }

    // Output frames ConvertBlocks gives for ABlocks more input frames.
    std::uint64_t FramesAfter(std::uint64_t ABlocks) const {
        if (FSrc == FDst)
            return ABlocks;
        const std::uint64_t N = FReceived + ABlocks;
        if (N == 0)
            return 0;
        const std::uint64_t Total = ((N - 1) * FDst + FSrc - 1) / FSrc; // ceil((N-1) dst / src)
        return Total > FEmitted ? Total - FEmitted : 0;
    }

    // Reads a source frame and maps its channels into FCur.
    void MapFrame(const Byte* ASource) {
        const Cardinal Bytes = FIn.ContainerBits / 8u;
        for (Word C = 0; C < FIn.Channels; ++C)
            FFrame[C] = ReadSample(ASource + C * Bytes, FIn);
        if (FIn.Channels == FOut.Channels) {
            std::copy(FFrame.begin(), FFrame.end(), FCur.begin());
        } else if (FIn.Channels == 1) {
            std::fill(FCur.begin(), FCur.end(), FFrame[0]);
        } else if (FOut.Channels == 1) {
            std::int64_t Sum = 0;
            for (std::int32_t V : FFrame)
                Sum += V;
            FCur[0] = static_cast<std::int32_t>(Sum / FIn.Channels);
        } else {
            for (Word C = 0; C < FOut.Channels; ++C)
                FCur[C] = C < FIn.Channels ? FFrame[C] : 0;
        }
    }

    void WriteFrame(Byte* D, const std::vector<std::int32_t>& AFrame) const {
        const Cardinal Bytes = FOut.ContainerBits / 8u;
        for (Word C = 0; C < FOut.Channels; ++C)
            WriteSample(D + C * Bytes, AFrame[C], FOut.ContainerBits);
    }

    // Writes prev + (cur - prev) x R / dst, rounded to nearest.
    void Interpolate(Byte* D, std::uint64_t R) const {
        const Cardinal Bytes = FOut.ContainerBits / 8u;
        const auto Den = static_cast<std::int64_t>(FDst);
        for (Word C = 0; C < FOut.Channels; ++C) {
            const std::int64_t A = FPrev[C], B = FCur[C];
            const std::int64_t Num = (B - A) * static_cast<std::int64_t>(R) * 2 + Den;
            const std::int64_t Step = Num >= 0 ? Num / (2 * Den) : -((-Num + 2 * Den - 1) / (2 * Den));
            WriteSample(D + C * Bytes, static_cast<std::int32_t>(A + Step), FOut.ContainerBits);
        }
    }

    LinearShape FIn, FOut;
    std::uint64_t FSrc = 1, FDst = 1;  // rates divided by their common divisor
    std::uint64_t FReceived = 0;       // input frames seen (less whole periods)
    std::uint64_t FEmitted = 0;        // output frames given (less whole periods)
    std::vector<std::int32_t> FPrev, FCur, FFrame;
};

class PcmDriver final : public CodecDriver {
public:
    std::vector<Word> FormatTags() const override { return {TagPcm, TagIeeeFloat}; }
    std::string TagName(Word ATag) const override { return ATag == TagPcm ? "PCM" : "IEEE Float"; }
    Cardinal MaxFormatSize(Word) const override { return sizeof(WaveFormatEx); }

    std::vector<std::vector<Byte>> StandardFormats(Word ATag) const override {
        if (ATag != TagPcm)
            return {};
        std::vector<std::vector<Byte>> Out;
        for (Word Bits : {Word(8), Word(16)})
            for (auto& B : detail::StandardGrid([&](Word Ch, Cardinal Rate) {
                     const WaveFormatEx F = MakePcm(Ch, Rate, Bits);
                     return detail::BlockOf(&F, sizeof F);
                 }))
                Out.push_back(std::move(B));
        return Out;
    }

    AcmResult Suggest(const WaveFormatEx& ASource, WaveFormatEx& ADestination, bool ATagFixed) const override {
        LinearShape S;
        if (!ReadLinearShape(ASource, S) || (ATagFixed && ADestination.wFormatTag != TagPcm))
            return AcmResult::NotPossible;
        ADestination = MakePcm(S.Channels, S.Rate, S.Float ? 16 : S.ContainerBits);
        return AcmResult::Ok;
    }

    AcmResult Open(const WaveFormatEx& ASource, const WaveFormatEx& ADestination,
                   std::unique_ptr<Codec>& ACodec) const override {
        LinearShape In, Out;
        if (!ReadLinearShape(ASource, In) || !ReadLinearShape(ADestination, Out) || Out.Float)
            return AcmResult::NotPossible;
        ACodec = std::make_unique<PcmCodec>(In, Out);
        return AcmResult::Ok;
    }
};

} // namespace

std::shared_ptr<CodecDriver> MakePcmDriver() { return std::make_shared<PcmDriver>(); }

} // namespace platform::acm
