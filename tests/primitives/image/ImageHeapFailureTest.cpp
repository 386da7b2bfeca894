// The image entries that take work memory from the heap: with any one of
// their heap requests refused they return -9, write nothing and keep
// nothing (asan shows a kept block as a leak); with every request granted
// the same call succeeds.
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

} // namespace
