// Bordered Sobel filters: OpenCV's copyMakeBorder + Sobel (CV_16S) for the
// five border rules, masks 3x3 and 5x5, images from 1x1 up and heights
// around the 16-row blocks; a work buffer of exactly the reported size and
// a source of exactly W x H bytes (under AddressSanitizer an over-run
// faults); the buffer sizes; the check orders.
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using BorderEntry = decltype(PrimitiveDispatchTable::ippiFilterSobelHorizBorder_8u16s_C1R);
using SizeEntry = decltype(PrimitiveDispatchTable::ippiFilterSobelHorizGetBufferSize_8u16s_C1R);

// Border type indices 0 to 4 map in this order onto OpenCV's constant, replicate, wrap,
// reflect-101 and reflect modes. Index 5 is refused (see the check-order test).
constexpr int kOpenCvBorder[5] = {cv::BORDER_CONSTANT, cv::BORDER_REPLICATE, cv::BORDER_WRAP, cv::BORDER_REFLECT_101,
                                  cv::BORDER_REFLECT};
// The value a destination sample keeps when the filter does not write it.
constexpr std::int16_t kGuard = -12345;

TEST(ImageSobelBorderTest, BothDirectionsEqualOpenCvForEveryBorderAndMask) {
    struct Direction {
        const char* name;
        BorderEntry entry;
        SizeEntry size;
        bool horizontal;
    } directions[] = {{"ippiFilterSobelHorizBorder_8u16s_C1R", Primitives.ippiFilterSobelHorizBorder_8u16s_C1R,
                       Primitives.ippiFilterSobelHorizGetBufferSize_8u16s_C1R, true},
                      {"ippiFilterSobelVertBorder_8u16s_C1R", Primitives.ippiFilterSobelVertBorder_8u16s_C1R,
                       Primitives.ippiFilterSobelVertGetBufferSize_8u16s_C1R, false}};
    const ImageSize sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 7}, {16, 17}, {23, 18}, {19, 19}, {40, 37}, {5, 70}};
    // A fixed seed makes any failing size and border constant reproducible.
    std::mt19937 random(130);
    for (const Direction& dir : directions)
        for (int mask : {33, 55})
            for (int type = 0; type < 5; ++type)
                for (ImageSize size : sizes) {
                    // Mask codes 33 and 55 give a border depth of 33 / 20 = 1 and 55 / 20 = 2, and
                    // an OpenCV aperture of 33 / 10 = 3 and 55 / 10 = 5.
                    const int h = mask / 20;
                    // A random border constant is passed to every border type; OpenCV uses its
                    // Scalar only for BORDER_CONSTANT.
                    const std::uint8_t value = static_cast<std::uint8_t>(random());
                    // A source of exactly W x H bytes, rows W apart.
                    cv::Mat src(size.height, size.width, CV_8UC1);
                    cv::randu(src, 0, 256);
                    // A heap copy that ends at the image's last byte, so any read past W x H
                    // leaves the allocation.
                    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[src.total()]);
                    std::copy(src.data, src.data + src.total(), exact.get());
                    std::int32_t bytes = 0;
                    ASSERT_EQ(dir.size(size, mask, &bytes), StatusOk);
                    // The work buffer has exactly the reported size, with no slack.
                    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(bytes)]);
                    const int pitch = size.width + 2; // two guard samples a row
                    std::vector<std::int16_t> dst(static_cast<std::size_t>(pitch) * size.height, kGuard);
                    // The step is in bytes: 2 * pitch for 16-bit samples.
                    ASSERT_EQ(dir.entry(exact.get(), size.width, dst.data(), 2 * pitch, size, mask, type, value,
                                        buffer.get()),
                              StatusOk);
                    cv::Mat padded, want;
                    // OpenCV filters the padded image, so output pixel (x, y) is read at (x + h, y
                    // + h) below.
                    cv::copyMakeBorder(src, padded, h, h, h, h, kOpenCvBorder[type], cv::Scalar(value));
                    if (dir.horizontal) {
                        // The horizontal entry is compared with a derivative along y (dx 0, dy 1).
                        cv::Sobel(padded, want, CV_16S, 0, 1, mask / 10);
                    } else {
                        // The vertical entry is compared with the derivative along x, negated.
                        cv::Sobel(padded, want, CV_16S, 1, 0, mask / 10);
                        want = -want;
                    }
                    std::string bad;
                    // Only the first mismatch is kept; the outer loop stops once bad is set.
                    for (int y = 0; y < size.height && bad.empty(); ++y)
                        for (int x = 0; x < pitch; ++x) {
                            const int got = dst[static_cast<std::size_t>(y) * pitch + x];
                            // The two columns past the width must still hold kGuard.
                            const int expected = x < size.width ? want.at<std::int16_t>(y + h, x + h) : kGuard;
                            if (got != expected) {
                                bad = std::to_string(x) + "," + std::to_string(y) + ": got " + std::to_string(got) +
                                      ", want " + std::to_string(expected);
                                break;
                            }
                        }
                    EXPECT_EQ(bad, "") << dir.name << " mask " << mask << " border " << type << " size "
                                       << size.width << "x" << size.height;
                }
}

TEST(ImageSobelBorderTest, BufferSizesDependOnTheWidthInSixteensOnly) {
    for (SizeEntry entry : {Primitives.ippiFilterSobelHorizGetBufferSize_8u16s_C1R,
                            Primitives.ippiFilterSobelVertGetBufferSize_8u16s_C1R}) {
        std::int32_t size = 0;
        // Widths 1, 7 and 16 give the same size, whatever the height (1000 or 1).
        for (int width : {1, 7, 16}) {
            ASSERT_EQ(entry({width, 1000}, 33, &size), StatusOk);
            EXPECT_EQ(size, 1044);
            ASSERT_EQ(entry({width, 1}, 55, &size), StatusOk);
            EXPECT_EQ(size, 1212);
        }
        ASSERT_EQ(entry({17, 3}, 33, &size), StatusOk);
        // Width 17 gives 42 * 32 + 372, the same as a width of 32. 1920 is already a multiple of
        // 16.
        EXPECT_EQ(size, 42 * 32 + 372);
        ASSERT_EQ(entry({1920, 3}, 55, &size), StatusOk);
        EXPECT_EQ(size, 50 * 1920 + 412);
        // At width 1 << 30 the size would not fit in 32 bits, so it is refused.
        EXPECT_EQ(entry({1 << 30, 1}, 55, &size), StatusBadSize) << "a size past the 32-bit range";
    }
}

struct Args {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::int16_t* d;
    std::int32_t dStep;
    ImageSize size;
    std::int32_t mask, type;
    std::uint8_t* buffer;
};

TEST(ImageSobelBorderTest, ChecksComeInOrderAndWriteNothing) {
    std::uint8_t src[16] = {};
    std::vector<std::uint8_t> buffer(2048);
    std::vector<std::int16_t> dst(16, kGuard);
    // A 4x4 image with the smallest steps (4 source bytes, 8 destination bytes), a 3x3 mask and
    // border type 1.
    const Args valid{src, 4, dst.data(), 8, {4, 4}, 33, 1, buffer.data()};
    const std::vector<TArgumentFault<Args>> faults = {
        {"null buffer", [](Args& a) { a.buffer = nullptr; }, StatusNullPointer},
        {"zero height", [](Args& a) { a.size.height = 0; }, StatusBadSize},
        {"source step below W", [](Args& a) { a.sStep = 3; }, StatusBadStep},
        {"odd destination step", [](Args& a) { a.dStep = 9; }, StatusBadStepAlignment},
        {"border type 5", [](Args& a) { a.type = 5; }, StatusBadBorder},
        {"mask 44", [](Args& a) { a.mask = 44; }, StatusBadMaskSize},
    };
    // True only while no destination sample has changed from kGuard.
    const auto untouched = [&] {
        for (std::int16_t v : dst)
            if (v != kGuard) return false;
        return true;
    };
    for (BorderEntry entry : {Primitives.ippiFilterSobelHorizBorder_8u16s_C1R, Primitives.ippiFilterSobelVertBorder_8u16s_C1R})
        ExpectCheckOrder(
            "bordered Sobel", valid, faults,
            [&](const Args& a) { return entry(a.s, a.sStep, a.d, a.dStep, a.size, a.mask, a.type, 0, a.buffer); },
            untouched);
    // A step of 7 is both odd and below 8. The step-size status wins, so the size check comes
    // before the alignment check.
    EXPECT_EQ(Primitives.ippiFilterSobelHorizBorder_8u16s_C1R(src, 4, dst.data(), 7, {4, 4}, 33, 1, 0, buffer.data()),
              StatusBadStep)
        << "a destination step below 2 W fails before its alignment";

    struct SizeArgs {
        ImageSize size;
        std::int32_t mask;
        std::int32_t* out;
    };
    // -1 is a marker; every bad call must leave it as it is.
    std::int32_t out = -1;
    const std::vector<TArgumentFault<SizeArgs>> sizeFaults = {
        {"null size", [](SizeArgs& a) { a.out = nullptr; }, StatusNullPointer},
        {"zero width", [](SizeArgs& a) { a.size.width = 0; }, StatusBadSize},
        {"mask 53", [](SizeArgs& a) { a.mask = 53; }, StatusBadMaskSize},
    };
    ExpectCheckOrder(
        "ippiFilterSobelVertGetBufferSize_8u16s_C1R", SizeArgs{{4, 4}, 55, &out}, sizeFaults,
        [](const SizeArgs& a) { return Primitives.ippiFilterSobelVertGetBufferSize_8u16s_C1R(a.size, a.mask, a.out); },
        [&] { return out == -1; });
}

} // namespace
