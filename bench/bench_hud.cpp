// A HUD tree of 10,000 tagged components, in one run:
// - HUDTree::IsElementValid against std::lower_bound on a sorted
//   std::vector of the same addresses (goal: at most 1.1 times its time);
// - HUDTree::GetElementFromTag against std::map<std::string> of the same
//   tags (goal: at most its time).
// Both sides answer the same shuffled queries: every component once, and as
// many addresses and tags that are not in the tree. The ratios are printed at
// the end.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const unsigned kComponents = 10000;

struct Fixture
{
    HUDTree* pTree = nullptr;
    std::vector<const void*> aSortedAddresses;
    std::map<std::string, HUDElement*> oTags;
    // Queries, shuffled: the components and as many misses.
    std::vector<const HUDElement*> aAddressQueries;
    std::vector<std::string> aTagQueries;

    Fixture()
    {
        QEL_ALLOC(pTree, true, 0);
        std::vector<HUDElement*> aMissing;
        for (unsigned i = 0; i < kComponents; i++)
        {
            // Tags as template instancing makes them: instance, '.', name.
            const std::string sTag = "Screen" + std::to_string(i % 97) + ".item" + std::to_string(i);
            HUDElement* p = pTree->CreateElement(HUDElement::kTypeLabel, sTag.c_str());
            oTags[sTag] = p;
            aSortedAddresses.push_back(p);
            aAddressQueries.push_back(p);
            aTagQueries.push_back(sTag);
            aTagQueries.push_back("Screen" + std::to_string(i % 97) + ".gone" + std::to_string(i));
        }
        // Addresses of components that have been destroyed again: misses
        // spread among the live ones.
        for (unsigned i = 0; i < kComponents; i++)
        {
            HUDElement* p = pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
            aMissing.push_back(p);
            aAddressQueries.push_back(p);
        }
        for (HUDElement* p : aMissing) pTree->DestroyElement(p);
        std::sort(aSortedAddresses.begin(), aSortedAddresses.end());
        std::mt19937 oRandom(94);
        std::shuffle(aAddressQueries.begin(), aAddressQueries.end(), oRandom);
        std::shuffle(aTagQueries.begin(), aTagQueries.end(), oRandom);
    }
};

Fixture& Data()
{
    static Fixture o;
    return o;
}

void BM_HUDIsElementValid(benchmark::State& oState)
{
    const Fixture& d = Data();
    const HUDTree* pTree = d.pTree;
    size_t i = 0, iFound = 0;
    for (auto _ : oState)
    {
        iFound += pTree->IsElementValid(d.aAddressQueries[i]);
        if (++i == d.aAddressQueries.size()) i = 0;
    }
    benchmark::DoNotOptimize(iFound);
}

void BM_VectorLowerBound(benchmark::State& oState)
{
    const Fixture& d = Data();
    const std::vector<const void*>& a = d.aSortedAddresses;
    size_t i = 0, iFound = 0;
    for (auto _ : oState)
    {
        const void* p = d.aAddressQueries[i];
        const auto it = std::lower_bound(a.begin(), a.end(), p);
        iFound += it != a.end() && *it == p;
        if (++i == d.aAddressQueries.size()) i = 0;
    }
    benchmark::DoNotOptimize(iFound);
}

void BM_HUDGetElementFromTag(benchmark::State& oState)
{
    const Fixture& d = Data();
    const HUDTree* pTree = d.pTree;
    size_t i = 0, iFound = 0;
    for (auto _ : oState)
    {
        iFound += pTree->GetElementFromTag(d.aTagQueries[i].c_str()) != nullptr;
        if (++i == d.aTagQueries.size()) i = 0;
    }
    benchmark::DoNotOptimize(iFound);
}

void BM_StdMapFind(benchmark::State& oState)
{
    const Fixture& d = Data();
    size_t i = 0, iFound = 0;
    for (auto _ : oState)
    {
        iFound += d.oTags.find(d.aTagQueries[i]) != d.oTags.end();
        if (++i == d.aTagQueries.size()) i = 0;
    }
    benchmark::DoNotOptimize(iFound);
}

} // namespace

BENCHMARK(BM_HUDIsElementValid)->MinWarmUpTime(0.3);
BENCHMARK(BM_VectorLowerBound)->MinWarmUpTime(0.3);
BENCHMARK(BM_HUDGetElementFromTag)->MinWarmUpTime(0.3);
BENCHMARK(BM_StdMapFind)->MinWarmUpTime(0.3);

int main(int argc, char** argv)
{
    // The fixture is built before any timing: the first touch of its memory
    // would otherwise be charged to whichever benchmark ran first.
    Data();
    if (!InitializeRepeated(argc, argv)) return 1;
    // The median of the repetitions is each benchmark's figure.
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    benchmark::Shutdown();

    printf("\nTime per query over %u tagged components, ours / peer (median of the repetitions; lower is faster):\n",
           kComponents);
    const double fValid = oReporter.Ratio("BM_HUDIsElementValid", "BM_VectorLowerBound");
    const double fTag = oReporter.Ratio("BM_HUDGetElementFromTag", "BM_StdMapFind");
    if (fValid >= 0) printf("  IsElementValid / std::lower_bound on a sorted vector: %.3f (goal at most 1.1)\n", fValid);
    if (fTag >= 0) printf("  GetElementFromTag / std::map<std::string>::find: %.3f (goal at most 1.0)\n", fTag);
    Data().pTree->Release();
    return 0;
}
