// Start-up and shut-down of the framework's units, in link order: PNPins
// (process-wide objects), GpBridge (graphics), PNStdTypes (standard stream
// types and converters); shut-down runs their finalizations in reverse. The
// main thread is recorded first. Each runs once per start-up.
//
// Threads: main thread, before any component exists / after all are gone.
#pragma once

void FrameworkStartup();
void FrameworkShutdown();
