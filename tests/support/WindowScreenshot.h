// Test helper: a picture of a top-level window or of the whole screen of an
// X display (for example the private server of TVirtualDisplay), taken from
// outside the program that owns the window, and saved as a binary PPM file
// for CI artefacts.
//
// Threads: one caller at a time; opens its own display connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TWindowShot {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels; // 0xRRGGBB, row after row

    std::uint32_t At(int AX, int AY) const { return Pixels[std::size_t(AY) * Width + AX]; }
    // Pixels of the rectangle that differ from AColour.
    int CountOtherThan(std::uint32_t AColour, int AX, int AY, int AW, int AH) const;
    // Number of different colours in the picture (1 for a blank screen).
    std::size_t DistinctColours() const;
    // Writes a binary PPM (P6); false when the file cannot be written.
    bool SavePpm(const std::string& APath) const;
};

// The client area of the viewable top-level window whose caption is
// ACaption on ADisplay (":N"); false when there is none.
bool TakeWindowShot(const std::string& ADisplay, const std::string& ACaption, TWindowShot& AShot);
// The whole screen of ADisplay; false when it cannot be read.
bool TakeScreenShot(const std::string& ADisplay, TWindowShot& AShot);
