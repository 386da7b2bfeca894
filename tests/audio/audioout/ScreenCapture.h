// A screenshot of an X display for window tests (kept apart: the X11
// headers' macros clash with the project's names).
#pragma once

#include <cstddef>
#include <string>

// Writes the whole screen of ADisplay as a binary PPM at APath; returns the
// number of distinct colours seen (0 when the screen could not be read).
std::size_t SaveScreen(const std::string& ADisplay, const std::string& APath);
