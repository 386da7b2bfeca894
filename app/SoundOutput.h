// Where the program's sound goes. The wave-out layer's mapper plays on the
// target its setting names (PN_WAVEOUT, see platform/waveout); without a
// setting it would fall back to a silent null output when no sound device
// opens. The program prefers a WAV file then, so the sound can be heard
// afterwards: ChooseSoundOutput probes the default ALSA device and, when it
// does not open, points the mapper at AFallbackPath.
//
// Threads: main thread, before the audio output opens its device.
#pragma once

#include <string>

struct TSoundOutput {
    std::string Target;      // the mapper's target, as the layer writes it
    std::string Description; // for the user: "the ALSA device default", "the WAV file /x.wav"
    // A WAV file that standard output or standard error writes to
    // (PN_WAVEOUT=file:/dev/stdout > out.wav 2>&1): what the program printed
    // on that stream would land among the samples.
    bool IsStandardOutput = false;
    bool IsStandardError = false;
};

TSoundOutput ChooseSoundOutput(const std::string& AFallbackPath);

// The user's description of a mapper target.
std::string DescribeSoundTarget(const std::string& ATarget);
