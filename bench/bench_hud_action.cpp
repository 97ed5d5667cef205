// 1,000 HUD actions, each moving its own component with InterpolatePosition
// over the whole run, stepped by their tree for 200 frames, against a
// hand-written loop that does the same work directly: per component and
// frame a std::lower_bound validity test on a sorted vector of the
// addresses, the same HUDAction::ComputeDeltaFactor step and the same
// position update. The curves cycle through types 1 to 13; the components
// are visited in a shuffled order (the same on both sides), not in address
// order, as a HUD's actions name them. Goal: the
// actions take at most 1.5 times the loop's time. The ratio is printed at
// the end.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const unsigned kActions = 1000;
const unsigned kFrames = 200;
const float kFrameTime = 1.0f / 60.0f;
// Longer than the run, so that every step interpolates.
const float kMilliseconds = 5000.0f;

void PushNumber(HUDAction* p, float f)
{
    uint32 iBits;
    memcpy(&iBits, &f, 4);
    p->PushCommandArgument(HUDAction::kArgumentNumber, iBits);
}

struct Fixture
{
    HUDTree* pTree = nullptr;
    std::vector<HUDElement*> aElements;
    std::vector<HUDAction*> aActions;
    std::vector<const void*> aSortedAddresses;

    Fixture()
    {
        QEL_ALLOC(pTree, true, 0);
        std::vector<HUDElement*> aMade;
        for (unsigned i = 0; i < kActions; i++)
            aMade.push_back(pTree->CreateElement(HUDElement::kTypeLabel, nullptr));
        std::mt19937 oRandom(95);
        std::shuffle(aMade.begin(), aMade.end(), oRandom);
        for (unsigned i = 0; i < kActions; i++)
        {
            HUDElement* E = aMade[i];
            HUDAction* A = pTree->CreateAction(nullptr);
            A->BeginCommand(HUDAction::kCommandInterpolatePosition);
            A->PushCommandArgument(HUDAction::kArgumentPointer, (uintptr_t)E);
            PushNumber(A, (float)(i % 100));
            PushNumber(A, (float)(99 - i % 100));
            PushNumber(A, (float)(1 + i % 13));
            PushNumber(A, kMilliseconds);
            A->EndCommand();
            aElements.push_back(E);
            aActions.push_back(A);
            aSortedAddresses.push_back(E);
        }
        std::sort(aSortedAddresses.begin(), aSortedAddresses.end());
    }
    void Rewind()
    {
        for (HUDElement* E : aElements) E->vPosition = Vector2(-1.0f, -1.0f);
    }
};

Fixture& Data()
{
    static Fixture o;
    return o;
}

void BM_HUDActions(benchmark::State& oState)
{
    Fixture& d = Data();
    for (auto _ : oState)
    {
        oState.PauseTiming();
        d.pTree->StopAllActions(false);
        d.Rewind();
        for (HUDAction* A : d.aActions) d.pTree->CallAction(A);
        oState.ResumeTiming();
        for (unsigned f = 0; f < kFrames; f++) d.pTree->RunOneFrame(kFrameTime);
    }
    benchmark::DoNotOptimize(d.aElements[0]->vPosition.x);
}

void BM_HandWrittenLoop(benchmark::State& oState)
{
    Fixture& d = Data();
    std::vector<float> aElapsed(kActions);
    const float fDuration = kMilliseconds * 0.001f;
    for (auto _ : oState)
    {
        oState.PauseTiming();
        d.Rewind();
        std::fill(aElapsed.begin(), aElapsed.end(), 0.0f);
        oState.ResumeTiming();
        for (unsigned f = 0; f < kFrames; f++)
        {
            for (unsigned i = 0; i < kActions; i++)
            {
                HUDElement* E = d.aElements[i];
                const auto it = std::lower_bound(d.aSortedAddresses.begin(), d.aSortedAddresses.end(), E);
                if (it == d.aSortedAddresses.end() || *it != E) continue;
                const Vector2 vTarget((float)(i % 100) * 0.02f - 1.0f, (float)(99 - i % 100) * 0.02f - 1.0f);
                float& t = aElapsed[i];
                if (t >= fDuration || (E->vPosition.x == vTarget.x && E->vPosition.y == vTarget.y)) continue;
                const float t1 = std::min(t + kFrameTime, fDuration);
                const float k = HUDAction::ComputeDeltaFactor(1 + i % 13, t, t1, fDuration);
                E->vPosition = Vector2(E->vPosition.x + (vTarget.x - E->vPosition.x) * k,
                                       E->vPosition.y + (vTarget.y - E->vPosition.y) * k);
                t = t1;
            }
        }
    }
    benchmark::DoNotOptimize(d.aElements[0]->vPosition.x);
}

} // namespace

BENCHMARK(BM_HUDActions)
    ->MinWarmUpTime(0.3)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_HandWrittenLoop)
    ->MinWarmUpTime(0.3)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);

int main(int argc, char** argv)
{
    Data();
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    benchmark::Shutdown();
    printf("\n%u actions moving %u components for %u frames, ours / hand-written loop (fastest of "
           "the repetitions; lower is faster):\n",
           kActions, kActions, kFrames);
    const double f = oReporter.Ratio("BM_HUDActions", "BM_HandWrittenLoop");
    if (f >= 0) printf("  HUD actions / loop: %.3f (goal at most 1.5)\n", f);
    Data().pTree->Release();
    return 0;
}
