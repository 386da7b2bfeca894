// Inside the media file layer: an open file's streams and the RIFF parsers
// that fill them (WAVE and AVI).
//
// Threads: a parsed file is read-only except its FILE handle, which Lock guards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mediafile/MediaFile.h"

namespace platform::mediafile::detail {

inline std::uint32_t Read32(const Byte* P) {
    return std::uint32_t(P[0]) | (std::uint32_t(P[1]) << 8) | (std::uint32_t(P[2]) << 16) | (std::uint32_t(P[3]) << 24);
}
inline std::uint16_t Read16(const Byte* P) { return static_cast<std::uint16_t>(P[0] | (P[1] << 8)); }

// A run of a stream's bytes in the file.
struct Extent {
    std::uint64_t Offset = 0;
    std::uint64_t Bytes = 0;
};

struct StreamData {
    MediaStreamInfo Info;
    std::vector<Byte> Format;     // audio: at least 18 bytes, cbSize consistent; text: as stored
    std::vector<Extent> Extents;  // the stream's bytes in order
    std::uint64_t TotalBytes = 0; // sum of the extents
    // Each extent is one sample of its own size (AVI text streams); else
    // samples are Info.SampleSize bytes cut across the extents.
    bool ChunkSamples = false;
};

struct FileData {
    std::FILE* File = nullptr; // guarded by Lock
    std::mutex Lock;
    std::vector<StreamData> Streams;

    FileData() = default;
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;
    ~FileData() {
        if (File)
            std::fclose(File);
    }
    // Reads ABytes at AOffset; false when the file gives fewer.
    bool ReadAt(std::uint64_t AOffset, void* ABuffer, std::size_t ABytes);
    // Reads at most ABytes at AOffset and sets AGot to the bytes read: fewer
    // where the file ends, which may be earlier than when it was opened (it
    // shrank). False only when the read itself fails.
    bool ReadUpTo(std::uint64_t AOffset, void* ABuffer, std::size_t ABytes, std::size_t& AGot);
};

// Checks an audio format block (already at least 18 bytes) and fills the
// stream information of ABytes of its data; MEDIA_ERR_BADFORMAT with
// ADetail naming the wrong field.
MediaResult DescribeAudio(StreamData& AStream, std::uint64_t ABytes, std::string& ADetail);

// Parse a RIFF file of form WAVE or AVI into AData; MEDIA_OK or MEDIA_ERR_BADFORMAT with ADetail.
MediaResult ParseWave(FileData& AData, std::uint64_t AFileSize, std::string& ADetail);
MediaResult ParseAvi(FileData& AData, std::uint64_t AFileSize, std::string& ADetail);

} // namespace platform::mediafile::detail
