// Object::Update over a hierarchy of 10,000 objects (a root group, 99 groups
// under it, 100 objects under each) with 1% of the objects moved each frame,
// against a hand-written depth-first walk over plain structs that updates the
// same transforms and boxes. Both move the same objects to the same places
// frame after frame. The ratio printed at the end is the objects' time over
// the plain walk's (goal: at most 1.3).
//
// Beside it, a chain of 1,000 objects, each under the one before, taken
// apart one link at a time through object.setParent keeping the global
// placement, from the deep end and from the root: each detach walks the
// chain once at most. The median of each whole is printed (goal: under 1 s).
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include "FigureReporter.h"
#include "HeadlessGame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kGroups = 99;
const uint32 kLeavesPerGroup = 100;
const uint32 kLeaves = kGroups * kLeavesPerGroup;
const uint32 kMovedPerFrame = 100;
const uint32 kFrames = 64;

// The leaves moved in each frame and where to: the same for both sides.
struct Move
{
    uint32 iLeaf;
    Vector3 oTo;
};
std::vector<Move> aMoves;

void MakeMoves()
{
    uint32 iSeed = 12345;
    auto Next = [&iSeed] {
        iSeed = iSeed * 1664525u + 1013904223u;
        return iSeed >> 8;
    };
    for (uint32 i = 0; i < kFrames * kMovedPerFrame; i++)
    {
        const uint32 iLeaf = Next() % kLeaves;
        aMoves.push_back({iLeaf, Vector3((float)(Next() % 100), (float)(Next() % 100), (float)(Next() % 100))});
    }
}

//------------------------------------------------------------------------------
// The plain walk: a node of its own for each object, the same placement,
// global matrix and box.
//------------------------------------------------------------------------------
struct Node
{
    Vector3 oTranslation;
    Quaternion oRotation;
    Vector3 oScale = Vector3(1.0f, 1.0f, 1.0f);
    Matrix44 oGlobal;
    Box oBox;
    bool bDirty = true;
    std::vector<Node*> aChildren;
};

bool Walk(Node& n, const Matrix44& oParent, bool bForce)
{
    const bool bTransform = bForce || n.bDirty;
    if (bTransform)
    {
        Matrix44 oLocal;
        oLocal.CreateTransfo(n.oTranslation, n.oRotation, n.oScale);
        n.oGlobal = oParent * oLocal;
        n.bDirty = false;
    }
    bool bUpdated = bTransform;
    for (Node* c : n.aChildren)
    {
        if (Walk(*c, n.oGlobal, bTransform)) bUpdated = true;
    }
    if (bUpdated)
    {
        if (!n.aChildren.empty())
        {
            n.oBox = n.aChildren[0]->oBox;
            for (size_t i = 1; i < n.aChildren.size(); i++) n.oBox.Extend(n.aChildren[i]->oBox);
        }
        else
        {
            const Vector3 c = n.oGlobal.GetTranslation();
            const Vector3 h(0.5f, 0.5f, 0.5f);
            n.oBox = Box(c - h, c + h);
        }
    }
    return bUpdated;
}

void BM_PlainWalk(benchmark::State& oState)
{
    std::vector<Node> aNodes(1 + kGroups + kLeaves);
    Node& oRoot = aNodes[0];
    std::vector<Node*> aLeafNodes;
    for (uint32 g = 0; g < kGroups; g++)
    {
        Node& oGroup = aNodes[1 + g];
        oRoot.aChildren.push_back(&oGroup);
        for (uint32 l = 0; l < kLeavesPerGroup; l++)
        {
            Node& oLeaf = aNodes[1 + kGroups + g * kLeavesPerGroup + l];
            oLeaf.oTranslation = Vector3((float)l, (float)g, 0.0f);
            oGroup.aChildren.push_back(&oLeaf);
            aLeafNodes.push_back(&oLeaf);
        }
    }
    const Matrix44 oIdentity;
    Walk(oRoot, oIdentity, true);
    uint32 iFrame = 0;
    for (auto _ : oState)
    {
        const Move* p = &aMoves[(iFrame++ % kFrames) * kMovedPerFrame];
        for (uint32 i = 0; i < kMovedPerFrame; i++)
        {
            aLeafNodes[p[i].iLeaf]->oTranslation = p[i].oTo;
            aLeafNodes[p[i].iLeaf]->bDirty = true;
        }
        benchmark::DoNotOptimize(Walk(oRoot, oIdentity, false));
    }
    benchmark::DoNotOptimize(oRoot.oBox);
}

//------------------------------------------------------------------------------
// The same hierarchy of objects.
//------------------------------------------------------------------------------
void BM_ObjectUpdate(benchmark::State& oState)
{
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    Object* pRoot = pFactory->CreateObject(Object::kTypeGroup, 0);
    std::vector<Object*> aLeaves;
    for (uint32 g = 0; g < kGroups; g++)
    {
        Object* pGroup = pFactory->CreateObject(Object::kTypeGroup, 0);
        pRoot->GetGroupAttributes()->AddSubObject(pGroup, false, ObjectGroupAttributes::kAppend);
        pGroup->Release();
        for (uint32 l = 0; l < kLeavesPerGroup; l++)
        {
            Object* pLeaf = pFactory->CreateObject(0u, 0);
            pLeaf->GetTransform().SetTranslation(Vector3((float)l, (float)g, 0.0f), Transform::kSpaceParent);
            pGroup->GetGroupAttributes()->AddSubObject(pLeaf, false, ObjectGroupAttributes::kAppend);
            pLeaf->Release();
            aLeaves.push_back(pLeaf);
        }
    }
    pRoot->Update(true);
    uint32 iFrame = 0;
    for (auto _ : oState)
    {
        const Move* p = &aMoves[(iFrame++ % kFrames) * kMovedPerFrame];
        for (uint32 i = 0; i < kMovedPerFrame; i++)
            aLeaves[p[i].iLeaf]->GetTransform().SetTranslation(p[i].oTo, Transform::kSpaceParent);
        benchmark::DoNotOptimize(pRoot->Update(false));
    }
    benchmark::DoNotOptimize(pRoot->GetBoundingBox());
    pRoot->Release();
}

//------------------------------------------------------------------------------
// A deep chain taken apart link by link through the slot
//------------------------------------------------------------------------------
const int kChainDepth = 1000;
AIStack* pStack = nullptr;

void SetParent(Object* p, Object* pParent, bool bKeepGlobal)
{
    QelX::AIVariable aIn[3];
    aIn[0].SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, p, false));
    if (pParent) aIn[1].SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, pParent, false));
    aIn[2].SetBooleanValue(bKeepGlobal);
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_setParent, 3, aIn, nullptr);
}

// Objects one unit apart along x, each under the one before.
std::vector<Object*> MakeChain()
{
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    std::vector<Object*> a;
    for (int i = 0; i < kChainDepth; i++)
    {
        a.push_back(pFactory->CreateObject(0u, 0));
        a.back()->GetTransform().SetTranslation(Vector3(1, 0, 0), Transform::kSpaceParent);
    }
    pStack->Reset();
    for (int i = 1; i < kChainDepth; i++) SetParent(a[i], a[i - 1], false);
    pStack->Reset();
    return a;
}

void DetachLinkByLink(const std::vector<Object*>& a, bool bFromTheDeepEnd)
{
    for (int k = 1; k < kChainDepth; k++) SetParent(a[bFromTheDeepEnd ? kChainDepth - k : k], nullptr, true);
    pStack->Reset();
}

// Every object a root, at its global place of the chain.
bool AllInPlace(const std::vector<Object*>& a)
{
    for (int i = 0; i < kChainDepth; i++)
    {
        if (a[i]->GetParent() ||
            std::fabs((float)(i + 1) - a[i]->GetTransform().GetTranslation(Transform::kSpaceGlobal).x) >
                1e-2f)
            return false;
    }
    return true;
}

void BM_DetachChainLinkByLink(benchmark::State& oState)
{
    const bool bFromTheDeepEnd = oState.range(0) != 0;
    for (auto _ : oState)
    {
        oState.PauseTiming();
        const std::vector<Object*> a = MakeChain();
        oState.ResumeTiming();
        DetachLinkByLink(a, bFromTheDeepEnd);
        oState.PauseTiming();
        for (Object* p : a) p->Release();
        oState.ResumeTiming();
    }
    oState.SetLabel(bFromTheDeepEnd ? "from the deep end" : "from the root");
}

} // namespace

int main(int argc, char** argv)
{
    Game* pGame = QelBench::StartHeadlessGame();
    pStack = pGame->GetAIStack();
    MakeMoves();
    bool bInPlace = true;
    for (const bool bFromTheDeepEnd : {true, false})
    {
        const std::vector<Object*> a = MakeChain();
        DetachLinkByLink(a, bFromTheDeepEnd);
        bInPlace = bInPlace && AllInPlace(a);
        for (Object* p : a) p->Release();
    }
    benchmark::RegisterBenchmark("BM_ObjectUpdate", BM_ObjectUpdate)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_PlainWalk", BM_PlainWalk)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_DetachChainLinkByLink", BM_DetachChainLinkByLink)
        ->DenseRange(0, 1)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_ObjectUpdate", "BM_PlainWalk");
    if (f >= 0) printf("\nObject::Update time / plain walk time (goal at most 1.3): %.2fx\n", f);
    printf("\nA chain of %d objects taken apart link by link, every object kept in its global place: %s\n",
           kChainDepth, bInPlace ? "yes" : "NO");
    printf("Taking it apart through object.setParent (median): %.2f ms from the deep end, %.2f ms from "
           "the root (goal: under 1 s each)\n",
           oReporter.Median("BM_DetachChainLinkByLink/1"), oReporter.Median("BM_DetachChainLinkByLink/0"));
    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    return 0;
}
