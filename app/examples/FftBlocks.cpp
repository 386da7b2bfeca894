// The peak frequency of each block of 4096 frames of a WAV file, found with
// the real FFT of the primitive table: one line per whole block,
//
//     block 0: 441.43 Hz
//
// the frequency of the strongest bin but the constant one (bin width: the
// rate / 4096). A last block shorter than 4096 frames is left out. The file
// must be 16-bit PCM; of several channels the first is analysed.
//
//     FftBlocks FILE.wav
//
// The program uses the primitive table and the media file layer alone: it
// links AudioStreaming::primitives and AudioStreaming::platform_mediafile,
// and PrimitivesStartup() binds the table before the first primitive call.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/core/PlatformWaveFormat.h"
#include "platform/mediafile/MediaFile.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "primitives/dispatch/PrimitiveStartup.h"
#include "primitives/signal/SignalFft.h"

using namespace platform::mediafile;

namespace {

constexpr std::int32_t kOrder = 12;
constexpr std::int32_t kBlock = 1 << kOrder;

// True when a primitive succeeded; otherwise says which one failed.
bool Succeeded(std::int32_t AStatus, const char* APrimitive) {
    if (AStatus == StatusOk)
        return true;
    const char* Name = PrimitiveStatusName(AStatus);
    std::fprintf(stderr, "FftBlocks: %s returned %s\n", APrimitive, Name ? Name : "an unknown status");
    return false;
}

// Prints one line per whole block of AStream; false when a primitive failed.
bool PrintBlockPeaks(MediaStream* AStream, const MediaStreamInfo& AInfo, const WAVEFORMATEX& AFormat) {
    FftSpec* Spec = nullptr;
    if (!Succeeded(Primitives.ippsFFTInitAlloc_R_64f(&Spec, kOrder, kFftNoDivByAny, 0), "ippsFFTInitAlloc_R_64f"))
        return false;
    const int Channels = AFormat.nChannels;
    std::vector<std::int16_t> Frames(std::size_t(kBlock) * Channels);
    std::vector<std::int16_t> FirstChannel(kBlock);
    std::vector<double> Samples(kBlock);
    // The real transform's result: bins 0 to kBlock / 2 as complex pairs.
    std::vector<TPNRealComplex> Spectrum(kBlock / 2 + 1);
    std::vector<double> Power(kBlock / 2 + 1);
    bool Ok = true;
    for (Integer Block = 0; Ok; ++Block) {
        Integer Read = 0;
        if (MediaStreamRead(AStream, AInfo.Start + Block * kBlock, kBlock, Frames.data(),
                            Integer(Frames.size() * sizeof(std::int16_t)), nullptr, &Read) != MEDIA_OK ||
            Read < kBlock)
            break;
        for (int I = 0; I < kBlock; ++I)
            FirstChannel[I] = Frames[std::size_t(I) * Channels];
        double Peak = 0;
        std::int32_t Bin = 0;
        Ok = Succeeded(Primitives.ippsConvert_16s64f_Sfs(FirstChannel.data(), Samples.data(), kBlock, 0),
                       "ippsConvert_16s64f_Sfs") &&
             Succeeded(Primitives.ippsFFTFwd_RToCCS_64f(Samples.data(), &Spectrum[0].re, Spec, nullptr),
                       "ippsFFTFwd_RToCCS_64f") &&
             Succeeded(Primitives.ippsPowerSpectr_64fc(Spectrum.data(), Power.data(), kBlock / 2 + 1),
                       "ippsPowerSpectr_64fc") &&
             // From bin 1 on: the constant part is no frequency.
             Succeeded(Primitives.ippsMaxIndx_64f(Power.data() + 1, kBlock / 2, &Peak, &Bin), "ippsMaxIndx_64f");
        if (Ok)
            std::printf("block %d: %.2f Hz\n", Block, (Bin + 1) * double(AFormat.nSamplesPerSec) / kBlock);
    }
    return Succeeded(Primitives.ippsFFTFree_R_64f(Spec), "ippsFFTFree_R_64f") && Ok;
}

// 0 when every block was analysed, 1 when the file cannot be read as 16-bit
// PCM or a primitive failed.
int AnalyseFile(const char* AFileName) {
    MediaFile* File = nullptr;
    if (MediaFileOpen(&File, AFileName, MEDIA_MODE_READ) != MEDIA_OK) {
        std::fprintf(stderr, "FftBlocks: %s: %s\n", AFileName, MediaLastErrorText());
        return 1;
    }
    MediaStream* Stream = nullptr;
    MediaStreamInfo Info;
    WAVEFORMATEX Format{};
    Integer FormatSize = sizeof Format;
    int Result = 1;
    if (MediaFileGetStream(File, &Stream, StreamTypeAudio, 0) != MEDIA_OK ||
        MediaStreamGetInfo(Stream, &Info, sizeof Info) != MEDIA_OK ||
        MediaStreamReadFormat(Stream, 0, &Format, &FormatSize) != MEDIA_OK || Format.wFormatTag != WAVE_FORMAT_PCM ||
        Format.wBitsPerSample != 16)
        std::fprintf(stderr, "FftBlocks: %s: not a 16-bit PCM WAV file\n", AFileName);
    else if (PrintBlockPeaks(Stream, Info, Format))
        Result = 0;
    if (Stream)
        MediaStreamRelease(Stream);
    MediaFileRelease(File);
    return Result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: FftBlocks FILE.wav\n");
        return 2;
    }
    PrimitivesStartup();
    MediaInit();
    const int Result = AnalyseFile(argv[1]);
    MediaExit();
    PrimitivesShutdown();
    return Result;
}
