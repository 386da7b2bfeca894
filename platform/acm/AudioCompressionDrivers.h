// Codec drivers behind the audio compression layer, and their registry.
//
// A driver names the format tags it knows, suggests PCM formats for them,
// lists standard formats for the chooser and opens codecs. A codec is one open
// conversion working on whole source blocks; the stream around it keeps
// partial blocks, so a codec never sees one except in Finish. The built-in
// drivers (PCM with rate conversion, G.711, IMA ADPCM, MS ADPCM) are
// registered on first use; tests register fakes, which are asked first.
//
// Ownership: the registry shares ownership of its drivers with whoever
// registered them; a codec belongs to its stream.
// Threads: the registry may be used from any thread (it has its own lock); a
// codec is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/acm/AudioCompression.h"

namespace platform::acm {

class Codec {
public:
    virtual ~Codec() = default;
    // Bytes of one source block (a frame, or a codec block).
    virtual Cardinal SourceBlockBytes() const = 0;
    // Upper bound of the bytes ConvertBlocks gives for ABlocks blocks in the
    // codec's present state; must grow with ABlocks.
    virtual Cardinal MaxOutput(Cardinal ABlocks) const = 0;
    // Converts ABlocks whole blocks; ADestination has room for MaxOutput(ABlocks).
    // Returns the bytes written.
    virtual Cardinal ConvertBlocks(const Byte* ASource, Cardinal ABlocks, Byte* ADestination) = 0;
    // Upper bound of what Finish writes.
    virtual Cardinal MaxFinish() const { return 0; }
    // End of the stream: gives out what the codec holds; APartial holds the
    // stream's partial block (fewer than SourceBlockBytes bytes). Returns the
    // bytes written; the default drops the partial block.
    virtual Cardinal Finish(const Byte* APartial, Cardinal APartialBytes, Byte* ADestination) {
        return 0;
    }
    // Back to the state of a new stream (START).
    virtual void Reset() {}
};

class CodecDriver {
public:
    virtual ~CodecDriver() = default;
    // The tags this driver names, in the order the chooser lists them.
    virtual std::vector<Word> FormatTags() const = 0;
    virtual std::string TagName(Word ATag) const = 0;
    // Largest format block of the tag (18 + cbSize of its longest format).
    virtual Cardinal MaxFormatSize(Word ATag) const = 0;
    // Standard formats of the tag for the chooser (blocks of 18 + cbSize bytes).
    virtual std::vector<std::vector<Byte>> StandardFormats(Word ATag) const { return {}; }
    // A format ASource converts to, of tag ADestination.wFormatTag when
    // ATagFixed. NotPossible when this driver has none.
    virtual AcmResult Suggest(const WaveFormatEx& ASource, WaveFormatEx& ADestination,
                              bool ATagFixed) const {
        return AcmResult::NotPossible;
    }
    // A codec from ASource to ADestination (blocks of 18 + cbSize bytes,
    // validated by the caller only that far). NotPossible: not this driver's pair.
    virtual AcmResult Open(const WaveFormatEx& ASource, const WaveFormatEx& ADestination,
                           std::unique_ptr<Codec>& ACodec) const = 0;
};

// Adds a driver; it is asked before every driver registered earlier.
void RegisterDriver(std::shared_ptr<CodecDriver> ADriver);
// Removes a driver; false when it was not registered. Open streams keep their codecs.
bool UnregisterDriver(const CodecDriver* ADriver);
// The registered drivers in asking order.
std::vector<std::shared_ptr<CodecDriver>> RegisteredDrivers();

// Registers a driver for a scope (tests) and removes it again.
class ScopedDriver {
public:
    explicit ScopedDriver(std::shared_ptr<CodecDriver> ADriver) : FDriver(std::move(ADriver)) {
        RegisterDriver(FDriver);
    }
    ~ScopedDriver() { UnregisterDriver(FDriver.get()); }
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;
    CodecDriver* Get() const { return FDriver.get(); }

private:
    std::shared_ptr<CodecDriver> FDriver;
};

// Shape of a linear format: PCM (tag 1), IEEE float (tag 3) or extensible
// with the PCM or float sub-format.
struct LinearShape {
    Word Channels = 0;
    Cardinal Rate = 0;
    Word ContainerBits = 0; // 8, 16, 24, 32 (PCM) or 32, 64 (float)
    bool Float = false;
};
// True when AFormat is a consistent linear format (channels 1..64, rate
// 1..1 000 000, known container size, block align = channels x bytes).
bool ReadLinearShape(const WaveFormatEx& AFormat, LinearShape& AShape);
// True when AFormat is 16-bit integer PCM (tag 1 or extensible) of these channels and rate.
bool IsPcm16(const WaveFormatEx& AFormat, Word AChannels, Cardinal ARate);
// Plain PCM (tag 1, cbSize 0) of the given shape.
WaveFormatEx MakePcm(Word AChannels, Cardinal ARate, Word ABits);
// Common checks of a codec format: channels 1..64, rate 1..1 000 000, block align > 0.
bool PlausibleCodecFormat(const WaveFormatEx& AFormat);

// The built-in drivers (registered on first use of the registry).
std::shared_ptr<CodecDriver> MakePcmDriver();
std::shared_ptr<CodecDriver> MakeG711Driver();
std::shared_ptr<CodecDriver> MakeImaAdpcmDriver();
std::shared_ptr<CodecDriver> MakeMsAdpcmDriver();

} // namespace platform::acm
