/*
 * Keeps one codec format block as a persistent setting and moves it between the stored
 * "FormatData" property, the codec layer's format chooser and the stream operations.
 * TSNCompressionFormat guards its block and an emptiness flag with the owner's lock; readers take
 * copies under a read lock, writers replace the block under a write lock. Loading checks the
 * stored size prefix and header before the block is accepted, and saving writes the same
 * size-prefixed layout. Items wrap one format each, the collection gathers the non-empty blocks in
 * order, and the start operation carries its own copies of the input format and codec block.
 */
#include "audio/SNCompression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/acm/AudioCompression.h"

namespace acm = platform::acm;

namespace {
// Falls back to 18 bytes, the header size, when the codec layer fails or reports less, so an empty
// block can always hold a header.
Integer LargestFormatSize() {
    Cardinal Size = 0;
    if (acm::Metrics(acm::ACM_METRIC_MAX_SIZE_FORMAT, &Size) != acm::AcmResult::Ok || Size < 18)
        Size = 18;
    return static_cast<Integer>(Size);
}

// Why a stored block cannot be a format, or null when it can.
const char* StoredBlockFault(const std::vector<std::uint8_t>& AData, Integer ASize) {
    if (ASize < 18)
        return "shorter than a format header";
    if (ASize > FormatDataMaxSize)
        return "larger than any format";
    // The caller has already checked that AData holds at least 4 bytes, so the subtraction cannot
    // wrap; 4 is the size prefix.
    if (std::uint64_t(ASize) > AData.size() - 4)
        return "longer than the stored data";
    Word CbSize;
    // cbSize is read from the stored header just past the size prefix; memcpy avoids an unaligned
    // read.
    std::memcpy(&CbSize, AData.data() + 4 + offsetof(tWAVEFORMATEX, cbSize), 2);
    // For example, ASize 20 with cbSize 2 passes (18 + 2 = 20), but cbSize 4 fails (22 > 20).
    if (18 + Integer(CbSize) > ASize)
        return "extra bytes past its end";
    return nullptr;
}
} // namespace

// Rate, channels, bytes per second, block align and bits are copied unchanged; only the tag and
// cbSize are reset.
tWAVEFORMATEX PlainPcmOf(const tWAVEFORMATEX& AFormat) {
    tWAVEFORMATEX Pcm = AFormat;
    Pcm.wFormatTag = WAVE_FORMAT_PCM;
    Pcm.cbSize = 0;
    return Pcm;
}

TSNCompressionFormat::TSNCompressionFormat(TComponent* AOwner, const IPtr<ICBLock>& ALock)
    : TCBPersistent(AOwner, ALock) {
    SetEmpty();
}
TSNCompressionFormat::TSNCompressionFormat(TCBPersistent* AOwner) : TCBPersistent(AOwner) { SetEmpty(); }
TSNCompressionFormat::TSNCompressionFormat(TCBCollectionItem* AOwner) : TCBPersistent(AOwner) { SetEmpty(); }

void TSNCompressionFormat::SetEmpty() {
    // The size is fetched before the write lock is taken, so the codec call does not run under the
    // lock.
    const Integer Size = LargestFormatSize();
    auto Section = FLock->WriteLock();
    FFormatData.assign(std::size_t(Size), 0);
    FIsEmpty = true;
}

void TSNCompressionFormat::SetFormat(const void* AFormatData, Integer AFormatSize) {
    const auto* P = static_cast<const Byte*>(AFormatData);
    auto Section = FLock->WriteLock();
    // A null pointer or a non-positive size stores an empty block but still clears FIsEmpty, so
    // FormatBlock returns an empty vector either way.
    if (P && AFormatSize > 0)
        FFormatData.assign(P, P + AFormatSize);
    else
        FFormatData.clear();
    FIsEmpty = false;
}

void TSNCompressionFormat::GetFormat(void* AFormatData, Integer AFormatSize) const {
    auto Section = FLock->ReadLock();
    // A negative size copies nothing; destination bytes past the stored size are left untouched.
    const std::size_t N = std::min<std::size_t>(AFormatSize < 0 ? 0 : std::size_t(AFormatSize), FFormatData.size());
    if (N)
        std::memcpy(AFormatData, FFormatData.data(), N);
}

Integer TSNCompressionFormat::GetFormatSize() const {
    auto Section = FLock->ReadLock();
    return static_cast<Integer>(FFormatData.size());
}

std::vector<Byte> TSNCompressionFormat::FormatBlock() const {
    auto Section = FLock->ReadLock();
    // An empty format still holds a zeroed buffer of the largest size, so the flag, not the
    // vector's size, decides what is returned.
    return FIsEmpty ? std::vector<Byte>{} : FFormatData;
}

bool TSNCompressionFormat::IsEmpty() const {
    auto Section = FLock->ReadLock();
    return FIsEmpty;
}

void TSNCompressionFormat::Assign(TPersistent* Source) {
    if (auto* Other = dynamic_cast<TSNCompressionFormat*>(Source)) {
        if (Other == this)
            return;
        // The other format is copied under its own read lock, and that lock is released before
        // this one's write lock is taken, so the two locks are never held together.
        std::vector<Byte> Block;
        bool Empty;
        {
            auto Section = Other->FLock->ReadLock();
            Block = Other->FFormatData;
            Empty = Other->FIsEmpty;
        }
        auto Section = FLock->WriteLock();
        FFormatData = std::move(Block);
        FIsEmpty = Empty;
        return;
    }
    TCBPersistent::Assign(Source);
}

std::string TSNCompressionFormat::GetFormatName() const {
    std::vector<Byte> Block = FormatBlock();
    if (Block.empty())
        return "[ Empty ]";
    // The codec layer is only asked for a tag name once a whole header has been copied out.
    if (Block.size() < sizeof(tWAVEFORMATEX))
        return "[ Unknown ]";
    tWAVEFORMATEX F;
    std::memcpy(&F, Block.data(), sizeof F);
    acm::FormatTagDetails Details;
    Details.StructSize = sizeof Details;
    Details.FormatTag = F.wFormatTag;
    if (acm::GetFormatTagDetails(&Details, acm::ACM_FORMATTAGDETAILSF_FORMATTAG) != acm::AcmResult::Ok)
        return "[ Unknown ]";
    const std::string Channels = F.nChannels == 1   ? "Mono"
                                 : F.nChannels == 2 ? "Stereo"
                                                    : std::to_string(F.nChannels) + " Channels";
    // strnlen bounds the name by its field, so a name without a terminator cannot run past it.
    const std::string Tag(Details.FormatTagName, strnlen(Details.FormatTagName, sizeof Details.FormatTagName));
    return Tag + " [ " + Channels + ", " + std::to_string(F.nSamplesPerSec) + " Hz  ] ";
}

void TSNCompressionFormat::DefineProperties(TFiler& Filer) {
    TCBPersistent::DefineProperties(Filer);
    // The property is written only when the format is not empty; a form without it keeps the
    // constructor's empty format.
    Filer.DefineBinaryProperty(
        "FormatData", [this](const std::vector<std::uint8_t>& D) { ReadFormatData(D); },
        [this](std::vector<std::uint8_t>& D) { WriteFormatData(D); }, !IsEmpty());
}

void TSNCompressionFormat::ReadFormatData(const std::vector<std::uint8_t>& AData) {
    Integer Size = 0;
    if (AData.size() >= 4)
        std::memcpy(&Size, AData.data(), 4);
    // A missing or non-positive size prefix loads as empty without a warning.
    if (AData.size() < 4 || Size <= 0) {
        SetEmpty();
        return;
    }
    if (const char* Fault = StoredBlockFault(AData, Size)) {
        std::fprintf(stderr, "warning: stored format of %d bytes ignored (%s)\n", Size, Fault);
        SetEmpty();
        return;
    }
    SetFormat(AData.data() + 4, Size);
}

void TSNCompressionFormat::WriteFormatData(std::vector<std::uint8_t>& AData) const {
    auto Section = FLock->ReadLock();
    const Integer Size = static_cast<Integer>(FFormatData.size());
    AData.resize(4 + FFormatData.size());
    std::memcpy(AData.data(), &Size, 4);
    if (!FFormatData.empty())
        std::memcpy(AData.data() + 4, FFormatData.data(), FFormatData.size());
}

TSNAudioCompressionItem::TSNAudioCompressionItem(TCollection* ACollection)
    : TCBCollectionItem(ACollection), FFormat(Create<TSNCompressionFormat>(this)) {}

TSNAudioCompressionItem::~TSNAudioCompressionItem() { ::Free(FFormat); }

bool TSNAudioCompressionItem::ShowDialog() {
    // The buffer has the largest format size and is seeded with the GSM header; GetFormat then
    // overwrites the seed with the current block when there is one.
    std::vector<Byte> Buffer(std::size_t(LargestFormatSize()), 0);
    tWAVEFORMATEX Gsm{};
    Gsm.wFormatTag = acm::TagGsm610;
    Gsm.nChannels = 1;
    Gsm.nSamplesPerSec = 8000;
    Gsm.nAvgBytesPerSec = 8000;
    Gsm.nBlockAlign = 1;
    Gsm.wBitsPerSample = 8;
    std::memcpy(Buffer.data(), &Gsm, sizeof Gsm);
    if (!FFormat->IsEmpty())
        FFormat->GetFormat(Buffer.data(), Integer(Buffer.size()));
    acm::FormatChooser Chooser;
    Chooser.StructSize = sizeof Chooser;
    Chooser.Style = acm::ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    Chooser.Format = reinterpret_cast<acm::WaveFormatEx*>(Buffer.data());
    Chooser.FormatSize = Cardinal(Buffer.size());
    if (acm::FormatChoose(&Chooser) != acm::AcmResult::Ok)
        return false;
    // The size kept is the one computed from the chosen format, not the buffer's full size.
    FFormat->SetFormat(Buffer.data(), Integer(acm::FormatBlockSize(*Chooser.Format)));
    return true;
}

TSNAudioCompressionItems::TSNAudioCompressionItems(TComponent* AOwner, const IPtr<ICBLock>& ALock)
    : TCBCollection(AOwner, ALock, TSNAudioCompressionItem::StaticClass()) {}

std::vector<std::vector<Byte>> TSNAudioCompressionItems::Candidates() const {
    std::vector<std::vector<Byte>> Out;
    for (int I = 0; I < Count(); ++I)
        if (auto Block = Items(I)->Format()->FormatBlock(); !Block.empty())
            Out.push_back(std::move(Block));
    return Out;
}

TSNStartAudioCompressionOperation::TSNStartAudioCompressionOperation(Single ARate, const tWAVEFORMATEX* AWaveFormat,
                                                                     const void* AFormatData, Integer AFormatSize)
    : TPNStartSampleRateOperation(ARate), FFormatSize(AFormatSize) {
    // FFormatSize keeps AFormatSize even when no data is copied.
    if (AFormatData && AFormatSize > 0) {
        const auto* P = static_cast<const Byte*>(AFormatData);
        FFormatData.assign(P, P + AFormatSize);
    }
    if (AWaveFormat) {
        const auto* P = reinterpret_cast<const Byte*>(AWaveFormat);
        FWaveFormat.assign(P, P + 18 + AWaveFormat->cbSize);
    }
}

