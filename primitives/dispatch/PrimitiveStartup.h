// Start-up and shut-down of the process-wide primitive table, every step in
// the program's order: the signal and core libraries (and the core library's
// slot), the image and colour libraries, the six binding steps in link order,
// then the norm slot. Shut-down releases the libraries in reverse.
//
// Threads: main thread, once per start-up, before any caller of `Primitives`.
#pragma once

void PrimitivesStartup();
void PrimitivesShutdown();
