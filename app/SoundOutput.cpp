/*
 * Decides where the demo's sound goes: a mapper setting already present is kept, otherwise the
 * default ALSA device is probed by opening and closing a PCM stream through the mapper, and a WAV
 * file is the fallback. The chosen target is then described for the user and checked against the
 * standard streams.
 */
#include "app/SoundOutput.h"

#include <filesystem>

#include "platform/waveout/PlatformWaveOut.h"

namespace {

// True when the mapper opens on ATarget with the demo's output format.
bool MapperOpens(const std::string& ATarget) {
    // The probe stores ATarget as the mapper setting before opening, so a successful probe leaves
    // it in place.
    WaveOutSetMapperSetting(ATarget);
    WAVEFORMATEX Format{};
    Format.wFormatTag = WAVE_FORMAT_PCM;
    Format.nChannels = 2;
    Format.nSamplesPerSec = 11025;
    Format.wBitsPerSample = 16;
    // Two 16-bit channels give 4 bytes per frame; 11025 frames x 4 = 44100 bytes per second.
    Format.nBlockAlign = 4;
    Format.nAvgBytesPerSec = 11025 * 4;
    HWAVEOUT Handle = nullptr;
    if (waveOutOpen(&Handle, WAVE_MAPPER, &Format, nullptr, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        return false;
    waveOutClose(Handle);
    return true;
}

} // namespace

std::string DescribeSoundTarget(const std::string& ATarget) {
    const auto Colon = ATarget.find(':');
    const std::string Kind = ATarget.substr(0, Colon);
    // Only the first colon splits: "alsa:hw:1" gives Kind "alsa" and Rest "hw:1"; "null" has no
    // colon, so Kind is the whole target.
    const std::string Rest = Colon == std::string::npos ? std::string() : ATarget.substr(Colon + 1);
    if (Kind == "file" || Kind == "filefast")
        return "the WAV file " + Rest;
    if (Kind == "alsa")
        return "the ALSA device " + Rest;
    if (Kind == "null")
        return "the null output (nothing audible)";
    return ATarget;
}

TSoundOutput ChooseSoundOutput(const std::string& AFallbackPath) {
    std::string Target = WaveOutMapperSetting();
    if (Target.empty()) {
        Target = "alsa:default";
        if (!MapperOpens(Target)) {
            // Made absolute so the description names the full path of the file.
            Target = "file:" + std::filesystem::absolute(AFallbackPath).string();
            WaveOutSetMapperSetting(Target);
        }
    }
    const TWaveOutStandardStreams Streams = WaveOutTargetStandardStreams(Target);
    return {Target, DescribeSoundTarget(Target), Streams.Output, Streams.Error};
}
