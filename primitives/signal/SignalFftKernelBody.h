// Body of the FFT kernels, written once over a vector policy V and compiled
// once per instruction set (the portable kernels and the 256-bit ones). It is
// included only by those kernel sources, after the policy V is defined and
// after every header it needs, which is why it lives in an unnamed namespace:
// each instruction set gets its own internal copy and no inline function is
// shared between code built for different processors.
//
// V holds kLanes complex values per register and supplies Load, Store, Add,
// Sub, Rotate<Inv> (multiply by -i, or +i for the inverse), Mul<Inv> (twiddle
// times value, the twiddle conjugated for the inverse), LoadStrided and
// StoreStrided (lanes `stride` doubles apart), Splat, MulScalar, and the two
// small groups FirstGroup<Inv> (radix-4 on four consecutive values) and
// Radix2Group<Inv> (the radix-2 pass on eight values). Every policy performs
// the same floating-point operations in the same order, so all instruction
// sets give bit-identical results.
//
// Complex value j of a vector sits at doubles 2j and 2j + 1.

namespace {

using std::size_t;

// Twiddle table entry k of order m: w^k, w^2k, w^3k (six doubles).
constexpr size_t kTwiddleEntryDoubles = 6;

template <class V>
void ScaleValues(double* x, size_t count, double factor) {
    const typename V::Reg f = V::Splat(factor);
    for (size_t i = 0; i < count; i += V::kLanes) V::Store(x + 2 * i, V::MulScalar(V::Load(x + 2 * i), f));
}

// Radix-4 pass on the sub-length L: in each group of 4L values the blocks at
// offsets 0, L, 2L, 3L (A, B, C, D) combine with the twiddles of entry
// k N / (4L): C by w^k, B by w^2k, D by w^3k.
template <class V, bool Inv>
void Radix4Pass(double* x, size_t n, size_t sub, const double* table) {
    const size_t stride = n / (4 * sub) * kTwiddleEntryDoubles;
    for (size_t k = 0; k < sub; k += V::kLanes) {
        const double* entry = table + k * stride;
        const typename V::Reg t1 = V::LoadStrided(entry, stride);
        const typename V::Reg t2 = V::LoadStrided(entry + 2, stride);
        const typename V::Reg t3 = V::LoadStrided(entry + 4, stride);
        for (size_t group = 0; group < n; group += 4 * sub) {
            double* p = x + 2 * (group + k);
            const typename V::Reg a = V::Load(p);
            const typename V::Reg b = V::template Mul<Inv>(t2, V::Load(p + 2 * sub));
            const typename V::Reg c = V::template Mul<Inv>(t1, V::Load(p + 4 * sub));
            const typename V::Reg d = V::template Mul<Inv>(t3, V::Load(p + 6 * sub));
            const typename V::Reg sum1 = V::Add(a, b);
            const typename V::Reg diff1 = V::Sub(a, b);
            const typename V::Reg sum2 = V::Add(c, d);
            const typename V::Reg rot = V::template Rotate<Inv>(V::Sub(c, d));
            V::Store(p, V::Add(sum1, sum2));
            V::Store(p + 4 * sub, V::Sub(sum1, sum2));
            V::Store(p + 2 * sub, V::Add(diff1, rot));
            V::Store(p + 6 * sub, V::Sub(diff1, rot));
        }
    }
}

// Radix-4 kernel on 2^m values (3 <= m <= 9) in bit-reversed order, with the
// twiddle table of order m; the result is in natural order.
template <class V, bool Inv>
void Radix4Kernel(double* x, int m, const double* table) {
    const size_t n = size_t{1} << m;
    for (size_t g = 0; g < n; g += 4) V::template FirstGroup<Inv>(x + 2 * g);
    size_t sub = 4;
    if (m & 1) {
        // w8 = e^(-i pi/4) is the first value of entry N/8.
        const double* w8 = table + n / 8 * kTwiddleEntryDoubles;
        for (size_t g = 0; g < n; g += 8) V::template Radix2Group<Inv>(x + 2 * g, w8);
        sub = 8;
    }
    for (; sub < n; sub *= 4) Radix4Pass<V, Inv>(x, n, sub, table);
}

template <class V, bool Inv>
void Butterfly2(double* e, double* o, typename V::Reg t) {
    const typename V::Reg even = V::Load(e);
    const typename V::Reg odd = V::template Mul<Inv>(t, V::Load(o));
    V::Store(e, V::Add(even, odd));
    V::Store(o, V::Sub(even, odd));
}

// Blocked path of order 10 or 11: the kernel of order 9 on each block of 512
// values, then radix-2 passes joining adjacent blocks with the twiddle
// w^(k N / 2M), read from the combine table (times -i beyond N/4).
template <class V, bool Inv>
void BlockedTransform(double* x, int m, const double* table9, const double* combine, bool scaled,
                      double factor) {
    const size_t n = size_t{1} << m;
    for (size_t b = n / 512; b-- > 0;) {
        double* block = x + 2 * 512 * b;
        Radix4Kernel<V, Inv>(block, 9, table9);
        if (scaled) ScaleValues<V>(block, 512, factor);
    }
    const size_t quarter = n / 4;
    for (size_t half = 512; half < n; half *= 2) {
        const size_t step = n / (2 * half);
        for (size_t p = 0; p < n; p += 2 * half) {
            double* e = x + 2 * p;
            double* o = e + 2 * half;
            for (size_t k = 0; k < half / 2; k += V::kLanes) {
                const typename V::Reg t = V::LoadStrided(combine + 2 * k * step, 2 * step);
                Butterfly2<V, Inv>(e + 2 * k, o + 2 * k, t);
            }
            for (size_t k = half / 2; k < half; k += V::kLanes) {
                const typename V::Reg t =
                    V::template Rotate<false>(V::LoadStrided(combine + 2 * (k * step - quarter), 2 * step));
                Butterfly2<V, Inv>(e + 2 * k, o + 2 * k, t);
            }
        }
    }
}

// Column step of a four-step level: four columns at a time are multiplied by
// their column twiddles into the work area, transformed by the kernel of
// order s and written back.
template <class V, bool Inv>
void ColumnTransforms(double* x, int s, int t, const double* columnTwiddles, const double* kernelTwiddles,
                      double* work) {
    const size_t rows = size_t{1} << s;
    const size_t columns = size_t{1} << t;
    for (size_t c0 = 0; c0 < columns; c0 += 4) {
        const double* group = columnTwiddles + 2 * c0 * rows;
        for (size_t r = 0; r < rows; ++r) {
            const double* row = x + 2 * (r * columns + c0);
            for (size_t j = 0; j < 4; j += V::kLanes) {
                const typename V::Reg v =
                    V::template Mul<Inv>(V::Load(group + 2 * (4 * r + j)), V::Load(row + 2 * j));
                V::StoreStrided(work + 2 * (j * rows + r), 2 * rows, v);
            }
        }
        for (size_t j = 0; j < 4; ++j) Radix4Kernel<V, Inv>(work + 2 * j * rows, s, kernelTwiddles);
        for (size_t r = 0; r < rows; ++r) {
            double* row = x + 2 * (r * columns + c0);
            for (size_t j = 0; j < 4; j += V::kLanes)
                V::Store(row + 2 * j, V::LoadStrided(work + 2 * (j * rows + r), 2 * rows));
        }
    }
}

// Four-step path at `level`: the rows (by the kernel, the blocked path or the
// next level), then the columns. The scale factor is applied once, to the
// innermost rows.
template <class V, bool Inv>
void FourStepTransform(double* x, const FftSpec& spec, const FftLevel* levels, int level, bool scaled,
                       double* work) {
    const int s = levels[level].split;
    const int t = levels[level].order - s;
    const size_t rows = size_t{1} << s;
    const size_t columns = size_t{1} << t;
    for (size_t r = 0; r < rows; ++r) {
        double* row = x + 2 * r * columns;
        if (t <= 9) {
            Radix4Kernel<V, Inv>(row, t, spec.twiddles);
            if (scaled) ScaleValues<V>(row, columns, spec.scale);
        } else if (t <= 11) {
            BlockedTransform<V, Inv>(row, t, spec.twiddles, spec.combineTwiddles, scaled, spec.scale);
        } else {
            FourStepTransform<V, Inv>(row, spec, levels, level + 1, scaled, work);
        }
    }
    ColumnTransforms<V, Inv>(x, s, t, spec.levelColumnTwiddles[level], spec.levelKernelTwiddles[level], work);
}

template <class V, bool Inv>
void Transform(double* data, const FftSpec& spec, int m, bool scaled, double* work) {
    if (m <= 9) {
        Radix4Kernel<V, Inv>(data, m, spec.twiddles);
        if (scaled) ScaleValues<V>(data, size_t{1} << m, spec.scale);
    } else if (m <= 11) {
        BlockedTransform<V, Inv>(data, m, spec.twiddles, spec.combineTwiddles, scaled, spec.scale);
    } else {
        FftLevel levels[3];
        FftPlanLevels(m, levels);
        FourStepTransform<V, Inv>(data, spec, levels, 0, scaled, work);
    }
}

} // namespace
