/*
 * Checks the real-input FFT of doubles against FFTW and against itself. Each test builds a record
 * of a given order and scaling flag through MakeReal. It runs the forward and inverse transforms
 * in the CCS, packed and permuted layouts of kLayouts. The packed and permuted spectra are derived
 * from the CCS output by PackedFromCcs and PermutedFromCcs and compared bit for bit. Further tests
 * cover spectrum products, CCS conjugate extension, vector recombination kernels against portable
 * ones, and the order in which argument errors are reported.
 */
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalFftInternal.h"
#include "primitives/signal/SignalFftReal.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace signal_test;

// Frees through the real-record release call and drops its status. A null record, which MakeReal
// returns after a failed init, is skipped.
struct RealRecordDeleter {
    void operator()(FftSpec* record) const {
        if (record) (void)builtin::ippsFFTFree_R_64f(record);
    }
};
using RealRecordPtr = std::unique_ptr<FftSpec, RealRecordDeleter>;

// Uses EXPECT rather than ASSERT because the helper returns a value. On failure the test continues
// with a null record, and its later transform calls then fail their status ASSERTs.
RealRecordPtr MakeReal(int order, int flag) {
    FftSpec* record = nullptr;
    EXPECT_EQ(builtin::ippsFFTInitAlloc_R_64f(&record, order, flag, 0), StatusOk) << "order " << order;
    return RealRecordPtr(record);
}

using RealTransform = PrimitiveStatus (*)(const double*, double*, const FftSpec*, std::uint8_t*);

// One spectrum layout: its forward and inverse functions and how many doubles past N the spectrum
// needs. Every buffer is sized from that count; CCS holds N/2 + 1 complex values, so N + 2.
struct LayoutCase {
    const char* name;
    RealTransform forward;
    RealTransform inverse;
    std::size_t extra; // doubles beyond N of the spectrum
};
// Tests index this array by l and pair it with expected spectra built in the same CCS, packed,
// permuted order.
const LayoutCase kLayouts[] = {
    {"CCS", builtin::ippsFFTFwd_RToCCS_64f, builtin::ippsFFTInv_CCSToR_64f, 2},
    {"packed", FftRealForwardPacked, FftRealInversePacked, 0},
    {"permuted", FftRealForwardPermuted, FftRealInversePermuted, 0},
};

// The packed and permuted arrays of an N-point spectrum given as CCS.
std::vector<double> PackedFromCcs(const std::vector<double>& ccs, std::size_t n) {
    // Packed keeps re0, then re1, im1, re2, ... and ends with the real Nyquist value, dropping the
    // zero imaginary parts of DC and Nyquist. Example n = 4: CCS {10, 0, -2, 2, -2, 0} becomes
    // {10, -2, 2, -2}.
    std::vector<double> packed(n);
    packed[0] = ccs[0];
    for (std::size_t i = 1; i + 1 < n; ++i) packed[i] = ccs[i + 1];
    if (n > 1) packed[n - 1] = ccs[n];
    return packed;
}
// Permuted puts the Nyquist real part right after DC, then copies CCS from index 2 on unchanged.
// For n = 4 the same CCS becomes {10, -2, -2, 2}; n = 1 keeps only ccs[0].
std::vector<double> PermutedFromCcs(const std::vector<double>& ccs, std::size_t n) {
    std::vector<double> permuted(n);
    permuted[0] = ccs[0];
    if (n > 1) permuted[1] = ccs[n];
    for (std::size_t i = 2; i < n; ++i) permuted[i] = ccs[i];
    return permuted;
}

// Compares bytes, not values, so 0.0 and -0.0 count as different.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Uses an unnormalised record so both directions compare with FFTW without scaling. The inverse is
// checked against FFTW's inverse of the spectrum actually produced, not against x, so forward
// error does not feed into it.
TEST(FftReal, MatchesFftwForEveryOrderThrough22) {
    for (int order = 0; order <= 22; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const std::size_t n = std::size_t{1} << order;
        const auto x = RandomReals(n, 600 + order);
        const RealRecordPtr record = MakeReal(order, kFftNoDivByAny);
        std::vector<double> ccs(n + 2);
        ASSERT_EQ(builtin::ippsFFTFwd_RToCCS_64f(x.data(), ccs.data(), record.get(), nullptr), StatusOk);
        EXPECT_LE(RelativeRmsError(ccs.data(), FftwRealForward(x).data(), n + 2), FftTolerance(order));
        std::vector<double> back(n);
        ASSERT_EQ(builtin::ippsFFTInv_CCSToR_64f(ccs.data(), back.data(), record.get(), nullptr), StatusOk);
        EXPECT_LE(RelativeRmsError(back.data(), FftwRealInverse(ccs, n).data(), n), FftTolerance(order));
    }
}

// The three layouts hold the same values; every inverse reads its own layout
// into the same signal, and in place equals out of place bit for bit.
TEST(FftReal, LayoutsAreRearrangementsOfOneSpectrum) {
    for (int order : {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 16}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const std::size_t n = std::size_t{1} << order;
        const auto x = RandomReals(n, 700 + order);
        // Scales both directions by 1/sqrt(N). Each layout's inverse must reproduce the CCS
        // inverse's signal exactly.
        const RealRecordPtr record = MakeReal(order, kFftDivBySqrtN);
        std::vector<double> ccs(n + 2);
        ASSERT_EQ(builtin::ippsFFTFwd_RToCCS_64f(x.data(), ccs.data(), record.get(), nullptr), StatusOk);
        // The imaginary parts of DC and Nyquist must be exactly zero, since the packed and
        // permuted layouts drop them. For n = 1 the Nyquist slot checked is ccs[2].
        EXPECT_EQ(ccs[1], 0.0);
        EXPECT_EQ(ccs[n + 1], 0.0);
        std::vector<double> signal(n);
        ASSERT_EQ(builtin::ippsFFTInv_CCSToR_64f(ccs.data(), signal.data(), record.get(), nullptr), StatusOk);
        const std::vector<double> expected[] = {ccs, PackedFromCcs(ccs, n), PermutedFromCcs(ccs, n)};
        for (int l = 0; l < 3; ++l) {
            const LayoutCase& layout = kLayouts[l];
            SCOPED_TRACE(layout.name);
            std::vector<double> spectrum(n + layout.extra);
            ASSERT_EQ(layout.forward(x.data(), spectrum.data(), record.get(), nullptr), StatusOk);
            EXPECT_TRUE(SameBits(spectrum, expected[l]));
            std::vector<double> inPlace = x;
            // Widens the copy of x to the layout's spectrum size with zeros, so an in-place CCS
            // forward has room for its two extra doubles.
            inPlace.resize(n + layout.extra);
            ASSERT_EQ(layout.forward(inPlace.data(), inPlace.data(), record.get(), nullptr), StatusOk);
            EXPECT_TRUE(SameBits(inPlace, expected[l]));

            std::vector<double> back(n);
            ASSERT_EQ(layout.inverse(spectrum.data(), back.data(), record.get(), nullptr), StatusOk);
            EXPECT_TRUE(SameBits(back, signal));
            ASSERT_EQ(layout.inverse(inPlace.data(), inPlace.data(), record.get(), nullptr), StatusOk);
            // Drops the extra doubles before comparing with the N-sample signal.
            inPlace.resize(n);
            EXPECT_TRUE(SameBits(inPlace, signal));
        }
    }
}

TEST(FftReal, RoundTripWithInverseDivided) {
    for (int order : {0, 1, 2, 3, 4, 10, 12, 13}) {
        const std::size_t n = std::size_t{1} << order;
        const auto x = RandomReals(n, 800 + order);
        // The forward is unscaled and the inverse divides by N, so the in-place round trip returns
        // x. The tolerance is doubled because the error comes from two transforms.
        const RealRecordPtr record = MakeReal(order, kFftDivInverseByN);
        for (const LayoutCase& layout : kLayouts) {
            SCOPED_TRACE("order " + std::to_string(order) + " " + layout.name);
            std::vector<double> buffer = x;
            buffer.resize(n + layout.extra);
            ASSERT_EQ(layout.forward(buffer.data(), buffer.data(), record.get(), nullptr), StatusOk);
            ASSERT_EQ(layout.inverse(buffer.data(), buffer.data(), record.get(), nullptr), StatusOk);
            EXPECT_LE(RelativeRmsError(buffer.data(), x.data(), n), 2 * FftTolerance(order));
        }
    }
}

TEST(FftReal, SmallOrderValues) {
    const RealRecordPtr order0 = MakeReal(0, kFftNoDivByAny);
    const double five = 5.0;
    // Order 0 is one point, so its CCS is the value plus a zero imaginary part. The -1 fill shows
    // that the imaginary slot is written.
    double ccs[2] = {-1.0, -1.0};
    ASSERT_EQ(builtin::ippsFFTFwd_RToCCS_64f(&five, ccs, order0.get(), nullptr), StatusOk);
    EXPECT_EQ(ccs[0], 5.0);
    EXPECT_EQ(ccs[1], 0.0);

    const std::vector<double> x = {1, 2, 3, 4};
    const struct {
        int flag;
        std::vector<double> back;
    } flags[] = {{kFftNoDivByAny, {4, 8, 12, 16}}, {kFftDivInverseByN, {1, 2, 3, 4}}};
    // DFT of {1, 2, 3, 4}: X0 = 10, X1 = 1 - 2i - 3 + 4i = -2 + 2i, and X2 = 1 - 2 + 3 - 4 = -2.
    // Each is written out here in CCS, packed and permuted form.
    const std::vector<double> spectra[] = {{10, 0, -2, 2, -2, 0}, {10, -2, 2, -2}, {10, -2, -2, 2}};
    for (const auto& f : flags) {
        const RealRecordPtr record = MakeReal(2, f.flag);
        for (int l = 0; l < 3; ++l) {
            SCOPED_TRACE(kLayouts[l].name);
            std::vector<double> spectrum(4 + kLayouts[l].extra);
            ASSERT_EQ(kLayouts[l].forward(x.data(), spectrum.data(), record.get(), nullptr), StatusOk);
            EXPECT_EQ(spectrum, spectra[l]);
            std::vector<double> back(4);
            ASSERT_EQ(kLayouts[l].inverse(spectrum.data(), back.data(), record.get(), nullptr), StatusOk);
            EXPECT_EQ(back, f.back);
        }
    }

    // A unit impulse at index 1 of 8 points has X_k = e^(-i pi k / 4). So X1 = (sqrt2/2, -sqrt2/2)
    // and X2 = (0, -1), checked exactly at CCS positions 2 to 5.
    std::vector<double> impulse(8, 0.0);
    impulse[1] = 1.0;
    std::vector<double> out(10);
    ASSERT_EQ(builtin::ippsFFTFwd_RToCCS_64f(impulse.data(), out.data(), MakeReal(3, kFftNoDivByAny).get(), nullptr),
              StatusOk);
    EXPECT_EQ(out[2], 0.7071067811865476);
    EXPECT_EQ(out[3], -0.7071067811865476);
    EXPECT_EQ(out[4], 0.0);
    EXPECT_EQ(out[5], -1.0);
}

TEST(FftReal, CcsInverseIgnoresItsZeroPositions) {
    for (int order : {1, 3, 4, 12}) {
        const std::size_t n = std::size_t{1} << order;
        const RealRecordPtr record = MakeReal(order, kFftDivInverseByN);
        std::vector<double> ccs = RandomReals(n + 2, 900 + order);
        // Only the DC and Nyquist imaginary slots change between the two inverses. Equal outputs
        // bit for bit show the inverse never reads them.
        ccs[1] = ccs[n + 1] = 0.0;
        std::vector<double> clean(n), dirty(n);
        ASSERT_EQ(builtin::ippsFFTInv_CCSToR_64f(ccs.data(), clean.data(), record.get(), nullptr), StatusOk);
        ccs[1] = 123.0;
        ccs[n + 1] = -7.0;
        ASSERT_EQ(builtin::ippsFFTInv_CCSToR_64f(ccs.data(), dirty.data(), record.get(), nullptr), StatusOk);
        EXPECT_TRUE(SameBits(clean, dirty)) << "order " << order;
    }
}

TEST(FftReal, SpectrumProducts) {
    const double src[] = {2, 3, 4};
    double packed[] = {5, 6, 7};
    ASSERT_EQ(MulPackedSpectra(src, packed, 3), StatusOk);
    EXPECT_EQ(std::vector<double>(packed, packed + 3), (std::vector<double>{10, 46, 3}));
    // Element 0 is a real product, 2 x 5 = 10. The remaining pair multiplies as complex numbers:
    // (3 + 4i)(6 + 7i) = -10 + 45i.
    double permuted[] = {5, 6, 7};
    ASSERT_EQ(MulPermutedSpectra(src, permuted, 3), StatusOk);
    EXPECT_EQ(std::vector<double>(permuted, permuted + 3), (std::vector<double>{10, -10, 45}));

    // Even lengths: the last packed position and permuted position 1 are real.
    const double src4[] = {2, 3, 4, 5};
    // The final real product is 5 x 8 = 40.
    double packed4[] = {5, 6, 7, 8};
    ASSERT_EQ(MulPackedSpectra(src4, packed4, 4), StatusOk);
    EXPECT_EQ(std::vector<double>(packed4, packed4 + 4), (std::vector<double>{10, 46, 3, 40}));
    // Positions 0 and 1 are real products, 2 x 5 = 10 and 3 x 6 = 18, then (4 + 5i)(7 + 8i) = -12
    // + 67i.
    double permuted4[] = {5, 6, 7, 8};
    ASSERT_EQ(MulPermutedSpectra(src4, permuted4, 4), StatusOk);
    EXPECT_EQ(std::vector<double>(permuted4, permuted4 + 4), (std::vector<double>{10, 18, -12, 67}));

    // A null pointer is reported before the zero length; with valid pointers a zero length gives
    // StatusBadSize.
    EXPECT_EQ(MulPackedSpectra(nullptr, packed, 0), StatusNullPointer);
    EXPECT_EQ(MulPermutedSpectra(src, permuted, 0), StatusBadSize);
}

TEST(FftReal, ConjCcsExtendsTheSpectrum) {
    // Length 5 stores values 0 to N/2, that is three. Positions 3 and 4 are overwritten with the
    // conjugates of positions 2 and 1.
    std::vector<TPNRealComplex> v = {{1, 0}, {2, 3}, {4, 5}, {9, 9}, {9, 9}};
    ASSERT_EQ(builtin::ippsConjCcs_64fc_I(v.data(), 5), StatusOk);
    EXPECT_EQ(v[3].re, 4.0);
    EXPECT_EQ(v[3].im, -5.0);
    EXPECT_EQ(v[4].re, 2.0);
    EXPECT_EQ(v[4].im, -3.0);
    // Lengths 1 and 2 leave nothing to fill, so the second element keeps its imaginary part 4.
    for (std::int32_t len : {1, 2}) {
        std::vector<TPNRealComplex> w = {{1, 2}, {3, 4}};
        ASSERT_EQ(builtin::ippsConjCcs_64fc_I(w.data(), len), StatusOk);
        EXPECT_EQ(w[1].im, 4.0) << "length " << len;
    }
    // A null pointer is reported before the zero length.
    EXPECT_EQ(builtin::ippsConjCcs_64fc_I(nullptr, 0), StatusNullPointer);
    EXPECT_EQ(builtin::ippsConjCcs_64fc_I(v.data(), 0), StatusBadSize);
}

// The vector recombination loops take two or four steps k, k + 1 .. (with
// j, j - 1 ..) together but perform the portable loops' operations: the
// results agree bit for bit, also where the source of the inverse one is its
// destination.
void ExpectRecombinationAsPortable(const FftKernelSet& portable, const FftKernelSet& vector) {
    for (int order : {4, 5, 6, 7, 10, 13}) {
        SCOPED_TRACE(std::string(vector.name) + " order " + std::to_string(order));
        const RealRecordPtr record = MakeReal(order, kFftNoDivByAny);
        const std::size_t n = std::size_t{1} << order;
        const auto z = RandomReals(n, 900 + order);
        // Both kernel sets start from the same random input. realPost runs in place; realPre runs
        // out of place in both sets, and the vector one runs once more in place.
        auto a = z, b = z;
        portable.realPost(a.data(), n, record->realForward);
        vector.realPost(b.data(), n, record->realForward);
        EXPECT_TRUE(SameBits(a, b));
        std::vector<double> c(n), d(n);
        portable.realPre(z.data(), c.data(), n, record->realInverse);
        vector.realPre(z.data(), d.data(), n, record->realInverse);
        auto e = z;
        vector.realPre(e.data(), e.data(), n, record->realInverse);
        for (std::size_t k = 1; k < n / 4; ++k) // the loops write k and N/2 - k only
            for (std::size_t i : {2 * k, 2 * k + 1, n - 2 * k, n - 2 * k + 1}) {
                EXPECT_EQ(std::memcmp(&c[i], &d[i], sizeof(double)), 0) << i;
                EXPECT_EQ(std::memcmp(&c[i], &e[i], sizeof(double)), 0) << i;
            }
    }
}

TEST(FftReal, RecombinationLoopsAgreeBitForBit) {
    bool any = false;
    // A vector kernel set is null when the processor lacks its instructions. The test skips only
    // when neither set is present.
    for (const FftKernelSet* vector : {FftAvxKernels(), FftAvx512Kernels()}) {
        if (!vector) continue;
        any = true;
        ExpectRecombinationAsPortable(FftPortableKernels(), *vector);
    }
    if (!any) GTEST_SKIP() << "no vector kernels on this processor";
}

TEST(FftReal, StatusesInTheirOrder) {
    FftSpec* complexRecord = nullptr;
    ASSERT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&complexRecord, 4, kFftNoDivByAny, 0), StatusOk);
    const RealRecordPtr real = MakeReal(4, kFftNoDivByAny);
    // 18 doubles is N + 2 for the order-4 CCS spectrum.
    std::vector<double> v(18);
    std::int32_t size = 0;
    FftSpec* place = nullptr;
    // Each call runs while the array is built, in listed order. Arguments pair one bad value with
    // others that would also fail, showing which check wins: a null place beats order 40, and a
    // complex record beats a null source.
    const reference::StatusCase cases[] = {
        {"init, null place", builtin::ippsFFTInitAlloc_R_64f(nullptr, 40, 8, 0), StatusNullPointer},
        {"init, order 31", builtin::ippsFFTInitAlloc_R_64f(&place, 31, 8, 0), StatusBadFftOrder},
        {"init, flag 16", builtin::ippsFFTInitAlloc_R_64f(&place, 3, 16, 0), StatusBadFftFlag},
        {"forward, null record", builtin::ippsFFTFwd_RToCCS_64f(v.data(), v.data(), nullptr, nullptr),
         StatusNullPointer},
        {"forward, complex record", builtin::ippsFFTFwd_RToCCS_64f(nullptr, v.data(), complexRecord, nullptr),
         StatusContextMismatch},
        {"packed, complex record", FftRealForwardPacked(v.data(), v.data(), complexRecord, nullptr),
         StatusContextMismatch},
        {"inverse, null destination", builtin::ippsFFTInv_CCSToR_64f(v.data(), nullptr, real.get(), nullptr),
         StatusNullPointer},
        {"permuted inverse, null source", FftRealInversePermuted(nullptr, v.data(), real.get(), nullptr),
         StatusNullPointer},
        {"work size, complex record", FftWorkSizeReal(complexRecord, &size), StatusContextMismatch},
        {"work size, null place", FftWorkSizeReal(real.get(), nullptr), StatusNullPointer},
        {"free, complex record", builtin::ippsFFTFree_R_64f(complexRecord), StatusContextMismatch},
        {"free, null", builtin::ippsFFTFree_R_64f(nullptr), StatusNullPointer},
    };
    reference::ExpectStatuses(cases);
    // No failing init wrote a record into place.
    EXPECT_EQ(place, nullptr);
    // The real free refused the complex record, so it is still owned here and released with the
    // complex free.
    EXPECT_EQ(builtin::ippsFFTFree_C_64fc(complexRecord), StatusOk);
}

} // namespace
