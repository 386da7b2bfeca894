/*
 * Implements the compression layer's functions on top of a process-wide registry of codec drivers,
 * which are asked in order. The format helpers check linear PCM or float formats for the drivers.
 * StreamOpen wraps the first codec a driver opens in a stream and records it in a live set, so
 * that later calls can refuse handles that are not in it. A header is prepared on a stream,
 * converted in whole source blocks with any partial block held inside the stream between calls,
 * and unprepared before StreamClose. Format suggestion, metrics and tag details walk the same
 * registry.
 */
#include "platform/acm/AudioCompression.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/acm/AudioCompressionDrivers.h"

namespace platform::acm {

// A value that matches no enumerator, such as an integer cast to AcmResult, leaves the switch and
// gets "Unknown".
const char* AcmResultName(AcmResult AResult) {
    switch (AResult) {
    case AcmResult::Ok: return "Ok";
    case AcmResult::InvalidHandle: return "InvalidHandle";
    case AcmResult::NoMemory: return "NoMemory";
    case AcmResult::InvalidFlag: return "InvalidFlag";
    case AcmResult::InvalidParam: return "InvalidParam";
    case AcmResult::NotPossible: return "NotPossible";
    case AcmResult::Busy: return "Busy";
    case AcmResult::Unprepared: return "Unprepared";
    case AcmResult::Cancelled: return "Cancelled";
    }
    return "Unknown";
}

// ---------------------------------------------------------------------------
// Format helpers shared by the drivers.

namespace {
// Upper bounds used by PlausibleCodecFormat; anything above them is treated as malformed.
constexpr Word MaxChannels = 64;
constexpr Cardinal MaxRate = 1000000;
} // namespace

// Checks only channels, rate and a nonzero block alignment; the tag and bit depth are left to the
// caller.
bool PlausibleCodecFormat(const WaveFormatEx& AFormat) {
    return AFormat.nChannels >= 1 && AFormat.nChannels <= MaxChannels &&
           AFormat.nSamplesPerSec >= 1 && AFormat.nSamplesPerSec <= MaxRate &&
           AFormat.nBlockAlign > 0;
}

// Accepts PCM, IEEE float, or an extensible block whose cbSize of at least 22 covers the
// extension, with its SubFormat choosing integer or float. AShape is written only on success.
bool ReadLinearShape(const WaveFormatEx& AFormat, LinearShape& AShape) {
    bool Float;
    if (AFormat.wFormatTag == TagPcm)
        Float = false;
    else if (AFormat.wFormatTag == TagIeeeFloat)
        Float = true;
    else if (AFormat.wFormatTag == TagExtensible && AFormat.cbSize >= 22) {
        // The cast is only reached when cbSize promises the extension bytes that follow the
        // 18-byte base.
        const auto& X = reinterpret_cast<const WaveFormatExtensible&>(AFormat);
        TGUID Sub;
        // Copies the SubFormat bytes into a local TGUID and compares that copy.
        std::memcpy(&Sub, &X.SubFormat, sizeof Sub);
        if (Sub == SubFormatPcm)
            Float = false;
        else if (Sub == SubFormatIeeeFloat)
            Float = true;
        else
            return false;
    } else
        return false;
    if (!PlausibleCodecFormat(AFormat))
        return false;
    const Word Bits = AFormat.wBitsPerSample;
    const bool Known = Float ? (Bits == 32 || Bits == 64)
                             : (Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32);
    // The container must be packed exactly. For example, stereo 24-bit needs nBlockAlign 6, so
    // 24-bit samples padded to an alignment of 8 are refused.
    if (!Known || AFormat.nBlockAlign != AFormat.nChannels * (Bits / 8))
        return false;
    AShape = {AFormat.nChannels, AFormat.nSamplesPerSec, Bits, Float};
    return true;
}

// Accepts integer 16-bit PCM, plain or extensible, only when channels and rate both match exactly.
bool IsPcm16(const WaveFormatEx& AFormat, Word AChannels, Cardinal ARate) {
    LinearShape S;
    return ReadLinearShape(AFormat, S) && !S.Float && S.ContainerBits == 16 &&
           S.Channels == AChannels && S.Rate == ARate;
}

// Derives the block alignment and byte rate. For example, 2 channels at 44100 Hz and 16 bits give
// nBlockAlign 4 and nAvgBytesPerSec 176400.
WaveFormatEx MakePcm(Word AChannels, Cardinal ARate, Word ABits) {
    WaveFormatEx F{};
    F.wFormatTag = TagPcm;
    F.nChannels = AChannels;
    F.nSamplesPerSec = ARate;
    F.nBlockAlign = static_cast<Word>(AChannels * (ABits / 8));
    F.nAvgBytesPerSec = ARate * F.nBlockAlign;
    F.wBitsPerSample = ABits;
    F.cbSize = 0;
    return F;
}

// ---------------------------------------------------------------------------
// Driver registry.

namespace {
// Created on first use and never deleted, so it stays valid for calls made while other static
// objects are being destroyed.
struct Registry {
    std::mutex Lock;
    std::vector<std::shared_ptr<CodecDriver>> Drivers; // guarded by Lock; asking order
};

Registry& TheRegistry() {
    // The static initialiser runs once, even when several threads make their first call at the
    // same time.
    static Registry* R = [] {
        auto* New = new Registry;
        // Asked in this order: specific codecs first, the PCM converter last.
        New->Drivers = {MakeG711Driver(), MakeImaAdpcmDriver(), MakeMsAdpcmDriver(), MakePcmDriver()};
        return New;
    }();
    return *R;
}
} // namespace

void RegisterDriver(std::shared_ptr<CodecDriver> ADriver) {
    if (!ADriver)
        return;
    Registry& R = TheRegistry();
    std::lock_guard<std::mutex> G(R.Lock);
    // Inserts at the front, so the newest registration is asked before the drivers registered
    // earlier and before the built-in drivers.
    R.Drivers.insert(R.Drivers.begin(), std::move(ADriver));
}

// Matches by address only; returns false when the driver is not registered.
bool UnregisterDriver(const CodecDriver* ADriver) {
    Registry& R = TheRegistry();
    std::lock_guard<std::mutex> G(R.Lock);
    auto It = std::find_if(R.Drivers.begin(), R.Drivers.end(),
                           [&](const auto& D) { return D.get() == ADriver; });
    if (It == R.Drivers.end())
        return false;
    R.Drivers.erase(It);
    return true;
}

// Returns a copy, so callers iterate without holding the lock, and the shared pointers keep each
// driver alive for the loop.
std::vector<std::shared_ptr<CodecDriver>> RegisteredDrivers() {
    Registry& R = TheRegistry();
    std::lock_guard<std::mutex> G(R.Lock);
    return R.Drivers;
}

// ---------------------------------------------------------------------------
// Streams.

struct AcmStream {
    // Created by the driver that accepted the formats; a stream never exists without one.
    std::unique_ptr<Codec> Conversion;
    std::vector<Byte> Held; // partial source block, fewer than SourceBlockBytes bytes
    // Number of headers prepared on this stream; StreamClose refuses to close while it is above
    // zero.
    int PreparedHeaders = 0;
};

namespace {
// Live streams, so that a stale or foreign handle is refused, not followed.
std::mutex StreamsLock;
// Never deleted, for the same reason as the registry.
std::set<AcmStream*>& LiveStreams() {
    static auto* S = new std::set<AcmStream*>;
    return *S;
}

bool IsLive(HAcmStream AStream) {
    std::lock_guard<std::mutex> G(StreamsLock);
    return LiveStreams().count(AStream) != 0;
}

// Largest block count whose output fits ACapacity (MaxOutput grows with the count).
Cardinal BlocksFitting(const Codec& C, Cardinal ABlocks, Cardinal ACapacity) {
    if (C.MaxOutput(ABlocks) <= ACapacity)
        return ABlocks;
    Cardinal Lo = 0, Hi = ABlocks; // MaxOutput(Lo) fits, MaxOutput(Hi) does not
    while (Hi - Lo > 1) {
        Cardinal Mid = Lo + (Hi - Lo) / 2;
        (C.MaxOutput(Mid) <= ACapacity ? Lo : Hi) = Mid;
    }
    return Lo;
}
} // namespace

AcmResult StreamOpen(HAcmStream* AStream, const WaveFormatEx* ASource,
                     const WaveFormatEx* ADestination, Cardinal AFlags) {
    // *AStream is cleared before the other checks, so every later failure leaves the caller with a
    // null handle.
    if (!AStream || !ASource || !ADestination)
        return AcmResult::InvalidParam;
    *AStream = nullptr;
    if (AFlags & ~ACM_STREAMOPENF_NONREALTIME)
        return AcmResult::InvalidFlag;
    for (const auto& Driver : RegisteredDrivers()) {
        std::unique_ptr<Codec> C;
        AcmResult R = Driver->Open(*ASource, *ADestination, C);
        // NotPossible moves on to the next driver; any other failure stops the search and is
        // returned as is.
        if (R == AcmResult::NotPossible)
            continue;
        if (R != AcmResult::Ok)
            return R;
        // A zero block size is refused because StreamSize and StreamConvert divide by it.
        if (!C || C->SourceBlockBytes() == 0)
            return AcmResult::NotPossible;
        auto* S = new AcmStream;
        S->Conversion = std::move(C);
        {
            std::lock_guard<std::mutex> G(StreamsLock);
            LiveStreams().insert(S);
        }
        *AStream = S;
        return AcmResult::Ok;
    }
    return AcmResult::NotPossible;
}

AcmResult StreamClose(HAcmStream AStream) {
    {
        std::lock_guard<std::mutex> G(StreamsLock);
        auto It = LiveStreams().find(AStream);
        if (It == LiveStreams().end())
            return AcmResult::InvalidHandle;
        // Checked under the same lock that removes the handle, so a busy stream stays live.
        if (AStream->PreparedHeaders > 0)
            return AcmResult::Busy;
        LiveStreams().erase(It);
    }
    delete AStream;
    return AcmResult::Ok;
}

// Source mode counts the held bytes plus AInput in whole blocks, rounding up, and adds the
// finishing output. For example, with a block of 4, 2 bytes held and AInput 9, that is 11 bytes,
// or 3 blocks. The 64-bit sums report NotPossible rather than wrapping.
AcmResult StreamSize(HAcmStream AStream, Cardinal AInput, Cardinal* AOutput, Cardinal AFlags) {
    if (!IsLive(AStream))
        return AcmResult::InvalidHandle;
    if (!AOutput)
        return AcmResult::InvalidParam;
    const Codec& C = *AStream->Conversion;
    const std::uint64_t Block = C.SourceBlockBytes();
    if (AFlags == ACM_STREAMSIZEF_SOURCE) {
        const std::uint64_t Blocks = (AStream->Held.size() + std::uint64_t(AInput) + Block - 1) / Block;
        if (Blocks > 0xFFFFFFFFu)
            return AcmResult::NotPossible;
        const std::uint64_t Out = std::uint64_t(C.MaxOutput(Cardinal(Blocks))) + C.MaxFinish();
        if (Out > 0xFFFFFFFFu)
            return AcmResult::NotPossible;
        *AOutput = Cardinal(Out);
        return AcmResult::Ok;
    }
    if (AFlags == ACM_STREAMSIZEF_DESTINATION) {
        // Caps the block count so that the count times Block still fits in 32 bits; the result is
        // always a whole number of source blocks.
        const Cardinal MaxBlocks = Cardinal(0xFFFFFFFFu / Block);
        *AOutput = Cardinal(BlocksFitting(C, MaxBlocks, AInput) * Block);
        return AcmResult::Ok;
    }
    return AcmResult::InvalidFlag;
}

namespace {
// The checks every header call begins with; with ARequirePrepared also that
// the header is prepared on this stream.
AcmResult CheckHeader(HAcmStream AStream, const StreamHeader* AHeader, bool ARequirePrepared) {
    if (!IsLive(AStream))
        return AcmResult::InvalidHandle;
    if (!AHeader || AHeader->StructSize != sizeof(StreamHeader))
        return AcmResult::InvalidParam;
    // A header prepared on another stream counts as unprepared here.
    if (ARequirePrepared &&
        (!(AHeader->StatusFlags & ACMSTREAMHEADER_STATUSF_PREPARED) || AHeader->PreparedOn != AStream))
        return AcmResult::Unprepared;
    return AcmResult::Ok;
}
} // namespace

AcmResult StreamPrepareHeader(HAcmStream AStream, StreamHeader* AHeader) {
    if (AcmResult R = CheckHeader(AStream, AHeader, false); R != AcmResult::Ok)
        return R;
    // A header already prepared, on any stream, must be unprepared first.
    if (AHeader->StatusFlags & ACMSTREAMHEADER_STATUSF_PREPARED)
        return AcmResult::Busy;
    // A null buffer is allowed only with a length of zero.
    if ((!AHeader->Source && AHeader->SourceLength) || (!AHeader->Destination && AHeader->DestinationLength))
        return AcmResult::InvalidParam;
    // Overwrites every status bit, which also clears DONE left by an earlier conversion.
    AHeader->StatusFlags = ACMSTREAMHEADER_STATUSF_PREPARED;
    AHeader->PreparedOn = AStream;
    AHeader->PreparedSource = AHeader->Source;
    AHeader->PreparedSourceLength = AHeader->SourceLength;
    AHeader->PreparedDestination = AHeader->Destination;
    AHeader->PreparedDestinationLength = AHeader->DestinationLength;
    ++AStream->PreparedHeaders;
    return AcmResult::Ok;
}

AcmResult StreamUnprepareHeader(HAcmStream AStream, StreamHeader* AHeader) {
    if (AcmResult R = CheckHeader(AStream, AHeader, true); R != AcmResult::Ok)
        return R;
    AHeader->StatusFlags &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    AHeader->PreparedOn = nullptr;
    // Restores the pointers and lengths from preparation, undoing any lengths lowered before a
    // conversion.
    AHeader->Source = AHeader->PreparedSource;
    AHeader->SourceLength = AHeader->PreparedSourceLength;
    AHeader->Destination = AHeader->PreparedDestination;
    AHeader->DestinationLength = AHeader->PreparedDestinationLength;
    --AStream->PreparedHeaders;
    return AcmResult::Ok;
}

AcmResult StreamConvert(HAcmStream AStream, StreamHeader* AHeader, Cardinal AFlags) {
    constexpr Cardinal Known = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
    // Flags are checked before the handle, so an unknown flag reports InvalidFlag even for a
    // closed stream.
    if (AFlags & ~Known)
        return AcmResult::InvalidFlag;
    if (AcmResult R = CheckHeader(AStream, AHeader, true); R != AcmResult::Ok)
        return R;
    // Lengths may only shrink after preparing, and the pointers must be unchanged, so the
    // conversion stays inside the buffers that were prepared.
    if (AHeader->Source != AHeader->PreparedSource || AHeader->Destination != AHeader->PreparedDestination ||
        AHeader->SourceLength > AHeader->PreparedSourceLength ||
        AHeader->DestinationLength > AHeader->PreparedDestinationLength)
        return AcmResult::InvalidParam;

    Codec& C = *AStream->Conversion;
    std::vector<Byte>& Held = AStream->Held;
    if (AFlags & ACM_STREAMCONVERTF_START) {
        C.Reset();
        Held.clear();
    }
    const Cardinal Block = C.SourceBlockBytes();
    const Byte* Src = AHeader->Source;
    Cardinal SrcLeft = AHeader->SourceLength;
    Byte* Dst = AHeader->Destination;
    Cardinal DstLeft = AHeader->DestinationLength;
    bool Blocked = false; // the destination ran out of room

    // Complete the held partial block first.
    if (!Held.empty()) {
        const Cardinal Need = Block - Cardinal(Held.size());
        const Cardinal Take = std::min(Need, SrcLeft);
        if (Take < Need) {
            Held.insert(Held.end(), Src, Src + Take);
            Src += Take;
            SrcLeft -= Take;
        } else if (C.MaxOutput(1) <= DstLeft) {
            Held.insert(Held.end(), Src, Src + Take);
            Src += Take;
            SrcLeft -= Take;
            const Cardinal Out = C.ConvertBlocks(Held.data(), 1, Dst);
            Held.clear();
            Dst += Out;
            DstLeft -= Out;
        } else
            Blocked = true;
    }
    // When fewer blocks fit than the source holds, Blocked stays set, the rest of the source is
    // left unused and SourceLengthUsed tells the caller where to resume.
    if (!Blocked && SrcLeft >= Block) {
        const Cardinal Whole = SrcLeft / Block;
        const Cardinal Fit = BlocksFitting(C, Whole, DstLeft);
        if (Fit > 0) {
            const Cardinal Out = C.ConvertBlocks(Src, Fit, Dst);
            Src += std::size_t(Fit) * Block;
            SrcLeft -= Fit * Block;
            Dst += Out;
            DstLeft -= Out;
        }
        Blocked = Fit < Whole;
    }
    // Whenever this runs, SrcLeft is below Block, so Held never reaches a whole block. For
    // example, 10 source bytes with Block 4 convert 2 blocks and hold 2 bytes.
    if (!Blocked && SrcLeft > 0) { // a partial block remains: keep it
        Held.insert(Held.end(), Src, Src + SrcLeft);
        Src += SrcLeft;
        SrcLeft = 0;
    }
    // When the finishing output does not fit, Held is kept and the call still returns Ok without
    // finishing.
    if (!Blocked && (AFlags & ACM_STREAMCONVERTF_END) && C.MaxFinish() <= DstLeft) {
        const Cardinal Out = C.Finish(Held.data(), Cardinal(Held.size()), Dst);
        Held.clear();
        Dst += Out;
        DstLeft -= Out;
    }
    // Used counts come from what is left; blocked bytes count as unused.
    AHeader->SourceLengthUsed = AHeader->SourceLength - SrcLeft;
    AHeader->DestinationLengthUsed = AHeader->DestinationLength - DstLeft;
    AHeader->StatusFlags |= ACMSTREAMHEADER_STATUSF_DONE;
    return AcmResult::Ok;
}

// ---------------------------------------------------------------------------
// Suggestion, metrics and tag details.

AcmResult FormatSuggest(const WaveFormatEx* ASource, WaveFormatEx* ADestination,
                        Cardinal ADestinationSize, Cardinal AFlags) {
    if (!ASource || !ADestination || ADestinationSize < sizeof(WaveFormatEx))
        return AcmResult::InvalidParam;
    if (AFlags & ~ACM_FORMATSUGGESTF_WFORMATTAG)
        return AcmResult::InvalidFlag;
    const bool TagFixed = (AFlags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0;
    // Each driver gets a fresh copy of the caller's destination, so a fixed wFormatTag reaches
    // every driver. The first driver that succeeds decides the result, and ADestination is written
    // only on success.
    for (const auto& Driver : RegisteredDrivers()) {
        WaveFormatEx Suggested = *ADestination;
        if (Driver->Suggest(*ASource, Suggested, TagFixed) != AcmResult::Ok)
            continue;
        // A suggestion too large for the buffer ends the search; later drivers are not asked.
        if (FormatBlockSize(Suggested) > ADestinationSize)
            return AcmResult::NotPossible;
        *ADestination = Suggested;
        return AcmResult::Ok;
    }
    return AcmResult::NotPossible;
}

AcmResult Metrics(Cardinal AMetric, Cardinal* AValue) {
    if (!AValue)
        return AcmResult::InvalidParam;
    if (AMetric != ACM_METRIC_MAX_SIZE_FORMAT)
        return AcmResult::NotPossible;
    // The result is at least the base structure's size, even with no drivers registered.
    Cardinal Max = sizeof(WaveFormatEx);
    for (const auto& Driver : RegisteredDrivers())
        for (Word Tag : Driver->FormatTags())
            Max = std::max(Max, Driver->MaxFormatSize(Tag));
    *AValue = Max;
    return AcmResult::Ok;
}

AcmResult GetFormatTagDetails(FormatTagDetails* ADetails, Cardinal AFlags) {
    if (!ADetails || ADetails->StructSize != sizeof(FormatTagDetails))
        return AcmResult::InvalidParam;
    if (AFlags != ACM_FORMATTAGDETAILSF_FORMATTAG)
        return AcmResult::InvalidFlag;
    // The first driver listing the tag provides its name and size.
    for (const auto& Driver : RegisteredDrivers()) {
        const auto Tags = Driver->FormatTags();
        if (std::find(Tags.begin(), Tags.end(), ADetails->FormatTag) == Tags.end())
            continue;
        const std::string Name = Driver->TagName(ADetails->FormatTag);
        // Zeroing first and copying at most 47 bytes keeps the name NUL-terminated; longer names
        // are cut off.
        std::memset(ADetails->FormatTagName, 0, sizeof ADetails->FormatTagName);
        std::memcpy(ADetails->FormatTagName, Name.data(),
                    std::min(Name.size(), sizeof ADetails->FormatTagName - 1));
        ADetails->FormatSize = Driver->MaxFormatSize(ADetails->FormatTag);
        return AcmResult::Ok;
    }
    return AcmResult::NotPossible;
}

} // namespace platform::acm
