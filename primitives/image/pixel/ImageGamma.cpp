#include "primitives/image/pixel/ImageGamma.h"

#include <cmath>

namespace image_gamma {

namespace {

// BT.709 transfer characteristic and its inverse on 0..1.
double Encode(double x) {
    return x < 0.018 ? 4.5 * x : 1.099 * BridgePow(x, 0.45) - 0.099;
}
double Decode(double y) {
    return y < 0.081 ? y / 4.5 : BridgePow((y + 0.099) / 1.099, 1.0 / 0.45);
}

template <class Curve> std::array<std::uint8_t, 256> MakeTable(Curve curve) {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // nearbyint rounds ties to even in the default rounding mode.
        const double v = std::nearbyint(255.0 * curve(i / 255.0));
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return table;
}

} // namespace

const std::array<std::uint8_t, 256>& GammaTable(Direction direction) {
    static const auto forward = MakeTable(Encode);
    static const auto inverse = MakeTable(Decode);
    return direction == Direction::Forward ? forward : inverse;
}

} // namespace image_gamma
