// The object factory's pool against plain new and delete of Object, in one
// run: batches of objects made and then released, as a frame that spawns and
// clears effects does. The ratio printed at the end is the heap's time over
// the pool's (goal: at least 1.0).
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const int64_t kBatches[] = {1, 64, 512};

void BM_PoolCreateRelease(benchmark::State& oState)
{
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    std::vector<Object*> a((size_t)oState.range(0));
    for (auto _ : oState)
    {
        for (Object*& p : a) p = pFactory->CreateObject(0u, 0);
        benchmark::DoNotOptimize(a.data());
        for (Object* p : a) p->Release();
    }
    oState.SetItemsProcessed((int64_t)oState.iterations() * oState.range(0));
}

void BM_HeapNewDelete(benchmark::State& oState)
{
    std::vector<Object*> a((size_t)oState.range(0));
    for (auto _ : oState)
    {
        for (Object*& p : a) p = new Object();
        benchmark::DoNotOptimize(a.data());
        for (Object* p : a) delete p;
    }
    oState.SetItemsProcessed((int64_t)oState.iterations() * oState.range(0));
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    // Touch the pool's nodes and the heap's arenas before timing: the first
    // touch of fresh memory is slow here.
    {
        std::vector<Object*> a(1024);
        for (int iRound = 0; iRound < 20; iRound++)
        {
            for (Object*& p : a) p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
            for (Object* p : a) p->Release();
            for (Object*& p : a) p = new Object();
            for (Object* p : a) delete p;
        }
    }
    // In pairs, batch by batch, so that both sides of a ratio run one after
    // the other under the same conditions.
    for (int64_t n : kBatches)
    {
        benchmark::RegisterBenchmark("BM_PoolCreateRelease", BM_PoolCreateRelease)->Arg(n);
        benchmark::RegisterBenchmark("BM_HeapNewDelete", BM_HeapNewDelete)->Arg(n);
    }
    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nnew/delete time / pool time per object (goal at least 1.0)\n");
    for (int64_t n : kBatches)
    {
        const double f = oReporter.Ratio("BM_HeapNewDelete/" + std::to_string(n),
                                         "BM_PoolCreateRelease/" + std::to_string(n));
        if (f >= 0) printf("  batches of %4lld: %.2fx\n", (long long)n, f);
    }
    Kernel::GetInstance()->Shutdown();
    return 0;
}
