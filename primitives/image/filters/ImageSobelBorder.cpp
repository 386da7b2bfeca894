// The bordered Sobel engine: each source row (or the row the border rule
// names) is filtered once by the row kernel into a ring of k rows in the
// work buffer; k consecutive filtered rows combine into a destination row.
// Rows outside the image under the constant rule share one row holding
// the border value times the row kernel's sum.
#include "primitives/image/filters/ImageSobelBorder.h"

#include "primitives/image/ImageCacheQuery.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace image_sobel_border {

namespace {

using std::ptrdiff_t;

struct Kernels {
    int k;
    const int* row;
    const int* column;
};

constexpr int kRow3Horiz[3] = {1, 2, 1}, kColumn3Horiz[3] = {-1, 0, 1};
constexpr int kRow5Horiz[5] = {1, 4, 6, 4, 1}, kColumn5Horiz[5] = {-1, -2, 0, 2, 1};
constexpr int kRow3Vert[3] = {1, 0, -1}, kColumn3Vert[3] = {1, 2, 1};
constexpr int kRow5Vert[5] = {1, 2, 0, -2, -1}, kColumn5Vert[5] = {1, 4, 6, 4, 1};

Kernels KernelsOf(Direction direction, std::int32_t mask) {
    if (direction == Direction::Horiz)
        return mask == 33 ? Kernels{3, kRow3Horiz, kColumn3Horiz} : Kernels{5, kRow5Horiz, kColumn5Horiz};
    return mask == 33 ? Kernels{3, kRow3Vert, kColumn3Vert} : Kernels{5, kRow5Vert, kColumn5Vert};
}

// Index of the pixel that stands for index v of a line of n pixels under
// border rules 1 to 4.
std::int32_t BorderIndex(std::int64_t v, std::int32_t n, std::int32_t type) {
    switch (type) {
    case 1: return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, n - 1));
    case 2: return static_cast<std::int32_t>(((v % n) + n) % n);
    case 3:
        if (n == 1) return 0;
        while (v < 0 || v > n - 1)
            v = v < 0 ? -v : 2 * (static_cast<std::int64_t>(n) - 1) - v;
        return static_cast<std::int32_t>(v);
    default:
        while (v < 0 || v > n - 1)
            v = v < 0 ? -v - 1 : 2 * static_cast<std::int64_t>(n) - 1 - v;
        return static_cast<std::int32_t>(v);
    }
}

std::int64_t AlignUp32(std::int64_t v) {
    return (v + 31) & ~std::int64_t{31};
}

struct Engine {
    const std::uint8_t* src;
    std::int32_t srcStep;
    std::int32_t width, height;
    Kernels kernels;
    std::int32_t type;
    std::uint8_t value;

    int H() const { return kernels.k / 2; }

    // Sample x of row r under the horizontal border rule.
    int Sample(const std::uint8_t* row, std::int64_t x) const {
        if (x >= 0 && x < width) return row[x];
        if (type == 0) return value;
        return row[BorderIndex(x, width, type)];
    }

    void FilterRow(std::int32_t r, std::int16_t* out) const {
        const std::uint8_t* row = src + static_cast<ptrdiff_t>(r) * srcStep;
        const int k = kernels.k, h = H();
        const int* w = kernels.row;
        const std::int32_t edge = std::min(h, width);
        for (std::int32_t x = 0; x < edge; ++x) {
            int acc = 0;
            for (int i = 0; i < k; ++i)
                acc += w[i] * Sample(row, static_cast<std::int64_t>(x) + i - h);
            out[x] = static_cast<std::int16_t>(acc);
        }
        if (k == 3) {
            for (std::int32_t x = edge; x < width - h; ++x)
                out[x] = static_cast<std::int16_t>(w[0] * row[x - 1] + w[1] * row[x] + w[2] * row[x + 1]);
        } else {
            for (std::int32_t x = edge; x < width - h; ++x)
                out[x] = static_cast<std::int16_t>(w[0] * row[x - 2] + w[1] * row[x - 1] + w[2] * row[x] +
                                                   w[3] * row[x + 1] + w[4] * row[x + 2]);
        }
        for (std::int32_t x = std::max(edge, width - h); x < width; ++x) {
            int acc = 0;
            for (int i = 0; i < k; ++i)
                acc += w[i] * Sample(row, static_cast<std::int64_t>(x) + i - h);
            out[x] = static_cast<std::int16_t>(acc);
        }
    }
};

} // namespace

PrimitiveStatus SobelBorderBufferSize(ImageSize roi, std::int32_t mask, std::int32_t* size) {
    if (!size) return StatusNullPointer;
    if (BadImageSize(roi)) return StatusBadSize;
    if (mask != 33 && mask != 55) return StatusBadMaskSize;
    const std::int64_t k = mask / 10;
    const std::int64_t w16 = (static_cast<std::int64_t>(roi.width) + 15) & ~std::int64_t{15};
    const std::int64_t bytes = 2 * w16 * (2 * k + 15) + 4 * (3 * k + 30) + 64 + 2 * (4 * k + 64);
    if (bytes > std::numeric_limits<std::int32_t>::max()) return StatusBadSize;
    *size = static_cast<std::int32_t>(bytes);
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus FilterSobelBorder(Direction direction, const std::uint8_t* src, std::int32_t srcStep,
                                  std::int16_t* dst, std::int32_t dstStep, ImageSize roi, std::int32_t mask,
                                  std::int32_t borderType, std::uint8_t borderValue, std::uint8_t* buffer) {
    if (AnyNull(src, dst, buffer)) return StatusNullPointer;
    if (BadImageSize(roi)) return StatusBadSize;
    if (srcStep < roi.width || dstStep < 2 * static_cast<std::int64_t>(roi.width)) return StatusBadStep;
    if (dstStep % 2 != 0) return StatusBadStepAlignment;
    if (borderType < 0 || borderType > 4) return StatusBadBorder;
    if (mask != 33 && mask != 55) return StatusBadMaskSize;

    // The block height does not depend on the cache; the query is kept for
    // its one-time probe.
    (void)image_cache::CacheSize();

    const Engine e{src, srcStep, roi.width, roi.height, KernelsOf(direction, mask), borderType, borderValue};
    const int k = e.kernels.k, h = e.H();
    // Layout inside the caller's buffer: two scratch areas of 4k + 64
    // bytes, the offset table from the next 32-byte boundary, the rows
    // from the boundary after it.
    const auto base = reinterpret_cast<std::uintptr_t>(buffer);
    const std::int64_t scratch = 2 * (4 * k + 64);
    const std::int64_t tableAt = AlignUp32(static_cast<std::int64_t>(base) + scratch) - static_cast<std::int64_t>(base);
    const std::int64_t rowsAt =
        AlignUp32(static_cast<std::int64_t>(base) + tableAt + 4 * (3 * k + 30)) - static_cast<std::int64_t>(base);
    auto* table = reinterpret_cast<std::int32_t*>(buffer + tableAt);
    auto* rows = reinterpret_cast<std::int16_t*>(buffer + rowsAt);
    const std::int64_t pitch = (static_cast<std::int64_t>(roi.width) + 7) & ~std::int64_t{7};

    // Row 0 of the storage: the constant border row; rows 1..k: the ring.
    if (borderType == 0) {
        int sum = 0;
        for (int i = 0; i < k; ++i)
            sum += e.kernels.row[i];
        const auto c = static_cast<std::int16_t>(std::clamp(borderValue * sum, -32768, 32767));
        std::fill_n(rows, roi.width, c);
    }
    const auto slotOf = [&](std::int32_t v) { return 1 + (v + h) % k; };
    // Filters the row that stands for image row v into its ring slot and
    // records where the window finds it.
    const auto produce = [&](std::int32_t v) {
        const int slot = slotOf(v);
        if (v < 0 || v >= roi.height) {
            if (borderType == 0) {
                table[(v + h) % k] = 0;
                return;
            }
            e.FilterRow(BorderIndex(v, roi.height, borderType), rows + slot * pitch);
        } else {
            e.FilterRow(v, rows + slot * pitch);
        }
        table[(v + h) % k] = static_cast<std::int32_t>(slot * pitch);
    };
    for (std::int32_t v = -h; v < h; ++v)
        produce(v);
    for (std::int32_t y = 0; y < roi.height; ++y) {
        produce(y + h);
        const std::int16_t* window[5];
        for (int j = 0; j < k; ++j)
            window[j] = rows + table[(y + j) % k];
        std::int16_t* d = ImageRow(dst, dstStep, y);
        const int* c = e.kernels.column;
        if (k == 3) {
            for (std::int32_t x = 0; x < roi.width; ++x)
                d[x] = static_cast<std::int16_t>(c[0] * window[0][x] + c[1] * window[1][x] + c[2] * window[2][x]);
        } else {
            for (std::int32_t x = 0; x < roi.width; ++x)
                d[x] = static_cast<std::int16_t>(c[0] * window[0][x] + c[1] * window[1][x] + c[2] * window[2][x] +
                                                 c[3] * window[3][x] + c[4] * window[4][x]);
        }
    }
    return StatusOk;
}

} // namespace image_sobel_border
