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

#include "primitives/dispatch/PrimitiveKernelEntry.h"
#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/signal/ImageRows.h"
#include "primitives/signal/VectorLogic.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sample_conversion {

template <class T> struct SetImage {
    static PrimitiveStatus Run(T value, T* dst, std::int32_t dstStep, ImageSize size) {
        if (!dst) return StatusNullPointer;
        if (size.width < 1 || size.height < 1) return StatusBadSize;
        if (dstStep < 1) return StatusBadStep;
        image_rows::ForEachRow(dst, dstStep, size, [&](T* row, std::int32_t n) { FillElements(value, row, n); });
        return StatusOk;
    }
};

template <class T> struct CopyImage {
    static PrimitiveStatus Run(const T* src, std::int32_t srcStep, T* dst, std::int32_t dstStep, ImageSize size) {
        if (!src || !dst) return StatusNullPointer;
        if (size.width < 1 || size.height < 1) return StatusBadSize;
        image_rows::ForEachRow(src, srcStep, dst, dstStep, size,
                               [](const T* s, T* d, std::int32_t n) { CopyElements(s, d, n); });
        return StatusOk;
    }
};

// Checks of the conversion and scaling entries, then the element map over
// the (merged) rows.
template <class S, class D, class Map>
PrimitiveStatus ConvertImage(const S* src, std::int32_t srcStep, D* dst, std::int32_t dstStep, ImageSize size,
                             Map map) {
    if (!src || !dst) return StatusNullPointer;
    if (size.width < 1 || size.height < 1) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    image_rows::ForEachRowMerged(src, srcStep, dst, dstStep, size, [&](const S* s, D* d, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            d[i] = map(s[i]);
    });
    return StatusOk;
}

// d = Map{}(s) for every sample of an S image into a D image.
template <class S, class D, class Map> struct Convert {
    static PrimitiveStatus Run(const S* src, std::int32_t srcStep, D* dst, std::int32_t dstStep, ImageSize size) {
        return ConvertImage(src, srcStep, dst, dstStep, size, Map{});
    }
};

// As Convert, with the map chosen by the entry's last argument: Chosen when
// it equals Value, Other for any other value.
template <class S, class D, std::int32_t Value, class Chosen, class Other> struct ConvertByMode {
    static PrimitiveStatus Run(const S* src, std::int32_t srcStep, D* dst, std::int32_t dstStep, ImageSize size,
                               std::int32_t mode) {
        if (mode == Value) return ConvertImage(src, srcStep, dst, dstStep, size, Chosen{});
        return ConvertImage(src, srcStep, dst, dstStep, size, Other{});
    }
};

// Round half to even of a non-negative value below 255, as trunc(x + 0.5)
// lowered by one when odd and equal to x + 0.5.
inline std::uint8_t RoundToByte(double x) {
    const double shifted = x + 0.5;
    auto t = static_cast<std::int32_t>(shifted);
    if ((t & 1) != 0 && static_cast<double>(t) == shifted) --t;
    return static_cast<std::uint8_t>(t);
}

// A float to a byte: 255 from 255 up, 0 for non-positive values and NaN
// (which fails both range tests), Round in between.
template <class Round> struct FloatToByte {
    std::uint8_t operator()(float x) const {
        if (x >= 255.0f) return 255;
        if (!(x > 0.0f)) return 0;
        return Round{}(static_cast<double>(x));
    }
};
struct RoundNearest {
    std::uint8_t operator()(double x) const { return RoundToByte(x); }
};
struct RoundTowardZero {
    std::uint8_t operator()(double x) const { return static_cast<std::uint8_t>(x); }
};

// Full-range scalings between integer kinds: 0..255 onto the whole 16- or
// 32-bit signed range and back.
struct ByteTo16s {
    std::int16_t operator()(std::uint8_t x) const { return static_cast<std::int16_t>(std::int32_t{x} * 257 - 32768); }
};
struct ByteTo32s {
    std::int32_t operator()(std::uint8_t x) const {
        return static_cast<std::int32_t>(std::int64_t{x} * 16843009 - 2147483648LL);
    }
};

// Single-precision values nearest 1/257 and 32768/257 + 0.5; no sum comes
// near enough to an integer for the floor to depend on precision.
struct Accurate16sToByte {
    std::uint8_t operator()(std::int16_t x) const {
        constexpr double k = 0.0038910505827516317;
        constexpr double c = 128.001953125;
        return static_cast<std::uint8_t>(std::floor(x * k + c));
    }
};
struct Fast16sToByte {
    std::uint8_t operator()(std::int16_t x) const {
        const std::int32_t v = x;
        return static_cast<std::uint8_t>(((v - (v >> 8)) >> 8) + 128);
    }
};
struct Accurate32sToByte {
    std::uint8_t operator()(std::int32_t x) const {
        constexpr double k = 1.0 / 16843009.0;
        constexpr double c = 2147483648.0 / 16843009.0 + 0.5;
        return static_cast<std::uint8_t>(std::floor(x * k + c));
    }
};
struct Fast32sToByte {
    std::uint8_t operator()(std::int32_t x) const {
        const std::int64_t v = x;
        return static_cast<std::uint8_t>(((v - (v >> 8)) >> 24) + 128);
    }
};

} // namespace sample_conversion

namespace builtin {
namespace sc = sample_conversion;
namespace vl = vector_logic;
using primitive_entry::KernelEntry;

inline constexpr KernelEntry<vl::Fill<std::int16_t>> ippsSet_16s{};
inline constexpr KernelEntry<vl::Convert<std::int8_t, std::int16_t, vl::Widen<std::int16_t>>>
    ippsConvert_8s16s{};

inline constexpr KernelEntry<sc::SetImage<std::uint8_t>> ippiSet_8u_C1R{};
inline constexpr KernelEntry<sc::SetImage<std::int16_t>> ippiSet_16s_C1R{};
inline constexpr KernelEntry<sc::SetImage<std::int32_t>> ippiSet_32s_C1R{};

inline constexpr KernelEntry<sc::CopyImage<std::uint8_t>> ippiCopy_8u_C1R{};
inline constexpr KernelEntry<sc::CopyImage<std::int16_t>> ippiCopy_16s_C1R{};

inline constexpr KernelEntry<sc::Convert<std::uint8_t, std::uint16_t, vl::Widen<std::uint16_t>>>
    ippiConvert_8u16u_C1R{};
inline constexpr KernelEntry<sc::Convert<std::uint8_t, float, vl::Widen<float>>> ippiConvert_8u32f_C1R{};
inline constexpr KernelEntry<sc::ConvertByMode<float, std::uint8_t, 1, sc::FloatToByte<sc::RoundNearest>,
                                               sc::FloatToByte<sc::RoundTowardZero>>>
    ippiConvert_32f8u_C1R{};

inline constexpr KernelEntry<sc::Convert<std::uint8_t, std::int16_t, sc::ByteTo16s>> ippiScale_8u16s_C1R{};
inline constexpr KernelEntry<sc::Convert<std::uint8_t, std::int32_t, sc::ByteTo32s>> ippiScale_8u32s_C1R{};
inline constexpr KernelEntry<sc::ConvertByMode<std::int16_t, std::uint8_t, 2, sc::Accurate16sToByte, sc::Fast16sToByte>>
    ippiScale_16s8u_C1R{};
inline constexpr KernelEntry<sc::ConvertByMode<std::int32_t, std::uint8_t, 2, sc::Accurate32sToByte, sc::Fast32sToByte>>
    ippiScale_32s8u_C1R{};

} // namespace builtin
