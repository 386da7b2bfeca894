// Copy, set, add, multiply-by-constant with a scale factor and conversion
// primitives on 1K and 1M elements, each measured next to its peer in the
// same run: memcpy or memset for copies and fills, and a plain loop that the
// compiler vectorises for the element-wise entries. After the runs a table
// prints entry time / peer time per row.
//
// Each operation family has one template body; a row per element type says
// which entry it calls and what the plain loop computes.
#include "bench/support/BenchTimesReporter.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The product is formed in size_t, shifted right by 7, then converted to T. Narrow types keep only
// the low bits, so the values vary across the whole range. For example, i = 1 gives 20737779, and
// as uint8_t that is 243.
template <class T> std::vector<T> Ramp(std::size_t n) {
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>((i * 2654435761u) >> 7);
    return v;
}

// The clamp runs in the wide type W before narrowing, so every value of T must fit in W. For
// example, Saturate<uint8_t>(300) gives 255 and Saturate<uint8_t>(-5) gives 0.
template <class T, class W> T Saturate(W v) {
    return static_cast<T>(
        std::clamp<W>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Values the compiler cannot see, so the plain loops get no constant the
// entries do not get.
volatile std::int32_t gScale = 3;
// Both values are read afresh at each use: gScale as 3 and gFactor as 1000.
volatile std::int32_t gFactor = 1000;

// ---- rows ---------------------------------------------------------------

struct Copy8u {
    using T = std::uint8_t;
    // Every Entry goes through the global Primitives table, which main binds before any benchmark
    // runs.
    static void Entry(const T* s, T* d, std::int32_t n) { Primitives.ippsCopy_8u(s, d, n); }
};
struct Copy64f {
    using T = double;
    static void Entry(const T* s, T* d, std::int32_t n) { Primitives.ippsCopy_64f(s, d, n); }
};

struct Set8u {
    using T = std::uint8_t;
    // The entry and its memset peer write the same byte, 0x5A, into every element.
    static void Entry(T* d, std::int32_t n) { Primitives.ippsSet_8u(0x5A, d, n); }
    static void Peer(T* d, std::int32_t n) { std::memset(d, 0x5A, n); }
};
struct Zero64f {
    using T = double;
    static void Entry(T* d, std::int32_t n) { Primitives.ippsZero_64f(d, n); }
    // All-zero bytes are 0.0 as an IEEE double, so memset is a fair peer for zeroing.
    static void Peer(T* d, std::int32_t n) { std::memset(d, 0, sizeof(T) * n); }
};
struct Set32s {
    using T = std::int32_t;
    static void Entry(T* d, std::int32_t n) { Primitives.ippsSet_32s(-7, d, n); }
    // The bytes of -7 as a 32-bit value are not one repeated byte, so memset cannot serve here and
    // a plain loop is the peer.
    static void Peer(T* d, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = -7;
    }
};
struct Set16s {
    using T = std::int16_t;
    static void Entry(T* d, std::int32_t n) { Primitives.ippsSet_16s(-7, d, n); }
    static void Peer(T* d, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = -7;
    }
};

struct Add8u {
    using T = std::uint8_t;
    using S = T;
    using D = T;
    // The trailing 0 is the scale factor, so only saturation applies, with no rounding shift.
    static void Entry(const T* s, T* d, std::int32_t n) { Primitives.ippsAdd_8u_ISfs(s, d, n, 0); }
    static void Peer(const T* s, T* d, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = Saturate<T>(std::int32_t{d[i]} + s[i]);
    }
};
struct Add32s {
    using T = std::int32_t;
    using S = T;
    using D = T;
    static void Entry(const T* s, T* d, std::int32_t n) { Primitives.ippsAdd_32s_ISfs(s, d, n, 0); }
    static void Peer(const T* s, T* d, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = Saturate<T>(std::int64_t{d[i]} + s[i]);
    }
};
struct Add64f {
    using T = double;
    using S = T;
    using D = T;
    static void Entry(const T* s, T* d, std::int32_t n) { Primitives.ippsAdd_64f_I(s, d, n); }
    static void Peer(const T* s, T* d, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            d[i] += s[i];
    }
};

// Round half to even of v / 2^sf, then saturation: the rule every scaled
// integer result follows.
template <class T, class W> T ScaleDown(W v, std::int32_t sf) {
    // This needs sf of at least 1, and every caller passes gScale. The low bit of v >> sf breaks
    // ties toward even. With sf = 3, 12 gives (12 + 3 + 1) >> 3 = 2 and 20 gives (20 + 3 + 0) >> 3
    // = 2, which are 1.5 and 2.5 rounded to even.
    return Saturate<T>((v + ((W{1} << (sf - 1)) - 1) + ((v >> sf) & 1)) >> sf);
}

struct MulC8u {
    using T = std::uint8_t;
    using S = T;
    using D = T;
    static void Entry(const T* s, T* d, std::int32_t n) {
        Primitives.ippsMulC_8u_Sfs(s, 200, d, n, gScale);
    }
    static void Peer(const T* s, T* d, std::int32_t n) {
        const std::int32_t sf = gScale;
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = ScaleDown<T>(std::int32_t{s[i]} * 200, sf);
    }
};
struct MulC16s {
    using T = std::int16_t;
    using S = T;
    using D = T;
    static void Entry(const T* s, T* d, std::int32_t n) {
        // The factor 1000 fits in int16_t. The widest product, 32767 * 1000, still fits in
        // int32_t.
        Primitives.ippsMulC_16s_Sfs(s, static_cast<T>(gFactor), d, n, gScale);
    }
    static void Peer(const T* s, T* d, std::int32_t n) {
        const std::int32_t sf = gScale, c = gFactor;
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = ScaleDown<T>(std::int32_t{s[i]} * c, sf);
    }
};
struct MulC32s {
    using T = std::int32_t;
    using S = T;
    using D = T;
    static void Entry(const T* s, T* d, std::int32_t n) {
        Primitives.ippsMulC_32s_Sfs(s, gFactor, d, n, gScale);
    }
    static void Peer(const T* s, T* d, std::int32_t n) {
        const std::int32_t sf = gScale;
        // The factor is held as int64_t so that the int32_t by constant product cannot overflow.
        const std::int64_t c = gFactor;
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = ScaleDown<T>(std::int64_t{s[i]} * c, sf);
    }
};

struct Convert32s64f {
    using S = std::int32_t;
    using D = double;
    static void Entry(const S* s, D* d, std::int32_t n) { Primitives.ippsConvert_32s64f(s, d, n); }
    static void Peer(const S* s, D* d, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
};
struct Convert64f32f {
    using S = double;
    using D = float;
    static void Entry(const S* s, D* d, std::int32_t n) { Primitives.ippsConvert_64f32f(s, d, n); }
    static void Peer(const S* s, D* d, std::int32_t n) {
        constexpr double kMax = std::numeric_limits<float>::max();
        for (std::int32_t i = 0; i < n; ++i) {
            const double x = s[i];
            // Values beyond float range clamp to plus or minus FLT_MAX. The negated compare also
            // sends NaN to -FLT_MAX. Ramp values stay far inside float range, so only the cost of
            // the compares is measured.
            d[i] = static_cast<float>(x >= kMax ? kMax : (!(x > -kMax) ? -kMax : x));
        }
    }
};
struct Convert16s64f {
    using S = std::int16_t;
    using D = double;
    static void Entry(const S* s, D* d, std::int32_t n) {
        Primitives.ippsConvert_16s64f_Sfs(s, d, n, 0);
    }
    static void Peer(const S* s, D* d, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
};
struct Scale8u16s {
    using S = std::uint8_t;
    using D = std::int16_t;
    static void Entry(const S* s, D* d, std::int32_t n) {
        // The vector is treated as one image row of n pixels: the source step is n bytes and the
        // destination step is 2 * n bytes.
        Primitives.ippiScale_8u16s_C1R(s, n, d, 2 * n, ImageSize{n, 1});
    }
    static void Peer(const S* s, D* d, std::int32_t n) {
        // This maps 0 to -32768 and 255 to 255 * 257 - 32768 = 32767, spanning the whole int16_t
        // range.
        for (std::int32_t i = 0; i < n; ++i)
            d[i] = static_cast<D>(s[i] * 257 - 32768);
    }
};

// ---- one body per family ---------------------------------------------------

template <class Row, bool Peer> void CopyBody(benchmark::State& state) {
    using T = typename Row::T;
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<T> src = Ramp<T>(n);
    std::vector<T> dst(n);
    for (auto _ : state) {
        if constexpr (Peer)
            std::memcpy(dst.data(), src.data(), sizeof(T) * n);
        else
            Row::Entry(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Only one array's bytes are counted per iteration, n * sizeof(T).
    state.SetBytesProcessed(state.iterations() * n * sizeof(T));
}

template <class Row, bool Peer> void FillBody(benchmark::State& state) {
    using T = typename Row::T;
    const auto n = static_cast<std::int32_t>(state.range(0));
    // The destination is all that is touched, and it is fully overwritten on every call.
    std::vector<T> dst(n);
    for (auto _ : state) {
        if constexpr (Peer)
            Row::Peer(dst.data(), n);
        else
            Row::Entry(dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n * sizeof(T));
}

// Element-wise maps from a source to a destination (the add rows work in
// place on the destination, which starts as a ramp).
template <class Row, bool Peer> void MapBody(benchmark::State& state) {
    using S = typename Row::S;
    using D = typename Row::D;
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<S> src = Ramp<S>(n);
    // For the add rows, dst accumulates across iterations. 8u and 32s soon sit at their saturation
    // limits and 64f keeps growing, the same on both sides.
    std::vector<D> dst = Ramp<D>(n);
    for (auto _ : state) {
        if constexpr (Peer) Row::Peer(src.data(), dst.data(), n);
        else Row::Entry(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // The count is in elements, not bytes, because source and destination types can differ.
    state.SetItemsProcessed(state.iterations() * n);
}

// These are 1K and 1M elements.
constexpr std::int64_t kSizes[] = {1 << 10, 1 << 20};

using Body = void (*)(benchmark::State&);

// The entry and its peer, on every size.
void RegisterPair(const std::string& name, const char* peer, Body entryBody, Body peerBody) {
    // The names become "row/entry/size" and "row/peer/size" once Arg appends the size. PrintRatios
    // parses exactly that layout.
    auto* entry = benchmark::RegisterBenchmark((name + "/entry").c_str(), entryBody);
    auto* other = benchmark::RegisterBenchmark((name + "/" + peer).c_str(), peerBody);
    for (std::int64_t n : kSizes) {
        entry->Arg(n);
        other->Arg(n);
    }
    // Five repetitions per size, from which the reporter keeps the least real time.
    entry->Repetitions(5);
    other->Repetitions(5);
}

// Entry / peer per row and size, from the fastest repetition of every
// benchmark (the machine may be shared, and the minimum is the least
// disturbed measurement).
void PrintRatios(const TBenchTimesReporter::TTimes& times) {
    std::printf("\n%-32s %10s %12s %12s %8s\n", "row", "elements", "entry ns", "peer ns",
                "ratio");
    // Each "/entry/" name yields its row and the size after the 7-character marker. The scan then
    // pairs it with every other name that has that row prefix and that size. For example,
    // copy_8u/entry/1024 pairs with copy_8u/memcpy/1024, and the peer label is memcpy. A ratio
    // above 1 means the entry is slower.
    for (const auto& [name, time] : times) {
        const auto slash = name.find("/entry/");
        if (slash == std::string::npos) continue;
        const std::string row = name.substr(0, slash);
        const std::string size = name.substr(slash + 7);
        for (const auto& [other, peerTime] : times) {
            if (other.rfind(row + "/", 0) != 0 || other == name) continue;
            if (other.substr(other.rfind('/') + 1) != size) continue;
            const std::string peer =
                other.substr(row.size() + 1, other.rfind('/') - row.size() - 1);
            const std::string label = row + " vs " + peer;
            std::printf("%-32s %10s %12.1f %12.1f %8.2f\n", label.c_str(), size.c_str(), time,
                        peerTime, time / peerTime);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    PrimitiveSourceTable sources{};
    // The table must be bound before RunBenchmarks, because every Entry calls through Primitives.
    BindAllPrimitiveSteps(Primitives, sources, PrimitiveLibraryHandles{}, true);

    RegisterPair("copy_8u", "memcpy", CopyBody<Copy8u, false>, CopyBody<Copy8u, true>);
    RegisterPair("copy_64f", "memcpy", CopyBody<Copy64f, false>, CopyBody<Copy64f, true>);
    RegisterPair("set_8u", "memset", FillBody<Set8u, false>, FillBody<Set8u, true>);
    RegisterPair("zero_64f", "memset", FillBody<Zero64f, false>, FillBody<Zero64f, true>);
    RegisterPair("set_16s", "loop", FillBody<Set16s, false>, FillBody<Set16s, true>);
    RegisterPair("set_32s", "loop", FillBody<Set32s, false>, FillBody<Set32s, true>);
    RegisterPair("add_8u_sfs", "loop", MapBody<Add8u, false>, MapBody<Add8u, true>);
    RegisterPair("add_32s_sfs", "loop", MapBody<Add32s, false>, MapBody<Add32s, true>);
    RegisterPair("add_64f", "loop", MapBody<Add64f, false>, MapBody<Add64f, true>);
    RegisterPair("mulc_8u_sfs", "loop", MapBody<MulC8u, false>, MapBody<MulC8u, true>);
    RegisterPair("mulc_16s_sfs", "loop", MapBody<MulC16s, false>, MapBody<MulC16s, true>);
    RegisterPair("mulc_32s_sfs", "loop", MapBody<MulC32s, false>, MapBody<MulC32s, true>);
    RegisterPair("convert_32s64f", "loop", MapBody<Convert32s64f, false>,
                 MapBody<Convert32s64f, true>);
    RegisterPair("convert_64f32f", "loop", MapBody<Convert64f32f, false>,
                 MapBody<Convert64f32f, true>);
    RegisterPair("convert_16s64f_sfs", "loop", MapBody<Convert16s64f, false>,
                 MapBody<Convert16s64f, true>);
    RegisterPair("scale_8u16s", "loop", MapBody<Scale8u16s, false>,
                 MapBody<Scale8u16s, true>);

    // LeastReal hands PrintRatios the least real time of each benchmark, keyed by its name with
    // arguments.
    TBenchTimesReporter reporter(TBenchTimesReporter::TTime::LeastReal, TBenchTimesReporter::TNaming::WithArgs,
                                 PrintRatios);
    return RunBenchmarks(argc, argv, reporter);
}
