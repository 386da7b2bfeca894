/*
 * Grabs the root window of an X display into a binary PPM file and counts its distinct raw pixel
 * values. The root window's attributes give the screen size for one whole-screen XGetImage call.
 * If the display will not open or the image cannot be read, the colour set stays empty and the
 * result is 0.
 */
#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <set>

std::size_t SaveScreen(const std::string& ADisplay, const std::string& APath) {
    Display* D = XOpenDisplay(ADisplay.c_str());
    if (!D)
        return 0;
    const Window Root = DefaultRootWindow(D);
    XWindowAttributes A;
    XGetWindowAttributes(D, Root, &A);
    XImage* Image = XGetImage(D, Root, 0, 0, A.width, A.height, AllPlanes, ZPixmap);
    std::set<unsigned long> Colours;
    if (Image) {
        std::ofstream Out(APath, std::ios::binary);
        Out << "P6\n" << A.width << " " << A.height << "\n255\n";
        for (int Y = 0; Y < A.height; ++Y)
            for (int X = 0; X < A.width; ++X) {
                const unsigned long P = XGetPixel(Image, X, Y);
                Colours.insert(P);
                // Each masked channel is shifted down by 16, 8 or 0 bits, and the char cast keeps
                // only its low eight bits.
                const char Rgb[3] = {static_cast<char>((P & Image->red_mask) >> 16),
                                     static_cast<char>((P & Image->green_mask) >> 8),
                                     static_cast<char>(P & Image->blue_mask)};
                Out.write(Rgb, 3);
            }
        XDestroyImage(Image);
    }
    XCloseDisplay(D);
    return Colours.size();
}
