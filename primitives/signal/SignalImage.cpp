/*
 * Implements the image built-ins. Alpha composition, linear look-up mapping and the 32-bit copy
 * are done here row by row, while mirror, four-channel copy and fill hand off to shared image
 * helpers. Composition walks each row four bytes per pixel, premultiplies straight colours with
 * Div255 when the type asks for it, and lets Compose produce each colour channel and the alpha.
 * The look-up entry builds one 256-entry table per channel with BuildLinearTable, then maps every
 * source byte through its channel's table.
 */
#include "primitives/signal/SignalImage.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/pixel/ImageMirror.h"
#include "primitives/signal/ImageRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// p / 255 rounded down, exact for every product of two bytes.
constexpr std::int32_t Div255(std::int32_t p) {
    // Adding the high byte and one turns the shift by 256 into a division by 255: p = 255*255 =
    // 65025 gives (65025 + 254 + 1) >> 8 = 255, and p = 254 gives 0.
    return (p + (p >> 8) + 1) >> 8;
}
// Compose never yields a negative value from byte inputs, so only the top is limited; plus can
// reach 255 + 255 = 510, which is cut to 255.
constexpr std::uint8_t Limit255(std::int32_t v) {
    return static_cast<std::uint8_t>(std::min(v, 255));
}

// Premultiplied colour and alpha of one channel's result, not yet limited to a byte.
struct Composite {
    std::int32_t colour;
    std::int32_t alpha;
};

// One channel of one pixel: p1, p2 premultiplied colours, a1, a2 alphas.
Composite Compose(std::int32_t operation, std::int32_t p1, std::int32_t a1, std::int32_t p2,
                  std::int32_t a2) {
    // alphaType % 6 keeps the operation within 0..5, so the default case is reached only for plus.
    // Example for over with p1 = 100, a1 = 128, p2 = 200, a2 = 255: colour 100 + Div255(200*127) =
    // 100 + 99 = 199, alpha 128 + Div255(255*127) = 255.
    switch (operation) {
    case 0:
        return {p1 + Div255(p2 * (255 - a1)), a1 + Div255(a2 * (255 - a1))};
    case 1:
        return {Div255(p1 * a2), Div255(a1 * a2)};
    case 2:
        return {Div255(p1 * (255 - a2)), Div255(a1 * (255 - a2))};
    case 3:
        return {Div255(p1 * a2) + Div255(p2 * (255 - a1)), a2};
    case 4:
        return {Div255(p1 * (255 - a2)) + Div255(p2 * (255 - a1)),
                Div255(a1 * (255 - a2)) + Div255(a2 * (255 - a1))};
    default:
        return {p1 + p2, a1 + a2};
    }
}

using LutTable = std::array<std::uint8_t, 256>;

// The linearly interpolated table of one channel; later steps overwrite
// earlier ones.
void BuildLinearTable(const std::int32_t* values, const std::int32_t* levels, std::int32_t count,
                      LutTable& table) {
    for (std::int32_t i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(i);
    for (std::int32_t k = 0; k + 1 < count; ++k) {
        const std::int64_t lo = levels[k];
        const std::int64_t hi = levels[k + 1];
        // Empty or reversed intervals are skipped and leave earlier entries as they are.
        if (hi <= lo) continue;
        const std::int64_t j0 = std::clamp<std::int64_t>(lo, 0, 255);
        // The end is exclusive and may reach 256. The formula below still uses the unshifted j, so
        // clipping the range does not move the line.
        const std::int64_t j1 = std::clamp<std::int64_t>(hi, 0, 256);
        if (j1 - j0 == 1) {
            table[j0] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(values[k], 0, 255));
            continue;
        }
        const double slope =
            (static_cast<double>(values[k + 1]) - values[k]) / static_cast<double>(hi - lo);
        // The added 0.5 makes the truncation below round to nearest for non-negative results.
        // Example with levels {0, 256} and values {0, 255}: slope 0.99609375 and base 0.5, so
        // entry 128 gets trunc(128.0) = 128 and entry 255 gets trunc(254.50390625) = 254. The
        // final restore leaves entry 255 alone because it starts at 256.
        const double base = (values[k] + 0.5) - static_cast<double>(lo) * slope;
        for (std::int64_t j = j0; j < j1; ++j) {
            // Truncated toward zero, then limited; limiting the double first
            // gives the same byte and keeps the conversion defined.
            const double v = std::trunc(base + static_cast<double>(j) * slope);
            table[j] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    // Entries below the first level and from the last level up stay identity;
    // the interval loop never wrote below L[0], and entries from L[N-1] are
    // restored here.
    for (std::int64_t i = std::max<std::int64_t>(levels[count - 1], 0); i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(i);
}

} // namespace

PrimitiveStatus builtin::ippiAlphaComp_8u_AC4R(const std::uint8_t* pSrc1, std::int32_t src1Step,
                                               const std::uint8_t* pSrc2, std::int32_t src2Step,
                                               std::uint8_t* pDst, std::int32_t dstStep,
                                               ImageSize roiSize, std::int32_t alphaType) {
    if (AnyNull(pSrc1, pSrc2, pDst)) return StatusNullPointer;
    if (BadImageSize(roiSize)) return StatusBadSize;
    // There are twelve types: 0..5 on straight colours and 6..11 the same operations on
    // premultiplied colours. For example, alphaType 9 is atop (operation 3) on premultiplied
    // input.
    if (alphaType < 0 || alphaType > 11) return StatusBadAlphaType;
    const bool premultiplied = alphaType >= 6;
    const std::int32_t operation = alphaType % 6;
    for (std::int32_t y = 0; y < roiSize.height; ++y) {
        const std::uint8_t* a = ImageRow(pSrc1, src1Step, y);
        const std::uint8_t* b = ImageRow(pSrc2, src2Step, y);
        std::uint8_t* d = ImageRow(pDst, dstStep, y);
        for (std::int32_t x = 0; x < roiSize.width; ++x, a += 4, b += 4, d += 4) {
            const std::int32_t a1 = a[3];
            const std::int32_t a2 = b[3];
            // The pixel is collected first, so when the destination is the same memory as a
            // source, all four source bytes are read before any of them is overwritten.
            std::array<std::uint8_t, 4> out{};
            // The composite's alpha depends only on a1, a2 and the operation, so the value left by
            // the last colour channel serves for the alpha byte.
            Composite result{};
            for (int c = 0; c < 3; ++c) {
                // Straight colours are premultiplied by their own alpha here. Premultiplied input
                // is taken as it stands, and its colour may exceed its alpha.
                const std::int32_t p1 = premultiplied ? a[c] : Div255(a[c] * a1);
                const std::int32_t p2 = premultiplied ? b[c] : Div255(b[c] * a2);
                result = Compose(operation, p1, a1, p2, a2);
                out[c] = Limit255(result.colour);
            }
            out[3] = Limit255(result.alpha);
            for (int c = 0; c < 4; ++c)
                d[c] = out[c];
        }
    }
    return StatusOk;
}

PrimitiveStatus builtin::ippiMirror_8u_C3IR(std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                            ImageSize roiSize, std::int32_t flip) {
    return image_mirror::MirrorInPlace<std::uint8_t, 3, 3>::Run(pSrcDst, srcDstStep, roiSize, flip);
}

PrimitiveStatus builtin::ippiCopy_8u_C4R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                         std::uint8_t* pDst, std::int32_t dstStep,
                                         ImageSize roiSize) {
    return CopyImage8uC4(pSrc, srcStep, pDst, dstStep, roiSize);
}

PrimitiveStatus builtin::ippiCopy_32s_C1R(const std::int32_t* pSrc, std::int32_t srcStep,
                                          std::int32_t* pDst, std::int32_t dstStep,
                                          ImageSize roiSize) {
    if (AnyNull(pSrc, pDst)) return StatusNullPointer;
    if (BadImageSize(roiSize)) return StatusBadSize;
    image_rows::ForEachRow(
        pSrc, srcStep, pDst, dstStep, roiSize,
        [](const std::int32_t* s, std::int32_t* d, std::int32_t n) { CopyElements(s, d, n); });
    return StatusOk;
}

PrimitiveStatus builtin::ippiSet_8u_C4R(const std::uint8_t value[4], std::uint8_t* pDst,
                                        std::int32_t dstStep, ImageSize roiSize) {
    return image_layout::SetPixels<image_layout::C4>(value, pDst, dstStep, roiSize);
}

PrimitiveStatus builtin::ippiLUT_Linear_8u_C4R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                               std::uint8_t* pDst, std::int32_t dstStep,
                                               ImageSize roiSize, const std::int32_t* pValues[4],
                                               const std::int32_t* pLevels[4],
                                               std::int32_t nLevels[4]) {
    // Checks run in this order: images and the three arrays, then each channel's arrays and level
    // count, then size, then steps. A failure returns before any table is built or any pixel is
    // written.
    if (AnyNull(pSrc, pDst) || !pValues || !pLevels || !nLevels) return StatusNullPointer;
    for (int c = 0; c < 4; ++c) {
        if (!pValues[c] || !pLevels[c]) return StatusNullPointer;
        if (nLevels[c] < 2) return StatusBadLutLevels;
    }
    if (BadImageSize(roiSize)) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    std::array<LutTable, 4> tables;
    for (int c = 0; c < 4; ++c)
        BuildLinearTable(pValues[c], pLevels[c], nLevels[c], tables[c]);
    image_rows::ForEachRow(pSrc, srcStep, pDst, dstStep, roiSize,
                           [&](const std::uint8_t* s, std::uint8_t* d, std::int32_t n) {
                               // Byte c of each pixel indexes table c, so each channel, alpha
                               // included, is mapped independently.
                               for (std::int32_t x = 0; x < n; ++x)
                                   for (int c = 0; c < 4; ++c)
                                       d[4 * x + c] = tables[c][s[4 * x + c]];
                           });
    return StatusOk;
}
