// Start-up and shut-down of the buffer streaming layer: the framework's
// start-up, then the buffer stream types and converters (DFStreamTypes) and
// the generic filter classes (DFGenericFilter);
// shut-down in reverse. Main thread, once per start-up.
#pragma once

void StreamingStartup();
void StreamingShutdown();
