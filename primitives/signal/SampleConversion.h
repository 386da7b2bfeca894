// Built-ins of the sample fill, copy and width-conversion entries: fills of
// a 16-bit vector and of one-channel 8-, 16- and 32-bit images, copies of
// one-channel 8- and 16-bit images, conversions between 8-bit, 16-bit and
// single-precision samples, and the full-range scalings between integer
// kinds. Each returns a PrimitiveStatus and writes nothing on an error.
//
// Image arguments: pointer to the first sample of the region, row step in
// bytes, ImageSize by value. Rounding mode of ippiConvert_32f8u_C1R: 1 to
// nearest with ties to even, anything else toward zero. Hint of the scalings
// to 8 bits: 2 the accurate floating-point mapping, anything else the fast
// integer one.
//
// Threads: stateless; any thread.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

PrimitiveStatus ippsSet_16s(std::int16_t val, std::int16_t* pDst, std::int32_t len);
PrimitiveStatus ippsConvert_8s16s(const std::int8_t* pSrc, std::int16_t* pDst, std::int32_t len);

PrimitiveStatus ippiSet_8u_C1R(std::uint8_t value, std::uint8_t* pDst, std::int32_t dstStep,
                               ImageSize roiSize);
PrimitiveStatus ippiSet_16s_C1R(std::int16_t value, std::int16_t* pDst, std::int32_t dstStep,
                                ImageSize roiSize);
PrimitiveStatus ippiSet_32s_C1R(std::int32_t value, std::int32_t* pDst, std::int32_t dstStep,
                                ImageSize roiSize);

PrimitiveStatus ippiCopy_8u_C1R(const std::uint8_t* pSrc, std::int32_t srcStep, std::uint8_t* pDst,
                                std::int32_t dstStep, ImageSize roiSize);
PrimitiveStatus ippiCopy_16s_C1R(const std::int16_t* pSrc, std::int32_t srcStep, std::int16_t* pDst,
                                 std::int32_t dstStep, ImageSize roiSize);

PrimitiveStatus ippiConvert_8u16u_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                      std::uint16_t* pDst, std::int32_t dstStep, ImageSize roiSize);
PrimitiveStatus ippiConvert_8u32f_C1R(const std::uint8_t* pSrc, std::int32_t srcStep, float* pDst,
                                      std::int32_t dstStep, ImageSize roiSize);
PrimitiveStatus ippiConvert_32f8u_C1R(const float* pSrc, std::int32_t srcStep, std::uint8_t* pDst,
                                      std::int32_t dstStep, ImageSize roiSize,
                                      std::int32_t roundMode);

PrimitiveStatus ippiScale_8u16s_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                    std::int16_t* pDst, std::int32_t dstStep, ImageSize roiSize);
PrimitiveStatus ippiScale_8u32s_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                    std::int32_t* pDst, std::int32_t dstStep, ImageSize roiSize);
PrimitiveStatus ippiScale_16s8u_C1R(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::uint8_t* pDst, std::int32_t dstStep, ImageSize roiSize,
                                    std::int32_t hint);
PrimitiveStatus ippiScale_32s8u_C1R(const std::int32_t* pSrc, std::int32_t srcStep,
                                    std::uint8_t* pDst, std::int32_t dstStep, ImageSize roiSize,
                                    std::int32_t hint);

} // namespace builtin
