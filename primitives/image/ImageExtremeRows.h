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

// out[b] = Op over src[b + i * channels] for i = 0 .. run - 1, n bytes.
// Long runs are built by doubling (pairs, fours, ...) in `scratch`, which
// holds n + (run - 1) * channels bytes, so a run of r pixels costs about
// log2(r) + 1 passes instead of r.
template <class Op>
inline void ReduceAlongRow(const std::uint8_t* src, std::uint8_t* __restrict out, std::size_t n,
                           std::int32_t run, std::int32_t channels, std::uint8_t* scratch) {
    const std::size_t c = static_cast<std::size_t>(channels);
    if (run < 4) {
        std::memcpy(out, src, n);
        for (std::int32_t i = 1; i < run; ++i)
            CombineRows<Op>(out, src + static_cast<std::size_t>(i) * c, n);
        return;
    }
    // scratch[b] holds the extreme of `have` pixels starting at byte b, for
    // every b that such a run still fits.
    const std::size_t total = n + static_cast<std::size_t>(run - 1) * c;
    std::memcpy(scratch, src, total);
    std::size_t have = 1;
    while (have * 2 <= static_cast<std::size_t>(run)) {
        const std::size_t valid = total - (have * 2 - 1) * c;
        const std::size_t step = have * c;
        for (std::size_t b = 0; b < valid; ++b)
            scratch[b] = Op::Apply(scratch[b], scratch[b + step]);
        have *= 2;
    }
    // The last run - have pixels: a second run of `have` ending at the end.
    const std::size_t shift = (static_cast<std::size_t>(run) - have) * c;
    for (std::size_t b = 0; b < n; ++b)
        out[b] = Op::Apply(scratch[b], scratch[b + shift]);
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
