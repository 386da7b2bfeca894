// The Wiener filter keeps the window sums S1 and S2 of every pixel and
// channel of the current destination row as exact integers in the caller's
// buffer; moving down a row adds the horizontal sums of the entering source
// row and subtracts those of the leaving one, and the horizontal sums slide
// along the row. The single-precision roundings of the mean, the variance
// term and the noise level are applied where the filter's rule puts them.
#include "primitives/image/filters/ImageWiener.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace image_wiener {

namespace {

using u8 = std::uint8_t;
using std::ptrdiff_t;

struct Pass {
    const u8* src;
    std::int32_t srcStep;
    ImageSize roi;
    ImageSize mask;
    ImagePoint anchor;
    int pixel, filtered;
    std::int64_t* s1;
    std::int64_t* s2;
    float r;

    std::int32_t Left() const { return mask.width - 1 - anchor.x; }
    std::int32_t Top() const { return mask.height - 1 - anchor.y; }
    ptrdiff_t Values() const { return static_cast<ptrdiff_t>(roi.width) * filtered; }

    // Adds sign times the horizontal window sums of source row `row` to the
    // sums of every pixel and channel.
    void AddRow(std::int32_t row, std::int64_t sign) const {
        const u8* s = src + static_cast<ptrdiff_t>(row) * srcStep;
        for (int c = 0; c < filtered; ++c) {
            const u8* first = s - static_cast<ptrdiff_t>(Left()) * pixel + c;
            std::int64_t h1 = 0, h2 = 0;
            for (std::int32_t i = 0; i < mask.width; ++i) {
                const int v = first[static_cast<ptrdiff_t>(i) * pixel];
                h1 += v;
                h2 += v * v;
            }
            for (std::int32_t x = 0;; ++x) {
                s1[static_cast<ptrdiff_t>(x) * filtered + c] += sign * h1;
                s2[static_cast<ptrdiff_t>(x) * filtered + c] += sign * h2;
                if (x == roi.width - 1) break;
                const int out = first[static_cast<ptrdiff_t>(x) * pixel];
                const int in = first[static_cast<ptrdiff_t>(x + mask.width) * pixel];
                h1 += in - out;
                h2 += in * in - out * out;
            }
        }
    }

    // Sums of destination row y: from scratch for row 0, else moved down
    // from row y - 1.
    void SumsOf(std::int32_t y) const {
        if (y == 0) {
            for (ptrdiff_t i = 0; i < Values(); ++i)
                s1[i] = s2[i] = 0;
            for (std::int32_t j = 0; j < mask.height; ++j)
                AddRow(j - Top(), 1);
        } else {
            AddRow(y + anchor.y, 1);
            AddRow(y - 1 - Top(), -1);
        }
    }

    float Mean(ptrdiff_t i) const {
        const auto sum = static_cast<float>(s1[i]);
        return static_cast<float>(static_cast<double>(sum) * static_cast<double>(r));
    }
    // M times the local variance, rounded to single precision, not below nu.
    float Spread(ptrdiff_t i, float nu) const {
        const auto sum = static_cast<long double>(static_cast<float>(s1[i]));
        const auto squares = static_cast<long double>(static_cast<float>(s2[i]));
        const auto b = static_cast<float>(squares - static_cast<long double>(r) * (sum * sum));
        return b < nu ? nu : b;
    }
};

} // namespace

PrimitiveStatus WienerBufferSize(ImageSize roi, ImageSize mask, std::int32_t channels, std::int32_t* size) {
    if (!size) return StatusNullPointer;
    if (BadImageSize(roi)) return StatusBadSize;
    if (channels != 1 && channels != 3 && channels != 4) return StatusBadChannelCount;
    if (mask.width < 2 || mask.height < 2) return StatusBadMaskSize;
    const std::int64_t values = channels == 1 ? static_cast<std::int64_t>(roi.width) + mask.width
                                              : static_cast<std::int64_t>(roi.width) * channels;
    const std::int64_t bytes = 16 * ((values + 6) & ~std::int64_t{3}) + 15;
    if (bytes > std::numeric_limits<std::int32_t>::max()) return StatusBadSize;
    *size = static_cast<std::int32_t>(bytes);
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus FilterWiener(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                             ImageSize mask, ImagePoint anchor, float* noise, u8* buffer, int pixelBytes,
                             int filtered) {
    if (AnyNull(src, dst, noise, buffer)) return StatusNullPointer;
    if (BadImageSize(roi)) return StatusBadSize;
    if (mask.width < 2 || mask.height < 2) return StatusBadMaskSize;
    if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) return StatusBadAnchor;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    const int tested = filtered;
    bool estimate = false;
    for (int c = 0; c < tested; ++c) {
        if (!(noise[c] >= 0.0f) || !(noise[c] < 1.0f)) return StatusBadNoise;
        estimate |= std::fabs(noise[c]) < FLT_EPSILON;
    }

    const std::int64_t m = static_cast<std::int64_t>(mask.width) * mask.height;
    const auto r = static_cast<float>(1.0 / static_cast<double>(m));
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    auto* sums = reinterpret_cast<std::int64_t*>(buffer + ((16 - address % 16) % 16));
    const Pass pass{src, srcStep, roi, mask, anchor, pixelBytes, filtered,
                    sums, sums + static_cast<ptrdiff_t>(roi.width) * filtered, r};

    float nu[3] = {0.0f, 0.0f, 0.0f};
    if (estimate) {
        // The mean of B (with nu = 0) over every row, averaged over the rows.
        double total[3] = {0.0, 0.0, 0.0};
        for (std::int32_t y = 0; y < roi.height; ++y) {
            pass.SumsOf(y);
            for (int c = 0; c < filtered; ++c) {
                double sum = 0.0;
                for (std::int32_t x = 0; x < roi.width; ++x)
                    sum += pass.Spread(static_cast<ptrdiff_t>(x) * filtered + c, 0.0f);
                const double mean = sum / roi.width;
                total[c] += filtered == 1 ? static_cast<double>(static_cast<float>(mean)) : mean;
            }
        }
        const float perVariance = 1.0f / 65025.0f;
        for (int c = 0; c < filtered; ++c) {
            nu[c] = static_cast<float>(total[c] / roi.height);
            noise[c] = nu[c] * perVariance * r;
        }
    } else {
        for (int c = 0; c < filtered; ++c)
            nu[c] = noise[c] * 65025.0f * static_cast<float>(mask.width) * static_cast<float>(mask.height);
    }

    for (std::int32_t y = 0; y < roi.height; ++y) {
        pass.SumsOf(y);
        const u8* s = src + static_cast<ptrdiff_t>(y) * srcStep;
        u8* d = ImageRow(dst, dstStep, y);
        for (std::int32_t x = 0; x < roi.width; ++x)
            for (int c = 0; c < filtered; ++c) {
                const ptrdiff_t i = static_cast<ptrdiff_t>(x) * filtered + c;
                const float mu = pass.Mean(i);
                const float b = pass.Spread(i, nu[c]);
                const long double factor =
                    b == 0.0f ? 0.0L : (static_cast<long double>(b) - nu[c]) / static_cast<long double>(b);
                const long double v = static_cast<long double>(mu) +
                                      (static_cast<long double>(s[static_cast<ptrdiff_t>(x) * pixelBytes + c]) - mu) * factor;
                d[static_cast<ptrdiff_t>(x) * pixelBytes + c] = static_cast<u8>(static_cast<int>(v));
            }
    }
    return StatusOk;
}

} // namespace image_wiener
