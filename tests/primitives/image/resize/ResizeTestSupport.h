// Shared piece of the 8-bit resize tests: a resize through an entry on a
// source whose every row ends right before an untouchable page, so that a
// read past the region's last column (when it ends at the image's edge)
// faults, compared sample by sample with a scalar transcription of a rule.
#pragma once

#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "tests/support/GuardedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// A source of `channels` bytes per pixel, width x height, the region that
// is resized and the factors.
struct TFencedResizeCase {
    int channels;
    std::int32_t width, height;
    ImageRect roi;
    double fx, fy;
};

// The cases both rules run: whole images and regions ending at the image's
// last column (and row), on one, three and four channels, enlarging and
// reducing, and a factor just above one on a long row.
inline const std::vector<TFencedResizeCase> kFencedResizeCases = {
    {3, 37, 9, {0, 0, 37, 9}, 1.5, 1.5},    {3, 37, 9, {29, 2, 8, 7}, 2.3, 1.4},
    {1, 101, 6, {0, 0, 101, 6}, 1.5, 1.25}, {1, 101, 6, {94, 1, 7, 5}, 1.9, 1.0},
    {4, 23, 7, {0, 0, 23, 7}, 1.5, 2.0},    {4, 23, 7, {19, 3, 9, 9}, 3.1, 1.2},
    {3, 40, 8, {0, 0, 40, 8}, 0.55, 0.7},   {1, 1000, 4, {0, 0, 1000, 4}, 1.001, 1.0},
};

// The source of a case, random bytes; At(x, y, ch) is a sample of it.
class TFencedResizeSource {
public:
    TFencedResizeSource(const TFencedResizeCase& c, std::mt19937& random)
        : FRows(static_cast<std::size_t>(c.height), 1), FChannels(c.channels) {
        const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(c.width) * c.channels;
        EXPECT_LE(rowBytes, static_cast<std::ptrdiff_t>(FRows.RowBytes()));
        const std::ptrdiff_t lead = static_cast<std::ptrdiff_t>(FRows.RowBytes()) - rowBytes;
        for (std::int32_t y = 0; y < c.height; ++y)
            for (std::ptrdiff_t b = 0; b < rowBytes; ++b)
                FRows.Row(static_cast<std::size_t>(y))[lead + b] =
                    static_cast<std::uint8_t>(random());
        FOrigin = FRows.Row(0) + lead;
    }
    const std::uint8_t* Origin() const { return FOrigin; }
    std::int32_t Step() const { return FRows.Step(); }
    int At(std::int32_t x, std::int32_t y, int ch) const {
        return FOrigin[static_cast<std::ptrdiff_t>(y) * Step() + x * FChannels + ch];
    }

private:
    TGuardedRows FRows;
    std::uint8_t* FOrigin;
    int FChannels;
};

// Resizes the case with `interpolation` through the entry of its channel
// count and expects every destination sample (k, i, ch) to be
// rule(source, w, h, regionW, regionH) called as (k, i, ch); w and h are
// the destination size of the size rule.
template <class MakeRule>
void ExpectFencedResize(const TFencedResizeCase& c, int interpolation, std::mt19937& random,
                        MakeRule makeRule) {
    const TFencedResizeSource src(c, random);
    const std::int32_t regionW = std::min(c.roi.width, c.width - c.roi.x);
    const std::int32_t regionH = std::min(c.roi.height, c.height - c.roi.y);
    const auto w = static_cast<std::int32_t>(regionW * c.fx + 1e-7);
    const auto h = static_cast<std::int32_t>(regionH * c.fy + 1e-7);
    const auto rule = makeRule(src, w, h, regionW, regionH);

    std::vector<std::uint8_t> dst(static_cast<std::size_t>(w) * h * c.channels, 0);
    const std::int32_t dstStep = w * c.channels;
    const auto entry = c.channels == 1   ? Primitives.ippiResize_8u_C1R
                       : c.channels == 3 ? Primitives.ippiResize_8u_C3R
                                         : Primitives.ippiResize_8u_C4R;
    ASSERT_EQ(entry(src.Origin(), {c.width, c.height}, src.Step(), c.roi, dst.data(), dstStep,
                    {w, h}, c.fx, c.fy, interpolation),
              StatusOk);
    for (std::int32_t i = 0; i < h; ++i)
        for (std::int32_t k = 0; k < w; ++k)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(dst[static_cast<std::size_t>(i * dstStep + k * c.channels + ch)],
                          rule(k, i, ch))
                    << c.channels << " channels, " << c.width << "x" << c.height << " at " << k
                    << ", " << i << ", " << ch;
}
