// Loaders of the three DirectX libraries (DirectDraw, DirectSound,
// Direct3D 9). Start-up loads them and shut-down releases them; nothing calls
// the looked-up entries. A library stays loaded only when its key export is
// present. Where the libraries do not exist (every system but Windows) the
// loads fail quietly and nothing else changes.
//
// Ownership: this unit owns the three handles; the entry addresses are valid
// while their library is loaded and null otherwise.
// Threads: main thread, during start-up and shut-down only.
#pragma once

#include <array>

inline constexpr const char* kDirectDrawFile = "ddraw.dll";
inline constexpr const char* kDirectSoundFile = "dsound.dll";
inline constexpr const char* kDirect3D9File = "d3d9.dll";

// Load: true when the library is (or already was) loaded and has its key
// export. Free: true when the library was not loaded or its release worked.
bool LoadDirectDraw();
bool LoadDirectSound();
bool LoadDirect3D9();
bool FreeDirectDraw();
bool FreeDirectSound();
bool FreeDirect3D9();
bool DirectDrawLoaded();
bool DirectSoundLoaded();
bool Direct3D9Loaded();

// The looked-up entries, one per export of the library's list, in list order
// (an export listed twice has two entries holding the same address).
const std::array<void*, 9>& DirectDrawEntries();
const std::array<void*, 13>& DirectSoundEntries();
const std::array<void*, 1>& Direct3D9Entries();
