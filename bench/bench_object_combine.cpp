// Combining a group of 500 box pieces over two materials into one mesh
// (Object::CombineObjectsGroup, temporary mesh, new runtime target each time)
// against a hand-written loop of the same buffer copies: each piece's
// vertices copied with its placement in the group's frame (CopyRange with
// the matrix) and its indices with the vertex offset, into buffers made once
// beforehand. Same run; the ratio printed at the end is the combine's time
// over the loop's (goal: at most 1.2).
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

constexpr uint32 kPieces = 500;

ObjectFactory* Objects() { return Kernel::GetInstance()->GetObjectFactory(); }

Object* pGroup = nullptr;
GFXMesh* pBox = nullptr;
GFXMaterial* aMaterials[2] = {nullptr, nullptr};
// The hand-written loop's destination, one pair of buffers per material.
GFXVertexBuffer* aVertices[2] = {nullptr, nullptr};
GFXIndexBuffer* aIndices[2] = {nullptr, nullptr};

void BM_CombineObjectsGroup(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        Object* pTarget = Objects()->CreateObject(0u, 0u);
        pTarget->SetID(0x80000001u);
        benchmark::DoNotOptimize(Object::CombineObjectsGroup(pGroup, pTarget, String(), true));
        pTarget->Release();
    }
}

void BM_CopiesByHand(benchmark::State& oState)
{
    const ObjectGroupAttributes* pSubs = pGroup->GetGroupAttributes();
    const GFXMeshSubset* pFrom = pBox->GetSubsetAt(0);
    GFXVertexBuffer* pV = pFrom->GetVB();
    GFXIndexBuffer* pI = pFrom->GetIB();
    for (auto _ : oState)
    {
        uint32 aVertex[2] = {0, 0}, aIndex[2] = {0, 0};
        const Matrix44& oToGroup = pGroup->GetTransform().GetInverseGlobalMatrix();
        for (uint32 i = 0; i < pSubs->GetSubObjectCount(); i++)
        {
            const Matrix44 m = oToGroup * pSubs->GetSubObjectAt(i)->GetTransform().GetGlobalMatrix();
            const uint32 d = i % 2;
            aVertices[d]->CopyRange(pV, 0, aVertex[d], pV->GetVertexCount(), &m);
            aIndices[d]->CopyRange(pI, 0, aIndex[d], pI->GetCount(), &aVertex[d]);
            aVertex[d] += pV->GetVertexCount();
            aIndex[d] += pI->GetCount();
        }
        benchmark::DoNotOptimize(aVertices[0]->GetVertexData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The combine makes its buffers anew each time: freed memory stays with
    // the program, so that each run does not pay this machine's slow first
    // touch of fresh pages again (the loop's buffers are made once).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    // A flat-shaded box: 24 vertices, 36 indices.
    GFXMesh::Create(&pBox);
    GFXMeshGenerator::GetInstance()->GenerateBox(pBox->CreateSubset(), Vector3(2.0f, 1.0f, 0.05f),
                                                 Vector3(0, 0, 0));
    pBox->ComputeBoundingVolumes();
    for (GFXMaterial*& p : aMaterials) GFXMaterial::Create(&p);

    pGroup = Objects()->CreateObject(Object::kTypeGroup, 0);
    std::vector<Object*> aPieces;
    for (uint32 i = 0; i < kPieces; i++)
    {
        Object* p = Objects()->CreateObject(Object::kTypeShape, 0);
        ObjectShapeAttributes* pShape = static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        pShape->CreateMeshInstance(pBox);
        pShape->GetMeshInstance()->SetMaterial(0, aMaterials[i % 2]);
        Quaternion q;
        q.SetAxisAngle(Vector3(0.0f, 1.0f, 0.2f).Normalize(), 0.01f * (float)i);
        p->GetTransform().SetRotation(q, Transform::kSpaceParent);
        p->GetTransform().SetTranslation(Vector3((float)(i % 25) * 2.5f, (float)(i / 25), 0.0f),
                                         Transform::kSpaceParent);
        pGroup->GetGroupAttributes()->AddSubObject(p, false, ObjectGroupAttributes::kAppend);
        aPieces.push_back(p);
    }
    pGroup->GetTransform().SetTranslation(Vector3(3.0f, 0.0f, -8.0f), Transform::kSpaceParent);
    pGroup->Update(true);

    const uint32 iVertices = kPieces / 2 * pBox->GetSubsetAt(0)->GetVB()->GetVertexCount();
    const uint32 iIndices = kPieces / 2 * pBox->GetSubsetAt(0)->GetIB()->GetCount();
    for (int d = 0; d < 2; d++)
    {
        GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, iVertices,
                                &aVertices[d]);
        GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, iIndices, &aIndices[d]);
    }

    benchmark::RegisterBenchmark("BM_CombineObjectsGroup", BM_CombineObjectsGroup)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_CopiesByHand", BM_CopiesByHand)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_CombineObjectsGroup", "BM_CopiesByHand");
    if (f >= 0) printf("\ncombine time / hand-written copies time (goal at most 1.2): %.3fx\n", f);

    for (int d = 0; d < 2; d++)
    {
        aVertices[d]->Release();
        aIndices[d]->Release();
    }
    for (Object* p : aPieces) p->Release();
    pGroup->Release();
    for (GFXMaterial* p : aMaterials) p->Release();
    pBox->Release();
    Kernel::GetInstance()->Shutdown();
    return 0;
}
