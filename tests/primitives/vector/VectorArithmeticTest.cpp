// Element-wise arithmetic on 32-bit integers (scale factors), doubles,
// single-precision numbers and complex doubles.
#include "primitives/signal/VectorArithmetic.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using reference::Int128;
using reference::Scaled;
using reference::ScaledQuotient;

namespace {

// These bounds of the 32-bit range serve both as samples and as expected saturation results.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Extremes, small values, and random values of every magnitude.
std::vector<std::int32_t> Samples32(std::uint32_t seed) {
    // Thirteen fixed values put both ends of the range and the 16-bit boundaries into every sample
    // set.
    std::vector<std::int32_t> v{kMin, kMin + 1, -65536, -2,    -1,       0,   1,
                                2,    3,        65535,  65536, kMax - 1, kMax};
    std::mt19937 random(seed);
    // Each random value picks a width of 1 to 32 bits and keeps that many high bits of a draw. For
    // example, width 5 shifts right by 27 and gives 0..31, and a further draw picks the sign. A
    // fixed seed makes every run repeat the same 413 samples.
    for (int i = 0; i < 400; ++i) {
        const int bits = 1 + static_cast<int>(random() % 32);
        const auto x = static_cast<std::int32_t>(random() >> (32 - bits));
        v.push_back(random() % 2 ? x : -x);
    }
    return v;
}

// SubRev is the reversed subtraction, constant minus element.
enum class Op { Add, Sub, Mul, SubRev };

// This gives the unscaled result without overflow: sums and differences of two 32-bit values fit
// in 64 bits, and the product is formed in Int128.
Int128 Exact(Op op, std::int64_t x, std::int64_t c) {
    switch (op) {
    case Op::Add:
        return x + c;
    case Op::Sub:
        return x - c;
    case Op::Mul:
        return Int128{x} * c;
    default:
        return c - x;
    }
}

// Each constant form is checked against Scaled, the reference rounding and saturation, for every
// scale factor from -66 to 66 and eight constants. 46341 is the smallest positive value whose
// square exceeds kMax.
TEST(VectorArithmetic32s, ConstantFormsMatchTheExactRule) {
    SCOPED_TRACE("seed 1");
    const std::vector<std::int32_t> x = Samples32(1);
    const auto n = static_cast<std::int32_t>(x.size());
    using Out = PrimitiveStatus (*)(const std::int32_t*, std::int32_t, std::int32_t*, std::int32_t,
                                    std::int32_t);
    using In = PrimitiveStatus (*)(std::int32_t, std::int32_t*, std::int32_t, std::int32_t);
    struct Entry {
        Op op;
        Out out;
        In in; // null: no in-place form
    };
    const Entry entries[] = {{Op::Add, builtin::ippsAddC_32s_Sfs, builtin::ippsAddC_32s_ISfs},
                             {Op::Sub, builtin::ippsSubC_32s_Sfs, builtin::ippsSubC_32s_ISfs},
                             {Op::Mul, builtin::ippsMulC_32s_Sfs, builtin::ippsMulC_32s_ISfs},
                             {Op::SubRev, builtin::ippsSubCRev_32s_Sfs, nullptr}};
    for (const Entry& e : entries) {
        for (int sf = -66; sf <= 66; ++sf) {
            for (std::int32_t c : {0, 1, -1, 3, -65536, 46341, kMin, kMax}) {
                // out receives the out-of-place result, and inPlace starts as a copy of the input
                // for the in-place form.
                std::vector<std::int32_t> out(n), inPlace = x;
                ASSERT_EQ(e.out(x.data(), c, out.data(), n, sf), StatusOk);
                for (std::int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], Scaled<std::int32_t>(Exact(e.op, x[i], c), sf))
                        << int(e.op) << " " << x[i] << "," << c << " sf " << sf;
                if (e.in) {
                    ASSERT_EQ(e.in(c, inPlace.data(), n, sf), StatusOk);
                    // The in-place form must match the out-of-place result element for element.
                    ASSERT_EQ(inPlace, out);
                }
            }
        }
    }
}

// The in-place two-vector forms write into d, which starts as a. So Sub yields a[i] - b[i],
// destination minus source, and Exact is called with the same order.
TEST(VectorArithmetic32s, TwoVectorFormsMatchTheExactRule) {
    SCOPED_TRACE("seeds 2, 3");
    std::vector<std::int32_t> a = Samples32(2), b = Samples32(3);
    const auto n = static_cast<std::int32_t>(a.size());
    using In = PrimitiveStatus (*)(const std::int32_t*, std::int32_t*, std::int32_t, std::int32_t);
    const std::pair<Op, In> entries[] = {{Op::Add, builtin::ippsAdd_32s_ISfs},
                                         {Op::Sub, builtin::ippsSub_32s_ISfs},
                                         {Op::Mul, builtin::ippsMul_32s_ISfs}};
    for (auto [op, entry] : entries) {
        for (int sf = -66; sf <= 66; ++sf) {
            std::vector<std::int32_t> d = a;
            ASSERT_EQ(entry(b.data(), d.data(), n, sf), StatusOk);
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_EQ(d[i], Scaled<std::int32_t>(Exact(op, a[i], b[i]), sf))
                    << a[i] << "," << b[i] << " sf " << sf;
        }
    }
}

// In these worked cases a positive scale divides by 2^sf and rounds half to even. kMax+1
// saturates; (2+1)/2 = 1.5 gives 2; (0+1)/2 = 0.5 gives 0; 2*kMin = -2^32 over 2^32 is -1; over
// 2^33 it is -0.5, which gives 0.
TEST(VectorArithmetic32s, FixedValues) {
    auto addC = [](std::int32_t x, std::int32_t c, int sf) {
        builtin::ippsAddC_32s_ISfs(c, &x, 1, sf);
        return x;
    };
    EXPECT_EQ(addC(kMax, 1, 0), kMax);
    EXPECT_EQ(addC(2, 1, 1), 2);
    EXPECT_EQ(addC(0, 1, 1), 0);
    EXPECT_EQ(addC(kMin, kMin, 32), -1);
    EXPECT_EQ(addC(kMin, kMin, 33), 0);
    std::int32_t m = kMin;
    // kMin squared is 2^62, which is exactly 1 after a scale of 62 and saturates to kMax with no
    // scale.
    builtin::ippsMul_32s_ISfs(&m, &m, 1, 62);
    EXPECT_EQ(m, 1);
    m = kMin;
    builtin::ippsMul_32s_ISfs(&m, &m, 1, 0);
    EXPECT_EQ(m, kMax);
    m = 65536;
    // A negative scale multiplies: 65536 squared is 2^32, doubled to 2^33, which is beyond kMax.
    builtin::ippsMul_32s_ISfs(&m, &m, 1, -1);
    EXPECT_EQ(m, kMax);
    std::int32_t r = 0;
    // 0 - kMin is 2^31, one beyond kMax, so it saturates.
    builtin::ippsSubCRev_32s_Sfs(&kMin, 0, &r, 1, 0);
    EXPECT_EQ(r, kMax);
}

// Every quotient is compared with ScaledQuotient over scale factors -66 to 36. Zero divisors in
// the random set are replaced by 7, so this pass sees none.
TEST(VectorArithmetic32s, DivisionRoundsHalfToEvenAndSaturates) {
    SCOPED_TRACE("seeds 4, 5");
    const std::vector<std::int32_t> a = Samples32(4);
    std::vector<std::int32_t> b = Samples32(5);
    for (std::int32_t& v : b)
        if (v == 0) v = 7;
    const auto n = static_cast<std::int32_t>(a.size());
    for (int sf = -66; sf <= 36; ++sf) {
        std::vector<std::int32_t> d = a;
        ASSERT_EQ(builtin::ippsDiv_32s_ISfs(b.data(), d.data(), n, sf), StatusOk);
        for (std::int32_t i = 0; i < n; ++i)
            ASSERT_EQ(d[i], ScaledQuotient<std::int32_t>(a[i], b[i], sf))
                << a[i] << " / " << b[i] << " sf " << sf;
    }
    // Fixed values, zero divisors among them: the warning, and every element done.
    std::vector<std::int32_t> dividend{7, -7, -5, kMin, 5, -5, 0, 9};
    // 7/2 = 3.5 and -7/2 = -3.5 round to 4 and -4, and -5/2 = -2.5 rounds to -2. kMin/-1 is 2^31
    // and saturates. A nonzero over zero saturates by the dividend's sign, 0/0 gives 0, and 9/3 is
    // still done after them.
    const std::vector<std::int32_t> divisor{2, 2, 2, -1, 0, 0, 0, 3};
    EXPECT_EQ(builtin::ippsDiv_32s_ISfs(divisor.data(), dividend.data(), 8, 0),
              WarningDivideByZero);
    EXPECT_EQ(dividend, (std::vector<std::int32_t>{4, -4, -2, kMax, kMax, kMin, 0, 3}));
    // Far beyond either end of the useful range: bounded, exact.
    std::vector<std::int32_t> big{kMin, -3, 0, 5};
    const std::vector<std::int32_t> by{3, 3, 3, -3};
    std::vector<std::int32_t> low = big;
    // A scale of kMin multiplies by an enormous power of two, so every nonzero quotient saturates
    // by its sign. Both -3/3 = -1 and 5/-3 go to kMin, while 0 stays 0.
    EXPECT_EQ(builtin::ippsDiv_32s_ISfs(by.data(), low.data(), 4, kMin), StatusOk);
    EXPECT_EQ(low, (std::vector<std::int32_t>{kMin, kMin, 0, kMin}));
    // A scale of kMax shrinks every quotient to 0.
    EXPECT_EQ(builtin::ippsDiv_32s_ISfs(by.data(), big.data(), 4, kMax), StatusOk);
    EXPECT_EQ(big, (std::vector<std::int32_t>{0, 0, 0, 0}));
}

TEST(VectorArithmetic32s, ShortcutsAndZeroLimits) {
    const std::vector<std::int32_t> src{kMin, -1, 0, 7, kMax};
    std::vector<std::int32_t> out(5, 42);
    // MulC by 0 gives 0 even at scale -40, where any nonzero product would saturate.
    for (int sf : {-40, 0, 5, 62}) {
        EXPECT_EQ(builtin::ippsMulC_32s_Sfs(src.data(), 0, out.data(), 5, sf), StatusOk);
        EXPECT_EQ(out, std::vector<std::int32_t>(5, 0));
    }
    // AddC of 0 with no scale returns the source unchanged, kMin and kMax included.
    EXPECT_EQ(builtin::ippsAddC_32s_Sfs(src.data(), 0, out.data(), 5, 0), StatusOk);
    EXPECT_EQ(out, src);
    // The largest product, 5*kMin, is under 2^34 in size, so a scale of 63 rounds every element to
    // 0.
    EXPECT_EQ(builtin::ippsMulC_32s_Sfs(src.data(), 5, out.data(), 5, 63), StatusOk);
    EXPECT_EQ(out, std::vector<std::int32_t>(5, 0));
    std::vector<std::int32_t> d = src;
    // Each element minus itself is 0 at any scale.
    EXPECT_EQ(builtin::ippsSub_32s_ISfs(src.data(), d.data(), 5, 33), StatusOk);
    EXPECT_EQ(d, std::vector<std::int32_t>(5, 0));
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// This is the exact bit pattern the double division entries are expected to write for 0/0.
// Comparing bits pins this pattern rather than accepting any NaN.
constexpr std::uint64_t kNaNBits = 0xFFF8000000000000;

// MulC by 0.0 must write +0.0 bits for every element, including infinities, NaN and -0.0, where
// IEEE multiplication would give NaN or -0.0.
TEST(VectorArithmetic64f, ConstantShortcutsAndReciprocalDivision) {
    const std::vector<double> src{kInf, -kInf, kNaN, 1.0, -0.0, 3.0};
    std::vector<double> out(6, 9.0);
    EXPECT_EQ(builtin::ippsMulC_64f(src.data(), 0.0, out.data(), 6), StatusOk);
    for (double v : out)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0u);
    EXPECT_EQ(builtin::ippsMulC_64f(src.data(), 1.0, out.data(), 6), StatusOk);
    // MulC by 1.0 and AddC of 0.0 are compared with memcmp, so they must copy the source bit for
    // bit. A true -0.0 + 0.0 would give +0.0 instead.
    EXPECT_EQ(std::memcmp(out.data(), src.data(), sizeof(double) * 6), 0);
    EXPECT_EQ(builtin::ippsAddC_64f(src.data(), 0.0, out.data(), 6), StatusOk);
    EXPECT_EQ(std::memcmp(out.data(), src.data(), sizeof(double) * 6), 0);
    const std::vector<double> x{1.0, 10.0, -7.5, 1e300};
    std::vector<double> q(4), qi = x;
    // DivC multiplies by the reciprocal, so each result equals x*(1/3), which may differ in the
    // last bit from x/3. The in-place and out-of-place forms must agree.
    EXPECT_EQ(builtin::ippsDivC_64f(x.data(), 3.0, q.data(), 4), StatusOk);
    EXPECT_EQ(builtin::ippsDivC_64f_I(3.0, qi.data(), 4), StatusOk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i], x[i] * (1.0 / 3.0));
        EXPECT_EQ(qi[i], q[i]);
    }
    // A zero divisor of either sign is refused with StatusDivisorZero.
    EXPECT_EQ(builtin::ippsDivC_64f(x.data(), 0.0, q.data(), 4), StatusDivisorZero);
    EXPECT_EQ(builtin::ippsDivC_64f_I(-0.0, qi.data(), 4), StatusDivisorZero);
    // The refused in-place call left qi as the earlier division wrote it.
    EXPECT_EQ(qi[0], q[0]);
}

TEST(VectorArithmetic64f, EntriesComputeTheirFormulaAndInPlaceEqualsOutOfPlace) {
    const std::vector<double> a{0.1, -2.5, 1e300, 3.0, -0.0, 7.25, 1e-300};
    const std::vector<double> b{0.2, 4.0, 1e300, -3.0, 5.0, 0.5, 3.0};
    const auto n = static_cast<std::int32_t>(a.size());
    // For each constant, including the 0.0 and 1.0 shortcuts, out-of-place results must equal the
    // formula and in-place results must match them bit for bit.
    for (double c : {0.3, -2.0, 0.0, 1.0}) {
        struct Pair {
            PrimitiveStatus (*out)(const double*, double, double*, std::int32_t);
            PrimitiveStatus (*in)(double, double*, std::int32_t);
            double (*formula)(double, double);
        };
        // The MulC formula gives +0.0 when the constant is 0.0, matching the shortcut rather than
        // IEEE multiplication.
        const Pair pairs[] = {
            {builtin::ippsAddC_64f, builtin::ippsAddC_64f_I,
             [](double x, double v) { return x + v; }},
            {builtin::ippsSubC_64f, builtin::ippsSubC_64f_I,
             [](double x, double v) { return x - v; }},
            {builtin::ippsMulC_64f, builtin::ippsMulC_64f_I,
             [](double x, double v) { return v == 0.0 ? 0.0 : x * v; }},
        };
        for (const Pair& p : pairs) {
            std::vector<double> out(n), in = a;
            ASSERT_EQ(p.out(a.data(), c, out.data(), n), StatusOk);
            ASSERT_EQ(p.in(c, in.data(), n), StatusOk);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(out[i], p.formula(a[i], c));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(in[i]),
                          std::bit_cast<std::uint64_t>(out[i]));
            }
        }
        std::vector<double> rev(n);
        // SubCRev subtracts each element from the constant.
        ASSERT_EQ(builtin::ippsSubCRev_64f(a.data(), c, rev.data(), n), StatusOk);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(rev[i], c - a[i]);
    }
    // In the two-vector forms each in-place result equals the out-of-place one, and in-place Sub
    // leaves a - b, destination minus source.
    std::vector<double> sum(n), product(n), d1 = a, d2 = a, d3 = a;
    ASSERT_EQ(builtin::ippsAdd_64f(a.data(), b.data(), sum.data(), n), StatusOk);
    ASSERT_EQ(builtin::ippsMul_64f(a.data(), b.data(), product.data(), n), StatusOk);
    ASSERT_EQ(builtin::ippsAdd_64f_I(b.data(), d1.data(), n), StatusOk);
    ASSERT_EQ(builtin::ippsSub_64f_I(b.data(), d2.data(), n), StatusOk);
    ASSERT_EQ(builtin::ippsMul_64f_I(b.data(), d3.data(), n), StatusOk);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(sum[i], a[i] + b[i]);
        EXPECT_EQ(d1[i], sum[i]);
        EXPECT_EQ(product[i], a[i] * b[i]);
        EXPECT_EQ(d3[i], product[i]);
        EXPECT_EQ(d2[i], a[i] - b[i]);
    }
    // 1e30f * 1e10f overflows float, and the expected result is the plain product, infinity, with
    // no saturation.
    const std::vector<float> fa{0.1f, 3.0f, 1e30f}, fb{0.3f, 1.0f / 3.0f, 1e10f};
    std::vector<float> fp(3);
    ASSERT_EQ(builtin::ippsMul_32f(fa.data(), fb.data(), fp.data(), 3), StatusOk);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fp[i], fa[i] * fb[i]);
    EXPECT_TRUE(std::isinf(fp[2]));
}

// Division by a zero element takes its sign from the dividend alone, so -1/-0.0 gives -infinity,
// unlike IEEE. Both 0/0 and -0/0 give the kNaNBits pattern. The nonzero divisor is still used for
// its element, and the warning is returned.
TEST(VectorArithmetic64f, DivisionByZeroElementsGivesFixedValuesAndTheWarning) {
    std::vector<double> dividend{1.0, -1.0, 0.0, -0.0, 6.0};
    const std::vector<double> divisor{0.0, -0.0, 0.0, 0.0, 3.0};
    EXPECT_EQ(builtin::ippsDiv_64f_I(divisor.data(), dividend.data(), 5), WarningDivideByZero);
    EXPECT_EQ(dividend[0], kInf);
    EXPECT_EQ(dividend[1], -kInf);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(dividend[2]), kNaNBits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(dividend[3]), kNaNBits);
    EXPECT_EQ(dividend[4], 2.0);
    std::vector<double> plain{6.0, 1.0};
    const std::vector<double> by{4.0, 3.0};
    EXPECT_EQ(builtin::ippsDiv_64f_I(by.data(), plain.data(), 2), StatusOk);
    // Element division is a true quotient: 1/3 equals 1.0/3.0, unlike the reciprocal product used
    // by DivC.
    EXPECT_EQ(plain[1], 1.0 / 3.0);
}

using Complex = TPNRealComplex;
// Bitwise comparison tells -0.0 from 0.0 and lets identical NaNs compare equal.
bool Same(Complex a, Complex b) {
    return std::bit_cast<std::uint64_t>(a.re) == std::bit_cast<std::uint64_t>(b.re) &&
           std::bit_cast<std::uint64_t>(a.im) == std::bit_cast<std::uint64_t>(b.im);
}

// Each formula fixes the exact order of floating operations the entry must follow, because results
// are compared bit for bit. The DivC formula forms the reciprocal of the constant first and then
// multiplies by it.
TEST(VectorArithmetic64fc, ConstantFormsAndInPlaceEqualsOutOfPlace) {
    const std::vector<Complex> x{{1, 2}, {-3, 0.5}, {0, 0}, {1e10, -1e-10}};
    const Complex v{0.5, -2};
    struct Pair {
        PrimitiveStatus (*out)(const Complex*, Complex, Complex*, std::int32_t);
        PrimitiveStatus (*in)(Complex, Complex*, std::int32_t);
        Complex (*formula)(Complex, Complex);
    };
    const Pair pairs[] = {
        {builtin::ippsAddC_64fc, builtin::ippsAddC_64fc_I,
         [](Complex a, Complex c) {
             return Complex{a.re + c.re, a.im + c.im};
         }},
        {builtin::ippsSubC_64fc, builtin::ippsSubC_64fc_I,
         [](Complex a, Complex c) {
             return Complex{a.re - c.re, a.im - c.im};
         }},
        {builtin::ippsMulC_64fc, builtin::ippsMulC_64fc_I,
         [](Complex a, Complex c) {
             return Complex{c.re * a.re - c.im * a.im, a.im * c.re + a.re * c.im};
         }},
        {builtin::ippsDivC_64fc, builtin::ippsDivC_64fc_I,
         [](Complex a, Complex c) {
             const double r = 1.0 / (c.re * c.re + c.im * c.im);
             const Complex inv{c.re * r, -c.im * r};
             return Complex{inv.re * a.re - inv.im * a.im, a.im * inv.re + a.re * inv.im};
         }},
    };
    for (const Pair& p : pairs) {
        std::vector<Complex> out(4), in = x;
        ASSERT_EQ(p.out(x.data(), v, out.data(), 4), StatusOk);
        ASSERT_EQ(p.in(v, in.data(), 4), StatusOk);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(Same(out[i], p.formula(x[i], v))) << i;
            EXPECT_TRUE(Same(in[i], out[i])) << i;
        }
    }
    std::vector<Complex> rev(4);
    ASSERT_EQ(builtin::ippsSubCRev_64fc(x.data(), v, rev.data(), 4), StatusOk);
    // v - x[1] = (0.5 - (-3), -2 - 0.5) = (3.5, -2.5).
    EXPECT_TRUE(Same(rev[1], Complex{0.5 + 3, -2 - 0.5}));
    // Division by (0, 2) is the product with (0, -0.5); by (0, 0) it is refused.
    std::vector<Complex> q(4, Complex{9, 9});
    // With c = (0, 2), r = 1/4 and the reciprocal is (0, -0.5). Applied to x[0] = (1, 2), it gives
    // (1, -0.5).
    ASSERT_EQ(builtin::ippsDivC_64fc(x.data(), Complex{0, 2}, q.data(), 4), StatusOk);
    EXPECT_TRUE(Same(q[0], Complex{0 * 1 - (-0.5) * 2, 2 * 0 + 1 * -0.5}));
    std::vector<Complex> untouched(4, Complex{9, 9});
    // A zero constant is refused by both forms before anything is written.
    EXPECT_EQ(builtin::ippsDivC_64fc(x.data(), Complex{0, 0}, untouched.data(), 4),
              StatusDivisorZero);
    EXPECT_EQ(builtin::ippsDivC_64fc_I(Complex{0, 0}, untouched.data(), 4), StatusDivisorZero);
    for (Complex c : untouched)
        EXPECT_TRUE(Same(c, Complex{9, 9}));
}

// b[1] is (0, 0). Dividing by it writes the kNaNBits pattern into both parts and returns the
// warning, while the other elements are divided normally.
TEST(VectorArithmetic64fc, TwoVectorFormsAndZeroDivisors) {
    const std::vector<Complex> a{{1, 1}, {2, -3}, {0.5, 4}};
    const std::vector<Complex> b{{1, 1}, {0, 0}, {-2, 1}};
    std::vector<Complex> sum(3), d = a, s = a, m = a, q = a;
    ASSERT_EQ(builtin::ippsAdd_64fc(a.data(), b.data(), sum.data(), 3), StatusOk);
    ASSERT_EQ(builtin::ippsAdd_64fc_I(b.data(), d.data(), 3), StatusOk);
    ASSERT_EQ(builtin::ippsSub_64fc_I(b.data(), s.data(), 3), StatusOk);
    ASSERT_EQ(builtin::ippsMul_64fc_I(b.data(), m.data(), 3), StatusOk);
    EXPECT_EQ(builtin::ippsDiv_64fc_I(b.data(), q.data(), 3), WarningDivideByZero);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Same(sum[i], Complex{a[i].re + b[i].re, a[i].im + b[i].im}));
        EXPECT_TRUE(Same(d[i], sum[i]));
        EXPECT_TRUE(Same(s[i], Complex{a[i].re - b[i].re, a[i].im - b[i].im}));
        EXPECT_TRUE(Same(m[i], Complex{a[i].re * b[i].re - a[i].im * b[i].im,
                                       b[i].re * a[i].im + a[i].re * b[i].im}));
    }
    // (1,1)/(1,1) is (1, 0).
    EXPECT_TRUE(Same(q[0], Complex{1, 0}));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(q[1].re), kNaNBits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(q[1].im), kNaNBits);
    // For (0.5, 4)/(-2, 1), |b|^2 = 5. The numerator is formed before it is scaled by 1/5, giving
    // (3*0.2, -8.5*0.2), which is a different operation order from DivC.
    const double r = 1.0 / 5.0;
    EXPECT_TRUE(Same(q[2], Complex{(-2 * 0.5 + 1 * 4) * r, (-2 * 4 - 1 * 0.5) * r}));
}

// The scale must be at least the smallest normal double in magnitude. A subnormal 1e-310 and NaN
// are refused with out untouched, while -smallest is accepted.
TEST(VectorArithmetic64fc, NormalizeRefusesDivisorsBelowTheSmallestNormal) {
    const std::vector<Complex> x{{3, 5}, {-1, 1}};
    std::vector<Complex> out(2, Complex{9, 9});
    EXPECT_EQ(builtin::ippsNormalize_64fc(x.data(), out.data(), 2, Complex{1, 1}, 1e-310),
              StatusDivisorZero);
    EXPECT_EQ(builtin::ippsNormalize_64fc(x.data(), out.data(), 2, Complex{1, 1}, kNaN),
              StatusDivisorZero);
    EXPECT_TRUE(Same(out[0], Complex{9, 9}));
    const double smallest = 2.2250738585072014e-308;
    EXPECT_EQ(builtin::ippsNormalize_64fc(x.data(), out.data(), 2, Complex{1, 1}, -smallest),
              StatusOk);
    // Each element has the vector subtracted and is then divided by the scale. (3,5)-(1,1) =
    // (2,4), which over 4 is (0.5, 1.0); (-1,1)-(1,1) = (-2,0) gives (-0.5, 0.0).
    EXPECT_EQ(builtin::ippsNormalize_64fc(x.data(), out.data(), 2, Complex{1, 1}, 4.0), StatusOk);
    EXPECT_TRUE(Same(out[0], Complex{0.5, 1.0}));
    EXPECT_TRUE(Same(out[1], Complex{-0.5, 0.0}));
}

// Complex add and in-place complex add report length 0 before null pointers, while in-place
// complex mul and the other forms report null pointers first. DivC and MulC run these checks
// before their zero-constant handling, and the final checks show that refused calls write nothing.
TEST(VectorArithmeticChecks, PointersThenLengthExceptTheComplexSumsWhichTestTheLengthFirst) {
    double d = 1;
    Complex c{1, 1};
    std::int32_t i = 1;
    float f = 1;
    const reference::StatusCase cases[] = {
        {"complex add, null and length 0", builtin::ippsAdd_64fc(nullptr, nullptr, nullptr, 0),
         StatusBadSize},
        {"complex add, null and length 1", builtin::ippsAdd_64fc(nullptr, nullptr, nullptr, 1),
         StatusNullPointer},
        {"complex add in place, null and length 0", builtin::ippsAdd_64fc_I(nullptr, &c, 0),
         StatusBadSize},
        {"complex sub in place, null and length 1", builtin::ippsSub_64fc_I(&c, nullptr, 1),
         StatusNullPointer},
        {"complex mul in place, null and length 0", builtin::ippsMul_64fc_I(nullptr, &c, 0),
         StatusNullPointer},
        {"complex normalize, length 0", builtin::ippsNormalize_64fc(&c, &c, 0, c, 0.0),
         StatusBadSize},
        {"double add, null", builtin::ippsAdd_64f(&d, nullptr, &d, 0), StatusNullPointer},
        {"double div in place, length 0", builtin::ippsDiv_64f_I(&d, &d, 0), StatusBadSize},
        {"double divc, length 0 before the zero value", builtin::ippsDivC_64f(&d, 0.0, &d, 0),
         StatusBadSize},
        {"double mulc in place, null", builtin::ippsMulC_64f_I(0.0, nullptr, 1), StatusNullPointer},
        {"32-bit div, null", builtin::ippsDiv_32s_ISfs(nullptr, &i, 1, 0), StatusNullPointer},
        {"32-bit addc, length 0", builtin::ippsAddC_32s_ISfs(0, &i, 0, 0), StatusBadSize},
        {"32-bit mulc 0, null destination", builtin::ippsMulC_32s_Sfs(&i, 0, nullptr, 1, 0),
         StatusNullPointer},
        {"float mul, length 0", builtin::ippsMul_32f(&f, &f, &f, 0), StatusBadSize},
    };
    reference::ExpectStatuses(cases);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(Same(c, Complex{1, 1}));
}

} // namespace
