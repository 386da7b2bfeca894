/*
 * Packs the build's version macros into one TAudioStreamingVersion value.
 */
#include "AudioStreamingVersion.h"

TAudioStreamingVersion AudioStreamingVersion() {
    return {AUDIOSTREAMING_VERSION_MAJOR, AUDIOSTREAMING_VERSION_MINOR, AUDIOSTREAMING_VERSION_PATCH,
            AUDIOSTREAMING_VERSION_STRING};
}
