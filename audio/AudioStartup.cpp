#include "audio/AudioStartup.h"

#include "audio/SNStreamTypes.h"
#include "streaming/StreamingStartup.h"

void AudioStartup() {
    StreamingStartup();
    SNStreamTypesInitialization();
}

// SNStreamTypes has nothing to finalize.
void AudioShutdown() { StreamingShutdown(); }
