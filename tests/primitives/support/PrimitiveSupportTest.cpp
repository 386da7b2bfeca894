// Support routines: bridge, aligned memory, copy/zero/fill cores, checked
// cores, row copies, integer division, the status names and the
// single-precision in-place entries.
#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/VectorArithmetic.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using reference::Guarded;

namespace {

// Gives the pointer as an integer so alignment and distances can be computed.
std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Reads the pointer-sized word stored just before the data. memcpy reads it without treating that
// slot as a void* object.
void* StoredRawAddress(const void* data) {
    void* raw;
    std::memcpy(&raw, static_cast<const std::uint8_t*>(data) - sizeof(void*), sizeof(void*));
    return raw;
}

TEST(AlignedMemory, RefusesCountsBelowOne) {
    // Zero, negative and the most negative count each return null from every allocator.
    for (std::int32_t n : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(AlignedAlloc8u(n), nullptr) << n;
        EXPECT_EQ(AlignedAlloc32s(n), nullptr) << n;
        EXPECT_EQ(AlignedAlloc64f(n), nullptr) << n;
        EXPECT_EQ(AlignedAlloc64fc(n), nullptr) << n;
    }
    // AlignedFree accepts null and returns normally.
    AlignedFree(nullptr);
}

// The whole data area is written, so an allocation too short for it is an
// AddressSanitizer report; the raw address sits in the full pointer-sized
// slot just before the data.
TEST(AlignedMemory, DataIsAlignedAndKeepsTheFullRawAddressInFront) {
    struct Case {
        void* (*alloc)(std::int32_t);
        std::size_t elementSize;
    };
    const Case cases[] = {
        {[](std::int32_t n) -> void* { return AlignedAlloc8u(n); }, 1},
        {[](std::int32_t n) -> void* { return AlignedAlloc32s(n); }, 4},
        {[](std::int32_t n) -> void* { return AlignedAlloc64f(n); }, 8},
        {[](std::int32_t n) -> void* { return AlignedAlloc64fc(n); }, 16},
    };
    for (const Case& c : cases) {
        for (std::int32_t n : {1, 2, 3, 31, 32, 33, 1000}) {
            std::vector<void*> blocks;
            // Eight blocks are kept alive at once, so each lands at a different heap address with
            // its own misalignment.
            for (int repeat = 0; repeat < 8; ++repeat) { // several heap positions
                void* data = c.alloc(n);
                ASSERT_NE(data, nullptr);
                // The data is 32-byte aligned. It lies at least one pointer slot past the raw
                // block, and at most 31 bytes of padding beyond that slot.
                EXPECT_EQ(Address(data) % 32, 0u);
                const std::uintptr_t raw = Address(StoredRawAddress(data));
                EXPECT_GE(Address(data) - raw, sizeof(void*));
                EXPECT_LE(Address(data) - raw, 31 + sizeof(void*));
                // The size written is n times the element size; for example, 1000 complex elements
                // are 16 000 bytes.
                std::memset(data, 0xAB, n * c.elementSize);
                blocks.push_back(data);
            }
            for (void* b : blocks)
                AlignedFree(b);
        }
    }
}

// Fault mended: the byte size is computed in a 64-bit size, so a block
// above 2 GiB is allocated instead of refused or wrapped.
TEST(AlignedMemory, SizesBeyondTwoGigabytesDoNotWrap) {
    // 2^27 complex elements of 16 bytes each are 2^31 bytes, and the extra 3 elements add 48
    // bytes.
    const std::int32_t n = (std::int32_t{1} << 27) + 3; // 2 GiB + 48 bytes of complex elements
    TPNRealComplex* data = AlignedAlloc64fc(n);
    ASSERT_NE(data, nullptr);
    // Writing the last element touches the bytes at 2^31 + 32 to 2^31 + 47.
    data[n - 1] = TPNRealComplex{1.0, 2.0};
    EXPECT_EQ(data[n - 1].im, 2.0);
    AlignedFree(data);
}

TEST(CopyCores, CopyBytesCopiesExactlyTheCountBetweenUnalignedAddresses) {
    for (std::int32_t count : {1, 3, 4, 31, 32, 33, 100}) {
        // The source and destination offsets give different misalignments on the two sides. The
        // counts straddle 4 and 32.
        for (std::size_t srcOffset : {0, 1, 3}) {
            for (std::size_t dstOffset : {0, 1, 2}) {
                std::vector<std::uint8_t> src(count + 8);
                for (std::size_t i = 0; i < src.size(); ++i)
                    src[i] = static_cast<std::uint8_t>(i * 7 + 1);
                Guarded<std::uint8_t> dst(count + 4);
                void* result = CopyBytes(src.data() + srcOffset, dst.data() + dstOffset, count);
                // CopyBytes returns the destination pointer.
                EXPECT_EQ(result, dst.data() + dstOffset);
                for (std::int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(dst[dstOffset + i], src[srcOffset + i]) << count;
                // Bytes before and after the copied span keep the Guarded buffer's zeros, and its
                // guards must stay intact.
                for (std::size_t i = 0; i < dstOffset; ++i)
                    EXPECT_EQ(dst[i], 0);
                for (std::size_t i = dstOffset + count; i < dst.size(); ++i)
                    EXPECT_EQ(dst[i], 0);
                EXPECT_TRUE(dst.GuardsIntact());
            }
        }
    }
}

TEST(CopyCores, FillsAndClearsWriteCountElementsAndNothingForCountsBelowOne) {
    Guarded<std::uint8_t> bytes(37, 9);
    // FillBytes returns the destination. Bytes 0 and 36 keep the initial 9.
    EXPECT_EQ(FillBytes(0xC3, bytes.data() + 1, 35), bytes.data() + 1);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[36], 9);
    for (int i = 1; i < 36; ++i)
        EXPECT_EQ(bytes[i], 0xC3);
    // Zeroing 33 bytes from index 2 clears 2 to 34 and leaves 1 and 35 at 0xC3.
    ZeroBytes(bytes.data() + 2, 33);
    EXPECT_EQ(bytes[1], 0xC3);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[34], 0);
    EXPECT_EQ(bytes[35], 0xC3);
    EXPECT_TRUE(bytes.GuardsIntact());

    Guarded<std::int32_t> words(19);
    FillInt32(-5, words.data(), 19);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(words[i], -5);
    EXPECT_TRUE(words.GuardsIntact());

    Guarded<double> doubles(9);
    Fill64f(2.5, doubles.data(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(doubles[i], 2.5);
    EXPECT_TRUE(doubles.GuardsIntact());

    std::vector<TPNRealComplex> complex(6, TPNRealComplex{0, 0});
    // Each complex element gets re = 1.5 and im = -2.0. Element 0, before the fill, stays zero.
    Fill64fc(1.5, -2.0, complex.data() + 1, 5);
    EXPECT_EQ(complex[0].re, 0.0);
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(complex[i].re == 1.5 && complex[i].im == -2.0);

    Guarded<std::uint8_t> untouched(4, 1);
    // Counts of 0 and -1 must write nothing in any core. Even a single double or complex element
    // would not fit the 4-byte buffer, so any write would overrun it.
    for (std::int32_t count : {0, -1}) {
        FillBytes(7, untouched.data(), count);
        ZeroBytes(untouched.data(), count);
        CopyBytes(bytes.data(), untouched.data(), count);
        FillInt32(7, untouched.data(), count);
        Fill64f(7, untouched.data(), count);
        Fill64fc(7, 7, untouched.data(), count);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(untouched[i], 1);
    EXPECT_TRUE(untouched.GuardsIntact());
}

TEST(CheckedCores, NullPointerIsTestedBeforeTheCount) {
    std::int32_t word = 7;
    std::int32_t other = 9;
    // Each status is produced while the array is built. For example, a null pointer with count 0
    // gives StatusNullPointer, not StatusBadSize.
    const reference::StatusCase cases[] = {
        {"zero8u null, count 0", CheckedZero8u(nullptr, 0), StatusNullPointer},
        {"zero8u count 0", CheckedZero8u(&word, 0), StatusBadSize},
        {"zero8u count -1", CheckedZero8u(&word, -1), StatusBadSize},
        {"zero32s null", CheckedZero32s(nullptr, 0), StatusNullPointer},
        {"zero32s count 0", CheckedZero32s(&word, 0), StatusBadSize},
        {"copy32s null source", CheckedCopy32s(nullptr, &word, 0), StatusNullPointer},
        {"copy32s null destination", CheckedCopy32s(&word, nullptr, 1), StatusNullPointer},
        {"copy32s count 0", CheckedCopy32s(&other, &word, 0), StatusBadSize},
    };
    reference::ExpectStatuses(cases);
    // None of the failing calls wrote to word.
    EXPECT_EQ(word, 7);
    EXPECT_EQ(CheckedCopy32s(&other, &word, 1), StatusOk);
    EXPECT_EQ(word, 9);
    EXPECT_EQ(CheckedZero32s(&word, 1), StatusOk);
    EXPECT_EQ(word, 0);
}

TEST(RowCopies, CopyTheRowBytesOnlyAndLeaveTheGapBetweenRows) {
    constexpr std::int32_t kStep = 10;
    for (std::int32_t channels : {1, 3, 4}) {
        std::vector<std::uint8_t> src(3 * kStep);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<std::uint8_t>(i + 1);
        std::vector<std::uint8_t> dst(3 * kStep, 0xEE);
        // The three copies share one signature, so the conditional yields a single function
        // pointer.
        auto copy = channels == 1 ? CopyImage8uC1 : channels == 3 ? CopyImage8uC3 : CopyImage8uC4;
        ASSERT_EQ(copy(src.data(), kStep, dst.data(), kStep, ImageSize{2, 3}), StatusOk);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < kStep; ++x)
                EXPECT_EQ(dst[y * kStep + x], x < 2 * channels ? src[y * kStep + x] : 0xEE)
                    << channels << " " << y << " " << x;
        // A null source is reported even with a 0 x 0 size. Zero width or zero height alone gives
        // StatusBadSize.
        EXPECT_EQ(copy(nullptr, kStep, dst.data(), kStep, ImageSize{0, 0}), StatusNullPointer);
        EXPECT_EQ(copy(src.data(), kStep, nullptr, kStep, ImageSize{1, 1}), StatusNullPointer);
        EXPECT_EQ(copy(src.data(), kStep, dst.data(), kStep, ImageSize{0, 1}), StatusBadSize);
        EXPECT_EQ(copy(src.data(), kStep, dst.data(), kStep, ImageSize{1, 0}), StatusBadSize);
    }
}

TEST(IntegerDivision, TruncatesTowardZero) {
    std::vector<std::int32_t> data{-7, 7, 0, -1, 2147483647};
    // Division truncates toward zero: -7/2 gives -3, not -4, and 2147483647/2 gives 1073741823.
    // The in-place form takes the divisor first.
    DivideIntegersInPlace(2, data.data(), 5, 0);
    EXPECT_EQ(data, (std::vector<std::int32_t>{-3, 3, 0, 0, 1073741823}));
    std::vector<std::int32_t> out(5, 99);
    const std::vector<std::int32_t> src{-9, 9, 100, -100, 5};
    // With divisor -4, -9 gives 2 and 5 gives -1, both truncated toward zero.
    DivideIntegersTo(src.data(), -4, out.data(), 5, 0);
    EXPECT_EQ(out, (std::vector<std::int32_t>{2, -2, -25, 25, -1}));
    // Counts of 0 and -1 write nothing, so out keeps its earlier values.
    DivideIntegersInPlace(3, data.data(), 0);
    DivideIntegersTo(src.data(), 3, out.data(), -1);
    EXPECT_EQ(out, (std::vector<std::int32_t>{2, -2, -25, 25, -1}));
}

// Fault mended: the most negative value divided by -1 saturates instead of
// trapping.
TEST(IntegerDivision, MostNegativeByMinusOneSaturates) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    std::vector<std::int32_t> data{kMin, 5, -5};
    std::vector<std::int32_t> out(3);
    // The other elements divide normally (5 gives -5), and the in-place form gives the same three
    // values.
    DivideIntegersTo(data.data(), -1, out.data(), 3);
    EXPECT_EQ(out, (std::vector<std::int32_t>{2147483647, -5, 5}));
    DivideIntegersInPlace(-1, data.data(), 3);
    EXPECT_EQ(data, out);
}

TEST(Bridge, MathematicsAndHeap) {
    EXPECT_DOUBLE_EQ(BridgeLog(std::numbers::e), 1.0);
    EXPECT_EQ(BridgeFloor(-0.5), -1.0);
    EXPECT_EQ(BridgeFloor(2.0), 2.0);
    // The trigonometric bridges take degrees, and 90 and 180 give exactly 1 and -1.
    EXPECT_EQ(BridgeSinDegrees(90.0), 1.0);
    EXPECT_EQ(BridgeCosDegrees(180.0), -1.0);
    EXPECT_EQ(BridgeAtan2(1.0, -1.0), std::atan2(1.0, -1.0));
    EXPECT_EQ(BridgePow(2.0, 10.0), 1024.0);
    // A negative size returns null. A 64-byte block must be fully writable.
    EXPECT_EQ(BridgeMalloc(-1), nullptr);
    void* block = BridgeMalloc(64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 64);
    BridgeFree(block);
}

// The test hook fails exactly the request after the allowed ones, for the
// heap bridge and the aligned allocators alike, and then disarms.
TEST(PrimitiveHeap, ArmedFailureHitsOneRequestOfEitherAllocator) {
    // One request is allowed. The second request, here from the aligned allocator, fails and
    // clears the pending state, and the third succeeds.
    FailPrimitiveHeapAfter(1);
    EXPECT_TRUE(PrimitiveHeapFailurePending());
    void* first = BridgeMalloc(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(AlignedAlloc8u(16), nullptr);
    EXPECT_FALSE(PrimitiveHeapFailurePending());
    std::uint8_t* third = AlignedAlloc8u(16);
    EXPECT_NE(third, nullptr);
    BridgeFree(first);
    AlignedFree(third);
    FailPrimitiveHeapAfter(0);
    // After these two calls nothing is pending, and an ordinary request succeeds.
    FailPrimitiveHeapAfter(-1);
    EXPECT_FALSE(PrimitiveHeapFailurePending());
    void* block = BridgeMalloc(16);
    EXPECT_NE(block, nullptr);
    BridgeFree(block);
}

TEST(StatusNames, EveryValueHasItsName) {
// PN_PRIMITIVE_STATUSES applies the macro to each name and value pair, so every status is compared
// with its own stringised name. An unknown value gives null.
#define PN_CHECK_NAME(name, value) EXPECT_STREQ(PrimitiveStatusName(name), #name);
    PN_PRIMITIVE_STATUSES(PN_CHECK_NAME)
#undef PN_CHECK_NAME
    EXPECT_EQ(PrimitiveStatusName(12345), nullptr);
}

TEST(SingleFloatInPlace, MulCShortcutsAndRounding) {
    // memcmp is used because a NaN never compares equal. Multiplying by one must keep the exact
    // bits, NaN included.
    const float nan = std::bit_cast<float>(0x7FC01234u);
    std::vector<float> v{nan, std::numeric_limits<float>::infinity(), -3.0f, 0.1f};
    std::vector<float> copy = v;
    EXPECT_EQ(builtin::ippsMulC_32f_I(1.0f, v.data(), 4), StatusOk);
    EXPECT_EQ(std::memcmp(v.data(), copy.data(), sizeof(float) * 4), 0);
    // Multiplying by zero gives +0.0 bits everywhere, even for NaN, infinity and -3. Ordinary
    // float multiplication would give NaN or -0.0 for those.
    EXPECT_EQ(builtin::ippsMulC_32f_I(0.0f, v.data(), 4), StatusOk);
    for (float x : v)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(x), 0u);
    std::vector<float> w{0.1f, 3.0f};
    EXPECT_EQ(builtin::ippsMulC_32f_I(0.3f, w.data(), 2), StatusOk);
    // Other constants give exactly the rounded single-precision product.
    EXPECT_EQ(w[0], 0.1f * 0.3f);
    EXPECT_EQ(w[1], 3.0f * 0.3f);
    // A null pointer is reported before the zero count. A valid pointer with count 0 gives
    // StatusBadSize.
    EXPECT_EQ(builtin::ippsMulC_32f_I(2.0f, nullptr, 0), StatusNullPointer);
    EXPECT_EQ(builtin::ippsMulC_32f_I(2.0f, w.data(), 0), StatusBadSize);
}

TEST(SingleFloatInPlace, SubAndMulOfTwoVectors) {
    const std::vector<float> src{1.5f, 0.1f, -2.0f};
    std::vector<float> d{0.7f, 0.2f, 8.0f};
    std::vector<float> m = d;
    // Sub stores destination minus source, and Mul stores their product. m was copied from d
    // before the subtraction, so both start from the same values.
    ASSERT_EQ(builtin::ippsSub_32f_I(src.data(), d.data(), 3), StatusOk);
    ASSERT_EQ(builtin::ippsMul_32f_I(src.data(), m.data(), 3), StatusOk);
    for (int i = 0; i < 3; ++i) {
        const float before[] = {0.7f, 0.2f, 8.0f};
        EXPECT_EQ(d[i], before[i] - src[i]);
        EXPECT_EQ(m[i], src[i] * before[i]);
    }
    EXPECT_EQ(builtin::ippsSub_32f_I(nullptr, d.data(), 0), StatusNullPointer);
    EXPECT_EQ(builtin::ippsMul_32f_I(src.data(), nullptr, 3), StatusNullPointer);
    // A negative count is also StatusBadSize.
    EXPECT_EQ(builtin::ippsMul_32f_I(src.data(), m.data(), -2), StatusBadSize);
}

} // namespace
