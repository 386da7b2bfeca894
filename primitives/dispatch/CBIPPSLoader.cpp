/*
 * Opens the signal and core libraries into two process-wide handles, each only while its handle is
 * null, then binds the rows of the SignalLibraries step. That binding reads the handles at that
 * moment. Freeing releases only the signal library; each resolver looks in one library.
 */
#include "primitives/dispatch/CBIPPSLoader.h"

#include "platform/loader/LibraryLoader.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

namespace {
platform::LibraryHandle gSignalLibrary = nullptr; // main thread, start-up and shut-down only
platform::LibraryHandle gCoreLibrary = nullptr;   // main thread, start-up only
} // namespace

void LoadSignalLibraries() {
    if (!gSignalLibrary) gSignalLibrary = platform::OpenLibrary(kSignalLibraryFile);
    if (!gCoreLibrary) gCoreLibrary = platform::OpenLibrary(kCoreLibraryFile);
    // Binding comes after both opens so that this step's rows can find their exports. It runs on
    // every call, even when both handles were already set.
    BindProcessPrimitiveStep(PrimitiveBindStep::SignalLibraries);
}

void FreeSignalLibraries() {
    // The core handle stays set, so CoreLibraryHandle still returns it and a later load does not
    // open it again.
    if (!gSignalLibrary) return;
    platform::CloseLibrary(gSignalLibrary);
    gSignalLibrary = nullptr;
}

void* ResolveSignalEntry(const char* entry) {
    return platform::FindLibraryExport(gSignalLibrary, entry);
}
void* ResolveCoreEntry(const char* entry) {
    return platform::FindLibraryExport(gCoreLibrary, entry);
}

void* SignalLibraryHandle() {
    return gSignalLibrary;
}
void* CoreLibraryHandle() {
    return gCoreLibrary;
}

std::int32_t builtin::ippGetCpuType() {
    return 0;
}
