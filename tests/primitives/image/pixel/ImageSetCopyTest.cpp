// Channel fills and copies across layouts: every copy against a per-pixel
// reference on padded and on contiguous rows (the one-long-row path), the
// planar copies against OpenCV's split and merge, channel-of-interest
// pointers, canaries, the byte swap and each entry's check order; the
// shuffle bodies of the planar row loops against the plain loops.
#include "primitives/image/pixel/ImageSetCopyPlanarRows.h"
#include "tests/primitives/image/ImageOpenCvSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/GuardPage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Binds the built-in primitive table and checks its fill, copy, split, merge and byte-swap entries
// against references the test computes itself. One CopyRow table drives the padded-image test, the
// contiguous-buffer test and the copy check-order faults. Planar tests build plane pointer arrays
// with Planes and compare either with cv::merge and cv::split, or with byte-by-byte reference
// loops run on a copy of the same buffer. The last test calls the planar_rows row functions
// directly. It compares the vector bodies with the plain loops on rows that end against a guard
// page.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using CopyEntry = decltype(PrimitiveDispatchTable::ippiCopy_8u_C3R);

// A copy moves `count` bytes of every pixel, starting at channel `from` of
// the source and channel `to` of the destination (channel-of-interest
// pointers), and writes nothing else.
struct CopyRow {
    const char* name;
    CopyEntry entry;
    // srcChannels and dstChannels are bytes per pixel of the two images. For k in 0..count-1,
    // source channel from+k lands in destination channel to+k. For example, ippiCopy_8u_C1C4R (1,
    // 4, 1, 0, 3) changes only destination channel 3.
    int srcChannels, dstChannels, count, from, to;
};

// The same list feeds three tests, so a new entry added here is checked for bytes, the contiguous
// path and argument checks at once.
std::vector<CopyRow> CopyRows() {
    const auto& t = Primitives;
    return {
        {"ippiCopy_8u_C3R", t.ippiCopy_8u_C3R, 3, 3, 3, 0, 0},
        {"ippiCopy_8u_AC4R", t.ippiCopy_8u_AC4R, 4, 4, 3, 0, 0},
        {"ippiCopy_8u_C4CR", t.ippiCopy_8u_C4CR, 4, 4, 1, 2, 2},
        {"ippiCopy_8u_C1C3R", t.ippiCopy_8u_C1C3R, 1, 3, 1, 0, 1},
        {"ippiCopy_8u_C1C4R", t.ippiCopy_8u_C1C4R, 1, 4, 1, 0, 3},
        {"ippiCopy_8u_C3C1R", t.ippiCopy_8u_C3C1R, 3, 1, 1, 2, 0},
        {"ippiCopy_8u_C4C1R", t.ippiCopy_8u_C4C1R, 4, 1, 1, 1, 0},
        {"ippiCopy_8u_C3AC4R", t.ippiCopy_8u_C3AC4R, 3, 4, 3, 0, 0},
        {"ippiCopy_8u_AC4C3R", t.ippiCopy_8u_AC4C3R, 4, 3, 3, 0, 0},
    };
}

// Destination byte (x, c) after the copy: the source's byte or its own.
std::uint8_t Expected(const CopyRow& row, const TGuardedImage& s, const TGuardedImage& d, int x, int y, int c) {
    // k is the destination channel's place within the copied run. For ippiCopy_8u_C4CR (count 1,
    // from 2, to 2), c = 2 gives k = 0 and the source's channel 2. Channels 0, 1 and 3 give k
    // outside [0, 1), so the destination keeps its prior byte.
    const int k = c - row.to;
    return k >= 0 && k < row.count ? s.Before(x, y, row.from + k) : d.Before(x, y, c);
}

TEST(ImageSetCopyTest, CopiesMoveTheirBytesAndNothingElse) {
    // The seed advances per image, so source and destination differ and each width gets a fresh
    // pair.
    std::uint32_t seed = 1;
    for (const CopyRow& row : CopyRows())
        for (int width : {1, 2, 7, 33}) {
            TGuardedImage s(width, 4, row.srcChannels, seed++), d(width, 4, row.dstChannels, seed++);
            // The pointers are offset by from and to, matching Expected, which reads source
            // channel from+k and checks destination channel to+k.
            ASSERT_EQ(row.entry(s.Roi() + row.from, s.Step(), d.Roi() + row.to, d.Step(), d.Size()), StatusOk)
                << row.name;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < row.dstChannels; ++c)
                        ASSERT_EQ(d.At(x, y, c), Expected(row, s, d, x, y, c)) << row.name << " width " << width;
            // StrayWrite is given the destination's channel count, and an empty string is the pass
            // condition. The source must also stay unchanged, because a copy only reads it.
            EXPECT_EQ(d.StrayWrite(row.dstChannels), "") << row.name;
            EXPECT_TRUE(s.Untouched()) << row.name;
        }
}

// Rows without gaps on both sides are copied as one long row: same bytes,
// and nothing written past the last row.
TEST(ImageSetCopyTest, ContiguousRowsGiveTheSameBytes) {
    // Steps equal width times channels, so rows abut with no padding on either side.
    const int w = 5, h = 3;
    for (const CopyRow& row : CopyRows()) {
        std::vector<std::uint8_t> s(static_cast<std::size_t>(w * h * row.srcChannels));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::uint8_t>(7 * i + 3);
        // Eight 0xEE bytes past w*h*dstChannels catch a write beyond the last row. Channels
        // outside the copied run must also stay 0xEE.
        std::vector<std::uint8_t> d(static_cast<std::size_t>(w * h * row.dstChannels + 8), 0xEE);
        ASSERT_EQ(row.entry(s.data() + row.from, w * row.srcChannels, d.data() + row.to, w * row.dstChannels,
                            ImageSize{w, h}),
                  StatusOk);
        for (int p = 0; p < w * h; ++p)
            for (int c = 0; c < row.dstChannels; ++c) {
                const int k = c - row.to;
                const std::uint8_t expected = k >= 0 && k < row.count ? s[p * row.srcChannels + row.from + k] : 0xEE;
                ASSERT_EQ(d[p * row.dstChannels + c], expected) << row.name << " pixel " << p;
            }
        for (std::size_t i = static_cast<std::size_t>(w * h * row.dstChannels); i < d.size(); ++i)
            ASSERT_EQ(d[i], 0xEE) << row.name;
    }
}

// Collects each plane's ROI pointer in plane order, giving the array the planar entries take. The
// returned vector must outlive any call that uses its data().
std::vector<std::uint8_t*> Planes(std::vector<TGuardedImage>& planes) {
    std::vector<std::uint8_t*> pointers;
    for (TGuardedImage& p : planes)
        pointers.push_back(p.Roi());
    return pointers;
}

TEST(ImageSetCopyTest, PlanarCopiesAgreeWithOpenCvSplitAndMerge) {
    std::uint32_t seed = 50;
    for (int width : {1, 7, 33}) {
        // Guarded planes of one step (the planes share the step).
        std::vector<TGuardedImage> planes;
        // All four planes are built with one seed so that they share a step, because the planar
        // entries take a single planeStep. Their pixels are then overwritten from differently
        // seeded images.
        for (int c = 0; c < 4; ++c)
            planes.emplace_back(width, 3, 1, seed * 3); // equal seeds give equal steps
        for (int c = 0; c < 4; ++c) {
            TGuardedImage other(width, 3, 1, seed++ + 1000);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    planes[c].At(x, y, 0) = other.At(x, y, 0);
            // Snapshot is taken after the refill, so the later Mismatch and StrayWrite checks on
            // this plane work from the refilled bytes.
            planes[c].Snapshot();
        }
        const std::vector<std::uint8_t*> p = Planes(planes);
        const std::int32_t planeStep = planes[0].Step();

        TGuardedImage c3(width, 3, 3, seed++);
        // The merge reads only planes 0 to 2, so the reference merges views of those same three
        // planes.
        ASSERT_EQ(Primitives.ippiCopy_8u_P3C3R(p.data(), planeStep, c3.Roi(), c3.Step(), c3.Size()), StatusOk);
        cv::Mat merged;
        cv::merge(std::vector<cv::Mat>{View(planes[0]), View(planes[1]), View(planes[2])}, merged);
        EXPECT_EQ(Mismatch(c3, merged), "") << width;
        EXPECT_EQ(c3.StrayWrite(3), "");

        for (int channels : {3, 4}) {
            TGuardedImage src(width, 3, channels, seed++);
            // Both splits write into one four-plane array; the three-channel split must leave
            // plane 3 alone.
            const auto entry = channels == 3 ? Primitives.ippiCopy_8u_C3P3R : Primitives.ippiCopy_8u_C4P4R;
            ASSERT_EQ(entry(src.Roi(), src.Step(), p.data(), planeStep, src.Size()), StatusOk);
            std::vector<cv::Mat> split;
            cv::split(View(src), split);
            for (int c = 0; c < 4; ++c) {
                if (c < channels) {
                    EXPECT_EQ(Mismatch(planes[c], split[c]), "") << "C" << channels << " plane " << c;
                }
                // A plane the split should not write (plane 3 for C3) is checked with zero
                // channels.
                EXPECT_EQ(planes[c].StrayWrite(c < channels ? 1 : 0), "") << "C" << channels << " plane " << c;
                // The new snapshot makes the next split's stray-write check start from what this
                // split wrote.
                planes[c].Snapshot();
            }
        }
    }
}

// Splits this large stream their planes; plane rows of an odd step start
// at every alignment, so rows run streamed, with a plain head, or cached.
TEST(ImageSetCopyTest, LargeFourChannelSplitsAgreeWithOpenCv) {
    const int w = 2049, h = 2049;
    // 4*2049*2049 bytes is asserted to reach kStreamedPlaneBytes, so the split takes its streamed
    // path.
    ASSERT_GE(static_cast<std::size_t>(4 * w * h), image_set_copy::planar_rows::kStreamedPlaneBytes);
    cv::Mat src(h, w, CV_8UC4);
    cv::randu(src, 0, 256);
    // planeStep = 2049 + 13 = 2062, so plane row y starts at byte y*2062 and its alignment shifts
    // from row to row. Each plane is prefilled with its index c, so the 13 padding bytes per row
    // must still hold c afterwards.
    const int planeStep = w + 13;
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 4; ++c)
        planes.emplace_back(h, planeStep, CV_8UC1, cv::Scalar(c));
    std::uint8_t* const p[4] = {planes[0].data, planes[1].data, planes[2].data, planes[3].data};
    ASSERT_EQ(Primitives.ippiCopy_8u_C4P4R(src.data, static_cast<std::int32_t>(src.step), p, planeStep, ImageSize{w, h}),
              StatusOk);
    std::vector<cv::Mat> split;
    cv::split(src, split);
    for (int c = 0; c < 4; ++c) {
        // A NORM_INF of 0 means the w written columns equal cv::split exactly. A zero count of
        // padding bytes != c shows the padding was never written.
        EXPECT_EQ(cv::norm(planes[c].colRange(0, w), split[c], cv::NORM_INF), 0) << "plane " << c;
        EXPECT_EQ(cv::countNonZero(planes[c].colRange(w, planeStep) != c), 0) << "plane " << c;
    }
}

TEST(ImageSetCopyTest, ContiguousPlanesGiveTheSameBytes) {
    const int w = 5, h = 4;
    std::vector<std::uint8_t> plane[3];
    // Plane c holds i*3+c at pixel i, so after merging, interleaved byte 3*i+c must equal its own
    // index. The merged buffer therefore reads 0, 1, 2, ... 59 for 20 pixels.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < w * h; ++i)
            plane[c].push_back(static_cast<std::uint8_t>(i * 3 + c));
    const std::uint8_t* const src[3] = {plane[0].data(), plane[1].data(), plane[2].data()};
    // Four trailing 0xEE bytes; only the last is checked, as a write past the 60 pixel bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(3 * w * h) + 4, 0xEE);
    ASSERT_EQ(Primitives.ippiCopy_8u_P3C3R(src, w, pixels.data(), 3 * w, ImageSize{w, h}), StatusOk);
    for (int i = 0; i < 3 * w * h; ++i)
        ASSERT_EQ(pixels[i], i);
    EXPECT_EQ(pixels.back(), 0xEE);
    std::vector<std::uint8_t> back[3];
    for (auto& b : back)
        b.assign(static_cast<std::size_t>(w * h) + 4, 0xEE);
    std::uint8_t* const dst[3] = {back[0].data(), back[1].data(), back[2].data()};
    // Splitting the merged pixels back with plane step w must reproduce the original planes, which
    // also runs the contiguous path on the splitting side.
    ASSERT_EQ(Primitives.ippiCopy_8u_C3P3R(pixels.data(), 3 * w, dst, w, ImageSize{w, h}), StatusOk);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(std::vector<std::uint8_t>(back[c].begin(), back[c].begin() + w * h), plane[c]) << c;
        EXPECT_EQ(back[c].back(), 0xEE);
    }
}

// Planar copies inside one buffer: the source, the planes and the pixel
// image at offsets that overlap in various ways or not at all. The result
// must equal the byte-by-byte reference in the entry's order: per row plane
// 0 over the whole row, then plane 1, ... when splitting; pixel by pixel
// when merging. Widths are long enough for vector loops to run.
struct PlanarLayout {
    const char* name;
    int pixels;      // offset of the pixel image
    int plane[4];    // offsets of the planes
    int pixelStep, planeStep, width, height;
};

// Writes in the order the split entry must: each row, plane 0 over the whole row, then plane 1 and
// so on. It reads b as already modified, so when a plane overlaps the pixel row, earlier writes
// feed later reads just as they would in the entry.
void SplitReference(std::vector<std::uint8_t>& b, const PlanarLayout& l, int channels) {
    for (int y = 0; y < l.height; ++y)
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < l.width; ++j)
                b[static_cast<std::size_t>(l.plane[c] + y * l.planeStep + j)] =
                    b[static_cast<std::size_t>(l.pixels + y * l.pixelStep + channels * j + c)];
}

// Merges pixel by pixel, channel 0 to 2, again reading the partly written buffer, so overlaps
// resolve in the merge entry's order.
void MergeReference(std::vector<std::uint8_t>& b, const PlanarLayout& l) {
    for (int y = 0; y < l.height; ++y)
        for (int j = 0; j < l.width; ++j)
            for (int c = 0; c < 3; ++c)
                b[static_cast<std::size_t>(l.pixels + y * l.pixelStep + 3 * j + c)] =
                    b[static_cast<std::size_t>(l.plane[c] + y * l.planeStep + j)];
}

TEST(ImageSetCopyTest, OverlappingPlanarCopiesKeepTheirWriteOrder) {
    const int w = 70;
    // Example, "plane 1 over the row's end": plane 1 starts at 2w = 140, inside pixel row 0 (bytes
    // 0..209 for C3). Writing plane 1 therefore overwrites pixel bytes that plane 2 then reads,
    // and the result depends on that order.
    const std::vector<PlanarLayout> layouts = {
        {"apart, padded rows", 0, {1000, 1250, 1500, 1750}, 4 * w + 5, w + 3, w, 3},
        {"apart, contiguous rows", 0, {1000, 1000 + 2 * w, 1000 + 4 * w, 1000 + 6 * w}, 4 * w, w, w, 2},
        {"plane 0 on the pixels", 0, {0, 1200, 1400, 1600}, 4 * w, w, w, 2},
        {"plane 0 inside the pixel row", 0, {5, 1200, 1400, 1600}, 4 * w, 300, w, 2},
        {"plane 1 over the row's end", 0, {1000, 2 * w, 1400, 1600}, 4 * w, 300, w, 2},
        {"planes 0 and 1 overlap", 0, {1000, 1000 + w / 2, 1400, 1600}, 4 * w, 300, w, 2},
        {"planes 2 and 3 overlap", 0, {1000, 1200, 1400, 1400 + 3}, 4 * w, 300, w, 2},
        {"planes on the next pixel row", 0, {4 * w, 4 * w + w, 4 * w + 2 * w, 4 * w + 3 * w}, 4 * w, 4 * w, w, 2},
        {"pixels after the planes", 600, {560, 1200, 1400, 1600}, 4 * w, 300, w, 2},
    };
    std::vector<std::uint8_t> fresh(2048);
    for (std::size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    for (const PlanarLayout& l : layouts) {
        for (int channels : {3, 4}) {
            // Each layout and channel count starts from the same fresh bytes, with the reference
            // applied to a separate copy.
            std::vector<std::uint8_t> got = fresh, expected = fresh;
            std::uint8_t* const planes[4] = {got.data() + l.plane[0], got.data() + l.plane[1],
                                             got.data() + l.plane[2], got.data() + l.plane[3]};
            const auto entry = channels == 3 ? Primitives.ippiCopy_8u_C3P3R : Primitives.ippiCopy_8u_C4P4R;
            ASSERT_EQ(entry(got.data() + l.pixels, l.pixelStep, planes, l.planeStep, ImageSize{l.width, l.height}),
                      StatusOk);
            SplitReference(expected, l, channels);
            // Comparing the whole 2048-byte buffer also catches a write outside the planes and
            // pixel rows.
            EXPECT_EQ(got, expected) << l.name << ", split C" << channels;
        }
        std::vector<std::uint8_t> got = fresh, expected = fresh;
        const std::uint8_t* const planes[3] = {got.data() + l.plane[0], got.data() + l.plane[1],
                                               got.data() + l.plane[2]};
        ASSERT_EQ(Primitives.ippiCopy_8u_P3C3R(planes, l.planeStep, got.data() + l.pixels, l.pixelStep,
                                               ImageSize{l.width, l.height}),
                  StatusOk);
        MergeReference(expected, l);
        EXPECT_EQ(got, expected) << l.name << ", merge";
    }
}

TEST(ImageSetCopyTest, ChannelFillsWriteOnlyTheirChannel) {
    for (auto [name, entry, channels] : {std::tuple{"ippiSet_8u_C3CR", Primitives.ippiSet_8u_C3CR, 3},
                                         std::tuple{"ippiSet_8u_C4CR", Primitives.ippiSet_8u_C4CR, 4}})
        for (int width : {1, 6, 17}) {
            TGuardedImage d(width, 3, channels, static_cast<std::uint32_t>(width + channels));
            // Roi()+1 points the fill at channel 1. Only that channel may become 0xA5, and the
            // other channels keep their earlier bytes.
            ASSERT_EQ(entry(0xA5, d.Roi() + 1, d.Step(), d.Size()), StatusOk) << name;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(d.At(x, y, c), c == 1 ? 0xA5 : d.Before(x, y, c)) << name;
            EXPECT_EQ(d.StrayWrite(channels), "") << name;
        }
}

TEST(ImageSetCopyTest, SwapBytesExchangesTheBytesOfEveryElement) {
    // 0x1234 must become 0x3412. 0x0000 and 0xFFFF are their own swaps, so they show that nothing
    // else changes.
    std::vector<std::uint16_t> v = {0x1234, 0x00FF, 0xAB00, 0x0000, 0xFFFF};
    ASSERT_EQ(Primitives.ippsSwapBytes_16u_I(v.data(), static_cast<std::int32_t>(v.size())), StatusOk);
    EXPECT_EQ(v, (std::vector<std::uint16_t>{0x3412, 0xFF00, 0x00AB, 0x0000, 0xFFFF}));
    // A length of 0 gives StatusBadSize with a real pointer, but StatusNullPointer with nullptr,
    // so the pointer is checked first. v[0] still holding 0x3412 shows the failing calls wrote
    // nothing.
    EXPECT_EQ(Primitives.ippsSwapBytes_16u_I(v.data(), 0), StatusBadSize);
    EXPECT_EQ(Primitives.ippsSwapBytes_16u_I(nullptr, 0), StatusNullPointer);
    EXPECT_EQ(v[0], 0x3412);
}

// Only the pointer, step and size are varied; the fill value stays fixed at 9 in the call.
struct SetArgs {
    std::uint8_t* d;
    std::int32_t step;
    ImageSize size;
};
struct CopyArgs {
    const std::uint8_t* s;
    std::uint8_t* d;
    ImageSize size;
};
// Flags rather than pointers, because the call lambda rebuilds the plane array from the live
// images on each call.
struct PlanarArgs {
    bool nullArray;
    int nullPlane; // -1: none
    bool nullPixels;
    ImageSize size;
};

TEST(ImageSetCopyTest, EachEntryKeepsItsCheckOrder) {
    using SF = TArgumentFault<SetArgs>;
    // Listed in the order the fill entries must report them: pointer, then size, then step.
    const std::vector<SF> setFaults = {
        {"null destination", [](SetArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"width 0", [](SetArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](SetArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"step 0", [](SetArgs& x) { x.step = 0; }, StatusBadStep},
        {"step -1", [](SetArgs& x) { x.step = -1; }, StatusBadStep},
    };
    for (auto [name, entry, channels] : {std::tuple{"ippiSet_8u_C3CR", Primitives.ippiSet_8u_C3CR, 3},
                                         std::tuple{"ippiSet_8u_C4CR", Primitives.ippiSet_8u_C4CR, 4}}) {
        TGuardedImage d(3, 2, channels, 5);
        ExpectCheckOrder(name, SetArgs{d.Roi(), d.Step(), d.Size()}, setFaults,
                         [&](const SetArgs& x) { return entry(9, x.d, x.step, x.size); },
                         [&] { return d.Untouched(); });
    }

    using CF = TArgumentFault<CopyArgs>;
    const std::vector<CF> copyFaults = {
        {"null source", [](CopyArgs& x) { x.s = nullptr; }, StatusNullPointer},
        {"null destination", [](CopyArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"width 0", [](CopyArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](CopyArgs& x) { x.size.height = 0; }, StatusBadSize},
    };
    for (const CopyRow& row : CopyRows()) {
        // Steps come from the images, since the copy faults vary only the pointers and the size.
        TGuardedImage s(3, 2, row.srcChannels, 6), d(3, 2, row.dstChannels, 7);
        ExpectCheckOrder(row.name, CopyArgs{s.Roi(), d.Roi(), d.Size()}, copyFaults,
                         [&](const CopyArgs& x) { return row.entry(x.s, s.Step(), x.d, d.Step(), x.size); },
                         [&] { return d.Untouched(); });
    }

    // Planar: the array or the pixel image, then each plane, then the size.
    using PF = TArgumentFault<PlanarArgs>;
    const std::vector<PF> planarFaults = {
        {"null plane array", [](PlanarArgs& x) { x.nullArray = true; }, StatusNullPointer},
        {"null pixel image", [](PlanarArgs& x) { x.nullPixels = true; }, StatusNullPointer},
        {"null second plane", [](PlanarArgs& x) { x.nullPlane = 1; }, StatusNullPointer},
        {"width 0", [](PlanarArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](PlanarArgs& x) { x.size.height = 0; }, StatusBadSize},
    };
    const PlanarArgs valid{false, -1, false, ImageSize{3, 2}};
    for (int channels : {3, 4}) {
        TGuardedImage pixels(3, 2, channels, 8);
        std::vector<TGuardedImage> planes;
        for (int c = 0; c < channels; ++c)
            planes.emplace_back(3, 2, 1, 9);
        const auto untouched = [&] {
            bool all = pixels.Untouched();
            for (const TGuardedImage& p : planes)
                all = all && p.Untouched();
            return all;
        };
        const auto call = [&](const PlanarArgs& x) {
            std::vector<std::uint8_t*> p = Planes(planes);
            if (x.nullPlane >= 0) p[static_cast<std::size_t>(x.nullPlane)] = nullptr;
            std::uint8_t* image = x.nullPixels ? nullptr : pixels.Roi();
            if (channels == 4)
                return Primitives.ippiCopy_8u_C4P4R(image, pixels.Step(), x.nullArray ? nullptr : p.data(),
                                                    planes[0].Step(), x.size);
            // For three channels, split and merge run on the same arguments and must return the
            // same status, so one fault list covers both entries.
            const PrimitiveStatus toPlanes = Primitives.ippiCopy_8u_C3P3R(
                image, pixels.Step(), x.nullArray ? nullptr : p.data(), planes[0].Step(), x.size);
            const std::uint8_t* const* in = x.nullArray ? nullptr : p.data();
            const PrimitiveStatus toPixels = Primitives.ippiCopy_8u_P3C3R(
                reinterpret_cast<const std::uint8_t* const*>(in), planes[0].Step(), image, pixels.Step(), x.size);
            EXPECT_EQ(toPlanes, toPixels);
            return toPlanes;
        };
        ExpectCheckOrder(channels == 3 ? "ippiCopy_8u_C3P3R and P3C3R" : "ippiCopy_8u_C4P4R", valid,
                         planarFaults, call, untouched);
    }
}

// The planar row loops: a row of pixels and its planes, each ending at an
// untouchable page (or `spare` bytes before it) with canary bytes before
// it, so a body that reads or writes past a row's end faults and one that
// writes outside its row shows.
namespace rows = image_set_copy::planar_rows;

// Places a row, plus spare bytes, at the very end of a guard page with kCanary bytes in front of
// it. Touching the byte after row plus spare faults; the leading bytes and the spare bytes act as
// canaries.
struct TEdgeRow {
    static constexpr std::size_t kCanary = 32;
    TGuardPage page;
    std::size_t bytes, spare;
    std::uint8_t* data;
    std::vector<std::uint8_t> start; // canaries and row as filled
    TEdgeRow(std::size_t rowBytes, std::uint32_t seed, std::size_t spareBytes = 0)
        : page(rowBytes + spareBytes + kCanary), bytes(rowBytes), spare(spareBytes),
          data(page.Last(rowBytes + spareBytes)) {
        std::mt19937 random(seed);
        // Canaries, row and spare bytes come from one seeded generator, and start keeps a copy of
        // them in address order.
        for (std::uint8_t* p = data - kCanary; p < data + bytes + spare; ++p)
            *p = static_cast<std::uint8_t>(random());
        start.assign(data - kCanary, data + bytes + spare);
    }
    bool CanariesIntact() const {
        // Compares the 32 leading bytes with the front of start and the spare bytes with its tail.
        // The row itself is checked by the caller.
        return std::equal(data - kCanary, data, start.begin()) &&
               std::equal(data + bytes, data + bytes + spare, start.end() - static_cast<std::ptrdiff_t>(spare));
    }
};

// One row loop in a common shape: pixels, planes, pixel count.
using PlanarRowLoop = void (*)(std::uint8_t*, std::uint8_t* const*, std::size_t);

struct PlanarRowCase {
    const char* name;
    int channels;
    bool toPlanes;
    // A spare of 1 ends plane 1's row one byte before the page edge, so its start differs by one
    // from the other planes' starts.
    std::size_t plane1Spare; // shifts plane 1 against the others
    // plain is the reference loop, shuffled is the AVX2 body (null unless installed below), and
    // chosen is the entry that picks a body.
    PlanarRowLoop plain, shuffled, chosen;
};

// Streamed four-channel splits run their blocks through streamed stores
// when all planes align alike, through cached stores otherwise.
std::vector<PlanarRowCase> PlanarRowCases() {
    const auto split4 = [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) {
        rows::DeinterleaveRow4Plain(s, p[0], p[1], p[2], p[3], n);
    };
    std::vector<PlanarRowCase> cases = {
        {"three channels to planes", 3, true, 0,
         [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) { rows::DeinterleaveRow3Plain(s, p[0], p[1], p[2], n); },
         nullptr,
         [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) { rows::DeinterleaveRow3(s, p[0], p[1], p[2], n); }},
        {"four channels to planes", 4, true, 0, split4, nullptr,
         [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) {
             rows::DeinterleaveRow4(s, p[0], p[1], p[2], p[3], n, false);
         }},
        {"four channels to planes, streamed", 4, true, 0, split4, nullptr,
         [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) {
             rows::DeinterleaveRow4(s, p[0], p[1], p[2], p[3], n, true);
         }},
        {"four channels to planes, streamed, planes aligned apart", 4, true, 1, split4, nullptr,
         [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) {
             rows::DeinterleaveRow4(s, p[0], p[1], p[2], p[3], n, true);
         }},
        {"planes to three channels", 3, false, 0,
         [](std::uint8_t* d, std::uint8_t* const* p, std::size_t n) { rows::InterleaveRow3Plain(p[0], p[1], p[2], d, n); },
         nullptr,
         [](std::uint8_t* d, std::uint8_t* const* p, std::size_t n) { rows::InterleaveRow3(p[0], p[1], p[2], d, n); }},
    };
#if PN_IMAGE_AVX2
    // The AVX2 bodies are installed only when the CPU reports avx2 at run time; otherwise only
    // chosen is run.
    if (__builtin_cpu_supports("avx2")) {
        cases[0].shuffled = [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) {
            rows::DeinterleaveRow3Shuffled(s, p[0], p[1], p[2], n);
        };
        cases[1].shuffled = [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) {
            rows::DeinterleaveRow4Shuffled<false>(s, p[0], p[1], p[2], p[3], n);
        };
        // Both streamed cases, planes aligned alike and apart, use the streamed template.
        cases[2].shuffled = cases[3].shuffled = [](std::uint8_t* s, std::uint8_t* const* p, std::size_t n) {
            rows::DeinterleaveRow4Shuffled<true>(s, p[0], p[1], p[2], p[3], n);
        };
        cases[4].shuffled = [](std::uint8_t* d, std::uint8_t* const* p, std::size_t n) {
            rows::InterleaveRow3Shuffled(p[0], p[1], p[2], d, n);
        };
    }
#endif
    return cases;
}

// Widths around the blocks of 16 and 32 pixels: none, one or several whole
// blocks, and every remainder kind.
TEST(ImageSetCopyTest, ShuffleBodiesGiveThePlainLoopsBytesAndStayInTheirRows) {
    // 1921 = 60*32 + 1 leaves a one-pixel tail after sixty 32-pixel blocks; 1 and 2 have no whole
    // block at all.
    const std::size_t widths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97, 127, 160, 1921};
    for (const PlanarRowCase& row : PlanarRowCases())
        for (const PlanarRowLoop loop : {row.shuffled, row.chosen}) {
            if (!loop) continue;
            const char* body = loop == row.chosen ? "chosen body" : "shuffle body";
            for (const std::size_t n : widths) {
                const auto seed = static_cast<std::uint32_t>(n * 8 + static_cast<std::size_t>(row.channels));
                TEdgeRow pixels(n * static_cast<std::size_t>(row.channels), seed);
                std::deque<TEdgeRow> planes; // rows stay in place
                for (int c = 0; c < row.channels; ++c)
                    planes.emplace_back(n, seed + 1 + static_cast<std::uint32_t>(c), c == 1 ? row.plane1Spare : 0);
                // The reference: the plain loop on copies of the same bytes.
                std::vector<std::uint8_t> expectedPixels(pixels.data, pixels.data + n * static_cast<std::size_t>(row.channels));
                std::vector<std::vector<std::uint8_t>> expectedPlanes;
                std::vector<std::uint8_t*> expectedPlane, plane;
                for (TEdgeRow& p : planes) {
                    expectedPlanes.emplace_back(p.data, p.data + n);
                    plane.push_back(p.data);
                }
                for (auto& p : expectedPlanes)
                    expectedPlane.push_back(p.data());
                // The plain loop runs on vector copies. For splits it reads expectedPixels and
                // writes expectedPlanes, and for merges the reverse, so one comparison covers both
                // directions.
                row.plain(expectedPixels.data(), expectedPlane.data(), n);

                // Runs on the guard-page rows, where any read or write past a row's end faults
                // instead of passing silently.
                loop(pixels.data, plane.data(), n);
                const std::string where = std::string(row.name) + ", " + body + ", width " + std::to_string(n);
                EXPECT_TRUE(std::equal(expectedPixels.begin(), expectedPixels.end(), pixels.data)) << where;
                EXPECT_TRUE(pixels.CanariesIntact()) << where;
                for (std::size_t c = 0; c < planes.size(); ++c) {
                    EXPECT_TRUE(std::equal(expectedPlanes[c].begin(), expectedPlanes[c].end(), planes[c].data))
                        << where << ", plane " << c;
                    EXPECT_TRUE(planes[c].CanariesIntact()) << where << ", plane " << c;
                }
            }
        }
}

} // namespace
