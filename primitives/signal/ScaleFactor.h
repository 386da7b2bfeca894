// The scale-factor rule of the integer primitives, written once.
//
// An integer result with scale factor sf is the exact result v of the
// element operation (held in a wider intermediate W), multiplied by 2^-sf,
// rounded to nearest with ties to even and saturated to the range of the
// destination kind T:
//   sf = 0   v saturated;
//   sf > 0   (v + 2^(sf-1) - 1 + ((v >> sf) & 1)) >> sf with arithmetic
//            shifts, then saturated;
//   sf < 0   v * 2^-sf saturated; once the shift is so large that every
//            non-zero v saturates, only the sign of v is used;
//   sf above the operation's zero limit: every result is 0 and the callers
//            fill the destination with zeros instead of computing.
// The branch is chosen once per call (RunScaled); each branch has its own
// element loop, so no element tests sf.
//
// Threads: constants and pure functions only.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>

namespace scale_factor {

// The operations whose limits differ.
enum class Kind { Sum, Difference, Product };

template <class T> struct Wide;
template <> struct Wide<std::uint8_t> { using type = std::int32_t; };
template <> struct Wide<std::int16_t> { using type = std::int32_t; };
template <> struct Wide<std::int32_t> { using type = std::int64_t; };
template <class T> using WideOf = typename Wide<T>::type;

// The intermediate the rule computes an operation's results in. For 8-bit
// sums and differences 16 bits hold every value it forms (|v| <= 510; with
// the rounding bias at most 766; left shifts saturate first, so at most
// 255 x 2^7), and 16-bit lanes vectorise with half the work of 32-bit ones.
template <class T, Kind K> struct Intermediate { using type = WideOf<T>; };
template <> struct Intermediate<std::uint8_t, Kind::Sum> { using type = std::int16_t; };
template <> struct Intermediate<std::uint8_t, Kind::Difference> { using type = std::int16_t; };
template <class T, Kind K> using IntermediateOf = typename Intermediate<T, K>::type;

template <class T, class W> constexpr T Saturate(W v) {
    constexpr W lo = std::numeric_limits<T>::min();
    constexpr W hi = std::numeric_limits<T>::max();
    return static_cast<T>(std::min(std::max(v, lo), hi));
}

// Beyond this sf every result of the operation is 0.
template <class T, Kind K> constexpr std::int32_t ZeroLimit() {
    if constexpr (std::same_as<T, std::uint8_t>)
        return K == Kind::Sum ? 9 : K == Kind::Difference ? 8 : 16;
    else if constexpr (std::same_as<T, std::int16_t>)
        return K == Kind::Product ? 30 : 16;
    else
        return K == Kind::Product ? 62 : 32;
}

// At or below this sf only the sign of v matters.
template <class T, Kind K> constexpr std::int32_t SignLimit() {
    if constexpr (std::same_as<T, std::uint8_t>)
        return -8;
    else if constexpr (std::same_as<T, std::int16_t>)
        return K == Kind::Product ? -15 : -16;
    else
        return K == Kind::Product ? -32 : -31;
}

// Products of 16- and 32-bit data and sums of 8-bit data are saturated
// before a left shift so that the shift cannot overflow the intermediate
// (the result is the same: a value above the range stays above it).
template <class T, Kind K> constexpr bool SaturateBeforeShift() {
    if constexpr (std::same_as<T, std::uint8_t>)
        return K == Kind::Sum;
    else
        return K == Kind::Product;
}

template <class T, class W> struct Exact {
    constexpr T operator()(W v) const { return Saturate<T>(v); }
};

template <class T, class W> struct Down {
    std::int32_t sf;
    W bias; // 2^(sf-1) - 1
    constexpr explicit Down(std::int32_t s) : sf(s), bias((W{1} << (s - 1)) - 1) {}
    constexpr T operator()(W v) const {
        return Saturate<T>(static_cast<W>((v + bias + ((v >> sf) & 1)) >> sf));
    }
};

template <class T, class W> struct Up {
    std::int32_t shift;
    constexpr T operator()(W v) const { return Saturate<T>(static_cast<W>(v * (W{1} << shift))); }
};

template <class T, class W> struct UpSaturated {
    std::int32_t shift;
    constexpr T operator()(W v) const {
        return Saturate<T>(static_cast<W>(static_cast<W>(Saturate<T>(v)) * (W{1} << shift)));
    }
};

template <class T, class W> struct SignOnly {
    constexpr T operator()(W v) const {
        return v > 0 ? std::numeric_limits<T>::max()
                     : (v < 0 ? std::numeric_limits<T>::min() : T{0});
    }
};

// Calls loop(scaler) with the scaler of sf's branch. Precondition: sf is at
// most ZeroLimit<T, K>() (callers fill zeros above it).
template <class T, Kind K, class Loop> void RunScaled(std::int32_t sf, Loop&& loop) {
    using W = IntermediateOf<T, K>;
    if (sf == 0)
        loop(Exact<T, W>{});
    else if (sf > 0)
        loop(Down<T, W>{sf});
    else if (sf <= SignLimit<T, K>())
        loop(SignOnly<T, W>{});
    else if constexpr (SaturateBeforeShift<T, K>())
        loop(UpSaturated<T, W>{-sf});
    else
        loop(Up<T, W>{-sf});
}

// Round half to even of num / den for den > 0, exactly.
template <class W> constexpr W DivideRoundEven(W num, W den) {
    W q = num / den;
    W r = num % den;
    if (r < 0) { // floor division
        q -= 1;
        r += den;
    }
    const W twice = 2 * r;
    if (twice > den || (twice == den && (q & 1) != 0)) q += 1;
    return q;
}

} // namespace scale_factor
