// Vector logic, shifts, conversions, complex parts, copies, moves, fills,
// clears and byte swaps.
#include "primitives/signal/VectorLogic.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using reference::Guarded;

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// AND, OR and XOR are checked against the C++ operators in both forms. The constants 0 and
// 0x00FF00FF cover the zero shortcut and an ordinary mask, and in-place results must equal
// out-of-place ones.
TEST(VectorBitwise, OperationsAndConstantShortcuts) {
    const std::vector<std::uint32_t> a{0xF0F0F0F0u, 0x12345678u, 0u, 0xFFFFFFFFu};
    const std::vector<std::uint32_t> b{0x0FF00FF0u, 0xFFFF0000u, 5u, 0x80000001u};
    std::vector<std::uint32_t> andI = a, orI = a, xorI = a;
    ASSERT_EQ(builtin::ippsAnd_32u_I(b.data(), andI.data(), 4), StatusOk);
    ASSERT_EQ(builtin::ippsOr_32u_I(b.data(), orI.data(), 4), StatusOk);
    ASSERT_EQ(builtin::ippsXor_32u_I(b.data(), xorI.data(), 4), StatusOk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(andI[i], a[i] & b[i]);
        EXPECT_EQ(orI[i], a[i] | b[i]);
        EXPECT_EQ(xorI[i], a[i] ^ b[i]);
    }
    for (std::uint32_t c : {0u, 0x00FF00FFu}) {
        // Destinations start as 7, so any element left unwritten would show.
        std::vector<std::uint32_t> outAnd(4, 7), outOr(4, 7), outXor(4, 7), inAnd = a, inOr = a,
                                                                            inXor = a;
        ASSERT_EQ(builtin::ippsAndC_32u(a.data(), c, outAnd.data(), 4), StatusOk);
        ASSERT_EQ(builtin::ippsOrC_32u(a.data(), c, outOr.data(), 4), StatusOk);
        ASSERT_EQ(builtin::ippsXorC_32u(a.data(), c, outXor.data(), 4), StatusOk);
        ASSERT_EQ(builtin::ippsAndC_32u_I(c, inAnd.data(), 4), StatusOk);
        ASSERT_EQ(builtin::ippsOrC_32u_I(c, inOr.data(), 4), StatusOk);
        ASSERT_EQ(builtin::ippsXorC_32u_I(c, inXor.data(), 4), StatusOk);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(outAnd[i], a[i] & c);
            EXPECT_EQ(outOr[i], a[i] | c);
            EXPECT_EQ(outXor[i], a[i] ^ c);
        }
        EXPECT_EQ(inAnd, outAnd);
        EXPECT_EQ(inOr, outOr);
        EXPECT_EQ(inXor, outXor);
    }
    // AND with 0 out of place refuses a null source first, then runs the
    // clear's own tests.
    std::vector<std::uint32_t> d(4, 7);
    EXPECT_EQ(builtin::ippsAndC_32u(nullptr, 0, d.data(), 4), StatusNullPointer);
    EXPECT_EQ(builtin::ippsAndC_32u(a.data(), 0, d.data(), 0), StatusBadSize);
    // OR and XOR with a constant likewise refuse a null destination and length 0.
    EXPECT_EQ(builtin::ippsOrC_32u(a.data(), 0, nullptr, 4), StatusNullPointer);
    EXPECT_EQ(builtin::ippsXorC_32u_I(0, d.data(), 0), StatusBadSize);
    // None of the refused calls wrote into d.
    EXPECT_EQ(d, std::vector<std::uint32_t>(4, 7));
}

// Right shifts are arithmetic, and counts past 31 act as 31, so -5 gives -1 and 5 gives 0; -5 >> 1
// is -3, rounding down. Left shifts drop high bits: 0x40000001 << 1 is 0x80000002, which is
// -2147483646, and 3 << 31 keeps only the low bit, giving kMin. A left count of 32 clears, and a
// count of 0 copies.
TEST(VectorShift, CountsTable) {
    struct Case {
        const char* what;
        bool left;
        std::int32_t count;
        std::vector<std::int32_t> in, out;
    };
    const Case cases[] = {
        {"right 40", false, 40, {-5, 5, kMin, kMax}, {-1, 0, -1, 0}},
        {"right 31", false, 31, {-5, 5, kMin}, {-1, 0, -1}},
        {"right 1", false, 1, {-5, 5, -1}, {-3, 2, -1}},
        {"left 1 loses the top bit", true, 1, {kMin, 0x40000001, -3}, {0, -2147483646, -6}},
        {"left 31", true, 31, {1, 2, 3}, {kMin, 0, kMin}},
        {"left 32 clears", true, 32, {1, -1, kMax}, {0, 0, 0}},
        {"left 0 copies", true, 0, {1, -1, kMax}, {1, -1, kMax}},
        {"right 0 copies", false, 0, {1, -1, kMin}, {1, -1, kMin}},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<std::int32_t>(c.in.size());
        // out starts at 99, so a missing write fails, and in is the copy for the in-place form.
        std::vector<std::int32_t> out(n, 99), in = c.in;
        using OutOfPlace = PrimitiveStatus (*)(const std::int32_t*, std::int32_t, std::int32_t*, std::int32_t);
        using InPlace = PrimitiveStatus (*)(std::int32_t, std::int32_t*, std::int32_t);
        // The case's direction picks the matching pair of entries, and both must produce the row's
        // expected output.
        const OutOfPlace outOfPlace = c.left ? OutOfPlace(builtin::ippsLShiftC_32s) : OutOfPlace(builtin::ippsRShiftC_32s);
        const InPlace inPlace = c.left ? InPlace(builtin::ippsLShiftC_32s_I) : InPlace(builtin::ippsRShiftC_32s_I);
        ASSERT_EQ(outOfPlace(c.in.data(), c.count, out.data(), n), StatusOk) << c.what;
        ASSERT_EQ(inPlace(c.count, in.data(), n), StatusOk) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(in, c.out) << c.what;
    }
}

// The check order is fixed: pointers, then length, then a negative count. The clearing count 32
// and the copying count 0 still run the pointer and length checks.
TEST(VectorShift, StatusesAndTheirOrder) {
    std::vector<std::int32_t> v{3, 4};
    const reference::StatusCase cases[] = {
        {"negative count", builtin::ippsRShiftC_32s_I(-1, v.data(), 2), StatusNegativeShift},
        {"negative count after the length", builtin::ippsLShiftC_32s_I(-1, v.data(), 0),
         StatusBadSize},
        {"negative count after the pointers", builtin::ippsRShiftC_32s(nullptr, -1, v.data(), 2),
         StatusNullPointer},
        {"left 32, null destination", builtin::ippsLShiftC_32s(v.data(), 32, nullptr, 2),
         StatusNullPointer},
        {"left 32, null source", builtin::ippsLShiftC_32s(nullptr, 32, v.data(), 2),
         StatusNullPointer},
        {"left 32, length 0", builtin::ippsLShiftC_32s(v.data(), 32, v.data(), 0), StatusBadSize},
        {"copy count 0, null destination", builtin::ippsRShiftC_32s(v.data(), 0, nullptr, 2),
         StatusNullPointer},
        {"in place count 0, length 0", builtin::ippsRShiftC_32s_I(0, v.data(), 0), StatusBadSize},
    };
    reference::ExpectStatuses(cases);
    // No refused call changed v.
    EXPECT_EQ(v, (std::vector<std::int32_t>{3, 4}));
}

// Mode 1 rounds half to even (2.5 to 2, -3.5 to -4), and mode 0 truncates toward zero (-2.7 to
// -2). Out-of-range values saturate, and NaN gives kMin in either mode. A scale of 1 halves before
// rounding (5 to 2.5 to 2, 7 to 3.5 to 4), and a scale of -2 multiplies by 4.
TEST(VectorConvert, DoubleToIntegerRoundingSaturationAndScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        std::int32_t mode, sf, expected;
    };
    const Case cases[] = {
        {2.5, 1, 0, 2},
        {-2.5, 1, 0, -2},
        {-3.5, 1, 0, -4},
        {3.5, 1, 0, 4},
        {3e9, 1, 0, kMax},
        {-3e9, 1, 0, kMin},
        {nan, 1, 0, kMin},
        {nan, 0, 3, kMin},
        {-2.7, 0, 0, -2},
        {2.7, 0, 0, 2},
        {5.0, 1, 1, 2},
        {7.0, 1, 1, 4},
        {5.0, 1, -2, 20},
        {2147483646.5, 1, 0, 2147483646},
        {2147483647.0, 1, 0, kMax},
        // A value just above one half must round up: no double-rounding of x + 0.5.
        {0.5 + 0x1p-53, 1, 0, 1},
        {-(0.5 + 0x1p-53), 1, 0, -1},
        {0.49999999999999994, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::int32_t out = 77;
        ASSERT_EQ(builtin::ippsConvert_64f32s_Sfs(&c.x, &out, 1, c.mode, c.sf), StatusOk);
        EXPECT_EQ(out, c.expected) << c.x << " mode " << c.mode << " sf " << c.sf;
        const auto f = static_cast<float>(c.x);
        // The float entry is checked only where the float holds the double exactly, or for NaN.
        // For example, 2147483646.5 and 0.5 + 2^-53 are skipped.
        if (static_cast<double>(f) == c.x || std::isnan(c.x)) {
            ASSERT_EQ(builtin::ippsConvert_32f32s_Sfs(&f, &out, 1, c.mode, c.sf), StatusOk);
            EXPECT_EQ(out, c.expected) << "float " << c.x;
        }
    }
}

// Fault mended: extreme scale factors are clamped to where they still
// change a result, so a zero stays zero instead of becoming 0 x infinity.
TEST(VectorConvert, ExtremeScaleFactorsKeepZeroAndSaturateOthers) {
    // Scales of kMin, -100000 and -1105 all behave alike: zeros of both signs give 0, and anything
    // else saturates by its sign. Even the smallest subnormal, about 2^-1074, saturates, because
    // at -1105 it becomes 2^31, one past kMax.
    const std::vector<double> x{0.0, -0.0, 1.0, -1e-300, 1e300, 4.9e-324};
    for (std::int32_t sf : {kMin, -100000, -1105}) {
        std::vector<std::int32_t> out(6);
        ASSERT_EQ(builtin::ippsConvert_64f32s_Sfs(x.data(), out.data(), 6, 1, sf), StatusOk);
        EXPECT_EQ(out, (std::vector<std::int32_t>{0, 0, kMax, kMin, kMax, kMax})) << sf;
    }
    // Large positive scales shrink every value to 0, including 1e300, which falls below 2^-28
    // after a scale of 1025.
    for (std::int32_t sf : {kMax, 100000, 1025}) {
        std::vector<std::int32_t> out(6, 5);
        ASSERT_EQ(builtin::ippsConvert_64f32s_Sfs(x.data(), out.data(), 6, 1, sf), StatusOk);
        EXPECT_EQ(out, std::vector<std::int32_t>(6, 0)) << sf;
    }
}

// Narrowing to float saturates instead of overflowing. 1e39 and +infinity give the float maximum,
// -infinity gives its negative, and NaN is expected as the negative maximum too.
TEST(VectorConvert, FloatingWidthConversions) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> d{
        1e39, -inf, inf, std::numeric_limits<double>::quiet_NaN(), 0.1, -3.4028234663852886e+38};
    std::vector<float> f(d.size());
    ASSERT_EQ(builtin::ippsConvert_64f32f(d.data(), f.data(), 6), StatusOk);
    const float fmax = std::numeric_limits<float>::max();
    EXPECT_EQ(f, (std::vector<float>{fmax, -fmax, fmax, -fmax, 0.1f, -fmax}));
    // 16777217 is 2^24 + 1, which a float cannot hold. The expected float is the even neighbour
    // 16777216, the same as a static_cast gives.
    const std::vector<std::int32_t> ints{kMin, kMax, 16777217, -3};
    std::vector<double> wide(4);
    std::vector<float> narrow(4);
    ASSERT_EQ(builtin::ippsConvert_32s64f(ints.data(), wide.data(), 4), StatusOk);
    ASSERT_EQ(builtin::ippsConvert_32s32f(ints.data(), narrow.data(), 4), StatusOk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wide[i], static_cast<double>(ints[i]));
        EXPECT_EQ(narrow[i], static_cast<float>(ints[i]));
    }
    EXPECT_EQ(narrow[2], 16777216.0f);
    const std::vector<float> floats{0.1f, -1e30f};
    std::vector<double> fromFloat(2);
    ASSERT_EQ(builtin::ippsConvert_32f64f(floats.data(), fromFloat.data(), 2), StatusOk);
    EXPECT_EQ(fromFloat[0], static_cast<double>(0.1f));
}

// Scales are limited. A scale of 2000 leaves 1 as 2^-1022 rather than underflowing, so it acts as
// 1022. A scale of -2000 turns -32768 = -2^15 into -2^1023 and 1 into 2^1008, so it acts as -1008.
// Small scales apply exactly: 1 halves and 0 copies.
TEST(VectorConvert, SixteenBitToDoubleWithLimitedScaleFactors) {
    const std::vector<std::int16_t> s{-32768, 1, 3};
    std::vector<double> d(3);
    ASSERT_EQ(builtin::ippsConvert_16s64f_Sfs(s.data(), d.data(), 3, 2000), StatusOk);
    EXPECT_EQ(d[1], 0x1p-1022);
    ASSERT_EQ(builtin::ippsConvert_16s64f_Sfs(s.data(), d.data(), 3, -2000), StatusOk);
    EXPECT_EQ(d[0], -0x1p1023);
    EXPECT_EQ(d[1], 0x1p1008);
    ASSERT_EQ(builtin::ippsConvert_16s64f_Sfs(s.data(), d.data(), 3, 1), StatusOk);
    EXPECT_EQ(d, (std::vector<double>{-16384.0, 0.5, 1.5}));
    ASSERT_EQ(builtin::ippsConvert_16s64f_Sfs(s.data(), d.data(), 3, 0), StatusOk);
    EXPECT_EQ(d, (std::vector<double>{-32768.0, 1.0, 3.0}));
}

TEST(VectorComplexParts, BuildAndSplit) {
    // A null real or imaginary source gives zeros for that part, and splitting the full build must
    // give back the original arrays.
    const std::vector<double> re{1, 2, 3}, im{-1, -2, -3};
    std::vector<TPNRealComplex> c(3);
    ASSERT_EQ(builtin::ippsRealToCplx_64f(re.data(), nullptr, c.data(), 3), StatusOk);
    EXPECT_TRUE(c[2].re == 3 && c[2].im == 0);
    ASSERT_EQ(builtin::ippsRealToCplx_64f(nullptr, im.data(), c.data(), 3), StatusOk);
    EXPECT_TRUE(c[1].re == 0 && c[1].im == -2);
    ASSERT_EQ(builtin::ippsRealToCplx_64f(re.data(), im.data(), c.data(), 3), StatusOk);
    std::vector<double> r(3), i(3);
    ASSERT_EQ(builtin::ippsReal_64fc(c.data(), r.data(), 3), StatusOk);
    ASSERT_EQ(builtin::ippsImag_64fc(c.data(), i.data(), 3), StatusOk);
    EXPECT_EQ(r, re);
    EXPECT_EQ(i, im);
    // Both sources null is refused, as is length 0, and a null destination is reported before
    // length 0.
    EXPECT_EQ(builtin::ippsRealToCplx_64f(nullptr, nullptr, c.data(), 3), StatusNullPointer);
    EXPECT_EQ(builtin::ippsRealToCplx_64f(re.data(), im.data(), c.data(), 0), StatusBadSize);
    EXPECT_EQ(builtin::ippsRealToCplx_64f(re.data(), im.data(), nullptr, 0), StatusNullPointer);
    // The single-precision form moves the parts as bit patterns.
    const float payload = std::bit_cast<float>(0x7FA00001u);
    const std::vector<float> fre{payload, 2.0f};
    std::vector<TPNFloatComplex> fc(2);
    ASSERT_EQ(builtin::ippsRealToCplx_32f(fre.data(), nullptr, fc.data(), 2), StatusOk);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fc[0].re), 0x7FA00001u);
    EXPECT_EQ(fc[1].im, 0.0f);
}

// Positive shifts move to a higher address overlapping the source (from 2 to 3 or 5), and negative
// shifts move to a lower one (from 5 to 4 or 2). After either, the 12 destination elements must
// hold the original source values.
TEST(VectorCopy, MoveHandlesOverlapInBothDirections) {
    for (int shift : {1, -1, 3, -3}) {
        std::vector<double> v(20);
        for (int i = 0; i < 20; ++i)
            v[i] = i;
        const int src = shift > 0 ? 2 : 5, dst = src + shift;
        ASSERT_EQ(builtin::ippsMove_64f(v.data() + src, v.data() + dst, 12), StatusOk);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(v[dst + k], src + k) << shift;
    }
    std::vector<double> same{1, 2};
    // Source and destination at the same address are accepted.
    EXPECT_EQ(builtin::ippsMove_64f(same.data(), same.data(), 2), StatusOk);
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // Guarded fails GuardsIntact if a write strays outside the 3 elements.
    Guarded<std::uint8_t> out(3);
    EXPECT_EQ(builtin::ippsCopy_8u(bytes.data(), out.data(), 3), StatusOk);
    EXPECT_TRUE(out[0] == 1 && out[2] == 3 && out.GuardsIntact());
    const std::vector<float> floats{1.5f, -2.5f};
    std::vector<float> fout(2);
    EXPECT_EQ(builtin::ippsCopy_32f(floats.data(), fout.data(), 2), StatusOk);
    EXPECT_EQ(fout, floats);
}

// Every buffer is checked for writes past len: the Guarded ones by their guards, the complex
// vector by its untouched fourth element, and the bytes by the one element past the 36 cleared.
TEST(VectorFill, FillsAndClearsWriteExactlyLenElements) {
    Guarded<std::uint8_t> b(37, 1);
    Guarded<std::int16_t> h(9, 1);
    Guarded<std::int32_t> w(9, 1);
    Guarded<float> f(9, 1);
    Guarded<double> d(9, 1);
    std::vector<TPNRealComplex> c(4, TPNRealComplex{1, 1});
    ASSERT_EQ(builtin::ippsSet_8u(0x7E, b.data(), 37), StatusOk);
    ASSERT_EQ(builtin::ippsSet_32s(-7, w.data(), 9), StatusOk);
    // Filling with -0.0f must keep the sign bit, 0x80000000, and the later clear must write +0.0
    // bits over it.
    ASSERT_EQ(builtin::ippsSet_32f(-0.0f, f.data(), 9), StatusOk);
    ASSERT_EQ(builtin::ippsSet_64f(2.5, d.data(), 9), StatusOk);
    ASSERT_EQ(builtin::ippsSet_64fc(TPNRealComplex{3, -4}, c.data(), 3), StatusOk);
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(b[i], 0x7E);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(w[i], -7);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f[i]), 0x80000000u);
        EXPECT_EQ(d[i], 2.5);
    }
    EXPECT_TRUE(c[2].re == 3 && c[2].im == -4 && c[3].re == 1);
    ASSERT_EQ(builtin::ippsZero_8u(b.data(), 36), StatusOk);
    ASSERT_EQ(builtin::ippsZero_16s(h.data(), 9), StatusOk);
    ASSERT_EQ(builtin::ippsZero_32s(w.data(), 9), StatusOk);
    ASSERT_EQ(builtin::ippsZero_32f(f.data(), 9), StatusOk);
    ASSERT_EQ(builtin::ippsZero_64f(d.data(), 9), StatusOk);
    ASSERT_EQ(builtin::ippsZero_64fc(c.data(), 3), StatusOk);
    EXPECT_EQ(b[36], 0x7E);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(h[i] == 0 && w[i] == 0 && std::bit_cast<std::uint32_t>(f[i]) == 0 && d[i] == 0);
    EXPECT_TRUE(c[2].re == 0 && c[2].im == 0 && c[3].re == 1);
    EXPECT_TRUE(b.GuardsIntact() && h.GuardsIntact() && w.GuardsIntact() && f.GuardsIntact() &&
                d.GuardsIntact());
}

// The 24-bit swap reverses each 3-byte group, and it also works with the same buffer as source and
// destination.
TEST(VectorByteOrder, SwapsInPlaceAndOutOfPlace) {
    const std::vector<std::uint8_t> triple{1, 2, 3, 4, 5, 6};
    std::vector<std::uint8_t> t(6), ti = triple;
    ASSERT_EQ(builtin::ippsSwapBytes_24u(triple.data(), t.data(), 2), StatusOk);
    ASSERT_EQ(builtin::ippsSwapBytes_24u(ti.data(), ti.data(), 2), StatusOk);
    EXPECT_EQ(t, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(ti, t);
    const std::vector<std::uint16_t> h{0x1234, 0xABCD};
    std::vector<std::uint16_t> hs(2);
    ASSERT_EQ(builtin::ippsSwapBytes_16u(h.data(), hs.data(), 2), StatusOk);
    EXPECT_EQ(hs, (std::vector<std::uint16_t>{0x3412, 0xCDAB}));
    std::vector<std::uint32_t> w{0x11223344u, 0xA0B0C0D0u}, ws(2);
    ASSERT_EQ(builtin::ippsSwapBytes_32u(w.data(), ws.data(), 2), StatusOk);
    // The in-place swap runs after w has served as the out-of-place source, so both forms start
    // from the same words.
    ASSERT_EQ(builtin::ippsSwapBytes_32u_I(w.data(), 2), StatusOk);
    EXPECT_EQ(ws, (std::vector<std::uint32_t>{0x44332211u, 0xD0C0B0A0u}));
    EXPECT_EQ(w, ws);
}

// Each refused call must report a null pointer before length 0, and length -1 counts as a bad
// size. The final check confirms that no variable was changed.
TEST(VectorLogicChecks, NullPointersBeforeLength) {
    std::uint32_t u = 1;
    std::int32_t i = 1;
    double d = 1;
    float f = 1;
    std::uint8_t b = 1;
    TPNRealComplex c{1, 1};
    const reference::StatusCase cases[] = {
        {"and, null", builtin::ippsAnd_32u_I(nullptr, &u, 0), StatusNullPointer},
        {"orc, length 0", builtin::ippsOrC_32u(&u, 3, &u, 0), StatusBadSize},
        {"convert, null", builtin::ippsConvert_32s64f(&i, nullptr, 0), StatusNullPointer},
        {"convert, length 0", builtin::ippsConvert_64f32s_Sfs(&d, &i, 0, 1, 0), StatusBadSize},
        {"real part, null", builtin::ippsReal_64fc(nullptr, &d, 1), StatusNullPointer},
        {"copy, null", builtin::ippsCopy_8u(&b, nullptr, 0), StatusNullPointer},
        {"copy, length 0", builtin::ippsCopy_64f(&d, &d, 0), StatusBadSize},
        {"move, length -1", builtin::ippsMove_64f(&d, &d, -1), StatusBadSize},
        {"set, null", builtin::ippsSet_8u(0, nullptr, 0), StatusNullPointer},
        {"set, length 0", builtin::ippsSet_64fc(c, &c, 0), StatusBadSize},
        {"zero, null", builtin::ippsZero_32f(nullptr, 0), StatusNullPointer},
        {"zero, length 0", builtin::ippsZero_16s(reinterpret_cast<std::int16_t*>(&i), 0),
         StatusBadSize},
        {"swap, null", builtin::ippsSwapBytes_24u(nullptr, &b, 1), StatusNullPointer},
        {"swap in place, length 0", builtin::ippsSwapBytes_32u_I(&u, 0), StatusBadSize},
        {"convert 64f32f, length 0", builtin::ippsConvert_64f32f(&d, &f, 0), StatusBadSize},
    };
    reference::ExpectStatuses(cases);
    EXPECT_TRUE(u == 1 && i == 1 && d == 1 && f == 1 && b == 1 && c.re == 1);
}

} // namespace
