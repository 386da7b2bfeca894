// Built-ins of the sample arithmetic with scale factors on unsigned 8-bit
// and signed 16-bit data: one-channel images in place, the two-vector 8-bit
// in-place forms, and the constant forms on vectors and images, in place and
// out of place. Every result follows the scale-factor rule (ScaleFactor.h);
// 8-bit differences below 0 saturate to 0. Each entry returns a
// PrimitiveStatus and writes nothing on an error: a null pointer gives -8,
// then a length, height or width below 1 gives -6. The image arithmetic does
// not test row steps; only the set entry reached on a zero or fill shortcut
// refuses a destination step below 1 with -14.
//
// Threads: stateless; any thread.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

PrimitiveStatus ippiAdd_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiSub_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiMul_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiAdd_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiSub_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippiMul_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippsAdd_8u_ISfs(const std::uint8_t* pSrc, std::uint8_t* pSrcDst, std::int32_t len,
                                std::int32_t scaleFactor);
PrimitiveStatus ippsSub_8u_ISfs(const std::uint8_t* pSrc, std::uint8_t* pSrcDst, std::int32_t len,
                                std::int32_t scaleFactor);
PrimitiveStatus ippsMul_8u_ISfs(const std::uint8_t* pSrc, std::uint8_t* pSrcDst, std::int32_t len,
                                std::int32_t scaleFactor);
PrimitiveStatus ippsAddC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                 std::int32_t scaleFactor);
PrimitiveStatus ippsAddC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val, std::uint8_t* pDst,
                                std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippiAddC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                    std::int32_t srcDstStep, ImageSize roiSize,
                                    std::int32_t scaleFactor);
PrimitiveStatus ippiAddC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t value, std::uint8_t* pDst, std::int32_t dstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippsSubC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                 std::int32_t scaleFactor);
PrimitiveStatus ippsSubC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val, std::uint8_t* pDst,
                                std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippiSubC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                    std::int32_t srcDstStep, ImageSize roiSize,
                                    std::int32_t scaleFactor);
PrimitiveStatus ippiSubC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t value, std::uint8_t* pDst, std::int32_t dstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippsMulC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                 std::int32_t scaleFactor);
PrimitiveStatus ippsMulC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val, std::uint8_t* pDst,
                                std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippiMulC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                    std::int32_t srcDstStep, ImageSize roiSize,
                                    std::int32_t scaleFactor);
PrimitiveStatus ippiMulC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                   std::uint8_t value, std::uint8_t* pDst, std::int32_t dstStep,
                                   ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippsAddC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst, std::int32_t len,
                                  std::int32_t scaleFactor);
PrimitiveStatus ippsAddC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val, std::int16_t* pDst,
                                 std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippiAddC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                     std::int32_t srcDstStep, ImageSize roiSize,
                                     std::int32_t scaleFactor);
PrimitiveStatus ippiAddC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t value, std::int16_t* pDst, std::int32_t dstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippsSubC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst, std::int32_t len,
                                  std::int32_t scaleFactor);
PrimitiveStatus ippsSubC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val, std::int16_t* pDst,
                                 std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippiSubC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                     std::int32_t srcDstStep, ImageSize roiSize,
                                     std::int32_t scaleFactor);
PrimitiveStatus ippiSubC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t value, std::int16_t* pDst, std::int32_t dstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);
PrimitiveStatus ippsMulC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst, std::int32_t len,
                                  std::int32_t scaleFactor);
PrimitiveStatus ippsMulC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val, std::int16_t* pDst,
                                 std::int32_t len, std::int32_t scaleFactor);
PrimitiveStatus ippiMulC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                     std::int32_t srcDstStep, ImageSize roiSize,
                                     std::int32_t scaleFactor);
PrimitiveStatus ippiMulC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                    std::int16_t value, std::int16_t* pDst, std::int32_t dstStep,
                                    ImageSize roiSize, std::int32_t scaleFactor);

} // namespace builtin
