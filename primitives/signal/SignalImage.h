// Built-ins of the image entries of the signal unit: alpha composition of
// two four-channel 8-bit images with twelve compositing types, the in-place
// mirror of a three-channel 8-bit image, copies of a four-channel 8-bit and
// a one-channel 32-bit image, the fill of a four-channel 8-bit image and the
// mapping of a four-channel 8-bit image through linearly interpolated
// look-up tables.
//
// Image arguments: pointer to the first pixel of the region, row step in
// bytes, ImageSize by value. Each entry returns a PrimitiveStatus, tests its
// arguments in the order its comment gives and writes nothing on an error.
//
// Threads: stateless (the look-up tables live in the call's own storage).
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

// Types 0 over, 1 in, 2 out, 3 atop, 4 xor, 5 plus on straight colours;
// 6..11 the same on premultiplied colours. Null -8; size -6; type -50.
PrimitiveStatus ippiAlphaComp_8u_AC4R(const std::uint8_t* pSrc1, std::int32_t src1Step,
                                      const std::uint8_t* pSrc2, std::int32_t src2Step,
                                      std::uint8_t* pDst, std::int32_t dstStep, ImageSize roiSize,
                                      std::int32_t alphaType);
// Axis 0 reverses the rows, 1 the pixels of each row, 2 both. Null -8;
// size -6; axis -21.
PrimitiveStatus ippiMirror_8u_C3IR(std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                   ImageSize roiSize, std::int32_t flip);
// Null -8; size -6; steps not tested.
PrimitiveStatus ippiCopy_8u_C4R(const std::uint8_t* pSrc, std::int32_t srcStep, std::uint8_t* pDst,
                                std::int32_t dstStep, ImageSize roiSize);
PrimitiveStatus ippiCopy_32s_C1R(const std::int32_t* pSrc, std::int32_t srcStep, std::int32_t* pDst,
                                 std::int32_t dstStep, ImageSize roiSize);
// Null destination, then null value -8; size -6; step -14.
PrimitiveStatus ippiSet_8u_C4R(const std::uint8_t value[4], std::uint8_t* pDst,
                               std::int32_t dstStep, ImageSize roiSize);
// Null images or arrays -8; per channel a null array -8 or fewer than 2
// levels -106; size -6; source step, then destination step -14.
PrimitiveStatus ippiLUT_Linear_8u_C4R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                      std::uint8_t* pDst, std::int32_t dstStep, ImageSize roiSize,
                                      const std::int32_t* pValues[4],
                                      const std::int32_t* pLevels[4], std::int32_t nLevels[4]);

} // namespace builtin
