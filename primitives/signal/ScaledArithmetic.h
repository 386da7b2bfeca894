// One body for every integer add, subtract and multiply entry with a scale
// factor: the vector and image forms of 8-, 16- and 32-bit data, with a
// constant or with a second operand, in place or out of place. An entry's
// kernel checks its arguments, describes where it reads and writes (a
// Target) and hands over to RunConstant or RunBinary, which apply the
// constant shortcuts, the zero limit, the 8-bit byte-lane forms and the
// scale-factor rule.
//
// Threads: pure helpers.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/ImageRows.h"
#include "primitives/signal/SampleConversion.h"
#include "primitives/signal/ScaleFactor.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace scaled_arithmetic {

using scale_factor::Kind;

// Element operations on the wide intermediate: first is the destination's
// (or the source's) element, second the other operand or the constant.
struct Add {
    static constexpr Kind kind = Kind::Sum;
    static constexpr int identity = 0;
    template <class W> constexpr W operator()(W first, W second) const { return first + second; }
    // The 8-bit result at sf 0, min(first + second, 255), formed in byte
    // lanes: no widening, so the loop does a third of the vector work.
    static constexpr std::uint8_t Bytes(std::uint8_t first, std::uint8_t second) {
        return static_cast<std::uint8_t>(std::min(first, static_cast<std::uint8_t>(255 - second)) +
                                         second);
    }
    // The 8-bit result at sf 1, the mean rounded half to even: the mean
    // rounded up, less 1 on a tie (odd sum) whose upper neighbour is odd.
    static constexpr std::uint8_t HalvedBytes(std::uint8_t first, std::uint8_t second) {
        const auto up = static_cast<std::uint8_t>((unsigned{first} + second + 1) >> 1);
        return static_cast<std::uint8_t>(up - ((first ^ second) & up & 1));
    }
};
struct Sub {
    static constexpr Kind kind = Kind::Difference;
    static constexpr int identity = 0;
    template <class W> constexpr W operator()(W first, W second) const { return first - second; }
    // The 8-bit result at sf 0, max(first - second, 0), in byte lanes.
    static constexpr std::uint8_t Bytes(std::uint8_t first, std::uint8_t second) {
        return static_cast<std::uint8_t>(first - std::min(first, second));
    }
};
struct Mul {
    static constexpr Kind kind = Kind::Product;
    static constexpr int identity = 1;
    template <class W> constexpr W operator()(W first, W second) const { return first * second; }
};
// Constant minus element: no shortcut, no identity.
struct SubRev {
    static constexpr Kind kind = Kind::Difference;
    template <class W> constexpr W operator()(W first, W second) const { return second - first; }
};

template <class Op>
concept HasIdentity = requires {
    Op::identity;
};

// Operations whose 8-bit result at sf 0 (and for the sum at sf 1) has a
// byte-lane form.
template <class Op, class T>
concept HasByteForm = std::same_as<T, std::uint8_t> && requires(std::uint8_t x) {
    { Op::Bytes(x, x) } -> std::same_as<std::uint8_t>;
};
template <class Op>
concept HasHalvedByteForm = requires(std::uint8_t x) {
    { Op::HalvedBytes(x, x) } -> std::same_as<std::uint8_t>;
};

// When the operation has a byte-lane form at this sf, calls rows(op) with
// op(first, second) giving the 8-bit result, and returns true.
template <class Op, class T, class Rows> bool RunByteForm(std::int32_t sf, Rows&& rows) {
    if constexpr (HasByteForm<Op, T>) {
        if (sf == 0) {
            rows([](std::uint8_t f, std::uint8_t s) { return Op::Bytes(f, s); });
            return true;
        }
        if constexpr (HasHalvedByteForm<Op>) {
            if (sf == 1) {
                rows([](std::uint8_t f, std::uint8_t s) { return Op::HalvedBytes(f, s); });
                return true;
            }
        }
    }
    return false;
}

// A vector of len elements; src equals dst for the in-place forms.
template <class T> struct VectorTarget {
    const T* src;
    T* dst;
    std::int32_t len;

    PrimitiveStatus Fill(T value) const {
        if (value == 0) return CheckedZero(dst, len);
        FillElements(value, dst, len);
        return StatusOk;
    }
    PrimitiveStatus Copy() const { return src == dst ? StatusOk : CheckedCopy(src, dst, len); }
    template <class Row> void Rows(Row&& row) const {
        row(src, dst, static_cast<std::size_t>(len));
    }
};

inline PrimitiveStatus SetImage(std::uint8_t v, std::uint8_t* d, std::int32_t step, ImageSize s) {
    return builtin::ippiSet_8u_C1R(v, d, step, s);
}
inline PrimitiveStatus SetImage(std::int16_t v, std::int16_t* d, std::int32_t step, ImageSize s) {
    return builtin::ippiSet_16s_C1R(v, d, step, s);
}
inline PrimitiveStatus CopyImage(const std::uint8_t* s, std::int32_t ss, std::uint8_t* d,
                                 std::int32_t ds, ImageSize size) {
    return builtin::ippiCopy_8u_C1R(s, ss, d, ds, size);
}
inline PrimitiveStatus CopyImage(const std::int16_t* s, std::int32_t ss, std::int16_t* d,
                                 std::int32_t ds, ImageSize size) {
    return builtin::ippiCopy_16s_C1R(s, ss, d, ds, size);
}

// A one-channel image region; src equals dst (with the same step) for the
// in-place forms. Fills and copies go through the image set and copy
// entries, whose own tests (a destination step below 1 for the set) apply.
template <class T> struct ImageTarget {
    const T* src;
    std::int32_t srcStep;
    T* dst;
    std::int32_t dstStep;
    ImageSize size;

    PrimitiveStatus Fill(T value) const { return SetImage(value, dst, dstStep, size); }
    PrimitiveStatus Copy() const {
        return src == dst ? StatusOk : CopyImage(src, srcStep, dst, dstStep, size);
    }
    template <class Row> void Rows(Row&& row) const {
        image_rows::ForEachRow(
            src, srcStep, dst, dstStep, size,
            [&](const T* s, T* d, std::int32_t n) { row(s, d, static_cast<std::size_t>(n)); });
    }
};

// Element loops: plain functions whose every argument is a value, so that
// stores through the destination (byte stores alias anything) cannot force
// the loop to reload its constants, and the loop vectorises.
template <class T, class W, class Op, class Scale>
void ConstantRow(const T* src, W constant, T* dst, std::size_t n, Scale scale) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = scale(Op{}(static_cast<W>(src[i]), constant));
}
template <class T, class W, class Op, class Scale>
void BinaryRow(const T* src, T* srcDst, std::size_t n, Scale scale) {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] = scale(Op{}(static_cast<W>(srcDst[i]), static_cast<W>(src[i])));
}

// dst = scale(op(src, value)) element by element, after the shortcuts:
// a product with 0 clears; an identity constant with sf 0 copies (or does
// nothing in place); an 8-bit sum with sf <= -8 and a positive constant
// fills 255; an sf above the zero limit clears.
template <class T, class Op, class Target>
PrimitiveStatus RunConstant(const Target& target, T value, std::int32_t sf) {
    constexpr Kind kind = Op::kind;
    using W = scale_factor::IntermediateOf<T, kind>;
    if constexpr (kind == Kind::Product)
        if (value == 0) return target.Fill(0);
    if constexpr (HasIdentity<Op>)
        if (sf == 0 && value == Op::identity) return target.Copy();
    if constexpr (std::same_as<T, std::uint8_t> && kind == Kind::Sum)
        if (sf <= scale_factor::SignLimit<T, kind>() && value > 0) return target.Fill(255);
    if (sf > scale_factor::ZeroLimit<T, kind>()) return target.Fill(0);
    const W constant = value;
    scale_factor::RunScaled<T, kind>(sf, [&](auto scale) {
        target.Rows([&](const T* s, T* d, std::size_t n) {
            ConstantRow<T, W, Op>(s, constant, d, n, scale);
        });
    });
    return StatusOk;
}

// srcDst = scale(op(srcDst, src)) element by element; an sf above the zero
// limit clears the destination.
template <class T, class Op, class Target>
PrimitiveStatus RunBinary(const Target& target, std::int32_t sf) {
    constexpr Kind kind = Op::kind;
    using W = scale_factor::IntermediateOf<T, kind>;
    if (sf > scale_factor::ZeroLimit<T, kind>()) return target.Fill(0);
    const bool bytes = RunByteForm<Op, T>(sf, [&](auto op) {
        target.Rows([op](const T* s, T* d, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                d[i] = op(d[i], s[i]);
        });
    });
    if (bytes) return StatusOk;
    scale_factor::RunScaled<T, kind>(sf, [&](auto scale) {
        target.Rows([&](const T* s, T* d, std::size_t n) { BinaryRow<T, W, Op>(s, d, n, scale); });
    });
    return StatusOk;
}

// Entry kernels, one per form and element type: the argument checks of the
// form, then the run. Each is the kernel of built-ins (KernelEntry), which
// call Run with the arguments of the entry.
template <class Op, class T> struct ImageBinaryInPlace {
    static PrimitiveStatus Run(const T* src, std::int32_t srcStep, T* srcDst, std::int32_t srcDstStep,
                               ImageSize size, std::int32_t sf) {
        if (AnyNull(src, srcDst)) return StatusNullPointer;
        if (size.height < 1 || size.width < 1) return StatusBadSize;
        return RunBinary<T, Op>(ImageTarget<T>{src, srcStep, srcDst, srcDstStep, size}, sf);
    }
};

template <class Op, class T> struct VectorBinaryInPlace {
    static PrimitiveStatus Run(const T* src, T* srcDst, std::int32_t len, std::int32_t sf) {
        if (AnyNull(src, srcDst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        return RunBinary<T, Op>(VectorTarget<T>{src, srcDst, len}, sf);
    }
};

template <class Op, class T> struct VectorConstantInPlace {
    static PrimitiveStatus Run(T value, T* srcDst, std::int32_t len, std::int32_t sf) {
        if (!srcDst) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        return RunConstant<T, Op>(VectorTarget<T>{srcDst, srcDst, len}, value, sf);
    }
};

template <class Op, class T> struct VectorConstant {
    static PrimitiveStatus Run(const T* src, T value, T* dst, std::int32_t len, std::int32_t sf) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        return RunConstant<T, Op>(VectorTarget<T>{src, dst, len}, value, sf);
    }
};

template <class Op, class T> struct ImageConstantInPlace {
    static PrimitiveStatus Run(T value, T* srcDst, std::int32_t step, ImageSize size, std::int32_t sf) {
        if (!srcDst) return StatusNullPointer;
        if (size.height < 1 || size.width < 1) return StatusBadSize;
        return RunConstant<T, Op>(ImageTarget<T>{srcDst, step, srcDst, step, size}, value, sf);
    }
};

template <class Op, class T> struct ImageConstant {
    static PrimitiveStatus Run(const T* src, std::int32_t srcStep, T value, T* dst, std::int32_t dstStep,
                               ImageSize size, std::int32_t sf) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (size.height < 1 || size.width < 1) return StatusBadSize;
        return RunConstant<T, Op>(ImageTarget<T>{src, srcStep, dst, dstStep, size}, value, sf);
    }
};

} // namespace scaled_arithmetic
