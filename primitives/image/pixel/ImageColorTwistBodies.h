// The fast form of the colour twist shared by its bodies (the plan of a
// matrix) and the rows of the vector bodies, each built in a file of its
// own for its processors; the entries pick one at run time.
//
// The fast twist, per channel k in single precision: the matrix row scaled
// by 2^16 (exactly), a_i = 2^16 m[k][i], and the constant
// b = 2^16 (m[k][3] + 1/2) + E rounded once; per pixel
// T = a0 c0 + a1 c1 + a2 c2 + b and X = T truncated = 2^16 n + f, n its
// high 16 bits (signed) and f its low 16 bits.
//
// T differs from T* = 2^16 (v + 1/2) + E, v the exact value, by under
// err = r 2^-23 M + 1: r roundings (the constant's, then three sums with
// fused multiply-adds, or three products and three sums without), each
// within 2^-23 of its result in any rounding mode; M = 2^16 (S + 1), with
// S the largest |m3| + 255 (|m0| + |m1| + |m2|) of the three rows, bounds
// every term and partial sum; the 1 covers subnormals and the setup's
// double arithmetic. With the margin E = floor(err) + 1 and f >= 2E,
// 2^16 (v + 1/2) lies strictly between 2^16 n and 2^16 (n + 1) (truncation
// is the floor for T >= 0; a negative T gives n < 0 with v < -1/2, or
// X = 0, which fails the test): v is no tie and rounds to n, and the
// saturation rule gives n limited to 0..255 (v >= 255 makes n >= 255,
// v <= 0 makes n <= 0). A pixel with f < 2E in any channel is twisted by
// the exact arithmetic (TwistChannel's). S below 2^15 - 2 keeps every
// conversion within 32 bits: |T| <= 2^16 (S + 1/2) + E + err
// < 2^31 - 3 * 2^15 + 2 * 1800 < 2^31 (err and E stay below 1800 even with
// 7 roundings), so n fits in 16 bits; a larger S could leave that range,
// where the baseline body's conversion to int32 is undefined. Other
// matrices take the exact arithmetic for every pixel.
//
// Threads: pure functions.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace image_color {

struct TwistPlan {
    float a[3][3];
    float b[3];
    std::int32_t margin; // E
};

// Roundings per channel of the bodies with fused multiply-adds and of the
// baseline body.
inline constexpr int kFusedRoundings = 4;
inline constexpr int kPlainRoundings = 7;

// The plan of a matrix for a body of `roundings` roundings; false for a
// matrix beyond the fast form (or not finite).
bool MakeTwistPlan(const float twist[3][4], int roundings, TwistPlan& plan);

// The twist of a region of `channels`-byte pixels (3 or 4) whose rows
// follow each other without a gap run as one, by the AVX2 body (16 pixels
// per step) or the AVX-512 one (64 per step); each pixel is read before it
// is written (in place too). Run only on processors with those extensions.
void TwistRowsAvx2(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                   std::int32_t dstStep, ImageSize size, const float twist[3][4],
                   const TwistPlan& plan, std::int32_t channels);
void TwistRowsAvx512(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                     std::int32_t dstStep, ImageSize size, const float twist[3][4],
                     const TwistPlan& plan, std::int32_t channels);

} // namespace image_color
