// Bit-exact agreement with OpenCV on random images of odd widths: products,
// weighted sums and quotients scaled by 2^-sf (non-zero divisors only,
// OpenCV gives 0 where these entries give 255 and +6), and the bitwise
// operations.
#include "tests/primitives/image/ImageOpenCvSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <tuple>

// Runs each scaled-arithmetic and bitwise entry on TGuardedImage buffers and compares its
// destination with the matching OpenCV call applied through View. Mismatch returns an empty string
// when the two agree. Every image takes a fresh seed, so each width, scale and entry sees new
// data.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

TEST(ImageOpenCvTest, ScaledArithmeticAgreesWithOpenCv) {
    struct Entry {
        const char* name;
        BinaryEntry entry;
        ArithmeticOp op;
        int channels;
    };
    const auto& t = Primitives;
    using enum ArithmeticOp;
    const Entry entries[] = {
        {"ippiAdd_8u_C1RSfs", t.ippiAdd_8u_C1RSfs, Add, 1}, {"ippiAdd_8u_C3RSfs", t.ippiAdd_8u_C3RSfs, Add, 3},
        {"ippiAdd_8u_C4RSfs", t.ippiAdd_8u_C4RSfs, Add, 4}, {"ippiSub_8u_C1RSfs", t.ippiSub_8u_C1RSfs, Sub, 1},
        {"ippiSub_8u_C3RSfs", t.ippiSub_8u_C3RSfs, Sub, 3}, {"ippiMul_8u_C1RSfs", t.ippiMul_8u_C1RSfs, Mul, 1},
        {"ippiMul_8u_C3RSfs", t.ippiMul_8u_C3RSfs, Mul, 3}, {"ippiDiv_8u_C1RSfs", t.ippiDiv_8u_C1RSfs, Div, 1},
        {"ippiDiv_8u_C3RSfs", t.ippiDiv_8u_C3RSfs, Div, 3},
    };
    std::uint32_t seed = 7;
    for (const Entry& e : entries)
        for (int width : {1, 37, 199})
            for (int sf = -9; sf <= 17; ++sf) {
                TGuardedImage a(width, 5, e.channels, seed++), b(width, 5, e.channels, seed++),
                    d(width, 5, e.channels, seed++);
                // a is the divisor (the quotient is b / a). It is raised in place before the entry
                // runs, so both sides see the same non-zero data.
                if (e.op == Div) cv::max(View(a), cv::Scalar::all(1), View(a));
                const double scale = std::ldexp(1.0, -sf);
                cv::Mat expected;
                switch (e.op) {
                case Add: cv::addWeighted(View(a), scale, View(b), scale, 0, expected); break;
                // OpenCV computes b - a here, so the entry is checked as subtracting its first
                // image from its second.
                case Sub: cv::addWeighted(View(b), scale, View(a), -scale, 0, expected); break;
                case Mul: cv::multiply(View(a), View(b), expected, scale); break;
                case Div: cv::divide(View(b), View(a), expected, scale); break;
                }
                // Any non-negative status passes, not just StatusOk.
                ASSERT_GE(e.entry(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), d.Size(), sf), 0);
                EXPECT_EQ(Mismatch(d, expected), "") << e.name << " width " << width << " sf " << sf;
            }
}

// Two-image, constant and NOT entries against bitwise_and/or/xor/not; the
// in-place entries are compared with OpenCV run on the image before the call.
TEST(ImageOpenCvTest, BitwiseLogicAgreesWithOpenCv) {
    enum class Op { And, Or, Xor };
    // cv::InputArray lets the second operand be either an image or a cv::Scalar, so one helper
    // serves all three entry shapes.
    const auto peer = [](Op op, const cv::Mat& a, cv::InputArray b, cv::Mat& d) {
        switch (op) {
        case Op::And: cv::bitwise_and(a, b, d); break;
        case Op::Or: cv::bitwise_or(a, b, d); break;
        case Op::Xor: cv::bitwise_xor(a, b, d); break;
        }
    };
    const auto& t = Primitives;
    using TwoSourceEntry = decltype(t.ippiAnd_8u_C1R);
    using InPlaceEntry = decltype(t.ippiAnd_8u_C4IR);
    using ConstantEntry = decltype(t.ippiAndC_8u_C3R);
    // Each row names the entry, the OpenCV operation it must match and its channel count.
    const std::tuple<const char*, Op, TwoSourceEntry, int> twoSource[] = {
        {"ippiAnd_8u_C1R", Op::And, t.ippiAnd_8u_C1R, 1}, {"ippiAnd_8u_C3R", Op::And, t.ippiAnd_8u_C3R, 3},
        {"ippiOr_8u_C1R", Op::Or, t.ippiOr_8u_C1R, 1},    {"ippiOr_8u_C3R", Op::Or, t.ippiOr_8u_C3R, 3},
        {"ippiXor_8u_C1R", Op::Xor, t.ippiXor_8u_C1R, 1}, {"ippiXor_8u_C3R", Op::Xor, t.ippiXor_8u_C3R, 3},
    };
    const std::tuple<const char*, Op, InPlaceEntry> inPlaceC4[] = {
        {"ippiAnd_8u_C4IR", Op::And, t.ippiAnd_8u_C4IR},
        {"ippiOr_8u_C4IR", Op::Or, t.ippiOr_8u_C4IR},
        {"ippiXor_8u_C4IR", Op::Xor, t.ippiXor_8u_C4IR},
    };
    const std::tuple<const char*, Op, ConstantEntry> constantC3[] = {
        {"ippiAndC_8u_C3R", Op::And, t.ippiAndC_8u_C3R},
        {"ippiOrC_8u_C3R", Op::Or, t.ippiOrC_8u_C3R},
        {"ippiXorC_8u_C3R", Op::Xor, t.ippiXorC_8u_C3R},
    };
    // Three different bytes, so a constant applied to the wrong channel changes the result.
    const std::uint8_t value[3] = {0x3C, 0xA5, 0x0F};
    std::uint32_t seed = 900;
    for (int width : {1, 37, 199}) {
        for (const auto& [name, op, entry, channels] : twoSource) {
            TGuardedImage a(width, 5, channels, seed++), b(width, 5, channels, seed++), d(width, 5, channels, seed++);
            cv::Mat expected;
            peer(op, View(a), View(b), expected);
            ASSERT_EQ(entry(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), d.Size()), StatusOk);
            EXPECT_EQ(Mismatch(d, expected), "") << name << " width " << width;
        }
        for (const auto& [name, op, entry] : inPlaceC4) {
            TGuardedImage a(width, 5, 4, seed++), d(width, 5, 4, seed++);
            cv::Mat expected;
            // d is both the second operand and the destination, so OpenCV's result is taken before
            // the call overwrites it.
            peer(op, View(a), View(d), expected);
            ASSERT_EQ(entry(a.Roi(), a.Step(), d.Roi(), d.Step(), d.Size()), StatusOk);
            EXPECT_EQ(Mismatch(d, expected), "") << name << " width " << width;
        }
        for (const auto& [name, op, entry] : constantC3) {
            TGuardedImage a(width, 5, 3, seed++), d(width, 5, 3, seed++);
            cv::Mat expected;
            // The scalar holds the constant in channel order, matching the value array passed to
            // the entry.
            peer(op, View(a), cv::Scalar(value[0], value[1], value[2]), expected);
            ASSERT_EQ(entry(a.Roi(), a.Step(), value, d.Roi(), d.Step(), d.Size()), StatusOk);
            EXPECT_EQ(Mismatch(d, expected), "") << name << " width " << width;
        }
        TGuardedImage a(width, 5, 3, seed++), d(width, 5, 3, seed++), e(width, 5, 4, seed++);
        cv::Mat expected;
        cv::bitwise_not(View(a), expected);
        ASSERT_EQ(t.ippiNot_8u_C3R(a.Roi(), a.Step(), d.Roi(), d.Step(), d.Size()), StatusOk);
        EXPECT_EQ(Mismatch(d, expected), "") << "ippiNot_8u_C3R width " << width;
        // The expected NOT of e is computed before the in-place call, reusing the same expected
        // matrix.
        cv::bitwise_not(View(e), expected);
        ASSERT_EQ(t.ippiNot_8u_C4IR(e.Roi(), e.Step(), e.Size()), StatusOk);
        EXPECT_EQ(Mismatch(e, expected), "") << "ippiNot_8u_C4IR width " << width;
    }
}

} // namespace
