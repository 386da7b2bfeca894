// Start-up and shut-down of the audio layer: the streaming start-up (the
// framework, then the buffer stream types), then the audio units (the audio
// stream type and its converters, SNStreamTypes; the audio output, the codec
// components and the player class); shut-down in reverse. Main thread, once
// per start-up.
//
// AudioUnitsStartup/AudioUnitsShutdown run the audio units alone, for a
// start-up sequence that places them between other steps.
#pragma once

void AudioStartup();
void AudioShutdown();

void AudioUnitsStartup();
void AudioUnitsShutdown();
