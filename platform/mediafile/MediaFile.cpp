#include "platform/mediafile/MediaFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::mediafile {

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

std::uint32_t Read32(const Byte* P) {
    return std::uint32_t(P[0]) | (std::uint32_t(P[1]) << 8) | (std::uint32_t(P[2]) << 16) | (std::uint32_t(P[3]) << 24);
}
std::uint16_t Read16(const Byte* P) { return static_cast<std::uint16_t>(P[0] | (P[1] << 8)); }

// An open WAVE file: its format and where its samples lie.
struct WaveData {
    std::FILE* File = nullptr;          // guarded by Lock
    std::mutex Lock;
    std::vector<Byte> Format;           // at least 18 bytes, cbSize consistent
    std::uint64_t DataOffset = 0;
    std::uint64_t DataBytes = 0;        // cut to the end of the file
    MediaStreamInfo Info;

    ~WaveData() {
        if (File)
            std::fclose(File);
    }

    // Reads ABytes at AOffset; false when the file gives fewer.
    bool ReadAt(std::uint64_t AOffset, void* ABuffer, std::size_t ABytes) {
        std::lock_guard<std::mutex> G(Lock);
        if (std::fseek(File, static_cast<long>(AOffset), SEEK_SET) != 0)
            return false;
        return std::fread(ABuffer, 1, ABytes, File) == ABytes;
    }
};

// Walks the chunks of the RIFF/WAVE file and fills AData; MEDIA_OK or MEDIA_ERR_BADFORMAT.
MediaResult Parse(WaveData& AData, std::uint64_t AFileSize) {
    Byte Header[12];
    if (AFileSize < 12 || !AData.ReadAt(0, Header, 12) || std::memcmp(Header, "RIFF", 4) != 0 ||
        std::memcmp(Header + 8, "WAVE", 4) != 0)
        return MEDIA_ERR_BADFORMAT;
    const std::uint64_t End = std::min<std::uint64_t>(AFileSize, 8 + std::uint64_t(Read32(Header + 4)));
    bool HaveFormat = false, HaveData = false;
    std::uint64_t Pos = 12;
    while (Pos + 8 <= End && !(HaveFormat && HaveData)) {
        Byte Chunk[8];
        if (!AData.ReadAt(Pos, Chunk, 8))
            return MEDIA_ERR_BADFORMAT;
        const std::uint64_t Body = Pos + 8;
        const std::uint64_t Size = std::min<std::uint64_t>(Read32(Chunk + 4), End - Body);
        if (std::memcmp(Chunk, "fmt ", 4) == 0 && !HaveFormat) {
            if (Size < 16 || Size > MaxFormatBytes)
                return MEDIA_ERR_BADFORMAT;
            AData.Format.assign(std::max<std::uint64_t>(Size, 18), 0);
            if (!AData.ReadAt(Body, AData.Format.data(), Size))
                return MEDIA_ERR_BADFORMAT;
            HaveFormat = true;
        } else if (std::memcmp(Chunk, "data", 4) == 0 && !HaveData) {
            AData.DataOffset = Body;
            AData.DataBytes = Size;
            HaveData = true;
        }
        Pos = Body + Size + (Size & 1); // chunks are padded to even sizes
    }
    if (!HaveFormat || !HaveData)
        return MEDIA_ERR_BADFORMAT;

    std::vector<Byte>& F = AData.Format;
    const std::uint16_t Tag = Read16(F.data()), Channels = Read16(F.data() + 2), Align = Read16(F.data() + 12);
    const std::uint32_t Rate = Read32(F.data() + 4), AvgBytes = Read32(F.data() + 8);
    if (Channels == 0 || Rate == 0 || Align == 0)
        return MEDIA_ERR_BADFORMAT;
    // cbSize may not claim more bytes than the chunk holds.
    const std::uint16_t Extra = static_cast<std::uint16_t>(std::min<std::size_t>(Read16(F.data() + 16), F.size() - 18));
    F[16] = static_cast<Byte>(Extra & 0xFF);
    F[17] = static_cast<Byte>(Extra >> 8);

    // PCM's bytes per second follow from rate and block align; a codec's are taken as stored.
    const bool Pcm = Tag == 1 || Tag == 0xFFFE;
    const std::uint64_t BytesPerSecond = Pcm ? std::uint64_t(Rate) * Align : AvgBytes;
    if (BytesPerSecond == 0 || BytesPerSecond > 0xFFFFFFFFu)
        return MEDIA_ERR_BADFORMAT;
    const std::uint64_t Samples = std::min<std::uint64_t>(AData.DataBytes / Align, 0x7FFFFFFF);
    AData.Info.Type = StreamTypeAudio;
    AData.Info.Scale = Align;
    AData.Info.Rate = static_cast<Cardinal>(BytesPerSecond);
    AData.Info.Start = 0;
    AData.Info.Length = static_cast<Cardinal>(Samples);
    AData.Info.SampleSize = Align;
    AData.Info.SuggestedBufferSize = static_cast<Cardinal>(std::min<std::uint64_t>(BytesPerSecond, AData.DataBytes));
    return MEDIA_OK;
}

} // namespace

struct MediaFile {
    std::atomic<Cardinal> References{1};
    std::shared_ptr<WaveData> Data;
};

struct MediaStream {
    std::atomic<Cardinal> References{1};
    std::shared_ptr<WaveData> Data;
};

void MediaInit() { ++InitCount; }

void MediaExit() {
    int Count = InitCount.load();
    while (Count > 0 && !InitCount.compare_exchange_weak(Count, Count - 1)) {
    }
}

MediaResult MediaFileOpen(MediaFile** AFile, const char* AFileName, Cardinal AMode) {
    if (!AFile || !AFileName)
        return MEDIA_ERR_BADPARAM;
    *AFile = nullptr;
    if (InitCount.load() <= 0)
        return MEDIA_ERR_NOTINITIALISED;
    if (AMode != MEDIA_MODE_READ)
        return MEDIA_ERR_BADMODE;
    auto Data = std::make_shared<WaveData>();
    Data->File = std::fopen(AFileName, "rb");
    if (!Data->File)
        return MEDIA_ERR_FILEOPEN;
    if (std::fseek(Data->File, 0, SEEK_END) != 0)
        return MEDIA_ERR_FILEREAD;
    const long Size = std::ftell(Data->File);
    if (Size < 0)
        return MEDIA_ERR_FILEREAD;
    if (MediaResult R = Parse(*Data, static_cast<std::uint64_t>(Size)); R != MEDIA_OK)
        return R;
    *AFile = new MediaFile;
    (*AFile)->Data = std::move(Data);
    return MEDIA_OK;
}

MediaResult MediaFileGetStream(MediaFile* AFile, MediaStream** AStream, Cardinal AType, Integer AIndex) {
    if (!AFile || !AStream)
        return MEDIA_ERR_BADPARAM;
    *AStream = nullptr;
    if ((AType != StreamTypeAudio && AType != 0) || AIndex != 0)
        return MEDIA_ERR_NODATA;
    *AStream = new MediaStream;
    (*AStream)->Data = AFile->Data;
    return MEDIA_OK;
}

template <class T> static Cardinal ReleaseCounted(T* AObject) {
    if (!AObject)
        return 0;
    const Cardinal Left = AObject->References.fetch_sub(1) - 1;
    if (Left == 0)
        delete AObject;
    return Left;
}

Cardinal MediaFileRelease(MediaFile* AFile) { return ReleaseCounted(AFile); }
Cardinal MediaStreamRelease(MediaStream* AStream) { return ReleaseCounted(AStream); }

MediaResult MediaStreamGetInfo(MediaStream* AStream, MediaStreamInfo* AInfo, Integer AInfoSize) {
    if (!AStream || !AInfo || AInfoSize != Integer(sizeof(MediaStreamInfo)))
        return MEDIA_ERR_BADPARAM;
    *AInfo = AStream->Data->Info;
    return MEDIA_OK;
}

MediaResult MediaStreamReadFormat(MediaStream* AStream, Integer, void* AFormat, Integer* AFormatSize) {
    if (!AStream || !AFormatSize)
        return MEDIA_ERR_BADPARAM;
    const std::vector<Byte>& F = AStream->Data->Format;
    if (!AFormat) {
        *AFormatSize = Integer(F.size());
        return MEDIA_OK;
    }
    if (*AFormatSize < 0)
        return MEDIA_ERR_BADPARAM;
    const std::size_t Bytes = std::min<std::size_t>(std::size_t(*AFormatSize), F.size());
    std::memcpy(AFormat, F.data(), Bytes);
    *AFormatSize = Integer(Bytes);
    return MEDIA_OK;
}

MediaResult MediaStreamRead(MediaStream* AStream, Integer AStart, Integer ASamples, void* ABuffer,
                            Integer ABufferBytes, Integer* ABytes, Integer* ASamplesRead) {
    if (ABytes)
        *ABytes = 0;
    if (ASamplesRead)
        *ASamplesRead = 0;
    if (!AStream || ASamples < 0 || (ABuffer && ABufferBytes < 0))
        return MEDIA_ERR_BADPARAM;
    WaveData& D = *AStream->Data;
    const Cardinal Align = D.Info.Scale;
    if (AStart < 0 || Cardinal(AStart) >= D.Info.Length || ASamples == 0)
        return MEDIA_OK;
    Cardinal Count = std::min<Cardinal>(Cardinal(ASamples), D.Info.Length - Cardinal(AStart));
    if (ABuffer) {
        const Cardinal Fit = Cardinal(ABufferBytes) / Align;
        if (Fit == 0)
            return MEDIA_ERR_BUFFERTOOSMALL;
        Count = std::min(Count, Fit);
    }
    const std::uint64_t Bytes = std::uint64_t(Count) * Align;
    if (Bytes > 0x7FFFFFFF)
        Count = Cardinal(0x7FFFFFFF / Align);
    if (ABuffer && !D.ReadAt(D.DataOffset + std::uint64_t(AStart) * Align, ABuffer, std::size_t(Count) * Align))
        return MEDIA_ERR_FILEREAD;
    if (ABytes)
        *ABytes = Integer(std::uint64_t(Count) * Align);
    if (ASamplesRead)
        *ASamplesRead = Integer(Count);
    return MEDIA_OK;
}

Integer MediaStreamSampleToTime(MediaStream* AStream, Integer ASample) {
    if (!AStream || ASample < 0)
        return -1;
    const MediaStreamInfo& I = AStream->Data->Info;
    const std::uint64_t Ms = std::uint64_t(ASample) * I.Scale * 1000u / I.Rate;
    return Integer(std::min<std::uint64_t>(Ms, 0x7FFFFFFF));
}

Integer MediaStreamTimeToSample(MediaStream* AStream, Integer ATime) {
    if (!AStream || ATime < 0)
        return -1;
    const MediaStreamInfo& I = AStream->Data->Info;
    const std::uint64_t Sample = std::uint64_t(ATime) * I.Rate / (std::uint64_t(I.Scale) * 1000u);
    return Integer(std::min<std::uint64_t>(Sample, 0x7FFFFFFF));
}

} // namespace platform::mediafile
