// Sample arithmetic with scale factors on 8-bit and 16-bit data: the 8-bit
// rule exhaustively, the 16-bit rule on every sum and on dense products
// (so every tie of every sf), the shortcuts with their fixed values, the
// image forms against the vector forms, and the argument checks.
#include "primitives/signal/SampleArithmetic.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using reference::Guarded;
using reference::Scaled;

namespace {

// Selects one of the three operations; Name supplies its text for failure messages.
enum class Op { Add, Sub, Mul };
const char* Name(Op op) {
    return op == Op::Add ? "add" : op == Op::Sub ? "sub" : "mul";
}

// The exact result of "first op second" before scaling.
reference::Int128 Exact(Op op, std::int64_t first, std::int64_t second) {
    // The operands arrive as std::int64_t, so the product of two 16-bit values cannot overflow
    // before it becomes an Int128.
    switch (op) {
    case Op::Add:
        return first + second;
    case Op::Sub:
        return first - second;
    default:
        return first * second;
    }
}

using Vec8Binary = PrimitiveStatus (*)(const std::uint8_t*, std::uint8_t*, std::int32_t,
                                       std::int32_t);
using Vec8Constant = PrimitiveStatus (*)(const std::uint8_t*, std::uint8_t, std::uint8_t*,
                                         std::int32_t, std::int32_t);
using Vec8ConstantInPlace = PrimitiveStatus (*)(std::uint8_t, std::uint8_t*, std::int32_t,
                                                std::int32_t);
using Vec16Constant = PrimitiveStatus (*)(const std::int16_t*, std::int16_t, std::int16_t*,
                                          std::int32_t, std::int32_t);
using Vec16ConstantInPlace = PrimitiveStatus (*)(std::int16_t, std::int16_t*, std::int32_t,
                                                 std::int32_t);

// The in-place two-vector entries. The second pointer is both an operand and the result, so each
// output is dst op src; this is why the checks below pass the destination value to Exact first.
Vec8Binary Binary8(Op op) {
    return op == Op::Add   ? Vec8Binary(builtin::ippsAdd_8u_ISfs)
           : op == Op::Sub ? Vec8Binary(builtin::ippsSub_8u_ISfs)
                           : Vec8Binary(builtin::ippsMul_8u_ISfs);
}
// Out-of-place forms with a constant. The in-place and 16-bit pickers below keep the same order:
// Add, Sub, Mul.
Vec8Constant Constant8(Op op) {
    return op == Op::Add   ? Vec8Constant(builtin::ippsAddC_8u_Sfs)
           : op == Op::Sub ? Vec8Constant(builtin::ippsSubC_8u_Sfs)
                           : Vec8Constant(builtin::ippsMulC_8u_Sfs);
}
Vec8ConstantInPlace Constant8InPlace(Op op) {
    return op == Op::Add   ? Vec8ConstantInPlace(builtin::ippsAddC_8u_ISfs)
           : op == Op::Sub ? Vec8ConstantInPlace(builtin::ippsSubC_8u_ISfs)
                           : Vec8ConstantInPlace(builtin::ippsMulC_8u_ISfs);
}
Vec16Constant Constant16(Op op) {
    return op == Op::Add   ? Vec16Constant(builtin::ippsAddC_16s_Sfs)
           : op == Op::Sub ? Vec16Constant(builtin::ippsSubC_16s_Sfs)
                           : Vec16Constant(builtin::ippsMulC_16s_Sfs);
}
Vec16ConstantInPlace Constant16InPlace(Op op) {
    return op == Op::Add   ? Vec16ConstantInPlace(builtin::ippsAddC_16s_ISfs)
           : op == Op::Sub ? Vec16ConstantInPlace(builtin::ippsSubC_16s_ISfs)
                           : Vec16ConstantInPlace(builtin::ippsMulC_16s_ISfs);
}

// The order matches the image entry arrays below, which are indexed by the same k.
constexpr Op kOps[] = {Op::Add, Op::Sub, Op::Mul};

// Every pair of bytes, every scale factor from well below the sign-only
// range to well above the zero limits.
TEST(SampleArithmetic8u, TwoVectorsMatchTheExactRuleForEveryPairAndScaleFactor) {
    // The 65536 slots hold every byte pair once: slot i has i's low byte as source and its high
    // byte as destination.
    std::vector<std::uint8_t> src(65536), dst(65536);
    for (Op op : kOps) {
        for (int sf = -12; sf <= 20; ++sf) {
            // Refilled for each sf, because the in-place call overwrote dst on the previous pass.
            for (int i = 0; i < 65536; ++i) {
                src[i] = static_cast<std::uint8_t>(i & 0xFF);
                dst[i] = static_cast<std::uint8_t>(i >> 8);
            }
            ASSERT_EQ(Binary8(op)(src.data(), dst.data(), 65536, sf), StatusOk);
            for (int i = 0; i < 65536; ++i) {
                const int d = i >> 8, s = i & 0xFF;
                // Exact(op, d, s) takes the destination value first, since the result is dst op
                // src.
                ASSERT_EQ(dst[i], Scaled<std::uint8_t>(Exact(op, d, s), sf))
                    << Name(op) << " " << d << "," << s << " sf " << sf;
            }
        }
    }
}

TEST(SampleArithmetic8u, ConstantFormsMatchTheExactRuleAndInPlaceEqualsOutOfPlace) {
    std::vector<std::uint8_t> src(256), dst(256), inPlace(256);
    // The source holds each byte value once, so each constant runs against all 256 first operands.
    for (int i = 0; i < 256; ++i)
        src[i] = static_cast<std::uint8_t>(i);
    for (Op op : kOps) {
        for (int sf = -12; sf <= 20; ++sf) {
            for (int c = 0; c < 256; ++c) {
                const auto value = static_cast<std::uint8_t>(c);
                // Reset to the source before every in-place call, because that call overwrites it.
                inPlace = src;
                ASSERT_EQ(Constant8(op)(src.data(), value, dst.data(), 256, sf), StatusOk);
                ASSERT_EQ(Constant8InPlace(op)(value, inPlace.data(), 256, sf), StatusOk);
                // The in-place and out-of-place results must agree exactly before either is
                // checked against the rule.
                ASSERT_EQ(dst, inPlace) << Name(op) << " c " << c << " sf " << sf;
                for (int x = 0; x < 256; ++x)
                    ASSERT_EQ(dst[x], Scaled<std::uint8_t>(Exact(op, x, c), sf))
                        << Name(op) << " " << x << "," << c << " sf " << sf;
            }
        }
    }
}

// Every sum and difference of two 16-bit values occurs as x op c with x
// over the whole range and c one of the first constants, so every tie of
// every sf is met; the products take every x against constants of every
// magnitude.
const std::vector<std::int16_t> kSumConstants{0, 32767, -32768, 1, -3};
// Product constants of both signs and many magnitudes, including -32768, whose negation does not
// fit in an int16.
const std::vector<std::int16_t> kProductConstants{
    0, 1, -1, 2, 3, -3, 7, 181, -181, 255, 256, 12345, -12345, 32767, -32767, -32768};

TEST(SampleArithmetic16s, ConstantFormsMatchTheExactRuleOnEveryValue) {
    std::vector<std::int16_t> src(65536), dst(65536), inPlace(65536);
    // The source holds every int16 from -32768 to 32767 once.
    for (int i = 0; i < 65536; ++i)
        src[i] = static_cast<std::int16_t>(i - 32768);
    for (Op op : kOps) {
        for (int sf = -20; sf <= 33; ++sf) {
            // Multiplication takes the product constants; addition and subtraction take the sum
            // constants.
            for (std::int16_t c : op == Op::Mul ? kProductConstants : kSumConstants) {
                inPlace = src;
                ASSERT_EQ(Constant16(op)(src.data(), c, dst.data(), 65536, sf), StatusOk);
                ASSERT_EQ(Constant16InPlace(op)(c, inPlace.data(), 65536, sf), StatusOk);
                ASSERT_EQ(dst, inPlace) << Name(op) << " c " << c << " sf " << sf;
                for (int i = 0; i < 65536; ++i)
                    ASSERT_EQ(dst[i], Scaled<std::int16_t>(Exact(op, src[i], c), sf))
                        << Name(op) << " " << src[i] << "," << c << " sf " << sf;
            }
        }
    }
}

TEST(SampleArithmetic16s, ImageTwoOperandFormsMatchTheExactRule) {
    // A region of 256 x 256 samples with padded rows; every row pairs all
    // first operands of a stride with one second operand.
    constexpr std::int32_t kWidth = 256, kHeight = 256, kPad = 3;
    // The step in bytes: 259 samples of 2 bytes each, 518.
    constexpr std::int32_t kStep = (kWidth + kPad) * 2;
    using ImageOp = PrimitiveStatus (*)(const std::int16_t*, std::int32_t, std::int16_t*,
                                        std::int32_t, ImageSize, std::int32_t);
    const ImageOp ops[] = {builtin::ippiAdd_16s_C1IRSfs, builtin::ippiSub_16s_C1IRSfs,
                           builtin::ippiMul_16s_C1IRSfs};
    // Both buffers hold 256 rows of 259 samples; columns 256 to 258 are padding.
    std::vector<std::int16_t> src(kHeight * (kWidth + kPad)), dst(src.size());
    for (int k = 0; k < 3; ++k) {
        // The scale factors cluster around 0, around plus and minus 16, and around 30.
        for (int sf : {-17, -16, -15, -1, 0, 1, 2, 15, 16, 17, 29, 30, 31}) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth + kPad; ++x) {
                    // The source value is constant along each row and changes by 257 from row to
                    // row. The destination changes by 255 per column and by 1 per row, so the grid
                    // pairs many different operand combinations.
                    src[y * (kWidth + kPad) + x] = static_cast<std::int16_t>(y * 257 - 32768 + 64);
                    dst[y * (kWidth + kPad) + x] = static_cast<std::int16_t>(x * 255 - 32768 + y);
                }
            // A copy taken before the call supplies the first operands and the expected padding.
            const std::vector<std::int16_t> before = dst;
            ASSERT_EQ(ops[k](src.data(), kStep, dst.data(), kStep, ImageSize{kWidth, kHeight}, sf),
                      StatusOk);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth + kPad; ++x) {
                    const std::size_t i = y * (kWidth + kPad) + x;
                    // Columns 256 to 258 lie outside the 256-wide region and must keep their
                    // values. Inside the region, the result is dst op src, with the destination
                    // first.
                    const std::int16_t expected =
                        x < kWidth ? Scaled<std::int16_t>(Exact(kOps[k], before[i], src[i]), sf)
                                   : before[i];
                    ASSERT_EQ(dst[i], expected)
                        << Name(kOps[k]) << " sf " << sf << " at " << x << "," << y;
                }
        }
    }
}

// The image forms with a constant equal the vector forms row by row, leave
// the bytes between rows alone, and the in-place form equals the
// out-of-place one.
TEST(SampleArithmeticImages, ConstantFormsEqualTheVectorFormsRowByRow) {
    // 37 samples in each 41-byte row leave 4 padding bytes per row.
    constexpr std::int32_t kWidth = 37, kHeight = 5, kStep = 41;
    // dst starts at 0xEE, so any write into its padding shows.
    std::vector<std::uint8_t> src(kHeight * kStep), dst(kHeight * kStep, 0xEE), inPlace;
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i * 13 + 5);
    using Image8 = PrimitiveStatus (*)(const std::uint8_t*, std::int32_t, std::uint8_t,
                                       std::uint8_t*, std::int32_t, ImageSize, std::int32_t);
    using Image8I =
        PrimitiveStatus (*)(std::uint8_t, std::uint8_t*, std::int32_t, ImageSize, std::int32_t);
    const Image8 out[] = {builtin::ippiAddC_8u_C1RSfs, builtin::ippiSubC_8u_C1RSfs,
                          builtin::ippiMulC_8u_C1RSfs};
    const Image8I in[] = {builtin::ippiAddC_8u_C1IRSfs, builtin::ippiSubC_8u_C1IRSfs,
                          builtin::ippiMulC_8u_C1IRSfs};
    for (int k = 0; k < 3; ++k) {
        for (int sf : {-9, -8, -3, 0, 1, 4, 8, 9, 16, 17}) {
            for (std::uint8_t c : {0, 1, 3, 200}) {
                std::fill(dst.begin(), dst.end(), 0xEE);
                // inPlace restarts from src each round, so its padding must still equal src after
                // the call.
                inPlace = src;
                ASSERT_EQ(
                    out[k](src.data(), kStep, c, dst.data(), kStep, ImageSize{kWidth, kHeight}, sf),
                    StatusOk);
                ASSERT_EQ(in[k](c, inPlace.data(), kStep, ImageSize{kWidth, kHeight}, sf),
                          StatusOk);
                for (int y = 0; y < kHeight; ++y) {
                    std::vector<std::uint8_t> row(kWidth);
                    // The expected row comes from the vector constant form on the same source row;
                    // the image forms are checked against it rather than against the rule
                    // directly.
                    ASSERT_EQ(Constant8(kOps[k])(&src[y * kStep], c, row.data(), kWidth, sf),
                              StatusOk);
                    for (int x = 0; x < kStep; ++x) {
                        const std::size_t i = y * kStep + x;
                        // Out-of-place padding must keep 0xEE, and in-place padding must keep the
                        // source bytes it started with.
                        ASSERT_EQ(dst[i], x < kWidth ? row[x] : 0xEE)
                            << Name(kOps[k]) << " sf " << sf;
                        ASSERT_EQ(inPlace[i], x < kWidth ? row[x] : src[i])
                            << Name(kOps[k]) << " sf " << sf;
                    }
                }
            }
        }
    }
}

TEST(SampleArithmeticImages, TwoOperand8uInPlaceEqualsTheVectorForm) {
    // 33 samples in each 40-byte row leave 7 padding bytes per row.
    constexpr std::int32_t kWidth = 33, kHeight = 4, kStep = 40;
    using Image = PrimitiveStatus (*)(const std::uint8_t*, std::int32_t, std::uint8_t*,
                                      std::int32_t, ImageSize, std::int32_t);
    const Image images[] = {builtin::ippiAdd_8u_C1IRSfs, builtin::ippiSub_8u_C1IRSfs,
                            builtin::ippiMul_8u_C1IRSfs};
    std::vector<std::uint8_t> src(kHeight * kStep), dst(kHeight * kStep);
    for (int k = 0; k < 3; ++k) {
        for (int sf : {-8, -1, 0, 1, 5, 8, 9, 16}) {
            for (std::size_t i = 0; i < src.size(); ++i) {
                src[i] = static_cast<std::uint8_t>(i * 31 + 7);
                dst[i] = static_cast<std::uint8_t>(i * 17 + 3);
            }
            // The expected result comes from applying the vector two-operand form row by row to a
            // copy, leaving the padding as it was. The whole buffers, padding included, are then
            // compared.
            std::vector<std::uint8_t> expected = dst;
            for (int y = 0; y < kHeight; ++y)
                Binary8(kOps[k])(&src[y * kStep], &expected[y * kStep], kWidth, sf);
            ASSERT_EQ(
                images[k](src.data(), kStep, dst.data(), kStep, ImageSize{kWidth, kHeight}, sf),
                StatusOk);
            EXPECT_EQ(dst, expected) << Name(kOps[k]) << " sf " << sf;
        }
    }
}

TEST(SampleArithmeticShortcuts, FixedValuesOfTheConstantShortcuts) {
    std::vector<std::uint8_t> bytes{0, 1, 2, 250};
    // AddC with a positive value at sf -8 fills 255; value 0 at sf -8 keeps
    // only the sign of each element.
    std::vector<std::uint8_t> out(4, 7);
    // Both calls write 4 outputs from the 4-byte input.
    EXPECT_EQ(builtin::ippsAddC_8u_Sfs(bytes.data(), 1, out.data(), 4, -8), StatusOk);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(builtin::ippsAddC_8u_Sfs(bytes.data(), 0, out.data(), 4, -8), StatusOk);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 255, 255, 255}));
    // MulC with 0 clears for every sf; with 1 at sf 0 copies.
    for (int sf : {-100, -8, 0, 3, 17, 100}) {
        std::fill(out.begin(), out.end(), 7);
        EXPECT_EQ(builtin::ippsMulC_8u_Sfs(bytes.data(), 0, out.data(), 4, sf), StatusOk);
        EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 0})) << sf;
    }
    EXPECT_EQ(builtin::ippsMulC_8u_Sfs(bytes.data(), 1, out.data(), 4, 0), StatusOk);
    EXPECT_EQ(out, bytes);
    // 8-bit subtraction below 0 gives 0; with sf -8, 21 - 20 gives 255.
    std::vector<std::uint8_t> ten{10, 21, 20};
    // 10 - 20 is negative for each of these sf values, so the first output is 0 whatever the
    // scale.
    for (int sf : {-3, 0, 3}) {
        std::vector<std::uint8_t> r(3);
        builtin::ippsSubC_8u_Sfs(ten.data(), 20, r.data(), 3, sf);
        EXPECT_EQ(r[0], 0) << sf;
    }
    std::vector<std::uint8_t> r(3);
    builtin::ippsSubC_8u_Sfs(ten.data(), 20, r.data(), 3, -8);
    EXPECT_EQ(r, (std::vector<std::uint8_t>{0, 255, 0}));
    // 16-bit: 32767 + 32767 at sf 16 gives 1; -32768 x -32768 at sf 30 gives 1.
    std::vector<std::int16_t> words{32767, -32768, -1};
    std::vector<std::int16_t> w(3);
    // Only one element is processed: 32767 + 32767 = 65534, and 65534 / 2^16 is just under 1,
    // which gives 1.
    builtin::ippsAddC_16s_Sfs(words.data(), 32767, w.data(), 1, 16);
    EXPECT_EQ(w[0], 1);
    // (-32768) x (-32768) = 2^30, so sf 30 scales it to exactly 1.
    builtin::ippsMulC_16s_Sfs(words.data() + 1, -32768, w.data(), 1, 30);
    EXPECT_EQ(w[0], 1);
    // As the sf -8 subtraction above shows, a negative sf scales up: -1 x 2^15 = -32768, which is
    // exactly the lowest int16.
    builtin::ippsMulC_16s_Sfs(words.data() + 2, 1, w.data(), 1, -15);
    EXPECT_EQ(w[0], -32768);
}

// Beyond the zero limit the image forms clear through the set entry, whose
// step test then applies: 8-bit add with sf 10 and a destination step of 0
// gives -14, with sf 9 it computes and gives 0.
TEST(SampleArithmeticShortcuts, ZeroLimitOfImagesGoesThroughTheSetEntry) {
    std::vector<std::uint8_t> src{200, 100}, dst{100, 200};
    // Any 8-bit sum is at most 510, and 510 / 2^10 is about 0.498, so every result at sf 10 is 0.
    // The call is rejected for step 0 and dst keeps its values.
    EXPECT_EQ(builtin::ippiAdd_8u_C1IRSfs(src.data(), 2, dst.data(), 0, ImageSize{2, 1}, 10),
              StatusBadStep);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{100, 200}));
    // At sf 9, both sums are 300, and 300 / 512 is about 0.59, which rounds to 1; this call
    // returns StatusOk even with step 0.
    EXPECT_EQ(builtin::ippiAdd_8u_C1IRSfs(src.data(), 2, dst.data(), 0, ImageSize{2, 1}, 9),
              StatusOk);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{1, 1}));
    // With a valid step, sf 10 clears both outputs to 0.
    EXPECT_EQ(builtin::ippiAdd_8u_C1IRSfs(src.data(), 2, dst.data(), 2, ImageSize{2, 1}, 10),
              StatusOk);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{0, 0}));
    std::vector<std::int16_t> words{5, 6};
    // MulC with constant 0 is rejected here for step -4.
    EXPECT_EQ(builtin::ippiMulC_16s_C1IRSfs(0, words.data(), -4, ImageSize{2, 1}, 0),
              StatusBadStep);
    // At sf 31, 3 x 5 and 3 x 6 are far below 2^30, so both outputs become 0.
    EXPECT_EQ(builtin::ippiMulC_16s_C1IRSfs(3, words.data(), 4, ImageSize{2, 1}, 31), StatusOk);
    EXPECT_EQ(words, (std::vector<std::int16_t>{0, 0}));
}

// Fault mended: extreme scale factors take the same bounded paths as the
// limits, with the results of the exact rule.
TEST(SampleArithmeticShortcuts, ExtremeScaleFactorsGiveTheLimitResults) {
    // The sources include both ends of the int16 range.
    std::vector<std::int16_t> src{-32768, -3, 0, 5, 32767};
    for (Op op : kOps) {
        for (int sf :
             {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
            std::vector<std::int16_t> got(5), expected(5);
            ASSERT_EQ(Constant16(op)(src.data(), 3, got.data(), 5, sf), StatusOk);
            for (int i = 0; i < 5; ++i)
                expected[i] = Scaled<std::int16_t>(Exact(op, src[i], 3), sf < 0 ? -60 : 60);
            EXPECT_EQ(got, expected) << Name(op) << " " << sf;
        }
    }
}

TEST(SampleArithmeticChecks, NullPointersComeBeforeSizesAndNothingIsWritten) {
    // Four elements of 9 each, with guards around them. Every failing call below must leave both
    // the elements and the guards as they were.
    Guarded<std::uint8_t> b(4, 9);
    Guarded<std::int16_t> w(4, 9);
    std::uint8_t* n8 = nullptr;
    std::int16_t* n16 = nullptr;
    // Each call runs while the array is built, in listed order, and only its returned status is
    // kept for ExpectStatuses to compare. Cases that pair a null pointer with a bad size expect
    // StatusNullPointer, so pointers are checked first.
    const reference::StatusCase cases[] = {
        {"vector, null destination and length 0", builtin::ippsAddC_8u_ISfs(1, n8, 0, 0),
         StatusNullPointer},
        {"vector, length 0", builtin::ippsAddC_8u_ISfs(1, b.data(), 0, 0), StatusBadSize},
        {"vector, null source", builtin::ippsSubC_16s_Sfs(n16, 1, w.data(), 4, 0),
         StatusNullPointer},
        {"vector, length -1", builtin::ippsMulC_16s_Sfs(w.data(), 1, w.data(), -1, 0),
         StatusBadSize},
        {"two vectors, null source", builtin::ippsMul_8u_ISfs(n8, b.data(), 4, 0),
         StatusNullPointer},
        {"two vectors, length 0", builtin::ippsSub_8u_ISfs(b.data(), b.data(), 0, 0),
         StatusBadSize},
        {"image, null source-destination, height 0",
         builtin::ippiAdd_16s_C1IRSfs(w.data(), 8, n16, 8, ImageSize{0, 0}, 0), StatusNullPointer},
        {"image, height 0",
         builtin::ippiSub_16s_C1IRSfs(w.data(), 8, w.data(), 8, ImageSize{4, 0}, 0), StatusBadSize},
        {"image, width 0",
         builtin::ippiMul_8u_C1IRSfs(b.data(), 8, b.data(), 8, ImageSize{0, 1}, 0), StatusBadSize},
        {"image constant, null destination",
         builtin::ippiAddC_8u_C1RSfs(b.data(), 4, 1, n8, 4, ImageSize{0, 1}, 0), StatusNullPointer},
        {"image constant, null source",
         builtin::ippiSubC_16s_C1RSfs(n16, 4, 1, w.data(), 4, ImageSize{1, 1}, 0),
         StatusNullPointer},
        {"image constant in place, width 0",
         builtin::ippiMulC_16s_C1IRSfs(0, w.data(), 8, ImageSize{0, 1}, 0), StatusBadSize},
        {"image constant, MulC 0 zero-fills only after the checks",
         builtin::ippiMulC_8u_C1RSfs(b.data(), 4, 0, b.data(), 4, ImageSize{4, 0}, 0),
         StatusBadSize},
    };
    reference::ExpectStatuses(cases);
    // No call wrote anything: even the height-0 MulC with constant 0, which would otherwise clear
    // b, leaves it at 9.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b[i], 9);
        EXPECT_EQ(w[i], 9);
    }
    EXPECT_TRUE(b.GuardsIntact());
    EXPECT_TRUE(w.GuardsIntact());
}

} // namespace
