// Ray queries on a shape: ObjectShapeAttributes::SearchNearestIntersectingMeshSubset
// on a turned, scaled shape over a 20,000-triangle mesh, against the mesh's
// own SearchIntersectingSubsets with the ray taken into the object's space by
// hand and the nearest hit taken back, in the same run. The ratio printed at
// the end is the shape's time over the hand-written one's (goal: at most
// 1.05).
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace Torvane::EngineCore;

namespace
{

// Both globals are set by main before the benchmarks run and released after them, so the two
// benchmarks query the same object and mesh.
Object* pShapeObject = nullptr;
GFXMesh* pMesh = nullptr;

// Rays from above the plane down through it, spread over it.
Ray3 RayAt(uint32 i)
{
    // x runs from -70 to 74 and z from -80 to 80 in steps of 4. As 37 and 41 share no factor, the
    // pairs repeat only after 1,517 rays; i = 40 gives x = 3 * 4 - 70 = -58 and z = 80.
    const float x = (float)(i % 37) * 4.0f - 70.0f, z = (float)(i % 41) * 4.0f - 80.0f;
    return Ray3(Vector3(x, 50.0f, z), Vector3(0.05f, -1.0f, 0.02f).Normalize(), 200.0f);
}

// Hands the world-space ray straight to the shape. Its counter starts at 0 as in BM_MeshByHand, so
// both time the same sequence of rays, with the cost of RayAt in each.
void BM_ShapeNearest(benchmark::State& oState)
{
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(pShapeObject->GetAttributes(Object::kTypeShape));
    uint32 i = 0;
    for (auto _ : oState)
    {
        uint32 iSubset = 0, iTriangle = 0;
        float fDistance = 0.0f;
        benchmark::DoNotOptimize(pShape->SearchNearestIntersectingMeshSubset(RayAt(i++), iSubset, &fDistance,
                                                                             &iTriangle));
        benchmark::DoNotOptimize(fDistance);
    }
}

void BM_MeshByHand(benchmark::State& oState)
{
    const Transform& t = pShapeObject->GetTransform();
    uint32 i = 0;
    for (auto _ : oState)
    {
        const Ray3 oRay = RayAt(i++);
        Ray3 oLocal;
        // Both ends are transformed, not a direction and a length, because the shape's uneven
        // scale changes lengths by direction.
        oLocal.oOrigin = t.GetInverseGlobalMatrix().TransformVector34(oRay.oOrigin);
        oLocal.oEnd = t.GetInverseGlobalMatrix().TransformVector34(oRay.oEnd);
        // Built anew on each pass, so their set-up and release count in the hand-written time.
        Array<uint32> aSubsets, aTriangles;
        Array<float> aDistances;
        float fDistance = 0.0f;
        if (pMesh->SearchIntersectingSubsets(oLocal, aSubsets, &aDistances, &aTriangles))
        {
            // An affine transform keeps the order of points along a line, so the nearest hit in
            // object space is also the nearest in the world. On a tie the earlier entry stays.
            uint32 iBest = 0;
            for (uint32 k = 1; k < aDistances.GetCount(); k++)
                if (aDistances[k] < aDistances[iBest]) iBest = k;
            // The distances are squared, hence the root: an entry of 2500 lies 50 units along the
            // unit direction u.
            const Vector3 u = (oLocal.oEnd - oLocal.oOrigin).Normalize();
            const Vector3 oHit =
                t.GetGlobalMatrix().TransformVector34(oLocal.oOrigin + u * std::sqrt(aDistances[iBest]));
            // Measured again in world space, since object-space distances are off by the scale: 10
            // units along the object's x axis become 15, so 225 squared and not 100.
            fDistance = oHit.SqrDistTo(oRay.oOrigin);
        }
        benchmark::DoNotOptimize(fDistance);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    // A plane of 100 x 100 cells of two triangles: 20,000 triangles.
    GFXMesh::Create(&pMesh);
    GFXMeshGenerator::GetInstance()->GeneratePlane(pMesh->CreateSubset(), Vector3(0, 0, 0), Vector3(0, 0, 1),
                                                   Vector3(1, 0, 0), 100.0f, 100.0f, 1.0f);
    // Needs the generated vertices, so it follows GeneratePlane.
    pMesh->ComputeBoundingVolumes();
    pShapeObject = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
    static_cast<ObjectShapeAttributes*>(pShapeObject->GetAttributes(Object::kTypeShape))->CreateMeshInstance(pMesh);
    Quaternion q;
    q.SetAxisAngle(Vector3(0.2f, 1.0f, 0.1f), 0.7f);
    pShapeObject->GetTransform().SetRotation(q, Transform::kSpaceParent);
    pShapeObject->GetTransform().SetTranslation(Vector3(1.0f, -2.0f, 3.0f), Transform::kSpaceParent);
    pShapeObject->GetTransform().oScale = Vector3(1.5f, 1.0f, 0.8f);
    // Comes after the last change to the transform and before any query reads it.
    pShapeObject->Update(true);

    benchmark::RegisterBenchmark("BM_ShapeNearest", BM_ShapeNearest)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_MeshByHand", BM_MeshByHand)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_ShapeNearest", "BM_MeshByHand");
    // A negative ratio prints nothing.
    if (f >= 0) printf("\nshape query time / hand-written time (goal at most 1.05): %.3fx\n", f);
    pShapeObject->Release();
    pMesh->Release();
    Kernel::GetInstance()->Shutdown();
    return 0;
}
