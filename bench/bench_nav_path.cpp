// Path search on a navigation mesh: SceneNavigationManager::FindPath on a
// 256 x 256 grid cut by walls with gaps, against a textbook A* (a
// std::priority_queue with lazy deletion, per-search cost and closed arrays)
// on the same graph, step costs and heuristic, over the same start and goal
// pairs (all of them in each iteration), in the same run. The ratio printed at the end is the textbook's
// time over ours (goal: at least 1.0).
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Builds a walled grid in memory, loads it through a temporary file into one shared mesh, and
// times two searches over the same list of node pairs. The mesh pointer and the pair list are
// shared by both benchmarks, so main fills them in before it runs any: the mesh first, since the
// pairs are drawn from its node count. Each benchmark also reports the path nodes it produced,
// which lets the amount of work be compared beside the times.
typedef SceneNavigationManager Nav;
const int kSide = 256;

Nav* pNav = nullptr;
std::vector<std::pair<uint32, uint32>> aPairs;

// Walls every 32 columns, open alternately at the top and at the bottom,
// and a few square blocks between them.
bool IsWall(int x, int z)
{
    // Column 16 (16 / 32 = 0, even) is wall for z below 232, leaving a gap at 232 to 255; column
    // 48 (48 / 32 = 1, odd) is wall from z = 25 up, leaving 0 to 24. A route across several walls
    // therefore has to zigzag.
    if (x % 32 == 16) return (x / 32) % 2 ? z > 24 : z < kSide - 24;
    return (x % 32 > 4 && x % 32 < 10) && (z % 64 > 20 && z % 64 < 30);
}

// Appends the value's raw bytes in the machine's own byte order. Writing field by field keeps
// struct padding out of the section.
void Put(std::string& s, const void* p, size_t n)
{
    s.append(static_cast<const char*>(p), n);
}

// A version 5 section of the grid's nodes, remeshed on load.
std::string GridSection()
{
    std::string s;
    const uint8 v = 5;
    const float fPrecision = 1.0f;
    std::vector<std::pair<int, int>> aAt;
    // The cells are gathered first because the node count is written ahead of the nodes.
    for (int x = 0; x < kSide; x++)
        for (int z = 0; z < kSide; z++)
            if (!IsWall(x, z)) aAt.push_back({x, z});
    const uint32 n = (uint32)aAt.size();
    Put(s, &v, 1);
    Put(s, &fPrecision, 4);
    Put(s, &n, 4);
    for (const auto& a : aAt)
    {
        const uint16 iFlags = 0;
        const float aPosition[3] = {(float)a.first, 0.0f, (float)a.second};
        // Nodes are stored with no links at all; the search relies on those made at load.
        const uint32 aNone[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        Put(s, &iFlags, 2);
        Put(s, aPosition, 12);
        Put(s, aNone, 32);
    }
    const uint32 iNoLookup = 0;
    Put(s, &iNoLookup, 4);
    return s;
}

bool LoadGrid()
{
    // A writable array, since mkstemp replaces the X characters in place.
    char aPath[] = "/tmp/qel_nav_bench_XXXXXX";
    const int iFile = mkstemp(aPath);
    if (iFile < 0) return false;
    const std::string s = GridSection();
    // A short write counts as failure, and the load is then skipped; the file is removed either
    // way.
    const bool bWritten = write(iFile, s.data(), s.size()) == (ssize_t)s.size();
    close(iFile);
    File oFile;
    const bool bLoaded = bWritten && oFile.OpenForLoad(aPath, true) && pNav->Load(oFile);
    oFile.Close();
    unlink(aPath);
    return bLoaded;
}

// The textbook search: the goal is done when taken off the queue.
class TextbookAStar
{
public:
    // The arrays are sized once here, so the mesh must be loaded already and keep its node count
    // while this object is used.
    explicit TextbookAStar(const Nav& o)
        : oNav(o), aG(o.GetNodeCount()), aParent(o.GetNodeCount()), aClosed(o.GetNodeCount())
    {
    }

    // Appends the path from goal back to start and does not clear aOut, so the caller must.
    bool FindPath(uint32 iStart, uint32 iGoal, std::vector<uint32>& aOut)
    {
        const uint32 n = oNav.GetNodeCount();
        // aParent needs no reset: the walk back only reads entries written during this search.
        std::fill(aG.begin(), aG.end(), std::numeric_limits<float>::max());
        std::fill(aClosed.begin(), aClosed.end(), 0);
        const Vector3& oGoal = oNav.GetNodeAt(iGoal).oPosition;
        const auto H = [&](uint32 i)
        {
            const Vector3& v = oNav.GetNodeAt(i).oPosition;
            // Ten per unit along x and z, the scale of the step costs: from (0, 0) to (3, 4) it
            // gives 70.
            return 10.0f * (std::fabs(v.x - oGoal.x) + std::fabs(v.z - oGoal.z));
        };
        typedef std::pair<float, uint32> Entry;
        // std::greater puts the lowest estimate on top; equal estimates go to the lower node
        // index.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> oOpen;
        aG[iStart] = 0.0f;
        aParent[iStart] = Nav::kNoNode;
        oOpen.push({H(iStart), iStart});
        while (!oOpen.empty())
        {
            const uint32 t = oOpen.top().second;
            oOpen.pop();
            // A node reached again more cheaply is pushed a second time, so its older entry
            // surfaces later and is dropped here.
            if (aClosed[t]) continue;
            if (t == iGoal)
            {
                for (uint32 i = iGoal; i != Nav::kNoNode; i = aParent[i]) aOut.push_back(i);
                return true;
            }
            aClosed[t] = 1;
            const Nav::Node& oTop = oNav.GetNodeAt(t);
            for (uint32 s = 0; s < 8; s++)
            {
                const uint32 m = oTop.aConnections[s];
                // The range test also rejects empty link slots before they are used as an index.
                if (m >= n || aClosed[m]) continue;
                const uint16 iFlags = oNav.GetNodeAt(m).iFlags;
                // An occupied node blocks the way unless it is the goal itself; a disabled one
                // blocks even then.
                if ((iFlags & Nav::kFlagDisabled) || ((iFlags & Nav::kFlagOccupied) && m != iGoal)) continue;
                // The first four links cost 10 and the other four 14, about 10 times the square
                // root of 2.
                const float g = aG[t] + (s < 4 ? 10.0f : 14.0f);
                if (!(g < aG[m])) continue;
                aG[m] = g;
                aParent[m] = t;
                oOpen.push({g + H(m), m});
            }
        }
        return false;
    }

private:
    const Nav& oNav;
    std::vector<float> aG;
    std::vector<uint32> aParent;
    std::vector<uint8> aClosed;
};

void BM_FindPath(benchmark::State& oState)
{
    Array<uint32> aPath;
    size_t iNodes = 0;
    for (auto _ : oState)
    {
        for (const auto& p : aPairs)
        {
            aPath.RemoveAll(false);
            benchmark::DoNotOptimize(pNav->FindPath(p.first, p.second, aPath));
            iNodes += aPath.GetCount();
        }
    }
    // Averaged over iterations, this is the summed path length of all pairs in one pass.
    oState.counters["path"] = benchmark::Counter((double)iNodes, benchmark::Counter::kAvgIterations);
}

void BM_TextbookAStar(benchmark::State& oState)
{
    // Built outside the timed loop, so allocating its arrays is not measured; the queue is still
    // made anew for each search.
    TextbookAStar oSearch(*pNav);
    std::vector<uint32> aPath;
    size_t iNodes = 0;
    for (auto _ : oState)
    {
        for (const auto& p : aPairs)
        {
            aPath.clear();
            benchmark::DoNotOptimize(oSearch.FindPath(p.first, p.second, aPath));
            iNodes += aPath.size();
        }
    }
    oState.counters["path"] = benchmark::Counter((double)iNodes, benchmark::Counter::kAvgIterations);
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Log::SetMessageCallback([](int32, const char*) {});
    static Nav oNav;
    pNav = &oNav;
    if (!LoadGrid())
    {
        fprintf(stderr, "could not build the mesh\n");
        return 1;
    }
    // Start and goal pairs spread over the mesh, the same for both.
    srand(7);
    for (int i = 0; i < 64; i++)
        aPairs.push_back({(uint32)rand() % oNav.GetNodeCount(), (uint32)rand() % oNav.GetNodeCount()});
    printf("mesh: %u nodes, %u clusters\n", oNav.GetNodeCount(), oNav.GetClusterCount());

    benchmark::RegisterBenchmark("BM_FindPath", BM_FindPath)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_TextbookAStar", BM_TextbookAStar)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    // Textbook time goes on top: 30 ms against 10 ms gives 3.0, so larger is better for FindPath.
    const double f = oReporter.Ratio("BM_TextbookAStar", "BM_FindPath");
    if (f >= 0) printf("\ntextbook A* time / FindPath time (goal at least 1.0): %.3fx\n", f);
    Kernel::GetInstance()->Shutdown();
    return 0;
}
