/*
 * Blends destination pixels across the slanted edges of a warp footprint. SmoothQuadEdges clips
 * the footprint to the destination rectangle with ClipQuadToRect. It then walks each edge once per
 * column when mostly horizontal or once per row when mostly vertical, blending the pixel on the
 * outer side with its inner neighbour at each crossing. The blend comes from an 18-entry table of
 * Blend instances indexed by element type and layout, so the loops call through one function
 * pointer.
 */
#include "primitives/image/geometry/ImageQuadSmoothing.h"

#include "primitives/image/ImageSamplers.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace image_geometry {

namespace {

using image_sampling::Layout;
using image_sampling::LayoutTraits;

using BlendFn = void (*)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, double,
                         double);

// Pointer to channel c of pixel (x, y). Planar layouts pick the plane from the pointer array and
// step one element per pixel; interleaved ones step by the layout's stride.
template <class T, Layout L> T* Element(void* dst, std::int32_t step, int c, std::int32_t x, std::int32_t y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * step;
    if constexpr (LayoutTraits<L>::planar)
        return image_sampling::Advance(static_cast<T* const*>(dst)[c], row) + x;
    else
        return image_sampling::Advance(static_cast<T*>(dst), row) +
               static_cast<std::ptrdiff_t>(x) * LayoutTraits<L>::stride + c;
}

template <class T, Layout L>
void Blend(void* dst, std::int32_t step, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
           double w1, double w2) {
    for (int c = 0; c < LayoutTraits<L>::channels; ++c) {
        T* a = Element<T, L>(dst, step, c, x1, y1);
        const T b = *Element<T, L>(dst, step, c, x2, y2);
        // The weights SmoothQuadEdges passes sum to 1, so v stays between the two inputs and fits
        // the type; adding 0.5 before truncation rounds to nearest.
        const double v = w1 * static_cast<double>(*a) + w2 * static_cast<double>(b);
        if constexpr (std::is_same_v<T, float>)
            *a = static_cast<float>(v);
        else
            *a = static_cast<T>(static_cast<std::int32_t>(v + 0.5));
    }
}

// Member type * 6 + layout, element types 0 8u, 1 float, 2 16u.
struct BlendMembers {
    template <std::size_t I> static constexpr BlendFn Member() {
        constexpr auto layout = static_cast<Layout>(I % 6);
        if constexpr (I / 6 == 0)
            return &Blend<std::uint8_t, layout>;
        else if constexpr (I / 6 == 1)
            return &Blend<float, layout>;
        else
            return &Blend<std::uint16_t, layout>;
    }
};
constexpr auto kBlendTable = image_sampling::MakeKernelTable<BlendFn, 18, BlendMembers>();

BlendFn BlendFor(std::int32_t typeLayout) {
    // typeLayout >> 3 is the element type (0..2) and & 7 the layout (0..5); e.g. 16u with layout 1
    // is 2*8+1 = 17 and selects entry 2*6+1 = 13.
    return kBlendTable[static_cast<std::size_t>((typeLayout >> 3) * 6 + (typeLayout & 7))];
}

} // namespace

void BlendEdgePixel(void* dst, std::int32_t step, std::int32_t typeLayout, std::int32_t x1, std::int32_t y1,
                    std::int32_t x2, std::int32_t y2, double w1, double w2) {
    BlendFor(typeLayout)(dst, step, x1, y1, x2, y2, w1, w2);
}

void SmoothQuadEdges(void* dst, std::int32_t step, std::int32_t typeLayout, const Quadrangle& quad,
                     std::int32_t xMin, std::int32_t yMin, std::int32_t xMax, std::int32_t yMax,
                     std::int32_t orientation) {
    if (!QuadInRange(quad)) return;
    ClipPolygon poly, scratch;
    std::copy(quad.begin(), quad.end(), poly.v.begin());
    poly.count = 4;
    ClipQuadToRect(poly, scratch, xMin, yMin, xMax, yMax);
    // Fewer than three vertices enclose no area.
    if (poly.count < 3) return;

    const BlendFn blend = BlendFor(typeLayout);
    // An edge ending on the rectangle's last row or column can put t a hair
    // past it, so both pixels are tested against the rectangle.
    const auto inside = [&](std::int32_t x, std::int32_t y) {
        // The x >= 0 and y >= 0 tests also keep negative rectangle bounds from reaching the pixel
        // addressing.
        return x >= xMin && x <= xMax && y >= yMin && y <= yMax && x >= 0 && y >= 0;
    };
    // Pixel `out` keeps the share of itself equal to its distance from the
    // edge and takes the rest from `in`.
    const auto blendAcross = [&](double t, std::int32_t out, std::int32_t in, bool columns, std::int32_t at) {
        // out and in are floor(t) and ceil(t) in some order, so the weights sum to 1; e.g. t =
        // 3.25 with the outside at row 3 gives wOut 0.25 and wIn 0.75.
        const double wOut = std::fabs(t - out), wIn = std::fabs(t - in);
        if (columns) {
            if (inside(at, out) && inside(at, in)) blend(dst, step, at, out, at, in, wOut, wIn);
        } else if (inside(out, at) && inside(in, at)) {
            blend(dst, step, out, at, in, at, wOut, wIn);
        }
    };

    for (std::int32_t i = 0; i < poly.count; ++i) {
        const QuadPoint a = poly.v[static_cast<std::size_t>(i)];
        const QuadPoint b = poly.v[static_cast<std::size_t>((i + 1) % poly.count)];
        const double dx = b.x - a.x, dy = b.y - a.y;
        // An edge along a row or column has nothing to blend.
        if (dx == 0.0 || dy == 0.0) continue;
        if (std::fabs(dx) >= std::fabs(dy)) {
            // Mostly horizontal: one blend per column crossed, across rows.
            const bool outsideAbove = (orientation == 1) == (dx > 0.0);
            const auto x0 = static_cast<std::int32_t>(std::ceil(std::min(a.x, b.x)));
            const auto x1 = static_cast<std::int32_t>(std::floor(std::max(a.x, b.x)));
            for (std::int32_t x = x0; x <= x1; ++x) {
                const double t = a.y + (x - a.x) * dy / dx;
                const double lo = std::floor(t), hi = std::ceil(t);
                // The edge passes exactly through the pixel centre.
                if (lo == hi) continue;
                const auto o = static_cast<std::int32_t>(outsideAbove ? lo : hi);
                const auto n = static_cast<std::int32_t>(outsideAbove ? hi : lo);
                blendAcross(t, o, n, true, x);
            }
        } else {
            // Mostly vertical: one blend per row crossed, across columns.
            const bool outsideRight = (orientation == 1) == (dy > 0.0);
            const auto y0 = static_cast<std::int32_t>(std::ceil(std::min(a.y, b.y)));
            const auto y1 = static_cast<std::int32_t>(std::floor(std::max(a.y, b.y)));
            for (std::int32_t y = y0; y <= y1; ++y) {
                const double t = a.x + (y - a.y) * dx / dy;
                const double lo = std::floor(t), hi = std::ceil(t);
                if (lo == hi) continue;
                const auto o = static_cast<std::int32_t>(outsideRight ? hi : lo);
                const auto n = static_cast<std::int32_t>(outsideRight ? lo : hi);
                blendAcross(t, o, n, false, y);
            }
        }
    }
}

} // namespace image_geometry
