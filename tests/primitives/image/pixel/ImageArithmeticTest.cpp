// Two-image arithmetic with scale factor: the exhaustive rules, every layout
// against the byte reference on guarded images, the check order of every
// entry, both bodies of the division in every rounding mode, and the
// division warnings.
#include "primitives/image/pixel/ImageArithmetic.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/PrimitiveHeapFailure.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// One entry of the table: its name, slot, operation and layout.
template <class Entry> struct ArithmeticRow {
    const char* name;
    Entry entry;
    ArithmeticOp op;
    // channels is the pixel size in bytes.
    int channels;
    // written is the number of leading bytes of each pixel that the entry writes. The AC4 rows
    // have 4 channels but write 3, leaving the fourth byte alone.
    int written;
};
using BinaryRow = ArithmeticRow<BinaryEntry>;
using InPlaceRow = ArithmeticRow<InPlaceEntry>;

// The out-of-place entries. Add has C1, C3, C4 and AC4; Sub, Mul and Div have C1, C3 and AC4.
std::vector<BinaryRow> BinaryRows() {
    const auto& t = Primitives;
    using enum ArithmeticOp;
    return {
        {"ippiAdd_8u_C1RSfs", t.ippiAdd_8u_C1RSfs, Add, 1, 1},
        {"ippiAdd_8u_C3RSfs", t.ippiAdd_8u_C3RSfs, Add, 3, 3},
        {"ippiAdd_8u_C4RSfs", t.ippiAdd_8u_C4RSfs, Add, 4, 4},
        {"ippiAdd_8u_AC4RSfs", t.ippiAdd_8u_AC4RSfs, Add, 4, 3},
        {"ippiSub_8u_C1RSfs", t.ippiSub_8u_C1RSfs, Sub, 1, 1},
        {"ippiSub_8u_C3RSfs", t.ippiSub_8u_C3RSfs, Sub, 3, 3},
        {"ippiSub_8u_AC4RSfs", t.ippiSub_8u_AC4RSfs, Sub, 4, 3},
        {"ippiMul_8u_C1RSfs", t.ippiMul_8u_C1RSfs, Mul, 1, 1},
        {"ippiMul_8u_C3RSfs", t.ippiMul_8u_C3RSfs, Mul, 3, 3},
        {"ippiMul_8u_AC4RSfs", t.ippiMul_8u_AC4RSfs, Mul, 4, 3},
        {"ippiDiv_8u_C1RSfs", t.ippiDiv_8u_C1RSfs, Div, 1, 1},
        {"ippiDiv_8u_C3RSfs", t.ippiDiv_8u_C3RSfs, Div, 3, 3},
        {"ippiDiv_8u_AC4RSfs", t.ippiDiv_8u_AC4RSfs, Div, 4, 3},
    };
}

// The in-place entries, in C3 and AC4 only. Their second operand is the destination's own earlier
// content.
std::vector<InPlaceRow> InPlaceRows() {
    const auto& t = Primitives;
    using enum ArithmeticOp;
    return {
        {"ippiAdd_8u_C3IRSfs", t.ippiAdd_8u_C3IRSfs, Add, 3, 3},
        {"ippiAdd_8u_AC4IRSfs", t.ippiAdd_8u_AC4IRSfs, Add, 4, 3},
        {"ippiSub_8u_C3IRSfs", t.ippiSub_8u_C3IRSfs, Sub, 3, 3},
        {"ippiSub_8u_AC4IRSfs", t.ippiSub_8u_AC4IRSfs, Sub, 4, 3},
        {"ippiMul_8u_C3IRSfs", t.ippiMul_8u_C3IRSfs, Mul, 3, 3},
        {"ippiMul_8u_AC4IRSfs", t.ippiMul_8u_AC4IRSfs, Mul, 4, 3},
        {"ippiDiv_8u_C3IRSfs", t.ippiDiv_8u_C3IRSfs, Div, 3, 3},
        {"ippiDiv_8u_AC4IRSfs", t.ippiDiv_8u_AC4IRSfs, Div, 4, 3},
    };
}

// Every pair (a, b) of bytes, every sf in -20..20: a 256x256 one-channel
// image whose column is the first operand and whose row is the second.
TEST(ImageArithmeticTest, OneChannelEntriesFollowTheExactRuleForEveryOperandPairAndScale) {
    // The column is the first operand and the row is the second, so every byte pair is tried once
    // per scale.
    std::vector<std::uint8_t> first(256 * 256), second(256 * 256), dst(256 * 256);
    for (int b = 0; b < 256; ++b)
        for (int a = 0; a < 256; ++a) {
            first[b * 256 + a] = static_cast<std::uint8_t>(a);
            second[b * 256 + a] = static_cast<std::uint8_t>(b);
        }
    for (const BinaryRow& row : BinaryRows()) {
        // Only C1 rows take the 256x256 image. The other layouts are checked in the layout test.
        if (row.channels != 1) continue;
        // The range runs past the limits at both ends. The worked cases show that Mul 255 * 255 is
        // already 0 at sf 17 and that 1 * 1 saturates to 255 at sf -8.
        for (int sf = -20; sf <= 20; ++sf) {
            const PrimitiveStatus status = row.entry(first.data(), 256, second.data(), 256,
                                                     dst.data(), 256, ImageSize{256, 256}, sf);
            // The first operand is the divisor. Column 0 makes it zero in every row, so Div always
            // warns here, and the others must return StatusOk.
            EXPECT_EQ(status, row.op == ArithmeticOp::Div ? WarningDivideByZero : StatusOk)
                << row.name << " sf " << sf;
            int mismatches = 0;
            for (int b = 0; b < 256; ++b)
                for (int a = 0; a < 256; ++a)
                    if (dst[b * 256 + a] != ExpectedArithmetic(row.op, a, b, sf) && mismatches++ < 3)
                        ADD_FAILURE() << row.name << " sf " << sf << ": " << a << ", " << b
                                      << " gave " << int(dst[b * 256 + a]);
        }
    }
}

// The worked cases of the rule: ties to even, the limits, and Sub clamping
// before scaling.
TEST(ImageArithmeticTest, WorkedCasesOfTheScaleRule) {
    struct Case {
        ArithmeticOp op;
        int a, b, sf, expected;
    };
    using enum ArithmeticOp;
    // These are worked cases. Add 1+0, 1+2, 2+3 and 3+4 at sf 1 are the ties 0.5, 1.5, 2.5 and
    // 3.5, which go to even: 0, 2, 2, 4. Sub is b - a clamped to 0 before scaling: 3 - 9 gives 0,
    // while 9 - 3 = 6 times 8 gives 48. Mul 65025 / 65536 rounds to 1 but / 131072 rounds to 0.
    // Div is b / a: 5/2 gives 2 and 7/2 gives 4. 7/0 gives 255 and 0/0 gives 0. 255 / 256 rounds
    // to 1, but 255 / 512 rounds to 0.
    const Case cases[] = {
        {Add, 1, 0, 1, 0},     {Add, 1, 2, 1, 2},      {Add, 2, 3, 1, 2},    {Add, 3, 4, 1, 4},
        {Add, 255, 255, 9, 1}, {Add, 128, 127, 9, 0},  {Add, 255, 255, 10, 0},
        {Sub, 9, 3, -3, 0},    {Sub, 3, 9, -3, 48},    {Mul, 1, 1, -8, 255}, {Mul, 0, 9, -8, 0},
        {Mul, 255, 255, 16, 1}, {Mul, 255, 255, 17, 0}, {Div, 2, 5, 0, 2},    {Div, 2, 7, 0, 4},
        {Div, 2, 1, 0, 0},     {Div, 2, 3, 0, 2},      {Div, 0, 7, 0, 255},  {Div, 0, 0, 0, 0},
        {Div, 1, 255, 8, 1},   {Div, 1, 255, 9, 0},    {Div, 200, 1, -16, 255},
    };
    // The reference is checked against the cases first, and then each C1 entry is checked against
    // the same cases. A disagreement therefore shows which side has diverged.
    for (const Case& c : cases)
        EXPECT_EQ(ExpectedArithmetic(c.op, c.a, c.b, c.sf), c.expected)
            << int(c.op) << ": " << c.a << ", " << c.b << " sf " << c.sf;
    for (const BinaryRow& row : BinaryRows()) {
        if (row.channels != 1) continue;
        for (const Case& c : cases) {
            if (c.op != row.op) continue;
            // d starts at 77, which no case expects, so an entry that writes nothing fails.
            std::uint8_t a = static_cast<std::uint8_t>(c.a), b = static_cast<std::uint8_t>(c.b), d = 77;
            (void)row.entry(&a, 1, &b, 1, &d, 1, ImageSize{1, 1}, c.sf);
            EXPECT_EQ(d, c.expected) << row.name << ": " << c.a << ", " << c.b << " sf " << c.sf;
        }
    }
}

// Every entry on random guarded images of odd widths: each processed byte
// equals the reference, nothing outside the region (nor byte 3 of AC4) is
// written, and the sources are left alone.
TEST(ImageArithmeticTest, EveryLayoutMatchesTheReferenceAndWritesOnlyItsBytes) {
    const int widths[] = {1, 2, 7, 33};
    // The scales reach past both limits, with sf 17 among them, along with small and zero values.
    const int scales[] = {-9, -2, 0, 1, 3, 8, 17};
    std::uint32_t seed = 1;
    for (const BinaryRow& row : BinaryRows())
        for (int width : widths)
            for (int sf : scales) {
                TGuardedImage a(width, 3, row.channels, seed++), b(width, 3, row.channels, seed++),
                    d(width, 3, row.channels, seed++);
                const PrimitiveStatus status = row.entry(a.Roi(), a.Step(), b.Roi(), b.Step(),
                                                         d.Roi(), d.Step(), d.Size(), sf);
                // Negative statuses are errors. Div may meet a zero divisor in random data, so the
                // warning is accepted.
                ASSERT_GE(status, 0) << row.name;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < row.written; ++c)
                            ASSERT_EQ(d.At(x, y, c), ExpectedArithmetic(row.op, a.At(x, y, c), b.At(x, y, c), sf))
                                << row.name << " width " << width << " sf " << sf << " at " << x << "," << y << "," << c;
                EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
                EXPECT_TRUE(a.Untouched() && b.Untouched()) << row.name;
            }
    // In-place rows use d as both the second operand and the destination.
    for (const InPlaceRow& row : InPlaceRows())
        for (int width : widths)
            for (int sf : scales) {
                TGuardedImage a(width, 3, row.channels, seed++), d(width, 3, row.channels, seed++);
                const PrimitiveStatus status =
                    row.entry(a.Roi(), a.Step(), d.Roi(), d.Step(), d.Size(), sf);
                ASSERT_GE(status, 0) << row.name;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < row.written; ++c)
                            ASSERT_EQ(d.At(x, y, c), ExpectedArithmetic(row.op, a.At(x, y, c), d.Before(x, y, c), sf))
                                << row.name << " width " << width << " sf " << sf;
                EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
                EXPECT_TRUE(a.Untouched()) << row.name;
            }
}

// Arguments of the out-of-place entries, spoilt one check at a time.
struct BinaryArgs {
    const std::uint8_t* a;
    std::int32_t aStep;
    const std::uint8_t* b;
    std::int32_t bStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    std::int32_t sf;
};
using BinaryFault = TArgumentFault<BinaryArgs>;

const BinaryFault kNullFirst{"null first source", [](BinaryArgs& x) { x.a = nullptr; }, StatusNullPointer};
const BinaryFault kNullSecond{"null second source", [](BinaryArgs& x) { x.b = nullptr; }, StatusNullPointer};
const BinaryFault kNullDst{"null destination", [](BinaryArgs& x) { x.d = nullptr; }, StatusNullPointer};
const BinaryFault kNoRows{"height 0", [](BinaryArgs& x) { x.size.height = 0; }, StatusBadSize};
const BinaryFault kNoColumns{"width 0", [](BinaryArgs& x) { x.size.width = 0; }, StatusBadSize};
const BinaryFault kFirstStep{"first step 0", [](BinaryArgs& x) { x.aStep = 0; }, StatusBadStep};
const BinaryFault kSecondStep{"second step 0", [](BinaryArgs& x) { x.bStep = 0; }, StatusBadStep};
const BinaryFault kDstStep{"destination step 0", [](BinaryArgs& x) { x.dStep = 0; }, StatusBadStep};
// Past the zero limit of every operation the fill tests the destination step.
const BinaryFault kFillStep{"fill with destination step 0",
                            [](BinaryArgs& x) { x.sf = 17, x.dStep = 0; }, StatusBadStep};

TEST(ImageArithmeticTest, EachOutOfPlaceEntryKeepsItsCheckOrder) {
    for (const BinaryRow& row : BinaryRows()) {
        std::vector<BinaryFault> faults;
        // Div checks pointers, then size, then all three steps. The C3 and C4 rows check width
        // before the pointers. C1 and AC4 check pointers, height and width in that order. Every
        // non-Div row ends with the fill-step fault.
        if (row.op == ArithmeticOp::Div)
            faults = {kNullFirst, kNullSecond, kNullDst, kNoRows, kNoColumns, kFirstStep, kSecondStep, kDstStep};
        else if (row.channels == row.written && row.channels > 1)
            faults = {kNoColumns, kNullFirst, kNullSecond, kNullDst, kNoRows, kFillStep};
        else
            faults = {kNullFirst, kNullSecond, kNullDst, kNoRows, kNoColumns, kFillStep};
        TGuardedImage a(5, 2, row.channels, 11), b(5, 2, row.channels, 12), d(5, 2, row.channels, 13);
        // sf 1 keeps the valid call on the ordinary path, so only the faults move it to the fill.
        const BinaryArgs valid{a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), d.Size(), 1};
        ExpectCheckOrder(
            row.name, valid, faults,
            [&](const BinaryArgs& x) { return row.entry(x.a, x.aStep, x.b, x.bStep, x.d, x.dStep, x.size, x.sf); },
            [&] { return d.Untouched(); });
    }
}

struct InPlaceArgs {
    const std::uint8_t* a;
    std::int32_t aStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    std::int32_t sf;
};
using InPlaceFault = TArgumentFault<InPlaceArgs>;

TEST(ImageArithmeticTest, EachInPlaceEntryKeepsItsCheckOrder) {
    const InPlaceFault nullSource{"null source", [](InPlaceArgs& x) { x.a = nullptr; }, StatusNullPointer};
    const InPlaceFault nullImage{"null image", [](InPlaceArgs& x) { x.d = nullptr; }, StatusNullPointer};
    const InPlaceFault noRows{"height 0", [](InPlaceArgs& x) { x.size.height = 0; }, StatusBadSize};
    const InPlaceFault noColumns{"width 0", [](InPlaceArgs& x) { x.size.width = 0; }, StatusBadSize};
    const InPlaceFault sourceStep{"source step 0", [](InPlaceArgs& x) { x.aStep = 0; }, StatusBadStep};
    const InPlaceFault imageStep{"image step 0", [](InPlaceArgs& x) { x.dStep = 0; }, StatusBadStep};
    const InPlaceFault fillStep{"fill with image step 0", [](InPlaceArgs& x) { x.sf = 17, x.dStep = 0; }, StatusBadStep};
    for (const InPlaceRow& row : InPlaceRows()) {
        std::vector<InPlaceFault> faults;
        if (row.op == ArithmeticOp::Div)
            faults = {nullSource, nullImage, noRows, noColumns, sourceStep, imageStep};
        else if (row.channels == row.written)
            faults = {noColumns, nullSource, nullImage, noRows, fillStep};
        else
            faults = {nullSource, nullImage, noRows, noColumns, fillStep};
        TGuardedImage a(5, 2, row.channels, 21), d(5, 2, row.channels, 22);
        const InPlaceArgs valid{a.Roi(), a.Step(), d.Roi(), d.Step(), d.Size(), 1};
        ExpectCheckOrder(
            row.name, valid, faults,
            [&](const InPlaceArgs& x) { return row.entry(x.a, x.aStep, x.d, x.dStep, x.size, x.sf); },
            [&] { return d.Untouched(); });
    }
}

// Past the limit the region is cleared by the layout's fill; AC4 keeps its
// fourth bytes.
TEST(ImageArithmeticTest, ScaleFactorsPastTheLimitClearTheRegionThroughTheFill) {
    for (const BinaryRow& row : BinaryRows()) {
        // Div is skipped because only the other operations are expected to clear through the fill
        // at sf 17.
        if (row.op == ArithmeticOp::Div) continue;
        TGuardedImage a(9, 4, row.channels, 31), b(9, 4, row.channels, 32), d(9, 4, row.channels, 33);
        // Even 255 * 255 scales to 0 at sf 17, so every written byte must be 0 whatever the random
        // inputs.
        EXPECT_EQ(row.entry(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), d.Size(), 17), StatusOk);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < row.written; ++c)
                    ASSERT_EQ(d.At(x, y, c), 0) << row.name;
        EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
    }
}

// Both bodies of a row's division, run directly on every operand pair at
// every scale factor they serve, under each rounding mode the caller may
// have set: the bytes are the exact ones, and the zero divisor is reported.
// The row starts one byte in and is 5 bytes short of the pairs, so the
// vector body meets an unaligned start and a tail.
TEST(ImageArithmeticTest, BothDivisionBodiesGiveTheExactQuotientInEveryRoundingMode) {
    using Body = bool (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t);
    // AVX2 is added only when it is compiled in and RunAvx2() reports it usable at run time.
    std::vector<std::pair<const char*, Body>> bodies = {{"baseline", image_arithmetic::DivideBodyBaseline}};
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) bodies.emplace_back("AVX2", image_arithmetic::DivideBodyAvx2);
#endif
    // Every buffer has one leading byte, so data() + 1 starts one byte past the allocation.
    std::vector<std::uint8_t> divisor(1 + 65536), dividend(1 + 65536), dst(1 + 65536);
    for (int i = 0; i < 65536; ++i) {
        // The divisor is the low byte of i and the dividend the high byte. For example, i = 263
        // pairs divisor 7 with dividend 1, so together they span every pair.
        divisor[1 + i] = static_cast<std::uint8_t>(i);
        dividend[1 + i] = static_cast<std::uint8_t>(i >> 8);
    }
    // Leaving out the last 5 pairs (dividend 255 over divisors 251 to 255) makes the length a
    // value that leaves a tail after the vector body.
    const std::int32_t n = 65536 - 5;
    for (const auto& [name, body] : bodies)
        for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO})
            for (int sf = -15; sf <= 8; ++sf) {
                // The mode is set only around the body and reset at once, so the reference and the
                // assertions run in the default mode.
                ASSERT_EQ(std::fesetround(mode), 0);
                const bool zero = body(divisor.data() + 1, dividend.data() + 1, dst.data() + 1, n, sf);
                std::fesetround(FE_TONEAREST);
                // Position 0 pairs divisor 0 with dividend 0, so every run meets a zero divisor
                // and must report it.
                EXPECT_TRUE(zero) << name;
                int mismatches = 0;
                for (int i = 0; i < n; ++i) {
                    const int a = divisor[1 + i], b = dividend[1 + i];
                    if (dst[1 + i] != ExpectedArithmetic(ArithmeticOp::Div, a, b, sf) && mismatches++ < 3)
                        ADD_FAILURE() << name << " body, rounding mode " << mode << ", sf " << sf << ": " << b
                                      << " / " << a << " gave " << int(dst[1 + i]);
                }
            }
    // Without a zero divisor neither body warns.
    for (const auto& [name, body] : bodies)
        EXPECT_FALSE(body(divisor.data() + 2, dividend.data() + 2, dst.data() + 2, 255, 0)) << name;
}

// A zero divisor gives 255 (0 for 0/0) and +6 while every other position is
// still divided.
TEST(ImageArithmeticTest, ZeroDivisorWarnsAndTheRegionIsStillWritten) {
    for (const BinaryRow& row : BinaryRows()) {
        if (row.op != ArithmeticOp::Div) continue;
        TGuardedImage a(6, 3, row.channels, 41), b(6, 3, row.channels, 42), d(6, 3, row.channels, 43);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < row.channels; ++c)
                    a.At(x, y, c) = static_cast<std::uint8_t>(a.At(x, y, c) | 1);
        // last is the last written channel: 0 for C1, and 2 for C3 and AC4.
        const int last = row.written - 1;
        // 7 / 0 must give 255. The pair at (4, 2, 0) is 0 / 0, which gives 0. The check at (5, 2,
        // 0) shows that the next pixel is still divided after a zero.
        a.At(2, 1, last) = 0;
        b.At(2, 1, last) = 7;
        a.At(4, 2, 0) = 0;
        b.At(4, 2, 0) = 0;
        EXPECT_EQ(row.entry(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), d.Size(), 0),
                  WarningDivideByZero) << row.name;
        EXPECT_EQ(d.At(2, 1, last), 255) << row.name;
        EXPECT_EQ(d.At(4, 2, 0), 0) << row.name;
        EXPECT_EQ(d.At(5, 2, 0), ExpectedArithmetic(ArithmeticOp::Div, a.At(5, 2, 0), b.At(5, 2, 0), 0))
            << row.name;
    }
}

// The AC4 divisor's fourth bytes are replaced by 1 in a filled scratch row:
// zeros there raise no warning, and the destination's fourth bytes stay.
TEST(ImageArithmeticTest, AC4DivisionIgnoresTheDivisorsFourthBytes) {
    // Each divisor has its first three bytes made odd and its fourth byte set to 0. StatusOk then
    // shows that the fourth bytes were not taken as divisors.
    TGuardedImage a(7, 2, 4, 51), b(7, 2, 4, 52), d(7, 2, 4, 53);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x) {
            for (int c = 0; c < 3; ++c)
                a.At(x, y, c) = static_cast<std::uint8_t>(a.At(x, y, c) | 1);
            a.At(x, y, 3) = 0;
        }
    EXPECT_EQ(Primitives.ippiDiv_8u_AC4RSfs(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(),
                                            d.Step(), d.Size(), 0),
              StatusOk);
    // Passing 3 requires every destination fourth byte to be left as it was.
    EXPECT_EQ(d.StrayWrite(3), "");
}

// The AC4 divisions take a scratch row from the heap: when it cannot be had
// they return -9 before writing, and a full run afterwards still divides.
TEST(ImageArithmeticTest, AC4DivisionWithoutScratchMemoryReturnsNoMemoryAndWritesNothing) {
    TGuardedImage a(7, 3, 4, 61), b(7, 3, 4, 62), d(7, 3, 4, 63);
    // requests receives the count of heap requests seen during the call.
    std::int32_t requests = 0;
    ExpectNoMemoryOnEveryHeapRequest(
        "ippiDiv_8u_AC4RSfs",
        [&] {
            return Primitives.ippiDiv_8u_AC4RSfs(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(),
                                                 d.Step(), d.Size(), 0);
        },
        [&] { return d.Untouched(); }, &requests);
    // One AC4 division call makes exactly one heap request.
    EXPECT_EQ(requests, 1);
    // The full run after the failing requests must have divided, so d has changed.
    EXPECT_FALSE(d.Untouched());
    ExpectNoMemoryOnEveryHeapRequest(
        "ippiDiv_8u_AC4IRSfs",
        [&] {
            // The in-place form uses a as the source and b as the image, so b is the one that must
            // stay untouched on failure.
            return Primitives.ippiDiv_8u_AC4IRSfs(a.Roi(), a.Step(), b.Roi(), b.Step(), b.Size(), 0);
        },
        [&] { return b.Untouched(); }, &requests);
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(b.Untouched());
}

} // namespace
