#include "audio/AudioStartup.h"

#include "audio/SNStreamTypes.h"
#include "audio/SNWavePlayer.h"
#include "streaming/StreamingStartup.h"

void AudioStartup() {
    StreamingStartup();
    SNStreamTypesInitialization();
    SNWavePlayerInitialization();
}

// SNStreamTypes has nothing to finalize; the player class is unregistered.
void AudioShutdown() {
    SNWavePlayerFinalization();
    StreamingShutdown();
}
