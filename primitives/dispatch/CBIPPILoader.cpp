/*
 * Keeps the process's handles to the image and colour libraries. Loading opens each one only while
 * its handle is null and binds no slots, so a step bound before the load sees both handles as
 * null. Freeing closes colour before image and clears both.
 */
#include "primitives/dispatch/CBIPPILoader.h"

#include "platform/loader/LibraryLoader.h"

namespace {
platform::LibraryHandle gImageLibrary = nullptr;  // main thread, start-up and shut-down only
platform::LibraryHandle gColourLibrary = nullptr; // main thread, start-up and shut-down only
} // namespace

void LoadImageLibraries() {
    if (!gImageLibrary) gImageLibrary = platform::OpenLibrary(kImageLibraryFile);
    if (!gColourLibrary) gColourLibrary = platform::OpenLibrary(kColourLibraryFile);
}

void FreeImageLibraries() {
    if (gColourLibrary) platform::CloseLibrary(gColourLibrary);
    gColourLibrary = nullptr;
    if (gImageLibrary) platform::CloseLibrary(gImageLibrary);
    gImageLibrary = nullptr;
}

void* ResolveImageEntry(const char* entry) {
    // A name that both libraries export resolves to the image library's address.
    if (void* address = platform::FindLibraryExport(gImageLibrary, entry)) return address;
    return platform::FindLibraryExport(gColourLibrary, entry);
}

void* ImageLibraryHandle() {
    return gImageLibrary;
}
void* ColourLibraryHandle() {
    return gColourLibrary;
}
