// Bit-exact agreement with OpenCV on random images of odd widths: products,
// weighted sums and quotients scaled by 2^-sf (non-zero divisors only,
// OpenCV gives 0 where these entries give 255 and +6).
#include "tests/primitives/image/ImageOpenCvSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>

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
    // The seed increases per image, so a, b and d all get different random bytes.
    std::uint32_t seed = 7;
    for (const Entry& e : entries)
        for (int width : {1, 37, 199})
            for (int sf = -9; sf <= 17; ++sf) {
                TGuardedImage a(width, 5, e.channels, seed++), b(width, 5, e.channels, seed++),
                    d(width, 5, e.channels, seed++);
                // Here a is the divisor, since OpenCV divides b by a. Its zeros are raised to 1 in
                // place through the shared view before either side computes.
                if (e.op == Div) cv::max(View(a), cv::Scalar::all(1), View(a));
                // For example, sf 3 gives 0.125 and sf -2 gives 4.
                const double scale = std::ldexp(1.0, -sf);
                cv::Mat expected;
                switch (e.op) {
                case Add: cv::addWeighted(View(a), scale, View(b), scale, 0, expected); break;
                // Sub takes the second source minus the first, so b gets +scale and a gets -scale.
                case Sub: cv::addWeighted(View(b), scale, View(a), -scale, 0, expected); break;
                case Mul: cv::multiply(View(a), View(b), expected, scale); break;
                case Div: cv::divide(View(b), View(a), expected, scale); break;
                }
                // Any non-negative status passes, so a warning still leads on to the comparison
                // while an error ends the test.
                ASSERT_GE(e.entry(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), d.Size(), sf), 0);
                // Mismatch counts the elements of d's region that differ from OpenCV's saturated,
                // rounded result.
                EXPECT_EQ(Mismatch(d, expected), "") << e.name << " width " << width << " sf " << sf;
            }
}

} // namespace
