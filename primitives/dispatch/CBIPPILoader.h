// Loader of the optional image and colour libraries and their resolver.
//
// The libraries are optional: a file that cannot be loaded leaves its handle
// null, nothing is reported, and the slots sought there keep their built-ins.
//
// Ownership: this unit owns the two handles until FreeImageLibraries.
// Threads: main thread, during start-up and shut-down only.
#pragma once

inline constexpr const char* kImageLibraryFile = "ippi-5.1.dll";
inline constexpr const char* kColourLibraryFile = "ippcc-5.1.dll";

// Start-up step: loads the image library, then the colour library.
void LoadImageLibraries();

// Shut-down step: releases the colour library, then the image library, each
// when it is loaded.
void FreeImageLibraries();

// The image library's export of this name; when the image library is not
// loaded or lacks it, the colour library's; null when neither has it.
void* ResolveImageEntry(const char* entry);

void* ImageLibraryHandle();
void* ColourLibraryHandle();
