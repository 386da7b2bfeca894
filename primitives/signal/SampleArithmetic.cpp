/*
 * Maps each scaled arithmetic entry onto one of six scaled_arithmetic templates, chosen by shape:
 * two images in place, two vectors in place, and a constant with a vector or with an image, each
 * either in place or out of place. The Add, Sub or Mul tag given as the template argument names
 * the operation, and the sample type is deduced from the pointer and constant arguments. The 8u
 * and 16s entries of one shape therefore share a template but get separate instantiations. No
 * entry tests or changes an argument itself: the checks, the scale factor and the writes all
 * happen inside the template, and its status is returned unchanged.
 */
#include "primitives/signal/SampleArithmetic.h"

#include "primitives/signal/ScaledArithmetic.h"

using namespace scaled_arithmetic;

// Passes both regions with their own row steps, the shared roiSize and scaleFactor through in
// declared order; only the Add tag sets it apart from the Sub and Mul entries that follow.
PrimitiveStatus builtin::ippiAdd_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                            ImageSize roiSize, std::int32_t scaleFactor) {
    return ImageBinaryInPlace<Add>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// Same call with the Sub tag; subtraction is not symmetric, so which of pSrc and pSrcDst is
// subtracted from the other is settled inside ImageBinaryInPlace, and the argument order here must
// stay as it is.
PrimitiveStatus builtin::ippiSub_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                            ImageSize roiSize, std::int32_t scaleFactor) {
    return ImageBinaryInPlace<Sub>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// Mul tag; scaleFactor reaches the template unchanged, so how the product is scaled is decided
// there alone.
PrimitiveStatus builtin::ippiMul_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                            ImageSize roiSize, std::int32_t scaleFactor) {
    return ImageBinaryInPlace<Mul>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// The 16-bit image group repeats the three 8-bit calls; with std::int16_t pointers the template is
// instantiated for signed 16-bit samples, giving a second, independent set of kernels for the same
// tags.
PrimitiveStatus builtin::ippiAdd_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                             ImageSize roiSize, std::int32_t scaleFactor) {
    return ImageBinaryInPlace<Add>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

PrimitiveStatus builtin::ippiSub_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                             ImageSize roiSize, std::int32_t scaleFactor) {
    return ImageBinaryInPlace<Sub>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

PrimitiveStatus builtin::ippiMul_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                             ImageSize roiSize, std::int32_t scaleFactor) {
    return ImageBinaryInPlace<Mul>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// Vector form: no steps or region size, only len, which goes to the template as a signed count; a
// zero or negative len is passed on, not refused here.
PrimitiveStatus builtin::ippsAdd_8u_ISfs(const std::uint8_t* pSrc, std::uint8_t* pSrcDst,
                                         std::int32_t len, std::int32_t scaleFactor) {
    return VectorBinaryInPlace<Add>(pSrc, pSrcDst, len, scaleFactor);
}

// Sub tag on the two-vector form; as with the image form, the operand order is fixed by the order
// in which arguments reach VectorBinaryInPlace.
PrimitiveStatus builtin::ippsSub_8u_ISfs(const std::uint8_t* pSrc, std::uint8_t* pSrcDst,
                                         std::int32_t len, std::int32_t scaleFactor) {
    return VectorBinaryInPlace<Sub>(pSrc, pSrcDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippsMul_8u_ISfs(const std::uint8_t* pSrc, std::uint8_t* pSrcDst,
                                         std::int32_t len, std::int32_t scaleFactor) {
    return VectorBinaryInPlace<Mul>(pSrc, pSrcDst, len, scaleFactor);
}

// The constant forms start here; the constant is taken by value as a std::uint8_t, so it already
// lies in 0..255 when it reaches the template, and one value serves every element.
PrimitiveStatus builtin::ippsAddC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    return VectorConstantInPlace<Add>(val, pSrcDst, len, scaleFactor);
}

// Out-of-place form: pSrc and pDst are separate pointers, with the constant between them in the
// argument list, matching the order the template takes.
PrimitiveStatus builtin::ippsAddC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val,
                                         std::uint8_t* pDst, std::int32_t len,
                                         std::int32_t scaleFactor) {
    return VectorConstant<Add>(pSrc, val, pDst, len, scaleFactor);
}

// Image constant in place: one pointer and one row step, since the same region is read and
// written; roiSize is passed by value.
PrimitiveStatus builtin::ippiAddC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                             std::int32_t srcDstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return ImageConstantInPlace<Add>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// Out-of-place image form with the constant between source and destination, as in the vector form;
// each region keeps its own step.
PrimitiveStatus builtin::ippiAddC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t value, std::uint8_t* pDst,
                                            std::int32_t dstStep, ImageSize roiSize,
                                            std::int32_t scaleFactor) {
    return ImageConstant<Add>(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}

// The Sub constant group follows in the same shape order as the Add group above: vector in place,
// vector, image in place, image.
PrimitiveStatus builtin::ippsSubC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    return VectorConstantInPlace<Sub>(val, pSrcDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippsSubC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val,
                                         std::uint8_t* pDst, std::int32_t len,
                                         std::int32_t scaleFactor) {
    return VectorConstant<Sub>(pSrc, val, pDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippiSubC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                             std::int32_t srcDstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return ImageConstantInPlace<Sub>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

PrimitiveStatus builtin::ippiSubC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t value, std::uint8_t* pDst,
                                            std::int32_t dstStep, ImageSize roiSize,
                                            std::int32_t scaleFactor) {
    return ImageConstant<Sub>(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}

// The Mul constant group, with the same four shapes in the same order.
PrimitiveStatus builtin::ippsMulC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    return VectorConstantInPlace<Mul>(val, pSrcDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippsMulC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val,
                                         std::uint8_t* pDst, std::int32_t len,
                                         std::int32_t scaleFactor) {
    return VectorConstant<Mul>(pSrc, val, pDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippiMulC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                             std::int32_t srcDstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return ImageConstantInPlace<Mul>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

PrimitiveStatus builtin::ippiMulC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t value, std::uint8_t* pDst,
                                            std::int32_t dstStep, ImageSize roiSize,
                                            std::int32_t scaleFactor) {
    return ImageConstant<Mul>(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}

// The 16-bit constant groups mirror the 8-bit ones, but the constant is a std::int16_t, so a
// negative constant can be given directly, which the 8-bit entries cannot take.
PrimitiveStatus builtin::ippsAddC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst,
                                           std::int32_t len, std::int32_t scaleFactor) {
    return VectorConstantInPlace<Add>(val, pSrcDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippsAddC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val,
                                          std::int16_t* pDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    return VectorConstant<Add>(pSrc, val, pDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippiAddC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                              std::int32_t srcDstStep, ImageSize roiSize,
                                              std::int32_t scaleFactor) {
    return ImageConstantInPlace<Add>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

PrimitiveStatus builtin::ippiAddC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t value, std::int16_t* pDst,
                                             std::int32_t dstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return ImageConstant<Add>(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}

// Sub with a signed 16-bit constant; a negative val is passed on as is, and how it combines with
// each sample is left to the Sub operation in the template.
PrimitiveStatus builtin::ippsSubC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst,
                                           std::int32_t len, std::int32_t scaleFactor) {
    return VectorConstantInPlace<Sub>(val, pSrcDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippsSubC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val,
                                          std::int16_t* pDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    return VectorConstant<Sub>(pSrc, val, pDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippiSubC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                              std::int32_t srcDstStep, ImageSize roiSize,
                                              std::int32_t scaleFactor) {
    return ImageConstantInPlace<Sub>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

PrimitiveStatus builtin::ippiSubC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t value, std::int16_t* pDst,
                                             std::int32_t dstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return ImageConstant<Sub>(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}

// Mul with a signed 16-bit constant; the same four shapes as above.
PrimitiveStatus builtin::ippsMulC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst,
                                           std::int32_t len, std::int32_t scaleFactor) {
    return VectorConstantInPlace<Mul>(val, pSrcDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippsMulC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val,
                                          std::int16_t* pDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    return VectorConstant<Mul>(pSrc, val, pDst, len, scaleFactor);
}

PrimitiveStatus builtin::ippiMulC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                              std::int32_t srcDstStep, ImageSize roiSize,
                                              std::int32_t scaleFactor) {
    return ImageConstantInPlace<Mul>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// Last entry: multiply an image by a constant out of place for signed 16-bit samples; like every
// entry here, it adds no checks of its own.
PrimitiveStatus builtin::ippiMulC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t value, std::int16_t* pDst,
                                             std::int32_t dstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return ImageConstant<Mul>(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}
