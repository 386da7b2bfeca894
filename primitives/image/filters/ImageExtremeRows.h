// Row passes shared by the extreme filters (minimum and maximum filters,
// erosion and dilation): combining byte rows with a minimum or maximum,
// reducing a row over a run of pixels, and writing only the processed bytes
// of each pixel. Loops run over whole byte runs so the compiler vectorises
// them.
//
// Threads: pure helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace image_extremes {

struct MinOp {
    static constexpr std::uint8_t kNeutral = 255;
    static std::uint8_t Apply(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
};
struct MaxOp {
    static constexpr std::uint8_t kNeutral = 0;
    static std::uint8_t Apply(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }
};

// acc[b] = Op(acc[b], row[b]) for n bytes.
template <class Op>
inline void CombineRows(std::uint8_t* __restrict acc, const std::uint8_t* __restrict row,
                        std::size_t n) {
    for (std::size_t b = 0; b < n; ++b)
        acc[b] = Op::Apply(acc[b], row[b]);
}

// out[b] = Op over rows[0..k)[b] for n bytes, k from 1 to 4, one pass;
// `into` also combines what out holds.
template <class Op>
inline void CombineUpToFour(std::uint8_t* __restrict out, const std::uint8_t* const* rows, int k,
                            std::size_t n, bool into) {
    const std::uint8_t* __restrict a = rows[0];
    const std::uint8_t* __restrict b = rows[k > 1 ? 1 : 0];
    const std::uint8_t* __restrict c = rows[k > 2 ? 2 : 0];
    const std::uint8_t* __restrict d = rows[k > 3 ? 3 : 0];
    if (into)
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Op::Apply(Op::Apply(out[i], Op::Apply(a[i], b[i])), Op::Apply(c[i], d[i]));
    else
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Op::Apply(Op::Apply(a[i], b[i]), Op::Apply(c[i], d[i]));
}

// out[b] = Op over rows[0..k)[b], four rows per pass.
template <class Op>
inline void CombineMany(std::uint8_t* out, const std::uint8_t* const* rows, int k, std::size_t n) {
    for (int first = 0; first < k; first += 4)
        CombineUpToFour<Op>(out, rows + first, k - first < 4 ? k - first : 4, n, first > 0);
}

// out[b] = Op over src[b + i * channels] for i = 0 .. run - 1, n bytes.
// Long runs are built by doubling (pairs, fours, ...) between two scratch
// rows of n + (run - 1) * channels bytes each, so a run of r pixels costs
// about log2(r) + 1 passes instead of r.
template <class Op>
inline void ReduceAlongRow(const std::uint8_t* src, std::uint8_t* __restrict out, std::size_t n,
                           std::int32_t run, std::int32_t channels, std::uint8_t* scratchA,
                           std::uint8_t* scratchB) {
    const std::size_t c = static_cast<std::size_t>(channels);
    if (run <= 4) {
        const std::uint8_t* rows[4] = {src, src + c, src + 2 * c, src + 3 * c};
        CombineMany<Op>(out, rows, run, n);
        return;
    }
    // from[b] holds the extreme of `have` pixels starting at byte b, for
    // the first `valid` bytes.
    const std::uint8_t* from = src;
    std::uint8_t* to = scratchA;
    std::uint8_t* other = scratchB;
    std::size_t have = 1, valid = n + static_cast<std::size_t>(run - 1) * c;
    while (have * 2 <= static_cast<std::size_t>(run)) {
        valid -= have * c;
        const std::uint8_t* __restrict a = from;
        const std::uint8_t* __restrict b = from + have * c;
        std::uint8_t* __restrict d = to;
        for (std::size_t i = 0; i < valid; ++i)
            d[i] = Op::Apply(a[i], b[i]);
        from = to;
        to = other;
        other = const_cast<std::uint8_t*>(from);
        have *= 2;
    }
    // The last run - have pixels: a second run of `have` ending at the end.
    const std::uint8_t* __restrict a = from;
    const std::uint8_t* __restrict b = from + (static_cast<std::size_t>(run) - have) * c;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Op::Apply(a[i], b[i]);
}

// Bytes 0 .. written - 1 of each of `pixels` pixels copied from a packed row.
inline void CopyWrittenBytes(const std::uint8_t* from, std::uint8_t* to, std::int32_t pixels,
                             std::int32_t channels, std::int32_t written) {
    for (std::int32_t x = 0; x < pixels; ++x)
        for (std::int32_t k = 0; k < written; ++k)
            to[x * channels + k] = from[x * channels + k];
}

// A destination row of n bytes built in pieces: fill(acc, from, count) puts
// bytes from .. from + count - 1 of the row into acc. When every byte of a
// pixel is written, acc is the destination itself; otherwise a stack buffer
// whose processed bytes are copied out.
template <class Fill>
inline void ChunkedRow(std::uint8_t* dst, std::size_t n, std::int32_t channels,
                       std::int32_t written, Fill fill) {
    if (written == channels) {
        fill(dst, 0, n);
        return;
    }
    constexpr std::size_t kChunk = 1536; // whole pixels of 1, 3 and 4 bytes
    std::uint8_t acc[kChunk];
    for (std::size_t from = 0; from < n; from += kChunk) {
        const std::size_t count = n - from < kChunk ? n - from : kChunk;
        fill(acc, from, count);
        CopyWrittenBytes(acc, dst + from, static_cast<std::int32_t>(count) / channels, channels,
                         written);
    }
}

} // namespace image_extremes
