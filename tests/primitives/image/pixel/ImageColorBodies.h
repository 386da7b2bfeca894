// The two bodies of the colour-space row loop as entries of one space and
// layout each, with the pixel formulas they must reproduce: the baseline
// body, and the AVX2 body where the processor runs it.
#pragma once

#include "primitives/image/pixel/ImageColorSpace.h"
#include "tests/primitives/image/pixel/ImageColorReference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace color_bodies {

using image_color::Space;

enum class Body { Baseline, Avx2 };

inline std::vector<Body> AvailableBodies() {
    if (image_vectors::RunAvx2()) return {Body::Baseline, Body::Avx2};
    return {Body::Baseline};
}

template <Body B, Space S, int Channels>
PrimitiveStatus Run(const std::uint8_t* s, std::int32_t ss, std::uint8_t* d, std::int32_t ds, ImageSize z) {
#if PN_IMAGE_AVX2
    if constexpr (B == Body::Avx2) {
        image_color::ConvertRowsAvx2(S, s, ss, d, ds, z, Channels);
        return StatusOk;
    }
#endif
    image_color::ConvertRowsBaseline(S, s, ss, d, ds, z, Channels);
    return StatusOk;
}

struct BodyRow {
    std::string name;
    color_reference::Entry run;
    color_reference::Reference pixel;
    int channels;
};

template <Body B, Space S> void AddSpace(std::vector<BodyRow>& rows, const char* name, bool fourChannels) {
    const std::string body = B == Body::Avx2 ? " (AVX2 body)" : " (baseline body)";
    rows.push_back({std::string(name) + " C3" + body, Run<B, S, 3>, image_color::ConvertPixel<S>, 3});
    if (fourChannels) rows.push_back({std::string(name) + " AC4" + body, Run<B, S, 4>, image_color::ConvertPixel<S>, 4});
}

template <Body B> std::vector<BodyRow> RowsOf() {
    std::vector<BodyRow> rows;
    AddSpace<B, Space::HLS>(rows, "HLS", true);
    AddSpace<B, Space::HSV>(rows, "HSV", true);
    AddSpace<B, Space::YCC>(rows, "YCC", true);
    AddSpace<B, Space::YCbCr>(rows, "YCbCr", true);
    AddSpace<B, Space::YUV>(rows, "YUV", true);
    AddSpace<B, Space::XYZ>(rows, "XYZ", true);
    AddSpace<B, Space::LUV>(rows, "LUV", true);
    AddSpace<B, Space::Lab>(rows, "Lab", false);
    return rows;
}

// Every space in the layouts its entries use (Lab: three channels).
inline std::vector<BodyRow> BodyRows(Body body) {
    return body == Body::Avx2 ? RowsOf<Body::Avx2>() : RowsOf<Body::Baseline>();
}

} // namespace color_bodies
