// Crc32::Compute against zlib's crc32 over the same buffers, in one run; the
// ratio of their times per size is printed at the end (goal: at most 0.5 from
// 4 KB on).
#include "EngineCore/LowLevel/Core/Crc32.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

using namespace Torvane::EngineCore;

namespace
{
// Filled once before any timing, so that no run pays for first-touch faults.
const std::vector<uint8>& Data()
{
    static std::vector<uint8> a = []
    {
        std::vector<uint8> v(1 << 20);
        uint32 s = 12345;
        for (auto& b : v) b = (uint8)((s = s * 1103515245u + 12345u) >> 16);
        return v;
    }();
    return a;
}

void BM_Crc32Compute(benchmark::State& oState)
{
    const uint32 n = (uint32)oState.range(0);
    const uint8* p = Data().data();
    for (auto _ : oState) benchmark::DoNotOptimize(Crc32::Compute(n, p));
    oState.SetBytesProcessed((int64_t)oState.iterations() * n);
}

void BM_ZlibCrc32(benchmark::State& oState)
{
    const uint32 n = (uint32)oState.range(0);
    const uint8* p = Data().data();
    for (auto _ : oState) benchmark::DoNotOptimize(crc32(0L, p, n));
    oState.SetBytesProcessed((int64_t)oState.iterations() * n);
}

// Registered in pairs, size by size, so that both sides of a ratio run under
// the same conditions one after the other.
int RegisterPairs()
{
    for (int64_t n : {16, 256, 4096, 65536, 1 << 20})
    {
        benchmark::RegisterBenchmark("BM_Crc32Compute", BM_Crc32Compute)->Arg(n);
        benchmark::RegisterBenchmark("BM_ZlibCrc32", BM_ZlibCrc32)->Arg(n);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Crc32::Init();
    // Warm the data and the processor before the first timed run: the first
    // benchmark would otherwise pay for both.
    uint32 iSink = 0;
    for (int i = 0; i < 400; i++) iSink ^= (uint32)crc32(0L, Data().data(), (uInt)Data().size());
    benchmark::DoNotOptimize(iSink);
    RegisterPairs();
    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nCrc32::Compute time / zlib crc32 time (goal at most 0.5 from 4096 bytes on)\n");
    for (long n : {16L, 256L, 4096L, 65536L, 1L << 20})
    {
        const double f =
            oReporter.Ratio("BM_Crc32Compute/" + std::to_string(n), "BM_ZlibCrc32/" + std::to_string(n));
        if (f >= 0) printf("  %8ld bytes: %.3f\n", n, f);
    }
    benchmark::Shutdown();
    return 0;
}
