#include "tests/support/WindowScreenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int TWindowShot::CountOtherThan(std::uint32_t AColour, int AX, int AY, int AW, int AH) const {
    int Count = 0;
    for (int Y = AY; Y < AY + AH && Y < Height; ++Y)
        for (int X = AX; X < AX + AW && X < Width; ++X)
            Count += At(X, Y) != AColour;
    return Count;
}

bool TWindowShot::SavePpm(const std::string& APath) const {
    std::FILE* F = std::fopen(APath.c_str(), "wb");
    if (!F)
        return false;
    std::fprintf(F, "P6\n%d %d\n255\n", Width, Height);
    std::vector<unsigned char> Row;
    for (std::uint32_t P : Pixels) {
        Row.push_back(static_cast<unsigned char>(P >> 16));
        Row.push_back(static_cast<unsigned char>(P >> 8));
        Row.push_back(static_cast<unsigned char>(P));
    }
    const bool Written = std::fwrite(Row.data(), 1, Row.size(), F) == Row.size();
    return std::fclose(F) == 0 && Written;
}

bool TakeWindowShot(const std::string& ADisplay, const std::string& ACaption, TWindowShot& AShot) {
    Display* X = XOpenDisplay(ADisplay.c_str());
    if (!X)
        return false;
    bool Taken = false;
    Window Root, Parent, *Children = nullptr;
    unsigned Count = 0;
    if (XQueryTree(X, DefaultRootWindow(X), &Root, &Parent, &Children, &Count)) {
        for (unsigned I = Count; I-- > 0 && !Taken;) {
            XWindowAttributes A;
            if (!XGetWindowAttributes(X, Children[I], &A) || A.map_state != IsViewable)
                continue;
            char* Name = nullptr;
            const bool Match = XFetchName(X, Children[I], &Name) && Name && ACaption == Name;
            if (Name)
                XFree(Name);
            if (!Match)
                continue;
            XImage* Image = XGetImage(X, Children[I], 0, 0, unsigned(A.width), unsigned(A.height), AllPlanes, ZPixmap);
            if (!Image)
                break;
            AShot.Width = A.width;
            AShot.Height = A.height;
            AShot.Pixels.resize(std::size_t(A.width) * A.height);
            for (int Y = 0; Y < A.height; ++Y)
                for (int Xp = 0; Xp < A.width; ++Xp)
                    AShot.Pixels[std::size_t(Y) * A.width + Xp] =
                        static_cast<std::uint32_t>(XGetPixel(Image, Xp, Y) & 0xFFFFFF);
            XDestroyImage(Image);
            Taken = true;
        }
        if (Children)
            XFree(Children);
    }
    XCloseDisplay(X);
    return Taken;
}
