// Start-up and shut-down of the buffer streaming layer: the framework's
// start-up, then the streaming units (the buffer stream types and converters,
// DFStreamTypes, and the generic filter classes, DFGenericFilter); shut-down
// in reverse. Main thread, once per start-up.
//
// StreamingUnitsStartup/StreamingUnitsShutdown run the streaming units alone,
// for a start-up sequence that places them between other steps.
#pragma once

void StreamingStartup();
void StreamingShutdown();

void StreamingUnitsStartup();
void StreamingUnitsShutdown();
