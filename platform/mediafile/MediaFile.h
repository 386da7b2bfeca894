// The media file layer: reads the streams of RIFF files as streams of
// samples: the audio of WAVE files, and the audio and text streams of AVI
// files.
//
// Audio: one stream sample is one block of nBlockAlign bytes (a frame for PCM,
// a codec block for compressed data); the stream's Scale is nBlockAlign and
// its Rate the bytes per second (for PCM: rate x block align), so Scale / Rate
// seconds is the length of one sample. WAVE files have one audio stream
// ('auds', index 0) and no text stream ('txts' gives MEDIA_ERR_NODATA).
//
// AVI files: the streams listed in the header ('strh' with 'strf'), their
// data the "NNxx" chunks of the movie list (also inside 'rec ' lists), in
// file order. An AVI audio stream is described as a WAVE one from its format
// ('strf'), with the header's start. Any other stream (text: 'txts') takes
// Scale, Rate and Start from its header; each of its data chunks is one sample
// of its own size.
//
// Sample numbers are absolute: a stream's samples are Start .. Start +
// Length - 1.
//
// A caller initialises the layer, opens the file, takes its audio stream,
// reads the stream information and the format, reads samples, and releases
// the stream and the file:
//
//     MediaInit();
//     MediaFile* F;  MediaStream* S;
//     if (MediaFileOpen(&F, "Demo.wav", MEDIA_MODE_READ) == MEDIA_OK) {
//         if (MediaFileGetStream(F, &S, StreamTypeAudio, 0) == MEDIA_OK) {
//             MediaStreamInfo Info;  MediaStreamGetInfo(S, &Info, sizeof Info);
//             Integer Size = 0;  MediaStreamReadFormat(S, 0, nullptr, &Size);  // size query
//             std::vector<Byte> Format(Size);  MediaStreamReadFormat(S, 0, Format.data(), &Size);
//             Integer Bytes, Samples;
//             MediaStreamRead(S, Pos, Count, Buffer, BufferBytes, &Bytes, &Samples);
//             MediaStreamRelease(S);
//         }
//         MediaFileRelease(F);
//     }
//     MediaExit();
//
// Only regular files are opened, and the open never waits: a FIFO, a pipe
// (such as /dev/fd/N), a device or a directory is refused with
// MEDIA_ERR_FILEOPEN, as is a file that does not exist or cannot be read;
// MediaLastErrorText then says why ("No such file or directory", "Is a
// directory", "is a pipe or FIFO, not a regular file", ...).
//
// Malformed files are refused at open with MEDIA_ERR_BADFORMAT (no RIFF/WAVE
// or RIFF/AVI header, no or short "fmt " chunk, zero channels, rate, block
// align or bytes per second, PCM with 0 bits or a block align other than
// channels x bytes per sample, an extensible tag with fewer than 40 bytes of
// format, no "data" chunk, a format chunk beyond MaxFormatBytes);
// MediaLastErrorText then names the wrong field. The RIFF size is not relied
// on (streaming writers leave it 0, 0xFFFFFFFF or short): chunks are walked
// to the end of the file and the data chunk's own size counts; sizes running
// past the end of the file are cut to it. Nothing is allocated by a size taken
// from the file beyond the format chunk's.
//
// Ownership: files and streams are reference counted; each open or get gives
// one reference that the caller releases; a stream keeps its file's data alive.
// Threads: every function may be called from any thread; reads of one file
// are serialised inside the layer.
#pragma once

#include <cstdint>

#include "platform/core/PlatformTypes.h"

namespace platform::mediafile {

// Results: 0 success, negative failures (printed in decimal and hexadecimal by callers).
using MediaResult = std::int32_t;
constexpr MediaResult MEDIA_OK = 0;
constexpr MediaResult MEDIA_ERR_NOTINITIALISED = static_cast<MediaResult>(0x8004C001u); // no MediaInit
constexpr MediaResult MEDIA_ERR_FILEOPEN = static_cast<MediaResult>(0x8004C002u);      // cannot open the file
constexpr MediaResult MEDIA_ERR_BADFORMAT = static_cast<MediaResult>(0x8004C003u);     // not a readable WAVE file
constexpr MediaResult MEDIA_ERR_NODATA = static_cast<MediaResult>(0x8004C004u);        // no such stream
constexpr MediaResult MEDIA_ERR_BUFFERTOOSMALL = static_cast<MediaResult>(0x8004C005u);
constexpr MediaResult MEDIA_ERR_BADPARAM = static_cast<MediaResult>(0x8004C006u);
constexpr MediaResult MEDIA_ERR_FILEREAD = static_cast<MediaResult>(0x8004C007u);      // read failed or came short
constexpr MediaResult MEDIA_ERR_BADMODE = static_cast<MediaResult>(0x8004C008u);       // only reading is supported
// "MEDIA_OK", "MEDIA_ERR_FILEOPEN" ...; "unknown" for other values.
const char* MediaResultName(MediaResult AResult);

constexpr Cardinal MEDIA_MODE_READ = 0;

// Largest "fmt " chunk accepted.
constexpr Cardinal MaxFormatBytes = 4096;

constexpr Cardinal MakeFourCC(char A, char B, char C, char D) {
    return Cardinal(Byte(A)) | (Cardinal(Byte(B)) << 8) | (Cardinal(Byte(C)) << 16) | (Cardinal(Byte(D)) << 24);
}
constexpr Cardinal StreamTypeAudio = MakeFourCC('a', 'u', 'd', 's');
constexpr Cardinal StreamTypeText = MakeFourCC('t', 'x', 't', 's');

struct MediaFile;
struct MediaStream;

struct MediaStreamInfo {
    Cardinal Type = 0;       // StreamTypeAudio
    Cardinal Scale = 0;      // nBlockAlign
    Cardinal Rate = 0;       // bytes per second
    Cardinal Start = 0;      // first sample: 0 for WAVE
    Cardinal Length = 0;     // samples in the stream
    Cardinal SampleSize = 0; // bytes per sample: nBlockAlign (0: samples of their own size)
    Cardinal SuggestedBufferSize = 0;
    Cardinal Frames = 0;     // audio frames a WAVE "fact" chunk states; 0 without one
};

// Why the last MediaFileOpen of the calling thread failed ("nSamplesPerSec
// is 0", "Permission denied", "... call MediaInit() first", ...); empty
// after a success or when there is nothing to add.
const char* MediaLastErrorText();

// Counted: each MediaInit needs a MediaExit; the layer works while the count is positive.
void MediaInit();
void MediaExit();

[[nodiscard]] MediaResult MediaFileOpen(MediaFile** AFile, const char* AFileName, Cardinal AMode);
// The stream of AType with index AIndex (0 = the first); MEDIA_ERR_NODATA when the file has none.
[[nodiscard]] MediaResult MediaFileGetStream(MediaFile* AFile, MediaStream** AStream, Cardinal AType,
                                             Integer AIndex);
// Drops one reference; returns the references left.
Cardinal MediaFileRelease(MediaFile* AFile);
Cardinal MediaStreamRelease(MediaStream* AStream);

// AInfoSize must be sizeof(MediaStreamInfo).
[[nodiscard]] MediaResult MediaStreamGetInfo(MediaStream* AStream, MediaStreamInfo* AInfo, Integer AInfoSize);
// With AFormat null: *AFormatSize := the format's size. Otherwise copies
// min(*AFormatSize, size) bytes and sets *AFormatSize to the bytes copied. The
// format is the "fmt " chunk as stored, never shorter than 18 bytes (a shorter
// chunk gets zero bytes, i.e. cbSize 0, appended) and with cbSize cut so that
// 18 + cbSize does not exceed it.
[[nodiscard]] MediaResult MediaStreamReadFormat(MediaStream* AStream, Integer APosition, void* AFormat,
                                                Integer* AFormatSize);
// Reads whole samples from AStart: at most ASamples and as many as fit
// ABufferBytes. With ABuffer null: the bytes and samples such a read would
// give (without the buffer limit). At or after the end: 0 samples, MEDIA_OK.
// A file that has shrunk since it was opened ends where its bytes end now:
// the whole samples still there, 0 at the cut (MEDIA_OK); MEDIA_ERR_FILEREAD
// only when the read itself fails. Nothing waits for a file to grow.
// MEDIA_ERR_BUFFERTOOSMALL when not one sample fits. ABytes and ASamples may be null.
[[nodiscard]] MediaResult MediaStreamRead(MediaStream* AStream, Integer AStart, Integer ASamples, void* ABuffer,
                                          Integer ABufferBytes, Integer* ABytes, Integer* ASamplesRead);
// Milliseconds at the start of sample ASample (rounded down); -1 for a negative sample or no stream.
Integer MediaStreamSampleToTime(MediaStream* AStream, Integer ASample);
// The sample playing at ATime milliseconds (rounded down); -1 for a negative time or no stream.
Integer MediaStreamTimeToSample(MediaStream* AStream, Integer ATime);

} // namespace platform::mediafile
