// Pixel fills: bytes written, fourth bytes kept, checks. The AC4 copy is in
// the table of layout copies (ImageSetCopyTest). Regions whose rows follow
// each other without a gap: when they become one row, and the entries that
// run them as one row giving the bytes of the same region with gaps.
#include "primitives/image/ImageLayouts.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Both fills take a three-byte value, also for AC4, whose fourth byte must keep its guarded
// content.
TEST(ImageLayoutTest, PixelFillsWriteTheirChannelsOnly) {
    const std::uint8_t value[3] = {7, 8, 9};
    for (auto [name, entry, channels] :
         {std::tuple{"ippiSet_8u_C3R", Primitives.ippiSet_8u_C3R, 3},
          std::tuple{"ippiSet_8u_AC4R", Primitives.ippiSet_8u_AC4R, 4}})
        for (int width : {1, 5, 17}) {
            // The width doubles as the seed, so each size starts from different bytes.
            TGuardedImage d(width, 3, channels, static_cast<std::uint32_t>(width));
            ASSERT_EQ(entry(value, d.Roi(), d.Step(), d.Size()), StatusOk) << name;
            // Only channels 0..2 are compared; the fourth AC4 byte is covered by StrayWrite(3).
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
    // The expected order: the destination is checked before the value pointer, then width, height
    // and step.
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
        // A 3 × 2 image is enough, since only the statuses and d staying unchanged are examined.
        TGuardedImage d(3, 2, channels, 5);
        ExpectCheckOrder(name, SetArgs{value, d.Roi(), d.Step(), d.Size()}, setFaults,
                         [&](const SetArgs& x) { return entry(x.value, x.d, x.step, x.size); },
                         [&] { return d.Untouched(); });
    }
}

TEST(ImageLayoutTest, OnlyGaplessRegionsBecomeOneRow) {
    using image_layout::AC4;
    using image_layout::C1;
    using image_layout::C3;
    using image_layout::Contiguous;
    // Compares the two fields of a size directly, so each expectation reads as one boolean.
    const auto same = [](ImageSize a, ImageSize b) { return a.width == b.width && a.height == b.height; };
    // Five C3 pixels make 15-byte rows. With all three steps equal to 15 the four rows are one run
    // of 20 pixels.
    EXPECT_TRUE(same(Contiguous<C3>(ImageSize{5, 4}, 15, 15, 15), ImageSize{20, 1}));
    // AC4 rows are 5 × 4 = 20 bytes, so steps of 20 leave no gap and the four rows again become 20
    // pixels.
    EXPECT_TRUE(same(Contiguous<AC4>(ImageSize{5, 4}, 20, 20), ImageSize{20, 1}));
    // A gap in any one image, a step shorter than the row, a single row.
    EXPECT_TRUE(same(Contiguous<C3>(ImageSize{5, 4}, 15, 16, 15), ImageSize{5, 4}));
    // A step of 4 is shorter than the 5-byte row, and the rows are left as they are.
    EXPECT_TRUE(same(Contiguous<C1>(ImageSize{5, 4}, 5, 4), ImageSize{5, 4}));
    // A single row already is one row and comes back unchanged.
    EXPECT_TRUE(same(Contiguous<C1>(ImageSize{5, 1}, 5, 5), ImageSize{5, 1}));
    // Bytes past a 32-bit width stay in rows: 46341 x 46341 C1 pixels are
    // more than 2^31 - 1, and so are 20000 x 40000 C3 pixels' bytes.
    EXPECT_TRUE(same(Contiguous<C1>(ImageSize{46341, 46341}, 46341), ImageSize{46341, 46341}));
    // 20000 × 40000 × 3 = 2 400 000 000 bytes, again past 2³¹ − 1.
    EXPECT_TRUE(same(Contiguous<C3>(ImageSize{20000, 40000}, 60000), ImageSize{20000, 40000}));
    // 46340² = 2 147 395 600 stays below 2³¹ − 1, so this gapless region merges into one row.
    EXPECT_TRUE(same(Contiguous<C1>(ImageSize{46340, 46340}, 46340), ImageSize{46340 * 46340, 1}));
}

// An entry over two sources and a destination; in-place entries take the
// destination as their source-destination image and ignore the second source.
using GaplessCall = std::function<PrimitiveStatus(const std::uint8_t*, std::int32_t, const std::uint8_t*,
                                                  std::int32_t, std::uint8_t*, std::int32_t, ImageSize)>;

TEST(ImageLayoutTest, GaplessRegionsGiveTheBytesOfRowsWithGaps) {
    const auto& t = Primitives;
    // c3 is a per-channel constant, t3 and v3 thresholds and replacement values; the lambdas pass
    // them to the entries that take them.
    const std::uint8_t c3[3] = {0x3C, 0xA5, 0x0F}, t3[3] = {60, 128, 200}, v3[3] = {1, 2, 3};
    // Unequal counts {1, 3, 6} force per-channel shifts; equal counts {3, 3, 3} cover the case of
    // one count for all channels.
    const std::uint32_t counts[3] = {1, 3, 6}, equal[3] = {3, 3, 3};
    const struct {
        const char* name;
        int channels; // 4 with "AC4" in the name: byte 3 is kept
        GaplessCall call;
    } cases[] = {
        {"And C1", 1, [&](auto a, auto as, auto b, auto bs, auto d, auto ds, auto n) { return t.ippiAnd_8u_C1R(a, as, b, bs, d, ds, n); }},
        {"Xor AC4", 4, [&](auto a, auto as, auto b, auto bs, auto d, auto ds, auto n) { return t.ippiXor_8u_AC4R(a, as, b, bs, d, ds, n); }},
        {"And C4 in place", 4, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiAnd_8u_C4IR(a, as, d, ds, n); }},
        {"XorC C3", 3, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiXorC_8u_C3R(a, as, c3, d, ds, n); }},
        {"OrC C3 in place", 3, [&](auto, auto, auto, auto, auto d, auto ds, auto n) { return t.ippiOrC_8u_C3IR(c3, d, ds, n); }},
        {"AndC AC4 in place", 4, [&](auto, auto, auto, auto, auto d, auto ds, auto n) { return t.ippiAndC_8u_AC4IR(c3, d, ds, n); }},
        {"Not C3", 3, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiNot_8u_C3R(a, as, d, ds, n); }},
        {"Not AC4", 4, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiNot_8u_AC4R(a, as, d, ds, n); }},
        {"LShiftC C3", 3, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiLShiftC_8u_C3R(a, as, counts, d, ds, n); }},
        {"RShiftC C3 equal counts", 3, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiRShiftC_8u_C3R(a, as, equal, d, ds, n); }},
        {"RShiftC AC4 in place", 4, [&](auto, auto, auto, auto, auto d, auto ds, auto n) { return t.ippiRShiftC_8u_AC4IR(counts, d, ds, n); }},
        {"Sub C3 sf 1", 3, [&](auto a, auto as, auto b, auto bs, auto d, auto ds, auto n) { return t.ippiSub_8u_C3RSfs(a, as, b, bs, d, ds, n, 1); }},
        {"Mul AC4 sf 2", 4, [&](auto a, auto as, auto b, auto bs, auto d, auto ds, auto n) { return t.ippiMul_8u_AC4RSfs(a, as, b, bs, d, ds, n, 2); }},
        {"Add C3 in place", 3, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiAdd_8u_C3IRSfs(a, as, d, ds, n, 0); }},
        {"Copy AC4", 4, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiCopy_8u_AC4R(a, as, d, ds, n); }},
        {"GammaFwd C3", 3, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiGammaFwd_8u_C3R(a, as, d, ds, n); }},
        {"GammaInv AC4", 4, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiGammaInv_8u_AC4R(a, as, d, ds, n); }},
        {"Threshold GT C3", 3, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiThreshold_GTVal_8u_C3R(a, as, d, ds, n, t3, v3); }},
        {"Threshold LT GT AC4", 4, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiThreshold_LTValGTVal_8u_AC4R(a, as, d, ds, n, t3, v3, t3, c3); }},
        {"AbsDiff C1", 1, [&](auto a, auto as, auto b, auto bs, auto d, auto ds, auto n) { return t.ippiAbsDiff_8u_C1R(a, as, b, bs, d, ds, n); }},
        {"AbsDiffC C1", 1, [&](auto a, auto as, auto, auto, auto d, auto ds, auto n) { return t.ippiAbsDiffC_8u_C1R(a, as, d, ds, n, 77); }},
    };
    // 17 pixels: rows whose bytes are no multiple of 16 or 32, so vector
    // loops over one long row cross the old row starts mid-vector.
    const ImageSize size{17, 5};
    // A fixed seed makes the random bytes, gaps included, the same on every run.
    std::mt19937 random(3);
    for (const auto& c : cases) {
        // Bytes of one row: 17 × 3 = 51 for C3 and 17 × 4 = 68 for AC4 and C4.
        const auto packed = static_cast<std::int32_t>(size.width * c.channels);
        // Seven more bytes per row, so the gapped images can never be merged and run row by row.
        const std::int32_t gapped = packed + 7;
        // Gap bytes are filled at random too. A result that depended on them, or wrote them, would
        // differ from the packed run.
        std::vector<std::uint8_t> a(static_cast<std::size_t>(gapped * size.height)), b(a.size()), d(a.size());
        for (auto* v : {&a, &b, &d})
            for (auto& x : *v)
                x = static_cast<std::uint8_t>(random());
        // The same region packed without gaps.
        const auto pack = [&](const std::vector<std::uint8_t>& v) {
            // Copies just the region bytes of each row, dropping the 7 gap bytes.
            std::vector<std::uint8_t> p;
            for (std::int32_t y = 0; y < size.height; ++y)
                p.insert(p.end(), v.begin() + y * gapped, v.begin() + y * gapped + packed);
            return p;
        };
        // pd0 keeps the destination region as it was before any call, for the AC4 check below.
        const std::vector<std::uint8_t> pa = pack(a), pb = pack(b), pd0 = pack(d);
        // The packed destination starts from the same bytes as d's region, so the in-place forms
        // combine the same operands in both runs.
        std::vector<std::uint8_t> pd = pd0;
        // The gapped run goes first and changes d, which is packed again only after it.
        ASSERT_EQ(c.call(a.data(), gapped, b.data(), gapped, d.data(), gapped, size), StatusOk) << c.name;
        ASSERT_EQ(c.call(pa.data(), packed, pb.data(), packed, pd.data(), packed, size), StatusOk) << c.name;
        // The packed run must produce exactly the bytes the gapped run left in its region.
        EXPECT_EQ(pd, pack(d)) << c.name;
        // Found by name because in-place C4 rows also have 4 channels but write all four bytes.
        if (std::string_view(c.name).find("AC4") != std::string_view::npos) {
            // Byte 3 of each 4-byte pixel must keep the value it had before the call.
            for (std::size_t i = 3; i < pd.size(); i += 4)
                ASSERT_EQ(pd[i], pd0[i]) << c.name << ": byte 3 of pixel " << i / 4;
        }
    }
}

} // namespace
