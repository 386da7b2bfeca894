// Body of the FFT kernels, written once over a vector policy V and compiled
// once per instruction set (the portable kernels and the 256-bit ones). It is
// included only by those kernel sources, after the policy V is defined and
// after every header it needs, which is why it lives in an unnamed namespace:
// each instruction set gets its own internal copy and no inline function is
// shared between code built for different processors.
//
// V holds kLanes complex values per register, and consecutive element
// indices lie kElement doubles apart (2 for a vector of complex values). V
// supplies Load, Store, Add, Sub, Rotate<Inv> (multiply by -i, or +i for the
// inverse), Mul<Inv> (twiddle times value, the twiddle conjugated for the
// inverse), LoadStrided (lanes `stride` doubles apart), Broadcast (one
// complex value in every lane), Splat and MulScalar; a policy with two lanes
// also supplies FirstGroupRegs<Inv> and Radix2Regs<Inv> (with the w8
// twiddles made once by LoadEighths), the first passes on
// values held in registers (the generic ones below take one element per
// register), and the recombination primitives of RealPostLanes (as may a
// wider V::Wide). A vector policy may also supply LoadPrepared and
// MulPrepared<Inv>, which read the twiddles prepared for it
// (FftPreparedTwiddles) instead of shuffling those of the tables into place.
// Every policy performs the same floating-point operations in the same order,
// so all instruction sets give bit-identical results.

namespace {

using std::size_t;

// Twiddle table entry k of order m: w^k, w^2k, w^3k (six doubles).
constexpr size_t kTwiddleEntryDoubles = 6;

// The policy of the passes over whole vectors (the radix-4 passes after the
// first ones, the radix-2 joins, the column kernels, scaling and products):
// V::Wide where a policy names a wider one, else V itself. The first passes
// and the real recombination stay with V.
template <class V>
struct BulkOf {
    using type = V;
};
template <class V>
    requires requires { typename V::Wide; }
struct BulkOf<V> {
    using type = typename V::Wide;
};
template <class V>
using Bulk = typename BulkOf<V>::type;

// True for policies with registers enough (V::kFusePasses) to hold sixteen
// values and their twiddles at once.
template <class V>
constexpr bool FusesPasses() {
    if constexpr (requires { V::kFusePasses; })
        return V::kFusePasses;
    else
        return false;
}

template <class V>
void ScaleValues(double* x, size_t count, double factor) {
    const typename V::Reg f = V::Splat(factor);
    for (size_t i = 0; i < count; i += V::kLanes) V::Store(x + 2 * i, V::MulScalar(V::Load(x + 2 * i), f));
}

// kColumns columns side by side: element i of a column transform is the
// kColumns values of row i, so one kernel run transforms the columns
// together, each lane doing exactly what the one-column kernel does.
template <class V, size_t kColumns = 4>
struct ColumnsOf {
    static constexpr size_t kLanes = 1;
    static constexpr size_t kElement = 2 * kColumns;
    static constexpr size_t kParts = kColumns / V::kLanes;
    struct Reg {
        typename V::Reg part[kParts];
    };
    template <class Op>
    static Reg Each(Op op) {
        Reg r;
        for (size_t i = 0; i < kParts; ++i) r.part[i] = op(i);
        return r;
    }
    static Reg Load(const double* p) {
        return Each([p](size_t i) { return V::Load(p + 2 * V::kLanes * i); });
    }
    static void Store(double* p, const Reg& v) {
        for (size_t i = 0; i < kParts; ++i) V::Store(p + 2 * V::kLanes * i, v.part[i]);
    }
    static Reg Add(const Reg& a, const Reg& b) {
        return Each([&](size_t i) { return V::Add(a.part[i], b.part[i]); });
    }
    static Reg Sub(const Reg& a, const Reg& b) {
        return Each([&](size_t i) { return V::Sub(a.part[i], b.part[i]); });
    }
    template <bool Inv>
    static Reg Rotate(const Reg& a) {
        return Each([&](size_t i) { return V::template Rotate<Inv>(a.part[i]); });
    }
    template <bool Inv>
    static Reg Mul(const Reg& t, const Reg& x) {
        return Each([&](size_t i) { return V::template Mul<Inv>(t.part[i], x.part[i]); });
    }
    // Twiddles are shared by the four columns.
    static Reg LoadStrided(const double* p, size_t) {
        const typename V::Reg t = V::Broadcast(p);
        return Each([&](size_t) { return t; });
    }
    static Reg Broadcast(const double* p) { return LoadStrided(p, 0); }
};

// Radix-4 on four consecutive elements (a, b, c, d): a + b + c + d,
// (a - b) - i(c - d), (a + b) - (c + d), (a - b) + i(c - d); +i and -i swap
// for the inverse.
template <class V, bool Inv>
[[gnu::always_inline]] inline void FirstGroupGeneric(double* x) {
    constexpr size_t e = V::kElement;
    const typename V::Reg a = V::Load(x), b = V::Load(x + e), c = V::Load(x + 2 * e), d = V::Load(x + 3 * e);
    const typename V::Reg sum1 = V::Add(a, b), diff1 = V::Sub(a, b), sum2 = V::Add(c, d);
    const typename V::Reg rot = V::template Rotate<Inv>(V::Sub(c, d));
    V::Store(x, V::Add(sum1, sum2));
    V::Store(x + e, V::Add(diff1, rot));
    V::Store(x + 2 * e, V::Sub(sum1, sum2));
    V::Store(x + 3 * e, V::Sub(diff1, rot));
}

// Radix-2 pass on eight elements: P[k] +- w8^k Q[k] for the first four P and
// the last four Q, w8 = e^(-i pi/4) taken from the table (w8^2 = -i exactly,
// w8^3 with the real part negated).
template <class V, bool Inv>
[[gnu::always_inline]] inline void Radix2GroupGeneric(double* x, const double* w8) {
    constexpr size_t e = V::kElement;
    const double w3[2] = {-w8[0], w8[1]};
    const typename V::Reg v[4] = {V::Load(x + 4 * e), V::template Mul<Inv>(V::Broadcast(w8), V::Load(x + 5 * e)),
                                  V::template Rotate<Inv>(V::Load(x + 6 * e)),
                                  V::template Mul<Inv>(V::Broadcast(w3), V::Load(x + 7 * e))};
    for (size_t k = 0; k < 4; ++k) {
        const typename V::Reg p = V::Load(x + k * e);
        V::Store(x + k * e, V::Add(p, v[k]));
        V::Store(x + (k + 4) * e, V::Sub(p, v[k]));
    }
}

// A twiddle of the prepared layout (FftPreparedTwiddles) in registers, for
// policies that read it (V::MulPrepared).
template <class V>
struct Prepared {
    typename V::Reg re, im;
};

template <class V>
constexpr bool kReadsPrepared = requires(typename V::Reg r) { V::template MulPrepared<false>(r, r, r); };

template <class V>
[[gnu::always_inline]] inline Prepared<V> LoadPrepared(const double* p) {
    Prepared<V> t;
    V::LoadPrepared(p, t.re, t.im);
    return t;
}

// The prepared twiddle of index k of four-k blocks from `base` (16 doubles,
// or 48 for the radix-4 passes' three twiddles).
template <class V>
[[gnu::always_inline]] inline Prepared<V> PreparedAt(const double* base, size_t blockDoubles, size_t k) {
    return LoadPrepared<V>(base + blockDoubles * (k / 4) + 2 * (k % 4));
}

// t x for a register of twiddles t (V::Mul) or a prepared one; both give
// the same values.
template <class V, bool Inv>
[[gnu::always_inline]] inline typename V::Reg Times(const typename V::Reg& t, const typename V::Reg& x) {
    return V::template Mul<Inv>(t, x);
}
template <class V, bool Inv>
[[gnu::always_inline]] inline typename V::Reg Times(const Prepared<V>& t, const typename V::Reg& x) {
    return V::template MulPrepared<Inv>(t.re, t.im, x);
}

// Radix-4 butterfly of the values at k, k + L, k + 2L, k + 3L (a, b, c, d)
// with the twiddles w^k, w^2k, w^3k: c by w^k, b by w^2k, d by w^3k.
template <class V, bool Inv, class T>
[[gnu::always_inline]] inline void Butterfly4(typename V::Reg& a, typename V::Reg& b, typename V::Reg& c,
                                              typename V::Reg& d, const T& t1, const T& t2, const T& t3) {
    const typename V::Reg bt = Times<V, Inv>(t2, b);
    const typename V::Reg ct = Times<V, Inv>(t1, c);
    const typename V::Reg dt = Times<V, Inv>(t3, d);
    const typename V::Reg sum1 = V::Add(a, bt);
    const typename V::Reg diff1 = V::Sub(a, bt);
    const typename V::Reg sum2 = V::Add(ct, dt);
    const typename V::Reg rot = V::template Rotate<Inv>(V::Sub(ct, dt));
    a = V::Add(sum1, sum2);
    c = V::Sub(sum1, sum2);
    b = V::Add(diff1, rot);
    d = V::Sub(diff1, rot);
}

// The butterflies of a radix-4 pass on the sub-length L at k of every group
// of 4L values, with the twiddles of entry k N / (4L).
template <class V, bool Inv, class T>
[[gnu::always_inline]] inline void Radix4Column(double* x, size_t n, size_t sub, size_t k, const T& t1, const T& t2,
                                                const T& t3) {
    constexpr size_t e = V::kElement;
    for (size_t group = 0; group < n; group += 4 * sub) {
        double* p = x + e * (group + k);
        typename V::Reg a = V::Load(p), b = V::Load(p + e * sub), c = V::Load(p + 2 * e * sub),
                        d = V::Load(p + 3 * e * sub);
        Butterfly4<V, Inv>(a, b, c, d, t1, t2, t3);
        V::Store(p, a);
        V::Store(p + e * sub, b);
        V::Store(p + 2 * e * sub, c);
        V::Store(p + 3 * e * sub, d);
    }
}

// The three twiddles of a radix-4 butterfly.
template <class T>
struct Twiddles3 {
    T t1, t2, t3;
};

// The twiddles of k to k + kLanes - 1 of a radix-4 pass: from its prepared
// ones, or from the table, entries `stride` doubles apart from entry k.
template <class V>
[[gnu::always_inline]] inline Twiddles3<Prepared<V>> PreparedThree(const double* prepared, size_t k) {
    return {PreparedAt<V>(prepared, 48, k), PreparedAt<V>(prepared + 16, 48, k), PreparedAt<V>(prepared + 32, 48, k)};
}
template <class V>
[[gnu::always_inline]] inline Twiddles3<typename V::Reg> TableThree(const double* table, size_t k, size_t stride) {
    const double* entry = table + k * stride;
    return {V::LoadStrided(entry, stride), V::LoadStrided(entry + 2, stride), V::LoadStrided(entry + 4, stride)};
}

// The prepared twiddles of the radix-4 passes of sub-length `sub`, or null.
template <class V>
const double* PreparedRadix(size_t sub) {
    if constexpr (kReadsPrepared<V>) {
        const double* prepared = FftPreparedTwiddles();
        if (prepared && sub <= kFftPreparedMaxSub) return prepared + 12 * (sub - 4);
    }
    return nullptr;
}

// Radix-4 pass on the sub-length L: in each group of 4L values the blocks at
// offsets 0, L, 2L, 3L combine with the twiddles of entry k N / (4L).
template <class V, bool Inv>
void Radix4Pass(double* x, size_t n, size_t sub, const double* table) {
    if constexpr (kReadsPrepared<V>) {
        if (const double* prepared = PreparedRadix<V>(sub)) {
            for (size_t k = 0; k < sub; k += V::kLanes) {
                const auto t = PreparedThree<V>(prepared, k);
                Radix4Column<V, Inv>(x, n, sub, k, t.t1, t.t2, t.t3);
            }
            return;
        }
    }
    const size_t stride = n / (4 * sub) * kTwiddleEntryDoubles;
    for (size_t k = 0; k < sub; k += V::kLanes) {
        const auto t = TableThree<V>(table, k, stride);
        Radix4Column<V, Inv>(x, n, sub, k, t.t1, t.t2, t.t3);
    }
}

// The first passes of a policy with two values per register: for odd orders
// the first pass and the radix-2 pass together on groups of eight held in
// registers, for even orders the first pass.
template <class V, bool Inv>
void FirstPassesPaired(double* x, int m, const double* table) {
    using Reg = typename V::Reg;
    const size_t n = size_t{1} << m;
    if (m & 1) {
        const typename V::Eighths w8 = V::LoadEighths(table + n / 8 * kTwiddleEntryDoubles);
        for (size_t g = 0; g < n; g += 8) {
            double* p = x + 2 * g;
            Reg r0 = V::Load(p), r1 = V::Load(p + 4), r2 = V::Load(p + 8), r3 = V::Load(p + 12);
            V::template FirstGroupRegs<Inv>(r0, r1);
            V::template FirstGroupRegs<Inv>(r2, r3);
            V::template Radix2Regs<Inv>(r0, r1, r2, r3, w8);
            V::Store(p, r0);
            V::Store(p + 4, r1);
            V::Store(p + 8, r2);
            V::Store(p + 12, r3);
        }
        return;
    }
    for (size_t g = 0; g < n; g += 4) {
        double* p = x + 2 * g;
        Reg lo = V::Load(p), hi = V::Load(p + 4);
        V::template FirstGroupRegs<Inv>(lo, hi);
        V::Store(p, lo);
        V::Store(p + 4, hi);
    }
}

// True for policies with two values per register, which run the first
// passes in registers and can gather them straight from a source.
template <class V>
constexpr bool kPaired = V::kLanes == 2 && V::kElement == 2;

// The radix-4 passes after the first ones: sub-length 8 (odd m) or 4 (even
// m), then four times longer while below 2^m and below subEnd.
template <class V, bool Inv>
void Radix4Passes(double* x, int m, const double* table, size_t subEnd = SIZE_MAX) {
    const size_t n = size_t{1} << m;
    for (size_t sub = (m & 1) ? 8 : 4; sub < std::min(n, subEnd); sub *= 4)
        Radix4Pass<Bulk<V>, Inv>(x, n, sub, table);
}

// Radix-4 kernel on 2^m values (3 <= m <= 9) in bit-reversed order, with the
// twiddle table of order m; the result is in natural order (without the
// passes from sub-length subEnd on, when given).
template <class V, bool Inv>
void Radix4Kernel(double* x, int m, const double* table, size_t subEnd = SIZE_MAX) {
    const size_t n = size_t{1} << m;
    constexpr size_t e = V::kElement;
    if constexpr (kPaired<V>) {
        FirstPassesPaired<V, Inv>(x, m, table);
    } else if (m & 1) {
        // w8 = e^(-i pi/4) is the first value of entry N/8.
        const double* w8 = table + n / 8 * kTwiddleEntryDoubles;
        for (size_t g = 0; g < n; g += 8) {
            FirstGroupGeneric<V, Inv>(x + e * g);
            FirstGroupGeneric<V, Inv>(x + e * (g + 4));
            Radix2GroupGeneric<V, Inv>(x + e * g, w8);
        }
    } else {
        for (size_t g = 0; g < n; g += 4) FirstGroupGeneric<V, Inv>(x + e * g);
    }
    Radix4Passes<V, Inv>(x, m, table, subEnd);
}

// Radix-4 on a, b, c, d as FirstGroupGeneric does, each lane apart.
template <class U, bool Inv>
[[gnu::always_inline]] inline void Radix4Lanes(typename U::Reg (&v)[4]) {
    const typename U::Reg sum1 = U::Add(v[0], v[1]), diff1 = U::Sub(v[0], v[1]), sum2 = U::Add(v[2], v[3]);
    const typename U::Reg rot = U::template Rotate<Inv>(U::Sub(v[2], v[3]));
    v[0] = U::Add(sum1, sum2);
    v[1] = U::Add(diff1, rot);
    v[2] = U::Sub(sum1, sum2);
    v[3] = U::Sub(diff1, rot);
}

// Up to this order source and destination of the first passes fit in the
// second-level cache together.
constexpr int kStoreOrderMaxOrder = 15;

// From this order on the first passes run in place by tiles of 8 x 8 values
// (see FirstPassesLanes); below, from a copy of the vector, which is as
// cheap as the tiles' own copying there.
constexpr int kTiledMinOrder = 8;

// The first passes of the kernels of order km over a whole vector of 2^m
// values in src (every kernel block starts with them), with the bit-reverse
// permutation folded in: group g (four values, or eight for odd km) takes
// its inputs from reverse(g) plus multiples of `spacing`. Lane j of a
// register works on the group whose inputs start at r + j, so the inputs are
// read as consecutive values and each group's results are stored whole. The
// values and the arithmetic are those of the permutation followed by
// FirstGroupGeneric (and Radix2GroupGeneric). With `end` above 0 only the
// groups first + laneGroup[j] for `first` from begin to end are made: lane j
// fills part j' = reverse(j) of the kL parts of n / kL values, from value
// 8 begin (4 begin for even km) of the part on.
//
// In place (src is x, m at least kTiledMinOrder) the vector is taken as
// tiles: an index is three high bits a, the middle bits b and three low bits
// c, and tile b holds the 64 values of one b. The groups stored into tile b
// (its rows a, eight values each) read tile reverse(b) only, rows reverse(c)
// at columns reverse(a), so each pair of partner tiles is read whole before
// either is written: the results for tile b wait in a buffer while those
// for its partner are stored.
template <class V, bool Inv>
void FirstPassesLanes(const double* src, double* x, int m, int km, const double* table, size_t begin = 0,
                      size_t end = 0) {
    using U = Bulk<V>;
    using Reg = typename U::Reg;
    constexpr size_t kL = U::kLanes;
    constexpr int kLaneBits = std::countr_zero(kL);
    const bool odd = km & 1;
    const size_t groupValues = odd ? 8 : 4;
    const int bits = m - (odd ? 3 : 2);
    const size_t spacing = size_t{1} << bits;
    size_t laneGroup[kL];
    for (size_t j = 0; j < kL; ++j) laneGroup[j] = FftReverseBits(j, kLaneBits) * (spacing / kL);
    const double* w8 = table + (size_t{1} << km) / 8 * kTwiddleEntryDoubles;
    const double w3[2] = {-w8[0], w8[1]};
    const Reg w1v = U::Broadcast(w8), w3v = U::Broadcast(w3);
    // The groups whose inputs start at r (= kL reverse(first)), lane j's
    // group stored at to[j].
    // The GNU form after the parameters names the call operator; [[...]]
    // there would name its type, and compilers ignore always_inline on a type.
    auto groupsTo = [&](size_t r, double* const (&to)[kL]) __attribute__((always_inline)) {
        const double* at = src + 2 * r;
        if (odd) {
            // Inputs 0 to 7 of a group lie reverse3(q) spacings from r.
            Reg p[4] = {U::Load(at), U::Load(at + 8 * spacing), U::Load(at + 4 * spacing), U::Load(at + 12 * spacing)};
            Reg q[4] = {U::Load(at + 2 * spacing), U::Load(at + 10 * spacing), U::Load(at + 6 * spacing),
                        U::Load(at + 14 * spacing)};
            Radix4Lanes<U, Inv>(p);
            Radix4Lanes<U, Inv>(q);
            q[1] = U::template Mul<Inv>(w1v, q[1]);
            q[2] = U::template Rotate<Inv>(q[2]);
            q[3] = U::template Mul<Inv>(w3v, q[3]);
            U::StoreLanes(to, 0, U::Add(p[0], q[0]), U::Add(p[1], q[1]), U::Add(p[2], q[2]), U::Add(p[3], q[3]));
            U::StoreLanes(to, 8, U::Sub(p[0], q[0]), U::Sub(p[1], q[1]), U::Sub(p[2], q[2]), U::Sub(p[3], q[3]));
        } else {
            // Inputs 0 to 3 of a group lie reverse2(q) spacings from r.
            Reg v[4] = {U::Load(at), U::Load(at + 4 * spacing), U::Load(at + 2 * spacing), U::Load(at + 6 * spacing)};
            Radix4Lanes<U, Inv>(v);
            U::StoreLanes(to, 0, v[0], v[1], v[2], v[3]);
        }
    };
    // The groups first + laneGroup[j] stored in their places in x.
    auto groups = [&](size_t first, size_t r) __attribute__((always_inline)) {
        double* to[kL];
#pragma GCC unroll 4
        for (size_t j = 0; j < kL; ++j) to[j] = x + 2 * groupValues * (first + laneGroup[j]);
        groupsTo(r, to);
    };
    const int countBits = bits - kLaneBits;
    const size_t count = spacing / kL;
    if (src == x) {
        // Group g is (a, b, s): a in its top three bits, of which lane j
        // gives the top kLaneBits (laneGroup), then b, then for groups of
        // four the top bit s of c. The calls for tile b run over the rest
        // of a (`low`) and s.
        const int middleBits = m - 6;
        const int splitBits = bits - (m - 3);
        const size_t lowCount = size_t{8} >> kLaneBits;
        alignas(64) double waiting[2 * 64];
        // Every group of tile b (rb its reversal); into `waiting` (row a at
        // 16 a) or in place. The inputs start at kL reverse(first), whose
        // fields are those of `first` reversed one by one in reverse order.
        auto tile = [&](size_t b, size_t rb, bool wait) __attribute__((always_inline)) {
            for (size_t low = 0; low < lowCount; ++low) {
                for (size_t s = 0; s < (size_t{1} << splitBits); ++s) {
                    const size_t first = (low << (bits - 3)) | (b << splitBits) | s;
                    const size_t reversedFirst = (s << (countBits - splitBits)) | (rb << (3 - kLaneBits)) |
                                                 FftReverseBits(low, 3 - kLaneBits);
                    double* to[kL];
#pragma GCC unroll 4
                    for (size_t j = 0; j < kL; ++j) {
                        const size_t a = (FftReverseBits(j, kLaneBits) << (3 - kLaneBits)) | low;
                        to[j] = wait ? waiting + 16 * a + 8 * s : x + 2 * groupValues * (first + laneGroup[j]);
                    }
                    groupsTo(kL * reversedFirst, to);
                }
            }
        };
        size_t reversed = 0;
        for (size_t b = 0; b < (size_t{1} << middleBits); ++b) {
            if (b > 0) reversed = FftReverseIncrement(reversed, middleBits);
            if (b > reversed) continue;
            tile(b, reversed, true);
            if (b != reversed) tile(reversed, b, false);
            for (size_t a = 0; a < 8; ++a)
                std::memcpy(x + 2 * ((a << (m - 3)) | (b << 3)), waiting + 16 * a, 16 * sizeof(double));
        }
    } else if (end == 0 && m <= kStoreOrderMaxOrder) {
        // In the order of the stores: they run through the destination and
        // the loads gather. A load from a line far away waits alone; a store
        // to one holds up the stores behind it.
        size_t reversed = 0;
        for (size_t first = 0; first < count; ++first) {
            if (first > 0) reversed = FftReverseIncrement(reversed, countBits);
            groups(first, kL * reversed);
        }
    } else {
        // In the order of the loads, which the hardware prefetchers follow
        // when the vector is too large for the second-level cache: `first`
        // runs from begin through the range (a power of two long, begin a
        // multiple of it) in bit-reversed order, so the loads' start rises
        // by a constant step.
        if (end == 0) end = count;
        const int rangeBits = std::countr_zero(end - begin);
        const size_t start = FftReverseBits(begin, countBits);
        size_t reversed = 0;
        for (size_t u = 0; u < end - begin; ++u) {
            if (u > 0) reversed = FftReverseIncrement(reversed, rangeBits);
            groups(begin + reversed, kL * (start + (u << (countBits - rangeBits))));
        }
    }
}

// The kernel of order km on x in bit-reversed order, or only its passes
// after the first ones when FirstPassesLanes has done those.
template <class V, bool Inv>
void KernelRest(double* x, int km, const double* table, bool firstDone, size_t subEnd = SIZE_MAX) {
    if (firstDone)
        Radix4Passes<V, Inv>(x, km, table, subEnd);
    else
        Radix4Kernel<V, Inv>(x, km, table, subEnd);
}

// Twiddles `stride` doubles apart, one load when they are consecutive.
template <class U>
[[gnu::always_inline]] inline typename U::Reg LoadSpaced(const double* p, size_t stride) {
    if constexpr (U::kElement == 2)
        if (stride == 2) return U::Load(p);
    return U::LoadStrided(p, stride);
}

// Twiddle of the radix-2 join at k (0 <= k < half) of blocks `half` long in
// a transform of n values: w^(k n / 2 half) from the combine table, times -i
// from k = half / 2 on.
template <class U>
[[gnu::always_inline]] inline typename U::Reg JoinTwiddle(const double* combine, size_t n, size_t half, size_t k) {
    const size_t step = n / (2 * half);
    if (k < half / 2) return LoadSpaced<U>(combine + 2 * k * step, 2 * step);
    return U::template Rotate<false>(LoadSpaced<U>(combine + 2 * (k * step - n / 4), 2 * step));
}

// Length of the blocks of the blocked path and the sub-length of their last
// radix-4 pass.
constexpr size_t kBlockValues = 512;
constexpr size_t kBlockLastSub = 128;

// Where the blocked path reads its twiddles: the record's (or the shared)
// order-9 twiddle table and combine twiddles of order n...
template <class U>
struct TableTwiddles {
    const double* table9;
    const double* combine;
    size_t n;
    // Entry k of the blocks' last radix-4 pass.
    [[gnu::always_inline]] Twiddles3<typename U::Reg> Last(size_t k) const {
        return TableThree<U>(table9, k, kBlockValues / (4 * kBlockLastSub) * kTwiddleEntryDoubles);
    }
    [[gnu::always_inline]] typename U::Reg Join(size_t half, size_t k) const {
        return JoinTwiddle<U>(combine, n, half, k);
    }
};

// ... or the same values prepared (FftPreparedTwiddles), for joins of blocks
// up to kFftPreparedMaxHalf long.
template <class U>
struct PreparedTwiddles {
    const double* table;
    [[gnu::always_inline]] Twiddles3<Prepared<U>> Last(size_t k) const {
        return PreparedThree<U>(table + 12 * (kBlockLastSub - 4), k);
    }
    [[gnu::always_inline]] Prepared<U> Join(size_t half, size_t k) const {
        return PreparedAt<U>(table + kFftPreparedJoinsOffset + 4 * (half - kBlockValues), 16, k);
    }
};

// Calls body(twiddles) with the prepared twiddles when the policy reads
// them, they are made and they hold the joins of blocks `maxHalf` long,
// else with the tables.
template <class U, class Body>
[[gnu::always_inline]] inline void WithTwiddles(const double* table9, const double* combine, size_t n, size_t maxHalf,
                                                Body body) {
    if constexpr (kReadsPrepared<U>) {
        const double* prepared = FftPreparedTwiddles();
        if (prepared && maxHalf <= kFftPreparedMaxHalf) return body(PreparedTwiddles<U>{prepared});
    }
    body(TableTwiddles<U>{table9, combine, n});
}

// The last radix-4 pass of two adjacent blocks (at e, 2 x 512 values), the
// scaling and the radix-2 join of the pair, in one sweep: each set of
// twiddles serves both blocks and the joined values go straight from
// registers to memory. Each value gets the operations of Radix4Pass,
// ScaleValues and the join in BlockedTransform, in that order.
template <class U, bool Inv, class Source>
void LastPassAndJoinWith(double* e, const Source& twiddles, bool scaled, double factor) {
    using Reg = typename U::Reg;
    constexpr size_t kSub = kBlockLastSub;
    double* o = e + 2 * kBlockValues;
    const Reg f = U::Splat(factor);
    for (size_t k = 0; k < kSub; k += U::kLanes) {
        const auto t = twiddles.Last(k);
        Reg v[2][4];
#pragma GCC unroll 2
        for (size_t b = 0; b < 2; ++b) {
            const double* p = (b ? o : e) + 2 * k;
#pragma GCC unroll 4
            for (size_t j = 0; j < 4; ++j) v[b][j] = U::Load(p + 2 * kSub * j);
            Butterfly4<U, Inv>(v[b][0], v[b][1], v[b][2], v[b][3], t.t1, t.t2, t.t3);
            if (scaled) {
#pragma GCC unroll 4
                for (size_t j = 0; j < 4; ++j) v[b][j] = U::MulScalar(v[b][j], f);
            }
        }
#pragma GCC unroll 4
        for (size_t j = 0; j < 4; ++j) {
            const size_t at = k + kSub * j;
            const Reg odd = Times<U, Inv>(twiddles.Join(kBlockValues, at), v[1][j]);
            U::Store(e + 2 * at, U::Add(v[0][j], odd));
            U::Store(o + 2 * at, U::Sub(v[0][j], odd));
        }
    }
}

template <class U, bool Inv>
void LastPassAndJoin(double* e, size_t n, const double* table9, const double* combine, bool scaled, double factor) {
    WithTwiddles<U>(table9, combine, n, kBlockValues,
                    [&](const auto& twiddles) { LastPassAndJoinWith<U, Inv>(e, twiddles, scaled, factor); });
}

// kJoins radix-2 joins in one sweep over the first `length` values of a
// transform of n, of blocks `half` long, then of the
// blocks twice as long so made, and so on: the 2^kJoins values at
// k + j half (j = 0, 1, ...) of each group get every join in registers. Join
// at block length h: even + w odd and even - w odd, w = JoinTwiddle at the
// odd value's place in its 2h block.
template <class U, bool Inv, size_t kJoins, class Source>
void JoinPassesWith(double* x, size_t length, size_t half, const Source& twiddles) {
    using Reg = typename U::Reg;
    constexpr size_t kParts = size_t{1} << kJoins;
    for (size_t p = 0; p < length; p += kParts * half) {
        double* const group = x + 2 * p;
        for (size_t k = 0; k < half; k += U::kLanes) {
            Reg v[kParts];
#pragma GCC unroll 8
            for (size_t j = 0; j < kParts; ++j) v[j] = U::Load(group + 2 * (j * half + k));
#pragma GCC unroll 3
            for (size_t level = 0; level < kJoins; ++level) {
                const size_t span = size_t{1} << level;
#pragma GCC unroll 8
                for (size_t j = 0; j < kParts; ++j) {
                    if (j & span) continue;
                    const Reg odd =
                        Times<U, Inv>(twiddles.Join(span * half, k + (j & (span - 1)) * half), v[j + span]);
                    v[j + span] = U::Sub(v[j], odd);
                    v[j] = U::Add(v[j], odd);
                }
            }
#pragma GCC unroll 8
            for (size_t j = 0; j < kParts; ++j) U::Store(group + 2 * (j * half + k), v[j]);
        }
    }
}

template <class U, bool Inv, size_t kJoins>
void JoinPasses(double* x, size_t length, size_t n, size_t half, const double* combine) {
    WithTwiddles<U>(nullptr, combine, n, half << (kJoins - 1), [&](const auto& twiddles) {
        JoinPassesWith<U, Inv, kJoins>(x, length, half, twiddles);
    });
}

// The joins of blocks from `half` long until they are `length` long, over
// the first `length` values of a transform of n: three, two or one per sweep.
template <class U, bool Inv>
void JoinsUpTo(double* x, size_t length, size_t n, size_t half, const double* combine) {
    for (; 8 * half <= length; half *= 8) JoinPasses<U, Inv, 3>(x, length, n, half, combine);
    for (; 4 * half <= length; half *= 4) JoinPasses<U, Inv, 2>(x, length, n, half, combine);
    for (; half < length; half *= 2) JoinPasses<U, Inv, 1>(x, length, n, half, combine);
}

// Values of the chunks the blocked path finishes one after the other (their
// blocks and the joins within them) while a chunk stays in the second-level
// cache, before the joins across chunks.
constexpr size_t kChunkValues = 16 * kBlockValues;

// Blocked path of order 10 to 16: the kernel of order 9 on each block of 512
// values, then radix-2 passes joining adjacent blocks with the twiddle
// w^(k N / 2M), read from the combine table (times -i beyond N/4). The
// first join runs together with the blocks' last radix-4 pass, the later
// ones up to three in one sweep: first within each chunk, then across them.
template <class V, bool Inv>
void BlockedTransform(double* x, int m, const double* table9, const double* combine, bool scaled, double factor,
                      bool firstDone) {
    using U = Bulk<V>;
    const size_t n = size_t{1} << m;
    const size_t chunk = std::min(n, kChunkValues);
    for (size_t c = 0; c < n; c += chunk) {
        // Each pair of blocks: the kernel without its last pass on both, then
        // that pass and the first join together.
        for (size_t p = c; p < c + chunk; p += 2 * kBlockValues) {
            double* pair = x + 2 * p;
            KernelRest<V, Inv>(pair, 9, table9, firstDone, kBlockLastSub);
            KernelRest<V, Inv>(pair + 2 * kBlockValues, 9, table9, firstDone, kBlockLastSub);
            LastPassAndJoin<U, Inv>(pair, n, table9, combine, scaled, factor);
        }
        JoinsUpTo<U, Inv>(x + 2 * c, chunk, n, 2 * kBlockValues, combine);
    }
    JoinsUpTo<U, Inv>(x, n, n, chunk, combine);
}

// Values of each of the kL parts from which the blocked path is worth
// running by BlockedFromSource: below, source and vector stay in the
// caches, and the first passes over the whole vector in the order of their
// stores, then the blocks, come out ahead.
constexpr size_t kFromSourceMinPart = 8 * kBlockValues;

// The blocked path straight from the natural-order source for paired
// policies, with the first passes folded in (FirstPassesLanes) chunk by
// chunk: lane j of those passes fills part reverse(j) of the kL parts of
// n / kL values, so each step makes a pair of blocks in every part, which
// then gets the rest of its kernels and its first join while in the cache;
// each chunk of every part then gets its joins, the whole vector the joins
// across chunks. Every value gets the operations of FirstPassesLanes and
// BlockedTransform. Needs parts of at least a pair of blocks.
template <class V, bool Inv>
void BlockedFromSource(const double* src, double* x, int m, const double* table9, const double* combine,
                       bool scaled, double factor) {
    using U = Bulk<V>;
    const size_t n = size_t{1} << m;
    const size_t part = n / U::kLanes;
    const size_t chunk = std::min(part, kChunkValues);
    constexpr size_t kPair = 2 * kBlockValues;
    for (size_t c = 0; c < part; c += chunk) {
        for (size_t p = c; p < c + chunk; p += kPair) {
            FirstPassesLanes<V, Inv>(src, x, m, 9, table9, p / 8, (p + kPair) / 8);
            for (size_t j = 0; j < U::kLanes; ++j) {
                double* pair = x + 2 * (j * part + p);
                KernelRest<V, Inv>(pair, 9, table9, true, kBlockLastSub);
                KernelRest<V, Inv>(pair + 2 * kBlockValues, 9, table9, true, kBlockLastSub);
                LastPassAndJoin<U, Inv>(pair, n, table9, combine, scaled, factor);
            }
        }
        for (size_t j = 0; j < U::kLanes; ++j) JoinsUpTo<U, Inv>(x + 2 * (j * part + c), chunk, n, kPair, combine);
    }
    JoinsUpTo<U, Inv>(x, n, n, chunk, combine);
}

// Column step of a four-step level: kGroup columns at a time are multiplied
// by their column twiddles into the work area (row by row, the values of a
// row side by side), transformed together by the kernel of order s and
// written back. The twiddle table holds groups of four columns.
template <class V, bool Inv, size_t kGroup>
void ColumnGroups(double* x, int s, int t, const double* columnTwiddles, const double* kernelTwiddles,
                  double* work) {
    using U = Bulk<V>;
    using W = ColumnsOf<U, kGroup>;
    constexpr size_t e = W::kElement;
    const size_t rows = size_t{1} << s;
    const size_t columns = size_t{1} << t;
    auto twiddled = [&](size_t c0, size_t r, const double* values) {
        const typename W::Reg tw = W::Each([&](size_t i) {
            const size_t c = c0 + U::kLanes * i;
            return U::Load(columnTwiddles + 2 * (c & ~size_t{3}) * rows + 8 * r + 2 * (c & 3));
        });
        return W::template Mul<Inv>(tw, W::Load(values));
    };
    // The write-back of one group and the gathering of the next share one
    // pass over the rows, so each row is visited once per group.
    for (size_t r = 0; r < rows; ++r) W::Store(work + e * r, twiddled(0, r, x + 2 * r * columns));
    for (size_t c0 = 0; c0 < columns; c0 += kGroup) {
        Radix4Kernel<W, Inv>(work, s, kernelTwiddles);
        const size_t next = c0 + kGroup;
        for (size_t r = 0; r < rows; ++r) {
            double* row = x + 2 * (r * columns + c0);
            // The rows lie a power of two apart, which defeats the hardware
            // prefetchers: ask for the group after the next one by hand.
            if (next + kGroup < columns)
                for (size_t line = 0; line < 2 * kGroup; line += 8) __builtin_prefetch(row + 4 * kGroup + line);
            const typename W::Reg done = W::Load(work + e * r);
            if (next < columns) W::Store(work + e * r, twiddled(next, r, row + 2 * kGroup));
            W::Store(row, done);
        }
    }
}

// From this many rows on, policies with 32 registers take eight columns at
// a time (two cache lines of each row per visit) in the thread's work area.
constexpr int kWideColumnSplit = 6;

template <class V, bool Inv>
void ColumnTransforms(double* x, int s, int t, const double* columnTwiddles, const double* kernelTwiddles,
                      double* work) {
    if constexpr (FusesPasses<Bulk<V>>()) {
        if (s >= kWideColumnSplit) {
            if (double* wide = FftThreadWorkArea((size_t{16} << s) * sizeof(double)))
                return ColumnGroups<V, Inv, 8>(x, s, t, columnTwiddles, kernelTwiddles, wide);
        }
    }
    ColumnGroups<V, Inv, 4>(x, s, t, columnTwiddles, kernelTwiddles, work);
}

// Four-step path at `level`: the rows (by the kernel, the blocked path or the
// next level), then the columns. The scale factor is applied once, to the
// innermost rows.
template <class V, bool Inv>
void FourStepTransform(double* x, const FftSpec& record, const FftLevel* levels, int level, bool scaled, double* work,
                       bool firstDone) {
    const int s = levels[level].split;
    const int t = levels[level].order - s;
    const size_t rows = size_t{1} << s;
    const size_t columns = size_t{1} << t;
    for (size_t r = 0; r < rows; ++r) {
        double* row = x + 2 * r * columns;
        if (t <= 9) {
            KernelRest<V, Inv>(row, t, record.twiddles, firstDone);
            if (scaled) ScaleValues<Bulk<V>>(row, columns, record.scale);
        } else if (t <= 11) {
            BlockedTransform<V, Inv>(row, t, record.twiddles, record.combineTwiddles, scaled, record.scale, firstDone);
        } else if (level + 1 < 3) {
            // FftPlanLevels makes three levels at most; the bound spelled out
            // keeps the compiler from following the recursion past them.
            FourStepTransform<V, Inv>(row, record, levels, level + 1, scaled, work, firstDone);
        }
    }
    ColumnTransforms<V, Inv>(x, s, t, record.levelColumnTwiddles[level], record.levelKernelTwiddles[level], work);
}

// Order 6 for a policy of four values per register with 32 registers
// (V::Wide with kFusePasses): the 64 values stay in sixteen registers
// through FirstPassesLanes and the two radix-4 passes, each butterfly the
// one those make (register g holds values 4g to 4g + 3). Every value is
// loaded before the first store, so src may be dst.
template <class V, bool Inv>
void TransformOrder6(const double* src, double* dst, const double* table, bool scaled, double factor) {
    using U = Bulk<V>;
    using Reg = typename U::Reg;
    Reg x[16];
#pragma GCC unroll 4
    for (size_t r = 0; r < 16; r += 4) {
        // Groups reverse4(r + j) = reverse2(r / 4) + 4 reverse2(j), inputs r + j + {0, 32, 16, 48}.
        const double* at = src + 2 * r;
        Reg v[4] = {U::Load(at), U::Load(at + 64), U::Load(at + 32), U::Load(at + 96)};
        Radix4Lanes<U, Inv>(v);
        U::TransposeLanes(v);
        const size_t first = FftReverseBits(r / 4, 2);
#pragma GCC unroll 4
        for (size_t j = 0; j < 4; ++j) x[first + 4 * FftReverseBits(j, 2)] = v[j];
    }
    // Sub-length 4 with the twiddles of k = 0 to 3, then sub-length 16 with
    // those of k = 4 r to 4 r + 3 for register r of each four.
    auto passes = [&](const auto& quarter, auto sixteenth) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (size_t q = 0; q < 4; ++q)
            Butterfly4<U, Inv>(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3], quarter.t1, quarter.t2, quarter.t3);
#pragma GCC unroll 4
        for (size_t r = 0; r < 4; ++r) {
            const auto t = sixteenth(4 * r);
            Butterfly4<U, Inv>(x[r], x[r + 4], x[r + 8], x[r + 12], t.t1, t.t2, t.t3);
        }
    };
    if (const double* prepared = PreparedRadix<U>(4)) {
        const double* sixteenth = PreparedRadix<U>(16);
        passes(PreparedThree<U>(prepared, 0), [&](size_t k) { return PreparedThree<U>(sixteenth, k); });
    } else {
        // Entries k N / 16 and k N / 64 of the table of order 6.
        passes(TableThree<U>(table, 0, 4 * kTwiddleEntryDoubles),
               [&](size_t k) { return TableThree<U>(table, 4 * k, kTwiddleEntryDoubles); });
    }
    const Reg f = U::Splat(factor);
#pragma GCC unroll 16
    for (size_t g = 0; g < 16; ++g) U::Store(dst + 8 * g, scaled ? U::MulScalar(x[g], f) : x[g]);
}

// The shared tables of the blocked path when order m takes it (12 to
// kFftSharedBlockedMaxOrder and the tables at hand), else nulls.
inline FftBlockedTables SharedBlockedTables(int m) {
    if (m < 12 || m > kFftSharedBlockedMaxOrder) return {nullptr, nullptr};
    return FftSharedBlockedTables(m);
}

// The transform of data in bit-reversed order (with the first passes done
// when firstDone); `shared` as SharedBlockedTables gave it.
template <class V, bool Inv>
void TransformBitReversed(double* data, const FftSpec& record, int m, bool scaled, double* work, bool firstDone,
                          const FftBlockedTables& shared) {
    if (m <= 9) {
        KernelRest<V, Inv>(data, m, record.twiddles, firstDone);
        if (scaled) ScaleValues<Bulk<V>>(data, size_t{1} << m, record.scale);
    } else if (m <= 11) {
        BlockedTransform<V, Inv>(data, m, record.twiddles, record.combineTwiddles, scaled, record.scale, firstDone);
    } else if (shared.kernel) {
        BlockedTransform<V, Inv>(data, m, shared.kernel, shared.combine, scaled, record.scale, firstDone);
    } else {
        FftLevel levels[3];
        FftPlanLevels(m, levels);
        FourStepTransform<V, Inv>(data, record, levels, 0, scaled, work, firstDone);
    }
}

// Order of the kernels that start every transform of order m: m itself, the
// order-9 blocks of the blocked path, or the innermost rows of the four-step
// path (themselves kernels or blocked). record.twiddles starts with their table.
inline int FirstKernelOrder(int m) {
    if (m <= 9) return m;
    if (m <= 11) return 9;
    FftLevel levels[3];
    const int count = FftPlanLevels(m, levels);
    const int innermost = levels[count - 1].order - levels[count - 1].split;
    return innermost <= 9 ? innermost : 9;
}

// The whole transform from src into dst (the same array for in place): the
// bit-reverse permutation, then the kernels. The paired policies fold the
// permutation into the first passes (in place from kTiledMinOrder on).
template <class V, bool Inv>
void Transform(const double* src, double* dst, const FftSpec& record, int m, bool scaled, double* work);

// In place below kTiledMinOrder the paired policies transform from a copy
// on the stack.
template <class V, bool Inv>
[[gnu::noinline]] void TransformFromCopy(double* data, const FftSpec& record, int m, bool scaled, double* work) {
    alignas(32) double copy[size_t{1} << kTiledMinOrder];
    std::memcpy(copy, data, (size_t{2} << m) * sizeof(double));
    Transform<V, Inv>(copy, data, record, m, scaled, work);
}

// At this order a destination off the register boundary is worth
// transforming into an aligned area and copying.
constexpr int kAlignedOrder = 10;

// Bytes of a register of the passes over whole vectors: a vector that does
// not start on such a boundary has every load and store of those passes
// split across two cache lines.
template <class V>
constexpr size_t kRegisterBytes = 2 * sizeof(double) * Bulk<V>::kLanes;

template <class V>
bool OnRegisterBoundary(const double* p) {
    return reinterpret_cast<std::uintptr_t>(p) % kRegisterBytes<V> == 0;
}

// At kAlignedOrder a destination off the register boundary gets the
// transform in an aligned stack area and a copy after; the source may be
// the destination.
template <class V, bool Inv>
[[gnu::noinline]] void TransformIntoAligned(const double* src, double* dst, const FftSpec& record, int m,
                                            bool scaled, double* work) {
    alignas(64) double out[size_t{2} << kAlignedOrder];
    Transform<V, Inv>(src, out, record, m, scaled, work);
    std::memcpy(dst, out, (size_t{2} << m) * sizeof(double));
}

template <class V, bool Inv>
void Transform(const double* src, double* dst, const FftSpec& record, int m, bool scaled, double* work) {
    const FftBlockedTables shared = SharedBlockedTables(m);
    if constexpr (kPaired<V>) {
        if (m == kAlignedOrder && !OnRegisterBoundary<V>(dst))
            return TransformIntoAligned<V, Inv>(src, dst, record, m, scaled, work);
        if constexpr (FusesPasses<Bulk<V>>() && Bulk<V>::kLanes == 4) {
            if (m == 6) return TransformOrder6<V, Inv>(src, dst, record.twiddles, scaled, record.scale);
        }
        if (src == dst && m < kTiledMinOrder) return TransformFromCopy<V, Inv>(dst, record, m, scaled, work);
        if (src != dst && shared.kernel && (size_t{1} << m) / Bulk<V>::kLanes >= kFromSourceMinPart)
            return BlockedFromSource<V, Inv>(src, dst, m, shared.kernel, shared.combine, scaled, record.scale);
        const int km = shared.kernel ? 9 : FirstKernelOrder(m);
        // Every lane needs a group of its own: 2^m values hold 2^m / 8 (or / 4) groups.
        if ((size_t{1} << (m - (km & 1 ? 3 : 2))) >= Bulk<V>::kLanes) {
            FirstPassesLanes<V, Inv>(src, dst, m, km, shared.kernel ? shared.kernel : record.twiddles);
            TransformBitReversed<V, Inv>(dst, record, m, scaled, work, true, shared);
            return;
        }
    }
    if (src == dst)
        FftPermuteSwap(dst, m, record.bitReverse);
    else
        FftPermuteCopy(src, dst, m, record.bitReverse);
    TransformBitReversed<V, Inv>(dst, record, m, scaled, work, false, shared);
}

// Step k of the forward recombination of the real transform, j = N/2 - k:
// X[k] = (Z[k] + conj Z[j]) / 2 - i w^k (Z[k] - conj Z[j]) / 2 and its mirror
// at j, with the table entry (alpha, beta) = (0.5 cos t, 0.5 - 0.5 sin t).
inline void RealPostStep(double* z, size_t k, size_t j, const double* table) {
    const double alpha = table[2 * k], beta = table[2 * k + 1];
    const double rk = z[2 * k], ik = z[2 * k + 1], rj = z[2 * j], ij = z[2 * j + 1];
    const double p = rk - rj, q = ik + ij;
    const double g = beta * p + alpha * q;
    const double h = beta * q - alpha * p;
    z[2 * k] = rj + g;
    z[2 * j] = rk - g;
    z[2 * k + 1] = h - ij;
    z[2 * j + 1] = h - ik;
}

// Step k of the inverse pre-processing, j = N/2 - k:
// Z[k] = (X[k] + conj X[j]) + i conj(w^k) (X[k] - conj X[j]) and its mirror.
inline void RealPreStep(const double* x, double* z, size_t k, size_t j, const double* table) {
    const double gamma = table[2 * k], sigma = table[2 * k + 1];
    const double rk = x[2 * k], ik = x[2 * k + 1], rj = x[2 * j], ij = x[2 * j + 1];
    const double p = rk - rj, q = ik + ij;
    const double h = sigma * p - gamma * q;
    const double g = gamma * p + sigma * q;
    const double sum = rk + rj, diff = ik - ij;
    z[2 * k] = sum + h;
    z[2 * k + 1] = diff + g;
    z[2 * j] = sum - h;
    z[2 * j + 1] = g - diff;
}

// The recombination steps kLanes at a time with a policy U that supplies
// Mirror (values j - kLanes + 1 .. j in the lane order of k .. and back),
// NegRe, NegIm, DupRe, DupIm, SwapParts and BlendIm; each lane does what the
// one step does. Both start from the values of k .. and j .. (in the lane
// order of k), their p, q = (rk - rj, ik + ij) and the products of p, q with
// the table entry: second value times (p, q), first value times (q, p).
template <class U>
struct RecombineTerms {
    typename U::Reg k, j, second, first;
};

template <class U>
[[gnu::always_inline]] inline RecombineTerms<U> LoadRecombineTerms(const double* src, size_t k, size_t j,
                                                                   const double* table) {
    const typename U::Reg vk = U::Load(src + 2 * k);
    const typename U::Reg vj = U::Mirror(U::Load(src + 2 * (j - (U::kLanes - 1))));
    const typename U::Reg t = U::Load(table + 2 * k);
    const typename U::Reg pq = U::Add(vk, U::NegRe(vj)); // x - y is x + (-y), the same value
    return {vk, vj, U::MulScalar(U::DupIm(t), pq), U::MulScalar(U::DupRe(t), U::SwapParts(pq))};
}

template <class U>
[[gnu::always_inline]] inline void RealPostLanes(double* z, size_t k, size_t j, const double* table) {
    const RecombineTerms<U> v = LoadRecombineTerms<U>(z, k, j, table);
    const typename U::Reg gh = U::Add(v.second, U::NegIm(v.first)); // g = beta p + alpha q, h = beta q - alpha p
    U::Store(z + 2 * k, U::Add(gh, U::NegIm(v.j)));                  // rj + g, h - ij
    const typename U::Reg a = U::BlendIm(v.k, gh);                   // rk, h
    const typename U::Reg b = U::BlendIm(gh, v.k);                   // g, ik
    U::Store(z + 2 * (j - (U::kLanes - 1)), U::Mirror(U::Sub(a, b))); // rk - g, h - ik
}

template <class U>
[[gnu::always_inline]] inline void RealPreLanes(const double* x, double* z, size_t k, size_t j,
                                                const double* table) {
    const RecombineTerms<U> v = LoadRecombineTerms<U>(x, k, j, table);
    const typename U::Reg hg = U::Add(v.second, U::NegRe(v.first)); // h = sigma p - gamma q, g = sigma q + gamma p
    const typename U::Reg sd = U::Add(v.k, U::NegIm(v.j));           // sum, diff
    U::Store(z + 2 * k, U::Add(sd, hg));                             // sum + h, diff + g
    const typename U::Reg a = U::BlendIm(sd, hg);                    // sum, g
    const typename U::Reg b = U::BlendIm(hg, sd);                    // h, diff
    U::Store(z + 2 * (j - (U::kLanes - 1)), U::Mirror(U::Sub(a, b))); // sum - h, g - diff
}

// The policy of the wide recombination steps: Bulk<V> when it supplies the
// primitives, else V.
template <class V>
struct RecombineOf {
    using type = V;
};
template <class V>
    requires requires { &Bulk<V>::Mirror; }
struct RecombineOf<V> {
    using type = Bulk<V>;
};

// The steps k = 1 to N/4 - 1; paired policies take kLanes steps k, k + 1 ..
// (with j, j - 1 ..) together from k = kLanes on, so the loads and stores at
// k and the table's start on register boundaries, each lane doing what the
// step does, then two at a time, then one.
template <class V>
void RealPostProcess(double* z, size_t n, const double* table) {
    const size_t half = n / 2, quarter = n / 4;
    size_t k = 1;
    if constexpr (kPaired<V>) {
        using R = typename RecombineOf<V>::type;
        for (; k < R::kLanes && k < quarter; ++k) RealPostStep(z, k, half - k, table);
        for (; k + R::kLanes <= quarter; k += R::kLanes) RealPostLanes<R>(z, k, half - k, table);
        for (; k + 1 < quarter; k += 2) RealPostLanes<V>(z, k, half - k, table);
    }
    for (; k < quarter; ++k) RealPostStep(z, k, half - k, table);
}

template <class V>
void RealPreProcess(const double* x, double* z, size_t n, const double* table) {
    const size_t half = n / 2, quarter = n / 4;
    size_t k = 1;
    if constexpr (kPaired<V>) {
        using R = typename RecombineOf<V>::type;
        for (; k < R::kLanes && k < quarter; ++k) RealPreStep(x, z, k, half - k, table);
        for (; k + R::kLanes <= quarter; k += R::kLanes) RealPreLanes<R>(x, z, k, half - k, table);
        for (; k + 1 < quarter; k += 2) RealPreLanes<V>(x, z, k, half - k, table);
    }
    for (; k < quarter; ++k) RealPreStep(x, z, k, half - k, table);
}

// Complex products y[k] := x[k] y[k], kLanes at a time, the rest one by one
// with the same operations.
template <class V>
void MulComplexValues(const double* x, double* y, size_t count) {
    using U = Bulk<V>;
    size_t k = 0;
    for (; k + U::kLanes <= count; k += U::kLanes)
        U::Store(y + 2 * k, U::template Mul<false>(U::Load(x + 2 * k), U::Load(y + 2 * k)));
    for (; k < count; ++k) {
        const double a = x[2 * k], b = x[2 * k + 1], c = y[2 * k], d = y[2 * k + 1];
        y[2 * k] = a * c - b * d;
        y[2 * k + 1] = a * d + b * c;
    }
}

} // namespace
