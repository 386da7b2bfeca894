// Loader of the optional signal and core libraries and their resolvers.
//
// The libraries are optional: when a file cannot be loaded its handle stays
// null, nothing is reported and every slot that would have been sought there
// receives its built-in.
//
// Ownership: this unit owns the two handles. The signal library is released
// by FreeSignalLibraries at shut-down; the core library stays loaded.
// Threads: load and free run on the main thread during start-up and
// shut-down; the resolvers are called only by the binder during start-up.
#pragma once

#include <cstdint>

inline constexpr const char* kSignalLibraryFile = "ipps-5.1.dll";
inline constexpr const char* kCoreLibraryFile = "ippcore-5.1.dll";

// Start-up step: loads the signal library, then the core library, then
// binds the slot ippGetCpuType through ResolveCoreEntry.
void LoadSignalLibraries();

// Shut-down step: releases the signal library when it is loaded.
void FreeSignalLibraries();

// The export of this name in the signal (core) library; null when the
// library is not loaded or has no such export.
void* ResolveSignalEntry(const char* entry);
void* ResolveCoreEntry(const char* entry);

void* SignalLibraryHandle();
void* CoreLibraryHandle();

namespace builtin {
// Processor type as the core library reports it; the built-in stands for a
// processor the library does not recognise and returns 0.
std::int32_t ippGetCpuType();
} // namespace builtin
