// Built-ins of the bitwise entries on unsigned 8-bit images: AND, OR and
// XOR of two images, NOT, AND/OR/XOR with one constant per channel, and left
// and right shifts by one count per channel (C1, C3, C4, AC4; in place and
// out of place). AC4 never writes byte 3 of a destination.
//
// Shift counts are unsigned 32-bit: every count above 7 clears the byte, a
// left shift keeps the low 8 bits, a right shift fills with zeros.
//
// Check orders (each entry keeps its own):
//   every kernel: pointers (sources, constant or count array, destination)
//     -8; steps below 1 -14; width or height below 1 -6;
//   And/Or/Xor C3, C3 in place, C4 in place and Not C3, C3 in place, C4 in
//     place: width or height -6 first, then the one-channel kernel over
//     width x channels bytes.
// Nothing is written when a check fails.
//
// Shortcuts, all giving the bytes of the per-byte rule: equal constants or
// counts of a C3 or C4 call run one byte loop over the whole row; counts
// above 7 fill with zeros and count 0 copies; all-zero AC4 counts copy bytes
// 0..2.
//
// Threads: re-entrant, no state, no work memory.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <algorithm>
#include <cstdint>

namespace image_logic {

using image_layout::AC4;
using image_layout::C1;
using image_layout::C3;
using image_layout::C4;

struct And {
    constexpr std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a & b; }
};
struct Or {
    constexpr std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a | b; }
};
struct Xor {
    constexpr std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a ^ b; }
};

// A shift by a count of at most 8 (counts above 7 are clamped to 8 once per
// call), so the shift of the promoted byte is always defined and 8 clears.
struct LeftShift {
    constexpr std::uint8_t operator()(std::uint8_t v, std::uint8_t count) const {
        return static_cast<std::uint8_t>((unsigned{v} << count) & 0xFFu);
    }
};
struct RightShift {
    constexpr std::uint8_t operator()(std::uint8_t v, std::uint8_t count) const {
        return static_cast<std::uint8_t>(unsigned{v} >> count);
    }
};

inline std::uint8_t ClampCount(std::uint32_t count) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(count, 8));
}

inline ImageSize Widened(ImageSize size, int channels) {
    return ImageSize{size.width * channels, size.height};
}

inline PrimitiveStatus CheckSteps(std::int32_t a, std::int32_t b) {
    return a < 1 || b < 1 ? StatusBadStep : StatusOk;
}

// The two-source kernel of a layout: dst = src1 op src2 per processed byte.
template <class Op, class L>
PrimitiveStatus TwoSourceKernel(const std::uint8_t* src1, std::int32_t src1Step,
                                const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t* dst,
                                std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src1, src2, dst)) return StatusNullPointer;
    if (src1Step < 1 || src2Step < 1 || dstStep < 1) return StatusBadStep;
    if (BadImageSize(size)) return StatusBadSize;
    size = image_layout::Contiguous<L>(size, src1Step, src2Step, dstStep);
    image_layout::ForRows(size, [&](std::int32_t y) {
        image_layout::MapRow<L>(ImageRow(src1, src1Step, y), ImageRow(src2, src2Step, y),
                                ImageRow(dst, dstStep, y), size.width, Op{});
    });
    return StatusOk;
}

// Two images; C3 and C4 test the size first and run the one-channel kernel
// over the widened rows.
template <class Op, class L> struct TwoSource {
    static PrimitiveStatus Run(const std::uint8_t* src1, std::int32_t src1Step,
                               const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size) {
        if constexpr (L::flat && L::channels > 1) {
            if (BadImageSize(size)) return StatusBadSize;
            return TwoSourceKernel<Op, C1>(src1, src1Step, src2, src2Step, dst, dstStep,
                                           Widened(size, L::channels));
        } else {
            return TwoSourceKernel<Op, L>(src1, src1Step, src2, src2Step, dst, dstStep, size);
        }
    }
};

// srcDst = src op srcDst.
template <class Op, class L> struct TwoSourceInPlace {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* srcDst,
                               std::int32_t srcDstStep, ImageSize size) {
        return TwoSource<Op, L>::Run(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size);
    }
};

// The constant kernel of a layout: dst = src op value[c]. C1 uses value[0];
// C3 and C4 with equal constants run the one-channel kernel over the
// widened rows.
template <class Op, class L> struct Constant {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep,
                               const std::uint8_t* value, std::uint8_t* dst, std::int32_t dstStep,
                               ImageSize size) {
        if (AnyNull(src, value, dst)) return StatusNullPointer;
        if (const PrimitiveStatus s = CheckSteps(srcStep, dstStep); s != StatusOk) return s;
        if (BadImageSize(size)) return StatusBadSize;
        if constexpr (L::flat && L::channels > 1) {
            if (std::all_of(value + 1, value + L::channels, [&](std::uint8_t v) { return v == value[0]; }))
                return Constant<Op, C1>::Run(src, srcStep, value, dst, dstStep,
                                             Widened(size, L::channels));
        }
        size = image_layout::Contiguous<L>(size, srcStep, dstStep);
        if constexpr (L::channels == 1) {
            const std::uint8_t v = value[0];
            image_layout::ForRows(size, [&](std::int32_t y) {
                image_layout::MapRow<C1>(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y),
                                         size.width, [v](std::uint8_t x) { return Op{}(x, v); });
            });
        } else {
            const image_layout::ChannelRun run = image_layout::MakeChannelRun<L>(value);
            image_layout::ForRows(size, [&](std::int32_t y) {
                image_layout::MapRowPerChannel<L>(ImageRow(src, srcStep, y),
                                                  ImageRow(dst, dstStep, y), size.width, run, Op{});
            });
        }
        return StatusOk;
    }
};

template <class Op, class L> struct ConstantInPlace {
    static PrimitiveStatus Run(const std::uint8_t* value, std::uint8_t* srcDst,
                               std::int32_t srcDstStep, ImageSize size) {
        return Constant<Op, L>::Run(srcDst, srcDstStep, value, srcDst, srcDstStep, size);
    }
};

// NOT is XOR with 255: C3 and C4 test the size first and run the
// one-channel constant kernel over the widened rows; AC4 runs its constant
// kernel with {255, 255, 255}.
template <class L> struct Not {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size) {
        static constexpr std::uint8_t ones[4] = {255, 255, 255, 255};
        if constexpr (L::flat) {
            if (BadImageSize(size)) return StatusBadSize;
            return Constant<Xor, C1>::Run(src, srcStep, ones, dst, dstStep,
                                          Widened(size, L::channels));
        } else {
            return Constant<Xor, L>::Run(src, srcStep, ones, dst, dstStep, size);
        }
    }
};

template <class L> struct NotInPlace {
    static PrimitiveStatus Run(std::uint8_t* srcDst, std::int32_t srcDstStep, ImageSize size) {
        return Not<L>::Run(srcDst, srcDstStep, srcDst, srcDstStep, size);
    }
};

// The one-channel shift kernel with one count for every byte: above 7 the
// region is filled with 0, 0 copies the rows, otherwise every byte shifts.
template <class Shift>
PrimitiveStatus ShiftKernelC1(const std::uint8_t* src, std::int32_t srcStep, std::uint32_t count,
                              std::uint8_t* dst, std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (const PrimitiveStatus s = CheckSteps(srcStep, dstStep); s != StatusOk) return s;
    if (BadImageSize(size)) return StatusBadSize;
    if (count > 7) return image_layout::ZeroFill<C1>(dst, dstStep, size);
    if (count == 0) return image_layout::CopyPixels<C1>(src, srcStep, dst, dstStep, size);
    size = image_layout::Contiguous<C1>(size, srcStep, dstStep);
    const auto n = static_cast<std::uint8_t>(count);
    image_layout::ForRows(size, [&](std::int32_t y) {
        image_layout::MapRow<C1>(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), size.width,
                                 [n](std::uint8_t x) { return Shift{}(x, n); });
    });
    return StatusOk;
}

// The shift kernel of a three- or four-channel layout, one count per
// processed channel.
template <class Shift, class L> struct ShiftC {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep,
                               const std::uint32_t* counts, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size) {
        if (AnyNull(src, counts, dst)) return StatusNullPointer;
        if (const PrimitiveStatus s = CheckSteps(srcStep, dstStep); s != StatusOk) return s;
        if (BadImageSize(size)) return StatusBadSize;
        const std::uint32_t* end = counts + L::computed;
        const auto all = [&](auto test) { return std::all_of(counts, end, test); };
        if constexpr (L::flat) {
            if (all([&](std::uint32_t c) { return c == counts[0]; }))
                return ShiftKernelC1<Shift>(src, srcStep, counts[0], dst, dstStep,
                                            Widened(size, L::channels));
        } else if (all([](std::uint32_t c) { return c == 0; })) {
            return image_layout::CopyPixels<L>(src, srcStep, dst, dstStep, size);
        }
        if (all([](std::uint32_t c) { return c > 7; }))
            return image_layout::ZeroFill<L>(dst, dstStep, size);
        std::uint8_t clamped[4] = {};
        std::transform(counts, end, clamped, ClampCount);
        const image_layout::ChannelRun run = image_layout::MakeChannelRun<L>(clamped);
        size = image_layout::Contiguous<L>(size, srcStep, dstStep);
        image_layout::ForRows(size, [&](std::int32_t y) {
            image_layout::MapRowPerChannel<L>(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y),
                                              size.width, run, Shift{});
        });
        return StatusOk;
    }
};

template <class Shift, class L> struct ShiftCInPlace {
    static PrimitiveStatus Run(const std::uint32_t* counts, std::uint8_t* srcDst,
                               std::int32_t srcDstStep, ImageSize size) {
        return ShiftC<Shift, L>::Run(srcDst, srcDstStep, counts, srcDst, srcDstStep, size);
    }
};

} // namespace image_logic

namespace builtin {
namespace il = image_logic;
using image_entry::KernelEntry;

inline constexpr KernelEntry<il::TwoSource<il::And, il::C1>> ippiAnd_8u_C1R{};
inline constexpr KernelEntry<il::TwoSource<il::And, il::C3>> ippiAnd_8u_C3R{};
inline constexpr KernelEntry<il::TwoSource<il::And, il::AC4>> ippiAnd_8u_AC4R{};
inline constexpr KernelEntry<il::TwoSource<il::Or, il::C1>> ippiOr_8u_C1R{};
inline constexpr KernelEntry<il::TwoSource<il::Or, il::C3>> ippiOr_8u_C3R{};
inline constexpr KernelEntry<il::TwoSource<il::Or, il::AC4>> ippiOr_8u_AC4R{};
inline constexpr KernelEntry<il::TwoSource<il::Xor, il::C1>> ippiXor_8u_C1R{};
inline constexpr KernelEntry<il::TwoSource<il::Xor, il::C3>> ippiXor_8u_C3R{};
inline constexpr KernelEntry<il::TwoSource<il::Xor, il::AC4>> ippiXor_8u_AC4R{};

inline constexpr KernelEntry<il::TwoSourceInPlace<il::And, il::C1>> ippiAnd_8u_C1IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::And, il::C3>> ippiAnd_8u_C3IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::And, il::C4>> ippiAnd_8u_C4IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::And, il::AC4>> ippiAnd_8u_AC4IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Or, il::C1>> ippiOr_8u_C1IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Or, il::C3>> ippiOr_8u_C3IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Or, il::C4>> ippiOr_8u_C4IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Or, il::AC4>> ippiOr_8u_AC4IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Xor, il::C1>> ippiXor_8u_C1IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Xor, il::C3>> ippiXor_8u_C3IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Xor, il::C4>> ippiXor_8u_C4IR{};
inline constexpr KernelEntry<il::TwoSourceInPlace<il::Xor, il::AC4>> ippiXor_8u_AC4IR{};

inline constexpr KernelEntry<il::Not<il::C3>> ippiNot_8u_C3R{};
inline constexpr KernelEntry<il::Not<il::AC4>> ippiNot_8u_AC4R{};
inline constexpr KernelEntry<il::NotInPlace<il::C3>> ippiNot_8u_C3IR{};
inline constexpr KernelEntry<il::NotInPlace<il::C4>> ippiNot_8u_C4IR{};
inline constexpr KernelEntry<il::NotInPlace<il::AC4>> ippiNot_8u_AC4IR{};

inline constexpr KernelEntry<il::Constant<il::And, il::C3>> ippiAndC_8u_C3R{};
inline constexpr KernelEntry<il::Constant<il::Or, il::C3>> ippiOrC_8u_C3R{};
inline constexpr KernelEntry<il::Constant<il::Xor, il::C3>> ippiXorC_8u_C3R{};
inline constexpr KernelEntry<il::ConstantInPlace<il::And, il::C3>> ippiAndC_8u_C3IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::And, il::C4>> ippiAndC_8u_C4IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::And, il::AC4>> ippiAndC_8u_AC4IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::Or, il::C3>> ippiOrC_8u_C3IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::Or, il::C4>> ippiOrC_8u_C4IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::Or, il::AC4>> ippiOrC_8u_AC4IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::Xor, il::C3>> ippiXorC_8u_C3IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::Xor, il::C4>> ippiXorC_8u_C4IR{};
inline constexpr KernelEntry<il::ConstantInPlace<il::Xor, il::AC4>> ippiXorC_8u_AC4IR{};

inline constexpr KernelEntry<il::ShiftC<il::LeftShift, il::C3>> ippiLShiftC_8u_C3R{};
inline constexpr KernelEntry<il::ShiftC<il::RightShift, il::C3>> ippiRShiftC_8u_C3R{};
inline constexpr KernelEntry<il::ShiftCInPlace<il::LeftShift, il::C3>> ippiLShiftC_8u_C3IR{};
inline constexpr KernelEntry<il::ShiftCInPlace<il::LeftShift, il::C4>> ippiLShiftC_8u_C4IR{};
inline constexpr KernelEntry<il::ShiftCInPlace<il::LeftShift, il::AC4>> ippiLShiftC_8u_AC4IR{};
inline constexpr KernelEntry<il::ShiftCInPlace<il::RightShift, il::C3>> ippiRShiftC_8u_C3IR{};
inline constexpr KernelEntry<il::ShiftCInPlace<il::RightShift, il::C4>> ippiRShiftC_8u_C4IR{};
inline constexpr KernelEntry<il::ShiftCInPlace<il::RightShift, il::AC4>> ippiRShiftC_8u_AC4IR{};

} // namespace builtin
