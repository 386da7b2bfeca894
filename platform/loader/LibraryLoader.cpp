#include "platform/loader/LibraryLoader.h"

#include <dlfcn.h>

namespace platform {

LibraryHandle OpenLibrary(const char* fileName) {
    if (!fileName) return nullptr;
    // RTLD_LOCAL keeps the exports of one optional library from satisfying
    // the look-ups of another that happens to export the same names.
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* FindLibraryExport(LibraryHandle library, const char* exportName) {
    if (!library || !exportName) return nullptr;
    return dlsym(library, exportName);
}

bool CloseLibrary(LibraryHandle library) {
    if (!library) return false;
    return dlclose(library) == 0;
}

} // namespace platform
