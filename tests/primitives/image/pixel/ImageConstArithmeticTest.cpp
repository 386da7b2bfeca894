// Arithmetic with a constant pixel: the exact rule for every sample,
// constant and scale factor, every layout on guarded images, the fills past
// the zero limit, the -10 of the divisions (written region for C3 and C4,
// untouched image for AC4), the worked cases and each entry's check order.
#include "tests/primitives/image/ImageTestSupport.h"

#include "primitives/image/pixel/ImageConstArithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Binds the built-in primitives, then checks each in-place constant entry against
// ExpectedArithmetic with the constant as its first operand. Rows gives each entry its operation,
// its bytes per pixel and how many leading bytes it computes, so AC4 entries (four bytes, three
// written) share the loops of C3 and C4. Each entry overwrites its input, so the tests refill or
// rebuild the image before every call. Guarded images supply the before values, the region pointer
// and step, and the checks for stray writes and untouched memory.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using ConstantEntry = decltype(PrimitiveDispatchTable::ippiAddC_8u_C3IRSfs);

// One table entry: channels is the byte stride of a pixel and written is how many leading channels
// the entry computes; an AC4 row has 4 and 3.
struct ConstantRow {
    const char* name;
    ConstantEntry entry;
    ArithmeticOp op;
    int channels;
    int written;
};

std::vector<ConstantRow> Rows() {
    const auto& t = Primitives;
    using enum ArithmeticOp;
    return {
        {"ippiAddC_8u_C3IRSfs", t.ippiAddC_8u_C3IRSfs, Add, 3, 3},
        {"ippiAddC_8u_AC4IRSfs", t.ippiAddC_8u_AC4IRSfs, Add, 4, 3},
        {"ippiAddC_8u_C4IRSfs", t.ippiAddC_8u_C4IRSfs, Add, 4, 4},
        {"ippiSubC_8u_C3IRSfs", t.ippiSubC_8u_C3IRSfs, Sub, 3, 3},
        {"ippiSubC_8u_C4IRSfs", t.ippiSubC_8u_C4IRSfs, Sub, 4, 4},
        {"ippiMulC_8u_C3IRSfs", t.ippiMulC_8u_C3IRSfs, Mul, 3, 3},
        {"ippiMulC_8u_AC4IRSfs", t.ippiMulC_8u_AC4IRSfs, Mul, 4, 3},
        {"ippiMulC_8u_C4IRSfs", t.ippiMulC_8u_C4IRSfs, Mul, 4, 4},
        {"ippiDivC_8u_C3IRSfs", t.ippiDivC_8u_C3IRSfs, Div, 3, 3},
        {"ippiDivC_8u_C4IRSfs", t.ippiDivC_8u_C4IRSfs, Div, 4, 4},
        {"ippiDivC_8u_AC4IRSfs", t.ippiDivC_8u_AC4IRSfs, Div, 4, 3},
    };
}

// x op c: the constant is the first operand of the reference (Sub: x - c,
// Div: x / c).
std::uint8_t Expected(ArithmeticOp op, int x, int c, int sf) {
    return ExpectedArithmetic(op, c, x, sf);
}

// Every sample 0..255 in every channel of a one-row C4 image, every
// constant byte (a different one per channel) and every sf in -20..20.
TEST(ImageConstArithmeticTest, FourChannelEntriesFollowTheExactRuleForEverySampleConstantAndScale) {
    // 256 pixels of 4 bytes in one row; the step 1024 passed below is exactly this width, so there
    // is no padding.
    std::vector<std::uint8_t> image(256 * 4);
    for (const ConstantRow& row : Rows()) {
        // Only C4 rows: their written channels equal the stride, so every byte of the image is
        // compared.
        if (row.written != 4) continue;
        int mismatches = 0;
        for (int c = 0; c < 256; ++c) {
            // Channels 0 to 2 get bijections of c, so over the loop each meets all 256 constants,
            // while channel 3 (c | 1) meets only odd ones. For division, c = 0, 255 and 0x5A put a
            // zero in channel 0, 1 or 2, and channel 3 is never zero.
            const std::uint8_t value[4] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c),
                                           static_cast<std::uint8_t>(c ^ 0x5A), static_cast<std::uint8_t>(c | 1)};
            for (int sf = -20; sf <= 20; ++sf) {
                // The ramp x goes into all four channels again before each call, since the
                // previous call overwrote it.
                for (int x = 0; x < 256; ++x)
                    for (int k = 0; k < 4; ++k)
                        image[4 * x + k] = static_cast<std::uint8_t>(x);
                (void)row.entry(value, image.data(), 1024, ImageSize{256, 1}, sf);
                // The status is ignored: even when a division constant holds a zero, the region is
                // still compared byte for byte. Only the first three mismatches of a row are
                // reported, and one is enough to fail.
                for (int x = 0; x < 256; ++x)
                    for (int k = 0; k < 4; ++k)
                        if (image[4 * x + k] != Expected(row.op, x, value[k], sf) && mismatches++ < 3)
                            ADD_FAILURE() << row.name << ": " << x << " with " << int(value[k]) << " sf " << sf
                                          << " gave " << int(image[4 * x + k]);
            }
        }
    }
}

// Random guarded images of odd widths: the computed bytes, nothing outside
// the region, byte 3 of AC4 kept; the status of each case.
TEST(ImageConstArithmeticTest, EveryLayoutMatchesTheReferenceAndWritesOnlyItsBytes) {
    // The seed rises per case, so each image gets fresh random bytes while the run stays
    // repeatable.
    std::uint32_t seed = 1;
    // The second set has a zero in channel 1. The third has one only in channel 3, which is a
    // divisor for C4 but not for C3 or AC4, where byte 3 is not computed.
    const std::uint8_t constants[][4] = {{3, 200, 17, 90}, {2, 0, 4, 9}, {1, 1, 1, 0}};
    for (const ConstantRow& row : Rows())
        for (const auto& value : constants)
            for (int width : {1, 2, 7, 33})
                for (int sf : {-9, -2, 0, 1, 3, 8, 9, 16, 17}) {
                    TGuardedImage d(width, 3, row.channels, seed++);
                    const PrimitiveStatus status = row.entry(value, d.Roi(), d.Step(), d.Size(), sf);
                    const std::string what = std::string(row.name) + " width " + std::to_string(width) +
                                             " sf " + std::to_string(sf) + " constant " +
                                             std::to_string(value[0]) + "," + std::to_string(value[1]);
                    bool zero = false;
                    for (int k = 0; k < row.written; ++k)
                        zero = zero || value[k] == 0;
                    // Zero divisor: C3 and C4 fall through and still have their region checked,
                    // while AC4 must leave every byte as it was.
                    if (row.op == ArithmeticOp::Div && zero) {
                        ASSERT_EQ(status, StatusDivisorZero) << what;
                        if (row.written == 3 && row.channels == 4) { // AC4: nothing written
                            EXPECT_TRUE(d.Untouched()) << what;
                            continue;
                        }
                    } else {
                        ASSERT_EQ(status, StatusOk) << what;
                    }
                    // Each written channel of the three rows is compared with the reference
                    // applied to the byte it held before the call.
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < width; ++x)
                            for (int k = 0; k < row.written; ++k)
                                ASSERT_EQ(d.At(x, y, k), Expected(row.op, d.Before(x, y, k), value[k], sf))
                                    << what << " at " << x << "," << y << "," << k;
                    // An empty string means no byte outside the written channels of the region
                    // changed.
                    EXPECT_EQ(d.StrayWrite(row.written), "") << what;
                }
}

TEST(ImageConstArithmeticTest, WorkedCases) {
    const auto& t = Primitives;
    {
        const std::uint8_t value[3] = {0, 255, 1};
        std::uint8_t pixel[3] = {10, 10, 254};
        // 10 + 255 saturates to 255, and 254 + 1 reaches 255 exactly.
        ASSERT_EQ(t.ippiAddC_8u_C3IRSfs(value, pixel, 3, ImageSize{1, 1}, 0), StatusOk);
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 3), (std::vector<std::uint8_t>{10, 255, 255}));
    }
    {
        const std::uint8_t value[4] = {9, 9, 9, 9};
        std::uint8_t pixel[4] = {1, 2, 8, 9};
        // 1, 2 and 8 minus 9 go below zero and clamp to 0; 9 - 9 is 0 already.
        ASSERT_EQ(t.ippiSubC_8u_C4IRSfs(value, pixel, 4, ImageSize{1, 1}, -2), StatusOk);
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    }
    {
        // Past the zero limit the fill tests the step; at the limit nothing does.
        const std::uint8_t value[4] = {1, 2, 3, 4};
        std::uint8_t pixel[4] = {1, 2, 3, 4};
        EXPECT_EQ(t.ippiAddC_8u_C4IRSfs(value, pixel, 0, ImageSize{1, 1}, 10), StatusBadStep);
        // The rejected call must leave the pixel as it was.
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(t.ippiAddC_8u_C4IRSfs(value, pixel, 0, ImageSize{1, 1}, 9), StatusOk);
    }
    {
        const std::uint8_t value[3] = {2, 0, 4};
        std::uint8_t pixel[3] = {5, 9, 0};
        EXPECT_EQ(t.ippiDivC_8u_C3IRSfs(value, pixel, 3, ImageSize{1, 1}, 0), StatusDivisorZero);
        // The status reports the zero divisor, yet every sample is written: 5 / 2 gives 2, 9 / 0
        // gives 255 and 0 / 4 gives 0.
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 3), (std::vector<std::uint8_t>{2, 255, 0}));
    }
    {
        const std::uint8_t value[4] = {1, 2, 3, 4};
        std::uint8_t pixel[8] = {255, 255, 255, 255, 9, 8, 7, 6};
        EXPECT_EQ(t.ippiDivC_8u_C4IRSfs(value, pixel, 8, ImageSize{2, 1}, 9), StatusOk);
        // At sf 9 every quotient here drops to 0, even 255 / 1.
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 8), std::vector<std::uint8_t>(8, 0));
    }
    {
        // The shared four-byte fill: destination before pixel, then size.
        using image_const_arithmetic::FillImage8uC4;
        const std::uint8_t value[4] = {1, 2, 3, 4};
        std::uint8_t pixels[8] = {};
        // One fault per call; the valid call copies the four constant bytes into both pixels of
        // the 8-byte row.
        EXPECT_EQ(FillImage8uC4(nullptr, nullptr, 8, ImageSize{2, 1}), StatusNullPointer);
        EXPECT_EQ(FillImage8uC4(value, pixels, 8, ImageSize{0, 1}), StatusBadSize);
        EXPECT_EQ(FillImage8uC4(value, pixels, 0, ImageSize{2, 1}), StatusBadStep);
        EXPECT_EQ(FillImage8uC4(value, pixels, 8, ImageSize{2, 1}), StatusOk);
        EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    }
}

// The argument list of a constant entry as fields, so each fault below can change one of them.
struct ConstantArgs {
    const std::uint8_t* value;
    std::uint8_t* d;
    std::int32_t step;
    ImageSize size;
    std::int32_t sf;
};

TEST(ImageConstArithmeticTest, EachEntryKeepsItsCheckOrder) {
    using F = TArgumentFault<ConstantArgs>;
    const F nullConstant{"null constant", [](ConstantArgs& x) { x.value = nullptr; }, StatusNullPointer};
    const F nullImage{"null image", [](ConstantArgs& x) { x.d = nullptr; }, StatusNullPointer};
    const F noRows{"height 0", [](ConstantArgs& x) { x.size.height = 0; }, StatusBadSize};
    const F noColumns{"width 0", [](ConstantArgs& x) { x.size.width = 0; }, StatusBadSize};
    const F step{"step 0", [](ConstantArgs& x) { x.step = 0; }, StatusBadStep};
    // Step 0 is faulted only together with sf 17, past the fill limit shown in the worked cases;
    // the comma operator sets both fields.
    const F fillStep{"fill with step 0", [](ConstantArgs& x) { x.sf = 17, x.step = 0; }, StatusBadStep};
    // Static, so the capture-free lambda can point at it; the zero sits in channel 1, inside the
    // written channels of every layout.
    static const std::uint8_t zeroAmong[4] = {3, 0, 5, 7};
    const F zeroConstant{"zero constant", [](ConstantArgs& x) { x.value = zeroAmong; }, StatusDivisorZero};
    const std::uint8_t value[4] = {3, 4, 5, 6};
    for (const ConstantRow& row : Rows()) {
        std::vector<F> faults;
        // The faults are listed in the order each entry is expected to check them. Non-division
        // entries test the constant pointer before the image, division entries the image first.
        // Only AC4 division adds the zero constant, since it is the one layout that leaves the
        // image untouched on a zero divisor, which fits the untouched check passed below.
        if (row.op != ArithmeticOp::Div)
            faults = {nullConstant, nullImage, noRows, noColumns, fillStep};
        else if (row.written == 3 && row.channels == 4)
            faults = {nullImage, nullConstant, noRows, noColumns, step, zeroConstant};
        else
            faults = {nullImage, nullConstant, noRows, noColumns, step};
        // Width 5, height 2, seed 77; with sf 1 the base call has no fault.
        TGuardedImage d(5, 2, row.channels, 77);
        ExpectCheckOrder(row.name, ConstantArgs{value, d.Roi(), d.Step(), d.Size(), 1}, faults,
                         [&](const ConstantArgs& x) { return row.entry(x.value, x.d, x.step, x.size, x.sf); },
                         [&] { return d.Untouched(); });
    }
}

} // namespace
