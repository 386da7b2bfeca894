/*
 * Tests the element-wise transcendental and complex entries. The exponential is compared bit for
 * bit with ReferenceExp, a scalar rewrite of its grouping, range reduction and shared-reciprocal
 * division. This covers lengths on both sides of four and out-of-range, infinite and NaN elements,
 * and both the out-of-place and in-place forms must match. The other tests fix special values and
 * warnings: the logarithm's choice of warning, signed NaN results, thresholds by value and by
 * complex magnitude, and complex roots held to one ulp of a long double reference from subnormals
 * up to the largest doubles. The last test fixes the order of status checks.
 */
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalTranscendental.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace {

using namespace signal_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
// Results are compared by bits, so the sign of each NaN the entries produce is part of what is
// checked.
const double kNegNan = FromBits(0xFFF8000000000000ULL);
const double kPosNan = FromBits(0x7FF8000000000000ULL);

// The exponential by its algorithm, element by element:
// vectors below four elements and the one to three normal elements left at
// the front use the library exp; the others are reduced by k = round(x/ln2),
// evaluated by the fdlibm polynomial in groups of four met from the back, the
// four divisions sharing one reciprocal, and scaled by 2^k in the exponent.
std::vector<double> ReferenceExp(const std::vector<double>& x) {
    std::vector<double> y(x.size());
    // Short vectors never enter the grouped path, so every element goes to std::exp.
    if (x.size() < 4) {
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = std::exp(x[i]);
        return y;
    }
    const double ln2Hi = FromBits(0x3FE62E42FEE00000ULL);
    const double ln2Lo = FromBits(0x3DEA39EF35793C76ULL);
    const double p[] = {0.16666666666666602, -0.0027777777777015593, 6.613756321437934e-05, -1.6533902205465252e-06,
                        4.1381367970572385e-08};
    std::vector<std::size_t> group;
    // evaluate handles the four indexes now in group. They were collected from the back, so
    // group[0] is the highest index, and the group is cleared for the next four.
    auto evaluate = [&] {
        double hi[4], lo[4], r[4], c[4], d[4];
        long k[4];
        for (int j = 0; j < 4; ++j) {
            const double v = x[group[j]];
            // Multiplying by 1 / ln 2 and rounding gives k.
            k[j] = std::lrint(v * 1.4426950408889634); // ties to even in the default rounding mode
            const double kd = static_cast<double>(k[j]);
            hi[j] = v - kd * ln2Hi;
            lo[j] = kd * ln2Lo;
            // k times ln 2 is removed in two parts, hi first and lo after, so r = x - k ln 2 keeps
            // more bits than a single product would.
            r[j] = hi[j] - lo[j];
            const double t = r[j] * r[j];
            c[j] = r[j] - t * (p[0] + t * (p[1] + t * (p[2] + t * (p[3] + t * p[4]))));
            d[j] = 2.0 - c[j];
        }
        // One division serves the product of all four denominators. The left-to-right order of the
        // multiplications is part of the bit pattern being reproduced.
        const double q = 1.0 / (((d[0] * d[1]) * d[2]) * d[3]);
        for (int j = 0; j < 4; ++j) {
            // For j = 0, others is q · d1 · d2 · d3, which is 1 / d0 up to rounding. The other
            // three are multiplied in index order to match the entry's rounding.
            double others = q;
            for (int o = 0; o < 4; ++o)
                if (o != j) others = others * d[o];
            // This evaluates 1 + r + r · c / (2 - c), with 1 added to hi before lo is taken away.
            const double value = ((hi[j] + 1.0) - lo[j]) + (r[j] * c[j]) * others;
            // ldexp scales by 2^k exactly through the exponent. Only elements inside the bounds
            // get here, so k fits in int.
            y[group[j]] = std::ldexp(value, static_cast<int>(k[j]));
        }
        group.clear();
    };
    // Walking from the last element makes full groups form at the back. The one to three left over
    // are the lowest indexes.
    for (std::size_t i = x.size(); i-- > 0;) {
        const double v = x[i];
        // An element is kept if its magnitude is under the smaller bound, or if it is positive and
        // under the larger one.
        const bool normal = std::fabs(v) < 708.39599609375 || (v > 0 && v < 709.7822265625);
        if (!normal) {
            // Out-of-range elements skip the reduction. A NaN becomes the quiet NaN of its sign, a
            // positive value gives +inf and a negative one +0.
            y[i] = std::isnan(v) ? (std::signbit(v) ? kNegNan : kPosNan) : (v > 0 ? kInf : 0.0);
            continue;
        }
        group.push_back(i);
        if (group.size() == 4) evaluate();
    }
    // The leftover indexes, fewer than four, fall back to std::exp.
    for (std::size_t i : group) y[i] = std::exp(x[i]);
    return y;
}

// Bit comparison makes 0.0 against -0.0, or NaNs of opposite sign, fail. Each mismatch reports its
// index and both values.
void ExpectSameBits(const std::vector<double>& got, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(Bits(got[i]), Bits(expected[i]))
            << what << ", element " << i << ": " << got[i] << " vs " << expected[i];
}

std::vector<double> Exp(const std::vector<double>& x) {
    std::vector<double> y(x.size());
    EXPECT_EQ(builtin::ippsExp_64f(x.data(), y.data(), static_cast<std::int32_t>(x.size())), StatusOk);
    return y;
}

TEST(Exponential, BitExactAgainstTheAlgorithm) {
    for (std::size_t n : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 64u, 1003u}) {
        auto x = RandomReals(n, 30000 + n);
        // The factors 700, 20 and 1e-3 in turn mix arguments near the range limit with ordinary
        // and very small ones in every group.
        for (std::size_t i = 0; i < n; ++i) x[i] *= (i % 3 == 0) ? 700.0 : (i % 3 == 1 ? 20.0 : 1e-3);
        if (n > 8) {
            // 800 and -inf fall outside the bounds, and the NaN takes the special path. -709 lies
            // past the negative bound, so the reference gives +0 there rather than a subnormal.
            x[2] = 800.0;
            x[5] = -kInf;
            x[7] = std::numeric_limits<double>::quiet_NaN();
            x[8] = -709.0;
        }
        const std::string what = "length " + std::to_string(n);
        ExpectSameBits(Exp(x), ReferenceExp(x), what);
        // The in-place form must produce the same bits as the out-of-place one.
        std::vector<double> inPlace = x;
        ASSERT_EQ(builtin::ippsExp_64f_I(inPlace.data(), static_cast<std::int32_t>(n)), StatusOk);
        ExpectSameBits(inPlace, ReferenceExp(x), what + " in place");
    }
}

TEST(Exponential, RangeLimitsAndFixedValues) {
    const std::vector<double> x = {709.7822265625, 800,     kInf,   -708.39599609375, -800, -kInf,
                                   -kNegNan,       kNegNan, 709.78, -708.3,           0.0,  1.0};
    const auto y = Exp(x);
    // 709.7822265625 is not below the positive bound, so like 800 and +inf it already gives +inf.
    for (int i : {0, 1, 2}) EXPECT_EQ(y[i], kInf) << i;
    for (int i : {3, 4, 5}) EXPECT_EQ(Bits(y[i]), Bits(0.0)) << i;
    // Negating kNegNan clears its sign bit, so the positive NaN comes out: NaNs keep their sign.
    EXPECT_EQ(Bits(y[6]), Bits(kPosNan));
    EXPECT_EQ(Bits(y[7]), Bits(kNegNan));
    // 709.78 and -708.3 lie just inside the bounds and give finite results.
    EXPECT_EQ(y[8], 1.7928227943945155e+308);
    EXPECT_EQ(y[9], 2.4502955309659886e-308);
    EXPECT_EQ(y[10], 1.0);
    // Below four elements the library routine serves: a subnormal result.
    const auto small = Exp({-745.0, 0.0, 0.0});
    EXPECT_EQ(small[0], std::exp(-745.0));
    EXPECT_GT(small[0], 0.0);
    EXPECT_EQ(Exp({-745.0, 0.0, 0.0, 0.0})[0], 0.0);
}

TEST(Exponential, CloseToTheLibraryOverItsRange) {
    const auto x = RandomReals(4000, 31);
    std::vector<double> scaled(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) scaled[i] = x[i] * 700.0;
    const auto y = Exp(scaled);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y[i], std::exp(scaled[i]), 2 * kEpsilon * std::exp(scaled[i])) << scaled[i];
}

TEST(Logarithm, FirstEventDecidesTheWarning) {
    // The warning belongs to whichever of zero or negative input comes first: the zero in {4, 0,
    // -1, 8}, the negative in {4, -1, 0}. Zero gives -inf and a negative gives the negative NaN,
    // with -0.0 counted as negative. With NaNs of both signs the status is WarningLogNegative and
    // each NaN keeps its sign.
    const struct {
        std::vector<double> in;
        PrimitiveStatus status;
        std::vector<double> out;
    } cases[] = {
        {{4, 0, -1, 8}, WarningLogZero, {std::log(4.0), -kInf, kNegNan, std::log(8.0)}},
        {{4, -1, 0}, WarningLogNegative, {std::log(4.0), kNegNan, -kInf}},
        {{-0.0}, WarningLogNegative, {kNegNan}},
        {{kInf, 1}, StatusOk, {kInf, 0}},
        {{kPosNan, kNegNan}, WarningLogNegative, {kPosNan, kNegNan}},
    };
    for (const auto& c : cases) {
        std::vector<double> out(c.in.size());
        // Both forms must return the same status and the same bits.
        EXPECT_EQ(builtin::ippsLn_64f(c.in.data(), out.data(), static_cast<std::int32_t>(c.in.size())), c.status);
        ExpectSameBits(out, c.out, "ln");
        std::vector<double> inPlace = c.in;
        EXPECT_EQ(builtin::ippsLn_64f_I(inPlace.data(), static_cast<std::int32_t>(c.in.size())), c.status);
        ExpectSameBits(inPlace, c.out, "ln in place");
    }
}

TEST(SquareRoot, NegativeElementsWarn) {
    const std::vector<double> in = {3, -2, 0, -0.0, 7.5, 1};
    std::vector<double> out(in.size());
    // -2 yields the negative NaN and raises the warning, while -0.0 comes back as -0.0.
    EXPECT_EQ(builtin::ippsSqrt_64f(in.data(), out.data(), 6), WarningSqrtNegative);
    ExpectSameBits(out, {1.7320508075688772, kNegNan, 0.0, -0.0, 2.7386127875258306, 1.0}, "sqrt");
    std::vector<double> fine = {4, 9};
    EXPECT_EQ(builtin::ippsSqrt_64f_I(fine.data(), 2), StatusOk);
    EXPECT_EQ(fine, (std::vector<double>{2, 3}));
}

TEST(ElementWise, AbsoluteValueAndSquare) {
    std::vector<double> v = {-2, 3, -0.0};
    std::vector<double> out(3);
    ASSERT_EQ(builtin::ippsAbs_64f(v.data(), out.data(), 3), StatusOk);
    // The -0.0 input comes out as +0.0, which the bit comparison tells apart.
    ExpectSameBits(out, {2, 3, 0.0}, "abs");
    ASSERT_EQ(builtin::ippsSqr_64f_I(v.data(), 3), StatusOk);
    EXPECT_EQ(v, (std::vector<double>{4, 9, 0}));
}

TEST(Threshold, RealRelations) {
    const std::vector<double> in = {3, -2, 0, 7.5};
    // With level 1.0, relation 0 raises values below 1 to 1 and relation 4 lowers values above 1
    // to 1. Relations 2 and 1 match relation 0 here because no element equals 1.
    const struct {
        std::int32_t relation;
        std::vector<double> out;
    } cases[] = {{0, {3, 1, 1, 7.5}}, {4, {1, -2, 0, 1}}, {2, {3, 1, 1, 7.5}}, {1, {3, 1, 1, 7.5}}};
    for (const auto& c : cases) {
        std::vector<double> out(4);
        ASSERT_EQ(builtin::ippsThreshold_64f(in.data(), out.data(), 4, 1.0, c.relation), StatusOk);
        EXPECT_EQ(out, c.out) << "relation " << c.relation;
        std::vector<double> inPlace = in;
        ASSERT_EQ(builtin::ippsThreshold_64f_I(inPlace.data(), 4, 1.0, c.relation), StatusOk);
        EXPECT_EQ(inPlace, c.out) << "relation " << c.relation;
    }
    std::vector<float> f = {0.5f, 2.0f};
    ASSERT_EQ(builtin::ippsThreshold_32f_I(f.data(), 2, 1.5f, 4), StatusOk);
    EXPECT_EQ(f, (std::vector<float>{0.5f, 1.5f}));
}

TEST(Threshold, ComplexMagnitudes) {
    std::vector<TPNRealComplex> v = {{3, 4}, {0, -4}, {1, 0}};
    // Relation 4 with level 4 scales {3, 4}, magnitude 5, by 4 / 5 to {2.4, 3.2}, keeping its
    // direction. {0, -4} has magnitude exactly 4 and stays.
    ASSERT_EQ(builtin::ippsThreshold_64fc_I(v.data(), 3, 4.0, 4), StatusOk);
    EXPECT_DOUBLE_EQ(v[0].re, 2.4);
    EXPECT_DOUBLE_EQ(v[0].im, 3.2);
    EXPECT_EQ(v[1].im, -4.0);
    EXPECT_EQ(v[2].re, 1.0);
    const std::vector<TPNRealComplex> small = {{0, 0}, {0, 3}, {10, 0}};
    std::vector<TPNRealComplex> out(3);
    // With relation 0 and level 4.5, the zero element becomes {4.5, 0} and {0, 3} is scaled to {0,
    // 4.5}. {10, 0} is already above the level.
    ASSERT_EQ(builtin::ippsThreshold_64fc(small.data(), out.data(), 3, 4.5, 0), StatusOk);
    EXPECT_EQ(out[0].re, 4.5);
    EXPECT_EQ(out[0].im, 0.0);
    EXPECT_EQ(out[1].re, 0.0);
    EXPECT_DOUBLE_EQ(out[1].im, 4.5);
    EXPECT_EQ(out[2].re, 10.0);
    EXPECT_EQ(builtin::ippsThreshold_64fc(small.data(), out.data(), 3, -1.0, 0), StatusNegativeThreshold);
}

TEST(ComplexParts, SpectrumMagnitudePhaseSquareAndRoot) {
    const std::vector<TPNRealComplex> z = {{3, 4}, {-4, 0}, {-4, -0.0}};
    std::vector<double> out(3);
    ASSERT_EQ(builtin::ippsPowerSpectr_64fc(z.data(), out.data(), 3), StatusOk);
    // The power spectrum of 3 + 4i is 25 and its magnitude is 5.
    EXPECT_EQ(out[0], 25.0);
    ASSERT_EQ(builtin::ippsMagnitude_64fc(z.data(), out.data(), 3), StatusOk);
    EXPECT_EQ(out[0], 5.0);
    ASSERT_EQ(builtin::ippsPhase_64fc(z.data(), out.data(), 3), StatusOk);
    // The phases of -4 + 0i and -4 - 0i are pi and -pi, decided by the sign of the zero imaginary
    // part.
    EXPECT_EQ(out[1], std::numbers::pi);
    EXPECT_EQ(out[2], -std::numbers::pi);

    std::vector<TPNRealComplex> sq(1);
    ASSERT_EQ(builtin::ippsSqr_64fc(z.data(), sq.data(), 1), StatusOk);
    // (3 + 4i)^2 = 9 - 16 + 24i.
    EXPECT_EQ(sq[0].re, -7.0);
    EXPECT_EQ(sq[0].im, 24.0);

    const struct {
        TPNRealComplex in, out;
    } roots[] = {{{3, 4}, {2, 1}},
                 {{-3, -4}, {1, -2}},
                 {{0, -4}, {1.4142135623730951, -1.4142135623730951}},
                 {{-4, -0.0}, {-0.0, 2}},
                 {{0, 4}, {1.4142135623730951, 1.4142135623730951}}};
    for (const auto& r : roots) {
        TPNRealComplex got = r.in;
        ASSERT_EQ(builtin::ippsSqrt_64fc_I(&got, 1), StatusOk);
        // Bits are compared, so the sign of each zero part in the expected roots is checked too.
        EXPECT_EQ(Bits(got.re), Bits(r.out.re)) << r.in.re << ", " << r.in.im;
        EXPECT_EQ(Bits(got.im), Bits(r.out.im)) << r.in.re << ", " << r.in.im;
    }
}

// Distance in units in the last place between two finite doubles of one sign.
std::uint64_t UlpDistance(double a, double b) {
    // Equal values, 0 and -0 included, give 0 here.
    if (a == b) return 0;
    const std::uint64_t x = Bits(std::fabs(a)), y = Bits(std::fabs(b));
    // For one sign, the magnitudes' bit patterns grow with the value, so their difference counts
    // the doubles between a and b. Opposite signs return the largest count, which fails any bound.
    return std::signbit(a) != std::signbit(b) ? ~0ULL : (x > y ? x - y : y - x);
}

TEST(ComplexParts, RootOfVeryLargeAndVerySmallElements) {
    // Reference: the principal root in long double, whose range holds the
    // squares of every double.
    auto reference = [](TPNRealComplex z) {
        const long double re = z.re, im = z.im;
        const long double m = std::sqrt(re * re + im * im);
        // For a non-negative real part, u = sqrt((|z| + re) / 2) is the real part and im / (2u)
        // the imaginary part. This avoids subtracting nearly equal values.
        if (re >= 0) {
            const long double u = std::sqrt((m + re) / 2);
            return TPNRealComplex{static_cast<double>(u), static_cast<double>(im / (2 * u))};
        }
        // For a negative real part, v = sqrt((|z| - re) / 2) is the imaginary magnitude, given the
        // sign of im, and the real part is im / (2v).
        long double v = std::sqrt((m - re) / 2);
        if (std::signbit(z.im)) v = -v;
        return TPNRealComplex{static_cast<double>(im / (2 * v)), static_cast<double>(v)};
    };
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max();
    // The cases reach the largest double, subnormals and mixed scales, where squaring in double
    // would overflow or underflow.
    const TPNRealComplex cases[] = {{1e300, 1e300}, {-1e300, 1e300}, {1e300, -3e299}, {huge, huge},
                                    {-huge, -huge}, {0, 1e300},      {1e-300, 1e-300}, {-1e-300, 3e-301},
                                    {tiny, 0},      {-tiny, tiny},   {0, -tiny},       {3e-310, 4e-310},
                                    {1e300, 1e-300}};
    for (const TPNRealComplex& z : cases) {
        const TPNRealComplex want = reference(z);
        TPNRealComplex got{};
        ASSERT_EQ(builtin::ippsSqrt_64fc(&z, &got, 1), StatusOk);
        // Each part may differ from the reference by at most one unit in the last place.
        EXPECT_LE(UlpDistance(got.re, want.re), 1u) << z.re << ", " << z.im << " re " << got.re << " vs " << want.re;
        EXPECT_LE(UlpDistance(got.im, want.im), 1u) << z.re << ", " << z.im << " im " << got.im << " vs " << want.im;
    }
    TPNRealComplex z{1e300, 1e300};
    ASSERT_EQ(builtin::ippsSqrt_64fc_I(&z, 1), StatusOk);
    // For 1e300 + 1e300i the in-place root is about 1.0987e150 + 4.5509e149i, held to a relative
    // 1e-4.
    EXPECT_NEAR(z.re / 1.0987e150, 1.0, 1e-4);
    EXPECT_NEAR(z.im / 4.5509e149, 1.0, 1e-4);
}

TEST(Threshold, ComplexMagnitudesOfVeryLargeAndVerySmallElements) {
    // Magnitudes must be found without overflow or underflow. {1e300, 1e300} has magnitude sqrt(2)
    // · 1e300, and relation 4 with level 4 scales each part to 4 / sqrt(2). {3e-310, -4e-310} has
    // magnitude 5e-310, and relation 0 with level 5 scales it to {3, -4}. The last two cases lie
    // on the kept side of their level and come back unchanged.
    const struct {
        TPNRealComplex in;
        double level;
        std::int32_t relation;
        TPNRealComplex out;
    } cases[] = {
        {{1e300, 1e300}, 4.0, 4, {2.8284271247461903, 2.8284271247461903}},
        {{-3e300, 4e300}, 5.0, 4, {-3.0, 4.0}},
        {{1e200, 0}, 1e-200, 4, {1e-200, 0}},
        {{3e-200, 4e-200}, 1e-200, 4, {0.6e-200, 0.8e-200}},
        {{1e-300, 1e-300}, 1.0, 0, {0.70710678118654757, 0.70710678118654757}},
        {{3e-310, -4e-310}, 5.0, 0, {3.0, -4.0}},
        {{1e300, 1e300}, 1e301, 0, {7.0710678118654757e300, 7.0710678118654757e300}},
        {{1e300, -1e300}, 1e301, 4, {1e300, -1e300}},
        {{1e-300, 0}, 1e-301, 0, {1e-300, 0}},
    };
    for (const auto& c : cases) {
        TPNRealComplex got{};
        ASSERT_EQ(builtin::ippsThreshold_64fc(&c.in, &got, 1, c.level, c.relation), StatusOk);
        // The tolerance is four kEpsilon relative to each expected part.
        EXPECT_NEAR(got.re, c.out.re, std::fabs(c.out.re) * 4 * kEpsilon) << c.in.re << ", " << c.in.im;
        EXPECT_NEAR(got.im, c.out.im, std::fabs(c.out.im) * 4 * kEpsilon) << c.in.re << ", " << c.in.im;
        TPNRealComplex inPlace = c.in;
        ASSERT_EQ(builtin::ippsThreshold_64fc_I(&inPlace, 1, c.level, c.relation), StatusOk);
        // The in-place form must give the same bits as the out-of-place one.
        EXPECT_EQ(Bits(inPlace.re), Bits(got.re));
        EXPECT_EQ(Bits(inPlace.im), Bits(got.im));
    }
}

TEST(ElementWise, StatusesInTheirOrder) {
    double d = 1.0;
    TPNRealComplex c{};
    const double* none = nullptr;
    // Null pointers are reported before lengths, and both before the negative level is examined.
    const reference::StatusCase cases[] = {
        {"abs null", builtin::ippsAbs_64f(none, &d, 0), StatusNullPointer},
        {"sqr length", builtin::ippsSqr_64f_I(&d, 0), StatusBadSize},
        {"sqrt null", builtin::ippsSqrt_64f_I(nullptr, 1), StatusNullPointer},
        {"exp length", builtin::ippsExp_64f(&d, &d, -1), StatusBadSize},
        {"ln null", builtin::ippsLn_64f(&d, nullptr, 1), StatusNullPointer},
        {"threshold length", builtin::ippsThreshold_64f(&d, &d, 0, 1.0, 0), StatusBadSize},
        {"complex threshold null before level", builtin::ippsThreshold_64fc(&c, nullptr, 1, -1.0, 0),
         StatusNullPointer},
        {"complex threshold length before level", builtin::ippsThreshold_64fc_I(&c, 0, -1.0, 0), StatusBadSize},
        {"power spectrum null", builtin::ippsPowerSpectr_64fc(nullptr, &d, 1), StatusNullPointer},
        {"phase length", builtin::ippsPhase_64fc(&c, &d, 0), StatusBadSize},
        {"complex sqrt null", builtin::ippsSqrt_64fc(&c, nullptr, 1), StatusNullPointer},
    };
    reference::ExpectStatuses(cases);
    // d still holds 1.0, so none of the failing calls wrote to it.
    EXPECT_EQ(d, 1.0);
}

} // namespace
