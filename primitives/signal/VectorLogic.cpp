/*
 * Builds complex vectors from real and imaginary parts and splits them back, moves, fills bytes
 * and reverses the byte order of 24-bit elements: the built-ins the header declares as plain
 * functions. Each one checks its pointers and length before any write and returns a status.
 */
#include "primitives/signal/VectorLogic.h"

#include "primitives/dispatch/PrimitiveSupport.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

PrimitiveStatus builtin::ippsRealToCplx_64f(const double* pSrcRe, const double* pSrcIm,
                                            TPNRealComplex* pDst, std::int32_t len) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    // Checked after the destination and the length, so a null destination reports the pointer
    // error even when the length is also bad. Either part alone may be null, and that part then
    // reads as 0.
    if (!pSrcRe && !pSrcIm) return StatusNullPointer;
    for (std::int32_t i = 0; i < len; ++i)
        pDst[i] = TPNRealComplex{pSrcRe ? pSrcRe[i] : 0.0, pSrcIm ? pSrcIm[i] : 0.0};
    return StatusOk;
}
PrimitiveStatus builtin::ippsRealToCplx_32f(const float* pSrcRe, const float* pSrcIm,
                                            TPNFloatComplex* pDst, std::int32_t len) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (!pSrcRe && !pSrcIm) return StatusNullPointer;
    // The parts are moved as 32-bit patterns, so NaN payloads pass unchanged.
    for (std::int32_t i = 0; i < len; ++i) {
        if (pSrcRe)
            std::memcpy(&pDst[i].re, &pSrcRe[i], sizeof(float));
        else
            pDst[i].re = 0.0f;
        if (pSrcIm)
            std::memcpy(&pDst[i].im, &pSrcIm[i], sizeof(float));
        else
            pDst[i].im = 0.0f;
    }
    return StatusOk;
}
PrimitiveStatus builtin::ippsReal_64fc(const TPNRealComplex* pSrc, double* pDstRe,
                                       std::int32_t len) {
    if (AnyNull(pSrc, pDstRe)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        pDstRe[i] = pSrc[i].re;
    return StatusOk;
}
PrimitiveStatus builtin::ippsImag_64fc(const TPNRealComplex* pSrc, double* pDstIm,
                                       std::int32_t len) {
    if (AnyNull(pSrc, pDstIm)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        pDstIm[i] = pSrc[i].im;
    return StatusOk;
}

PrimitiveStatus builtin::ippsMove_64f(const double* pSrc, double* pDst, std::int32_t len) {
    if (AnyNull(pSrc, pDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    // With the same pointer there is nothing to move, so the copy is skipped.
    if (pSrc != pDst) CopyElements(pSrc, pDst, len);
    return StatusOk;
}

PrimitiveStatus builtin::ippsSet_8u(std::uint8_t val, std::uint8_t* pDst, std::int32_t len) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    FillBytes(val, pDst, len);
    return StatusOk;
}

PrimitiveStatus builtin::ippsSwapBytes_24u(const std::uint8_t* pSrc, std::uint8_t* pDst,
                                           std::int32_t len) {
    if (AnyNull(pSrc, pDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    // The element count is widened to size_t before it is multiplied by 3, so a large len cannot
    // overflow 32-bit arithmetic.
    for (std::size_t i = 0, n = 3 * static_cast<std::size_t>(len); i < n; i += 3) {
        // The first and middle bytes are read before any write, so in place (pSrc == pDst) no byte
        // is overwritten before it is read; 01 02 03 becomes 03 02 01.
        const std::uint8_t first = pSrc[i];
        const std::uint8_t middle = pSrc[i + 1];
        pDst[i] = pSrc[i + 2];
        pDst[i + 1] = middle;
        pDst[i + 2] = first;
    }
    return StatusOk;
}
