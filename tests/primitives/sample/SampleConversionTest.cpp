// Sample fills, copies, width conversions and full-range scalings.
#include "primitives/signal/SampleConversion.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using reference::Guarded;

namespace {

// The start pointer is moved to an address that is 2 mod 4, so the 17-element fill begins half-way
// into a 32-bit word and, being odd, also ends mid-word. Every one of the 40 elements is then
// checked, so a stray write just before start or just past start + 17 shows as a nonzero value.
// The null call with length 0 gives the null-pointer status, so the pointer is tested before the
// length.
TEST(SampleFill, VectorFillFromAHalfAlignedAddressWritesExactlyTheCount) {
    Guarded<std::int16_t> buffer(40, 0);
    std::int16_t* start = buffer.data();
    // Addresses of int16_t are even, so this advances at most one element and leaves room for the
    // 17 written.
    while (reinterpret_cast<std::uintptr_t>(start) % 4 != 2)
        ++start;
    ASSERT_EQ(builtin::ippsSet_16s(-1234, start, 17), StatusOk);
    for (std::int16_t* p = buffer.data(); p < buffer.data() + 40; ++p)
        EXPECT_EQ(*p, (p >= start && p < start + 17) ? -1234 : 0);
    EXPECT_TRUE(buffer.GuardsIntact());
    EXPECT_EQ(builtin::ippsSet_16s(1, nullptr, 0), StatusNullPointer);
    EXPECT_EQ(builtin::ippsSet_16s(1, start, 0), StatusBadSize);
}

TEST(SampleFill, ImageFillsTestDestinationSizeThenStep) {
    std::vector<std::uint8_t> image(12, 0xEE);
    // Width 0 with step 0 gives BadSize and a null pointer with width 0 gives NullPointer, while a
    // valid size with step 0 gives BadStep, so the checks run pointer, then size, then step.
    EXPECT_EQ(builtin::ippiSet_8u_C1R(1, image.data(), 0, ImageSize{2, 2}), StatusBadStep);
    EXPECT_EQ(builtin::ippiSet_8u_C1R(1, image.data(), 0, ImageSize{0, 2}), StatusBadSize);
    EXPECT_EQ(builtin::ippiSet_8u_C1R(1, nullptr, 0, ImageSize{0, 2}), StatusNullPointer);
    EXPECT_EQ(builtin::ippiSet_16s_C1R(1, reinterpret_cast<std::int16_t*>(image.data()), 4,
                                       ImageSize{2, 0}),
              StatusBadSize);
    // None of the failing calls may touch the buffer.
    EXPECT_EQ(image, std::vector<std::uint8_t>(12, 0xEE));
    // The step is 4 bytes and the width is 3, so each of the 3 rows writes bytes 0 to 2 of its 4
    // and leaves indices 3, 7 and 11 at 0xEE.
    EXPECT_EQ(builtin::ippiSet_8u_C1R(7, image.data(), 4, ImageSize{3, 3}), StatusOk);
    EXPECT_EQ(image, (std::vector<std::uint8_t>{7, 7, 7, 0xEE, 7, 7, 7, 0xEE, 7, 7, 7, 0xEE}));
    // The 32-bit fill also serves packed 24-bit data as columns of words.
    std::vector<std::int32_t> words(9, 5);
    // Steps are in bytes: 12 bytes is three int32 words, so a width of 1 writes indices 0, 3 and 6
    // only.
    EXPECT_EQ(builtin::ippiSet_32s_C1R(-9, words.data(), 12, ImageSize{1, 3}), StatusOk);
    EXPECT_EQ(words, (std::vector<std::int32_t>{-9, 5, 5, -9, 5, 5, -9, 5, 5}));
}

// The source step of 4 bytes gives rows {1, 2}, {3, 4}, {5, 6}; each lands on dst[0..1], so the
// last row wins and dst[2] is never written.
TEST(SampleCopy, ImageCopiesTestNoStepsAndCopyRowByRow) {
    const std::vector<std::int16_t> src{1, 2, 3, 4, 5, 6};
    std::vector<std::int16_t> dst(3, 0);
    // A destination step of 0 copies every row onto the same memory.
    EXPECT_EQ(builtin::ippiCopy_16s_C1R(src.data(), 4, dst.data(), 0, ImageSize{2, 3}), StatusOk);
    EXPECT_EQ(dst, (std::vector<std::int16_t>{5, 6, 0}));
    std::vector<std::uint8_t> bytes(6, 0);
    const std::vector<std::uint8_t> from{9, 8, 7, 6, 5, 4};
    // Width 2 with step 3 copies bytes 0 to 1 and 3 to 4 and leaves bytes 2 and 5 at 0.
    EXPECT_EQ(builtin::ippiCopy_8u_C1R(from.data(), 3, bytes.data(), 3, ImageSize{2, 2}), StatusOk);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{9, 8, 0, 6, 5, 0}));
    // A null source with a 0 by 0 size still gives the null-pointer status, so pointers are tested
    // before the size.
    EXPECT_EQ(builtin::ippiCopy_8u_C1R(nullptr, 3, bytes.data(), 3, ImageSize{0, 0}),
              StatusNullPointer);
    EXPECT_EQ(builtin::ippiCopy_8u_C1R(from.data(), 3, bytes.data(), 3, ImageSize{0, 2}),
              StatusBadSize);
}

// With hint 1 ties go to even: 2.5 to 2, 3.5 to 4, 0.5 to 0, 1.5 to 2, 254.5 to 254. With hint 0
// the value is truncated: 3.9 to 3, 254.9 to 254. In both modes 300 and +inf give 255, and -0.3,
// -inf and NaN give 0.
TEST(SampleConvert, FloatToByteRoundingAndLimits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> src{255.0f, 300.0f, inf,  -0.3f,  0.0f,   nan,  2.5f,
                                 3.5f,   0.5f,   1.5f, 254.5f, 254.9f, 3.9f, -inf};
    std::vector<std::uint8_t> nearest(src.size()), truncated(src.size());
    const ImageSize size{static_cast<std::int32_t>(src.size()), 1};
    // A source step of 4 * width bytes is exactly one row of floats.
    ASSERT_EQ(builtin::ippiConvert_32f8u_C1R(src.data(), 4 * size.width, nearest.data(), size.width,
                                             size, 1),
              StatusOk);
    ASSERT_EQ(builtin::ippiConvert_32f8u_C1R(src.data(), 4 * size.width, truncated.data(),
                                             size.width, size, 0),
              StatusOk);
    EXPECT_EQ(nearest,
              (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 2, 4, 0, 2, 254, 255, 4, 0}));
    EXPECT_EQ(truncated,
              (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 2, 3, 0, 1, 254, 254, 3, 0}));
}

// Signed bytes are sign-extended, so -128 and -1 keep their values.
TEST(SampleConvert, WideningConversions) {
    const std::vector<std::int8_t> s8{-128, -1, 0, 127};
    std::vector<std::int16_t> s16(4);
    EXPECT_EQ(builtin::ippsConvert_8s16s(s8.data(), s16.data(), 4), StatusOk);
    EXPECT_EQ(s16, (std::vector<std::int16_t>{-128, -1, 0, 127}));
    EXPECT_EQ(builtin::ippsConvert_8s16s(nullptr, s16.data(), 0), StatusNullPointer);
    EXPECT_EQ(builtin::ippsConvert_8s16s(s8.data(), s16.data(), 0), StatusBadSize);
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint16_t> u16(256);
    std::vector<float> f(256);
    // Destination steps of 32 and 64 bytes are 16 elements each, so the 16 by 16 outputs are
    // contiguous and index i holds byte value i.
    ASSERT_EQ(builtin::ippiConvert_8u16u_C1R(bytes.data(), 16, u16.data(), 32, ImageSize{16, 16}),
              StatusOk);
    ASSERT_EQ(builtin::ippiConvert_8u32f_C1R(bytes.data(), 16, f.data(), 64, ImageSize{16, 16}),
              StatusOk);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(u16[i], i);
        EXPECT_EQ(f[i], static_cast<float>(i));
    }
}

// Contiguous rows are processed as one row; the result must not depend on
// whether the rows are contiguous.
TEST(SampleConvert, ContiguousAndPaddedRowsGiveTheSameSamples) {
    // Samples run from -20000 at y 0, x 0 to 16462 at y 4, x 6, so they cover negative, in-range
    // and over-range inputs. Each padded row has two spare int16 values.
    constexpr std::int32_t kWidth = 7, kHeight = 5;
    std::vector<std::int16_t> packed(kWidth * kHeight), padded((kWidth + 2) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            packed[y * kWidth + x] = padded[y * (kWidth + 2) + x] =
                static_cast<std::int16_t>(y * 9000 - 20000 + x * 77);
    // Each row of b has one spare byte preset to 0xEE, which must survive the scaling.
    std::vector<std::uint8_t> a(kWidth * kHeight), b((kWidth + 1) * kHeight, 0xEE);
    // Hints 1 and 2 select the two mappings compared in the exhaustive 16-bit test below.
    for (std::int32_t hint : {1, 2}) {
        ASSERT_EQ(builtin::ippiScale_16s8u_C1R(packed.data(), kWidth * 2, a.data(), kWidth,
                                               ImageSize{kWidth, kHeight}, hint),
                  StatusOk);
        ASSERT_EQ(builtin::ippiScale_16s8u_C1R(padded.data(), (kWidth + 2) * 2, b.data(),
                                               kWidth + 1, ImageSize{kWidth, kHeight}, hint),
                  StatusOk);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                EXPECT_EQ(a[y * kWidth + x], b[y * (kWidth + 1) + x]);
            EXPECT_EQ(b[y * (kWidth + 1) + kWidth], 0xEE);
        }
    }
}

// Each byte i maps to i * 257 - 32768 for 16 bits and to i * 16843009 - 2^31 for 32 bits. For
// example, i = 1 gives -32511 and -2130640639, and i = 255 gives 32767 and 2147483647, so both
// ends of each full range are reached.
TEST(SampleScale, FromBytesToTheFullRanges) {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    std::vector<std::int16_t> s16(256);
    std::vector<std::int32_t> s32(256);
    ASSERT_EQ(builtin::ippiScale_8u16s_C1R(bytes.data(), 256, s16.data(), 512, ImageSize{256, 1}),
              StatusOk);
    ASSERT_EQ(builtin::ippiScale_8u32s_C1R(bytes.data(), 256, s32.data(), 1024, ImageSize{256, 1}),
              StatusOk);
    EXPECT_EQ(s16[0], -32768);
    EXPECT_EQ(s16[1], -32511);
    EXPECT_EQ(s16[128], 128);
    EXPECT_EQ(s16[255], 32767);
    EXPECT_EQ(s32[0], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(s32[1], -2130640639);
    EXPECT_EQ(s32[255], std::numeric_limits<std::int32_t>::max());
    for (int i = 1; i < 256; ++i) {
        EXPECT_EQ(s16[i] - s16[i - 1], 257);
        EXPECT_EQ(static_cast<std::int64_t>(s32[i]) - s32[i - 1], 16843009);
    }
}

// The accurate mapping is the exact rounding of the full-range map; the
// fast one only shifts and differs from it by at most one.
TEST(SampleScale, SixteenBitsToBytesAccurateIsExactRounding) {
    // The step of 512 bytes is 256 int16 values, so the 256 by 256 image is all 65536 values in
    // ascending order.
    std::vector<std::int16_t> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<std::int16_t>(i - 32768);
    std::vector<std::uint8_t> accurate(65536), fast(65536);
    ASSERT_EQ(
        builtin::ippiScale_16s8u_C1R(all.data(), 512, accurate.data(), 256, ImageSize{256, 256}, 2),
        StatusOk);
    ASSERT_EQ(
        builtin::ippiScale_16s8u_C1R(all.data(), 512, fast.data(), 256, ImageSize{256, 256}, 1),
        StatusOk);
    for (int i = 0; i < 65536; ++i) {
        // Index i is x + 32768. At x = -1, 32767 / 257 is about 127.498, giving 127. At x = 0,
        // 32768 / 257 is about 127.502, giving 128.
        const auto exact = static_cast<std::int64_t>(reference::DivideRoundEven(i, 257));
        ASSERT_EQ(accurate[i], exact) << (i - 32768);
        ASSERT_LE(std::abs(int(fast[i]) - int(accurate[i])), 1) << (i - 32768);
    }
    // The fast form gives 128 for both -1 and 256 while the accurate form gives 127 at -1. This is
    // the off-by-one the loop allows.
    EXPECT_EQ(fast[32768 - 1], 128);   // -1
    EXPECT_EQ(fast[32768 + 256], 128); // 256
    EXPECT_EQ(fast[32768 + 257], 129); // 257
    EXPECT_EQ(fast[0], 0);
    EXPECT_EQ(fast[65535], 255);
    EXPECT_EQ(accurate[0], 0);
    EXPECT_EQ(accurate[32768], 128);
    EXPECT_EQ(accurate[65535], 255);
}

TEST(SampleScale, ThirtyTwoBitsToBytes) {
    std::vector<std::int32_t> src{std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 16843009,
                                  std::numeric_limits<std::int32_t>::max()};
    // The sweep steps by 9999991 from INT32_MIN up to INT32_MAX and adds points across the whole
    // range.
    for (std::int64_t v = -2147483648LL; v <= 2147483647LL; v += 9999991)
        src.push_back(static_cast<std::int32_t>(v));
    const ImageSize size{static_cast<std::int32_t>(src.size()), 1};
    std::vector<std::uint8_t> accurate(src.size()), fast(src.size());
    ASSERT_EQ(builtin::ippiScale_32s8u_C1R(src.data(), 4 * size.width, accurate.data(), size.width,
                                           size, 2),
              StatusOk);
    ASSERT_EQ(
        builtin::ippiScale_32s8u_C1R(src.data(), 4 * size.width, fast.data(), size.width, size, 0),
        StatusOk);
    for (std::size_t i = 0; i < src.size(); ++i) {
        // floor((x + 2^31) / 16843009 + 1/2), exactly.
        const reference::Int128 num =
            2 * (static_cast<reference::Int128>(src[i]) + 2147483648LL) + 16843009;
        // This rounds halves upward. For x = 0, num is 4311810305 and 2 * 16843009 * 128 is
        // 4311810304, so the quotient is just over 128, matching fast[2].
        EXPECT_EQ(accurate[i], static_cast<int>(num / (2 * 16843009))) << src[i];
        EXPECT_LE(std::abs(int(fast[i]) - int(accurate[i])), 1) << src[i];
    }
    EXPECT_EQ(fast[0], 0);
    EXPECT_EQ(fast[2], 128);
    EXPECT_EQ(fast[5], 255);
}

TEST(SampleConvertChecks, PointersThenSizesThenSteps) {
    std::vector<std::uint8_t> b(8, 3);
    std::vector<std::int16_t> w(8, 3);
    std::vector<float> f(8, 3);
    // Each call runs while the array is built, and its status is recorded for ExpectStatuses to
    // compare. The null source case passes size 0 and steps 0 yet expects NullPointer. The width 0
    // case passes step 0 yet expects BadSize.
    const reference::StatusCase cases[] = {
        {"null source",
         builtin::ippiConvert_8u16u_C1R(nullptr, 0, reinterpret_cast<std::uint16_t*>(w.data()), 0,
                                        ImageSize{0, 0}),
         StatusNullPointer},
        {"null destination",
         builtin::ippiConvert_32f8u_C1R(f.data(), 4, nullptr, 1, ImageSize{1, 1}, 1),
         StatusNullPointer},
        {"width 0", builtin::ippiConvert_8u32f_C1R(b.data(), 0, f.data(), 0, ImageSize{0, 1}),
         StatusBadSize},
        {"height 0", builtin::ippiScale_8u16s_C1R(b.data(), 0, w.data(), 0, ImageSize{1, 0}),
         StatusBadSize},
        {"source step 0",
         builtin::ippiScale_16s8u_C1R(w.data(), 0, b.data(), 8, ImageSize{1, 1}, 1), StatusBadStep},
        {"destination step 0",
         builtin::ippiScale_8u32s_C1R(b.data(), 8, reinterpret_cast<std::int32_t*>(f.data()), 0,
                                      ImageSize{1, 1}),
         StatusBadStep},
        {"negative step",
         builtin::ippiScale_32s8u_C1R(reinterpret_cast<std::int32_t*>(f.data()), -4, b.data(), 8,
                                      ImageSize{1, 1}, 2),
         StatusBadStep},
    };
    reference::ExpectStatuses(cases);
    // The buffers keep their fill of 3, so no failing call wrote to them.
    EXPECT_EQ(b, std::vector<std::uint8_t>(8, 3));
    EXPECT_EQ(w, std::vector<std::int16_t>(8, 3));
    EXPECT_EQ(f, std::vector<float>(8, 3));
}

} // namespace
