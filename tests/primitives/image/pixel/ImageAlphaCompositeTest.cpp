// Compositing with constant alphas: the shift form of the division by 255
// against true division, every type over all sample pairs and a grid of
// alphas against a reference written with plain division, every layout on
// guarded images, types that must not read the second source, the worked
// cases and the check order.
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/GuardPage.h"

#include "primitives/image/ImageRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using CompositeEntry = decltype(PrimitiveDispatchTable::ippiAlphaCompC_8u_C1R);

// The destination byte of each type, with floor(x / 255) by division.
int Reference(int type, int A, int B, int a, int b) {
    // m floors a non-negative value divided by 255. Each product is floored before it is used
    // again, so the reference rounds at the same steps as the types, e.g. m(200 * 90) = m(18000) =
    // 70.
    const auto m = [](int x) { return x / 255; };
    // na and nb are the complements of the constant alphas. With a = 255, na is 0, so B drops out
    // of every term that uses na.
    const int na = 255 - a, nb = 255 - b;
    // Types 0 to 5 scale each sample by its own alpha first, as over, in, out, atop, xor and plus.
    // Types 6 to 11 are the same operators with the samples taken as already premultiplied, so the
    // alphas only weight them.
    switch (type) {
    case 0: return m(A * a) + m(m(B * b) * na);
    case 1: return m(m(A * a) * b);
    case 2: return m(m(A * a) * nb);
    case 3: return m(m(A * a) * b) + m(m(B * b) * na);
    case 4: return m(m(A * a) * nb) + m(m(B * b) * na);
    // Only the sums can pass a byte, so only they are clamped. For example, type 5 with A = B =
    // 255 and a = b = 128 gives 128 + 128 = 256, which is clamped to 255.
    case 5: return std::min(m(A * a) + m(B * b), 255);
    case 6: return std::min(A + m(B * na), 255);
    case 7: return m(A * b);
    case 8: return m(A * nb);
    case 9: return std::min(m(A * b) + m(B * na), 255);
    case 10: return std::min(m(A * nb) + m(B * na), 255);
    // The tests only reach the default with type 11.
    default: return std::min(A + B, 255);
    }
}

// 65534 is past 255 * 255 = 65025, the largest product of two bytes, so M255 is checked against
// true division on every such product.
TEST(ImageAlphaCompositeTest, ShiftDivisionBy255IsExactForEveryProductOfTwoBytes) {
    for (std::uint32_t p = 0; p <= 65534; ++p)
        ASSERT_EQ(image_rules::M255(p), p / 255) << p;
}

// A 256x256 one-channel image: A is the column, B the row.
TEST(ImageAlphaCompositeTest, EveryTypeFollowsItsFormulaForAllSamplesOverAnAlphaGrid) {
    // Each (A, B) pair appears exactly once, and the step of 256 equals the width, so the rows are
    // contiguous.
    std::vector<std::uint8_t> a(256 * 256), b(256 * 256), d(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            a[y * 256 + x] = static_cast<std::uint8_t>(x);
            b[y * 256 + x] = static_cast<std::uint8_t>(y);
        }
    // The grid holds both ends and their neighbours, so a, b, 255 - a and 255 - b each take 0, 1,
    // 254 and 255 as well as middle values.
    const int alphas[] = {0, 1, 77, 128, 254, 255};
    for (int type = 0; type < 12; ++type)
        for (int alphaA : alphas)
            for (int alphaB : alphas) {
                ASSERT_EQ(Primitives.ippiAlphaCompC_8u_C1R(a.data(), 256, static_cast<std::uint8_t>(alphaA), b.data(), 256,
                                                           static_cast<std::uint8_t>(alphaB), d.data(), 256,
                                                           ImageSize{256, 256}, type),
                          StatusOk);
                // The counter is per alpha pair. Only the first three mismatches are reported, so
                // a wrong type does not flood the output, but the scan still runs to the end.
                int mismatches = 0;
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x) {
                        const int expected = Reference(type, x, y, alphaA, alphaB);
                        // This guards the reference itself: a value above 255 could never equal a
                        // destination byte.
                        ASSERT_LE(expected, 255) << "type " << type;
                        if (d[y * 256 + x] != expected && mismatches++ < 3)
                            ADD_FAILURE() << "type " << type << " alphas " << alphaA << "," << alphaB << ": A " << x
                                          << " B " << y << " gave " << int(d[y * 256 + x]) << ", expected " << expected;
                    }
            }
}

TEST(ImageAlphaCompositeTest, EveryLayoutCompositesEveryByteAndNothingElse) {
    // The seed grows with every image, so the three images and every iteration get different
    // random contents.
    std::uint32_t seed = 1;
    for (auto [name, entry, channels] : {std::tuple{"C1", Primitives.ippiAlphaCompC_8u_C1R, 1},
                                         std::tuple{"C3", Primitives.ippiAlphaCompC_8u_C3R, 3},
                                         std::tuple{"C4", Primitives.ippiAlphaCompC_8u_C4R, 4}})
        for (int type = 0; type < 12; ++type)
            for (int width : {1, 7, 33}) {
                TGuardedImage a(width, 3, channels, seed++), b(width, 3, channels, seed++), d(width, 3, channels, seed++);
                // The alphas are fixed at 200 and 90. Every channel is checked, including the
                // fourth channel of C4, unlike the AC4 arithmetic layouts.
                ASSERT_EQ(entry(a.Roi(), a.Step(), 200, b.Roi(), b.Step(), 90, d.Roi(), d.Step(), d.Size(), type), StatusOk);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < channels; ++c)
                            ASSERT_EQ(d.At(x, y, c), Reference(type, a.At(x, y, c), b.At(x, y, c), 200, 90))
                                << name << " type " << type << " width " << width;
                // An empty string means nothing was written outside the region or past the first
                // channels bytes of each pixel.
                EXPECT_EQ(d.StrayWrite(channels), "") << name;
                EXPECT_TRUE(a.Untouched() && b.Untouched()) << name;
            }
}

// In, out and their premultiplied forms depend on A only: the second source
// points at a page that faults when read.
TEST(ImageAlphaCompositeTest, TypesWithoutTheSecondSourceNeverReadIt) {
    // Inaccessible() gives a pointer whose read faults. A step of 0 on it is accepted by these
    // types.
    TGuardPage guard(64);
    // One row of 8 four-channel pixels makes 32 bytes, so the step is 32. Every sample is 200.
    std::vector<std::uint8_t> a(4 * 8, 200), d(4 * 8);
    for (int type : {1, 2, 7, 8}) {
        ASSERT_EQ(Primitives.ippiAlphaCompC_8u_C4R(a.data(), 32, 255, guard.Inaccessible(), 0, 128, d.data(), 32,
                                                   ImageSize{8, 1}, type),
                  StatusOk);
        // d[5] is channel 1 of pixel 1. B is given as 0 because these types never use it. For type
        // 1, m(m(200 * 255) * 128) = m(25600) = 100. For type 2, nb = 127 gives m(25400) = 99.
        EXPECT_EQ(d[5], Reference(type, 200, 0, 255, 128)) << type;
    }
}

TEST(ImageAlphaCompositeTest, WorkedCases) {
    // Composites a single pixel with steps of 1 and returns the destination byte.
    const auto composite = [](int A, int alphaA, int B, int alphaB, int type) {
        const std::uint8_t a = static_cast<std::uint8_t>(A), b = static_cast<std::uint8_t>(B);
        std::uint8_t d = 0;
        EXPECT_EQ(Primitives.ippiAlphaCompC_8u_C1R(&a, 1, static_cast<std::uint8_t>(alphaA), &b, 1,
                                                   static_cast<std::uint8_t>(alphaB), &d, 1, ImageSize{1, 1}, type),
                  StatusOk);
        return int(d);
    };
    EXPECT_EQ(composite(123, 255, 45, 17, 0), 123);  // over, opaque A: A
    // m(m(45 * 255) * 255) = 45, and m(123 * 0) = 0 adds nothing.
    EXPECT_EQ(composite(123, 0, 45, 255, 0), 45);    // over, transparent A, opaque B: B
    // m(m(255 * 255) * 128) = m(255 * 128) = 128, and out uses nb = 127, giving 127 on the next
    // line.
    EXPECT_EQ(composite(255, 255, 0, 128, 1), 128);  // in
    EXPECT_EQ(composite(255, 255, 0, 128, 2), 127);  // out
    // With a = 0, na = 255, so 200 + m(100 * 255) = 300 is clamped to 255. Type 11 on the next
    // line adds the samples whatever their alphas.
    EXPECT_EQ(composite(200, 0, 100, 0, 6), 255);    // over premultiplied, saturated
    EXPECT_EQ(composite(200, 9, 100, 9, 11), 255);   // plus premultiplied
    EXPECT_EQ(composite(255, 128, 255, 128, 5), 255); // plus, saturated
}

// Only the fields a fault alters are held here. The steps and the alphas 10 and 20 are fixed in
// the call.
struct CompositeArgs {
    const std::uint8_t* a;
    const std::uint8_t* b;
    std::uint8_t* d;
    ImageSize size;
    std::int32_t type;
};

// The faults are listed in the order the entries are expected to check them: pointers, then size,
// then type. -1, 12 and INT_MIN probe both sides of the valid range 0 to 11.
TEST(ImageAlphaCompositeTest, EachEntryKeepsItsCheckOrder) {
    using F = TArgumentFault<CompositeArgs>;
    const std::vector<F> faults = {
        {"null first source", [](CompositeArgs& x) { x.a = nullptr; }, StatusNullPointer},
        {"null second source", [](CompositeArgs& x) { x.b = nullptr; }, StatusNullPointer},
        {"null destination", [](CompositeArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"width 0", [](CompositeArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](CompositeArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"type 12", [](CompositeArgs& x) { x.type = 12; }, StatusBadAlphaType},
        {"type -1", [](CompositeArgs& x) { x.type = -1; }, StatusBadAlphaType},
        {"type INT_MIN", [](CompositeArgs& x) { x.type = INT_MIN; }, StatusBadAlphaType},
    };
    for (auto [name, entry, channels] : {std::tuple{"ippiAlphaCompC_8u_C1R", Primitives.ippiAlphaCompC_8u_C1R, 1},
                                         std::tuple{"ippiAlphaCompC_8u_C3R", Primitives.ippiAlphaCompC_8u_C3R, 3},
                                         std::tuple{"ippiAlphaCompC_8u_C4R", Primitives.ippiAlphaCompC_8u_C4R, 4}}) {
        TGuardedImage a(4, 2, channels, 1), b(4, 2, channels, 2), d(4, 2, channels, 3);
        // Type 3 in the valid set lies in 0 to 11, so only the altered field can make a call fail.
        // The destination must stay untouched whenever a call fails.
        ExpectCheckOrder(name, CompositeArgs{a.Roi(), b.Roi(), d.Roi(), d.Size(), 3}, faults,
                         [&](const CompositeArgs& x) {
                             return entry(x.a, a.Step(), 10, x.b, b.Step(), 20, x.d, d.Step(), x.size, x.type);
                         },
                         [&] { return d.Untouched(); });
    }
}

} // namespace
