#include "audio/AudioStartup.h"

#include "audio/SNAudioCompressor.h"
#include "audio/SNAudioDecompressor.h"
#include "audio/SNAudioOut.h"
#include "audio/SNStreamTypes.h"
#include "streaming/StreamingStartup.h"

void AudioUnitsStartup() {
    SNStreamTypesInitialization();
    SNAudioOutInitialization();
    SNAudioCompressorInitialization();
    SNAudioDecompressorInitialization();
}

// SNStreamTypes has nothing to finalize.
void AudioUnitsShutdown() {}

void AudioStartup() {
    StreamingStartup();
    AudioUnitsStartup();
}

void AudioShutdown() {
    AudioUnitsShutdown();
    StreamingShutdown();
}
