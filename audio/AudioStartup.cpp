#include "audio/AudioStartup.h"

#include "audio/SNAudioOut.h"
#include "audio/SNStreamTypes.h"
#include "streaming/StreamingStartup.h"

void AudioStartup() {
    StreamingStartup();
    SNStreamTypesInitialization();
    SNAudioOutInitialization();
}

// SNStreamTypes has nothing to finalize.
void AudioShutdown() { StreamingShutdown(); }
