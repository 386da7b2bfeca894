#include "primitives/image/pixel/ImageLut.h"

#include <algorithm>
#include <cmath>

namespace image_lut {

namespace {

std::uint8_t ClampByte(std::int64_t v) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// trunc(v) limited to 0..255; the limit is applied in floating point so the
// conversion is always defined (NaN gives 0).
template <class F> std::uint8_t TruncByte(F v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

// Interval k's straight line through (L(k), V(k)) and (L(k+1), V(k+1)),
// rounded half up, in extended precision.
void LinearInterval(const std::int32_t* values, const std::int32_t* levels, std::int32_t k,
                    std::int64_t lo, std::int64_t hi, LutTable& t) {
    const long double slope = (static_cast<long double>(values[k + 1]) - values[k]) /
                              (static_cast<long double>(levels[k + 1]) - levels[k]);
    const long double base = values[k] + 0.5L - levels[k] * slope;
    for (std::int64_t v = lo; v < hi; ++v)
        t[static_cast<std::size_t>(v)] = TruncByte(base + static_cast<long double>(v) * slope);
}

// The cubic through the four control points around interval k, evaluated
// around the second of them (Cramer's rule in double precision); false when
// the determinant is 0.
bool CubicInterval(const std::int32_t* values, const std::int32_t* levels, std::int32_t n,
                   std::int32_t k, std::int64_t lo, std::int64_t hi, LutTable& t) {
    const std::int32_t m = std::min(n - 4, std::max(k - 1, 0));
    double row[3][3], e[3];
    const int points[3] = {0, 2, 3};
    for (int r = 0; r < 3; ++r) {
        const double d = static_cast<double>(levels[m + points[r]]) - levels[m + 1];
        row[r][0] = d;
        row[r][1] = d * d;
        row[r][2] = d * d * d;
        e[r] = static_cast<double>(values[m + points[r]]) - values[m + 1];
    }
    const auto det = [](const double a[3], const double b[3], const double c[3]) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    };
    const double whole = det(row[0], row[1], row[2]);
    if (whole == 0) return false;
    double coeff[3];
    for (int col = 0; col < 3; ++col) {
        double replaced[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                replaced[r][c] = c == col ? e[r] : row[r][c];
        coeff[col] = det(replaced[0], replaced[1], replaced[2]) / whole;
    }
    const double v1 = values[m + 1] + 0.5;
    for (std::int64_t v = lo; v < hi; ++v) {
        const double x = static_cast<double>(v - levels[m + 1]);
        t[static_cast<std::size_t>(v)] = TruncByte(v1 + coeff[0] * x + coeff[1] * x * x + coeff[2] * x * x * x);
    }
    return true;
}

} // namespace

LutTable BuildTable(Interpolation kind, const std::int32_t* values, const std::int32_t* levels,
                    std::int32_t n) {
    LutTable t;
    for (int v = 0; v < 256; ++v)
        t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        const std::int64_t hi = std::clamp<std::int64_t>(levels[k + 1], 0, 256);
        if (kind == Interpolation::Plain) {
            for (std::int64_t v = std::clamp<std::int64_t>(levels[k], 0, 256); v < hi; ++v)
                t[static_cast<std::size_t>(v)] = ClampByte(values[k]);
            continue;
        }
        // Interpolated intervals start at 255 at the latest, so an interval
        // wholly above 255 still writes t[255].
        const std::int64_t lo = std::clamp<std::int64_t>(levels[k], 0, 255);
        if (levels[k] >= levels[k + 1] || lo >= hi) continue;
        // Clamped ends one apart: the interval's own value.
        if (hi - lo == 1) {
            t[static_cast<std::size_t>(lo)] = ClampByte(values[k]);
            continue;
        }
        if (kind == Interpolation::Cubic && CubicInterval(values, levels, n, k, lo, hi, t)) continue;
        LinearInterval(values, levels, k, lo, hi, t);
    }
    for (std::int64_t v = std::max<std::int64_t>(levels[n - 1], 0); v < 256; ++v)
        t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    return t;
}

} // namespace image_lut
