// Morphology state: kinds and sizes of the stated masks, the header words
// and record as offsets inside the block (never addresses), words a kind
// leaves unused zeroed, the mask copy, the kind-2 tables, the check order.
#include "primitives/image/filters/ImageMorphologyState.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using namespace image_morphology;

// One mask with its size, anchor and region width, plus the kind and block size the initialiser
// should record. A total of 0 means the block size is not compared (see the check on c.total).
struct Case {
    const char* name;
    std::vector<std::uint8_t> mask;
    ImageSize size;
    ImagePoint anchor;
    std::int32_t width;
    MaskKind kind;
    std::int32_t total;
};

// Builds an all-ones mask of n bytes. n must not be negative, because it is cast to size_t.
std::vector<std::uint8_t> Ones(int n) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(n), 1);
}

// Masks are row-major, width by height. lowerRight sets bytes 4, 5, 7 and 8, a 2x2 block in
// columns 1-2 and rows 1-2. The diamond's rows have 1, 3, 5, 3 and 1 set bytes, centred on column
// 2.
std::vector<Case> Cases() {
    const std::vector<std::uint8_t> lowerRight = {0, 0, 0, 0, 1, 1, 0, 1, 1};
    const std::vector<std::uint8_t> plus = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    const std::vector<std::uint8_t> diamond = {0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0};
    const std::vector<std::uint8_t> checker = {1, 0, 1, 0, 1, 0, 1, 0, 1};
    // The same 3x3 ones mask gives 580 at width 10 and 760 at width 20, so 10 more pixels of width
    // add 180 bytes. The diamond is expected as runs with anchor (2, 2) and as general with anchor
    // (0, 2). A single column of 255 rows is expected as a rectangle and one of 256 rows as
    // general.
    return {{"3x3 ones, W 10", Ones(9), {3, 3}, {1, 1}, 10, KindRectangle, 580},
            {"3x3 ones, W 20", Ones(9), {3, 3}, {1, 1}, 20, KindRectangle, 760},
            {"lower-right 2x2, anchor (1, 1)", lowerRight, {3, 3}, {1, 1}, 10, KindRectangle, 440},
            {"lower-right 2x2, anchor (0, 0)", lowerRight, {3, 3}, {0, 0}, 10, KindRectangle, 440},
            {"plus", plus, {3, 3}, {1, 1}, 10, KindRuns, 714},
            {"diamond, anchor (2, 2)", diamond, {5, 5}, {2, 2}, 10, KindRuns, 1352},
            {"diamond, anchor (0, 2)", diamond, {5, 5}, {0, 2}, 10, KindGeneral, 608},
            {"checkerboard", checker, {3, 3}, {1, 1}, 10, KindGeneral, 400},
            {"all zero", std::vector<std::uint8_t>(9, 0), {3, 3}, {1, 1}, 10, KindEmpty, 96},
            {"255 rows of one column", Ones(255), {1, 255}, {0, 0}, 10, KindRectangle, 0},
            {"256 rows of one column", Ones(256), {1, 256}, {0, 0}, 10, KindGeneral, 0}};
}

// Owns one state for a single loop pass and frees it on scope exit, even when an ASSERT leaves the
// test early. Words and Bytes view the same block as 32-bit words or bytes, which is how the
// header's offsets are read.
struct Held {
    MorphologyState* state = nullptr;
    ~Held() {
        // The free status is dropped because a destructor cannot report it.
        if (state) (void)Primitives.ippiMorphologyFree(state);
    }
    const std::int32_t* Words() const { return reinterpret_cast<const std::int32_t*>(state); }
    const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(state); }
};

TEST(ImageMorphologyStateTest, MasksGetTheirKindSizeAndAHeaderOfOffsetsInsideTheBlock) {
    for (const Case& c : Cases()) {
        Held h;
        // An ASSERT failure ends the whole test here, not just this case.
        ASSERT_EQ(Primitives.ippiMorphologyInitAlloc_8u_C3R(c.width, c.mask.data(), c.size, c.anchor, &h.state), StatusOk)
            << c.name;
        const std::int32_t* w = h.Words();
        EXPECT_EQ(w[WordKind], c.kind) << c.name;
        // The two 0 totals belong to the 255- and 256-row columns, whose block size is not pinned.
        if (c.total) {
            EXPECT_EQ(w[WordTotal], c.total) << c.name;
        }
        // The block start must sit on a 32-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.state) % 32, 0u);
        EXPECT_EQ(w[WordType], 1);
        EXPECT_EQ(w[WordChannels], 3);
        EXPECT_EQ(w[WordRegionWidth], c.width);
        EXPECT_EQ(w[WordMinusOne], -1);
        const std::int32_t total = w[WordTotal];
        const std::int32_t bytes = c.size.width * c.size.height;
        // Every place is an offset inside the block; the mask copy is there.
        ASSERT_GE(w[WordMask], 80) << c.name;
        ASSERT_LE(w[WordMask] + bytes, total) << c.name;
        const std::vector<std::uint8_t> copy(h.Bytes() + w[WordMask], h.Bytes() + w[WordMask] + bytes);
        // For the empty kind the copy is compared against zeros of the mask's length.
        EXPECT_EQ(copy, c.kind == KindEmpty ? std::vector<std::uint8_t>(c.mask.size(), 0) : c.mask) << c.name;
        // Only non-empty kinds are held to a work offset that lies after the mask copy and before
        // the block's end.
        if (c.kind != KindEmpty) {
            EXPECT_GE(w[WordWork], w[WordMask] + bytes) << c.name;
            EXPECT_LT(w[WordWork], total) << c.name;
        }
        // Words the kind does not use are 0.
        std::vector<int> unused;
        // Indices are raw word positions. The empty kind leaves eight words at 0, the general kind
        // only word 4, and rectangles and runs five.
        switch (c.kind) {
        case KindEmpty: unused = {1, 2, 3, 7, 8, 9, 10, 11}; break;
        case KindGeneral: unused = {4}; break;
        default: unused = {1, 2, 9, 10, 11}; break;
        }
        for (int u : unused)
            EXPECT_EQ(w[u], 0) << c.name << " word " << u;
        // Only the general kind repeats the mask offset and stores the anchor x and the reach to
        // the mask's right edge. For the diamond with anchor (0, 2) the reach is 5 - 0 - 1 = 4.
        if (c.kind == KindGeneral) {
            EXPECT_EQ(w[WordMaskAgain], w[WordMask]);
            EXPECT_EQ(w[WordAnchorX], c.anchor.x);
            EXPECT_EQ(w[WordReachX], c.size.width - c.anchor.x - 1);
        }
    }
}

TEST(ImageMorphologyStateTest, DecompositionRecordsRectanglesAndRunTables) {
    const std::vector<Case> cases = Cases();
    // The lower-right 2x2: offsets (0, 0) with anchor (1, 1), (-1, -1) with (0, 0).
    for (int i : {2, 3}) {
        Held h;
        ASSERT_EQ(Primitives.ippiMorphologyInitAlloc_8u_C3R(10, cases[i].mask.data(), {3, 3}, cases[i].anchor, &h.state),
                  StatusOk);
        // WordRecord holds a byte offset, so dividing by 4 gives the index of a 32-bit word.
        const std::int32_t* record = h.Words() + h.Words()[WordRecord] / 4;
        const std::int32_t off = i == 2 ? 0 : -1;
        // Words 0 and 1 of the record are the block's width and height (2, 2). Words 2 and 3 are
        // its x and y offset, and the last two are 0.
        EXPECT_EQ(std::vector<std::int32_t>(record, record + 6), (std::vector<std::int32_t>{2, 2, off, off, 0, 0}))
            << cases[i].name;
        // For a rectangle, WordAnchorX holds the block's x offset rather than the anchor's x.
        EXPECT_EQ(h.Words()[WordAnchorX], off);
    }
    // The diamond: d = 5 rows, g = 3 lengths 5, 3, 1 at anchor offsets 2, 1, 0.
    Held h;
    // Case 5 is the diamond with anchor (2, 2).
    ASSERT_EQ(Primitives.ippiMorphologyInitAlloc_8u_C3R(10, cases[5].mask.data(), {5, 5}, {2, 2}, &h.state), StatusOk);
    const std::int32_t* record = h.Words() + h.Words()[WordRecord] / 4;
    EXPECT_EQ(record[6], 5);
    EXPECT_EQ(record[7], 3);
    // Word 8 + k of the record is the byte offset of table k. The lambda returns that table's
    // first n words.
    const auto table = [&](int k, int n) {
        const std::int32_t* t = h.Words() + record[8 + k] / 4;
        return std::vector<std::int32_t>(t, t + n);
    };
    // Table 0 lists rows 0 to 4.
    EXPECT_EQ(table(0, 5), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    // Table 1 maps each row to an entry of the length table. Row 0's single set byte matches index
    // 2 (length 1), and row 2's full row matches index 0 (length 5).
    EXPECT_EQ(table(1, 5), (std::vector<std::int32_t>{2, 1, 0, 1, 2}));
    EXPECT_EQ(table(2, 3), (std::vector<std::int32_t>{5, 3, 1}));
    // Table 3 is the anchor's x minus the column where each run starts. The run of 5 starts at
    // column 0, giving 2 - 0 = 2; the run of 1 starts at column 2, giving 0.
    EXPECT_EQ(table(3, 3), (std::vector<std::int32_t>{2, 1, 0}));
}

// The initialiser's arguments in call order, so each bad-argument case can change a single field.
struct InitArgs {
    std::int32_t width;
    const std::uint8_t* mask;
    ImageSize size;
    ImagePoint anchor;
    MorphologyState** state;
};

TEST(ImageMorphologyStateTest, InitialisationKeepsItsCheckOrderAndFreeRefusesNull) {
    static const std::uint8_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // A sentinel value that is only compared, never dereferenced. It shows that a failed call
    // leaves the caller's pointer as it was.
    static MorphologyState* const kUntouched = reinterpret_cast<MorphologyState*>(0x1234);
    MorphologyState* place = kUntouched;
    using F = TArgumentFault<InitArgs>;
    // The cases are listed in the order the initialiser is expected to test them.
    const std::vector<F> faults = {
        {"null mask", [](InitArgs& x) { x.mask = nullptr; }, StatusNullPointer},
        {"width 0", [](InitArgs& x) { x.width = 0; }, StatusBadSize},
        {"mask height 0", [](InitArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"anchor x 3", [](InitArgs& x) { x.anchor.x = 3; }, StatusBadAnchor},
        {"null state pointer", [](InitArgs& x) { x.state = nullptr; }, StatusNullPointer},
    };
    ExpectCheckOrder("ippiMorphologyInitAlloc_8u_C3R", InitArgs{10, ones, {3, 3}, {1, 1}, &place}, faults,
                     [](const InitArgs& x) {
                         return Primitives.ippiMorphologyInitAlloc_8u_C3R(x.width, x.mask, x.size, x.anchor, x.state);
                     },
                     [&] { return place == kUntouched; });
    // A block beyond the allocator's count: -9, the caller's pointer kept.
    EXPECT_EQ(Primitives.ippiMorphologyInitAlloc_8u_C3R(1 << 29, ones, {3, 3}, {1, 1}, &place), StatusNoMemory);
    EXPECT_EQ(place, kUntouched);
    // Freeing a null state is refused with a status rather than ignored.
    EXPECT_EQ(Primitives.ippiMorphologyFree(nullptr), StatusNullPointer);
}

} // namespace
