/*
 * Keeps one record per DirectX library: its file, a key export and the list of exports to look up.
 * Load opens the file once and fills one entry per listed name, in list order. It keeps the
 * library only when the key export's entry is non-null; otherwise it releases the library and
 * leaves handle and entries null. So the Loaded queries report true only for a library whose key
 * export was found.
 */
#include "primitives/dispatch/DirectXLoaders.h"

#include "platform/loader/LibraryLoader.h"

#include <cstddef>
#include <cstring>

namespace {

template <std::size_t N> struct OptionalLibrary {
    const char* file;
    const char* keyExport;
    std::array<const char*, N> exports;
    platform::LibraryHandle handle = nullptr; // main thread only
    std::array<void*, N> entries{};           // main thread only

    // Entries and handle are cleared even when the release fails, so the library then reads as not
    // loaded; the result reports only whether the release worked.
    bool Free() {
        if (!handle) return true;
        const bool released = platform::CloseLibrary(handle);
        entries.fill(nullptr);
        handle = nullptr;
        return released;
    }

    bool Load() {
        // A library that is already loaded is kept as is, and its entries are not looked up again.
        if (handle) return true;
        handle = platform::OpenLibrary(file);
        if (!handle) return false;
        void* key = nullptr;
        for (std::size_t i = 0; i < N; ++i) {
            entries[i] = platform::FindLibraryExport(handle, exports[i]);
            // The key is the entry found for the list item equal to keyExport. If keyExport is not
            // in the list, key stays null and every Load fails.
            if (std::strcmp(exports[i], keyExport) == 0) key = entries[i];
        }
        if (!key) {
            Free();
            return false;
        }
        return true;
    }
};

// The key DirectDrawCreate is list item 6. The sizes 9, 13 and 1 must equal those in the Entries
// accessors below, or the references they return do not compile.
OptionalLibrary<9> gDirectDraw{
    kDirectDrawFile,
    "DirectDrawCreate",
    {"DirectDrawEnumerateA", "DirectDrawEnumerateW", "DirectDrawEnumerateW",
     "DirectDrawEnumerateExA", "DirectDrawEnumerateExW", "DirectDrawEnumerateExW",
     "DirectDrawCreate", "DirectDrawCreateEx", "DirectDrawCreateClipper"}};

OptionalLibrary<13> gDirectSound{
    kDirectSoundFile,
    "DirectSoundCreate",
    {"DirectSoundCreate", "DirectSoundEnumerateW", "DirectSoundEnumerateA", "DirectSoundEnumerateW",
     "DirectSoundCaptureCreate", "DirectSoundCaptureEnumerateW", "DirectSoundCaptureEnumerateA",
     "DirectSoundCaptureEnumerateW", "DirectSoundCreate8", "DirectSoundCaptureCreate8",
     "DirectSoundFullDuplexCreate", "DirectSoundFullDuplexCreate", "GetDeviceID"}};

// With one listed export, the key is entries[0]; when Direct3DCreate9 is missing, the file is
// closed again and Load returns false.
OptionalLibrary<1> gDirect3D9{kDirect3D9File, "Direct3DCreate9", {"Direct3DCreate9"}};

} // namespace

bool LoadDirectDraw() {
    return gDirectDraw.Load();
}
bool LoadDirectSound() {
    return gDirectSound.Load();
}
bool LoadDirect3D9() {
    return gDirect3D9.Load();
}
bool FreeDirectDraw() {
    return gDirectDraw.Free();
}
bool FreeDirectSound() {
    return gDirectSound.Free();
}
bool FreeDirect3D9() {
    return gDirect3D9.Free();
}
bool DirectDrawLoaded() {
    return gDirectDraw.handle != nullptr;
}
bool DirectSoundLoaded() {
    return gDirectSound.handle != nullptr;
}
bool Direct3D9Loaded() {
    return gDirect3D9.handle != nullptr;
}
const std::array<void*, 9>& DirectDrawEntries() {
    return gDirectDraw.entries;
}
const std::array<void*, 13>& DirectSoundEntries() {
    return gDirectSound.entries;
}
const std::array<void*, 1>& Direct3D9Entries() {
    return gDirect3D9.entries;
}
