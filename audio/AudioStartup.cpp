/*
 * Starts the streaming framework, then initializes the audio units in a fixed order; shut-down
 * runs in reverse, finalizing the player class before streaming shuts down.
 */
#include "audio/AudioStartup.h"

#include "audio/SNAudioCompressor.h"
#include "audio/SNAudioDecompressor.h"
#include "audio/SNAudioOut.h"
#include "audio/SNStreamTypes.h"
#include "audio/SNWavePlayer.h"
#include "streaming/StreamingStartup.h"

void AudioUnitsStartup() {
    SNStreamTypesInitialization();
    SNAudioOutInitialization();
    SNAudioCompressorInitialization();
    SNAudioDecompressorInitialization();
    SNWavePlayerInitialization();
}

// SNStreamTypes has nothing to finalize; the player class is unregistered.
void AudioUnitsShutdown() { SNWavePlayerFinalization(); }

void AudioStartup() {
    StreamingStartup();
    AudioUnitsStartup();
}

void AudioShutdown() {
    AudioUnitsShutdown();
    StreamingShutdown();
}
