// Built-ins of the sample division entries with scale factors on unsigned
// 8-bit and signed 16-bit data: element-by-element division of two
// one-channel images in place, and division of a vector or a one-channel
// image by a constant.
//
// Every element is the quotient times 2^-sf, rounded to nearest with ties to
// even and saturated; the 8-bit constant division forms its quotient with
// the reciprocal table DivCReciprocal8u (1/i rounded to six decimals), whose
// rounding the results follow. A zero divisor element is no error: the
// element becomes the saturated value of the dividend's sign (0 for a zero
// dividend), the rest is processed and +6 is returned. A zero constant is
// refused with -10 before anything is written.
//
// Scale factors beyond the range where they still change a result are
// clamped to its ends, so that any sf costs the same.
//
// Threads: stateless; the table is constant.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <array>
#include <cstdint>

namespace sample_division {
// Entry i (1..255): 1/i rounded to six decimals with halves up, as the
// nearest single-precision value; entry 0 holds 0.000001 and is never read.
extern const std::array<float, 256> DivCReciprocal8u;
} // namespace sample_division

namespace builtin {

PrimitiveStatus ippiDiv_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiDiv_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippsDivC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val, std::uint8_t* pDst,
                                std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippsDivC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val, std::int16_t* pDst,
                                 std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippsDivC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                 std::int32_t scaleFactor);
PrimitiveStatus ippsDivC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst, std::int32_t len,
                                  std::int32_t scaleFactor);
PrimitiveStatus ippiDivC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t value, std::uint8_t* pDst, std::int32_t dstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiDivC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t value, std::int16_t* pDst, std::int32_t dstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiDivC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                    std::int32_t srcDstStep, ImageSize roiSize,
                                    std::int32_t scaleFactor);
PrimitiveStatus ippiDivC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                     std::int32_t srcDstStep, ImageSize roiSize,
                                     std::int32_t scaleFactor);

} // namespace builtin
