// Creating, copying (sharing) and writing-with-detach a 4 KB block buffer,
// each against the same work on std::vector<uint8_t> measured in the same
// run; the ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "streaming/DFSimpleDataBufferTyped.h"

namespace {

// 4096 bytes, the same for every buffer and vector pair, so each ratio compares equal amounts of
// data.
constexpr Cardinal Size = 4096;

void BM_BufferCreate(benchmark::State& State) {
    for (auto _ : State) {
        IPtr<TDFBlockBuffer> B = TDFBlockBuffer::CreateSize(Size);
        // Passing Read() to DoNotOptimize keeps the creation from being optimised away.
        benchmark::DoNotOptimize(B->Read());
    }
}
void BM_VectorCreate(benchmark::State& State) {
    for (auto _ : State) {
        // This zero-fills all 4096 bytes, so the vector side pays for that initialisation.
        std::vector<std::uint8_t> V(Size);
        benchmark::DoNotOptimize(V.data());
    }
}

void BM_BufferCopy(benchmark::State& State) {
    // Created once outside the loop, so only MakeCopy and the release are timed.
    IPtr<TDFBlockBuffer> B = TDFBlockBuffer::CreateSize(Size);
    for (auto _ : State) {
        IPtr<IDFData> C(B->MakeCopy());
        benchmark::DoNotOptimize(C.Get());
    }
}
void BM_VectorCopy(benchmark::State& State) {
    // Filled outside the loop, so only the copy constructor is timed.
    std::vector<std::uint8_t> V(Size, 1);
    for (auto _ : State) {
        std::vector<std::uint8_t> C(V);
        benchmark::DoNotOptimize(C.data());
    }
}

// A copy that is then overwritten: the buffer detaches without copying data.
void BM_BufferWriteDetach(benchmark::State& State) {
    IPtr<TDFBlockBuffer> B = TDFBlockBuffer::CreateSize(Size);
    for (auto _ : State) {
        // The cast gives access to Write(); it relies on MakeCopy of a TDFBlockBuffer yielding a
        // TDFBlockBuffer.
        IPtr<TDFBlockBuffer> C(static_cast<TDFBlockBuffer*>(B->MakeCopy()));
        // Writing a single byte is enough to force the detach; the vector peer writes the same
        // byte.
        C->Write()[0] = 1;
        benchmark::DoNotOptimize(C->Read());
    }
}
void BM_VectorCopyWrite(benchmark::State& State) {
    std::vector<std::uint8_t> V(Size, 1);
    for (auto _ : State) {
        // The vector has to copy all 4096 bytes before its one write.
        std::vector<std::uint8_t> C(V);
        C[0] = 1;
        benchmark::DoNotOptimize(C.data());
    }
}

// The names registered here are the strings that main pairs up.
BENCHMARK(BM_BufferCreate);
BENCHMARK(BM_VectorCreate);
BENCHMARK(BM_BufferCopy);
BENCHMARK(BM_VectorCopy);
BENCHMARK(BM_BufferWriteDetach);
BENCHMARK(BM_VectorCopyWrite);

} // namespace

int main(int argc, char** argv) {
    // A pair whose benchmark was filtered out prints no ratio. LeastCpu compares the least CPU
    // time over repetitions.
    return RunWithRatios(argc, argv, "buffer time / std::vector<uint8_t> time (below 1: the buffer is faster)",
                         {{"create 4 KB", "BM_BufferCreate", "BM_VectorCreate"},
                          {"copy (share) 4 KB", "BM_BufferCopy", "BM_VectorCopy"},
                          {"copy + write-detach 4 KB", "BM_BufferWriteDetach", "BM_VectorCopyWrite"}},
                         TRatioTime::LeastCpu);
}
