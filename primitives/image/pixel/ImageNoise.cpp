/*
 * Adds pseudo-random noise in place to the bytes of an 8-bit image. AddNoise checks its arguments
 * and builds one NoiseGenerator from *seed. It then hands the generator, with a UniformNoise or
 * GaussNoise functor, to AddRows. AddRows walks rows top to bottom, pixels left to right and the
 * first processed bytes of each pixel, adding one clamped draw to each byte. The generator's
 * newest history word goes back to *seed only after every row is done.
 */
#include "primitives/image/pixel/ImageNoise.h"

namespace image_noise {

namespace {

std::uint32_t Lcg(std::uint32_t x) {
    return x * 69069u + 1013904243u;
}

std::uint8_t AddClamped(std::uint8_t v, std::int32_t n) {
    // The sum is widened to 64 bits before the add, then clamped: 250 + 10 = 260 gives 255, and 3
    // + (-5) = -2 gives 0.
    const std::int64_t sum = static_cast<std::int64_t>(v) + n;
    return static_cast<std::uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
}

// Uniform noise: trunc(r * scale + middle), scale and middle in extended
// precision.
class UniformNoise {
public:
    // Scale and middle are computed once per call; each draw maps the signed generator output
    // linearly about the middle of low and high and truncates toward zero.
    UniformNoise(std::uint8_t low, std::uint8_t high)
        : FScale((static_cast<long double>(high) - low) * 2.3283064365387e-10),
          FMiddle((static_cast<long double>(low) + high) * 0.5L) {}
    std::int32_t operator()(NoiseGenerator& g) const {
        return static_cast<std::int32_t>(static_cast<long double>(g.Next()) * FScale + FMiddle);
    }

private:
    long double FScale, FMiddle;
};

// Gaussian noise by the polar method: deviates come in pairs, the second
// kept for the next byte (across row and pixel ends).
class GaussNoise {
public:
    GaussNoise(std::uint8_t mean, std::uint8_t stdev) : FMean(mean), FStdev(stdev) {}
    std::int32_t operator()(NoiseGenerator& g) {
        if (FHaveSecond) {
            FHaveSecond = false;
            return FSecond;
        }
        double u1 = 0, u2 = 0, s = 0;
        do {
            u1 = g.Next() * 4.656612873077e-10;
            u2 = g.Next() * 4.656612873077e-10;
            s = u1 * u1 + u2 * u2;
        } while (s >= 1 || s == 0);
        const double f = BridgeSqrt(-2.0 * BridgeLog(s) / s);
        FSecond = static_cast<std::int32_t>(FStdev * f * u2 + FMean);
        FHaveSecond = true;
        return static_cast<std::int32_t>(FStdev * f * u1 + FMean);
    }

private:
    double FMean, FStdev;
    std::int32_t FSecond = 0;
    bool FHaveSecond = false;
};

// Noise is taken by value, so a GaussNoise's stored deviate starts empty in each call and carries
// across pixel and row ends within it. g is passed by reference, so every byte draws from one
// sequence.
template <class Noise>
void AddRows(std::uint8_t* image, std::int32_t step, ImageSize size, std::int32_t channels,
             std::int32_t processed, Noise noise, NoiseGenerator& g) {
    for (std::int32_t y = 0; y < size.height; ++y) {
        std::uint8_t* row = ImageRow(image, step, y);
        for (std::int32_t x = 0; x < size.width; ++x)
            for (std::int32_t c = 0; c < processed; ++c) {
                std::uint8_t& v = row[static_cast<std::size_t>(x) * channels + c];
                v = AddClamped(v, noise(g));
            }
    }
}

} // namespace

NoiseGenerator::NoiseGenerator(std::uint32_t seed)
    : FA(seed), FB(Lcg(seed)), FC(Lcg(FB)), FBorrow(0xFFFFFFFFu), FG(1131199209u) {}

std::int32_t NoiseGenerator::Next() {
    // The subtraction uses the previous borrow and wraps modulo 2^32. A result with the sign bit
    // set makes the next borrow all ones, which adds -1 on the next step.
    const std::uint32_t t = FB - FC + FBorrow;
    std::uint32_t m = t;
    if (static_cast<std::int32_t>(t) < 0) {
        FBorrow = 0xFFFFFFFFu;
        m = t - 18u;
    } else {
        FBorrow = 0;
    }
    FC = FB;
    FB = FA;
    FA = m;
    FG = Lcg(FG);
    return static_cast<std::int32_t>(m + FG);
}

PN_IMAGE_CLONES PrimitiveStatus AddNoise(Distribution kind, std::uint8_t* image, std::int32_t step, ImageSize size,
                         std::int32_t channels, std::int32_t processed, std::uint8_t p1,
                         std::uint8_t p2, std::uint32_t* seed) {
    // Every check comes before the first write, so an error leaves both the image and *seed
    // unchanged.
    if (!image || !seed) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (step < 1) return StatusBadStep;
    NoiseGenerator g(*seed);
    if (kind == Distribution::Uniform)
        AddRows(image, step, size, channels, processed, UniformNoise(p1, p2), g);
    else
        AddRows(image, step, size, channels, processed, GaussNoise(p1, p2), g);
    *seed = g.LastValue();
    return StatusOk;
}

} // namespace image_noise
