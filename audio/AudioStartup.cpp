#include "audio/AudioStartup.h"

#include "audio/SNAudioCompressor.h"
#include "audio/SNAudioDecompressor.h"
#include "audio/SNStreamTypes.h"
#include "streaming/StreamingStartup.h"

void AudioStartup() {
    StreamingStartup();
    SNStreamTypesInitialization();
    SNAudioCompressorInitialization();
    SNAudioDecompressorInitialization();
}

// SNStreamTypes has nothing to finalize.
void AudioShutdown() { StreamingShutdown(); }
