// Unit SNCompression: codec formats as settings. TSNCompressionFormat holds
// one codec format block (a WAVEFORMATEX and its extra bytes) and stores it
// as the binary property "FormatData" (32-bit size, then the block);
// TSNAudioCompressionItem is one candidate format with its display name and
// the format chooser; TSNAudioCompressionItems is the ordered list of
// candidates of a compressor or decompressor (the first that opens wins);
// TSNStartAudioCompressionOperation announces a compressed stream.
//
// A stored block is taken only when it holds a whole format: at least 18
// bytes, at most FormatDataMaxSize, and 18 + cbSize within the block; any
// other stored block loads as an empty format with a warning on stderr.
//
// Ownership: settings objects of their owner, sharing its lock; an item owns
// its format; the operation owns its copies.
// Threads: the format's block is changed on the thread that owns the
// component tree (loading, the chooser); readers copy it under the lock.
#pragma once

#include <string>
#include <vector>

#include "framework/CBComponent.h"
#include "platform/core/PlatformWaveFormat.h"
#include "streaming/DFStreamTypes.h"

// The largest format block a stored "FormatData" may hold: a header with the
// largest possible extra size.
inline constexpr Integer FormatDataMaxSize = 18 + 0xFFFF;

// The plain PCM record (tag 1, no extra bytes) of AFormat's channels, rate,
// bytes per second, block align and bits: what a codec converts from or to.
tWAVEFORMATEX PlainPcmOf(const tWAVEFORMATEX& AFormat);

class TSNCompressionFormat : public TCBPersistent {
    PN_CLASS(TSNCompressionFormat, TCBPersistent)
    TSNCompressionFormat(TComponent* AOwner, const IPtr<ICBLock>& ALock);
    explicit TSNCompressionFormat(TCBPersistent* AOwner);
    explicit TSNCompressionFormat(TCBCollectionItem* AOwner);

    // A zeroed block of the codec layer's largest format size; IsEmpty.
    void SetEmpty();
    // A copy of AFormatSize bytes at AFormatData; not empty.
    void SetFormat(const void* AFormatData, Integer AFormatSize);
    void SetCompressionData(const void* AData, Integer ASize) { SetFormat(AData, ASize); }
    // Copies min(AFormatSize, GetFormatSize()) bytes of the block.
    void GetFormat(void* AFormatData, Integer AFormatSize) const;
    Integer GetFormatSize() const;
    // A copy of the block (empty vector when the format is empty).
    std::vector<Byte> FormatBlock() const;
    bool IsEmpty() const;
    // From another TSNCompressionFormat: its block and emptiness.
    void Assign(TPersistent* Source) override;
    // "[ Empty ]", "[ Unknown ]" or "<tag name> [ Stereo, 11025 Hz  ] ".
    std::string GetFormatName() const;

protected:
    void DefineProperties(TFiler& Filer) override;

private:
    void ReadFormatData(const std::vector<std::uint8_t>& AData);
    void WriteFormatData(std::vector<std::uint8_t>& AData) const;

    std::vector<Byte> FFormatData; // guarded by FLock; its size is the format size
    bool FIsEmpty = true;          // guarded by FLock
};

class TSNAudioCompressionItem : public TCBCollectionItem {
    PN_CLASS(TSNAudioCompressionItem, TCBCollectionItem)
    explicit TSNAudioCompressionItem(TCollection* ACollection);
    ~TSNAudioCompressionItem() override;

    TSNCompressionFormat* Format() const { return FFormat; }
    void SetFormat(TSNCompressionFormat* AValue) { FFormat->Assign(AValue); }
    std::string Name() const { return FFormat->GetFormatName(); }
    std::string GetDisplayName() const { return Name(); }
    // The format chooser, starting from this format (or GSM 6.10 mono 8000 Hz
    // when empty); true when a format was chosen, which then replaces Format.
    bool ShowDialog();

    static void DeclareProperties(TPropertyDeclarer<TSNAudioCompressionItem>& P) {
        P.Property("Format", &TSNAudioCompressionItem::Format, &TSNAudioCompressionItem::SetFormat);
    }

private:
    TSNCompressionFormat* FFormat; // owned
};

class TSNAudioCompressionItems : public TCBCollection {
    PN_CLASS(TSNAudioCompressionItems, TCBCollection)
    TSNAudioCompressionItems(TComponent* AOwner, const IPtr<ICBLock>& ALock);

    TSNAudioCompressionItem* Items(int AIndex) const {
        return static_cast<TSNAudioCompressionItem*>(TCBCollection::Items(AIndex));
    }
    TSNAudioCompressionItem* Add() { return static_cast<TSNAudioCompressionItem*>(TCBCollection::Add()); }
    // Copies of the non-empty formats' blocks, in order.
    std::vector<std::vector<Byte>> Candidates() const;
};

// Announces a compressed stream: the codec's sample rate, a copy of the
// uncompressed input format and a copy of the codec format block.
class TSNStartAudioCompressionOperation : public TPNStartSampleRateOperation {
    PN_CLASS(TSNStartAudioCompressionOperation, TPNStartSampleRateOperation)
    // AWaveFormat (cbSize + 18 bytes) and AFormatData (AFormatSize bytes) are
    // copied when given.
    TSNStartAudioCompressionOperation(Single ARate, const tWAVEFORMATEX* AWaveFormat, const void* AFormatData,
                                      Integer AFormatSize);

    const tWAVEFORMATEX* WaveFormat() const {
        return FWaveFormat.empty() ? nullptr : reinterpret_cast<const tWAVEFORMATEX*>(FWaveFormat.data());
    }
    Integer FormatSize() const { return FFormatSize; }
    const Byte* FormatData() const { return FFormatData.empty() ? nullptr : FFormatData.data(); }

private:
    std::vector<Byte> FWaveFormat;
    Integer FFormatSize = 0;
    std::vector<Byte> FFormatData;
};

