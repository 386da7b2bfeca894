// What every player test program starts before its tests: the audio units
// (stream types, the block pool, the buffer types) and the primitive table
// bound to its built-ins.
#include "audio/AudioStartup.h"
#include "tests/support/BufferPinSupport.h"
#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

const auto* Env = ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&AudioStartup, &AudioShutdown>);

} // namespace
