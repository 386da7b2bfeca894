// The RIFF parsers of the media file layer: WAVE files (one audio stream) and
// AVI files (their audio and text streams), and the checks of audio formats.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/core/PlatformWaveFormat.h"
#include "platform/mediafile/MediaFileInternal.h"

namespace platform::mediafile::detail {

namespace {

// Formats a detail message with up to three unsigned values. Arguments the format does not use are
// passed as 0 and ignored, and snprintf cuts a message longer than 159 characters.
std::string Text(const char* AFormat, unsigned A, unsigned B = 0, unsigned C = 0) {
    char Buf[160];
    std::snprintf(Buf, sizeof Buf, AFormat, A, B, C);
    return Buf;
}

// Reads a chunk body of at most MaxFormatBytes into ABody; false when the
// chunk is cut short by the end of the file.
bool ReadBody(FileData& AData, std::uint64_t ABody, std::uint64_t ADeclared, std::uint64_t AFileSize,
              std::vector<Byte>& AOut) {
    // A body that runs past the end of the file is refused, not cut, so a short format turns into
    // an error instead of a shortened format. Every caller bounds ADeclared by MaxFormatBytes
    // first, so this buffer is never larger than that.
    if (ABody + ADeclared > AFileSize)
        return false;
    // The buffer is zero-filled to the declared size before the read. ReadAt returns false when
    // fewer bytes arrive, for example when the file shrank after its size was taken.
    AOut.assign(std::size_t(ADeclared), 0);
    return AData.ReadAt(ABody, AOut.data(), AOut.size());
}

// Walks the chunks in [ABegin, AEnd): AVisit(id, body offset, size cut to AEnd,
// declared size). Chunks are padded to even sizes.
void WalkChunks(FileData& AData, std::uint64_t ABegin, std::uint64_t AEnd,
                const std::function<bool(const char*, std::uint64_t, std::uint64_t, std::uint64_t)>& AVisit) {
    std::uint64_t Pos = ABegin;
    // Each chunk needs a full 8-byte header inside the range: a 4-byte id and a 4-byte
    // little-endian size. A tail of fewer than 8 bytes is ignored.
    while (Pos + 8 <= AEnd) {
        Byte Chunk[8];
        if (!AData.ReadAt(Pos, Chunk, 8))
            return;
        const std::uint64_t Body = Pos + 8, Declared = Read32(Chunk + 4);
        // A chunk that claims more than is left ends at AEnd. With AEnd 1000, a body at 508 and a
        // declared size of 0xFFFFFFFF, Size is 492. Declared is passed on unchanged so that
        // visitors can check the stored size themselves.
        const std::uint64_t Size = std::min<std::uint64_t>(Declared, AEnd - Body);
        char Id[5] = {char(Chunk[0]), char(Chunk[1]), char(Chunk[2]), char(Chunk[3]), 0};
        if (!AVisit(Id, Body, Size, Declared))
            return;
        // The pad byte after an odd-sized body is skipped: a body at 20 with Size 5 puts the next
        // header at 26. Pos moves forward at least 8 bytes on each pass, so the walk always ends.
        // It also ends early when a visitor returns false or a header read fails.
        Pos = Body + Size + (Size & 1);
    }
}

// The 'fmt '/'strf' block as a format of at least 18 bytes.
MediaResult TakeFormat(StreamData& AStream, std::vector<Byte> ABody, std::string& ADetail) {
    // DescribeAudio reads fields up to wBitsPerSample at offset 14, so 16 bytes is the minimum.
    if (ABody.size() < 16) {
        ADetail = Text("the format chunk has %u bytes (16 needed)", unsigned(ABody.size()));
        return MEDIA_ERR_BADFORMAT;
    }
    // Padding to 18 bytes gives a cbSize of 0, so offset 16 can be read and F.size() - 18 cannot
    // underflow.
    if (ABody.size() < 18)
        ABody.resize(18, 0);
    // ABody is a by-value copy, so ParseAvi can pass S.Format in and have it replaced here.
    AStream.Format = std::move(ABody);
    return MEDIA_OK;
}

} // namespace

bool FileData::ReadAt(std::uint64_t AOffset, void* ABuffer, std::size_t ABytes) {
    std::size_t Got = 0;
    // A short read counts as failure here, unlike in ReadUpTo.
    return ReadUpTo(AOffset, ABuffer, ABytes, Got) && Got == ABytes;
}

bool FileData::ReadUpTo(std::uint64_t AOffset, void* ABuffer, std::size_t ABytes, std::size_t& AGot) {
    // The seek and the read both act on the shared FILE position, so they must run as one unit
    // under the file's lock.
    std::lock_guard<std::mutex> G(Lock);
    AGot = 0;
    if (std::fseek(File, static_cast<long>(AOffset), SEEK_SET) != 0)
        return false;
    AGot = std::fread(ABuffer, 1, ABytes, File);
    // A short count on its own is not a failure. Only the stream's error flag makes this return
    // false, so a file that ends early gives true with a smaller AGot.
    const bool Failed = std::ferror(File) != 0;
    // The end-of-file mark is not kept: the next read asks the file again.
    std::clearerr(File);
    return !Failed;
}

MediaResult DescribeAudio(StreamData& AStream, std::uint64_t ABytes, std::string& ADetail) {
    std::vector<Byte>& F = AStream.Format;
    // These are the standard WAVEFORMATEX offsets: tag 0, channels 2, samples per second 4,
    // average bytes 8, block align 12, bits 14, cbSize 16.
    const std::uint16_t Tag = Read16(F.data()), Channels = Read16(F.data() + 2), Align = Read16(F.data() + 12),
                        Bits = Read16(F.data() + 14);
    const std::uint32_t Rate = Read32(F.data() + 4), AvgBytes = Read32(F.data() + 8);
    // Only the first zero field is named. ADetail must be empty on entry, because any text already
    // in it is treated as a failure by the check below.
    if (Channels == 0)
        ADetail = "nChannels is 0";
    else if (Rate == 0)
        ADetail = "nSamplesPerSec is 0";
    else if (Align == 0)
        ADetail = "nBlockAlign is 0";
    if (!ADetail.empty())
        return MEDIA_ERR_BADFORMAT;
    // cbSize may not claim more bytes than the chunk holds.
    const std::uint16_t Extra = static_cast<std::uint16_t>(std::min<std::size_t>(Read16(F.data() + 16), F.size() - 18));
    // cbSize is written back little-endian. A 20-byte format that claims cbSize 22 gets cbSize 2,
    // so 18 + cbSize never exceeds the stored size.
    F[16] = static_cast<Byte>(Extra & 0xFF);
    F[17] = static_cast<Byte>(Extra >> 8);

    bool Pcm = Tag == WAVE_FORMAT_PCM;
    if (Tag == WAVE_FORMAT_EXTENSIBLE) {
        // An extensible format needs 22 extra bytes (18 + 22 = 40), enough to hold the sub-format
        // GUID at offset 24.
        if (Extra < 22) {
            ADetail = Text("WAVE_FORMAT_EXTENSIBLE needs a 40-byte format, this one has %u bytes", 18u + Extra);
            return MEDIA_ERR_BADFORMAT;
        }
        // An extensible format counts as PCM only when its sub-format GUID is the PCM one. Any
        // other sub-format skips the bit-depth and block-align checks below.
        Pcm = std::memcmp(F.data() + 24, &KSDATAFORMAT_SUBTYPE_PCM, sizeof(TGUID)) == 0;
    }
    if (Pcm && Bits == 0) {
        ADetail = "wBitsPerSample is 0";
        return MEDIA_ERR_BADFORMAT;
    }
    // The bytes per sample are rounded up. For example, 2 channels of 24 bits need an align of 6,
    // and 2 channels of 12 bits need 4.
    if (Pcm && Align != Channels * ((Bits + 7u) / 8u)) {
        ADetail = Text("nBlockAlign %u does not match %u channels of %u bits", Align, Channels, Bits);
        return MEDIA_ERR_BADFORMAT;
    }
    // PCM's bytes per second follow from rate and block align; a codec's are taken as stored.
    const bool Linear = Tag == WAVE_FORMAT_PCM || Tag == WAVE_FORMAT_EXTENSIBLE;
    // For PCM and every extensible format the stored nAvgBytesPerSec is ignored: 44100 Hz with an
    // align of 4 gives 176400. The 64-bit product cannot overflow, and any value above 32 bits is
    // refused.
    const std::uint64_t BytesPerSecond = Linear ? std::uint64_t(Rate) * Align : AvgBytes;
    if (BytesPerSecond == 0 || BytesPerSecond > 0xFFFFFFFFu) {
        ADetail = Text("nAvgBytesPerSec is %u", AvgBytes);
        return MEDIA_ERR_BADFORMAT;
    }
    // Only whole blocks count: both 1000 and 1001 bytes at an align of 4 give 250 samples. The
    // count is capped at 0x7FFFFFFF.
    const std::uint64_t Samples = std::min<std::uint64_t>(ABytes / Align, 0x7FFFFFFF);
    MediaStreamInfo& I = AStream.Info;
    I.Type = StreamTypeAudio;
    I.Scale = Align;
    I.Rate = static_cast<Cardinal>(BytesPerSecond);
    I.Length = static_cast<Cardinal>(Samples);
    I.SampleSize = Align;
    // The suggested buffer holds one second of data, or the whole stream if it is shorter. Start
    // is left for the caller to set.
    I.SuggestedBufferSize = static_cast<Cardinal>(std::min<std::uint64_t>(BytesPerSecond, ABytes));
    return MEDIA_OK;
}

MediaResult ParseWave(FileData& AData, std::uint64_t AFileSize, std::string& ADetail) {
    // The RIFF size is not trusted: streaming writers leave it 0, 0xFFFFFFFF or
    // short. Chunks are walked to the end of the file, and the data chunk's
    // own size (cut to the file) counts.
    StreamData S;
    bool HaveFormat = false, HaveData = false;
    std::uint64_t DataOffset = 0, DataBytes = 0;
    MediaResult Result = MEDIA_OK;
    // The walk starts at 12, just past the RIFF header and its form type.
    WalkChunks(AData, 12, AFileSize, [&](const char* AId, std::uint64_t ABody, std::uint64_t ASize, std::uint64_t ADeclared) {
        // Only the first fmt chunk counts. HaveFormat is set even when that chunk fails, and the
        // failed Result then stops the walk.
        if (std::strcmp(AId, "fmt ") == 0 && !HaveFormat) {
            std::vector<Byte> Body;
            // The declared size is checked, not the cut one, so an oversized format is refused
            // before any buffer is allocated.
            if (ADeclared > MaxFormatBytes) {
                ADetail = Text("the format chunk has %u bytes (at most %u)", unsigned(ADeclared), MaxFormatBytes);
                Result = MEDIA_ERR_BADFORMAT;
            } else if (!ReadBody(AData, ABody, ADeclared, AFileSize, Body)) {
                ADetail = "the format chunk is cut short";
                Result = MEDIA_ERR_BADFORMAT;
            } else
                Result = TakeFormat(S, std::move(Body), ADetail);
            HaveFormat = true;
        } else if (std::strcmp(AId, "fact") == 0 && ASize >= 4) {
            Byte Frames[4];
            if (AData.ReadAt(ABody, Frames, 4))
                S.Info.Frames = Read32(Frames);
        } else if (std::strcmp(AId, "data") == 0 && !HaveData) {
            DataOffset = ABody;
            // The cut size counts, so a data chunk that claims 0xFFFFFFFF bytes ends at the end of
            // the file.
            DataBytes = ASize;
            HaveData = true;
        }
        return Result == MEDIA_OK && !(HaveFormat && HaveData);
    });
    if (Result != MEDIA_OK)
        return Result;
    if (!HaveFormat || !HaveData) {
        ADetail = HaveFormat ? "no data chunk" : "no format chunk";
        return MEDIA_ERR_BADFORMAT;
    }
    // A WAVE stream has exactly one extent: the data chunk.
    S.Extents.push_back({DataOffset, DataBytes});
    S.TotalBytes = DataBytes;
    if (MediaResult R = DescribeAudio(S, DataBytes, ADetail); R != MEDIA_OK)
        return R;
    AData.Streams.push_back(std::move(S));
    return MEDIA_OK;
}

MediaResult ParseAvi(FileData& AData, std::uint64_t AFileSize, std::string& ADetail) {
    struct Header {
        StreamData Stream;
        Cardinal Type = 0, Scale = 0, Rate = 0, Start = 0;
        bool HaveHeader = false, HaveFormat = false;
    };
    std::vector<Header> Headers;
    MediaResult Result = MEDIA_OK;
    // Returning false stops the walk that called it, and Result then stops every enclosing walk.
    auto Fail = [&](std::string ADetailText) {
        ADetail = std::move(ADetailText);
        Result = MEDIA_ERR_BADFORMAT;
        return false;
    };
    // One stream list: 'strh' then 'strf'.
    auto StreamList = [&](const char* AId, std::uint64_t ABody, std::uint64_t, std::uint64_t ADeclared) {
        // Headers.back() is the stream list being walked now; the hdrl visitor pushed it just
        // before this walk.
        Header& H = Headers.back();
        std::vector<Byte> Body;
        if (std::strcmp(AId, "strh") == 0) {
            // Headers under 48 bytes are refused. Type, scale, rate and start are read at offsets
            // 0, 20, 24 and 28. A later strh in the same list overwrites these values.
            if (ADeclared < 48 || ADeclared > MaxFormatBytes || !ReadBody(AData, ABody, ADeclared, AFileSize, Body))
                return Fail("a stream header is cut short");
            H.Type = Read32(Body.data());
            H.Scale = Read32(Body.data() + 20);
            H.Rate = Read32(Body.data() + 24);
            H.Start = Read32(Body.data() + 28);
            H.HaveHeader = true;
        } else if (std::strcmp(AId, "strf") == 0) {
            // The format is stored raw here; audio formats are checked after the walk.
            if (ADeclared > MaxFormatBytes || !ReadBody(AData, ABody, ADeclared, AFileSize, Body))
                return Fail("a stream format is cut short");
            H.Stream.Format = std::move(Body);
            H.HaveFormat = true;
        }
        return true;
    };
    // A LIST body starts with its 4-byte list type, so the list's own chunks begin at body + 4.
    auto IsList = [&](std::uint64_t ABody, std::uint64_t ASize, const char* AType) {
        Byte T[4];
        return ASize >= 4 && AData.ReadAt(ABody, T, 4) && std::memcmp(T, AType, 4) == 0;
    };
    // Data chunks "NNxx": stream NN's next piece of data.
    std::function<bool(const char*, std::uint64_t, std::uint64_t, std::uint64_t)> Movie =
        [&](const char* AId, std::uint64_t ABody, std::uint64_t ASize, std::uint64_t) {
            if (std::strcmp(AId, "LIST") == 0) {
                if (IsList(ABody, ASize, "rec "))
                    WalkChunks(AData, ABody + 4, ABody + ASize, [&](const char* I, std::uint64_t B, std::uint64_t S,
                                                                   std::uint64_t D) {
                        // Lists nested inside a rec list are skipped; every other chunk is handled
                        // as a movie chunk.
                        return std::strcmp(I, "LIST") == 0 ? true : Movie(I, B, S, D);
                    });
                return Result == MEDIA_OK;
            }
            // Only ids that begin with two decimal digits are data chunks; "01wb" goes to stream
            // 1. Index chunks and any others are skipped.
            if (AId[0] < '0' || AId[0] > '9' || AId[1] < '0' || AId[1] > '9')
                return true;
            const std::size_t Index = std::size_t((AId[0] - '0') * 10 + (AId[1] - '0'));
            // Chunks for a stream number with no stream list are dropped. This includes every data
            // chunk when the movi list comes before hdrl, because Headers is still empty then.
            if (Index < Headers.size()) {
                StreamData& S = Headers[Index].Stream;
                S.Extents.push_back({ABody, ASize});
                S.TotalBytes += ASize;
            }
            return true;
        };
    WalkChunks(AData, 12, AFileSize, [&](const char* AId, std::uint64_t ABody, std::uint64_t ASize, std::uint64_t) {
        if (std::strcmp(AId, "LIST") != 0)
            return true;
        if (IsList(ABody, ASize, "hdrl"))
            WalkChunks(AData, ABody + 4, ABody + ASize, [&](const char* I, std::uint64_t B, std::uint64_t S, std::uint64_t) {
                // Each strl list adds a Header, even one without strh or strf; such a list is
                // refused after the walk.
                if (std::strcmp(I, "LIST") == 0 && IsList(B, S, "strl")) {
                    Headers.emplace_back();
                    WalkChunks(AData, B + 4, B + S, StreamList);
                }
                return Result == MEDIA_OK;
            });
        else if (IsList(ABody, ASize, "movi"))
            WalkChunks(AData, ABody + 4, ABody + ASize, Movie);
        return Result == MEDIA_OK;
    });
    if (Result != MEDIA_OK)
        return Result;
    // Streams are pushed in header order or not at all, so a stream's index in AData.Streams
    // matches the NN of its data chunks.
    for (Header& H : Headers) {
        if (!H.HaveHeader || !H.HaveFormat)
            return ADetail = "a stream list lacks its header or format", MEDIA_ERR_BADFORMAT;
        StreamData& S = H.Stream;
        if (H.Type == StreamTypeAudio) {
            // The raw strf goes through the same checks as a WAVE fmt chunk: under 16 bytes it is
            // refused, and otherwise it is padded to 18.
            if (MediaResult R = TakeFormat(S, S.Format, ADetail); R != MEDIA_OK)
                return R;
            if (MediaResult R = DescribeAudio(S, S.TotalBytes, ADetail); R != MEDIA_OK)
                return R;
            S.Info.Start = H.Start;
        } else {
            // Any stream that is not audio takes its timing from the header, where a zero scale or
            // rate is refused.
            if (H.Scale == 0 || H.Rate == 0)
                return ADetail = "a stream header has a zero scale or rate", MEDIA_ERR_BADFORMAT;
            S.ChunkSamples = true;
            S.Info.Type = H.Type;
            S.Info.Scale = H.Scale;
            S.Info.Rate = H.Rate;
            S.Info.Start = H.Start;
            // Each data chunk is one sample, so Length is the chunk count, capped at 0x7FFFFFFF.
            S.Info.Length = Cardinal(std::min<std::size_t>(S.Extents.size(), 0x7FFFFFFF));
            S.Info.SampleSize = 0;
        }
        AData.Streams.push_back(std::move(S));
    }
    // A file whose header lists no streams is refused.
    if (AData.Streams.empty())
        return ADetail = "no streams", MEDIA_ERR_BADFORMAT;
    return MEDIA_OK;
}

} // namespace platform::mediafile::detail
