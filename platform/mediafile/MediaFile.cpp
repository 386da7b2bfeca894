/*
 * Opens RIFF WAVE and AVI files read-only and hands out reference-counted file and stream handles.
 * MediaInit and MediaExit keep a count of users, and MediaFileOpen refuses to open anything while
 * that count is zero. After the 12-byte header check, ParseWave or ParseAvi fills a shared
 * FileData with streams, formats and extents. Each stream handle shares that FileData, so it stays
 * usable after its file handle is released. MediaStreamRead maps a sample range to bytes, one
 * extent per sample for chunked streams or a fixed sample size otherwise. The error detail is kept
 * per thread.
 */
#include "platform/mediafile/MediaFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PlatformFiles.h"
#include "platform/mediafile/MediaFileInternal.h"

namespace platform::mediafile {

// Any value outside the enumeration gives "unknown".
const char* MediaResultName(MediaResult AResult) {
    switch (AResult) {
    case MEDIA_OK: return "MEDIA_OK";
    case MEDIA_ERR_NOTINITIALISED: return "MEDIA_ERR_NOTINITIALISED";
    case MEDIA_ERR_FILEOPEN: return "MEDIA_ERR_FILEOPEN";
    case MEDIA_ERR_BADFORMAT: return "MEDIA_ERR_BADFORMAT";
    case MEDIA_ERR_NODATA: return "MEDIA_ERR_NODATA";
    case MEDIA_ERR_BUFFERTOOSMALL: return "MEDIA_ERR_BUFFERTOOSMALL";
    case MEDIA_ERR_BADPARAM: return "MEDIA_ERR_BADPARAM";
    case MEDIA_ERR_FILEREAD: return "MEDIA_ERR_FILEREAD";
    case MEDIA_ERR_BADMODE: return "MEDIA_ERR_BADMODE";
    }
    return "unknown";
}

namespace {

std::atomic<int> InitCount{0};
// Per thread, so one thread's failure never overwrites another's detail; MediaLastErrorText
// returns this thread's text.
thread_local std::string LastDetail;

// Opens a regular file for reading; nullptr with the reason in ADetail
// otherwise. Only regular files are taken: the chunks are walked by seeking,
// which a pipe or a device cannot do. A FIFO is never opened (that would let
// a writer waiting on it through, into a pipe nobody reads), a socket is
// named as such, and the open never waits (a FIFO that nobody writes would
// hold it for good).
std::FILE* OpenRegularFile(const char* AFileName, std::string& ADetail) {
    const int Fd = OpenFileWithoutWaiting(AFileName, O_RDONLY | O_CLOEXEC, 0, TFileKinds::Regular, ADetail);
    if (Fd < 0)
        return nullptr;
    if (std::FILE* File = ::fdopen(Fd, "rb"))
        return File;
    // No FILE owns the descriptor yet, so it is closed here.
    ADetail = std::strerror(errno);
    ::close(Fd);
    return nullptr;
}

} // namespace

using detail::FileData;
using detail::StreamData;

const char* MediaLastErrorText() { return LastDetail.c_str(); }

struct MediaFile {
    // Starts at 1 for the handle given to the caller.
    std::atomic<Cardinal> References{1};
    std::shared_ptr<FileData> Data;
};

struct MediaStream {
    std::atomic<Cardinal> References{1};
    std::shared_ptr<FileData> Data; // keeps Stream alive
    // Points into Data->Streams and is set by MediaFileGetStream.
    StreamData* Stream = nullptr;
};

void MediaInit() { ++InitCount; }

void MediaExit() {
    int Count = InitCount.load();
    // Decrements without ever going below zero, so extra MediaExit calls leave the count at 0.
    while (Count > 0 && !InitCount.compare_exchange_weak(Count, Count - 1)) {
    }
}

MediaResult MediaFileOpen(MediaFile** AFile, const char* AFileName, Cardinal AMode) {
    // Cleared first, so the detail text describes only this call.
    LastDetail.clear();
    if (!AFile || !AFileName)
        return MEDIA_ERR_BADPARAM;
    *AFile = nullptr;
    if (InitCount.load() <= 0) {
        LastDetail = "the media file layer is not started: call MediaInit() first";
        return MEDIA_ERR_NOTINITIALISED;
    }
    if (AMode != MEDIA_MODE_READ)
        return MEDIA_ERR_BADMODE;
    auto Data = std::make_shared<FileData>();
    Data->File = OpenRegularFile(AFileName, LastDetail);
    if (!Data->File)
        return MEDIA_ERR_FILEOPEN;
    // Unbuffered: every read asks the file, so one that changes while it is
    // open is read as it is now, not from bytes buffered before.
    std::setvbuf(Data->File, nullptr, _IONBF, 0);
    if (std::fseek(Data->File, 0, SEEK_END) != 0)
        return MEDIA_ERR_FILEREAD;
    const long Size = std::ftell(Data->File);
    if (Size < 0)
        return MEDIA_ERR_FILEREAD;
    Byte Header[12];
    MediaResult R = MEDIA_ERR_BADFORMAT;
    // Bytes 0 to 3 must be "RIFF" and bytes 8 to 11 name the form. Any other form, or a file
    // shorter than 12 bytes, stays MEDIA_ERR_BADFORMAT.
    if (Size >= 12 && Data->ReadAt(0, Header, 12) && std::memcmp(Header, "RIFF", 4) == 0) {
        if (std::memcmp(Header + 8, "WAVE", 4) == 0)
            R = detail::ParseWave(*Data, std::uint64_t(Size), LastDetail);
        else if (std::memcmp(Header + 8, "AVI ", 4) == 0)
            R = detail::ParseAvi(*Data, std::uint64_t(Size), LastDetail);
    }
    // Keeps a more specific reason set by a parser.
    if (R == MEDIA_ERR_BADFORMAT && LastDetail.empty())
        LastDetail = "not a RIFF WAVE or AVI file";
    if (R != MEDIA_OK)
        return R;
    *AFile = new MediaFile;
    (*AFile)->Data = std::move(Data);
    return MEDIA_OK;
}

MediaResult MediaFileGetStream(MediaFile* AFile, MediaStream** AStream, Cardinal AType, Integer AIndex) {
    if (!AFile || !AStream)
        return MEDIA_ERR_BADPARAM;
    *AStream = nullptr;
    Integer Seen = 0;
    for (StreamData& S : AFile->Data->Streams) {
        if (AType != 0 && S.Info.Type != AType)
            continue;
        // AIndex counts only streams of the requested type, and AType 0 matches every stream. With
        // AIndex 1, the second matching stream is returned; a negative AIndex never matches.
        if (Seen++ != AIndex)
            continue;
        *AStream = new MediaStream;
        (*AStream)->Data = AFile->Data;
        (*AStream)->Stream = &S;
        return MEDIA_OK;
    }
    return MEDIA_ERR_NODATA;
}

template <class T> static Cardinal ReleaseCounted(T* AObject) {
    if (!AObject)
        return 0;
    // fetch_sub returns the count before the decrement, so Left is the count after it; whoever
    // brings it to zero deletes the object.
    const Cardinal Left = AObject->References.fetch_sub(1) - 1;
    if (Left == 0)
        delete AObject;
    return Left;
}

Cardinal MediaFileRelease(MediaFile* AFile) { return ReleaseCounted(AFile); }
Cardinal MediaStreamRelease(MediaStream* AStream) { return ReleaseCounted(AStream); }

MediaResult MediaStreamGetInfo(MediaStream* AStream, MediaStreamInfo* AInfo, Integer AInfoSize) {
    // The size must equal sizeof(MediaStreamInfo) exactly.
    if (!AStream || !AInfo || AInfoSize != Integer(sizeof(MediaStreamInfo)))
        return MEDIA_ERR_BADPARAM;
    *AInfo = AStream->Stream->Info;
    return MEDIA_OK;
}

MediaResult MediaStreamReadFormat(MediaStream* AStream, Integer, void* AFormat, Integer* AFormatSize) {
    if (!AStream || !AFormatSize)
        return MEDIA_ERR_BADPARAM;
    const std::vector<Byte>& F = AStream->Stream->Format;
    // A null buffer is a size query: the full format length is returned and nothing is copied.
    if (!AFormat) {
        *AFormatSize = Integer(F.size());
        return MEDIA_OK;
    }
    if (*AFormatSize < 0)
        return MEDIA_ERR_BADPARAM;
    // Copies at most the caller's capacity. A 40-byte format read into 18 bytes gives only the
    // head, and *AFormatSize becomes 18.
    const std::size_t Bytes = std::min<std::size_t>(std::size_t(*AFormatSize), F.size());
    std::memcpy(AFormat, F.data(), Bytes);
    *AFormatSize = Integer(Bytes);
    return MEDIA_OK;
}

namespace {

// Copies up to ABytes of the stream's bytes from AOffset (within the
// extents) to ABuffer and sets AGot to the bytes copied: fewer when the file
// has shrunk since it was opened. False when a read fails.
bool ReadStreamBytes(FileData& AData, const StreamData& AStream, std::uint64_t AOffset, Byte* ABuffer,
                     std::uint64_t ABytes, std::uint64_t& AGot) {
    AGot = 0;
    for (const detail::Extent& E : AStream.Extents) {
        if (ABytes == 0)
            break;
        // Skips whole extents before the offset. With extents of 100 and 50 bytes and offset 120,
        // the first is skipped and the read starts 20 bytes into the second.
        if (AOffset >= E.Bytes) {
            AOffset -= E.Bytes;
            continue;
        }
        const std::uint64_t N = std::min(ABytes, E.Bytes - AOffset);
        std::size_t Got = 0;
        if (!AData.ReadUpTo(E.Offset + AOffset, ABuffer, std::size_t(N), Got))
            return false;
        AGot += Got;
        if (Got < N)
            break; // the file ends here now
        ABuffer += N;
        ABytes -= N;
        AOffset = 0;
    }
    return true;
}

} // namespace

MediaResult MediaStreamRead(MediaStream* AStream, Integer AStart, Integer ASamples, void* ABuffer,
                            Integer ABufferBytes, Integer* ABytes, Integer* ASamplesRead) {
    // Zeroed first, so every early return reports nothing read.
    if (ABytes)
        *ABytes = 0;
    if (ASamplesRead)
        *ASamplesRead = 0;
    if (!AStream || ASamples < 0 || (ABuffer && ABufferBytes < 0))
        return MEDIA_ERR_BADPARAM;
    const StreamData& S = *AStream->Stream;
    const std::int64_t First = std::int64_t(AStart) - S.Info.Start;
    // AStart counts from the stream's Start, so with Start 10 and AStart 12, First is 2. A start
    // outside the stream, or zero samples, gives MEDIA_OK with zero counts.
    if (First < 0 || First >= std::int64_t(S.Info.Length) || ASamples == 0)
        return MEDIA_OK;
    Cardinal Count = std::min<Cardinal>(Cardinal(ASamples), S.Info.Length - Cardinal(First));
    std::uint64_t Offset = 0, Bytes = 0;
    if (S.ChunkSamples) {
        // Whole chunks, as many as fit the buffer.
        for (std::size_t I = 0; I < std::size_t(First); ++I)
            Offset += S.Extents[I].Bytes;
        Cardinal N = 0;
        for (; N < Count; ++N) {
            const std::uint64_t Next = Bytes + S.Extents[std::size_t(First) + N].Bytes;
            // Stops before the byte total passes the Integer range or the buffer. With chunks of
            // 400, 300 and 500 bytes and an 800-byte buffer, N is 2 and Bytes is 700. Without a
            // buffer, only the Integer limit applies.
            if (Next > 0x7FFFFFFF || (ABuffer && Next > std::uint64_t(ABufferBytes)))
                break;
            Bytes = Next;
        }
        // Even the first chunk alone does not fit.
        if (N == 0 && ABuffer)
            return MEDIA_ERR_BUFFERTOOSMALL;
        Count = N;
    } else {
        const Cardinal Align = S.Info.SampleSize;
        if (ABuffer) {
            // Whole samples only: with a sample size of 4 and a 1023-byte buffer, Fit is 255.
            const Cardinal Fit = Cardinal(ABufferBytes) / Align;
            if (Fit == 0)
                return MEDIA_ERR_BUFFERTOOSMALL;
            Count = std::min(Count, Fit);
        }
        // Keeps Bytes within the Integer that *ABytes returns.
        if (std::uint64_t(Count) * Align > 0x7FFFFFFF)
            Count = Cardinal(0x7FFFFFFF / Align);
        Offset = std::uint64_t(First) * Align;
        Bytes = std::uint64_t(Count) * Align;
    }
    if (ABuffer) {
        std::uint64_t Got = 0;
        if (!ReadStreamBytes(*AStream->Data, S, Offset, static_cast<Byte*>(ABuffer), Bytes, Got))
            return MEDIA_ERR_FILEREAD;
        // A file cut short since it was opened: the whole samples still
        // there, none at the cut, so that the reader ends the stream.
        if (Got < Bytes && !S.ChunkSamples) {
            // With a sample size of 4, 1022 bytes read give 255 samples and 1020 bytes.
            Count = Cardinal(Got / S.Info.SampleSize);
            Bytes = std::uint64_t(Count) * S.Info.SampleSize;
        } else if (Got < Bytes) {
            Cardinal N = 0;
            std::uint64_t Whole = 0;
            // Counts only chunks that arrived complete, so a partial chunk is not reported.
            while (N < Count && Whole + S.Extents[std::size_t(First) + N].Bytes <= Got)
                Whole += S.Extents[std::size_t(First) + N++].Bytes;
            Count = N;
            Bytes = Whole;
        }
    }
    if (ABytes)
        *ABytes = Integer(Bytes);
    if (ASamplesRead)
        *ASamplesRead = Integer(Count);
    return MEDIA_OK;
}

Integer MediaStreamSampleToTime(MediaStream* AStream, Integer ASample) {
    if (!AStream || ASample < 0)
        return -1;
    const MediaStreamInfo& I = AStream->Stream->Info;
    // Milliseconds are sample × Scale × 1000 / Rate, truncated; with Scale 1 and Rate 44100,
    // sample 44100 gives 1000. The product is done in 64 bits and the result clamped to the
    // Integer maximum.
    const std::uint64_t Ms = std::uint64_t(ASample) * I.Scale * 1000u / I.Rate;
    return Integer(std::min<std::uint64_t>(Ms, 0x7FFFFFFF));
}

Integer MediaStreamTimeToSample(MediaStream* AStream, Integer ATime) {
    if (!AStream || ATime < 0)
        return -1;
    const MediaStreamInfo& I = AStream->Stream->Info;
    // The inverse of MediaStreamSampleToTime: with Scale 1 and Rate 44100, 1000 ms gives sample
    // 44100, truncated and clamped the same way.
    const std::uint64_t Sample = std::uint64_t(ATime) * I.Rate / (std::uint64_t(I.Scale) * 1000u);
    return Integer(std::min<std::uint64_t>(Sample, 0x7FFFFFFF));
}

} // namespace platform::mediafile
