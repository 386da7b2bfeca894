// The floating-point colour conversions, the colour twist (its entry and
// every body this processor runs) and gray against their references, and
// both bodies of the colour-space row loop against the pixel formulas, on
// all 2^24 inputs (the normal run samples them); labelled slow.
#include "primitives/image/pixel/ImageColorTwist.h"
#include "tests/primitives/image/pixel/ImageColorBodies.h"
#include "tests/primitives/image/pixel/ImageColorReference.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

namespace ref = color_reference;

// Each row pairs a dispatch-table entry with its extended reference and its channel count. The AC4
// rows run the same reference as the C3 rows, but on four-channel pixels. Sweep returns an empty
// string when every input agrees; otherwise it describes the mismatch, and the row name streamed
// after it says which entry failed.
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
    // EXPECT rather than ASSERT keeps sweeping the remaining entries after one fails.
    for (const auto& row : rows)
        EXPECT_EQ(ref::Sweep(row.entry, row.reference, row.channels, 1), "") << row.name;
}

TEST(ColorSweepTest, BothBodiesGiveThePixelFormulasOnEveryInput) {
    // Only the bodies that AvailableBodies() returns are swept. Each body contributes its own
    // rows, each with a run function, a pixel formula and a channel count.
    for (const color_bodies::Body body : color_bodies::AvailableBodies())
        for (const color_bodies::BodyRow& row : color_bodies::BodyRows(body))
            EXPECT_EQ(ref::Sweep(row.run, row.pixel, row.channels, 1), "") << row.name;
}

TEST(ColorSweepTest, TwistAndGrayEqualTheirReferenceOnEveryInput) {
    // Twist and gray are swept only on three-channel pixels here; the four-channel twist is
    // covered by the body test below.
    EXPECT_EQ(ref::Sweep(ref::TwistEntry, ref::Twist, 3, 1), "");
    EXPECT_EQ(ref::Sweep(ref::GrayEntry, ref::Gray, 3, 1), "");
}

// The twist of three- or four-channel pixels by one of its bodies.
template <image_color::TwistBody Body, int Channels>
PrimitiveStatus TwistBodyEntry(const std::uint8_t* s, std::int32_t ss, std::uint8_t* d, std::int32_t ds,
                               ImageSize z) {
    // The body is fixed by the template argument so that each instantiation is a plain function
    // with the ref::Entry signature. The matrix is ref::kSweepMatrix, so the output is comparable
    // with ref::Twist.
    image_color::TwistRows(s, ss, d, ds, z, ref::kSweepMatrix, Channels, Body);
    // The status is always StatusOk, so the sweep judges the written pixels alone.
    return StatusOk;
}

TEST(ColorSweepTest, EveryTwistBodyEqualsTheReferenceOnEveryInput) {
    using image_color::TwistBody;
    const struct {
        const char* name;
        TwistBody body;
        ref::Entry entry;
        int channels;
    } rows[] = {{"baseline C3", TwistBody::Baseline, TwistBodyEntry<TwistBody::Baseline, 3>, 3},
                {"baseline AC4", TwistBody::Baseline, TwistBodyEntry<TwistBody::Baseline, 4>, 4},
                {"AVX2 C3", TwistBody::Avx2, TwistBodyEntry<TwistBody::Avx2, 3>, 3},
                {"AVX2 AC4", TwistBody::Avx2, TwistBodyEntry<TwistBody::Avx2, 4>, 4},
                {"AVX-512 C3", TwistBody::Avx512, TwistBodyEntry<TwistBody::Avx512, 3>, 3},
                {"AVX-512 AC4", TwistBody::Avx512, TwistBodyEntry<TwistBody::Avx512, 4>, 4}};
    for (const auto& row : rows) {
        // Rows whose body RunsTwistBody reports false are skipped and pass without running.
        if (image_color::RunsTwistBody(row.body)) {
            EXPECT_EQ(ref::Sweep(row.entry, ref::Twist, row.channels, 1), "") << row.name;
        }
    }
}

} // namespace
