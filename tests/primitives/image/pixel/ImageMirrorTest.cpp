// Mirrors: every layout and axis against OpenCV's flip (C1, C3, C4, 16-bit)
// or a pixel reference (AC4), out of place and in place on odd and even
// sizes, canaries, the worked examples and the check order.
#include "tests/primitives/image/ImageOpenCvSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using MirrorEntry = decltype(PrimitiveDispatchTable::ippiMirror_8u_C1R);
using MirrorInPlaceEntry = decltype(PrimitiveDispatchTable::ippiMirror_8u_C1IR);

// Our axis 0 reverses the rows (OpenCV flip code 0), 1 the pixels of a row
// (code 1), 2 both (code -1).
int FlipCode(int axis) {
    return axis == 0 ? 0 : axis == 1 ? 1 : -1;
}

struct Size2 {
    int width, height;
};
// One pixel, one column, one row, an even size, odd sizes, and width 33.
const Size2 kSizes[] = {{1, 1}, {1, 4}, {5, 1}, {6, 4}, {7, 5}, {33, 3}};

TEST(ImageMirrorTest, PixelOrderLayoutsAgreeWithOpenCvFlip) {
    struct Row {
        const char* name;
        MirrorEntry entry;
        MirrorInPlaceEntry inPlace;
        int channels;
    };
    const auto& t = Primitives;
    const Row rows[] = {
        {"C1", t.ippiMirror_8u_C1R, t.ippiMirror_8u_C1IR, 1},
        {"C3", t.ippiMirror_8u_C3R, t.ippiMirror_8u_C3IR, 3},
        {"C3 second slot", t.ippiMirror_8u_C3R, t.ippiMirror_8u_C3IR_Signal, 3},
        {"C4", t.ippiMirror_8u_C4R, t.ippiMirror_8u_C4IR, 4},
    };
    // Incremented for each image, so every source and destination starts with different contents.
    std::uint32_t seed = 1;
    for (const Row& row : rows)
        for (const Size2 size : kSizes)
            for (int axis = 0; axis < 3; ++axis) {
                const std::string what = std::string(row.name) + " " + std::to_string(size.width) +
                                         "x" + std::to_string(size.height) + " axis " +
                                         std::to_string(axis);
                TGuardedImage s(size.width, size.height, row.channels, seed++),
                    d(size.width, size.height, row.channels, seed++);
                cv::Mat expected;
                // The reference is taken from the untouched source. It is then reused after the
                // in-place call mirrors s itself.
                cv::flip(View(s), expected, FlipCode(axis));
                ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), axis), StatusOk) << what;
                EXPECT_EQ(Mismatch(d, expected), "") << what;
                EXPECT_EQ(d.StrayWrite(row.channels), "") << what;
                // The out-of-place call must not write its source.
                EXPECT_TRUE(s.Untouched()) << what;
                ASSERT_EQ(row.inPlace(s.Roi(), s.Step(), s.Size(), axis), StatusOk) << what;
                EXPECT_EQ(Mismatch(s, expected), "") << what << " in place";
                EXPECT_EQ(s.StrayWrite(row.channels), "") << what << " in place";
            }
}

TEST(ImageMirrorTest, SixteenBitElementsAgreeWithOpenCvFlip) {
    cv::RNG rng(5);
    for (const Size2 size : kSizes)
        for (int axis = 0; axis < 3; ++axis) {
            // Regions one row and two elements inside blocks of random canaries.
            const int stride = size.width + 5;
            // The stride is 5 elements wider than the region, leaving canary columns on both
            // sides.
            cv::Mat s(size.height + 2, stride, CV_16U), d(size.height + 2, stride, CV_16U);
            rng.fill(s, cv::RNG::UNIFORM, 0, 65536);
            rng.fill(d, cv::RNG::UNIFORM, 0, 65536);
            // The region starts 2 elements in and 1 row down, so a row of canaries lies above and
            // below it.
            const cv::Rect roi(2, 1, size.width, size.height);
            // before becomes the whole expected destination: the canaries unchanged and the region
            // flipped.
            cv::Mat before = d.clone(), expected;
            cv::flip(s(roi), expected, FlipCode(axis));
            expected.copyTo(before(roi));
            // s.step is in bytes. Both matrices have the same shape and type, so one step serves
            // both.
            const auto step = static_cast<std::int32_t>(s.step);
            ASSERT_EQ(Primitives.ippiMirror_16u_C1R(s(roi).ptr<std::uint16_t>(), step, d(roi).ptr<std::uint16_t>(),
                                                    step, ImageSize{size.width, size.height}, axis),
                      StatusOk);
            // Comparing the whole matrix also catches writes outside the region.
            EXPECT_EQ(Mismatch(d, before), "") << size.width << "x" << size.height << " axis " << axis;
        }
}

// AC4 moves bytes 0..2; out of place byte 3 of the destination is never
// written, in place byte 3 of every pixel stays where it was.
TEST(ImageMirrorTest, AC4MirrorsMoveThreeBytesAndKeepByteThreeInPlace) {
    std::uint32_t seed = 200;
    for (const Size2 size : kSizes)
        for (int axis = 0; axis < 3; ++axis) {
            TGuardedImage s(size.width, size.height, 4, seed++), d(size.width, size.height, 4, seed++);
            // The out-of-place call runs first, while s still holds its starting contents.
            ASSERT_EQ(Primitives.ippiMirror_8u_AC4R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), axis), StatusOk);
            ASSERT_EQ(Primitives.ippiMirror_8u_AC4IR(s.Roi(), s.Step(), s.Size(), axis), StatusOk);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    // Axis 1 keeps the row; axes 0 and 2 take it from the mirrored row.
                    const int fromY = axis == 1 ? y : size.height - 1 - y;
                    // Axis 0 keeps the column; axes 1 and 2 take it from the mirrored column.
                    const int fromX = axis == 0 ? x : size.width - 1 - x;
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(d.At(x, y, c), s.Before(fromX, fromY, c)) << axis;
                        ASSERT_EQ(s.At(x, y, c), s.Before(fromX, fromY, c)) << axis;
                    }
                    ASSERT_EQ(s.At(x, y, 3), s.Before(x, y, 3)) << axis;
                }
            EXPECT_EQ(d.StrayWrite(3), "");
            EXPECT_EQ(s.StrayWrite(3), "");
        }
}

TEST(ImageMirrorTest, WorkedExamples) {
    // A 3 by 3 image with a 3-byte step. Axis 2 reverses rows and columns, which reverses all nine
    // bytes.
    std::uint8_t square[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(Primitives.ippiMirror_8u_C1IR(square, 3, ImageSize{3, 3}, 2), StatusOk);
    EXPECT_EQ(std::vector<std::uint8_t>(square, square + 9),
              (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    std::uint8_t pair[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two 4-byte pixels with axis 1. Bytes 0..2 swap between the pixels, while bytes 3 (4 and 8)
    // stay in place.
    ASSERT_EQ(Primitives.ippiMirror_8u_AC4IR(pair, 8, ImageSize{2, 1}, 1), StatusOk);
    EXPECT_EQ(std::vector<std::uint8_t>(pair, pair + 8), (std::vector<std::uint8_t>{5, 6, 7, 4, 1, 2, 3, 8}));
    // Steps are not tested: a step of 0 with axis 0 runs.
    std::uint8_t row[3] = {1, 2, 3}, out[3] = {};
    // With step 0, both rows of the 1 by 2 image are the same 3 bytes, so swapping the rows leaves
    // out equal to row.
    EXPECT_EQ(Primitives.ippiMirror_8u_C3R(row, 0, out, 0, ImageSize{1, 2}, 0), StatusOk);
    EXPECT_EQ(out[2], 3);
}

struct MirrorArgs {
    const std::uint8_t* s;
    std::uint8_t* d;
    ImageSize size;
    std::int32_t axis;
};

TEST(ImageMirrorTest, EachEntryKeepsItsCheckOrder) {
    using F = TArgumentFault<MirrorArgs>;
    // The source and destination faults are built once and shared by every entry below.
    const F nullSource{"null source", [](MirrorArgs& x) { x.s = nullptr; }, StatusNullPointer};
    const F nullDst{"null destination", [](MirrorArgs& x) { x.d = nullptr; }, StatusNullPointer};
    const F width{"width 0", [](MirrorArgs& x) { x.size.width = 0; }, StatusBadSize};
    const F height{"height 0", [](MirrorArgs& x) { x.size.height = 0; }, StatusBadSize};
    const F axis3{"axis 3", [](MirrorArgs& x) { x.axis = 3; }, StatusBadMirrorAxis};
    const F axisNegative{"axis -1", [](MirrorArgs& x) { x.axis = -1; }, StatusBadMirrorAxis};
    const auto& t = Primitives;
    for (auto [name, entry, channels] : {std::tuple{"ippiMirror_8u_C1R", t.ippiMirror_8u_C1R, 1},
                                         std::tuple{"ippiMirror_8u_C3R", t.ippiMirror_8u_C3R, 3},
                                         std::tuple{"ippiMirror_8u_C4R", t.ippiMirror_8u_C4R, 4},
                                         std::tuple{"ippiMirror_8u_AC4R", t.ippiMirror_8u_AC4R, 4}}) {
        TGuardedImage s(4, 3, channels, 1), d(4, 3, channels, 2);
        // Axis 1 is the starting axis, and each fault replaces one field of it.
        ExpectCheckOrder(name, MirrorArgs{s.Roi(), d.Roi(), d.Size(), 1},
                         {nullSource, nullDst, width, height, axis3, axisNegative},
                         [&](const MirrorArgs& x) { return entry(x.s, s.Step(), x.d, d.Step(), x.size, x.axis); },
                         [&] { return d.Untouched(); });
    }
    std::vector<std::uint16_t> s16(12, 1), d16(12, 2);
    const std::vector<std::uint16_t> d16Before = d16;
    // The 16-bit list has no axis -1 fault.
    ExpectCheckOrder("ippiMirror_16u_C1R",
                     MirrorArgs{reinterpret_cast<const std::uint8_t*>(s16.data()),
                                reinterpret_cast<std::uint8_t*>(d16.data()), ImageSize{4, 3}, 1},
                     {nullSource, nullDst, width, height, axis3},
                     [&](const MirrorArgs& x) {
                         // The lambda maps non-null pointers back to the 16-bit buffers. A step of
                         // 8 bytes covers the 4 elements of a row.
                         return t.ippiMirror_16u_C1R(x.s ? s16.data() : nullptr, 8, x.d ? d16.data() : nullptr, 8,
                                                     x.size, x.axis);
                     },
                     [&] { return d16 == d16Before; });
    for (auto [name, entry, channels] :
         {std::tuple{"ippiMirror_8u_C1IR", t.ippiMirror_8u_C1IR, 1}, std::tuple{"ippiMirror_8u_C3IR", t.ippiMirror_8u_C3IR, 3},
          std::tuple{"ippiMirror_8u_C4IR", t.ippiMirror_8u_C4IR, 4}, std::tuple{"ippiMirror_8u_AC4IR", t.ippiMirror_8u_AC4IR, 4}}) {
        TGuardedImage d(4, 3, channels, 5);
        // The in-place entries take no source, so the null-source fault is left out. Axis 2 is the
        // starting axis here.
        ExpectCheckOrder(name, MirrorArgs{nullptr, d.Roi(), d.Size(), 2}, {nullDst, width, height, axis3, axisNegative},
                         [&](const MirrorArgs& x) { return entry(x.d, d.Step(), x.size, x.axis); },
                         [&] { return d.Untouched(); });
    }
}

} // namespace
