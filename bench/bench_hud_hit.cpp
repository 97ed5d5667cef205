// HUDTree::FindUnderCursorElement over 1,000 root containers, each holding
// three levels of containers with two buttons (a box and an ellipse) at the
// bottom, against a hand-written loop of the same box and ellipse arithmetic
// on a plain array of the same rectangles, in one run (goal: at most 1.3
// times its time). Both sides answer the same random points and must find
// the same leaves.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const unsigned kRoots = 1000;
const unsigned kPoints = 4096;

// One rectangle of the plain side: centre, half sizes, z, shape, children.
struct Rect
{
    float cx, cy, hw, hh;
    uint8 z;
    bool bEllipse;
    bool bContainer;
    std::vector<int> aChildren;
};

struct Fixture
{
    HUDTree* pTree = nullptr;
    std::vector<Rect> aRects;
    std::vector<int> aRoots;
    std::vector<Vector2> aPoints;

    int Add(HUDElement* pParent, uint8 iKind, Vector2 vPosition, Vector2 vSize, uint8 z, bool bEllipse)
    {
        HUDElement* p = pTree->CreateElement(iKind, nullptr);
        p->vPosition = vPosition;
        p->vSize = vSize;
        p->iZOrder = z;
        p->iShape = bEllipse ? HUDElement::kShapeEllipse : HUDElement::kShapeRectangle;
        if (pParent) pParent->ContainerAddChild(p);
        aRects.push_back(Rect{vPosition.x, vPosition.y, vSize.x * 0.5f, vSize.y * 0.5f, z, bEllipse,
                              iKind == HUDElement::kTypeContainer, {}});
        aElements.push_back(p);
        return (int)aRects.size() - 1;
    }

    Fixture()
    {
        QEL_ALLOC(pTree, true, 0);
        std::mt19937 oRandom(99);
        std::uniform_real_distribution<float> oPlace(-0.9f, 0.9f), oSize(0.05f, 0.3f), oInner(-0.5f, 0.5f);
        std::uniform_int_distribution<int> oZ(0, 255);
        for (unsigned i = 0; i < kRoots; i++)
        {
            const int r = Add(nullptr, HUDElement::kTypeContainer, Vector2(oPlace(oRandom), oPlace(oRandom)),
                              Vector2(oSize(oRandom), oSize(oRandom)), (uint8)oZ(oRandom), false);
            aRoots.push_back(r);
            int iParent = r;
            for (int iLevel = 0; iLevel < 3; iLevel++)
            {
                const int c = Add(aElements[iParent], HUDElement::kTypeContainer,
                                  Vector2(oInner(oRandom), oInner(oRandom)), Vector2(1.2f, 1.2f), 0, false);
                aRects[iParent].aChildren.push_back(c);
                iParent = c;
            }
            const int a = Add(aElements[iParent], HUDElement::kTypeButton, Vector2(-0.4f, 0), Vector2(1.0f, 1.6f),
                              1, false);
            const int b = Add(aElements[iParent], HUDElement::kTypeButton, Vector2(0.4f, 0), Vector2(1.0f, 1.6f),
                              2, true);
            aRects[iParent].aChildren.push_back(a);
            aRects[iParent].aChildren.push_back(b);
        }
        pTree->SortElementsByZOrder();
        // The plain roots in the tree's order, so that ties go the same way.
        aRoots.clear();
        for (uint32 i = 0; i < pTree->GetTopLevelElements().GetCount(); i++)
            for (size_t k = 0; k < aElements.size(); k++)
                if (aElements[k] == pTree->GetTopLevelElements()[i]) aRoots.push_back((int)k);
        std::uniform_real_distribution<float> oPoint(-1.0f, 1.0f);
        for (unsigned i = 0; i < kPoints; i++) aPoints.push_back(Vector2(oPoint(oRandom), oPoint(oRandom)));
    }

    std::vector<HUDElement*> aElements;
};

Fixture& Data()
{
    static Fixture o;
    return o;
}

// The topmost rectangle of the list under the point: boxes, ellipses and
// the later-wins z rule.
int Pick(const std::vector<Rect>& aRects, const std::vector<int>& aList, float x, float y)
{
    int iBest = -1;
    for (int i : aList)
    {
        const Rect& r = aRects[i];
        const float dx = x - r.cx, dy = y - r.cy;
        if (dx < -r.hw || dx > r.hw || dy < -r.hh || dy > r.hh) continue;
        if (r.bEllipse && (dx * dx / (r.hw * r.hw) + dy * dy / (r.hh * r.hh) > 1.0f)) continue;
        if (iBest < 0 || r.z >= aRects[iBest].z) iBest = i;
    }
    return iBest;
}

int PlainFind(const Fixture& d, float x, float y)
{
    int i = Pick(d.aRects, d.aRoots, x, y);
    // Down through the containers, each in its local space.
    while (i >= 0 && d.aRects[i].bContainer)
    {
        const Rect& r = d.aRects[i];
        const float lx = (x - r.cx) / r.hw, ly = (y - r.cy) / r.hh;
        const int c = Pick(d.aRects, r.aChildren, lx, ly);
        if (c < 0) break;
        x = lx;
        y = ly;
        i = c;
    }
    return i;
}

void BM_HUDFindUnderCursorElement(benchmark::State& oState)
{
    const Fixture& d = Data();
    size_t i = 0, iFound = 0;
    for (auto _ : oState)
    {
        HUDTree::SubElement eSub = HUDTree::kSubElementNone;
        int32 iItem = -1;
        iFound += d.pTree->FindUnderCursorElement(d.aPoints[i], eSub, iItem) != nullptr;
        if (++i == d.aPoints.size()) i = 0;
    }
    benchmark::DoNotOptimize(iFound);
}

void BM_PlainRectangles(benchmark::State& oState)
{
    const Fixture& d = Data();
    size_t i = 0, iFound = 0;
    for (auto _ : oState)
    {
        iFound += PlainFind(d, d.aPoints[i].x, d.aPoints[i].y) >= 0;
        if (++i == d.aPoints.size()) i = 0;
    }
    benchmark::DoNotOptimize(iFound);
}

} // namespace

// The fastest repetitions are compared, as in the other benches: on a shared
// machine the median of real time measures the other work as much as this.
BENCHMARK(BM_HUDFindUnderCursorElement)->MinWarmUpTime(0.3)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PlainRectangles)->MinWarmUpTime(0.3)->ComputeStatistics("min", Fastest);

int main(int argc, char** argv)
{
    Fixture& d = Data();
    // Both sides must find the same component for every point.
    unsigned iSame = 0, iHits = 0;
    for (const Vector2& v : d.aPoints)
    {
        const HUDElement* p = d.pTree->FindUnderCoordElement(v);
        const int k = PlainFind(d, v.x, v.y);
        iSame += p == (k >= 0 ? d.aElements[k] : nullptr);
        iHits += p != nullptr;
    }
    printf("%u of %u points agree (%u hit a component)\n", iSame, (unsigned)d.aPoints.size(), iHits);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    benchmark::Shutdown();
    const double f = oReporter.Ratio("BM_HUDFindUnderCursorElement", "BM_PlainRectangles");
    if (f >= 0) printf("\nFindUnderCursorElement / plain array loop: %.3f (goal at most 1.3)\n", f);
    d.pTree->Release();
    return iSame == d.aPoints.size() ? 0 : 1;
}
