// Rules shared by the general and the supersampling resize drivers: the
// common head of their checks and the destination size rule.
//
// Threads: pure functions.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <algorithm>
#include <cstdint>

namespace image_resize_rules {

// Source or destination null -8; source size, region origin or region size
// bad -6; region origin outside the image +29; destination size below 1 -6;
// a factor not greater than 0 -23. A NaN factor fails the last test too:
// both factors are refused in this one place, before any conversion.
inline PrimitiveStatus CheckResizeHead(const void* src, const void* dst, ImageSize srcSize,
                                       ImageRect srcRoi, ImageSize dstSize, double xFactor,
                                       double yFactor) {
    if (!src || !dst) return StatusNullPointer;
    if (BadImageSize(srcSize) || srcRoi.x < 0 || srcRoi.y < 0 || srcRoi.width < 1 ||
        srcRoi.height < 1)
        return StatusBadSize;
    if (srcRoi.x >= srcSize.width || srcRoi.y >= srcSize.height) return WarningNoIntersection;
    if (BadImageSize(dstSize)) return StatusBadSize;
    if (!(xFactor > 0.0) || !(yFactor > 0.0)) return StatusBadResizeFactor;
    return StatusOk;
}

// The region clipped to the image (width, height); the origin lies inside.
inline ImageSize ClippedRegion(ImageSize srcSize, ImageRect srcRoi) {
    return {std::min(srcRoi.width, srcSize.width - srcRoi.x),
            std::min(srcRoi.height, srcSize.height - srcRoi.y)};
}

// Destination extent of a region of `region` pixels scaled by `factor`:
// t = region x factor + 1e-7; the destination extent when it is at most t;
// else trunc(t) when that is at least 1; else 1 when t >= 0.5. False when
// t < 0.5 (the scaled region is below half a pixel). The comparison with
// the destination comes first, in double, so an infinite or huge t is never
// converted to an integer.
inline bool ScaledExtent(std::int32_t region, double factor, std::int32_t dst, std::int32_t& out) {
    const double t = static_cast<double>(region) * factor + 1e-7;
    if (static_cast<double>(dst) <= t) {
        out = dst;
        return true;
    }
    const auto n = static_cast<std::int32_t>(t); // 0 <= t < dst
    if (n >= 1) {
        out = n;
        return true;
    }
    if (t >= 0.5) {
        out = 1;
        return true;
    }
    return false;
}

} // namespace image_resize_rules
