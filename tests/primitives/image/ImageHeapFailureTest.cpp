// The image entries that take work memory from the heap (arithmetic,
// filters, resize): with any one of their heap requests refused they return
// -9, write nothing and keep nothing (asan shows a kept block as a leak);
// with every request granted the same call succeeds.
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/NeighbourhoodWindow.h"
#include "tests/support/PrimitiveHeapFailure.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct HeapCase {
    const char* entry;
    std::int32_t channels;
    // Runs the entry on the destination (the only image it may write).
    std::function<PrimitiveStatus(TGuardedImage&)> call;
};

TEST(ImageHeapFailureTest, RefusedWorkMemoryReturnsNoMemoryAndWritesNothing) {
    const ImageSize region{9, 4};
    TBorderedSource column(region, TWindowShape::Centred({1, 7}), 1, 21);
    TBorderedSource square(region, TWindowShape::Centred({3, 3}), 1, 22);
    static const std::uint8_t divisor[4] = {3, 5, 7, 9};
    const HeapCase cases[] = {
        {"ippiDivC_8u_C3IRSfs", 3,
         [](TGuardedImage& d) { return Primitives.ippiDivC_8u_C3IRSfs(divisor, d.Roi(), d.Step(), d.Size(), 1); }},
        {"ippiDivC_8u_C4IRSfs", 4,
         [](TGuardedImage& d) { return Primitives.ippiDivC_8u_C4IRSfs(divisor, d.Roi(), d.Step(), d.Size(), 1); }},
        {"ippiDivC_8u_AC4IRSfs", 4,
         [](TGuardedImage& d) { return Primitives.ippiDivC_8u_AC4IRSfs(divisor, d.Roi(), d.Step(), d.Size(), 1); }},
        {"ippiSqr_8u_AC4IRSfs", 4,
         [](TGuardedImage& d) { return Primitives.ippiSqr_8u_AC4IRSfs(d.Roi(), d.Step(), d.Size(), 4); }},
        {"ippiFilterMedian_8u_C1R 1x7", 1,
         [&](TGuardedImage& d) {
             return Primitives.ippiFilterMedian_8u_C1R(column.Roi(), column.Step(), d.Roi(), d.Step(), region,
                                                       {1, 7}, {0, 3});
         }},
        {"ippiFilterSobelHoriz_8u_C1R", 1,
         [&](TGuardedImage& d) {
             return Primitives.ippiFilterSobelHoriz_8u_C1R(square.Roi(), square.Step(), d.Roi(), d.Step(), region);
         }},
    };
    for (const HeapCase& c : cases) {
        TGuardedImage d(region.width, region.height, c.channels, 23);
        std::int32_t requests = 0;
        ExpectNoMemoryOnEveryHeapRequest(
            c.entry, [&] { return c.call(d); }, [&] { return d.Untouched(); }, &requests);
        EXPECT_GE(requests, 1) << c.entry << " takes no heap memory any more";
        EXPECT_FALSE(d.Untouched()) << c.entry;
    }
}

// The resize drivers take their coordinate tables, weights and row buffers
// (or supersampling's work row) from the heap. The shuffles of the linear
// kernel's vector path are the one request whose refusal the entry survives:
// it falls back to the plain path with the same result.
TEST(ImageHeapFailureTest, RefusedResizeMemoryReturnsNoMemoryAndWritesNothing) {
    using ResizeEntry = decltype(PrimitiveDispatchTable::ippiResize_8u_C1R);
    const struct {
        const char* entry;
        ResizeEntry resize;
        std::int32_t channels;
        double xFactor, yFactor;
        std::int32_t interpolation;
        bool mayFallBack;
    } cases[] = {
        {"ippiResize_8u_C3R linear", Primitives.ippiResize_8u_C3R, 3, 1.7, 1.3, 2, true},
        {"ippiResize_8u_C1R cubic", Primitives.ippiResize_8u_C1R, 1, 1.5, 0.8, 4, false},
        {"ippiResize_8u_C4R Lanczos", Primitives.ippiResize_8u_C4R, 4, 1.4, 1.2, 16, false},
        {"ippiResize_8u_C3R supersampling by whole ratios", Primitives.ippiResize_8u_C3R, 3, 0.5, 0.25, 8, false},
        {"ippiResize_8u_C1R supersampling by fractional ratios", Primitives.ippiResize_8u_C1R, 1, 0.6, 0.7, 8,
         false},
        {"ippiResize_8u_C4R nearest", Primitives.ippiResize_8u_C4R, 4, 1.6, 0.7, 1, false},
    };
    for (const auto& c : cases) {
        const TGuardedImage src(16, 12, c.channels, 31);
        const auto run = [&](TGuardedImage& d) {
            return c.resize(src.Roi(), src.Size(), src.Step(), {0, 0, 16, 12}, d.Roi(), d.Step(), d.Size(),
                            c.xFactor, c.yFactor, c.interpolation);
        };
        TGuardedImage granted(32, 24, c.channels, 32);
        ASSERT_EQ(run(granted), StatusOk) << c.entry;
        TGuardedImage d(32, 24, c.channels, 32);
        const auto recovered = [&] {
            bool same = true;
            for (std::int32_t y = 0; y < d.Height(); ++y)
                for (std::int32_t x = 0; x < d.Width(); ++x)
                    for (std::int32_t ch = 0; ch < c.channels; ++ch)
                        same = same && d.At(x, y, ch) == granted.At(x, y, ch);
            d.Restore();
            return same;
        };
        const auto call = [&] { return run(d); };
        const auto untouched = [&] { return d.Untouched(); };
        std::int32_t requests = 0;
        if (c.mayFallBack)
            ExpectNoMemoryOnEveryHeapRequest(c.entry, call, untouched, &requests, recovered);
        else
            ExpectNoMemoryOnEveryHeapRequest(c.entry, call, untouched, &requests);
        EXPECT_GE(requests, 1) << c.entry << " takes no heap memory any more";
        EXPECT_FALSE(d.Untouched()) << c.entry;
    }
}

} // namespace
