// Built-ins of the two-image addition, subtraction, multiplication and
// division entries with scale factor on unsigned 8-bit images (C1, C3, C4,
// AC4; in place and out of place), the pixel fills and the AC4 copy they
// use.
//
// Operand order: Add first + second; Sub second - first (negative
// differences are 0); Mul first x second; Div second / first. In place, the
// first operand is the source and the second the source-destination image.
// Add, Sub and Mul follow the scale-factor rule with the zero limits 9, 8
// and 16; past the limit the region is cleared by the layout's fill, whose
// step test (-14) is the only step test of these entries. Division divides
// exactly (ties to even); a zero divisor gives 255 (0 for 0/0) and +6 while
// the rest of the region is still written.
//
// Check orders (each entry keeps its own):
//   Add/Sub/Mul C1, AC4, AC4 in place: pointers -8; height or width -6.
//   Add/Sub/Mul C3, C4, C3 in place: width -6 first, then as C1 over
//     width x channels bytes.
//   Div: pointers -8; size -6; the three steps -14; AC4 scratch row -9.
//
// Threads: re-entrant; only AC4 division allocates, for the call.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/ImageVectors.h"
#include "primitives/signal/ScaledArithmetic.h"

#include "primitives/signal/SampleArithmetic.h"
#include "primitives/signal/ScaleFactor.h"

#include <concepts>
#include <cstdint>

namespace image_arithmetic {

using image_layout::AC4;
using image_layout::C1;
using image_layout::C3;
using image_layout::C4;
using scaled_arithmetic::Add;
using scaled_arithmetic::Mul;
using scaled_arithmetic::Sub;

// One row of the division: dst = dividend / divisor, status 0 or +6.
PrimitiveStatus DivideRow8u(const std::uint8_t* divisor, const std::uint8_t* dividend,
                            std::uint8_t* dst, std::int32_t n, std::int32_t sf);

// The two bodies of a row's division for -16 < sf <= 8 (n >= 0, valid
// pointers): the baseline one, and on x86-64 processors with AVX2 one built
// for AVX2, which DivideRow8u runs when the processor has it. Both give the
// exact bytes; true when some divisor was 0.
bool DivideBodyBaseline(const std::uint8_t* divisor, const std::uint8_t* dividend, std::uint8_t* dst,
                        std::int32_t n, std::int32_t sf);
#if PN_IMAGE_AVX2
bool DivideBodyAvx2(const std::uint8_t* divisor, const std::uint8_t* dividend, std::uint8_t* dst,
                    std::int32_t n, std::int32_t sf);
// The products of the one-channel rows (C1, and C3 and C4 handed over as
// bytes) on processors with AVX2, for -8 < sf <= 16: 16-bit lanes, the
// scale rule in integers. The baseline build runs the generic loops.
void MultiplyRowsAvx2(const std::uint8_t* a, std::int32_t aStep, const std::uint8_t* b, std::int32_t bStep,
                      std::uint8_t* d, std::int32_t dStep, ImageSize size, std::int32_t sf);
#endif

// The exact quotient dividend x 2^-sf / divisor, ties to even, saturated;
// 255 (0 for 0/0) for a zero divisor.
std::uint8_t DivideScaled8u(std::uint8_t divisor, std::uint8_t dividend, std::int32_t sf);

// Out of place: dst = op(second, first) scaled.
template <class Op, class L> struct ScaledBinary {
    static PrimitiveStatus Run(const std::uint8_t* src1, std::int32_t src1Step,
                               const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, std::int32_t sf);
};

// In place: srcDst = op(srcDst, src) scaled.
template <class Op, class L> struct ScaledBinaryInPlace {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* srcDst,
                               std::int32_t srcDstStep, ImageSize size, std::int32_t sf);
};

template <class L> struct Divide {
    static PrimitiveStatus Run(const std::uint8_t* src1, std::int32_t src1Step,
                               const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, std::int32_t sf);
};
template <class L> struct DivideInPlace {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* srcDst,
                               std::int32_t srcDstStep, ImageSize size, std::int32_t sf) {
        return Divide<L>::Run(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size, sf);
    }
};

template <class L> struct SetPixel {
    static PrimitiveStatus Run(const std::uint8_t* value, std::uint8_t* dst, std::int32_t dstStep,
                               ImageSize size) {
        return image_layout::SetPixels<L>(value, dst, dstStep, size);
    }
};
template <class L> struct CopyLayout {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size) {
        return image_layout::CopyPixels<L>(src, srcStep, dst, dstStep, size);
    }
};

// ---- bodies ----

namespace detail {

using image_layout::ForRows;
using image_layout::MapRow;
using image_layout::CopyPixels;

// The one-channel in-place entries the C3 in-place forms hand over to.
template <class Op> constexpr auto InPlaceC1() {
    if constexpr (std::same_as<Op, Add>)
        return builtin::ippiAdd_8u_C1IRSfs;
    else if constexpr (std::same_as<Op, Sub>)
        return builtin::ippiSub_8u_C1IRSfs;
    else
        return builtin::ippiMul_8u_C1IRSfs;
}

// Runs the scaled operation over every processed byte: d = scale(op(b, a)).
template <class Op, class L>
PrimitiveStatus RunScaledRows(const std::uint8_t* a, std::int32_t aStep, const std::uint8_t* b,
                              std::int32_t bStep, std::uint8_t* d, std::int32_t dStep,
                              ImageSize size, std::int32_t sf) {
    constexpr auto kind = Op::kind;
    using W = scale_factor::IntermediateOf<std::uint8_t, kind>;
    if (sf > scale_factor::ZeroLimit<std::uint8_t, kind>())
        return image_layout::ZeroFill<L>(d, dStep, size);
    size = image_layout::Contiguous<L>(size, aStep, bStep, dStep);
#if PN_IMAGE_AVX2
    if constexpr (std::same_as<Op, Mul> && std::same_as<L, C1>) {
        if (sf > scale_factor::SignLimit<std::uint8_t, kind>() && image_vectors::RunAvx2()) {
            MultiplyRowsAvx2(a, aStep, b, bStep, d, dStep, size, sf);
            return StatusOk;
        }
    }
#endif
    const bool bytes = scaled_arithmetic::RunByteForm<Op, std::uint8_t>(sf, [&](auto op) {
        ForRows(size, [&](std::int32_t y) {
            MapRow<L>(ImageRow(a, aStep, y), ImageRow(b, bStep, y), ImageRow(d, dStep, y),
                      size.width, [op](std::uint8_t x, std::uint8_t z) { return op(z, x); });
        });
    });
    if (bytes) return StatusOk;
    scale_factor::RunScaled<std::uint8_t, kind>(sf, [&](auto scale) {
        ForRows(size, [&](std::int32_t y) {
            MapRow<L>(ImageRow(a, aStep, y), ImageRow(b, bStep, y), ImageRow(d, dStep, y),
                      size.width, [scale](std::uint8_t x, std::uint8_t z) {
                          return scale(Op{}(static_cast<W>(z), static_cast<W>(x)));
                      });
        });
    });
    return StatusOk;
}

} // namespace detail

template <class Op, class L>
PrimitiveStatus ScaledBinary<Op, L>::Run(const std::uint8_t* src1, std::int32_t src1Step,
                                         const std::uint8_t* src2, std::int32_t src2Step,
                                         std::uint8_t* dst, std::int32_t dstStep, ImageSize size,
                                         std::int32_t sf) {
    if constexpr (L::flat && L::channels > 1) {
        // Handed over to the one-channel form over width x channels bytes.
        if (size.width < 1) return StatusBadSize;
        return ScaledBinary<Op, C1>::Run(src1, src1Step, src2, src2Step, dst, dstStep,
                                         ImageSize{size.width * L::channels, size.height}, sf);
    } else {
        if (AnyNull(src1, src2, dst)) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        return detail::RunScaledRows<Op, L>(src1, src1Step, src2, src2Step, dst, dstStep, size, sf);
    }
}

template <class Op, class L>
PrimitiveStatus ScaledBinaryInPlace<Op, L>::Run(const std::uint8_t* src, std::int32_t srcStep,
                                                std::uint8_t* srcDst, std::int32_t srcDstStep,
                                                ImageSize size, std::int32_t sf) {
    if constexpr (L::flat) {
        if (size.width < 1) return StatusBadSize;
        return detail::InPlaceC1<Op>()(src, srcStep, srcDst, srcDstStep,
                              ImageSize{size.width * L::channels, size.height}, sf);
    } else {
        if (AnyNull(src, srcDst)) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        return detail::RunScaledRows<Op, L>(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size,
                                    sf);
    }
}

template <class L>
PrimitiveStatus Divide<L>::Run(const std::uint8_t* src1, std::int32_t src1Step,
                               const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, std::int32_t sf) {
    if (AnyNull(src1, src2, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (src1Step < 1 || src2Step < 1 || dstStep < 1) return StatusBadStep;
    const auto rowBytes = static_cast<std::int32_t>(L::RowBytes(size.width));
    PrimitiveStatus status = StatusOk;
    const auto keep = [&status](PrimitiveStatus row) {
        if (status == StatusOk) status = row;
    };
    if constexpr (L::flat) {
        image_layout::ForRows(size, [&](std::int32_t y) {
            keep(DivideRow8u(ImageRow(src1, src1Step, y), ImageRow(src2, src2Step, y),
                             ImageRow(dst, dstStep, y), rowBytes, sf));
        });
    } else {
        // The divisor row goes through a scratch row whose fourth bytes are
        // 1, so the unused bytes never raise the warning and are never read
        // uninitialised.
        std::uint8_t* scratch = AlignedAlloc8u(rowBytes);
        if (!scratch) return StatusNoMemory;
        image_layout::ForRows(size, [&](std::int32_t y) {
            FillBytes(1, scratch, rowBytes);
            (void)image_layout::CopyPixels<L>(ImageRow(src1, src1Step, y), 0, scratch, 0,
                                ImageSize{size.width, 1});
            keep(DivideRow8u(scratch, ImageRow(src2, src2Step, y), scratch, rowBytes, sf));
            (void)image_layout::CopyPixels<L>(scratch, 0, ImageRow(dst, dstStep, y), 0,
                                ImageSize{size.width, 1});
        });
        AlignedFree(scratch);
    }
    return status;
}

} // namespace image_arithmetic

namespace builtin {
namespace ia = image_arithmetic;
using image_entry::KernelEntry;

inline constexpr KernelEntry<ia::ScaledBinary<ia::Add, ia::C1>> ippiAdd_8u_C1RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Add, ia::C3>> ippiAdd_8u_C3RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Add, ia::C4>> ippiAdd_8u_C4RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Add, ia::AC4>> ippiAdd_8u_AC4RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Sub, ia::C1>> ippiSub_8u_C1RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Sub, ia::C3>> ippiSub_8u_C3RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Sub, ia::AC4>> ippiSub_8u_AC4RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Mul, ia::C1>> ippiMul_8u_C1RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Mul, ia::C3>> ippiMul_8u_C3RSfs{};
inline constexpr KernelEntry<ia::ScaledBinary<ia::Mul, ia::AC4>> ippiMul_8u_AC4RSfs{};
inline constexpr KernelEntry<ia::ScaledBinaryInPlace<ia::Add, ia::C3>> ippiAdd_8u_C3IRSfs{};
inline constexpr KernelEntry<ia::ScaledBinaryInPlace<ia::Add, ia::AC4>> ippiAdd_8u_AC4IRSfs{};
inline constexpr KernelEntry<ia::ScaledBinaryInPlace<ia::Sub, ia::C3>> ippiSub_8u_C3IRSfs{};
inline constexpr KernelEntry<ia::ScaledBinaryInPlace<ia::Sub, ia::AC4>> ippiSub_8u_AC4IRSfs{};
inline constexpr KernelEntry<ia::ScaledBinaryInPlace<ia::Mul, ia::C3>> ippiMul_8u_C3IRSfs{};
inline constexpr KernelEntry<ia::ScaledBinaryInPlace<ia::Mul, ia::AC4>> ippiMul_8u_AC4IRSfs{};
inline constexpr KernelEntry<ia::Divide<ia::C1>> ippiDiv_8u_C1RSfs{};
inline constexpr KernelEntry<ia::Divide<ia::C3>> ippiDiv_8u_C3RSfs{};
inline constexpr KernelEntry<ia::Divide<ia::AC4>> ippiDiv_8u_AC4RSfs{};
inline constexpr KernelEntry<ia::DivideInPlace<ia::C3>> ippiDiv_8u_C3IRSfs{};
inline constexpr KernelEntry<ia::DivideInPlace<ia::AC4>> ippiDiv_8u_AC4IRSfs{};
inline constexpr KernelEntry<ia::SetPixel<ia::C3>> ippiSet_8u_C3R{};
inline constexpr KernelEntry<ia::SetPixel<ia::AC4>> ippiSet_8u_AC4R{};
inline constexpr KernelEntry<ia::CopyLayout<ia::AC4>> ippiCopy_8u_AC4R{};

} // namespace builtin
