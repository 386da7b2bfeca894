// Encode + decode throughput of mu-law and IMA ADPCM (16-bit stereo 11025 Hz)
// and 44100 -> 11025 Hz conversion (16-bit stereo), through the codec layer,
// each beside the sox command doing the same on the same data (a WAV file in
// the temporary folder, output to /dev/null). The sox times include starting
// the program and reading the file; the data is long (60 s) so that the
// conversion dominates. Ratios (our time / sox's time) are printed after the
// table; below 1 we are faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "platform/acm/AudioCompression.h"
#include "platform/acm/AudioCompressionDrivers.h"

namespace acm = platform::acm;

namespace {

// Each generated signal lasts this many seconds. At 11025 Hz that is 661,500 stereo frames
// (2,646,000 bytes); at 44100 Hz it is 2,646,000 frames (10,584,000 bytes).
constexpr Cardinal Seconds = 60;

// Copies exactly sizeof F bytes of the format header into a byte vector. That makes a built format
// the same kind of object as the blocks drivers return, so both can be handed to Convert and
// SoxFiles::Wave.
std::vector<Byte> Block(const acm::WaveFormatEx& F) {
    const auto* P = reinterpret_cast<const Byte*>(&F);
    return {P, P + sizeof F};
}
// Walks every registered driver that lists ATag and returns the first of its standard formats with
// matching channels and rate. If none matches, the run aborts rather than measuring some other
// format.
std::vector<Byte> StandardFormat(Word ATag, Word AChannels, Cardinal ARate) {
    for (const auto& D : acm::RegisteredDrivers())
        for (Word Tag : D->FormatTags())
            if (Tag == ATag)
                for (const auto& B : D->StandardFormats(ATag)) {
                    // Each standard format block is read as starting with a WaveFormatEx header.
                    const auto* F = reinterpret_cast<const acm::WaveFormatEx*>(B.data());
                    if (F->nChannels == AChannels && F->nSamplesPerSec == ARate)
                        return B;
                }
    std::abort();
}
// Mu-law is described by hand rather than looked up: an 8-bit PCM header with only the format tag
// replaced.
std::vector<Byte> MuLaw(Word AChannels, Cardinal ARate) {
    acm::WaveFormatEx F = acm::MakePcm(AChannels, ARate, 8);
    F.wFormatTag = acm::TagMuLaw;
    return Block(F);
}

// Interleaved 16-bit stereo: two tones and a little noise.
std::vector<Byte> Music(Cardinal ARate) {
    const std::size_t Frames = std::size_t(ARate) * Seconds;
    std::vector<std::int16_t> S(Frames * 2);
    std::uint32_t Seed = 12345;
    for (std::size_t I = 0; I < Frames; ++I) {
        // A linear congruential step, so the noise is the same on every run and in every file sox
        // reads.
        Seed = Seed * 1664525u + 1013904223u;
        const double T = double(I) / ARate;
        // The top 12 bits give 0..4095, centred to -2048..2047. The peaks are 12000 + 2048 and
        // 9000 + 2048, so both channels stay inside int16 without wrapping.
        const double Noise = double(int(Seed >> 20) - 2048);
        S[2 * I] = std::int16_t(12000 * std::sin(2 * M_PI * 440 * T) + Noise);
        S[2 * I + 1] = std::int16_t(9000 * std::sin(2 * M_PI * 660 * T) - Noise);
    }
    // The samples are copied as bytes in host order, four bytes per stereo frame.
    std::vector<Byte> B(S.size() * 2);
    std::memcpy(B.data(), S.data(), B.size());
    return B;
}

// Converts AInput in blocks of ABlockBytes through a new stream, START first and END last.
std::size_t Convert(const std::vector<Byte>& AFrom, const std::vector<Byte>& ATo, const std::vector<Byte>& AInput,
                    std::size_t ABlockBytes, std::vector<Byte>* AOutput) {
    // Any failure to open the stream aborts, so a benchmark never times a conversion that did not
    // happen.
    acm::HAcmStream S = nullptr;
    if (acm::StreamOpen(&S, reinterpret_cast<const acm::WaveFormatEx*>(AFrom.data()),
                        reinterpret_cast<const acm::WaveFormatEx*>(ATo.data()), 0) != acm::AcmResult::Ok)
        std::abort();
    std::vector<Byte> Dst;
    std::size_t Total = 0;
    // The bound is <= so that a last block always carries END, even an empty one. With 8192 bytes
    // in 4096-byte blocks the passes are at 0, 4096 and 8192, and the third converts 0 bytes with
    // END. The 11025 Hz music in 4096-byte blocks ends at 2,641,920 with 4080 bytes.
    for (std::size_t Pos = 0; Pos <= AInput.size(); Pos += ABlockBytes) {
        const bool Last = Pos + ABlockBytes > AInput.size();
        const Cardinal N = Cardinal(Last ? AInput.size() - Pos : ABlockBytes);
        Cardinal Need = 0;
        (void)acm::StreamSize(S, N, &Need, acm::ACM_STREAMSIZEF_SOURCE);
        // The destination buffer only grows (to at least Need + 1) and is reused by every block.
        if (Dst.size() < Need + 1)
            Dst.resize(Need + 1);
        acm::StreamHeader H;
        H.StructSize = sizeof H;
        H.Source = const_cast<Byte*>(AInput.data() + Pos);
        H.SourceLength = N;
        H.Destination = Dst.data();
        H.DestinationLength = Cardinal(Dst.size());
        (void)acm::StreamPrepareHeader(S, &H);
        (void)acm::StreamConvert(S, &H, (Pos == 0 ? acm::ACM_STREAMCONVERTF_START : 0) |
                                            (Last ? acm::ACM_STREAMCONVERTF_END : 0));
        (void)acm::StreamUnprepareHeader(S, &H);
        // Sums the bytes each block actually produced, which can be fewer than the buffer holds.
        Total += H.DestinationLengthUsed;
        // With a null AOutput the output is only counted, not kept.
        if (AOutput)
            AOutput->insert(AOutput->end(), Dst.begin(), Dst.begin() + H.DestinationLengthUsed);
        if (Last)
            break;
    }
    (void)acm::StreamClose(S);
    return Total;
}

// The temporary WAV files sox reads.
class SoxFiles {
public:
    // The folder name carries the process id, so two runs at once use different folders.
    SoxFiles() : FDir(std::filesystem::temp_directory_path() / ("codec_bench_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(FDir);
    }
    // The single instance is a function static, so its folder and every file in it are removed at
    // program exit.
    ~SoxFiles() { std::filesystem::remove_all(FDir); }
    // Writes a minimal RIFF file: the header, a fmt chunk holding AFormat as given, and a data
    // chunk. The RIFF size counts "WAVE" (4), each chunk's 8-byte header and both payloads.
    std::string Wave(const std::string& AName, const std::vector<Byte>& AFormat, const std::vector<Byte>& AData) {
        const std::string Path = (FDir / AName).string();
        std::ofstream F(Path, std::ios::binary);
        auto U32 = [&](std::uint32_t V) { F.write(reinterpret_cast<const char*>(&V), 4); };
        F.write("RIFF", 4);
        U32(Cardinal(4 + 8 + AFormat.size() + 8 + AData.size()));
        F.write("WAVEfmt ", 8);
        U32(Cardinal(AFormat.size()));
        F.write(reinterpret_cast<const char*>(AFormat.data()), std::streamsize(AFormat.size()));
        F.write("data", 4);
        U32(Cardinal(AData.size()));
        F.write(reinterpret_cast<const char*>(AData.data()), std::streamsize(AData.size()));
        return Path;
    }
    // Only builds the name inside the folder, for files sox itself creates.
    std::string Path(const std::string& AName) const { return (FDir / AName).string(); }

private:
    std::filesystem::path FDir;
};

// Made on first use, so the folder exists from the first sox benchmark on.
SoxFiles& Files() {
    static SoxFiles F;
    return F;
}
// Generated once and shared by our encoders and the input file sox reads.
const std::vector<Byte>& Music11025() {
    static const std::vector<Byte> M = Music(11025);
    return M;
}
const std::vector<Byte>& Music44100() {
    static const std::vector<Byte> M = Music(44100);
    return M;
}

// Each iteration encodes 11025 Hz PCM into ACodec in 4096-byte blocks, then decodes that output
// back to PCM in 2048-byte blocks.
void Ours(benchmark::State& AState, const std::vector<Byte>& ACodec) {
    const auto Pcm = Block(acm::MakePcm(2, 11025, 16));
    const auto& In = Music11025();
    std::vector<Byte> Coded;
    for (auto _ : AState) {
        // Cleared each time, so every decode reads only this iteration's encoding.
        Coded.clear();
        Convert(Pcm, ACodec, In, 4096, &Coded);
        benchmark::DoNotOptimize(Convert(ACodec, Pcm, Coded, 2048, nullptr));
    }
    // Items are frames, four bytes each: 661,500 per iteration.
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * std::int64_t(In.size() / 4));
}
void BM_OursMuLaw(benchmark::State& AState) { Ours(AState, MuLaw(2, 11025)); }
// The IMA ADPCM format comes from a driver's own standard list, unlike mu-law.
void BM_OursImaAdpcm(benchmark::State& AState) { Ours(AState, StandardFormat(acm::TagImaAdpcm, 2, 11025)); }

// 44100 to 11025 Hz in 16384-byte blocks; the output is only counted.
void BM_OursResample(benchmark::State& AState) {
    const auto From = Block(acm::MakePcm(2, 44100, 16)), To = Block(acm::MakePcm(2, 11025, 16));
    for (auto _ : AState)
        benchmark::DoNotOptimize(Convert(From, To, Music44100(), 16384, nullptr));
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * std::int64_t(Music44100().size() / 4));
}

// Times a shell command per iteration (manual time).
void TimeCommand(benchmark::State& AState, const std::string& ACommand, std::size_t AFrames) {
    // Checked once, before any timing, so a missing sox skips the benchmark instead of failing it.
    if (std::system("sox --version > /dev/null 2>&1") != 0) {
        AState.SkipWithError("sox is not installed");
        return;
    }
    for (auto _ : AState) {
        const auto Start = std::chrono::steady_clock::now();
        if (std::system(ACommand.c_str()) != 0) {
            AState.SkipWithError(("failed: " + ACommand).c_str());
            return;
        }
        // Wall-clock time of the whole shell command, including starting sox and reading the file.
        AState.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
    }
    // Frames per iteration, the same unit our benchmarks report.
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * std::int64_t(AFrames));
}

// The input file is written before timing starts. The command encodes it to AName, then decodes
// that file to /dev/null, mirroring Ours.
void Sox(benchmark::State& AState, const char* AEncoding, const char* AName) {
    const std::string In = Files().Wave("in11025.wav", Block(acm::MakePcm(2, 11025, 16)), Music11025());
    const std::string Coded = Files().Path(AName);
    TimeCommand(AState,
                "sox -D " + In + " " + AEncoding + " " + Coded + " && sox -D " + Coded +
                    " -t wav -e signed-integer -b 16 /dev/null",
                Music11025().size() / 4);
}
void BM_SoxMuLaw(benchmark::State& AState) { Sox(AState, "-e u-law", "mulaw.wav"); }
void BM_SoxImaAdpcm(benchmark::State& AState) { Sox(AState, "-e ima-adpcm", "ima.wav"); }
// The input and the output rate match BM_OursResample.
void BM_SoxResample(benchmark::State& AState) {
    const std::string In = Files().Wave("in44100.wav", Block(acm::MakePcm(2, 44100, 16)), Music44100());
    TimeCommand(AState, "sox -D " + In + " -t wav /dev/null rate 11025", Music44100().size() / 4);
}

// Our benchmarks pick their own iteration counts; each sox one runs five times on manual time.
BENCHMARK(BM_OursMuLaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxMuLaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_OursImaAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxImaAdpcm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_OursResample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxResample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

// Each entry names a printed row, our benchmark and the sox benchmark, by the names registered
// above.
int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         "our time / sox's time on the same 60 s of 16-bit stereo (below 1: we are faster)",
                         {{"mu-law encode + decode", "BM_OursMuLaw", "BM_SoxMuLaw"},
                          {"IMA ADPCM encode + decode", "BM_OursImaAdpcm", "BM_SoxImaAdpcm"},
                          {"44100 -> 11025 Hz", "BM_OursResample", "BM_SoxResample"}});
}
