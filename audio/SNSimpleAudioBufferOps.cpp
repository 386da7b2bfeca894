// Sample arithmetic, fill, gain and the channel-mapped copy of the audio buffer.
#include "audio/SNSimpleAudioBuffer.h"

#include <algorithm>
#include <cstring>

#include "primitives/dispatch/PrimitiveSupport.h"
#include "streaming/DFPrimitiveCall.h"

namespace {

// Len narrows a Cardinal count or step to the signed 32-bit length that every primitive call here
// takes.
std::int32_t Len(Cardinal ACount) { return static_cast<std::int32_t>(ACount); }
// Column builds the region {1, AFrames}; with the frame stride as the row step, the image
// primitives then walk one interleaved channel, one sample per frame.
ImageSize Column(Cardinal AFrames) { return ImageSize{1, static_cast<std::int32_t>(AFrames)}; }
// As16 and As32 only reinterpret a byte pointer, so callers must point at samples of that width.
std::int16_t* As16(std::uint8_t* P) { return reinterpret_cast<std::int16_t*>(P); }
const std::int16_t* As16(const std::uint8_t* P) { return reinterpret_cast<const std::int16_t*>(P); }
std::int32_t* As32(std::uint8_t* P) { return reinterpret_cast<std::int32_t*>(P); }
const std::int32_t* As32(const std::uint8_t* P) { return reinterpret_cast<const std::int32_t*>(P); }

// The value as a primitive of the width sees it: the low byte unsigned for
// 8 bits, the low 16 bits signed for 16 bits, the whole value otherwise.
Integer CutValue(Integer V, Cardinal AWidth) {
    // Example: CutValue(256, 8) is 0, so a divisor of 256 counts as zero for 8-bit samples;
    // CutValue(0x1FFFF, 16) keeps 0xFFFF and reads it as -1.
    if (AWidth == 8)
        return Integer(std::uint8_t(V));
    if (AWidth == 16)
        return Integer(std::int16_t(std::uint16_t(V)));
    return V;
}

// The wrapping kernels of 24- and 32-bit samples: D op S.
Integer Wrapped(TSNSampleOp AOp, Integer D, Integer S) {
    // Set ignores D; an operation outside the five cases returns D unchanged.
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
    return D;
}

// The 8-bit buffer-with-buffer kernels work around the zero level 127.
std::uint8_t Around127(TSNSampleOp AOp, Integer D, Integer S) {
    // Both operands are shifted so that 127 counts as zero. Example: Add with D 200 and S 150
    // gives 73 + 23 + 127 = 223. Divide with D 200 and S 137 gives 73 / 10 + 127 = 134. A divisor
    // sample of exactly 127 yields the zero level 127.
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

// A strided wrapping kernel: Count samples of a width from Source to Dest.
void WrapKernel(TSNSampleOp AOp, const std::uint8_t* Source, std::uint8_t* Dest, Cardinal Step, Cardinal Count,
                Cardinal AWidth, Integer Value) {
    // Source and Dest advance by the same Step, so an in-place call passes the same pointer for
    // both.
    for (Cardinal I = 0; I < Count; ++I, Source += Step, Dest += Step)
        StoreSample(Dest, AWidth, Wrapped(AOp, LoadSample(Source, AWidth), Value));
}

// The add, subtract, multiply (and divide) primitives of one element type,
// in place and out of place, indexed by TSNSampleOp - 1.
template <class T> struct TValueSlots {
    // A null entry means that element type has no such primitive; ValueBySlots and ValuePrimitive
    // route around the null entries.
    PrimitiveStatus (*InPlace[4])(T, T*, std::int32_t, std::int32_t);
    PrimitiveStatus (*OutOfPlace[4])(const T*, T, T*, std::int32_t, std::int32_t);
};
TValueSlots<std::uint8_t> Slots8() {
    // The 8-bit division runs out of place also in place (source = destination).
    return {{Primitives.ippsAddC_8u_ISfs, Primitives.ippsSubC_8u_ISfs, Primitives.ippsMulC_8u_ISfs, nullptr},
            {Primitives.ippsAddC_8u_Sfs, Primitives.ippsSubC_8u_Sfs, Primitives.ippsMulC_8u_Sfs,
             Primitives.ippsDivC_8u_Sfs}};
}
TValueSlots<std::int16_t> Slots16() {
    return {{Primitives.ippsAddC_16s_ISfs, Primitives.ippsSubC_16s_ISfs, Primitives.ippsMulC_16s_ISfs,
             Primitives.ippsDivC_16s_ISfs},
            {Primitives.ippsAddC_16s_Sfs, Primitives.ippsSubC_16s_Sfs, Primitives.ippsMulC_16s_Sfs,
             Primitives.ippsDivC_16s_Sfs}};
}
// The 32-bit divide entries are null; ValuePrimitive handles 32-bit division itself and never
// reaches them.
TValueSlots<std::int32_t> Slots32() {
    return {{Primitives.ippsAddC_32s_ISfs, Primitives.ippsSubC_32s_ISfs, Primitives.ippsMulC_32s_ISfs, nullptr},
            {Primitives.ippsAddC_32s_Sfs, Primitives.ippsSubC_32s_Sfs, Primitives.ippsMulC_32s_Sfs, nullptr}};
}

template <class T>
void ValueBySlots(const TValueSlots<T>& ASlots, TSNSampleOp AOp, const std::uint8_t* Source, std::uint8_t* Dest,
                  std::int32_t N, T Value) {
    const int K = int(AOp) - 1;
    auto* To = reinterpret_cast<T*>(Dest);
    // The in-place entry is used only when Source is Dest and the entry exists. Otherwise the
    // out-of-place entry reads Source and writes Dest, which still works in place for the 8-bit
    // divide.
    if (Source == Dest && ASlots.InPlace[K])
        CallPrimitive(ASlots.InPlace[K], Value, To, N, 0);
    else
        CallPrimitive(ASlots.OutOfPlace[K], reinterpret_cast<const T*>(Source), Value, To, N, 0);
}

// Whole-buffer value operation of 8, 16 or 32 bits through the primitives:
// in place when Source == Dest, else from Source into Dest.
void ValuePrimitive(TSNSampleOp AOp, const std::uint8_t* Source, std::uint8_t* Dest, Cardinal Count,
                    Cardinal AWidth, Integer Value) {
    const std::int32_t N = Len(Count);
    // The value is cut to the element type before the call. For example, a 16-bit Value of 0x12345
    // becomes 0x2345.
    if (AWidth == 8)
        ValueBySlots(Slots8(), AOp, Source, Dest, N, std::uint8_t(Value));
    else if (AWidth == 16)
        ValueBySlots(Slots16(), AOp, Source, Dest, N, std::int16_t(std::uint16_t(Value)));
    else if (AOp != TSNSampleOp::Divide)
        ValueBySlots(Slots32(), AOp, Source, Dest, N, Value);
    else if (Value == -1) // the most negative value stays itself instead of trapping
        WrapKernel(AOp, Source, Dest, 4, Count, 32, Value);
    else if (Source == Dest)
        DivideIntegersInPlace(Value, As32(Dest), N, 0);
    else
        DivideIntegersTo(As32(Source), Value, As32(Dest), N, 0);
}

// One channel run of 8 or 16 bits through the image primitives (in place).
template <class T>
void ChannelBySlots(PrimitiveStatus (*ASet)(T, T*, std::int32_t, ImageSize),
                    PrimitiveStatus (*const AOps[4])(T, T*, std::int32_t, ImageSize, std::int32_t), TSNSampleOp AOp,
                    std::uint8_t* Run, std::int32_t Step, ImageSize Roi, T Value) {
    auto* Data = reinterpret_cast<T*>(Run);
    // Set uses its own fill primitive, which has no operation slot and no trailing argument. The
    // other operations index AOps by the operation value minus one.
    if (AOp == TSNSampleOp::Set)
        CallPrimitive(ASet, Value, Data, Step, Roi);
    else
        CallPrimitive(AOps[int(AOp) - 1], Value, Data, Step, Roi, 0);
}

// Called only for 8- and 16-bit samples. The value is cut as CutValue does: the low byte for 8
// bits and the low 16 bits read as signed for 16 bits.
void ChannelPrimitive(TSNSampleOp AOp, std::uint8_t* Run, Cardinal Step, Cardinal Frames, Cardinal AWidth,
                      Integer Value) {
    if (AWidth == 8) {
        // The entries run Add, Subtract, Multiply, Divide, matching the index ChannelBySlots
        // derives from the operation.
        PrimitiveStatus (*const Ops[4])(std::uint8_t, std::uint8_t*, std::int32_t, ImageSize, std::int32_t) = {
            Primitives.ippiAddC_8u_C1IRSfs, Primitives.ippiSubC_8u_C1IRSfs, Primitives.ippiMulC_8u_C1IRSfs,
            Primitives.ippiDivC_8u_C1IRSfs};
        ChannelBySlots(Primitives.ippiSet_8u_C1R, Ops, AOp, Run, Len(Step), Column(Frames), std::uint8_t(Value));
    } else {
        PrimitiveStatus (*const Ops[4])(std::int16_t, std::int16_t*, std::int32_t, ImageSize, std::int32_t) = {
            Primitives.ippiAddC_16s_C1IRSfs, Primitives.ippiSubC_16s_C1IRSfs, Primitives.ippiMulC_16s_C1IRSfs,
            Primitives.ippiDivC_16s_C1IRSfs};
        ChannelBySlots(Primitives.ippiSet_16s_C1R, Ops, AOp, Run, Len(Step), Column(Frames),
                       std::int16_t(std::uint16_t(Value)));
    }
}

// Count raw zero samples into a run of any width.
void ZeroRun(std::uint8_t* Run, Cardinal Step, Cardinal Count, Cardinal AWidth) {
    const ImageSize Roi = Column(Count);
    switch (AWidth) {
    case 8:
        CallPrimitive(Primitives.ippiSet_8u_C1R, std::uint8_t(0), Run, Len(Step), Roi);
        break;
    case 16:
        CallPrimitive(Primitives.ippiSet_16s_C1R, std::int16_t(0), As16(Run), Len(Step), Roi);
        break;
    case 32:
        CallPrimitive(Primitives.ippiSet_32s_C1R, 0, As32(Run), Len(Step), Roi);
        break;
    // Any other width is handled as packed 24-bit: WrapKernel's Set stores 0 through StoreSample
    // at each step.
    default:
        WrapKernel(TSNSampleOp::Set, Run, Run, Step, Count, 24, 0);
        break;
    }
}

// Count samples of equal width from one run to another.
void CopyRun(const std::uint8_t* Source, Cardinal SourceStep, std::uint8_t* Dest, Cardinal DestStep, Cardinal Count,
             Cardinal AWidth) {
    const ImageSize Roi = Column(Count);
    switch (AWidth) {
    case 8:
        CallPrimitive(Primitives.ippiCopy_8u_C1R, Source, Len(SourceStep), Dest, Len(DestStep), Roi);
        break;
    case 16:
        CallPrimitive(Primitives.ippiCopy_16s_C1R, As16(Source), Len(SourceStep), As16(Dest), Len(DestStep), Roi);
        break;
    case 32:
        CallPrimitive(Primitives.ippiCopy_32s_C1R, As32(Source), Len(SourceStep), As32(Dest), Len(DestStep), Roi);
        break;
    default: // packed 24-bit samples, byte by byte (they are not 16-bit aligned)
        for (Cardinal I = 0; I < Count; ++I, Source += SourceStep, Dest += DestStep)
            std::memcpy(Dest, Source, 3);
        break;
    }
}

// Width conversion of one run: the full-range scalings between 8 bits and
// 16 or 32 bits go through the image primitives, the rest through
// ConvertSamples (which saturates at full scale).
void ConvertRun(const std::uint8_t* Source, Cardinal SourceWidth, Cardinal SourceStep, std::uint8_t* Dest,
                Cardinal DestWidth, Cardinal DestStep, Cardinal Count) {
    const ImageSize Roi = Column(Count);
    const std::int32_t SS = Len(SourceStep), DS = Len(DestStep);
    // Only these four width pairs use primitives. Pairs such as 16 to 24 or 24 to 32 go through
    // ConvertSamples.
    if (SourceWidth == 8 && DestWidth == 16)
        CallPrimitive(Primitives.ippiScale_8u16s_C1R, Source, SS, As16(Dest), DS, Roi);
    else if (SourceWidth == 8 && DestWidth == 32)
        CallPrimitive(Primitives.ippiScale_8u32s_C1R, Source, SS, As32(Dest), DS, Roi);
    else if (SourceWidth == 16 && DestWidth == 8)
        CallPrimitive(Primitives.ippiScale_16s8u_C1R, As16(Source), SS, Dest, DS, Roi, 1);
    else if (SourceWidth == 32 && DestWidth == 8)
        CallPrimitive(Primitives.ippiScale_32s8u_C1R, As32(Source), SS, Dest, DS, Roi, 1);
    else
        ConvertSamples(Source, SourceWidth, SourceStep, Dest, DestWidth, DestStep, Count);
}

} // namespace

// ---- Buffer with buffer ----

void TSNAudioBuffer::BufferOp(TSNSampleOp AOp, const IPtr<ISNAudioBuffer>& Other) {
    // Other must be a TSNAudioBuffer with the same container width; anything else returns silently
    // and leaves this buffer unchanged.
    auto* O = dynamic_cast<TSNAudioBuffer*>(Other->GetInstance());
    if (!O || O->FSampleBitWidth != FSampleBitWidth)
        return; // different widths are not converted
    // Arithmetic follows the valid bits up to 16 and the container width above that. So 24 valid
    // bits in 32-bit containers use 32-bit wrapping arithmetic.
    const Cardinal Width = FBitsPerSample <= 8 ? 8 : FBitsPerSample <= 16 ? 16 : FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    // Only the frames both buffers hold are combined; the longer buffer's extra frames are left as
    // they are.
    const Cardinal Frames = std::min(GetSize(), O->GetSize());
    if (Frames == 0)
        return;
    const Cardinal Bps = BytesPerSample();
    std::uint8_t* Dst = Modify();
    const std::uint8_t* Src = O->Read();
    // Pair combines one channel of this buffer with one channel of Other over Frames. Each side
    // advances by its own frame stride.
    auto Pair = [&](Cardinal DestChannel, Cardinal SourceChannel) {
        TSNSampleRun D{Dst + std::size_t(DestChannel) * Bps, FDataStep};
        TSNSampleRun S{const_cast<std::uint8_t*>(Src) + std::size_t(SourceChannel) * Bps, O->FDataStep};
        // 16-bit samples go through the in-place image primitive over the whole column. Any
        // operation other than Add, Subtract or Multiply selects the divide entry.
        if (Width == 16) {
            auto Entry = AOp == TSNSampleOp::Add        ? Primitives.ippiAdd_16s_C1IRSfs
                         : AOp == TSNSampleOp::Subtract ? Primitives.ippiSub_16s_C1IRSfs
                         : AOp == TSNSampleOp::Multiply ? Primitives.ippiMul_16s_C1IRSfs
                                                        : Primitives.ippiDiv_16s_C1IRSfs;
            CallPrimitive(Entry, As16(S.Data), Len(S.Step), As16(D.Data), Len(D.Step), Column(Frames), 0);
            return;
        }
        // Other widths go sample by sample: 8 bits work around the 127 level, while 24 and 32 bits
        // use wrapping arithmetic. A zero divisor sample stores 0.
        ForEachPair(D, S, Frames, [&](std::uint8_t* PD, const std::uint8_t* PS) {
            Integer A = LoadSample(PD, Width), B = LoadSample(PS, Width);
            if (Width == 8)
                PD[0] = Around127(AOp, A, B);
            else
                StoreSample(PD, Width, AOp == TSNSampleOp::Divide && B == 0 ? 0 : Wrapped(AOp, A, B));
        });
    };
    // The channel count is capped by how many samples of Bps bytes fit in one frame stride; a Bps
    // of 0 gives 0 channels.
    const Cardinal OwnChannels = std::min(FChannels, Bps ? FDataStep / Bps : 0);
    const Cardinal OtherChannels = std::min(O->FChannels, Bps ? O->FDataStep / Bps : 0);
    if (OtherChannels == 0)
        return;
    // A mono Other is applied to every channel of this buffer.
    if (O->FChannels == 1) {
        for (Cardinal C = 0; C < OwnChannels; ++C)
            Pair(C, 0);
        return;
    }
    // Otherwise channels are matched by speaker. A speaker present in only one of the two masks is
    // skipped, so that channel keeps its samples.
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
    // A sole owner computes in place, with Read serving as both input and output.
    if (pDataContainer->SingleOwner()) {
        AKernel(Read(), Read());
        return;
    }
    // The copy keeps the shared frames alive while this buffer takes a
    // private block with the header only; one pass computes the result.
    IPtr<TSNAudioBuffer> Source = CreateEx(this);
    // Write is called only after Source holds the shared frames, so the kernel still reads the old
    // samples while writing into the new block.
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
    // The count comes from the byte size, so it covers every stored sample across all channels.
    // For example, 1000 bytes at 16 bits gives 500 samples.
    const Cardinal Count = GetByteSize() / Bps;
    if (Count == 0)
        return;
    SharedOrInPlace([&](const std::uint8_t* Source, std::uint8_t* Dest) {
        // Packed 24-bit samples have no primitive and are walked three bytes at a time.
        if (Width == 24)
            WrapKernel(AOp, Source, Dest, 3, Count, 24, Value);
        else
            ValuePrimitive(AOp, Source, Dest, Count, Width, Value);
    });
}

// ---- Value on one channel ----

void TSNAudioBuffer::ChannelOp(TSNSampleOp AOp, Cardinal Channel, Integer Value) {
    const Cardinal Width = FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    // CheckChannel runs before the zero-divisor return, so a bad channel is handled even when the
    // operation would change nothing.
    CheckChannel(Channel);
    if (AOp == TSNSampleOp::Divide && CutValue(Value, Width) == 0)
        return;
    const Cardinal Frames = GetSize();
    if (Frames == 0)
        return;
    // The run starts at the channel's first sample. For example, channel 2 of 16-bit audio starts
    // at byte 4, and each following sample is FDataStep bytes further.
    std::uint8_t* Run = Modify() + std::size_t(Channel) * (Width / 8);
    // 8 and 16 bits use the image primitives, and a 32-bit Set uses the fill primitive. Every
    // other 24- or 32-bit case uses WrapKernel in place over the channel.
    if (Width == 8 || Width == 16)
        ChannelPrimitive(AOp, Run, FDataStep, Frames, Width, Value);
    else if (Width == 32 && AOp == TSNSampleOp::Set)
        CallPrimitive(Primitives.ippiSet_32s_C1R, Value, As32(Run), Len(FDataStep), Column(Frames));
    else
        WrapKernel(AOp, Run, Run, FDataStep, Frames, Width, Value);
}

// ---- Fill, clear, gain ----

void TSNAudioBuffer::SetValue(Integer Value) {
    const Cardinal Width = FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    const Cardinal Count = GetByteSize() / (Width / 8);
    if (Count == 0)
        return;
    // Write is used because every sample is overwritten, so the old contents are never read.
    std::uint8_t* Data = Write();
    // 8-bit samples store Value + 127, so SetValue(0) writes the 127 zero level and SetValue(10)
    // writes 137.
    if (Width == 8)
        CallPrimitive(Primitives.ippsSet_8u, std::uint8_t(Value + 127), Data, Len(Count));
    else if (Width == 16)
        CallPrimitive(Primitives.ippsSet_16s, std::int16_t(std::uint16_t(Value)), As16(Data), Len(Count));
    else if (Width == 24)
        FillPacked24(Value, Data, Count);
    else
        CallPrimitive(Primitives.ippsSet_32s, Value, As32(Data), Len(Count));
}

void TSNAudioBuffer::Clear() {
    const Cardinal Width = FSampleBitWidth;
    // 8-bit silence is the 127 level, so Clear delegates to SetValue(0) instead of zeroing bytes.
    if (Width == 8) {
        SetValue(0);
        return;
    }
    if (Width != 16 && Width != 24 && Width != 32)
        return;
    const Cardinal Count = GetByteSize() / (Width / 8);
    if (Count == 0)
        return;
    std::uint8_t* Data = Write();
    if (Width == 16)
        CallPrimitive(Primitives.ippsZero_16s, As16(Data), Len(Count));
    else if (Width == 24)
        CallPrimitive(Primitives.ippsZero_8u, Data, Len(3 * Count));
    else
        CallPrimitive(Primitives.ippsZero_32s, As32(Data), Len(Count));
}

void TSNAudioBuffer::Scale(double Factor) {
    // A factor of exactly 1.0 returns before any sharing or copying takes place.
    if (Factor == 1.0)
        return;
    const Cardinal Width = FSampleBitWidth;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32)
        return;
    const Cardinal Bps = Width / 8;
    // Count is bounded by both frames × channels and the stored samples. Example: 100 frames, 2
    // channels, 16 bits and 360 bytes give min(200, 180) = 180.
    const Cardinal Count = std::min<std::uint64_t>(std::uint64_t(GetSize()) * FChannels, GetByteSize() / Bps);
    if (Count == 0)
        return;
    SharedOrInPlace([&](const std::uint8_t* Source, std::uint8_t* Dest) {
        // Each product is rounded half to even, so 2.5 becomes 2 and 3.5 becomes 4. It then passes
        // through a 32-bit unsigned cast before StoreSample writes it at the sample width.
        for (Cardinal I = 0; I < Count; ++I, Source += Bps, Dest += Bps)
            StoreSample(Dest, Width, Integer(std::uint32_t(RoundHalfEven(Factor * LoadSample(Source, Width)))));
    });
}

// ---- Channel-mapped copy ----

void TSNAudioBuffer::CopyRangeTo(Integer SourceIndex, const IPtr<IDFDataBuffer>& Dest, Integer DestIndex,
                                 Integer Count) {
    // Another TSNAudioBuffer gets the speaker-mapped copy; a null or different destination falls
    // back to the base class copy.
    if (auto* D = Dest ? dynamic_cast<TSNAudioBuffer*>(Dest->GetInstance()) : nullptr)
        CopyChannelsTo(SourceIndex, D, DestIndex, Count);
    else
        TFRMediaBuffer::CopyRangeTo(SourceIndex, Dest, DestIndex, Count);
}

void TSNAudioBuffer::CopyChannelsTo(Integer SourceIndex, TSNAudioBuffer* Dest, Integer DestIndex, Integer Count) {
    // A zero or negative Count copies nothing and skips the range checks.
    if (Count <= 0)
        return;
    auto CheckRange = [Count](Integer AIndex, Cardinal AFrames) {
        // The sum is taken in 64 bits so Index + Count cannot wrap. Example: index 90 with Count
        // 20 on 100 frames raises.
        if (AIndex < 0 || std::uint64_t(AIndex) + std::uint64_t(Count) > AFrames)
            RaiseRangeError(SIndexOutOfRange, Cardinal(AIndex));
    };
    CheckRange(SourceIndex, GetSize());
    CheckRange(DestIndex, Dest->GetSize());
    const Cardinal SW = FSampleBitWidth, DW = Dest->FSampleBitWidth;
    auto Valid = [](Cardinal W) { return W == 8 || W == 16 || W == 24 || W == 32; };
    // Invalid widths return only after both range checks, and nothing is copied.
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
    // Each speaker adds at most one entry to either array, so SpeakerCount entries cannot
    // overflow.
    TPair Pairs[SpeakerCount];
    Cardinal Unmatched[SpeakerCount];
    int PairCount = 0, UnmatchedCount = 0;
    // SC and DC advance for each speaker in their own mask, so at each step they are that
    // speaker's channel index in the source and destination.
    Cardinal SC = 0, DC = 0; // channel counters of the walk
    const Cardinal SM = FChannelMask.Bits(), DM = Dest->FChannelMask.Bits();
    for (int Speaker = 0; Speaker < SpeakerCount; ++Speaker) {
        const Cardinal Bit = Cardinal(1) << Speaker;
        const bool InSource = SM & Bit, InDest = DM & Bit;
        if (InSource && InDest) {
            if (SC < SourceChannels && DC < DestChannels)
                Pairs[PairCount++] = {SC, DC};
            // Once the pairs reach both channel counts the walk stops, and later speakers add
            // neither pairs nor zeroed channels. Example: source mask 0b011 and destination 0b111
            // pair (0,0) and (1,1); speaker 2 is destination-only, so channel 2 is zeroed.
            if (Cardinal(PairCount) >= SourceChannels && Cardinal(PairCount) >= DestChannels)
                break;
        } else if (InDest && DC < DestChannels)
            Unmatched[UnmatchedCount++] = DC;
        SC += InSource;
        DC += InDest;
    }
    const Cardinal DStep = Dest->FDataStep;
    for (int I = 0; I < UnmatchedCount; ++I)
        ZeroRun(DestFrames + std::size_t(Unmatched[I]) * DB, DStep, Cardinal(Count), DW);
    for (int I = 0; I < PairCount; ++I) {
        const std::uint8_t* S = SourceFrames + std::size_t(Pairs[I].Source) * SB;
        std::uint8_t* D = DestFrames + std::size_t(Pairs[I].Dest) * DB;
        // Equal widths copy raw; different widths convert each channel run.
        if (SW == DW)
            CopyRun(S, FDataStep, D, DStep, Cardinal(Count), SW);
        else
            ConvertRun(S, SW, FDataStep, D, DW, DStep, Cardinal(Count));
    }
}
