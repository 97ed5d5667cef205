// Object::Update over a hierarchy of 10,000 objects (a root group, 99 groups
// under it, 100 objects under each) with 1% of the objects moved each frame,
// against a hand-written depth-first walk over plain structs that updates the
// same transforms and boxes. Both move the same objects to the same places
// frame after frame. The ratio printed at the end is the objects' time over
// the plain walk's (goal: at most 1.3).
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    MakeMoves();
    benchmark::RegisterBenchmark("BM_ObjectUpdate", BM_ObjectUpdate)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_PlainWalk", BM_PlainWalk)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_ObjectUpdate", "BM_PlainWalk");
    if (f >= 0) printf("\nObject::Update time / plain walk time (goal at most 1.3): %.2fx\n", f);
    Kernel::GetInstance()->Shutdown();
    return 0;
}
