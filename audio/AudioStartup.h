// Start-up and shut-down of the audio layer: the streaming start-up (the
// framework, then the buffer stream types), then the audio stream type and
// its converters (SNStreamTypes), then the player class (SNWavePlayer);
// shut-down in reverse. Main thread, once per
// start-up.
#pragma once

void AudioStartup();
void AudioShutdown();
