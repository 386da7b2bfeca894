// Fixed-kernel filters on exact-size bordered sources: Prewitt, Sobel,
// Laplace and Hipass against OpenCV's filter2D with the explicit integer
// kernel, Lowpass against blur, Gauss and Sharpen against their rounding
// rules on the window sums, Roberts against the two-sample difference; AC4
// fourth bytes kept and Gauss C4 filtering all four; the rounding ties, the
// unsigned Gauss 5x5 product, the check orders and the work-row failure.
#include "primitives/image/filters/ImageGauss5Rows.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/GuardPage.h"
#include "tests/support/NeighbourhoodWindow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using PlainEntry = decltype(PrimitiveDispatchTable::ippiFilterSobelHoriz_8u_C1R);
using MaskEntry = decltype(PrimitiveDispatchTable::ippiFilterGauss_8u_C1R);

// One entry and mask: `side` is 3 or 5; kernel is the correlation kernel
// (row-major, side x side) for the OpenCV rows, empty otherwise; rule maps
// the window to the expected sample for the rounding rows.
struct FixedRow {
    // Used only in failure messages; masked rows carry a space and the mask code, and the
    // check-order test relies on that space to tell them from plain rows.
    std::string name;
    // Gives every row the same five-argument call. Plain rows forward directly, and masked rows
    // bind their mask code in the closure, so the tests never need to know which kind they hold.
    std::function<PrimitiveStatus(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t, ImageSize)> run;
    // Fixed at 3 for plain rows and code / 10 for masked ones (33 gives 3, 55 gives 5). It sizes
    // the bordered source and sets the crop offset of the OpenCV result.
    int side;
    // channels is the sample count per pixel; written is how many of them the entry must produce,
    // 3 of 4 for AC4, where the fourth byte must stay as it was.
    int channels, written;
    std::vector<float> kernel;
    // Selects cv::blur over cv::filter2D for the OpenCV comparison; only the Lowpass rows set it.
    bool blur;
    // When set, the expected image comes from this per-sample rule over each window, and kernel
    // and blur are ignored.
    std::function<int(const TWindowView&, int)> rule;
};

// Clamps to 0..255, so in the Roberts reference a negative difference gives 0 rather than
// wrapping.
int Saturate(long v) {
    return static_cast<int>(std::clamp(v, 0L, 255L));
}
// Correlates the window with a row-major side x side weight list. side comes from the window
// width, so the window must be square and k must hold at least side * side weights.
long Weighted(const TWindowView& w, int c, const std::vector<int>& k) {
    const int side = w.Shape().width;
    long sum = 0;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            sum += k[j * side + i] * w(i, j, c);
    return sum;
}
// q = v / d rounded to nearest, halves to even.
int HalfEven(long v, long d) {
    // Every caller passes v >= 0 and d > 0, where truncating division is the floor. Example: v =
    // 12, d = 8 gives q = 1 and rem = 4; 2 * rem equals d and q is odd, so q becomes 2. With v =
    // 4, q = 0 is even and stays 0.
    long q = v / d;
    const long rem = v - q * d;
    if (2 * rem > d || (2 * rem == d && q % 2 == 1)) ++q;
    return static_cast<int>(q);
}

// The weights sum to 16, the divisor gauss3 uses, so a flat window maps to itself.
const std::vector<int> kGauss3 = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// Row sums are 30, 128, 255, 128 and 30, totalling 571, the divisor used by gauss5 and by the
// Gauss5 body test. An all-255 window therefore gives exactly 255.
const std::vector<int> kGauss5 = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                  52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};
// These are correlation kernels as cv::filter2D applies them, without flipping; the first three
// weights apply to the row above the centre. The CV_8U output saturates, so negative responses
// become 0.
const std::vector<float> kPrewittHoriz = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
const std::vector<float> kPrewittVert = {1, 0, -1, 1, 0, -1, 1, 0, -1};
const std::vector<float> kSobelHoriz = {-1, -2, -1, 0, 0, 0, 1, 2, 1};
const std::vector<float> kSobelVert = {1, 0, -1, 2, 0, -2, 1, 0, -1};
// The weights sum to 0; the Hipass 3x3 rows reuse this same kernel.
const std::vector<float> kLaplace3 = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
// The weights also sum to 0, with row sums -12, 0, 24, 0 and -12.
const std::vector<float> kLaplace5 = {-1, -3, -4, -3, -1, -3, 0,  6, 0,  -3, -4, 6, 20,
                                      6,  -4, -3, 0,  6,  0,  -3, -1, -3, -4, -3, -1};
// Every weight is -1 except the centre's 24, so this kernel sums to 0 as well.
std::vector<float> Hipass5() {
    std::vector<float> k(25, -1.0f);
    k[12] = 24.0f;
    return k;
}

// Each layout gets five plain rows and eight masked rows (Laplace, Hipass, Lowpass and Gauss at
// 3x3 and 5x5), and Gauss C4R is added twice at the end: 41 rows in all.
std::vector<FixedRow> FixedRows() {
    const auto& t = Primitives;
    std::vector<FixedRow> rows;
    // Plain entries take no mask code; their side is always 3 and none of them uses blur.
    const auto plain = [&](const char* family, const char* layout, PlainEntry e, int ch, int wr,
                           std::vector<float> kernel, std::function<int(const TWindowView&, int)> rule) {
        rows.push_back({std::string("ippiFilter") + family + "_8u_" + layout,
                        [e](auto s, auto ss, auto d, auto ds, auto r) { return e(s, ss, d, ds, r); }, 3, ch, wr,
                        std::move(kernel), false, std::move(rule)});
    };
    // The name gains a space and the code, so failure messages tell the two mask sizes apart.
    const auto masked = [&](const char* family, const char* layout, MaskEntry e, int code, int ch, int wr,
                            std::vector<float> kernel, bool blur, std::function<int(const TWindowView&, int)> rule) {
        rows.push_back({std::string("ippiFilter") + family + "_8u_" + layout + " " + std::to_string(code),
                        [e, code](auto s, auto ss, auto d, auto ds, auto r) { return e(s, ss, d, ds, r, code); },
                        code / 10, ch, wr, std::move(kernel), blur, std::move(rule)});
    };
    // 17 * centre minus all nine samples equals 16 * centre minus the eight neighbours. Example: a
    // centre of 2 with neighbours summing to 12 gives a = 20, and 20 / 8 = 2.5 rounds to the even
    // 2. Any a <= 0 gives 0, and the result is capped at 255.
    const auto sharpen = [](const TWindowView& w, int c) {
        const long a = 17L * w(1, 1, c) - Weighted(w, c, std::vector<int>(9, 1));
        return a <= 0 ? 0 : std::min(HalfEven(a, 8), 255);
    };
    // Both divisors equal their kernel's weight sums.
    const auto gauss3 = [](const TWindowView& w, int c) { return HalfEven(Weighted(w, c, kGauss3), 16); };
    const auto gauss5 = [](const TWindowView& w, int c) { return HalfEven(Weighted(w, c, kGauss5), 571); };
    struct Layout {
        const char* name;
        int channels, written;
    };
    // AC4R reads four bytes per pixel but writes only three.
    const Layout layouts[] = {{"C1R", 1, 1}, {"C3R", 3, 3}, {"AC4R", 4, 3}};
    for (const Layout& l : layouts) {
        const bool c1 = l.channels == 1, c3 = l.channels == 3;
        // Chooses the entry for the current layout by channel count: 1, then 3, and otherwise the
        // AC4 entry.
        const auto pick = [&](auto a, auto b, auto c) { return c1 ? a : c3 ? b : c; };
        plain("PrewittHoriz", l.name, pick(t.ippiFilterPrewittHoriz_8u_C1R, t.ippiFilterPrewittHoriz_8u_C3R, t.ippiFilterPrewittHoriz_8u_AC4R), l.channels, l.written, kPrewittHoriz, nullptr);
        plain("PrewittVert", l.name, pick(t.ippiFilterPrewittVert_8u_C1R, t.ippiFilterPrewittVert_8u_C3R, t.ippiFilterPrewittVert_8u_AC4R), l.channels, l.written, kPrewittVert, nullptr);
        plain("SobelHoriz", l.name, pick(t.ippiFilterSobelHoriz_8u_C1R, t.ippiFilterSobelHoriz_8u_C3R, t.ippiFilterSobelHoriz_8u_AC4R), l.channels, l.written, kSobelHoriz, nullptr);
        plain("SobelVert", l.name, pick(t.ippiFilterSobelVert_8u_C1R, t.ippiFilterSobelVert_8u_C3R, t.ippiFilterSobelVert_8u_AC4R), l.channels, l.written, kSobelVert, nullptr);
        plain("Sharpen", l.name, pick(t.ippiFilterSharpen_8u_C1R, t.ippiFilterSharpen_8u_C3R, t.ippiFilterSharpen_8u_AC4R), l.channels, l.written, {}, sharpen);
        // One masked entry per family serves both mask codes; masked binds the code per row.
        const MaskEntry laplace = pick(t.ippiFilterLaplace_8u_C1R, t.ippiFilterLaplace_8u_C3R, t.ippiFilterLaplace_8u_AC4R);
        const MaskEntry hipass = pick(t.ippiFilterHipass_8u_C1R, t.ippiFilterHipass_8u_C3R, t.ippiFilterHipass_8u_AC4R);
        const MaskEntry lowpass = pick(t.ippiFilterLowpass_8u_C1R, t.ippiFilterLowpass_8u_C3R, t.ippiFilterLowpass_8u_AC4R);
        const MaskEntry gauss = pick(t.ippiFilterGauss_8u_C1R, t.ippiFilterGauss_8u_C3R, t.ippiFilterGauss_8u_AC4R);
        masked("Laplace", l.name, laplace, 33, l.channels, l.written, kLaplace3, false, nullptr);
        masked("Laplace", l.name, laplace, 55, l.channels, l.written, kLaplace5, false, nullptr);
        masked("Hipass", l.name, hipass, 33, l.channels, l.written, kLaplace3, false, nullptr);
        masked("Hipass", l.name, hipass, 55, l.channels, l.written, Hipass5(), false, nullptr);
        // Lowpass rows carry no kernel; they are compared with cv::blur over a side x side box.
        masked("Lowpass", l.name, lowpass, 33, l.channels, l.written, {}, true, nullptr);
        masked("Lowpass", l.name, lowpass, 55, l.channels, l.written, {}, true, nullptr);
        // Gauss is checked against its rounding rule rather than against OpenCV.
        masked("Gauss", l.name, gauss, 33, l.channels, l.written, {}, false, gauss3);
        masked("Gauss", l.name, gauss, 55, l.channels, l.written, {}, false, gauss5);
    }
    // Only Gauss has a C4R entry here. written is 4, so all four bytes must be filtered.
    masked("Gauss", "C4R", t.ippiFilterGauss_8u_C4R, 33, 4, 4, {}, false, gauss3);
    masked("Gauss", "C4R", t.ippiFilterGauss_8u_C4R, 55, 4, 4, {}, false, gauss5);
    return rows;
}

// The whole bordered block as an OpenCV image.
cv::Mat Block(const TBorderedSource& s) {
    const TWindowShape& w = s.Window();
    const ImageSize r = s.Region();
    // Steps back over the top border rows and the left border pixels, so first is the top-left
    // sample that any window can reach.
    const std::uint8_t* first = s.Roi() - w.top * static_cast<std::ptrdiff_t>(s.Step()) - w.left * s.Channels();
    // The block is the region plus the reach, side - 1 more in each direction for a centred
    // square. The Mat wraps the source memory at its row step without copying; its data argument
    // is non-const, and callers clone before filtering.
    return cv::Mat(r.height + w.height - 1, r.width + w.width - 1, CV_8UC(s.Channels()),
                   const_cast<std::uint8_t*>(first), static_cast<std::size_t>(s.Step()));
}

// Drops each row's padding, giving the tightly packed row-major layout that Mismatch compares
// against.
std::vector<std::uint8_t> Packed(const cv::Mat& m) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < m.rows; ++y)
        out.insert(out.end(), m.ptr(y), m.ptr(y) + m.cols * m.elemSize());
    return out;
}

TEST(ImageFixedFilterTest, EveryEntryEqualsOpenCvOrItsRoundingRule) {
    // The seed is incremented for every image, so each source and destination gets its own
    // contents.
    std::uint32_t seed = 11;
    // Every row runs at six region sizes, from a single pixel and a single row up to widths of 33,
    // 45 and 64.
    for (const FixedRow& row : FixedRows())
        for (ImageSize region : {ImageSize{1, 1}, ImageSize{2, 3}, ImageSize{7, 1}, ImageSize{45, 6},
                                 ImageSize{33, 2}, ImageSize{64, 3}}) {
            const ImageSize mask{row.side, row.side};
            // Centred(mask) sizes the border to the mask's reach on each side, so the source holds
            // exactly the windows of the region pixels.
            const TBorderedSource s(region, TWindowShape::Centred(mask), row.channels, seed++);
            TGuardedImage d(region.width, region.height, row.channels, seed++);
            ASSERT_EQ(row.run(s.Roi(), s.Step(), d.Roi(), d.Step(), region), StatusOk) << row.name;
            std::vector<std::uint8_t> want;
            if (row.rule) {
                // Applies the rule to the window of each region pixel, for the first written
                // channels.
                want = WindowReference(s, row.channels, row.written, row.rule);
            } else {
                cv::Mat full;
                // The clone gives OpenCV its own continuous copy. The border OpenCV adds beyond
                // the block only affects outputs within side / 2 of the block's edge, and the crop
                // below drops those outputs.
                const cv::Mat block = Block(s).clone();
                // The kernel Mat wraps row.kernel's floats without copying, and the CV_8U output
                // saturates the filter2D result.
                if (row.blur)
                    cv::blur(block, full, cv::Size(row.side, row.side));
                else
                    cv::filter2D(block, full, CV_8U, cv::Mat(row.side, row.side, CV_32F, const_cast<float*>(row.kernel.data())));
                // Because the window is centred, region pixel (0, 0) sits at block position (side
                // / 2, side / 2).
                want = Packed(full(cv::Rect(row.side / 2, row.side / 2, region.width, region.height)));
            }
            EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.written, want), "")
                << row.name << " width " << region.width << " height " << region.height;
            // Catches any write outside the region and, for AC4, any write to the fourth byte.
            EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
        }
}

// The Gauss 5x5 rows of the flat layouts, baseline and AVX2 bodies: every
// width around the 16- and 32-value steps, neighbours 1, 3 and 4 bytes
// apart, random and all-255 samples; each source row and the output end
// right before an untouchable page.
TEST(ImageFixedFilterTest, Gauss5BodiesGiveTheWindowRule) {
    // The fixed seed keeps the random samples repeatable.
    std::mt19937 random(23);
    for (const std::ptrdiff_t p : {1, 3, 4})
        for (const std::ptrdiff_t width : {1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 31, 33, 47, 65})
            for (const bool white : {false, true}) {
                // n output bytes are width pixels of p bytes each. Each source row needs 4 * p
                // more bytes so that the five taps k, k + p, ..., k + 4p stay inside. Example:
                // width 3 with p = 3 gives n = 9 and span = 21.
                const std::ptrdiff_t n = width * p, span = n + 4 * p;
                std::vector<std::unique_ptr<TGuardPage>> pages;
                const std::uint8_t* rows[5];
                for (int j = 0; j < 5; ++j) {
                    // Each row ends exactly at the end of its own guard page, so any read past
                    // span faults.
                    pages.push_back(std::make_unique<TGuardPage>(static_cast<std::size_t>(span)));
                    std::uint8_t* r = pages.back()->Last(static_cast<std::size_t>(span));
                    // All-255 rows drive every sum to its maximum, 571 * 255.
                    for (std::ptrdiff_t k = 0; k < span; ++k)
                        r[k] = white ? 255 : static_cast<std::uint8_t>(random());
                    rows[j] = r;
                }
                std::vector<std::uint8_t> want(static_cast<std::size_t>(n));
                // The reference is the 5x5 weighted sum over the five rows, with horizontal taps p
                // bytes apart, divided by 571 with ties rounded to even.
                for (std::ptrdiff_t k = 0; k < n; ++k) {
                    long g = 0;
                    for (int j = 0; j < 5; ++j)
                        for (int i = 0; i < 5; ++i)
                            g += kGauss5[j * 5 + i] * rows[j][k + i * p];
                    want[k] = static_cast<std::uint8_t>(HalfEven(g, 571));
                }
                using Columns = void (*)(const std::uint8_t* const*, std::ptrdiff_t, std::uint16_t*,
                                         std::uint16_t*, std::uint16_t*);
                using Combine = void (*)(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*,
                                         std::ptrdiff_t, std::ptrdiff_t, std::uint8_t*);
                // The baseline pair is always tested. The AVX2 pair is added only when it is built
                // in and the runtime check allows it.
                std::vector<std::pair<Columns, Combine>> bodies = {
                    {image_fixed::Gauss5ColumnsBaseline, image_fixed::Gauss5CombineBaseline}};
#if PN_IMAGE_AVX2
                if (image_vectors::RunAvx2())
                    bodies.emplace_back(image_fixed::Gauss5ColumnsAvx2, image_fixed::Gauss5CombineAvx2);
#endif
                for (std::size_t body = 0; body < bodies.size(); ++body) {
                    // Three work rows of span 16-bit values each, laid end to end. Columns fills
                    // them from the five source rows and Combine reads them back, so both calls
                    // get the same three pointers.
                    std::vector<std::uint16_t> work(static_cast<std::size_t>(3 * span));
                    // The output also ends at a guard page, so any write past n bytes faults.
                    TGuardPage out(static_cast<std::size_t>(n));
                    std::uint8_t* d = out.Last(static_cast<std::size_t>(n));
                    bodies[body].first(rows, span, work.data(), work.data() + span, work.data() + 2 * span);
                    // Combine takes horizontal neighbours p apart and writes n bytes.
                    bodies[body].second(work.data(), work.data() + span, work.data() + 2 * span, p, n, d);
                    EXPECT_EQ(std::vector(d, d + n), want)
                        << (body == 0 ? "baseline" : "AVX2") << " step " << p << " width " << width
                        << (white ? " all 255" : "");
                }
            }
}

TEST(ImageFixedFilterTest, RobertsIsTheDifferenceWithTheUpperDiagonalNeighbour) {
    const auto& t = Primitives;
    struct Row {
        const char* name;
        PlainEntry entry;
        bool up;
        int channels, written;
    } rows[] = {{"ippiFilterRobertsDown_8u_C1R", t.ippiFilterRobertsDown_8u_C1R, false, 1, 1},
                {"ippiFilterRobertsDown_8u_C3R", t.ippiFilterRobertsDown_8u_C3R, false, 3, 3},
                {"ippiFilterRobertsDown_8u_AC4R", t.ippiFilterRobertsDown_8u_AC4R, false, 4, 3},
                {"ippiFilterRobertsUp_8u_C1R", t.ippiFilterRobertsUp_8u_C1R, true, 1, 1},
                {"ippiFilterRobertsUp_8u_C3R", t.ippiFilterRobertsUp_8u_C3R, true, 3, 3},
                {"ippiFilterRobertsUp_8u_AC4R", t.ippiFilterRobertsUp_8u_AC4R, true, 4, 3}};
    std::uint32_t seed = 40;
    for (const Row& row : rows)
        for (int width : {1, 4, 33}) {
            // Down reads (x - 1, y - 1); Up reads (x + 1, y - 1).
            const TWindowShape shape{2, 2, row.up ? 0 : 1, 1};
            // Three rows, so the second and third rows read their upper neighbours from the region
            // itself and the first reads them from the border.
            const ImageSize region{width, 3};
            const TBorderedSource s(region, shape, row.channels, seed++);
            TGuardedImage d(width, 3, row.channels, seed++);
            ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region), StatusOk);
            // Up takes the pixel minus its upper-right neighbour, and Down takes the pixel minus
            // its upper-left neighbour; a negative difference saturates to 0.
            const auto want = WindowReference(s, row.channels, row.written, [&](const TWindowView& w, int c) {
                return Saturate(row.up ? w(0, 1, c) - w(1, 0, c) : w(1, 1, c) - w(0, 0, c));
            });
            EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.written, want), "") << row.name;
            EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
        }
}

TEST(ImageFixedFilterTest, TiesRoundToEvenAndTheGaussProductStaysUnsigned) {
    // Sharpen a = 16 p - (sum of the 8 neighbours); Gauss 3x3 G = 4 p + ...
    struct Case {
        const char* what;
        int centre;
        std::vector<int> neighbours; // row-major, centre omitted
        bool gauss;
        // For Sharpen, a centre of 1 with neighbours summing to 12 gives a = 4, and 4 / 8 = 0.5
        // rounds to the even 0; a = 12 gives 1.5 -> 2, a = 20 gives 2.5 -> 2 and a = 28 gives 3.5
        // -> 4. For Gauss, zero neighbours give G = 4 * centre, so 8 / 16 -> 0, 24 / 16 -> 2 and
        // 40 / 16 -> 2.
        int want;
    } cases[] = {
        {"Sharpen a = 4", 1, {1, 1, 1, 1, 5, 1, 1, 1}, false, 0},
        {"Sharpen a = 12", 1, {1, 1, 1, 1, 0, 0, 0, 0}, false, 2},
        {"Sharpen a = 20", 2, {1, 1, 1, 1, 5, 1, 1, 1}, false, 2},
        {"Sharpen a = 28", 2, {1, 1, 1, 1, 0, 0, 0, 0}, false, 4},
        {"Gauss G = 8", 2, {0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
        {"Gauss G = 24", 6, {0, 0, 0, 0, 0, 0, 0, 0}, true, 2},
        {"Gauss G = 40", 10, {0, 0, 0, 0, 0, 0, 0, 0}, true, 2},
    };
    for (const Case& c : cases) {
        // A 3x3 block with step 3. Passing src + 4 makes the centre the single region pixel, and
        // out starts at 99 so a missing write shows.
        std::uint8_t src[9], out = 99;
        for (int i = 0, n = 0; i < 9; ++i)
            src[i] = static_cast<std::uint8_t>(i == 4 ? c.centre : c.neighbours[n++]);
        const PrimitiveStatus s = c.gauss ? Primitives.ippiFilterGauss_8u_C1R(src + 4, 3, &out, 1, {1, 1}, 33)
                                          : Primitives.ippiFilterSharpen_8u_C1R(src + 4, 3, &out, 1, {1, 1});
        ASSERT_EQ(s, StatusOk);
        EXPECT_EQ(out, c.want) << c.what;
    }
    // An all-255 5x5 neighbourhood: (571 * 255 + 286) * 29382 passes 2^31.
    const ImageSize region{3, 2};
    // Fill replaces the seeded samples with 255.
    TBorderedSource white(region, TWindowShape::Centred({5, 5}), 4, 1);
    white.Fill([](int, int, int) { return 255; });
    TGuardedImage d(3, 2, 4, 2);
    ASSERT_EQ(Primitives.ippiFilterGauss_8u_C4R(white.Roi(), white.Step(), d.Roi(), d.Step(), region, 55), StatusOk);
    // A flat 255 window must map to 255 in all four channels, since the 5x5 weights sum to the
    // divisor 571.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(d.At(x, y, c), 255);
}

// One argument set for all check-order runs; code is passed only to the masked entries.
struct Args {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    std::int32_t code;
};

TEST(ImageFixedFilterTest, ChecksComeInOrderAndWriteNothing) {
    // Eight rows of 40 bytes. valid starts at row 2, byte 8, which leaves the two rows and two
    // 4-byte pixels of reach that a 5x5 mask needs on each side of the 3x3 region.
    std::uint8_t src[8 * 40] = {};
    TGuardedImage d(3, 3, 4, 8);
    const Args valid{src + 2 * 40 + 8, 40, d.Roi(), d.Step(), {3, 3}, 55};
    // The faults are listed in the order the entries are expected to check them.
    std::vector<TArgumentFault<Args>> faults = {
        {"null destination", [](Args& a) { a.d = nullptr; }, StatusNullPointer},
        {"zero width", [](Args& a) { a.size.width = 0; }, StatusBadSize},
        {"zero source step", [](Args& a) { a.sStep = 0; }, StatusBadStep},
    };
    // Names without a space belong to the plain rows, which take five arguments. The masked rows
    // run below with the mask-code fault added.
    for (const FixedRow& row : FixedRows())
        if (row.side == 3 && row.name.find(' ') == std::string::npos)
            ExpectCheckOrder(
                row.name.c_str(), valid, faults,
                [&](const Args& a) { return row.run(a.s, a.sStep, a.d, a.dStep, a.size); },
                [&] { return d.Untouched(); });
    // Appended last, so a bad mask code is expected to be reported only after the pointer, size
    // and step checks have passed.
    faults.push_back({"mask code 34", [](Args& a) { a.code = 34; }, StatusBadMaskSize});
    const auto& t = Primitives;
    // One masked entry for each layout and each family: C4R Gauss, AC4R Laplace, C3R Hipass and
    // C1R Lowpass.
    for (auto [name, entry] : {std::pair{"ippiFilterGauss_8u_C4R", t.ippiFilterGauss_8u_C4R},
                               std::pair{"ippiFilterLaplace_8u_AC4R", t.ippiFilterLaplace_8u_AC4R},
                               std::pair{"ippiFilterHipass_8u_C3R", t.ippiFilterHipass_8u_C3R},
                               std::pair{"ippiFilterLowpass_8u_C1R", t.ippiFilterLowpass_8u_C1R}})
        ExpectCheckOrder(
            name, valid, faults,
            [&](const Args& a) { return entry(a.s, a.sStep, a.d, a.dStep, a.size, a.code); },
            [&] { return d.Untouched(); });
}

TEST(ImageFixedFilterTest, WorkRowsBeyondTheAllocatorGiveNoMemoryBeforeAnyRead) {
    // 2^29 samples a row need more work-row bytes than a 32-bit count holds;
    // the single source byte shows nothing is read first.
    const std::uint8_t pixel[1] = {5};
    std::uint8_t out[4] = {1, 2, 3, 4};
    const ImageSize wide{1 << 29, 1};
    // The three calls cover a plain entry, a masked 5x5 entry and an AC4 layout.
    EXPECT_EQ(Primitives.ippiFilterSobelHoriz_8u_C1R(pixel, 1, out, 1, wide), StatusNoMemory);
    EXPECT_EQ(Primitives.ippiFilterGauss_8u_C1R(pixel, 1, out, 1, wide, 55), StatusNoMemory);
    EXPECT_EQ(Primitives.ippiFilterSharpen_8u_AC4R(pixel, 1, out, 1, wide), StatusNoMemory);
    // The four output bytes still sum to 1 + 2 + 3 + 4, so no entry wrote to them.
    EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 10);
}

} // namespace
