/*
 * Fills double vectors with generated signals. The uniform generator mixes a subtract-with-borrow
 * sequence with a congruential one and passes its state through the caller's seed word. The Jaehne
 * generator applies BridgeSin to a phase that grows with n squared. Both reject null output and
 * lengths below 1.
 */
#include "primitives/signal/Generators.h"

#include "primitives/dispatch/PrimitiveSupport.h"

namespace {

// Generator words are 32-bit and wrap modulo 2^32.
constexpr std::uint32_t Congruential(std::uint32_t x) {
    return x * 69069u + 1013904243u;
}
constexpr std::int32_t AsSigned(std::uint32_t x) {
    return static_cast<std::int32_t>(x);
}

} // namespace

PrimitiveStatus builtin::ippsRandUniform_Direct_64f(double* pDst, std::int32_t len, double low,
                                                    double high, std::int32_t* pSeed) {
    if (!pDst || !pSeed) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    // A subtract-with-borrow sequence x combined with a congruential one w.
    const auto seed = static_cast<std::uint32_t>(*pSeed);
    const std::uint32_t a = Congruential(seed);
    const std::uint32_t b = Congruential(a);
    // The three-word history comes from the seed and two congruential steps of it.
    std::uint32_t x3 = b, x2 = a, x1 = seed; // x(n-3), x(n-2), x(n-1)
    std::uint32_t borrow = 0xFFFFFFFFu;      // -1
    std::uint32_t w = 1131199209u;
    // 2.3283064365387e-10 is 2^-32, so a signed word in [-2^31, 2^31) maps into [low, high) around
    // mid; for low 0 and high 2, scale is 2^-31 and mid is 1.
    const double scale = (high - low) * 2.3283064365387e-10;
    const double mid = (low + high) * 0.5;
    for (std::int32_t n = 0; n < len; ++n) {
        w = Congruential(w);
        const std::uint32_t t = x2 - x3 + borrow;
        std::uint32_t x;
        // A negative difference takes 18 more off and carries a borrow of -1 into the next step.
        if (AsSigned(t) < 0) {
            borrow = 0xFFFFFFFFu;
            x = t - 18u;
        } else {
            borrow = 0;
            x = t;
        }
        pDst[n] = AsSigned(x + w) * scale + mid;
        x3 = x2;
        x2 = x1;
        x1 = x;
    }
    *pSeed = AsSigned(x1);
    return StatusOk;
}

PrimitiveStatus builtin::ippsVectorJaehne_64f(double* pDst, std::int32_t len, double magn) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (magn < 0) return StatusNegativeMagnitude;
    if (len == 1) {
        pDst[0] = 0.0;
        return StatusOk;
    }
    // The phase is c·n² with c = (π/2)/len; for len 4, n = 2 gives π/2.
    const double c = 1.5707963267948966 / len;
    for (std::int32_t n = 0; n < len; ++n)
        pDst[n] = magn * BridgeSin((c * n) * n);
    return StatusOk;
}
