// Pixel fills: bytes written, fourth bytes kept, checks. The AC4 copy is in
// the table of layout copies (ImageSetCopyTest).
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Both entries take three values. AC4R writes channels 0 to 2 of four-element pixels, so
// StrayWrite(3) also catches a write to the fourth element or to the row padding.
TEST(ImageLayoutTest, PixelFillsWriteTheirChannelsOnly) {
    const std::uint8_t value[3] = {7, 8, 9};
    for (auto [name, entry, channels] :
         {std::tuple{"ippiSet_8u_C3R", Primitives.ippiSet_8u_C3R, 3},
          std::tuple{"ippiSet_8u_AC4R", Primitives.ippiSet_8u_AC4R, 4}})
        for (int width : {1, 5, 17}) {
            // Widths 1, 5 and 17 each seed the canaries differently.
            TGuardedImage d(width, 3, channels, static_cast<std::uint32_t>(width));
            ASSERT_EQ(entry(value, d.Roi(), d.Step(), d.Size()), StatusOk) << name;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(d.At(x, y, c), value[c]) << name;
            EXPECT_EQ(d.StrayWrite(3), "") << name;
        }
}

struct SetArgs {
    const std::uint8_t* value;
    std::uint8_t* d;
    std::int32_t step;
    ImageSize size;
};

TEST(ImageLayoutTest, EachEntryKeepsItsCheckOrder) {
    using SF = TArgumentFault<SetArgs>;
    // Each fault breaks one argument of an otherwise valid call and names the status expected, and
    // the list runs in the order the entries check.
    const std::vector<SF> setFaults = {
        {"null destination", [](SetArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"null value", [](SetArgs& x) { x.value = nullptr; }, StatusNullPointer},
        {"width 0", [](SetArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](SetArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"step 0", [](SetArgs& x) { x.step = 0; }, StatusBadStep},
    };
    const std::uint8_t value[3] = {1, 2, 3};
    for (auto [name, entry, channels] :
         {std::tuple{"ippiSet_8u_C3R", Primitives.ippiSet_8u_C3R, 3},
          std::tuple{"ippiSet_8u_AC4R", Primitives.ippiSet_8u_AC4R, 4}}) {
        TGuardedImage d(3, 2, channels, 5);
        // The untouched check lets the helper confirm that a rejected call wrote nothing into d.
        ExpectCheckOrder(name, SetArgs{value, d.Roi(), d.Step(), d.Size()}, setFaults,
                         [&](const SetArgs& x) { return entry(x.value, x.d, x.step, x.size); },
                         [&] { return d.Untouched(); });
    }
}

} // namespace
