/*
 * Fills a TWindowShot from an X display and answers simple questions about it. Both entry points
 * go through ReadPicture, which reads a drawable with XGetImage and stores each pixel, masked to
 * 24 bits, row after row. TakeWindowShot finds the window through WithTopLevelWindow and takes its
 * size from the window's attributes. TakeScreenShot opens its own connection and reads the root
 * window instead. The query and save methods work on Pixels alone.
 */
#include "tests/support/WindowScreenshot.h"
#include "tests/support/XTopLevelWindow.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <unordered_set>

int TWindowShot::CountOtherThan(std::uint32_t AColour, int AX, int AY, int AW, int AH) const {
    int Count = 0;
    // The rectangle is clipped only at the right and bottom, by Width and Height; e.g. AX=630,
    // AW=20 on a 640-wide shot counts columns 630 to 639.
    for (int Y = AY; Y < AY + AH && Y < Height; ++Y)
        for (int X = AX; X < AX + AW && X < Width; ++X)
            Count += At(X, Y) != AColour;
    return Count;
}

std::size_t TWindowShot::DistinctColours() const {
    return std::unordered_set<std::uint32_t>(Pixels.begin(), Pixels.end()).size();
}

bool TWindowShot::SavePpm(const std::string& APath) const {
    std::FILE* F = std::fopen(APath.c_str(), "wb");
    if (!F)
        return false;
    // The header gives width, height and a maximum of 255, so the pixels follow as three bytes
    // each with no padding between rows.
    std::fprintf(F, "P6\n%d %d\n255\n", Width, Height);
    std::vector<unsigned char> Row;
    // Takes bits 23-16, 15-8 and 7-0 of each 0xRRGGBB value, e.g. 0x102030 gives 0x10, 0x20, 0x30;
    // every row goes into one buffer written by a single fwrite.
    for (std::uint32_t P : Pixels) {
        Row.push_back(static_cast<unsigned char>(P >> 16));
        Row.push_back(static_cast<unsigned char>(P >> 8));
        Row.push_back(static_cast<unsigned char>(P));
    }
    const bool Written = std::fwrite(Row.data(), 1, Row.size(), F) == Row.size();
    // The file is closed even when fwrite fell short, and a failed flush at close also yields
    // false.
    return std::fclose(F) == 0 && Written;
}

namespace {

// Copies the AWidth x AHeight picture of drawable AFrom (24-bit true colour).
bool ReadPicture(Display* AX, Drawable AFrom, int AWidth, int AHeight, TWindowShot& AShot) {
    XImage* Image = XGetImage(AX, AFrom, 0, 0, unsigned(AWidth), unsigned(AHeight), AllPlanes, ZPixmap);
    if (!Image)
        return false;
    AShot.Width = AWidth;
    AShot.Height = AHeight;
    AShot.Pixels.resize(std::size_t(AWidth) * AHeight);
    for (int Y = 0; Y < AHeight; ++Y)
        for (int X = 0; X < AWidth; ++X)
            AShot.Pixels[std::size_t(Y) * AWidth + X] = static_cast<std::uint32_t>(XGetPixel(Image, X, Y) & 0xFFFFFF);
    XDestroyImage(Image);
    return true;
}

} // namespace

bool TakeWindowShot(const std::string& ADisplay, const std::string& ACaption, TWindowShot& AShot) {
    return WithTopLevelWindow(ADisplay, ACaption, [&](Display* X, Window W, const XWindowAttributes& A) {
        return ReadPicture(X, W, A.width, A.height, AShot);
    });
}

bool TakeScreenShot(const std::string& ADisplay, TWindowShot& AShot) {
    Display* X = XOpenDisplay(ADisplay.c_str());
    if (!X)
        return false;
    const Window Root = DefaultRootWindow(X);
    XWindowAttributes A;
    // The && skips ReadPicture when the attributes cannot be read; the connection is closed either
    // way.
    const bool Taken = XGetWindowAttributes(X, Root, &A) && ReadPicture(X, Root, A.width, A.height, AShot);
    XCloseDisplay(X);
    return Taken;
}
