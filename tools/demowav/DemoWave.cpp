/*
 * Synthesises a looping two-bar tune and writes it as a canonical 16-bit PCM WAVE file. DemoMusic
 * computes each frame from its time alone: the melody on the left channel, a bass root with its
 * fifth on the right, both made by Pluck at frequencies from NoteHz and scaled to 16-bit samples.
 * WriteWaveFile builds the 44-byte header and the little-endian samples in one buffer and writes
 * it at once.
 */
#include "tools/demowav/DemoWave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Equal-tempered frequency of a MIDI note number.
double NoteHz(int ANote) { return 440.0 * std::pow(2.0, (ANote - 69) / 12.0); }

// A plucked tone: fundamental and two overtones under a fast attack and an
// exponential decay; AT is the time since the note began, in seconds.
double Pluck(double AHz, double AT, double ADecay) {
    // The attack rises linearly over the first 5 ms, e.g. AT=0.0025 gives 0.5, and stays at 1
    // after.
    const double Attack = std::min(1.0, AT / 0.005);
    const double Envelope = Attack * std::exp(-AT / ADecay);
    const double W = 2 * std::numbers::pi * AHz * AT;
    // Dividing by 1.55, the sum of the amplitudes 1 + 0.4 + 0.15, keeps the tone within -1 to 1.
    return Envelope * (std::sin(W) + 0.4 * std::sin(2 * W) + 0.15 * std::sin(3 * W)) / 1.55;
}

// Two bars of a melody (eighth notes) and its bass (half notes), repeated.
constexpr std::array<int, 16> Melody = {72, 76, 79, 84, 83, 79, 76, 74, 72, 77, 81, 84, 83, 79, 74, 71};
constexpr std::array<int, 4> Bass = {48, 53, 55, 43};
constexpr double Eighth = 0.25; // seconds

} // namespace

std::vector<std::int16_t> DemoMusic(std::uint32_t AFrames, std::uint32_t ARate, std::uint16_t AChannels) {
    std::vector<std::int16_t> Samples;
    Samples.reserve(std::size_t(AFrames) * AChannels);
    for (std::uint32_t I = 0; I < AFrames; ++I) {
        const double T = double(I) / ARate;
        // At 11025 Hz, frame 3000 is T≈0.272 s, so Step is 1 and InNote≈0.022 s; the melody index
        // wraps after 16 eighths, every 4 s.
        const auto Step = static_cast<std::size_t>(T / Eighth);
        const double InNote = T - Step * Eighth;
        const double Left = Pluck(NoteHz(Melody[Step % Melody.size()]), InNote, 0.12);

        // The bass changes every four eighths (1 s) and cycles through four roots; the second tone
        // is seven semitones above the root.
        const auto BassStep = static_cast<std::size_t>(T / (4 * Eighth));
        const double InBass = T - BassStep * 4 * Eighth;
        const int Root = Bass[BassStep % Bass.size()];
        const double Right = 0.7 * Pluck(NoteHz(Root), InBass, 0.6) + 0.3 * Pluck(NoteHz(Root + 7), InBass, 0.4);

        // Left stays within ±1 and Right within 0.7 + 0.3 = 1, so scaling by 20000 keeps every
        // sample inside the int16 range.
        auto ToSample = [](double AValue) { return static_cast<std::int16_t>(std::lround(AValue * 20000.0)); };
        if (AChannels == 1) {
            Samples.push_back(ToSample(0.5 * (Left + Right)));
        } else {
            Samples.push_back(ToSample(Left));
            Samples.push_back(ToSample(Right));
            // Channels beyond the second carry silence.
            for (std::uint16_t C = 2; C < AChannels; ++C)
                Samples.push_back(0);
        }
    }
    return Samples;
}

bool WriteWaveFile(const std::string& APath, const std::vector<std::int16_t>& ASamples, std::uint32_t ARate,
                   std::uint16_t AChannels) {
    std::FILE* F = std::fopen(APath.c_str(), "wb");
    if (!F)
        return false;
    const std::uint32_t DataBytes = static_cast<std::uint32_t>(ASamples.size() * 2);
    const std::uint16_t Align = static_cast<std::uint16_t>(AChannels * 2);
    std::vector<std::uint8_t> H;
    auto Put = [&H](std::uint32_t AValue, int ABytes) {
        for (int B = 0; B < ABytes; ++B)
            H.push_back(static_cast<std::uint8_t>(AValue >> (8 * B)));
    };
    auto Tag = [&H](const char* ATag) { H.insert(H.end(), ATag, ATag + 4); };
    Tag("RIFF");
    // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk, 8
    // for the data header, then the data; e.g. one second of stereo at 11025 Hz gives 36 + 44100.
    Put(36 + DataBytes, 4);
    Tag("WAVE");
    Tag("fmt ");
    Put(16, 4);
    Put(1, 2); // PCM
    Put(AChannels, 2);
    Put(ARate, 4);
    // Byte rate is rate times block align, e.g. 11025 x 4 = 44100 for stereo.
    Put(ARate * Align, 4);
    Put(Align, 2);
    Put(16, 2);
    Tag("data");
    Put(DataBytes, 4);
    for (std::int16_t S : ASamples)
        Put(static_cast<std::uint16_t>(S), 2);
    const bool Written = std::fwrite(H.data(), 1, H.size(), F) == H.size();
    // The file is closed even if the write fell short; a failed close also yields false.
    return std::fclose(F) == 0 && Written;
}
