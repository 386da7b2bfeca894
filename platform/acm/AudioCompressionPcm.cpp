// The PCM converter: linear formats (PCM of 8, 16, 24 or 32 bits, IEEE float,
// extensible with either sub-format) to integer PCM of any of those depths,
// any channel count and any rate.
//
// Each frame is read into 32-bit left-justified integers per channel, mapped
// to the destination's channels (equal counts copy; mono is copied to every
// channel; several channels to mono are averaged; otherwise channels beyond
// the source's are silent), resampled when the rates differ (libsoxr, with
// its anti-alias filter, state kept across conversions) and written with
// rounding and saturation. The result does not depend on how the input is
// split into conversions; START resets the resampler, END flushes it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include <soxr.h>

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

// Sample-rate conversion through libsoxr (high quality, one thread), on
// doubles of the left-justified 32-bit samples. The resampler keeps its state
// across conversions; what it has produced beyond a conversion's share waits
// in FPending. In all, a stream of N frames gives round(N x dst / src)
// frames, the input's duration: a conversion gives at most floor(frames so
// far x dst / src) in all, and END flushes the resampler and cuts (or, should
// it give fewer, pads) to that count; the filter's ringing after the end is
// not part of the stream.
class Resampler {
public:
    Resampler(Cardinal ASourceRate, Cardinal ADestinationRate, Word AChannels) : FChannels(AChannels) {
        const soxr_io_spec_t Io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t Quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t Runtime = soxr_runtime_spec(1);
        soxr_error_t Error = nullptr;
        FSoxr = soxr_create(double(ASourceRate), double(ADestinationRate), AChannels, &Error, &Io, &Quality, &Runtime);
        if (Error)
            FSoxr = nullptr;
    }
    ~Resampler() {
        if (FSoxr)
            soxr_delete(FSoxr);
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool Ok() const { return FSoxr != nullptr; }
    void Reset() {
        soxr_clear(FSoxr);
        FPending.clear();
        FPendingStart = 0;
    }
    // Resamples AFrames interleaved frames (null: the end of the input) and
    // appends the result to the pending frames.
    void Process(const double* AInput, std::size_t AFrames) {
        std::size_t Done = 0;
        do {
            double Out[1024];
            const std::size_t Room = sizeof Out / sizeof Out[0] / FChannels;
            std::size_t InDone = 0, OutDone = 0;
            soxr_process(FSoxr, AInput ? AInput + Done * FChannels : nullptr, AInput ? AFrames - Done : 0, &InDone,
                         Out, Room, &OutDone);
            Done += InDone;
            FPending.insert(FPending.end(), Out, Out + OutDone * FChannels);
            if ((OutDone < Room && (AInput == nullptr || Done >= AFrames)) || (InDone == 0 && OutDone == 0))
                break;
        } while (true);
    }
    std::size_t PendingFrames() const { return (FPending.size() - FPendingStart) / FChannels; }
    // Takes up to AMax pending frames (fewer when fewer are pending).
    const double* Take(std::size_t AMax, std::size_t& ATaken) {
        ATaken = std::min(AMax, PendingFrames());
        const double* P = FPending.data() + FPendingStart;
        FPendingStart += ATaken * FChannels;
        return P;
    }
    // Drops the taken frames from the front (after the caller has read them).
    void Compact() {
        FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(FPendingStart));
        FPendingStart = 0;
    }

private:
    soxr_t FSoxr = nullptr;
    Word FChannels;
    std::vector<double> FPending; // produced, not yet given out
    std::size_t FPendingStart = 0;
};

class PcmCodec final : public Codec {
public:
    PcmCodec(const LinearShape& AIn, const LinearShape& AOut) : FIn(AIn), FOut(AOut) {
        const Cardinal G = std::gcd(AIn.Rate, AOut.Rate);
        FSrc = AIn.Rate / G;
        FDst = AOut.Rate / G;
        FCur.assign(AOut.Channels, 0);
        FFrame.assign(AIn.Channels, 0);
        if (FSrc != FDst)
            FResampler = std::make_unique<Resampler>(AIn.Rate, AOut.Rate, AOut.Channels);
    }

    bool Ok() const { return !FResampler || FResampler->Ok(); }

    Cardinal SourceBlockBytes() const override { return InAlign(); }

    Cardinal MaxOutput(Cardinal ABlocks) const override {
        return static_cast<Cardinal>(
            std::min<std::uint64_t>(FramesAfter(ABlocks, TRounding::Up) * OutAlign(), 0xFFFFFFFFu));
    }

    Cardinal ConvertBlocks(const Byte* ASource, Cardinal ABlocks, Byte* ADestination) override {
        if (!FResampler) {
            Byte* D = ADestination;
            for (Cardinal B = 0; B < ABlocks; ++B, ASource += InAlign(), D += OutAlign()) {
                MapFrame(ASource);
                WriteFrame(D, FCur.data());
            }
            return static_cast<Cardinal>(D - ADestination);
        }
        const std::uint64_t Allowed = FramesAfter(ABlocks, TRounding::Down);
        FInput.resize(std::size_t(ABlocks) * FOut.Channels);
        for (Cardinal B = 0; B < ABlocks; ++B, ASource += InAlign()) {
            MapFrame(ASource);
            for (Word C = 0; C < FOut.Channels; ++C)
                FInput[std::size_t(B) * FOut.Channels + C] = double(FCur[C]);
        }
        FResampler->Process(FInput.data(), ABlocks);
        FReceived += ABlocks;
        return GiveOut(Allowed, ADestination);
    }

    Cardinal MaxFinish() const override {
        return FResampler ? static_cast<Cardinal>(FramesAfter(0, TRounding::Up) * OutAlign()) : 0;
    }

    Cardinal Finish(const Byte*, Cardinal, Byte* ADestination) override {
        if (!FResampler || FReceived == 0)
            return 0;
        const std::uint64_t Missing = FramesAfter(0, TRounding::Nearest);
        FResampler->Process(nullptr, 0);
        Cardinal Bytes = GiveOut(Missing, ADestination);
        // The resampler gave fewer frames than the stream's length: silence to the end.
        for (std::uint64_t F = Bytes / OutAlign(); F < Missing; ++F) {
            std::fill(FCur.begin(), FCur.end(), 0);
            WriteFrame(ADestination + Bytes, FCur.data());
            Bytes += OutAlign();
            ++FEmitted;
        }
        FResampler->Reset();
        FReceived = FEmitted = 0;
        return Bytes;
    }

    void Reset() override {
        if (FResampler)
            FResampler->Reset();
        FReceived = 0;
        FEmitted = 0;
    }

private:
    Cardinal InAlign() const { return FIn.Channels * (FIn.ContainerBits / 8u); }
    Cardinal OutAlign() const { return FOut.Channels * (FOut.ContainerBits / 8u); }

    enum class TRounding { Down, Nearest, Up };
    // Output frames the stream may still give once ABlocks more input frames
    // have arrived: received x dst / src, rounded as asked, less what was given.
    std::uint64_t FramesAfter(std::uint64_t ABlocks, TRounding ARounding) const {
        if (!FResampler)
            return ABlocks;
        const std::uint64_t Product = (FReceived + ABlocks) * FDst;
        const std::uint64_t Total = ARounding == TRounding::Down ? Product / FSrc
                                    : ARounding == TRounding::Up ? (Product + FSrc - 1) / FSrc
                                                                 : (2 * Product + FSrc) / (2 * FSrc);
        return Total > FEmitted ? Total - FEmitted : 0;
    }

    // Writes up to AMax pending frames of the resampler.
    Cardinal GiveOut(std::uint64_t AMax, Byte* ADestination) {
        std::size_t Taken = 0;
        const double* P = FResampler->Take(std::size_t(AMax), Taken);
        Byte* D = ADestination;
        for (std::size_t F = 0; F < Taken; ++F, D += OutAlign()) {
            for (Word C = 0; C < FOut.Channels; ++C) {
                const double V = std::round(P[F * FOut.Channels + C]);
                FCur[C] = V >= 2147483647.0 ? 2147483647 : V <= -2147483648.0 ? std::int32_t(-2147483647 - 1)
                                                                                : std::int32_t(V);
            }
            WriteFrame(D, FCur.data());
        }
        FResampler->Compact();
        FEmitted += Taken;
        return static_cast<Cardinal>(D - ADestination);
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

    void WriteFrame(Byte* D, const std::int32_t* AFrame) const {
        const Cardinal Bytes = FOut.ContainerBits / 8u;
        for (Word C = 0; C < FOut.Channels; ++C)
            WriteSample(D + C * Bytes, AFrame[C], FOut.ContainerBits);
    }

    LinearShape FIn, FOut;
    std::uint64_t FSrc = 1, FDst = 1;  // rates divided by their common divisor
    std::uint64_t FReceived = 0;       // input frames since the start
    std::uint64_t FEmitted = 0;        // output frames given since the start
    std::vector<std::int32_t> FCur, FFrame;
    std::vector<double> FInput;        // the resampler's input of one conversion
    std::unique_ptr<Resampler> FResampler; // null when the rates agree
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
        auto Codec = std::make_unique<PcmCodec>(In, Out);
        if (!Codec->Ok())
            return AcmResult::NoMemory;
        ACodec = std::move(Codec);
        return AcmResult::Ok;
    }
};

} // namespace

std::shared_ptr<CodecDriver> MakePcmDriver() { return std::make_shared<PcmDriver>(); }

} // namespace platform::acm
