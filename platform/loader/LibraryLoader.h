// Loading an optional shared library by its file name, looking up its
// exports by name and releasing it.
//
// The file name is passed to the system loader as it stands, so a name
// without a directory is searched along the system's library search path.
// A library that cannot be loaded is not an error: the caller gets a null
// handle and carries on without it. Nothing here reports or raises.
//
// Ownership: a handle from OpenLibrary belongs to the caller until it is
// passed to CloseLibrary. Entry addresses stay valid only while the library
// is loaded.
// Threads: callable from any thread; the callers in this system load and
// release only during start-up and shut-down on the main thread.
#pragma once

namespace platform {

// Opaque handle of a loaded library; null means "not loaded".
using LibraryHandle = void*;

// Loads the library with this file name; null when it cannot be loaded.
LibraryHandle OpenLibrary(const char* fileName);

// The address of the export of this name; null when the handle is null or
// the library has no such export.
void* FindLibraryExport(LibraryHandle library, const char* exportName);

// Releases a loaded library; true when the release succeeded. A null handle
// does nothing and gives false.
bool CloseLibrary(LibraryHandle library);

} // namespace platform
