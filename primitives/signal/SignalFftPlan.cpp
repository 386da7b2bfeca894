// Plan records of the FFTs: the quarter-wave sine table every twiddle is read
// from, the bit-reverse table, the twiddle tables of the radix-4 kernel, the
// block of the blocked path, the plan block of the four-step path and the
// recombination tables of the real transforms.
#include "primitives/signal/SignalFftInternal.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/SignalMemory.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace {

// Split of a four-step level by its order (12 to 30).
constexpr int kSplit[kFftMaxOrder + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // below 12: no split
                                          4, 5, 6, 7, 7, 8, 9, 9, 9, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9};

constexpr std::size_t Pow2(int order) { return std::size_t{1} << order; }

// Bytes of a radix-4 twiddle table of order m as allocated: (2^m + 1) x 16.
constexpr std::size_t TwiddleTableBytes(int m) { return (Pow2(m) + 1) * 16; }
// The order-9 twiddle table followed by the combine twiddles of order m.
constexpr std::size_t BlockedBytes(int m) { return TwiddleTableBytes(9) + Pow2(m) * 4; }

// cos and sin of 2 pi e / 2^order from the quarter-wave sine table of that
// order, by the symmetries of the two functions.
struct CosSin {
    double c;
    double s;
};

class SineTable {
public:
    SineTable(const double* table, int order) : fTable(table), fOrder(order), fQuarter(Pow2(order) / 4) {}

    // w^e for w = e^(-2 pi i / 2^m), m <= the table's order.
    void Twiddle(std::size_t e, int m, double* out) const {
        const CosSin v = At((e << (fOrder - m)) & (Pow2(fOrder) - 1));
        out[0] = v.c;
        out[1] = -v.s;
    }

private:
    CosSin At(std::size_t e) const {
        const std::size_t q = fQuarter;
        if (e <= q) return {fTable[q - e], fTable[e]};
        if (e <= 2 * q) return {-fTable[e - q], fTable[2 * q - e]};
        if (e <= 3 * q) return {-fTable[3 * q - e], -fTable[e - 2 * q]};
        return {fTable[e - 3 * q], -fTable[4 * q - e]};
    }

    const double* fTable;
    int fOrder;
    std::size_t fQuarter;
};

// S[i] = sin(2 pi i / N) for i = 0 to N/4: sines up to N/8, cosines of the
// complement above, so every value comes from the accurate half of a routine.
double* BuildSineTable(int order) {
    const std::size_t n = Pow2(order);
    double* table = SignalAllocArray<double>(n / 4 + 1);
    if (!table) return nullptr;
    const double step = 6.283185307179586 / static_cast<double>(n);
    for (std::size_t i = 0; i <= n / 4; ++i) {
        table[i] =
            i <= n / 8 ? BridgeSin(static_cast<double>(i) * step) : BridgeCos(static_cast<double>(n / 4 - i) * step);
    }
    return table;
}

// Publishes a table that the caller built in an empty `slot`: the table the
// slot holds afterwards, `built` or, when another thread stored the same
// values first, that one (and `built` is freed).
template <class T>
T* PublishOnce(std::atomic<T*>& slot, double* built) {
    T* held = nullptr;
    if (slot.compare_exchange_strong(held, built, std::memory_order_acq_rel)) return built;
    SignalFree(built);
    return held;
}

// Sine tables up to this order are built once per process and shared by
// every record: the convolution and correlation primitives make a record per
// call, and the sines and cosines were a tenth of their time.
constexpr int kSharedSineMaxOrder = 16;

// The shared table of `order` (built on first use; the values are those of
// BuildSineTable), or null when it cannot be allocated.
const double* SharedSineTable(int order) {
    static std::atomic<double*> tables[kSharedSineMaxOrder + 1];
    std::atomic<double*>& slot = tables[order];
    double* table = slot.load(std::memory_order_acquire);
    if (table) return table;
    double* built = BuildSineTable(order);
    if (!built) return nullptr;
    return PublishOnce(slot, built);
}

// A sine table of `order` for the time one record is built: shared up to
// kSharedSineMaxOrder, owned and released with the holder above.
class SineTableHolder {
public:
    explicit SineTableHolder(int order)
        : fOwned(order > kSharedSineMaxOrder ? BuildSineTable(order) : nullptr),
          fTable(order > kSharedSineMaxOrder ? fOwned : SharedSineTable(order)) {}
    ~SineTableHolder() { SignalFree(fOwned); }
    SineTableHolder(const SineTableHolder&) = delete;
    SineTableHolder& operator=(const SineTableHolder&) = delete;
    const double* get() const { return fTable; }

private:
    double* fOwned;
    const double* fTable;
};

// Pairs (4i, 4r) with i < r = reverse(i) from the front, a 0 after them, the
// self-reversed 4i from position Q - 1 downward, and a 0 at position Q.
void FillBitReverse(std::int32_t* table, int m) {
    const int bits = m - 2;
    const std::size_t q = Pow2(bits);
    std::size_t front = 0;
    std::size_t back = q - 1;
    std::size_t r = 0;
    for (std::size_t i = 1; i < q; ++i) {
        r = FftReverseIncrement(r, bits);
        if (i < r) {
            table[front++] = static_cast<std::int32_t>(4 * i);
            table[front++] = static_cast<std::int32_t>(4 * r);
        } else if (i == r) {
            table[back--] = static_cast<std::int32_t>(4 * i);
        }
    }
    table[front] = 0;
    table[q] = 0;
}

// Entry k = 0 to 2^m / 4 holds w^k, w^2k, w^3k with w = e^(-2 pi i / 2^m).
void FillTwiddleTable(double* table, int m, const SineTable& sines) {
    for (std::size_t k = 0; k <= Pow2(m) / 4; ++k)
        for (std::size_t j = 1; j <= 3; ++j) sines.Twiddle(j * k, m, table + 6 * k + 2 * (j - 1));
}

// Entry k = 0 to 2^m / 4 - 1 holds w^k with w = e^(-2 pi i / 2^m).
void FillCombineTwiddles(double* table, int m, const SineTable& sines) {
    for (std::size_t k = 0; k < Pow2(m) / 4; ++k) sines.Twiddle(k, m, table + 2 * k);
}

// For each group of four columns and each row r the four values
// w^(reverse(r) (c0 + j)), w = e^(-2 pi i / 2^order).
void FillColumnTwiddles(double* table, const FftLevel& level, const SineTable& sines) {
    const int s = level.split;
    const std::size_t rows = Pow2(s);
    const std::size_t columns = Pow2(level.order - s);
    const std::size_t mask = Pow2(level.order) - 1;
    std::size_t reversed[512];
    for (std::size_t r = 0; r < rows; ++r) reversed[r] = FftReverseBits(r, s);
    double* out = table;
    for (std::size_t c0 = 0; c0 < columns; c0 += 4) {
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t j = 0; j < 4; ++j, out += 2)
                sines.Twiddle((reversed[r] * (c0 + j)) & mask, level.order, out);
        }
    }
}

// Sizes of everything a record of complex order m owns.
struct TableSizes {
    std::size_t bitReverse = 0;
    std::size_t twiddles = 0;
    std::int32_t workBytes = 0;
};

std::size_t InnermostBytes(int innermost) {
    return innermost <= 9 ? TwiddleTableBytes(innermost) : BlockedBytes(innermost);
}

TableSizes ComplexTableSizes(int m) {
    TableSizes sizes;
    sizes.bitReverse = (Pow2(m - 2) + 1) * sizeof(std::int32_t);
    if (m <= 9) {
        sizes.twiddles = TwiddleTableBytes(m);
    } else if (m <= 11) {
        sizes.twiddles = BlockedBytes(m);
    } else {
        FftLevel levels[3];
        const int count = FftPlanLevels(m, levels);
        const FftLevel& last = levels[count - 1];
        sizes.twiddles = InnermostBytes(last.order - last.split);
        for (int l = 0; l < count; ++l) {
            sizes.twiddles += (Pow2(levels[l].order) + Pow2(levels[l].split) + 1) * 16;
            const std::int32_t work = static_cast<std::int32_t>(64 * Pow2(levels[l].split));
            if (work > sizes.workBytes) sizes.workBytes = work;
        }
    }
    return sizes;
}

// Tables of a blocked transform of order m (10 or 11) at `block`: the
// order-9 twiddle table, then the combine twiddles.
void FillBlocked(FftSpec* record, double* block, int m, const SineTable& sines) {
    FillTwiddleTable(block, 9, sines);
    record->combineTwiddles = block + TwiddleTableBytes(9) / sizeof(double);
    FillCombineTwiddles(record->combineTwiddles, m, sines);
}

// Fills the complex tables of order m into the record's allocated blocks.
void FillComplexTables(FftSpec* record, int m, const SineTable& sines) {
    FillBitReverse(record->bitReverse, m);
    if (m <= 9) {
        FillTwiddleTable(record->twiddles, m, sines);
        return;
    }
    if (m <= 11) {
        FillBlocked(record, record->twiddles, m, sines);
        return;
    }
    // Plan block, innermost level first: the row transform's tables, then per
    // level from the deepest outward its column kernel table and column twiddles.
    FftLevel levels[3];
    const int count = FftPlanLevels(m, levels);
    const int innermost = levels[count - 1].order - levels[count - 1].split;
    double* cursor = record->twiddles;
    if (innermost <= 9)
        FillTwiddleTable(cursor, innermost, sines);
    else
        FillBlocked(record, cursor, innermost, sines);
    cursor += InnermostBytes(innermost) / sizeof(double);
    for (int l = count - 1; l >= 0; --l) {
        record->levelKernelTwiddles[l] = cursor;
        FillTwiddleTable(cursor, levels[l].split, sines);
        cursor += TwiddleTableBytes(levels[l].split) / sizeof(double);
        record->levelColumnTwiddles[l] = cursor;
        FillColumnTwiddles(cursor, levels[l], sines);
        cursor += Pow2(levels[l].order) * 2;
    }
}

// Real forward entry k = (0.5 cos t, 0.5 - 0.5 sin t), inverse entry
// k = (cos t, -sin t), t = 2 pi k / N, k = 0 to N/4 - 1.
void FillRealTables(FftSpec* record, const double* sine, int order) {
    const std::size_t quarter = Pow2(order) / 4;
    for (std::size_t k = 0; k < quarter; ++k) {
        const double c = sine[quarter - k];
        const double s = sine[k];
        record->realForward[2 * k] = 0.5 * c;
        record->realForward[2 * k + 1] = 0.5 - 0.5 * s;
        record->realInverse[2 * k] = c;
        record->realInverse[2 * k + 1] = -s;
    }
}

PrimitiveStatus SetScaling(FftSpec* record, std::int32_t flag) {
    const double n = static_cast<double>(Pow2(record->order));
    switch (flag) {
        case kFftDivForwardByN:
            record->forwardScale = 1;
            record->scale = 1.0 / n;
            return StatusOk;
        case kFftDivInverseByN:
            record->inverseScale = 1;
            record->scale = 1.0 / n;
            return StatusOk;
        case kFftDivBySqrtN:
            record->forwardScale = 1;
            record->inverseScale = 1;
            record->scale = 1.0 / BridgeSqrt(n);
            return StatusOk;
        case kFftNoDivByAny:
            return StatusOk;
        default:
            return StatusBadFftFlag;
    }
}

// The shared tables of the blocked path for order m from `sines` (of order
// m or above; every order gives the same values), published once; those
// published first when another thread was quicker. Nulls when they cannot
// be allocated.
FftBlockedTables SharedBlockedTablesFrom(int m, const SineTable* sines) {
    static_assert(kFftSharedBlockedMaxOrder <= kSharedSineMaxOrder, "the shared tables come from shared sines");
    static std::atomic<double*> blocks[kFftSharedBlockedMaxOrder + 1];
    constexpr std::size_t kCombineOffset = TwiddleTableBytes(9) / sizeof(double);
    std::atomic<double*>& slot = blocks[m];
    double* block = slot.load(std::memory_order_acquire);
    if (!block) {
        const double* sine = sines ? nullptr : SharedSineTable(m);
        double* built = sines || sine ? static_cast<double*>(SignalAlloc(BlockedBytes(m))) : nullptr;
        if (!built) return {nullptr, nullptr};
        FftSpec unused{};
        FillBlocked(&unused, built, m, sines ? *sines : SineTable(sine, m));
        block = PublishOnce(slot, built);
    }
    return {block, block + kCombineOffset};
}

// (c, c) and (-s, s) of the twiddle (c, s) = `value` for k = `within` of
// its four, at `block`.
void PutPrepared(double* block, std::size_t within, const double (&value)[2]) {
    block[2 * within] = block[2 * within + 1] = value[0];
    block[8 + 2 * within] = -value[1];
    block[8 + 2 * within + 1] = value[1];
}

// The order of the sines the prepared twiddles are read from: that of the
// joins of the longest blocks.
constexpr int kPreparedSineOrder = std::countr_zero(2 * kFftPreparedMaxHalf);

// Fills the table FftPreparedTwiddles describes.
void FillPreparedTwiddles(double* table, const SineTable& sines) {
    for (std::size_t sub = 4; sub <= kFftPreparedMaxSub; sub *= 2) {
        const int order = std::countr_zero(4 * sub);
        double* base = table + 12 * (sub - 4);
        for (std::size_t k = 0; k < sub; ++k) {
            for (std::size_t j = 1; j <= 3; ++j) {
                double value[2];
                sines.Twiddle(j * k, order, value);
                PutPrepared(base + 48 * (k / 4) + 16 * (j - 1), k % 4, value);
            }
        }
    }
    for (std::size_t half = 512; half <= kFftPreparedMaxHalf; half *= 2) {
        const int order = std::countr_zero(2 * half);
        double* base = table + kFftPreparedJoinsOffset + 4 * (half - 512);
        for (std::size_t k = 0; k < half; ++k) {
            double value[2];
            if (k < half / 2) {
                sines.Twiddle(k, order, value);
            } else {
                double unrotated[2];
                sines.Twiddle(k - half / 2, order, unrotated);
                value[0] = unrotated[1]; // -i (c, s) = (s, -c)
                value[1] = -unrotated[0];
            }
            PutPrepared(base + 16 * (k / 4), k % 4, value);
        }
    }
}

// Makes the prepared twiddles once; later calls find them made.
void PrepareTwiddles() {
    if (FftPreparedTwiddles()) return;
    const double* sine = SharedSineTable(kPreparedSineOrder);
    constexpr std::size_t kDoubles = kFftPreparedJoinsOffset + 4 * (2 * kFftPreparedMaxHalf - 512);
    double* built = sine ? SignalAllocArray<double>(kDoubles) : nullptr;
    if (!built) return;
    FillPreparedTwiddles(built, SineTable(sine, kPreparedSineOrder));
    (void)PublishOnce(FftPreparedTwiddleTable, built);
}

// Allocates and fills every table of a record of order 4 or above.
PrimitiveStatus BuildTables(FftSpec* record) {
    const int order = record->order;
    const bool real = record->kind == kFftKindReal;
    const int m = real ? order - 1 : order;
    const TableSizes sizes = ComplexTableSizes(m);
    const std::size_t realBytes = real ? Pow2(order) / 4 * 16 : 0;
    const std::size_t sineBytes = (Pow2(order) / 4 + 1) * sizeof(double);
    // The plan is of no use without a vector of its length next to it: refuse
    // it while both cannot fit, before anything large is taken.
    const std::size_t vectorBytes = Pow2(order) * (real ? 8 : 16);
    if (!SignalMemoryFits(sizes.bitReverse + sizes.twiddles + 2 * realBytes + sineBytes + vectorBytes))
        return StatusNoMemory;

    record->bitReverse = static_cast<std::int32_t*>(SignalAlloc(sizes.bitReverse));
    record->twiddles = static_cast<double*>(SignalAlloc(sizes.twiddles));
    if (real) {
        record->realForward = static_cast<double*>(SignalAlloc(realBytes));
        record->realInverse = static_cast<double*>(SignalAlloc(realBytes));
    }
    const SineTableHolder sineHolder(order);
    const double* sine = sineHolder.get();
    const bool allocated =
        record->bitReverse && record->twiddles && sine && (!real || (record->realForward && record->realInverse));
    if (allocated) {
        const SineTable sines(sine, order);
        FillComplexTables(record, m, sines);
        if (real) FillRealTables(record, sine, order);
        record->workBytes = sizes.workBytes;
        // The transforms of the record find the shared tables of their path
        // made: the first one costs no more than the others. Without them
        // they take the four-step path.
        if (m >= 12 && m <= kFftSharedBlockedMaxOrder) (void)SharedBlockedTablesFrom(m, &sines);
        // Only the vector kernels read the prepared twiddles.
        if (&FftKernels() != &FftPortableKernels()) PrepareTwiddles();
    }
    return allocated ? StatusOk : StatusNoMemory;
}

} // namespace

std::atomic<const double*> FftPreparedTwiddleTable{nullptr};

FftBlockedTables FftSharedBlockedTables(int m) { return SharedBlockedTablesFrom(m, nullptr); }

int FftPlanLevels(int m, FftLevel (&levels)[3]) {
    int count = 0;
    int order = m;
    while (order >= 12 && count < 3) {
        levels[count] = FftLevel{order, kSplit[order]};
        order -= kSplit[order];
        ++count;
    }
    return count;
}

PrimitiveStatus FftSpecCreate(FftSpec** place, std::int32_t order, std::int32_t flag, std::int32_t hint,
                              std::int32_t kind) {
    if (!place) return StatusNullPointer;
    if (order < 0 || order > kFftMaxOrder) return StatusBadFftOrder;
    auto* record = static_cast<FftSpec*>(SignalAlloc(sizeof(FftSpec)));
    if (!record) return StatusNoMemory;
    std::memset(static_cast<void*>(record), 0, sizeof(FftSpec));
    record->kind = kind;
    record->order = order;
    record->hint = hint;
    record->owned = 1;
    PrimitiveStatus status = SetScaling(record, flag);
    if (status == StatusOk && order >= 4) status = BuildTables(record);
    if (status != StatusOk) {
        FftSpecRelease(record);
        return status;
    }
    *place = record;
    return StatusOk;
}

void FftSpecRelease(FftSpec* record) {
    record->kind = 0;
    if (record->owned != 1) return;
    SignalFree(record->bitReverse);
    SignalFree(record->twiddles);
    SignalFree(record->realForward);
    SignalFree(record->realInverse);
    SignalFree(record);
}

FftWorkArea::FftWorkArea(const FftSpec& record, std::uint8_t* buffer) {
    if (record.workBytes <= 0) return;
    if (buffer) {
        const auto address = (reinterpret_cast<std::uintptr_t>(buffer) + 15) & ~std::uintptr_t{15};
        fData = reinterpret_cast<double*>(address);
        return;
    }
    fOwned = SignalAlloc(static_cast<std::size_t>(record.workBytes));
    fData = static_cast<double*>(fOwned);
    fOk = fOwned != nullptr;
}

FftWorkArea::~FftWorkArea() { SignalFree(fOwned); }
