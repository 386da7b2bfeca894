// Exact references and buffer helpers for the primitive tests.
//
// The references compute with 128-bit integers, so they share no code and
// no shortcut with the primitives they check: a scaled result is the exact
// value times 2^-sf, rounded half to even and saturated.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace reference {

using Int128 = __int128;

// num / den (den > 0) rounded to nearest, ties to even.
inline Int128 DivideRoundEven(Int128 num, Int128 den) {
    Int128 q = num / den;
    Int128 r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
    if (2 * r > den || (2 * r == den && (q % 2 != 0))) q += 1;
    return q;
}

template <class T> T Saturate(Int128 v) {
    const Int128 lo = std::numeric_limits<T>::min();
    const Int128 hi = std::numeric_limits<T>::max();
    return static_cast<T>(std::clamp(v, lo, hi));
}

// v * 2^-sf rounded half to even and saturated to T, for |v| < 2^66 and
// sf <= 120 (below -60 every non-zero v is far out of any 32-bit range).
template <class T> T Scaled(Int128 v, int sf) {
    if (sf < -60) return Saturate<T>(v > 0 ? Int128{1} << 64 : v < 0 ? -(Int128{1} << 64) : 0);
    if (sf <= 0) return Saturate<T>(v * (Int128{1} << -sf));
    // Floor quotient and remainder by the power of two, then half to even.
    Int128 q = v >> sf;
    const Int128 r = v - q * (Int128{1} << sf);
    const Int128 half = Int128{1} << (sf - 1);
    if (r > half || (r == half && (q & 1) != 0)) q += 1;
    return Saturate<T>(q);
}

// a * 2^-sf / b rounded half to even and saturated to T, for b != 0 and
// |sf| <= 60.
template <class T> T ScaledQuotient(Int128 a, Int128 b, int sf) {
    Int128 num = a * (Int128{1} << std::max(0, -sf));
    Int128 den = b * (Int128{1} << std::max(0, sf));
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return Saturate<T>(DivideRoundEven(num, den));
}

// A buffer with guard elements on both sides, to see that a primitive
// writes exactly the elements it owns.
template <class T> class Guarded {
public:
    static constexpr std::size_t kGuard = 16;
    explicit Guarded(std::size_t n, T fill = T{}, T guard = T{0x5A})
        : storage_(n + 2 * kGuard, guard), n_(n), guard_(guard) {
        std::fill(data(), data() + n, fill);
    }
    T* data() { return storage_.data() + kGuard; }
    std::size_t size() const { return n_; }
    T& operator[](std::size_t i) { return data()[i]; }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (!(storage_[i] == guard_) || !(storage_[kGuard + n_ + i] == guard_)) return false;
        return true;
    }

private:
    std::vector<T> storage_;
    std::size_t n_;
    T guard_;
};

// One row of a table of argument checks: what the call tests, the status it
// returned and the status expected.
struct StatusCase {
    const char* what;
    PrimitiveStatus status;
    PrimitiveStatus expected;
};

template <std::size_t N> void ExpectStatuses(const StatusCase (&cases)[N]) {
    for (const StatusCase& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

} // namespace reference
