// demowav: writes the demo's sound as a 16-bit PCM WAVE file.
//
//     demowav OUTPUT [SECONDS [RATE [CHANNELS]]]
//
// Defaults: 6 seconds, 11025 Hz, 2 channels (the demo's "Demo.wav"). Exit
// status 0 on success, 1 when the file cannot be written, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/demowav/DemoWave.h"

namespace {

bool ParseNumber(const char* AText, unsigned long AMin, unsigned long AMax, unsigned long& AValue) {
    char* End = nullptr;
    AValue = std::strtoul(AText, &End, 10);
    return End != AText && *End == '\0' && AValue >= AMin && AValue <= AMax;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long Seconds = 6, Rate = 11025, Channels = 2;
    if (argc < 2 || argc > 5 || (argc > 2 && !ParseNumber(argv[2], 1, 3600, Seconds)) ||
        (argc > 3 && !ParseNumber(argv[3], 1000, 192000, Rate)) ||
        (argc > 4 && !ParseNumber(argv[4], 1, 2, Channels))) {
        std::fprintf(stderr, "usage: demowav OUTPUT [SECONDS [RATE [CHANNELS]]]\n"
                             "Writes the demo's sound (default 6 s, 11025 Hz, stereo) as 16-bit PCM.\n");
        return 2;
    }
    const auto Frames = static_cast<std::uint32_t>(Seconds * Rate);
    if (!WriteWaveFile(argv[1], DemoMusic(Frames, static_cast<std::uint32_t>(Rate), static_cast<std::uint16_t>(Channels)),
                       static_cast<std::uint32_t>(Rate), static_cast<std::uint16_t>(Channels))) {
        std::fprintf(stderr, "demowav: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
