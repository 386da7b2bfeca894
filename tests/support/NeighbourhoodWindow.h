// Test kit for the neighbourhood filters: the window of a destination pixel
// under the three anchor conventions, a source image bordered by exactly the
// window's reach (rows exactly as long as the reach needs, in a block of
// exactly the needed size, so a read past the reach is a heap overflow under
// AddressSanitizer), and brute-force window references that read every cell
// of every window.
//
// Threads: test thread only.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Where the mask sits around the destination pixel: cell (i, j) of the
// mw x mh mask reads source pixel (x - left + i, y - top + j).
struct TWindowShape {
    std::int32_t width, height; // mw, mh
    std::int32_t left, top;     // columns left of and rows above the pixel

    // Anchor counted from the first cell: window (x - ax + i, y - ay + j).
    static TWindowShape NearAnchor(ImageSize mask, ImagePoint anchor) {
        return {mask.width, mask.height, anchor.x, anchor.y};
    }
    // Anchor counted from the last cell: the window covers columns
    // x - (mw - 1 - ax) .. x + ax and rows y - (mh - 1 - ay) .. y + ay.
    static TWindowShape FarAnchor(ImageSize mask, ImagePoint anchor) {
        return {mask.width, mask.height, mask.width - 1 - anchor.x, mask.height - 1 - anchor.y};
    }
    // Fixed masks centred on the pixel: columns x - mw / 2 .. x + mw / 2.
    static TWindowShape Centred(ImageSize mask) {
        return {mask.width, mask.height, mask.width / 2, mask.height / 2};
    }

    std::int32_t Right() const { return width - 1 - left; }
    std::int32_t Bottom() const { return height - 1 - top; }
};

// A W x H region of `channels` bytes per pixel with a border of exactly the
// window's reach around it. By default a row is exactly (W + mw - 1) x
// channels bytes and the block ends with the last byte of the last row, so
// reading past the reach at the bottom-right (or before it at the top-left)
// leaves the heap block. `extraStep` widens every row for step tests.
class TBorderedSource {
public:
    TBorderedSource(ImageSize region, TWindowShape window, std::int32_t channels, std::uint32_t seed,
                    std::int32_t extraStep = 0)
        : FRegion(region), FWindow(window), FChannels(channels),
          FStep((region.width + window.width - 1) * channels + extraStep),
          FRows(region.height + window.height - 1),
          FBytes(static_cast<std::size_t>(FStep) * static_cast<std::size_t>(FRows) - extraStep),
          FData(new std::uint8_t[FBytes]) {
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < FBytes; ++i)
            FData[i] = static_cast<std::uint8_t>(random());
    }

    // The region's first pixel, the pointer a filter entry receives.
    const std::uint8_t* Roi() const { return FData.get() + Offset(0, 0, 0); }
    std::uint8_t* Roi() { return FData.get() + Offset(0, 0, 0); }
    std::int32_t Step() const { return FStep; }
    ImageSize Region() const { return FRegion; }
    std::int32_t Channels() const { return FChannels; }
    const TWindowShape& Window() const { return FWindow; }

    // Sample of channel c at (x, y) relative to the region's origin; x runs
    // from -left to W - 1 + right, y from -top to H - 1 + bottom.
    std::uint8_t& At(std::int32_t x, std::int32_t y, std::int32_t c) { return FData[Offset(x, y, c)]; }
    std::uint8_t At(std::int32_t x, std::int32_t y, std::int32_t c) const { return FData[Offset(x, y, c)]; }

    // Every sample of the block, border included, becomes f(x, y, c).
    template <class F> void Fill(F f) {
        for (std::int32_t y = -FWindow.top; y < FRegion.height + FWindow.Bottom(); ++y)
            for (std::int32_t x = -FWindow.left; x < FRegion.width + FWindow.Right(); ++x)
                for (std::int32_t c = 0; c < FChannels; ++c)
                    At(x, y, c) = static_cast<std::uint8_t>(f(x, y, c));
    }

private:
    std::size_t Offset(std::int32_t x, std::int32_t y, std::int32_t c) const {
        return static_cast<std::size_t>(y + FWindow.top) * static_cast<std::size_t>(FStep) +
               static_cast<std::size_t>((x + FWindow.left) * FChannels + c);
    }

    ImageSize FRegion;
    TWindowShape FWindow;
    std::int32_t FChannels, FStep, FRows;
    std::size_t FBytes;
    std::unique_ptr<std::uint8_t[]> FData;
};

// The samples of one window, as a brute-force reference sees them.
class TWindowView {
public:
    TWindowView(const TBorderedSource& source, std::int32_t x, std::int32_t y)
        : FSource(source), FX(x), FY(y) {}
    const TWindowShape& Shape() const { return FSource.Window(); }
    // Channel c of mask cell (i, j).
    int operator()(std::int32_t i, std::int32_t j, std::int32_t c) const {
        const TWindowShape& w = FSource.Window();
        return FSource.At(FX - w.left + i, FY - w.top + j, c);
    }

private:
    const TBorderedSource& FSource;
    std::int32_t FX, FY;
};

// Expected region, `channels` bytes per pixel packed row after row:
// byte (x, y, c) = f(window of (x, y), c) for c below `computed`; the other
// channels (AC4's fourth byte) are left 0 and not compared by Mismatch.
template <class F>
std::vector<std::uint8_t> WindowReference(const TBorderedSource& source, std::int32_t channels,
                                          std::int32_t computed, F f) {
    const ImageSize r = source.Region();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(r.width) * r.height * channels);
    for (std::int32_t y = 0; y < r.height; ++y)
        for (std::int32_t x = 0; x < r.width; ++x) {
            const TWindowView view(source, x, y);
            for (std::int32_t c = 0; c < computed; ++c)
                out[(static_cast<std::size_t>(y) * r.width + x) * channels + c] =
                    static_cast<std::uint8_t>(f(view, c));
        }
    return out;
}

// Brute-force extremes of the samples under the non-zero mask bytes (a null
// mask counts every cell): the minimum, or the maximum when `maximum`.
inline int WindowExtreme(const TWindowView& w, std::int32_t c, bool maximum,
                         const std::uint8_t* mask = nullptr) {
    int best = maximum ? 0 : 255;
    for (std::int32_t j = 0; j < w.Shape().height; ++j)
        for (std::int32_t i = 0; i < w.Shape().width; ++i)
            if (!mask || mask[j * w.Shape().width + i] != 0) {
                const int v = w(i, j, c);
                best = maximum ? (v > best ? v : best) : (v < best ? v : best);
            }
    return best;
}

// Sum of every sample of channel c in the window.
inline std::int64_t WindowSum(const TWindowView& w, std::int32_t c) {
    std::int64_t sum = 0;
    for (std::int32_t j = 0; j < w.Shape().height; ++j)
        for (std::int32_t i = 0; i < w.Shape().width; ++i)
            sum += w(i, j, c);
    return sum;
}

// First byte of a destination region (first = pixel (0, 0), rows `step`
// apart) that differs from `expected` in a channel below `computed`, as
// "x, y, c: got g, want e"; "" when the region matches.
inline std::string Mismatch(const std::uint8_t* first, std::int32_t step, ImageSize region,
                            std::int32_t channels, std::int32_t computed,
                            const std::vector<std::uint8_t>& expected) {
    for (std::int32_t y = 0; y < region.height; ++y)
        for (std::int32_t x = 0; x < region.width; ++x)
            for (std::int32_t c = 0; c < computed; ++c) {
                const int got = first[static_cast<std::ptrdiff_t>(y) * step + x * channels + c];
                const int want = expected[(static_cast<std::size_t>(y) * region.width + x) * channels + c];
                if (got != want)
                    return std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(c) +
                           ": got " + std::to_string(got) + ", want " + std::to_string(want);
            }
    return "";
}
