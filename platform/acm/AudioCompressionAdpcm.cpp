// IMA ADPCM and MS ADPCM: 16-bit PCM to 4-bit adaptive differential codes in
// blocks of nBlockAlign bytes and back, same channels and rate.
//
// A block starts with a header per channel that restarts the decoder (IMA:
// first sample and step index; MS: predictor, step and the first two
// samples), so blocks decode independently. The IMA encoder carries its step
// index from block to block (START resets it); the MS encoder starts each
// predictor from a step fitted to its first prediction errors and picks, per
// block and channel, the predictor with the smallest error. At END
// an encoder pads a held partial block with silence and emits it; a decoder
// drops an incomplete codec block.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/acm/AudioCompressionInternal.h"

namespace platform::acm {
namespace {

using detail::Clamp16;
using detail::ReadI16;
using detail::WriteI16;

// The parts both ADPCM families share: block sizes and the partial-block rules.
class AdpcmCodec : public Codec {
public:
    AdpcmCodec(bool AEncode, Word AChannels, Cardinal ABlockAlign, Cardinal ASamplesPerBlock)
        : FEncode(AEncode), FChannels(AChannels), FBlockAlign(ABlockAlign), FSamplesPerBlock(ASamplesPerBlock) {}

    Cardinal SourceBlockBytes() const override { return FEncode ? PcmBlockBytes() : FBlockAlign; }
    Cardinal MaxOutput(Cardinal ABlocks) const override {
        const std::uint64_t Out = std::uint64_t(ABlocks) * (FEncode ? FBlockAlign : PcmBlockBytes());
        return Out > 0xFFFFFFFFu ? 0xFFFFFFFFu : Cardinal(Out);
    }
    Cardinal ConvertBlocks(const Byte* ASource, Cardinal ABlocks, Byte* ADestination) override {
        for (Cardinal B = 0; B < ABlocks; ++B) {
            if (FEncode)
                EncodeBlock(ASource + std::size_t(B) * PcmBlockBytes(), ADestination + std::size_t(B) * FBlockAlign);
            else
                DecodeBlock(ASource + std::size_t(B) * FBlockAlign, ADestination + std::size_t(B) * PcmBlockBytes());
        }
        return MaxOutput(ABlocks);
    }
    Cardinal MaxFinish() const override { return FEncode ? FBlockAlign : 0; }
    Cardinal Finish(const Byte* APartial, Cardinal APartialBytes, Byte* ADestination) override {
        const Cardinal Frames = APartialBytes / (2u * FChannels);
        if (!FEncode || Frames == 0)
            return 0;
        std::vector<Byte> Padded(PcmBlockBytes(), 0);
        std::copy(APartial, APartial + std::size_t(Frames) * 2 * FChannels, Padded.begin());
        EncodeBlock(Padded.data(), ADestination);
        return FBlockAlign;
    }

protected:
    Cardinal PcmBlockBytes() const { return FSamplesPerBlock * 2u * FChannels; }
    int Sample(const Byte* APcm, Cardinal AFrame, Word AChannel) const {
        return ReadI16(APcm + (std::size_t(AFrame) * FChannels + AChannel) * 2);
    }
    void PutSample(Byte* APcm, Cardinal AFrame, Word AChannel, int AValue) const {
        WriteI16(APcm + (std::size_t(AFrame) * FChannels + AChannel) * 2, AValue);
    }
    virtual void EncodeBlock(const Byte* APcm, Byte* ABlock) = 0;
    virtual void DecodeBlock(const Byte* ABlock, Byte* APcm) = 0;

    bool FEncode;
    Word FChannels;
    Cardinal FBlockAlign, FSamplesPerBlock;
};

// ---------------------------------------------------------------------------
// IMA ADPCM

constexpr std::array<int, 89> ImaSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int, 16> ImaIndexChange = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
    int Predictor = 0;
    int Index = 0;

    // Applies one code to the state (the decoder's step; the encoder runs it too).
    void Apply(int ACode) {
        const int Step = ImaSteps[Index];
        int Diff = Step >> 3;
        if (ACode & 1) Diff += Step >> 2;
        if (ACode & 2) Diff += Step >> 1;
        if (ACode & 4) Diff += Step;
        Predictor = Clamp16((ACode & 8) ? Predictor - Diff : Predictor + Diff);
        Index = std::clamp(Index + ImaIndexChange[ACode], 0, 88);
    }
    int Encode(int ASample) {
        int Diff = ASample - Predictor;
        int Code = 0;
        if (Diff < 0) {
            Code = 8;
            Diff = -Diff;
        }
        int Step = ImaSteps[Index];
        for (int Bit = 4; Bit > 0; Bit >>= 1, Step >>= 1)
            if (Diff >= Step) {
                Code |= Bit;
                Diff -= Step;
            }
        Apply(Code);
        return Code;
    }
};

Cardinal ImaSamplesPerBlock(Word AChannels, Cardinal ABlockAlign) {
    return (ABlockAlign - 4u * AChannels) * 8u / (4u * AChannels) + 1u;
}

bool IsImaFormat(const WaveFormatEx& F) {
    if (F.wFormatTag != TagImaAdpcm || !PlausibleCodecFormat(F) || F.wBitsPerSample != 4)
        return false;
    const Cardinal Header = 4u * F.nChannels;
    if (F.nBlockAlign <= Header || F.nBlockAlign % Header != 0)
        return false;
    // The samples-per-block word, when present, must agree with the block size.
    if (F.cbSize >= 2) {
        const Word Spb = static_cast<Word>(ReadI16(reinterpret_cast<const Byte*>(&F) + 18));
        if (Spb != ImaSamplesPerBlock(F.nChannels, F.nBlockAlign))
            return false;
    }
    return true;
}

class ImaCodec final : public AdpcmCodec {
public:
    ImaCodec(bool AEncode, const WaveFormatEx& AFormat)
        : AdpcmCodec(AEncode, AFormat.nChannels, AFormat.nBlockAlign,
                     ImaSamplesPerBlock(AFormat.nChannels, AFormat.nBlockAlign)),
          FState(AFormat.nChannels) {}

    void Reset() override {
        for (auto& S : FState)
            S = ImaChannel{};
    }

private:
    // Squared error of coding channel C of the block from step index AIndex.
    std::uint64_t TrialError(const Byte* APcm, Word C, int AIndex) const {
        ImaChannel S{Sample(APcm, 0, C), AIndex};
        std::uint64_t Err = 0;
        for (Cardinal N = 1; N < FSamplesPerBlock; ++N) {
            const int X = Sample(APcm, N, C);
            S.Encode(X);
            Err += std::uint64_t(std::int64_t(X - S.Predictor) * (X - S.Predictor));
        }
        return Err;
    }

    void EncodeBlock(const Byte* APcm, Byte* ABlock) override {
        for (Word C = 0; C < FChannels; ++C) {
            // The carried step index, or one fitted to the block's first step
            // when that codes the block better (a stream's start, a sudden attack).
            const int Jump = std::abs(Sample(APcm, FSamplesPerBlock > 1 ? 1 : 0, C) - Sample(APcm, 0, C));
            const int Fitted = int(std::lower_bound(ImaSteps.begin(), ImaSteps.end(), Jump) - ImaSteps.begin());
            const int Candidate = std::min(Fitted, 88);
            if (Candidate != FState[C].Index && TrialError(APcm, C, Candidate) < TrialError(APcm, C, FState[C].Index))
                FState[C].Index = Candidate;
            FState[C].Predictor = Sample(APcm, 0, C);
            WriteI16(ABlock + 4 * C, FState[C].Predictor);
            ABlock[4 * C + 2] = static_cast<Byte>(FState[C].Index);
            ABlock[4 * C + 3] = 0;
        }
        Byte* Data = ABlock + 4 * FChannels;
        const Cardinal Groups = (FSamplesPerBlock - 1) / 8;
        for (Cardinal G = 0; G < Groups; ++G)
            for (Word C = 0; C < FChannels; ++C)
                for (int K = 0; K < 4; ++K) {
                    const Cardinal Frame = 1 + G * 8 + 2 * K;
                    const int Lo = FState[C].Encode(Sample(APcm, Frame, C));
                    const int Hi = FState[C].Encode(Sample(APcm, Frame + 1, C));
                    *Data++ = static_cast<Byte>(Lo | (Hi << 4));
                }
    }

    void DecodeBlock(const Byte* ABlock, Byte* APcm) override {
        std::vector<ImaChannel> State(FChannels);
        for (Word C = 0; C < FChannels; ++C) {
            State[C].Predictor = ReadI16(ABlock + 4 * C);
            State[C].Index = std::min<int>(ABlock[4 * C + 2], 88);
            PutSample(APcm, 0, C, State[C].Predictor);
        }
        const Byte* Data = ABlock + 4 * FChannels;
        const Cardinal Groups = (FSamplesPerBlock - 1) / 8;
        for (Cardinal G = 0; G < Groups; ++G)
            for (Word C = 0; C < FChannels; ++C)
                for (int K = 0; K < 4; ++K) {
                    const Cardinal Frame = 1 + G * 8 + 2 * K;
                    const Byte Pair = *Data++;
                    State[C].Apply(Pair & 0x0F);
                    PutSample(APcm, Frame, C, State[C].Predictor);
                    State[C].Apply(Pair >> 4);
                    PutSample(APcm, Frame + 1, C, State[C].Predictor);
                }
    }

    std::vector<ImaChannel> FState; // encoder: step index carried across blocks
};

// A standard ADPCM format block: blocks of 256 bytes per channel up to
// 11025 Hz, 512 up to 22050 Hz, 1024 above; the samples-per-block word first
// in the ACbSize extra bytes (the rest zero).
std::vector<Byte> AdpcmStandard(Word ATag, Word AChannels, Cardinal ARate, Word ACbSize,
                                Cardinal (*ASamplesPerBlock)(Word, Cardinal)) {
    const Cardinal PerChannel = ARate <= 11025 ? 256 : ARate <= 22050 ? 512 : 1024;
    WaveFormatEx F{};
    F.wFormatTag = ATag;
    F.nChannels = AChannels;
    F.nSamplesPerSec = ARate;
    F.nBlockAlign = static_cast<Word>(PerChannel * AChannels);
    F.wBitsPerSample = 4;
    F.cbSize = ACbSize;
    const Cardinal Spb = ASamplesPerBlock(AChannels, F.nBlockAlign);
    F.nAvgBytesPerSec = static_cast<Cardinal>(std::uint64_t(ARate) * F.nBlockAlign / Spb);
    std::vector<Byte> Block = detail::BlockOf(&F, sizeof F);
    Block.resize(FormatBlockSize(F));
    WriteI16(Block.data() + 18, static_cast<int>(Spb));
    return Block;
}

std::vector<Byte> ImaStandard(Word AChannels, Cardinal ARate) {
    return AdpcmStandard(TagImaAdpcm, AChannels, ARate, 2, ImaSamplesPerBlock);
}

// ---------------------------------------------------------------------------
// MS ADPCM

constexpr std::array<int, 16> MsAdaptation = {230, 230, 230, 230, 307, 409, 512, 614,
                                              768, 614, 512, 409, 307, 230, 230, 230};
constexpr std::array<std::array<int, 2>, 7> MsStandardCoefficients = {
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};
// Step limits: the encoder's fits the 16-bit header; the decoder's only keeps
// arithmetic of malformed blocks in range.
constexpr int MsMinDelta = 16, MsEncoderMaxDelta = 32767, MsDecoderMaxDelta = 1 << 24;

Cardinal MsSamplesPerBlock(Word AChannels, Cardinal ABlockAlign) {
    return (ABlockAlign - 7u * AChannels) * 2u / AChannels + 2u;
}

// Reads the coefficient table of a MS ADPCM format; false when malformed.
bool ReadMsFormat(const WaveFormatEx& F, std::vector<std::array<int, 2>>* ACoefficients) {
    if (F.wFormatTag != TagMsAdpcm || !PlausibleCodecFormat(F) || F.wBitsPerSample != 4 || F.cbSize < 4)
        return false;
    if (F.nBlockAlign <= 7u * F.nChannels)
        return false;
    const Byte* Extra = reinterpret_cast<const Byte*>(&F) + 18;
    const auto Spb = static_cast<Word>(ReadI16(Extra));
    const auto Count = static_cast<Word>(ReadI16(Extra + 2));
    if (Spb != MsSamplesPerBlock(F.nChannels, F.nBlockAlign) || Count < 1 || Count > 256 ||
        F.cbSize < 4u + 4u * Count)
        return false;
    if (ACoefficients) {
        ACoefficients->resize(Count);
        for (Word I = 0; I < Count; ++I)
            (*ACoefficients)[I] = {ReadI16(Extra + 4 + 4 * I), ReadI16(Extra + 6 + 4 * I)};
    }
    return true;
}

struct MsChannel {
    int S1 = 0, S2 = 0, Delta = MsMinDelta;
    int C1 = 256, C2 = 0;

    // 64-bit: coefficients read from a file may be as large as the samples.
    int Predict() const {
        const std::int64_t P = (std::int64_t(S1) * C1 + std::int64_t(S2) * C2) >> 8;
        return int(std::clamp<std::int64_t>(P, -(1 << 24), 1 << 24));
    }
    void Apply(int ACode, int AMaxDelta) {
        const int Signed = ACode >= 8 ? ACode - 16 : ACode;
        const int New = Clamp16(Predict() + Signed * Delta);
        S2 = S1;
        S1 = New;
        Delta = int(std::clamp<std::int64_t>((std::int64_t(MsAdaptation[ACode]) * Delta) >> 8, MsMinDelta, AMaxDelta));
    }
    int Encode(int ASample) {
        const int Err = ASample - Predict();
        int Code = (Err >= 0 ? Err + Delta / 2 : Err - Delta / 2) / Delta;
        Code = std::clamp(Code, -8, 7) & 0x0F;
        Apply(Code, MsEncoderMaxDelta);
        return Code;
    }
};

class MsCodec final : public AdpcmCodec {
public:
    MsCodec(bool AEncode, const WaveFormatEx& AFormat)
        : AdpcmCodec(AEncode, AFormat.nChannels, AFormat.nBlockAlign,
                     MsSamplesPerBlock(AFormat.nChannels, AFormat.nBlockAlign)) {
        ReadMsFormat(AFormat, &FCoefficients);
    }

private:
    // Header offsets: predictors, steps, first sample, second sample; one entry per channel each.
    std::size_t PredictorAt(Word C) const { return C; }
    std::size_t DeltaAt(Word C) const { return FChannels + 2u * C; }
    std::size_t S1At(Word C) const { return 3u * FChannels + 2u * C; }
    std::size_t S2At(Word C) const { return 5u * FChannels + 2u * C; }

    // Codes of sample N (from 2) of channel C: nibbles in frame order, high nibble first.
    static std::size_t NibbleIndex(Cardinal AFrame, Word AChannel, Word AChannels) {
        return std::size_t(AFrame - 2) * AChannels + AChannel;
    }

    MsChannel Start(Word APredictor, int ADelta, int AFirst, int ASecond) const {
        MsChannel S;
        S.C1 = FCoefficients[APredictor][0];
        S.C2 = FCoefficients[APredictor][1];
        S.Delta = ADelta;
        S.S2 = AFirst;
        S.S1 = ASecond;
        return S;
    }

    // The initial step of a block for predictor AP: a quarter of the mean
    // prediction error of the first samples after the two stored ones, so
    // that the first codes lie mid-range instead of saturating.
    int InitialDelta(const Byte* APcm, Word AChannel, Word AP) const {
        const int Count = int(std::min<Cardinal>(3, FSamplesPerBlock - 2));
        if (Count <= 0)
            return MsMinDelta;
        std::int64_t Sum = 0;
        for (int K = 0; K < Count; ++K) {
            MsChannel S = Start(AP, MsMinDelta, Sample(APcm, Cardinal(K), AChannel), Sample(APcm, Cardinal(K) + 1, AChannel));
            Sum += std::abs(Sample(APcm, Cardinal(K) + 2, AChannel) - S.Predict());
        }
        return int(std::clamp<std::int64_t>(Sum / Count / 4, MsMinDelta, MsEncoderMaxDelta));
    }

    void EncodeBlock(const Byte* APcm, Byte* ABlock) override {
        std::fill(ABlock, ABlock + FBlockAlign, Byte(0));
        Byte* Codes = ABlock + 7u * FChannels;
        for (Word C = 0; C < FChannels; ++C) {
            const int First = Sample(APcm, 0, C), Second = Sample(APcm, 1, C);
            // Each predictor starts from the step its first errors call for;
            // the predictor with the smallest squared error over the block wins.
            Word BestP = 0;
            int BestDelta = MsMinDelta;
            std::uint64_t BestErr = ~std::uint64_t(0);
            for (Word P = 0; P < FCoefficients.size(); ++P) {
                const int Delta = InitialDelta(APcm, C, P);
                MsChannel S = Start(P, Delta, First, Second);
                std::uint64_t Err = 0;
                for (Cardinal N = 2; N < FSamplesPerBlock && Err < BestErr; ++N) {
                    const int X = Sample(APcm, N, C);
                    S.Encode(X);
                    Err += std::uint64_t(std::int64_t(X - S.S1) * (X - S.S1));
                }
                if (Err < BestErr) {
                    BestErr = Err;
                    BestP = P;
                    BestDelta = Delta;
                }
            }
            ABlock[PredictorAt(C)] = static_cast<Byte>(BestP);
            WriteI16(ABlock + DeltaAt(C), BestDelta);
            WriteI16(ABlock + S1At(C), Second);
            WriteI16(ABlock + S2At(C), First);
            MsChannel S = Start(BestP, BestDelta, First, Second);
            for (Cardinal N = 2; N < FSamplesPerBlock; ++N) {
                const std::size_t I = NibbleIndex(N, C, FChannels);
                const int Code = S.Encode(Sample(APcm, N, C));
                Codes[I / 2] |= static_cast<Byte>((I % 2 == 0) ? Code << 4 : Code);
            }
        }
    }

    void DecodeBlock(const Byte* ABlock, Byte* APcm) override {
        const Byte* Codes = ABlock + 7u * FChannels;
        for (Word C = 0; C < FChannels; ++C) {
            Word P = ABlock[PredictorAt(C)];
            if (P >= FCoefficients.size())
                P = 0; // malformed block: decode with the first predictor
            const int Delta = std::clamp<int>(ReadI16(ABlock + DeltaAt(C)), MsMinDelta, MsDecoderMaxDelta);
            MsChannel S = Start(P, Delta, ReadI16(ABlock + S2At(C)), ReadI16(ABlock + S1At(C)));
            PutSample(APcm, 0, C, S.S2);
            PutSample(APcm, 1, C, S.S1);
            for (Cardinal N = 2; N < FSamplesPerBlock; ++N) {
                const std::size_t I = NibbleIndex(N, C, FChannels);
                const int Code = (I % 2 == 0) ? Codes[I / 2] >> 4 : Codes[I / 2] & 0x0F;
                S.Apply(Code, MsDecoderMaxDelta);
                PutSample(APcm, N, C, S.S1);
            }
        }
    }

    std::vector<std::array<int, 2>> FCoefficients;
};

std::vector<Byte> MsStandard(Word AChannels, Cardinal ARate) {
    std::vector<Byte> Block = AdpcmStandard(TagMsAdpcm, AChannels, ARate,
                                            static_cast<Word>(4 + 4 * MsStandardCoefficients.size()),
                                            MsSamplesPerBlock);
    WriteI16(Block.data() + 20, static_cast<int>(MsStandardCoefficients.size()));
    for (std::size_t I = 0; I < MsStandardCoefficients.size(); ++I) {
        WriteI16(Block.data() + 22 + 4 * I, MsStandardCoefficients[I][0]);
        WriteI16(Block.data() + 24 + 4 * I, MsStandardCoefficients[I][1]);
    }
    return Block;
}

// ---------------------------------------------------------------------------
// Drivers: one template over the family's format check, codec and standard formats.

template <class CodecT> class AdpcmDriver final : public CodecDriver {
public:
    using Check = bool (*)(const WaveFormatEx&);
    using Standard = std::vector<Byte> (*)(Word, Cardinal);
    AdpcmDriver(Word ATag, const char* AName, Cardinal AMaxSize, Check ACheck, Standard AStandard)
        : FTag(ATag), FName(AName), FMaxSize(AMaxSize), FCheck(ACheck), FStandard(AStandard) {}

    std::vector<Word> FormatTags() const override { return {FTag}; }
    std::string TagName(Word) const override { return FName; }
    Cardinal MaxFormatSize(Word) const override { return FMaxSize; }
    std::vector<std::vector<Byte>> StandardFormats(Word) const override {
        return detail::StandardGrid([&](Word Ch, Cardinal Rate) { return FStandard(Ch, Rate); });
    }
    AcmResult Suggest(const WaveFormatEx& ASource, WaveFormatEx& ADestination, bool ATagFixed) const override {
        return FCheck(ASource) ? detail::SuggestPcm16(ASource, ADestination, ATagFixed) : AcmResult::NotPossible;
    }
    AcmResult Open(const WaveFormatEx& ASource, const WaveFormatEx& ADestination,
                   std::unique_ptr<Codec>& ACodec) const override {
        if (FCheck(ADestination) && IsPcm16(ASource, ADestination.nChannels, ADestination.nSamplesPerSec))
            ACodec = std::make_unique<CodecT>(true, ADestination);
        else if (FCheck(ASource) && IsPcm16(ADestination, ASource.nChannels, ASource.nSamplesPerSec))
            ACodec = std::make_unique<CodecT>(false, ASource);
        else
            return AcmResult::NotPossible;
        return AcmResult::Ok;
    }

private:
    Word FTag;
    const char* FName;
    Cardinal FMaxSize;
    Check FCheck;
    Standard FStandard;
};

} // namespace

std::shared_ptr<CodecDriver> MakeImaAdpcmDriver() {
    return std::make_shared<AdpcmDriver<ImaCodec>>(
        TagImaAdpcm, "IMA ADPCM", 20, IsImaFormat, ImaStandard);
}

std::shared_ptr<CodecDriver> MakeMsAdpcmDriver() {
    return std::make_shared<AdpcmDriver<MsCodec>>(
        TagMsAdpcm, "MS ADPCM", 18 + 4 + 4 * Cardinal(MsStandardCoefficients.size()),
        [](const WaveFormatEx& F) { return ReadMsFormat(F, nullptr); }, MsStandard);
}

} // namespace platform::acm
