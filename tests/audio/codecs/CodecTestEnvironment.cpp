// Start-up of the codec test program, once: the audio start-up chain (stream
// types, codec filter classes) and the primitive table.
#include "audio/AudioStartup.h"
#include "tests/support/BufferPinSupport.h"
#include "tests/support/PrimitiveTableSupport.h"

namespace {
const auto* Env = ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&AudioStartup, &AudioShutdown>);
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;
} // namespace
