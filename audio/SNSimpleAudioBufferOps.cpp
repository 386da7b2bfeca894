// Sample arithmetic, fill, gain and the channel-mapped copy of the audio buffer.
#include "audio/SNSimpleAudioBuffer.h"

#include <algorithm>
#include <cstring>

#include "primitives/dispatch/PrimitiveSupport.h"

namespace {

// How a width's arithmetic treats overflow: the 8-, 16-bit and 32-bit value
// paths saturate, the 24-bit kernels (and the 32-bit channel kernels) wrap.
enum class TOverflow { Saturate, Wrap };

Int64 SaturateTo(Int64 V, Cardinal AWidth) {
    switch (AWidth) {
    case 8:
        return std::clamp<Int64>(V, 0, 255);
    case 16:
        return std::clamp<Int64>(V, -32768, 32767);
    default:
        return std::clamp<Int64>(V, INT32_MIN, INT32_MAX);
    }
}

// The value as the width's arithmetic sees it: the low byte unsigned for
// 8 bits, the low 16 bits signed for 16 bits, the whole value otherwise.
Integer CutValue(Integer V, Cardinal AWidth) {
    if (AWidth == 8)
        return Integer(std::uint8_t(V));
    if (AWidth == 16)
        return Integer(std::int16_t(std::uint16_t(V)));
    return V;
}

// Quotient rounded to nearest, ties to even (the saturating division paths).
Int64 DivideRounded(Int64 A, Int64 B) {
    Int64 Q = A / B, R = A % B;
    Int64 Twice = 2 * (R < 0 ? -R : R), Abs = B < 0 ? -B : B;
    if (Twice > Abs || (Twice == Abs && (Q & 1)))
        Q += ((A < 0) != (B < 0)) ? -1 : 1;
    return Q;
}

// One sample op: D op S with the overflow rule of its path.
Integer Combine(TSNSampleOp AOp, Integer D, Integer S, Cardinal AWidth, TOverflow AOverflow) {
    if (AOverflow == TOverflow::Wrap) {
        switch (AOp) {
        case TSNSampleOp::Set:
            return S;
        case TSNSampleOp::Add:
            return WrapAdd(D, S);
        case TSNSampleOp::Subtract:
            return WrapSub(D, S);
        case TSNSampleOp::Multiply:
            return WrapMul(D, S);
        case TSNSampleOp::Divide:
            return WrapDiv(D, S);
        }
    }
    Int64 R = 0;
    switch (AOp) {
    case TSNSampleOp::Set:
        R = S;
        break;
    case TSNSampleOp::Add:
        R = Int64(D) + S;
        break;
    case TSNSampleOp::Subtract:
        R = Int64(D) - S;
        break;
    case TSNSampleOp::Multiply:
        R = Int64(D) * S;
        break;
    case TSNSampleOp::Divide:
        if (S == 0) // the saturating division's answer to a zero divisor
            R = D > 0 ? INT64_MAX : D < 0 ? INT64_MIN : 0;
        else if (AWidth == 32)
            R = S == -1 ? Int64(WrapSub(0, D)) : Int64(D / S); // truncating, as the integer routines
        else
            R = DivideRounded(D, S);
        break;
    }
    return Integer(SaturateTo(R, AWidth));
}

// The 8-bit buffer-with-buffer kernels work around the zero level 127.
std::uint8_t Combine8Around127(TSNSampleOp AOp, Integer D, Integer S) {
    D -= 127;
    S -= 127;
    switch (AOp) {
    case TSNSampleOp::Add:
        return std::uint8_t(D + S + 127);
    case TSNSampleOp::Subtract:
        return std::uint8_t(D - S + 127);
    case TSNSampleOp::Multiply:
        return std::uint8_t(std::uint8_t(D * S) + 127);
    case TSNSampleOp::Divide:
        return S == 0 ? 127 : std::uint8_t(D / S + 127);
    default:
        return std::uint8_t(S + 127);
    }
}

// Applies AOp with Value to Count samples of a run (in place or from Source).
void ValueKernel(TSNSampleOp AOp, const std::uint8_t* Source, std::uint8_t* Dest, Cardinal Step, Cardinal Count,
                 Cardinal AWidth, Integer Value, TOverflow AOverflow) {
    const Integer V = CutValue(Value, AWidth);
    for (Cardinal I = 0; I < Count; ++I, Source += Step, Dest += Step)
        StoreSample(Dest, AWidth, Combine(AOp, LoadSample(Source, AWidth), V, AWidth, AOverflow));
}

} // namespace

// ---- Buffer with buffer ----

void TSNAudioBuffer::BufferOp(TSNSampleOp AOp, const IPtr<ISNAudioBuffer>& Other) {
    auto* O = dynamic_cast<TSNAudioBuffer*>(Other->GetInstance());
    if (!O || O->FSampleBitWidth != FSampleBitWidth)
        return; // different widths are not converted
    const Cardinal Width = FBitsPerSample <= 8 ? 8 : FBitsPerSample <= 16 ? 16 : FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    const Cardinal Frames = std::min(GetSize(), O->GetSize());
    if (Frames == 0)
        return;
    const Cardinal Bps = BytesPerSample();
    std::uint8_t* Dst = Modify();
    const std::uint8_t* Src = O->Read();
    auto Pair = [&](Cardinal DestChannel, Cardinal SourceChannel) {
        TSNSampleRun D{Dst + std::size_t(DestChannel) * Bps, FDataStep};
        TSNSampleRun S{const_cast<std::uint8_t*>(Src) + std::size_t(SourceChannel) * Bps, O->FDataStep};
        ForEachPair(D, S, Frames, [&](std::uint8_t* PD, const std::uint8_t* PS) {
            Integer A = LoadSample(PD, Width), B = LoadSample(PS, Width);
            if (Width == 8)
                PD[0] = Combine8Around127(AOp, A, B);
            else
                StoreSample(PD, Width,
                            Combine(AOp, A, B, Width, Width == 16 ? TOverflow::Saturate : TOverflow::Wrap));
        });
    };
    const Cardinal OwnChannels = std::min(FChannels, Bps ? FDataStep / Bps : 0);
    const Cardinal OtherChannels = std::min(O->FChannels, Bps ? O->FDataStep / Bps : 0);
    if (OtherChannels == 0)
        return;
    if (O->FChannels == 1) {
        for (Cardinal C = 0; C < OwnChannels; ++C)
            Pair(C, 0);
        return;
    }
    const Cardinal OwnMask = FChannelMask.Bits(), OtherMask = O->FChannelMask.Bits();
    for (int Speaker = 0; Speaker < SpeakerCount; ++Speaker) {
        const Cardinal Bit = Cardinal(1) << Speaker;
        if (!(OwnMask & Bit) || !(OtherMask & Bit))
            continue;
        const Cardinal D = SpeakerChannel(OwnMask, Speaker), S = SpeakerChannel(OtherMask, Speaker);
        if (D < OwnChannels && S < OtherChannels) // masks with more speakers than channels
            Pair(D, S);
    }
}

// ---- Value over the whole buffer ----

template <class Kernel> void TSNAudioBuffer::SharedOrInPlace(Kernel AKernel) {
    if (pDataContainer->SingleOwner()) {
        AKernel(Read(), Read());
        return;
    }
    // The copy keeps the shared frames alive while this buffer takes a
    // private block with the header only; one pass computes the result.
    IPtr<TSNAudioBuffer> Source = CreateEx(this);
    std::uint8_t* Dest = Write();
    AKernel(Source->Read(), Dest);
}

void TSNAudioBuffer::ValueOp(TSNSampleOp AOp, Integer Value) {
    const Cardinal Width = FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    // A divisor the width's arithmetic sees as 0 changes nothing, shared or not.
    if (AOp == TSNSampleOp::Divide && CutValue(Value, Width) == 0)
        return;
    const Cardinal Bps = Width / 8;
    const Cardinal Count = GetByteSize() / Bps;
    if (Count == 0)
        return;
    const TOverflow Overflow = Width == 24 ? TOverflow::Wrap : TOverflow::Saturate;
    SharedOrInPlace([&](const std::uint8_t* Source, std::uint8_t* Dest) {
        ValueKernel(AOp, Source, Dest, Bps, Count, Width, Value, Overflow);
    });
}

// ---- Value on one channel ----

void TSNAudioBuffer::ChannelOp(TSNSampleOp AOp, Cardinal Channel, Integer Value) {
    const Cardinal Width = FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    CheckChannel(Channel);
    if (AOp == TSNSampleOp::Divide && CutValue(Value, Width) == 0)
        return;
    const Cardinal Frames = GetSize();
    if (Frames == 0)
        return;
    std::uint8_t* Run = Modify() + std::size_t(Channel) * (Width / 8);
    const TOverflow Overflow = Width == 8 || Width == 16 ? TOverflow::Saturate : TOverflow::Wrap;
    ValueKernel(AOp, Run, Run, FDataStep, Frames, Width, Value, Overflow);
}

// ---- Fill, clear, gain ----

void TSNAudioBuffer::SetValue(Integer Value) {
    const Cardinal Width = FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    const Cardinal Count = GetByteSize() / (Width / 8);
    if (Count == 0)
        return;
    std::uint8_t* Data = Write();
    if (Width == 8)
        std::memset(Data, std::uint8_t(Value + 127), Count);
    else if (Width == 24)
        FillPacked24(Value, Data, Count);
    else
        ForEachSample({Data, Width / 8}, Count, [&](std::uint8_t* P) { StoreSample(P, Width, Value); });
}

void TSNAudioBuffer::Clear() {
    const Cardinal Width = FSampleBitWidth;
    if (Width == 8) {
        SetValue(0);
        return;
    }
    if (Width != 16 && Width != 24 && Width != 32)
        return;
    const Cardinal Count = GetByteSize() / (Width / 8);
    if (Count > 0)
        std::memset(Write(), 0, std::size_t(Count) * (Width / 8));
}

void TSNAudioBuffer::Scale(double Factor) {
    if (Factor == 1.0)
        return;
    const Cardinal Width = FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    const Cardinal Bps = Width / 8;
    const Cardinal Count = std::min<std::uint64_t>(std::uint64_t(GetSize()) * FChannels, GetByteSize() / Bps);
    if (Count == 0)
        return;
    SharedOrInPlace([&](const std::uint8_t* Source, std::uint8_t* Dest) {
        for (Cardinal I = 0; I < Count; ++I, Source += Bps, Dest += Bps)
            StoreSample(Dest, Width, Integer(std::uint32_t(RoundHalfEven(Factor * LoadSample(Source, Width)))));
    });
}

// ---- Channel-mapped copy ----

void TSNAudioBuffer::CopyRangeTo(Integer SourceIndex, const IPtr<IDFDataBuffer>& Dest, Integer DestIndex,
                                 Integer Count) {
    if (auto* D = Dest ? dynamic_cast<TSNAudioBuffer*>(Dest->GetInstance()) : nullptr)
        CopyChannelsTo(SourceIndex, D, DestIndex, Count);
    else
        TFRMediaBuffer::CopyRangeTo(SourceIndex, Dest, DestIndex, Count);
}

void TSNAudioBuffer::CopyChannelsTo(Integer SourceIndex, TSNAudioBuffer* Dest, Integer DestIndex, Integer Count) {
    if (Count <= 0)
        return;
    auto CheckRange = [Count](Integer AIndex, Cardinal AFrames) {
        if (AIndex < 0 || std::uint64_t(AIndex) + std::uint64_t(Count) > AFrames)
            RaiseRangeError(SIndexOutOfRange, Cardinal(AIndex));
    };
    CheckRange(SourceIndex, GetSize());
    CheckRange(DestIndex, Dest->GetSize());
    const Cardinal SW = FSampleBitWidth, DW = Dest->FSampleBitWidth;
    auto Valid = [](Cardinal W) { return W == 8 || W == 16 || W == 24 || W == 32; };
    if (!Valid(SW) || !Valid(DW))
        return;
    const Cardinal SB = SW / 8, DB = DW / 8;
    const Cardinal SourceChannels = std::min(FChannels, FDataStep / SB);
    const Cardinal DestChannels = std::min(Dest->FChannels, Dest->FDataStep / DB);
    std::uint8_t* DestFrames = Dest->Modify() + std::size_t(DestIndex) * Dest->FDataStep;
    const std::uint8_t* SourceFrames = Read() + std::size_t(SourceIndex) * FDataStep;

    struct TPair {
        Cardinal Source, Dest;
    };
    TPair Pairs[SpeakerCount];
    Cardinal Unmatched[SpeakerCount];
    int PairCount = 0, UnmatchedCount = 0;
    Cardinal SC = 0, DC = 0; // channel counters of the walk
    const Cardinal SM = FChannelMask.Bits(), DM = Dest->FChannelMask.Bits();
    for (int Speaker = 0; Speaker < SpeakerCount; ++Speaker) {
        const Cardinal Bit = Cardinal(1) << Speaker;
        const bool InSource = SM & Bit, InDest = DM & Bit;
        if (InSource && InDest) {
            if (SC < SourceChannels && DC < DestChannels)
                Pairs[PairCount++] = {SC, DC};
            if (Cardinal(PairCount) >= SourceChannels && Cardinal(PairCount) >= DestChannels)
                break;
        } else if (InDest && DC < DestChannels)
            Unmatched[UnmatchedCount++] = DC;
        SC += InSource;
        DC += InDest;
    }
    const Cardinal DStep = Dest->FDataStep;
    for (int I = 0; I < UnmatchedCount; ++I)
        ForEachSample({DestFrames + std::size_t(Unmatched[I]) * DB, DStep}, Cardinal(Count),
                      [&](std::uint8_t* P) { std::memset(P, 0, DB); });
    for (int I = 0; I < PairCount; ++I) {
        const std::uint8_t* S = SourceFrames + std::size_t(Pairs[I].Source) * SB;
        std::uint8_t* D = DestFrames + std::size_t(Pairs[I].Dest) * DB;
        if (SW == DW)
            ForEachPair({D, DStep}, {const_cast<std::uint8_t*>(S), FDataStep}, Cardinal(Count),
                        [&](std::uint8_t* PD, const std::uint8_t* PS) { std::memcpy(PD, PS, DB); });
        else
            ConvertSamples(S, SW, FDataStep, D, DW, DStep, Cardinal(Count));
    }
}
