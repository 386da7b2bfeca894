// Row walkers shared by the image forms of the sample primitives: they hand
// each row of a region (or, where the rows are contiguous on both sides, the
// whole region as one row) to a row function.
//
// Threads: pure helpers.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <cstddef>
#include <cstdint>

namespace image_rows {

// row(dstRow, width) for every row of the destination region.
template <class D, class Row>
void ForEachRow(D* dst, std::int32_t dstStep, ImageSize size, Row&& row) {
    for (std::int32_t y = 0; y < size.height; ++y)
        row(ImageRow(dst, dstStep, y), size.width);
}

// row(srcRow, dstRow, width) for every row of two regions of the same size.
template <class S, class D, class Row>
void ForEachRow(S* src, std::int32_t srcStep, D* dst, std::int32_t dstStep, ImageSize size,
                Row&& row) {
    for (std::int32_t y = 0; y < size.height; ++y)
        row(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), size.width);
}

// As ForEachRow, but a region whose rows follow each other without a gap on
// both sides is handed over as one row of width x height samples.
template <class S, class D, class Row>
void ForEachRowMerged(const S* src, std::int32_t srcStep, D* dst, std::int32_t dstStep,
                      ImageSize size, Row&& row) {
    const auto width = static_cast<std::size_t>(size.width);
    if (static_cast<std::size_t>(srcStep) == width * sizeof(S) &&
        static_cast<std::size_t>(dstStep) == width * sizeof(D)) {
        row(src, dst, width * static_cast<std::size_t>(size.height));
        return;
    }
    for (std::int32_t y = 0; y < size.height; ++y)
        row(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), width);
}

} // namespace image_rows
