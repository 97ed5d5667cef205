// Crc32::Compute against zlib's crc32 over the same buffers, in one run; the
// ratio of their times per size is printed at the end (goal: 1.0).
#include "EngineCore/LowLevel/Core/Crc32.h"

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

// Keeps each run's time per iteration to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& aRuns) override
    {
        for (const Run& r : aRuns)
        {
            // With repetitions the median stands for the size; otherwise the run itself.
            const bool bMedian = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!bMedian && (r.run_type != Run::RT_Iteration || r.iterations == 0)) continue;
            const std::string sName = r.run_name.function_name;
            const long iSize = std::stol(r.run_name.args);
            if (bMedian)
                aMedians[iSize][sName] = r.GetAdjustedRealTime();
            else
                aTimes[iSize][sName] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(aRuns);
    }
    void PrintRatios() const
    {
        printf("\nCrc32::Compute time / zlib crc32 time (goal 1.0)\n");
        for (const auto& oSize : aMedians.empty() ? aTimes : aMedians)
        {
            const auto ours = oSize.second.find("BM_Crc32Compute");
            const auto peer = oSize.second.find("BM_ZlibCrc32");
            if (ours == oSize.second.end() || peer == oSize.second.end() || peer->second <= 0) continue;
            printf("  %8ld bytes: %.3f\n", oSize.first, ours->second / peer->second);
        }
    }

private:
    std::map<long, std::map<std::string, double>> aTimes;
    std::map<long, std::map<std::string, double>> aMedians;
};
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
    RatioReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    oReporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
