// The audio compression layer: conversion streams between wave formats (PCM
// bit depth, channel count and sample rate; G.711 mu-law and A-law; IMA and
// MS ADPCM; IEEE float to PCM), format suggestion, display names of format
// tags, the largest format size and the format chooser.
//
// Conversions are done by codec drivers from a registry (see
// AudioCompressionDrivers.h); a stream is opened on the first driver that
// accepts the pair of formats. A caller opens a stream, asks for the
// destination size of its source block, prepares a header with both buffers,
// converts, unprepares and finally closes the stream:
//
//     HAcmStream S;
//     if (StreamOpen(&S, Src, Dst, ACM_STREAMOPENF_NONREALTIME) == AcmResult::Ok) {
//         Cardinal Need = 0;
//         StreamSize(S, SrcBytes, &Need, ACM_STREAMSIZEF_SOURCE);
//         StreamHeader H{};  H.StructSize = sizeof H;
//         H.Source = ...; H.SourceLength = SrcBytes; H.Destination = ...; H.DestinationLength = Need;
//         StreamPrepareHeader(S, &H);
//         StreamConvert(S, &H, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN);
//         ... H.DestinationLengthUsed bytes are ready ...
//         StreamUnprepareHeader(S, &H);
//         StreamClose(S);
//     }
//
// Conversion contract: a conversion consumes every source byte as long as the
// destination holds the output (StreamSize gives a size that does). Source
// bytes that do not fill a whole source block (a frame for PCM and G.711, a
// codec block for ADPCM) are kept inside the stream and completed by the next
// conversion, so callers never re-feed anything. START drops what is kept and
// resets the codec state (resampler phase, ADPCM step index); END gives out
// what is kept: an encoder pads its held PCM with silence to a whole block, a
// resampler emits its last frames, a decoder drops an incomplete codec block.
// BLOCKALIGN is accepted; output is always whole destination blocks.
//
// Format blocks are read as 18 + cbSize bytes; longer blocks are accepted and
// the excess is ignored. Structures with a StructSize field are checked
// against sizeof of this layer's structure.
//
// Ownership: a stream belongs to its opener until StreamClose; the buffers of
// a header belong to the caller and must stay valid while it is prepared.
// Threads: every function may be called from any thread; one stream is used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/acm/WaveFormat.h"
#include "platform/core/PlatformTypes.h"

namespace platform::acm {

// Results of the layer's functions; Ok is 0, everything else a failure.
enum class AcmResult : Cardinal {
    Ok = 0,
    InvalidHandle = 5,  // no such stream (closed or never opened)
    NoMemory = 7,
    InvalidFlag = 10,   // a flag this function does not know
    InvalidParam = 11,  // null pointer, wrong structure size, malformed format
    NotPossible = 512,  // no driver for the formats, unknown tag, buffer too small
    Busy = 513,         // the header is prepared already / the stream has prepared headers
    Unprepared = 514,   // the header is not prepared on this stream
    Cancelled = 515,    // the format chooser was cancelled
};
// "Ok", "InvalidHandle" ...; "Unknown" for other values.
const char* AcmResultName(AcmResult AResult);

// Opaque conversion stream; null is no stream.
struct AcmStream;
using HAcmStream = AcmStream*;

// Flags of StreamOpen (only this one is known: conversions need not run in
// real time, which is always true here).
constexpr Cardinal ACM_STREAMOPENF_NONREALTIME = 0x00000004;
// Flags of StreamSize: the given count is of source bytes / of destination bytes.
constexpr Cardinal ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr Cardinal ACM_STREAMSIZEF_DESTINATION = 0x00000001;
// Flags of StreamConvert.
constexpr Cardinal ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr Cardinal ACM_STREAMCONVERTF_START = 0x00000010;
constexpr Cardinal ACM_STREAMCONVERTF_END = 0x00000020;
// Flag of FormatSuggest: the destination's wFormatTag is binding.
constexpr Cardinal ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
// Metric of Metrics: the largest format block any driver uses.
constexpr Cardinal ACM_METRIC_MAX_SIZE_FORMAT = 1;
// Flag of FormatTagDetails: look the tag up by FormatTag.
constexpr Cardinal ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;
// Style of the chooser: start from the format in the chooser's buffer.
constexpr Cardinal ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT = 0x00000040;

// Header status bits, set by the layer.
constexpr Cardinal ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr Cardinal ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// One conversion's buffers. The caller fills StructSize (sizeof), the source
// and destination pointers and lengths, and leaves the rest zero.
struct StreamHeader {
    Cardinal StructSize = 0;
    Cardinal StatusFlags = 0; // ACMSTREAMHEADER_STATUSF_...
    std::uintptr_t User = 0;
    Byte* Source = nullptr;
    Cardinal SourceLength = 0;
    Cardinal SourceLengthUsed = 0;
    Byte* Destination = nullptr;
    Cardinal DestinationLength = 0;
    Cardinal DestinationLengthUsed = 0;
    // Kept by the layer while prepared: the stream and the prepared lengths.
    HAcmStream PreparedOn = nullptr;
    Byte* PreparedSource = nullptr;
    Cardinal PreparedSourceLength = 0;
    Byte* PreparedDestination = nullptr;
    Cardinal PreparedDestinationLength = 0;
};

// Opens a stream converting ASource to ADestination; AFlags may hold
// ACM_STREAMOPENF_NONREALTIME. NotPossible when no driver converts the pair.
[[nodiscard]] AcmResult StreamOpen(HAcmStream* AStream, const WaveFormatEx* ASource,
                                   const WaveFormatEx* ADestination, Cardinal AFlags);
// Closes the stream; Busy while a header is still prepared on it.
[[nodiscard]] AcmResult StreamClose(HAcmStream AStream);
// With ACM_STREAMSIZEF_SOURCE: an upper bound of the destination bytes that
// AInput source bytes give (bytes the stream holds included). With
// ACM_STREAMSIZEF_DESTINATION: the source bytes whose output fits AInput bytes.
[[nodiscard]] AcmResult StreamSize(HAcmStream AStream, Cardinal AInput, Cardinal* AOutput,
                                   Cardinal AFlags);
[[nodiscard]] AcmResult StreamPrepareHeader(HAcmStream AStream, StreamHeader* AHeader);
// Converts the prepared header's source into its destination (see the
// contract above); sets SourceLengthUsed and DestinationLengthUsed. The
// lengths may be lowered after preparing, the pointers must stay.
[[nodiscard]] AcmResult StreamConvert(HAcmStream AStream, StreamHeader* AHeader, Cardinal AFlags);
[[nodiscard]] AcmResult StreamUnprepareHeader(HAcmStream AStream, StreamHeader* AHeader);

// Fills ADestination (ADestinationSize bytes available) with a format the
// source can be converted to. With ACM_FORMATSUGGESTF_WFORMATTAG the
// destination's wFormatTag (set by the caller) is kept; the built-in drivers
// suggest PCM (tag 1) of the source's channels and rate: 16 bits for codecs
// and float, the source's container bits for PCM.
[[nodiscard]] AcmResult FormatSuggest(const WaveFormatEx* ASource, WaveFormatEx* ADestination,
                                      Cardinal ADestinationSize, Cardinal AFlags);

// ACM_METRIC_MAX_SIZE_FORMAT: the largest format block of any registered driver.
[[nodiscard]] AcmResult Metrics(Cardinal AMetric, Cardinal* AValue);

struct FormatTagDetails {
    Cardinal StructSize = 0; // sizeof(FormatTagDetails)
    Word FormatTag = 0;      // in: the tag to look up
    Cardinal FormatSize = 0; // out: the largest format block of the tag
    char FormatTagName[48] = {}; // out: display name, NUL-terminated
};
// Details of AFormatTag (ACM_FORMATTAGDETAILSF_FORMATTAG); NotPossible for a
// tag no driver knows.
[[nodiscard]] AcmResult GetFormatTagDetails(FormatTagDetails* ADetails, Cardinal AFlags);

// ---------------------------------------------------------------------------
// Format chooser: a model of the choice (tags, and for the selected tag its
// standard formats) shown by a pluggable modal runner. The runner at start
// shows every format of the model in the UI layer's list dialog (a window
// with a display, cancelled headless); an empty runner cancels at once.

struct FormatChooser {
    Cardinal StructSize = 0;   // sizeof(FormatChooser)
    Cardinal Style = 0;        // ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT or 0
    void* Owner = nullptr;     // owner window, passed to the runner
    WaveFormatEx* Format = nullptr; // in: initial format (with the style); out: the choice
    Cardinal FormatSize = 0;   // bytes available at Format
    std::string Title;         // caption; empty for the default
};

class FormatChooserModel {
public:
    struct Tag {
        Word FormatTag;
        std::string Name;
        std::vector<std::vector<Byte>> Formats; // format blocks, 18 + cbSize bytes each
    };

    explicit FormatChooserModel(std::vector<Tag> ATags) : FTags(std::move(ATags)) {}

    const std::vector<Tag>& Tags() const { return FTags; }
    int TagIndex() const { return FTagIndex; }
    int FormatIndex() const { return FFormatIndex; }
    // Selects a tag (its first format) by index or value; false when out of range/unknown.
    bool SelectTag(int AIndex);
    bool SelectFormatTag(Word ATag);
    // Selects a format of the selected tag; false when out of range.
    bool SelectFormat(int AIndex);
    // Selects the tag of AFormat and, among its formats, the one equal to it;
    // a valid format not in the list is added to the front of its tag's list.
    // False (selection unchanged) when no listed tag matches.
    bool SelectMatching(const WaveFormatEx& AFormat);
    // The selected format block; null when nothing is selected.
    const WaveFormatEx* Selected() const;
    // "11025 Hz, 16 Bit, Stereo" for a format of the list.
    static std::string Describe(const WaveFormatEx& AFormat);

private:
    std::vector<Tag> FTags;
    int FTagIndex = -1;
    int FFormatIndex = -1;
};

// Shows the model modally; true = accepted (the model's selection is taken),
// false = cancelled.
using FormatChooserRunner = std::function<bool(FormatChooserModel& AModel, const FormatChooser& AChooser)>;

// Installs the runner every later FormatChoose uses and returns the previous
// one; an empty runner makes the chooser headless (always cancelled).
FormatChooserRunner SetFormatChooserRunner(FormatChooserRunner ARunner);

// Installs a runner for a scope (tests) and puts the previous one back.
class ScopedFormatChooserRunner {
public:
    explicit ScopedFormatChooserRunner(FormatChooserRunner ARunner)
        : FPrevious(SetFormatChooserRunner(std::move(ARunner))) {}
    ~ScopedFormatChooserRunner() { SetFormatChooserRunner(std::move(FPrevious)); }
    ScopedFormatChooserRunner(const ScopedFormatChooserRunner&) = delete;
    ScopedFormatChooserRunner& operator=(const ScopedFormatChooserRunner&) = delete;

private:
    FormatChooserRunner FPrevious;
};

// The model the chooser would show for AChooser (tags of the registered
// drivers with standard formats, preselected from the initial format).
FormatChooserModel MakeFormatChooserModel(const FormatChooser& AChooser);

// Runs the chooser: Ok with the chosen block copied to Format (18 + cbSize
// bytes), Cancelled, NotPossible when the choice does not fit FormatSize,
// InvalidParam for a wrong StructSize or no buffer.
[[nodiscard]] AcmResult FormatChoose(FormatChooser* AChooser);

} // namespace platform::acm
