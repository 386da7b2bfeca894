// The demo's sound: a short piece in two voices, generated rather than
// recorded, and a writer of 16-bit PCM WAVE files.
//
// DemoMusic gives interleaved 16-bit frames: a melody of plucked notes on the
// left channel and a slower bass line with a sustained fifth on the right, so
// the two channels differ everywhere. Mono takes the mix of both voices.
//
// Threads: pure functions; WriteWaveFile writes one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// AFrames frames at ARate Hz with AChannels (1 or 2) channels, interleaved.
std::vector<std::int16_t> DemoMusic(std::uint32_t AFrames, std::uint32_t ARate, std::uint16_t AChannels);

// Writes a canonical 44-byte-header PCM WAVE file; false when the file cannot
// be written.
bool WriteWaveFile(const std::string& APath, const std::vector<std::int16_t>& ASamples, std::uint32_t ARate,
                   std::uint16_t AChannels);
