// The floating-point colour conversions, the colour twist and gray against
// their references, and both bodies of the colour-space row loop against the
// pixel formulas, on all 2^24 inputs (the normal run samples them); labelled
// slow.
#include "tests/primitives/image/pixel/ImageColorBodies.h"
#include "tests/primitives/image/pixel/ImageColorReference.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

namespace ref = color_reference;

TEST(ColorSweepTest, FloatingEntriesEqualTheirExtendedReferenceOnEveryInput) {
    const auto& t = Primitives;
    const struct {
        const char* name;
        ref::Entry entry;
        ref::Reference reference;
        int channels;
    } rows[] = {{"ippiRGBToHLS_8u_C3R", t.ippiRGBToHLS_8u_C3R, ref::Hls, 3},
                {"ippiRGBToHLS_8u_AC4R", t.ippiRGBToHLS_8u_AC4R, ref::Hls, 4},
                {"ippiRGBToHSV_8u_C3R", t.ippiRGBToHSV_8u_C3R, ref::Hsv, 3},
                {"ippiRGBToHSV_8u_AC4R", t.ippiRGBToHSV_8u_AC4R, ref::Hsv, 4},
                {"ippiRGBToLUV_8u_C3R", t.ippiRGBToLUV_8u_C3R, ref::Luv, 3},
                {"ippiRGBToLUV_8u_AC4R", t.ippiRGBToLUV_8u_AC4R, ref::Luv, 4},
                {"ippiBGRToLab_8u_C3R", t.ippiBGRToLab_8u_C3R, ref::Lab, 3}};
    for (const auto& row : rows)
        EXPECT_EQ(ref::Sweep(row.entry, row.reference, row.channels, 1), "") << row.name;
}

TEST(ColorSweepTest, BothBodiesGiveThePixelFormulasOnEveryInput) {
    for (const color_bodies::Body body : color_bodies::AvailableBodies())
        for (const color_bodies::BodyRow& row : color_bodies::BodyRows(body))
            EXPECT_EQ(ref::Sweep(row.run, row.pixel, row.channels, 1), "") << row.name;
}

TEST(ColorSweepTest, TwistAndGrayEqualTheirReferenceOnEveryInput) {
    EXPECT_EQ(ref::Sweep(ref::TwistEntry, ref::Twist, 3, 1), "");
    EXPECT_EQ(ref::Sweep(ref::GrayEntry, ref::Gray, 3, 1), "");
}

} // namespace
