// Bitwise logic and shifts: every entry against a per-byte reference on
// guarded images (every shortcut of the constants and counts included), the
// worked shift cases, and the check order of every entry.
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// The byte rule each entry follows; ExpectedLogic applies it.
enum class LogicOp { And, Or, Xor, Not, LShift, RShift };

// The argument lists of the entries.
enum class Shape { TwoSource, TwoSourceInPlace, Unary, UnaryInPlace, Constant, ConstantInPlace, Shift, ShiftInPlace };

// True for the forms whose destination is also an operand.
constexpr bool InPlace(Shape s) {
    return s == Shape::TwoSourceInPlace || s == Shape::UnaryInPlace || s == Shape::ConstantInPlace ||
           s == Shape::ShiftInPlace;
}
// TwoSourceInPlace reads src as its one separate source and combines it with dst; the other
// in-place forms read only dst.
constexpr bool UsesSource(Shape s) {
    return s == Shape::TwoSource || s == Shape::TwoSourceInPlace || s == Shape::Unary ||
           s == Shape::Constant || s == Shape::Shift;
}

// Every argument any entry takes; each entry reads the ones of its shape
// (dst is the source-destination image of the in-place forms).
struct LogicArgs {
    const std::uint8_t* src;
    std::int32_t srcStep;
    const std::uint8_t* src2;
    std::int32_t src2Step;
    std::uint8_t* dst;
    std::int32_t dstStep;
    const std::uint8_t* value;
    const std::uint32_t* counts;
    ImageSize size;
};

// One entry with what the tests need to call and check it, whatever its argument list.
struct LogicRow {
    const char* name;
    LogicOp op;
    Shape shape;
    int channels;
    // Channels per pixel the entry changes: 3 for AC4, otherwise equal to channels.
    int written;
    bool sizeFirst; // tests width and height before anything else
    // Set by Row to a call that picks out of LogicArgs the arguments of this entry's shape.
    std::function<PrimitiveStatus(const LogicArgs&)> call;
};

// The shape is a template argument, so if constexpr keeps only the call that fits the entry's own
// signature; the other branches are never compiled for it.
template <Shape S, class F>
LogicRow Row(const char* name, F entry, LogicOp op, int channels, int written, bool sizeFirst = false) {
    LogicRow row{name, op, S, channels, written, sizeFirst, {}};
    // The entry is captured by value, so the row stays valid after Row returns.
    row.call = [entry](const LogicArgs& x) {
        if constexpr (S == Shape::TwoSource)
            return entry(x.src, x.srcStep, x.src2, x.src2Step, x.dst, x.dstStep, x.size);
        else if constexpr (S == Shape::TwoSourceInPlace || S == Shape::Unary)
            return entry(x.src, x.srcStep, x.dst, x.dstStep, x.size);
        else if constexpr (S == Shape::UnaryInPlace)
            return entry(x.dst, x.dstStep, x.size);
        else if constexpr (S == Shape::Constant)
            return entry(x.src, x.srcStep, x.value, x.dst, x.dstStep, x.size);
        else if constexpr (S == Shape::ConstantInPlace)
            return entry(x.value, x.dst, x.dstStep, x.size);
        else if constexpr (S == Shape::Shift)
            return entry(x.src, x.srcStep, x.counts, x.dst, x.dstStep, x.size);
        else
            return entry(x.counts, x.dst, x.dstStep, x.size);
    };
    return row;
}

// sizeFirst is set only on the C3 and C4 forms of the two-source, two-source in-place and Not
// entries, never on C1, AC4, constant or shift rows.
std::vector<LogicRow> LogicRows() {
    const auto& t = Primitives;
    using enum LogicOp;
    using enum Shape;
    return {
        Row<TwoSource>("ippiAnd_8u_C1R", t.ippiAnd_8u_C1R, And, 1, 1),
        Row<TwoSource>("ippiAnd_8u_C3R", t.ippiAnd_8u_C3R, And, 3, 3, true),
        Row<TwoSource>("ippiAnd_8u_AC4R", t.ippiAnd_8u_AC4R, And, 4, 3),
        Row<TwoSource>("ippiOr_8u_C1R", t.ippiOr_8u_C1R, Or, 1, 1),
        Row<TwoSource>("ippiOr_8u_C3R", t.ippiOr_8u_C3R, Or, 3, 3, true),
        Row<TwoSource>("ippiOr_8u_AC4R", t.ippiOr_8u_AC4R, Or, 4, 3),
        Row<TwoSource>("ippiXor_8u_C1R", t.ippiXor_8u_C1R, Xor, 1, 1),
        Row<TwoSource>("ippiXor_8u_C3R", t.ippiXor_8u_C3R, Xor, 3, 3, true),
        Row<TwoSource>("ippiXor_8u_AC4R", t.ippiXor_8u_AC4R, Xor, 4, 3),
        Row<TwoSourceInPlace>("ippiAnd_8u_C1IR", t.ippiAnd_8u_C1IR, And, 1, 1),
        Row<TwoSourceInPlace>("ippiAnd_8u_C3IR", t.ippiAnd_8u_C3IR, And, 3, 3, true),
        Row<TwoSourceInPlace>("ippiAnd_8u_C4IR", t.ippiAnd_8u_C4IR, And, 4, 4, true),
        Row<TwoSourceInPlace>("ippiAnd_8u_AC4IR", t.ippiAnd_8u_AC4IR, And, 4, 3),
        Row<TwoSourceInPlace>("ippiOr_8u_C1IR", t.ippiOr_8u_C1IR, Or, 1, 1),
        Row<TwoSourceInPlace>("ippiOr_8u_C3IR", t.ippiOr_8u_C3IR, Or, 3, 3, true),
        Row<TwoSourceInPlace>("ippiOr_8u_C4IR", t.ippiOr_8u_C4IR, Or, 4, 4, true),
        Row<TwoSourceInPlace>("ippiOr_8u_AC4IR", t.ippiOr_8u_AC4IR, Or, 4, 3),
        Row<TwoSourceInPlace>("ippiXor_8u_C1IR", t.ippiXor_8u_C1IR, Xor, 1, 1),
        Row<TwoSourceInPlace>("ippiXor_8u_C3IR", t.ippiXor_8u_C3IR, Xor, 3, 3, true),
        Row<TwoSourceInPlace>("ippiXor_8u_C4IR", t.ippiXor_8u_C4IR, Xor, 4, 4, true),
        Row<TwoSourceInPlace>("ippiXor_8u_AC4IR", t.ippiXor_8u_AC4IR, Xor, 4, 3),
        Row<Unary>("ippiNot_8u_C3R", t.ippiNot_8u_C3R, Not, 3, 3, true),
        Row<Unary>("ippiNot_8u_AC4R", t.ippiNot_8u_AC4R, Not, 4, 3),
        Row<UnaryInPlace>("ippiNot_8u_C3IR", t.ippiNot_8u_C3IR, Not, 3, 3, true),
        Row<UnaryInPlace>("ippiNot_8u_C4IR", t.ippiNot_8u_C4IR, Not, 4, 4, true),
        Row<UnaryInPlace>("ippiNot_8u_AC4IR", t.ippiNot_8u_AC4IR, Not, 4, 3),
        Row<Constant>("ippiAndC_8u_C3R", t.ippiAndC_8u_C3R, And, 3, 3),
        Row<Constant>("ippiOrC_8u_C3R", t.ippiOrC_8u_C3R, Or, 3, 3),
        Row<Constant>("ippiXorC_8u_C3R", t.ippiXorC_8u_C3R, Xor, 3, 3),
        Row<ConstantInPlace>("ippiAndC_8u_C3IR", t.ippiAndC_8u_C3IR, And, 3, 3),
        Row<ConstantInPlace>("ippiAndC_8u_C4IR", t.ippiAndC_8u_C4IR, And, 4, 4),
        Row<ConstantInPlace>("ippiAndC_8u_AC4IR", t.ippiAndC_8u_AC4IR, And, 4, 3),
        Row<ConstantInPlace>("ippiOrC_8u_C3IR", t.ippiOrC_8u_C3IR, Or, 3, 3),
        Row<ConstantInPlace>("ippiOrC_8u_C4IR", t.ippiOrC_8u_C4IR, Or, 4, 4),
        Row<ConstantInPlace>("ippiOrC_8u_AC4IR", t.ippiOrC_8u_AC4IR, Or, 4, 3),
        Row<ConstantInPlace>("ippiXorC_8u_C3IR", t.ippiXorC_8u_C3IR, Xor, 3, 3),
        Row<ConstantInPlace>("ippiXorC_8u_C4IR", t.ippiXorC_8u_C4IR, Xor, 4, 4),
        Row<ConstantInPlace>("ippiXorC_8u_AC4IR", t.ippiXorC_8u_AC4IR, Xor, 4, 3),
        Row<Shift>("ippiLShiftC_8u_C3R", t.ippiLShiftC_8u_C3R, LShift, 3, 3),
        Row<Shift>("ippiRShiftC_8u_C3R", t.ippiRShiftC_8u_C3R, RShift, 3, 3),
        Row<ShiftInPlace>("ippiLShiftC_8u_C3IR", t.ippiLShiftC_8u_C3IR, LShift, 3, 3),
        Row<ShiftInPlace>("ippiLShiftC_8u_C4IR", t.ippiLShiftC_8u_C4IR, LShift, 4, 4),
        Row<ShiftInPlace>("ippiLShiftC_8u_AC4IR", t.ippiLShiftC_8u_AC4IR, LShift, 4, 3),
        Row<ShiftInPlace>("ippiRShiftC_8u_C3IR", t.ippiRShiftC_8u_C3IR, RShift, 3, 3),
        Row<ShiftInPlace>("ippiRShiftC_8u_C4IR", t.ippiRShiftC_8u_C4IR, RShift, 4, 4),
        Row<ShiftInPlace>("ippiRShiftC_8u_AC4IR", t.ippiRShiftC_8u_AC4IR, RShift, 4, 3),
    };
}

// The byte x combined with y: the second image's byte, the channel's
// constant or the channel's shift count.
std::uint8_t ExpectedLogic(LogicOp op, std::uint8_t x, std::uint64_t y) {
    // y is 64-bit so that any 32-bit count can come in without narrowing before the test against
    // 7.
    switch (op) {
    // For And, Or and Xor, y is a byte of the second image or a constant byte, so the cast only
    // drops zero bits.
    case LogicOp::And: return static_cast<std::uint8_t>(x & y);
    case LogicOp::Or: return static_cast<std::uint8_t>(x | y);
    case LogicOp::Xor: return static_cast<std::uint8_t>(x ^ y);
    // 255 − x is the bitwise complement of a byte, e.g. 0x0F gives 0xF0; y is ignored.
    case LogicOp::Not: return static_cast<std::uint8_t>(255 - x);
    // Counts above 7 give 0 before any shift, which keeps the shift amount in range even for
    // kMaxCount. Example: 0x81 shifted by 1 is 0x102, and masking leaves 0x02.
    case LogicOp::LShift: return y > 7 ? 0 : static_cast<std::uint8_t>((std::uint64_t{x} << y) & 255);
    // A right shift by 0..7 already fits a byte.
    case LogicOp::RShift: return y > 7 ? 0 : static_cast<std::uint8_t>(x >> y);
    }
    // Reached only by a value outside the listed enumerators.
    return 0;
}

// The largest count, to show that counts far above 7 still give 0.
constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// The worked cases: a shift by one count per channel of the pixel
// (x, x, x, x).
TEST(ImageLogicTest, WorkedShiftCases) {
    struct Case {
        LogicOp op;
        std::uint8_t x;
        std::uint32_t counts[3];
        std::uint8_t expected[3];
    };
    using enum LogicOp;
    // Example: 0xF0 shifted left by {3, 8, 0} gives 0x780 & 0xFF = 0x80, then 0, then the byte
    // unchanged, 0xF0.
    const Case cases[] = {
        {LShift, 0x81, {1, 1, 1}, {0x02, 0x02, 0x02}},
        {RShift, 0xFF, {7, 7, 7}, {0x01, 0x01, 0x01}},
        {LShift, 0xF0, {8, 8, 8}, {0, 0, 0}},
        {LShift, 0xF0, {kMaxCount, 9, 100}, {0, 0, 0}},
        {LShift, 0xF0, {3, 8, 0}, {0x80, 0x00, 0xF0}},
        {RShift, 0xF0, {kMaxCount, 4, 0}, {0x00, 0x0F, 0xF0}},
    };
    for (const Case& c : cases) {
        // One pixel whose row step is exactly its 3 bytes.
        std::uint8_t src[3] = {c.x, c.x, c.x}, dst[3] = {};
        const auto entry = c.op == LShift ? Primitives.ippiLShiftC_8u_C3R : Primitives.ippiRShiftC_8u_C3R;
        ASSERT_EQ(entry(src, 3, c.counts, dst, 3, ImageSize{1, 1}), StatusOk);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(dst[k], c.expected[k]) << int(c.x) << " channel " << k;
            // The reference must give the same published values, so both the entry and
            // ExpectedLogic are pinned by these cases.
            EXPECT_EQ(ExpectedLogic(c.op, c.x, c.counts[k]), c.expected[k]);
        }
    }
}

// Every entry on random guarded images of odd widths, with constants and
// counts that take every shortcut (equal per channel, all zero, all above
// 7) and the mixed per-channel paths: each processed byte equals the
// reference, nothing outside the region nor byte 3 of AC4 is written, and
// the sources are left alone.
TEST(ImageLogicTest, EveryEntryMatchesTheByteRuleAndWritesOnlyItsBytes) {
    // Widths 1, 2, 7 and 33 give rows that are short and that leave odd remainders after any wide
    // loop.
    const int widths[] = {1, 2, 7, 33};
    // Mixed bytes, one byte repeated, all-ones with a different fourth byte, and all zeros; the
    // fourth column is used only by C4 and AC4 rows.
    const std::uint8_t constants[][4] = {{0x12, 0xC3, 0x7E, 0x81}, {0x5A, 0x5A, 0x5A, 0x5A},
                                         {0xFF, 0xFF, 0xFF, 0x0F}, {0, 0, 0, 0}};
    // Equal counts, all zero, all 8, all 7, mixed, far above 7 including kMaxCount, and sets where
    // only the fourth count differs from the first three.
    const std::uint32_t counts[][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {8, 8, 8, 8},   {7, 7, 7, 7},
                                       {3, 8, 0, 5}, {kMaxCount, 9, 100, 256},   {2, 2, 2, 9},
                                       {0, 0, 0, 9}, {9, 9, 9, 0}};
    std::uint32_t seed = 1;
    for (const LogicRow& row : LogicRows()) {
        const bool constant = row.shape == Shape::Constant || row.shape == Shape::ConstantInPlace;
        const bool shift = row.shape == Shape::Shift || row.shape == Shape::ShiftInPlace;
        // Constant rows run once per constant set and shift rows once per count set; the rest run
        // once per width.
        const std::size_t variants = constant ? std::size(constants) : shift ? std::size(counts) : 1;
        for (int width : widths)
            for (std::size_t v = 0; v < variants; ++v) {
                TGuardedImage a(width, 3, row.channels, seed++), b(width, 3, row.channels, seed++),
                    d(width, 3, row.channels, seed++);
                // Every shape gets the full argument block; each row's call takes only the fields
                // its entry accepts.
                const LogicArgs args{a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(),
                                     constants[constant ? v : 0], counts[shift ? v : 0], d.Size()};
                ASSERT_EQ(row.call(args), StatusOk) << row.name;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < row.written; ++c) {
                            // Forms with no separate source read the destination's bytes from
                            // before the call.
                            const std::uint8_t in = UsesSource(row.shape) ? a.At(x, y, c) : d.Before(x, y, c);
                            // Stays 0 for Not, which ignores y.
                            std::uint64_t other = 0;
                            if (row.shape == Shape::TwoSource) other = b.At(x, y, c);
                            // The in-place two-source form combines the source with the
                            // destination's old byte.
                            if (row.shape == Shape::TwoSourceInPlace) other = d.Before(x, y, c);
                            if (constant) other = args.value[c];
                            if (shift) other = args.counts[c];
                            ASSERT_EQ(d.At(x, y, c), ExpectedLogic(row.op, in, other))
                                << row.name << " width " << width << " variant " << v << " at " << x
                                << "," << y << "," << c;
                        }
                // Nothing beyond the written channels of the region may change.
                EXPECT_EQ(d.StrayWrite(row.written), "") << row.name << " variant " << v;
                // b is left alone even by shapes that never pass it on.
                EXPECT_TRUE(a.Untouched() && b.Untouched()) << row.name;
            }
    }
}

using LogicFault = TArgumentFault<LogicArgs>;

// The faults of an entry in its check order: pointers, steps, then size;
// the entries that widen the row test the size before anything else.
std::vector<LogicFault> FaultsInOrder(const LogicRow& row) {
    // The two size faults are placed either first or last, depending on sizeFirst.
    const LogicFault noColumns{"width 0", [](LogicArgs& x) { x.size.width = 0; }, StatusBadSize};
    const LogicFault noRows{"height 0", [](LogicArgs& x) { x.size.height = 0; }, StatusBadSize};
    std::vector<LogicFault> faults;
    // Entries that test size first check width before height.
    if (row.sizeFirst) faults = {noColumns, noRows};
    const Shape s = row.shape;
    // Pointers come in argument order: source, second source, constants or counts, then the
    // destination.
    if (UsesSource(s))
        faults.push_back({"null source", [](LogicArgs& x) { x.src = nullptr; }, StatusNullPointer});
    if (s == Shape::TwoSource)
        faults.push_back({"null second source", [](LogicArgs& x) { x.src2 = nullptr; }, StatusNullPointer});
    if (s == Shape::Constant || s == Shape::ConstantInPlace)
        faults.push_back({"null constants", [](LogicArgs& x) { x.value = nullptr; }, StatusNullPointer});
    if (s == Shape::Shift || s == Shape::ShiftInPlace)
        faults.push_back({"null counts", [](LogicArgs& x) { x.counts = nullptr; }, StatusNullPointer});
    faults.push_back({InPlace(s) ? "null image" : "null destination", [](LogicArgs& x) { x.dst = nullptr; },
                      StatusNullPointer});
    if (UsesSource(s))
        faults.push_back({"source step 0", [](LogicArgs& x) { x.srcStep = 0; }, StatusBadStep});
    if (s == Shape::TwoSource)
        faults.push_back({"second step -1", [](LogicArgs& x) { x.src2Step = -1; }, StatusBadStep});
    faults.push_back({InPlace(s) ? "image step 0" : "destination step 0", [](LogicArgs& x) { x.dstStep = 0; },
                      StatusBadStep});
    // The other entries test height before width, after all pointers and steps.
    if (!row.sizeFirst) {
        faults.push_back(noRows);
        faults.push_back(noColumns);
    }
    return faults;
}

TEST(ImageLogicTest, EachEntryKeepsItsCheckOrder) {
    // Counts and constants that do not take a shortcut, so the checks are
    // those of the per-channel kernels.
    const std::uint8_t value[4] = {1, 2, 3, 4};
    const std::uint32_t counts[4] = {1, 2, 3, 4};
    for (const LogicRow& row : LogicRows()) {
        TGuardedImage a(5, 2, row.channels, 71), b(5, 2, row.channels, 72), d(5, 2, row.channels, 73);
        const LogicArgs valid{a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), value, counts, d.Size()};
        // A refused call must leave d unchanged.
        ExpectCheckOrder(row.name, valid, FaultsInOrder(row), row.call, [&] { return d.Untouched(); });
    }
}

// The shortcuts forward to fills and copies; their calls keep the entry's
// checks (a step of 0 is refused before the fill could accept it).
TEST(ImageLogicTest, ShortcutsKeepTheEntrysChecks) {
    // All zero, all 8, and a mix of counts above 7: the count sets that take shortcuts.
    const std::uint32_t shortcuts[][4] = {{0, 0, 0, 0}, {8, 8, 8, 8}, {9, 100, kMaxCount, 8}};
    for (const LogicRow& row : LogicRows()) {
        if (row.shape != Shape::Shift && row.shape != Shape::ShiftInPlace) continue;
        for (const auto& c : shortcuts) {
            TGuardedImage a(5, 2, row.channels, 81), d(5, 2, row.channels, 82);
            // The destination step is 0 while everything else the shift forms read is valid, so
            // BadStep must come back.
            LogicArgs args{a.Roi(), a.Step(), nullptr, 0, d.Roi(), 0, nullptr, c, d.Size()};
            EXPECT_EQ(row.call(args), StatusBadStep) << row.name;
            // With the step restored, width 0 must now be refused with BadSize.
            args.dstStep = d.Step();
            args.size.width = 0;
            EXPECT_EQ(row.call(args), StatusBadSize) << row.name;
            // Neither refused call may write the destination.
            EXPECT_TRUE(d.Untouched()) << row.name;
        }
    }
}

} // namespace
