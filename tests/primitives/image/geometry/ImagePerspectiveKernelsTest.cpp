// The 72 perspective kernels (36 plain, 36 clipped): every member copies on
// the identity matrix (last column and row included), samples each channel
// alike, leaves AC4's fourth element and every byte outside its pixels
// alone, and skips empty spans without losing the running sums; each
// clipped member equals its plain twin when every position lies inside the
// box, and leaves pixels whose denominator is zero or whose position falls
// outside the box unchanged. The worked 7x6 fixture pins the clipped box's
// inclusive bounds.
#include "primitives/image/geometry/ImagePerspectiveKernels.h"
#include "tests/primitives/image/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace image_sampling;
using image_perspective::DecodePerspectiveMember;
using image_perspective::kPerspectiveKernelCount;
using image_perspective::PerspectiveClipKernelTable;
using image_perspective::PerspectiveKernelTable;

constexpr std::size_t kMembers = 2 * kPerspectiveKernelCount;

int ElementsPerPixel(Layout l) {
    return l == Layout::C1 ? 1 : l == Layout::C3 || l == Layout::P3 ? 3 : 4;
}

struct TBox {
    std::int32_t x0, y0, x1, y1;
};

// Runs member `index` of the plain table, or member index - 36 of the
// clipped table, over destination rows 0 .. spans.size() / 2 - 1.
template <class T>
void RunMember(std::size_t index, const TLayoutImage<T>& src, TLayoutImage<T>& dst,
               const std::vector<std::int32_t>& spans, const double (&m)[9], TBox box) {
    std::vector<double> buffer(static_cast<std::size_t>(2 * dst.Width()));
    const auto rows = static_cast<std::int32_t>(spans.size() / 2);
    const std::int32_t lastCol = src.Width() - 1, lastRow = src.Height() - 1;
    if (index < kPerspectiveKernelCount)
        PerspectiveKernelTable()[index](src.Src(), dst.Dst(), src.Step(), dst.Step(), 0, rows - 1,
                                        spans.data(), m, buffer.data(), lastCol, lastRow);
    else
        PerspectiveClipKernelTable()[index - kPerspectiveKernelCount](
            src.Src(), dst.Dst(), src.Step(), dst.Step(), 0, rows - 1, spans.data(), m,
            buffer.data(), box.x0, box.y0, box.x1, box.y1, lastCol, lastRow);
}

std::vector<std::int32_t> FullSpans(int width, int height) {
    std::vector<std::int32_t> spans;
    for (int y = 0; y < height; ++y) {
        spans.push_back(0);
        spans.push_back(width - 1);
    }
    return spans;
}

// A mild perspective that keeps every position of a 6 x 5 destination
// inside [0.3, 6.3] x [0.1, 4.6] of a 9 x 7 source.
constexpr double kTilt[9] = {1.1, 0.12, 0.3, -0.08, 0.95, 0.5, 0.012, -0.015, 1.0};

class PerspectiveMemberTest : public ::testing::TestWithParam<std::size_t> {
protected:
    template <class Body> void ForElement(Body body) {
        DecodePerspectiveMember(GetParam() % kPerspectiveKernelCount).isFloat
            ? body(0.0f)
            : body(std::uint8_t{0});
    }
    std::size_t Index() const { return GetParam(); }
    std::size_t Member() const { return GetParam() % kPerspectiveKernelCount; }
    bool Clipped() const { return GetParam() >= kPerspectiveKernelCount; }
    Layout TheLayout() const { return DecodePerspectiveMember(Member()).layout; }
    bool Planar() const { return TheLayout() == Layout::P3 || TheLayout() == Layout::P4; }
    int Elements() const { return ElementsPerPixel(TheLayout()); }
    int Written() const { return TheLayout() == Layout::AC4 ? 3 : Elements(); }
    std::string Name() const {
        return (Clipped() ? "clipped " : "plain ") + std::to_string(Member());
    }
};

TEST_P(PerspectiveMemberTest, IdentityCopiesEveryPixel) {
    ForElement([&](auto zero) {
        using T = decltype(zero);
        TLayoutImage<T> src(9, 7, Elements(), Planar(), 5), dst(9, 7, Elements(), Planar(), 6);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        RunMember(Index(), src, dst, FullSpans(9, 7), identity, {0, 0, 8, 6});
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < Written(); ++c)
                    ASSERT_NEAR(dst.At(x, y, c), src.At(x, y, c),
                                (std::is_same_v<T, float> ? 1e-4 : 0))
                        << Name() << " at " << x << ", " << y << " channel " << c;
        EXPECT_EQ(dst.StrayWrite(Written()), "") << Name();
    });
}

// Every channel is sampled like the one-channel member of the same element
// and interpolation on that channel alone; an empty span in row 2 writes
// nothing there and the rows below keep their positions.
TEST_P(PerspectiveMemberTest, SamplesEachChannelLikeOneChannel) {
    ForElement([&](auto zero) {
        using T = decltype(zero);
        TLayoutImage<T> src(9, 7, Elements(), Planar(), static_cast<std::uint32_t>(Index()));
        TLayoutImage<T> dst(6, 5, Elements(), Planar(), static_cast<std::uint32_t>(Index() + 100));
        std::vector<std::int32_t> spans = FullSpans(6, 5);
        spans[4] = 3;
        spans[5] = 2;
        const TBox box{0, 0, 8, 6};
        RunMember(Index(), src, dst, spans, kTilt, box);
        const auto m = DecodePerspectiveMember(Member());
        const std::size_t oneChannel = (m.isFloat ? 18 : 0) + static_cast<std::size_t>(m.interp) +
                                       (Clipped() ? kPerspectiveKernelCount : 0);
        for (int c = 0; c < Written(); ++c) {
            const TLayoutImage<T> plane = src.Channel(c);
            TLayoutImage<T> out = dst.Channel(c, true);
            RunMember(oneChannel, plane, out, spans, kTilt, box);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    ASSERT_EQ(dst.At(x, y, c), out.At(x, y, 0)) << Name() << " channel " << c;
                    if (y == 2) {
                        ASSERT_EQ(dst.At(x, y, c), dst.Before(x, y, c)) << Name();
                    }
                }
        }
        EXPECT_EQ(dst.StrayWrite(Written()), "") << Name();
    });
}

INSTANTIATE_TEST_SUITE_P(EveryMember, PerspectiveMemberTest,
                         ::testing::Range<std::size_t>(0, kMembers));

// The clipped members, by their index in both tables.
class PerspectiveClipMemberTest : public PerspectiveMemberTest {};

// With every position inside the box, a clipped member writes exactly what
// its plain twin writes.
TEST_P(PerspectiveClipMemberTest, EqualsPlainWhenEveryPositionIsInside) {
    ForElement([&](auto zero) {
        using T = decltype(zero);
        TLayoutImage<T> src(9, 7, Elements(), Planar(), 31);
        TLayoutImage<T> clipped(6, 5, Elements(), Planar(), 32),
            plain(6, 5, Elements(), Planar(), 32);
        const auto spans = FullSpans(6, 5);
        RunMember(Index(), src, clipped, spans, kTilt, {0, 0, 8, 6});
        RunMember(Member(), src, plain, spans, kTilt, {0, 0, 8, 6});
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < Elements(); ++c)
                    ASSERT_EQ(clipped.At(x, y, c), plain.At(x, y, c)) << Name();
    });
}

// Denominator W = x - 3: zero in column 3, where (1, 0, -3) also makes X
// zero (0 / 0) in the second matrix. Those pixels stay as they were; so do
// pixels whose position leaves the box.
TEST_P(PerspectiveClipMemberTest, LeavesZeroDenominatorsAndOutsidePositionsAlone) {
    ForElement([&](auto zero) {
        using T = decltype(zero);
        const double infinite[9] = {1, 0, 0, 0, 1, 0, 1, 0, -3};
        const double undefined[9] = {1, 0, -3, 0, 1, 0, 1, 0, -3};
        for (const auto* m : {&infinite, &undefined}) {
            TLayoutImage<T> src(9, 7, Elements(), Planar(), 41),
                dst(7, 4, Elements(), Planar(), 42);
            const TBox box{0, 0, 8, 6};
            RunMember(Index(), src, dst, FullSpans(7, 4), *m, box);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 7; ++x) {
                    const double w = x - 3.0;
                    const double u = ((*m)[0] * x + (*m)[2]) / w, v = y / w;
                    const bool inside = x != 3 && u >= 0 && u <= 8 && v >= 0 && v <= 6;
                    for (int c = 0; c < Elements(); ++c)
                        if (!inside || c >= Written()) {
                            ASSERT_EQ(dst.At(x, y, c), dst.Before(x, y, c))
                                << Name() << " wrote " << x << ", " << y;
                        }
                }
            EXPECT_EQ(dst.StrayWrite(Written()), "") << Name();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(EveryClippedMember, PerspectiveClipMemberTest,
                         ::testing::Range<std::size_t>(kPerspectiveKernelCount, kMembers));

// The 7 x 6 fixture with values 10 y + x + 1 and the box covering the
// image: a shift by +0.5 writes columns 0 to 5 of rows 0 to 4 (column 6 and
// row 5 would sample beyond the box); a shift by -0.25 leaves column 0 and
// row 0; the box's bounds are inclusive and a smaller box writes exactly
// its own pixels.
TEST(ImagePerspectiveKernelsTest, ClippedBoxBoundsOnTheWorkedFixture) {
    const auto fixture = [] {
        TLayoutImage<std::uint8_t> src(7, 6, 1, false, 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                src.At(x, y, 0) = static_cast<std::uint8_t>(10 * y + x + 1);
        return src;
    };
    const TLayoutImage<std::uint8_t> src = fixture();
    struct Case {
        const char* name;
        double shift;
        std::size_t member; // clipped member: 0 nearest, 1 linear
        TBox box;
        int (*expected)(int x, int y); // -1: unchanged
    };
    const Case cases[] = {
        {"+0.5 nearest",
         0.5,
         0,
         {0, 0, 6, 5},
         [](int x, int y) { return x <= 5 && y <= 4 ? 10 * (y + 1) + x + 2 : -1; }},
        {"+0.5 linear",
         0.5,
         1,
         {0, 0, 6, 5},
         [](int x, int y) { return x <= 5 && y <= 4 ? 10 * y + x + 7 : -1; }},
        {"-0.25 nearest",
         -0.25,
         0,
         {0, 0, 6, 5},
         [](int x, int y) { return x >= 1 && y >= 1 ? 10 * y + x + 1 : -1; }},
        {"-0.25 linear",
         -0.25,
         1,
         {0, 0, 6, 5},
         [](int x, int y) { return x >= 1 && y >= 1 ? 10 * y + x - 2 : -1; }},
        {"smaller box",
         0.0,
         0,
         {2, 1, 4, 3},
         [](int x, int y) { return x >= 2 && x <= 4 && y >= 1 && y <= 3 ? 10 * y + x + 1 : -1; }},
        {"smaller box, +0.25",
         0.25,
         0,
         {2, 1, 4, 3},
         [](int x, int y) { return x >= 2 && x <= 3 && y >= 1 && y <= 2 ? 10 * y + x + 1 : -1; }},
    };
    for (const Case& c : cases) {
        TLayoutImage<std::uint8_t> dst(7, 6, 1, false, 9);
        const double m[9] = {1, 0, c.shift, 0, 1, c.shift, 0, 0, 1};
        RunMember(kPerspectiveKernelCount + c.member, src, dst, FullSpans(7, 6), m, c.box);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                const int e = c.expected(x, y);
                EXPECT_EQ(dst.At(x, y, 0), e < 0 ? dst.Before(x, y, 0) : e)
                    << c.name << " at " << x << ", " << y;
            }
    }
}

} // namespace
