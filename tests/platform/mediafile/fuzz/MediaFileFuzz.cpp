// Fuzz target: arbitrary bytes as a WAVE file. The reader must refuse or read
// it without a crash or a large allocation; a format it accepts is handed to
// the audio compression layer, which must refuse or decode the data the same
// way the audio player would (to 16-bit PCM of the file's channels and rate).
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/acm/AudioCompression.h"
#include "platform/mediafile/MediaFile.h"

using namespace platform;

namespace {

void Decode(const std::vector<Byte>& AFormat, mediafile::MediaStream* AStream) {
    const auto* Src = reinterpret_cast<const acm::WaveFormatEx*>(AFormat.data());
    acm::WaveFormatEx Dst{};
    Dst.wFormatTag = acm::TagPcm;
    if (acm::FormatSuggest(Src, &Dst, sizeof Dst, acm::ACM_FORMATSUGGESTF_WFORMATTAG) != acm::AcmResult::Ok)
        return;
    acm::HAcmStream S = nullptr;
    if (acm::StreamOpen(&S, Src, &Dst, acm::ACM_STREAMOPENF_NONREALTIME) != acm::AcmResult::Ok)
        return;
    std::vector<Byte> In(4096), Out;
    Integer Bytes = 0, Samples = 0;
    bool First = true;
    for (Integer Pos = 0; Pos < 64; Pos += Samples) {
        if (mediafile::MediaStreamRead(AStream, Pos, 1024, In.data(), Integer(In.size()), &Bytes, &Samples) !=
                mediafile::MEDIA_OK ||
            Samples == 0)
            break;
        Cardinal Need = 0;
        if (acm::StreamSize(S, Cardinal(Bytes), &Need, acm::ACM_STREAMSIZEF_SOURCE) != acm::AcmResult::Ok)
            break;
        Out.resize(Need + 1);
        acm::StreamHeader H;
        H.StructSize = sizeof H;
        H.Source = In.data();
        H.SourceLength = Cardinal(Bytes);
        H.Destination = Out.data();
        H.DestinationLength = Need;
        if (acm::StreamPrepareHeader(S, &H) != acm::AcmResult::Ok)
            break;
        const Cardinal Flags = acm::ACM_STREAMCONVERTF_BLOCKALIGN | (First ? acm::ACM_STREAMCONVERTF_START : 0);
        if (acm::StreamConvert(S, &H, Flags) != acm::AcmResult::Ok || H.DestinationLengthUsed > Need)
            __builtin_trap();
        First = false;
        (void)acm::StreamUnprepareHeader(S, &H);
    }
    (void)acm::StreamClose(S);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    // A file in memory-backed storage keeps the runs fast.
    static const std::string Path = "/dev/shm/pn_fuzz_mediafile_" + std::to_string(getpid()) + ".wav";
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F)
        return 0;
    std::fwrite(AData, 1, ASize, F);
    std::fclose(F);

    mediafile::MediaInit();
    mediafile::MediaFile* File = nullptr;
    if (mediafile::MediaFileOpen(&File, Path.c_str(), mediafile::MEDIA_MODE_READ) == mediafile::MEDIA_OK) {
        mediafile::MediaStream* S = nullptr;
        if (mediafile::MediaFileGetStream(File, &S, mediafile::StreamTypeAudio, 0) == mediafile::MEDIA_OK) {
            Integer Size = 0;
            if (mediafile::MediaStreamReadFormat(S, 0, nullptr, &Size) != mediafile::MEDIA_OK || Size < 18)
                __builtin_trap();
            std::vector<Byte> Format(Size);
            if (mediafile::MediaStreamReadFormat(S, 0, Format.data(), &Size) != mediafile::MEDIA_OK)
                __builtin_trap();
            Decode(Format, S);
            mediafile::MediaStreamRelease(S);
        }
        mediafile::MediaFileRelease(File);
    }
    mediafile::MediaExit();
    return 0;
}
