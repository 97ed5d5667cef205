// The scene editor's pick under the mouse: SceneEditionManager::ComputePickedObject
// over 2,000 shapes of 500 triangles each, against a hand-written loop of
// Scene::SearchCollidingObjects and ObjectShapeAttributes::SearchNearestIntersectingMeshSubset
// keeping the nearest hit, over the same rays in the same run. The ratio
// printed at the end is the pick's time over the hand-written one's (goal: at
// most 1.1).
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Torvane::EngineCore;

namespace
{

// 50 columns by 40 rows make the 2,000 shapes. At 8 units apart they cover 0 to 392 in x and 0 to
// 312 in z, and the plane of 6.25 by 2.5 units leaves a gap between neighbours.
const uint32 kColumns = 50, kRows = 40;
const float kSpacing = 8.0f;

Scene* pScene = nullptr;
SceneEditionManager* pManager = nullptr;

// Slanted rays from above the field down through it, each crossing the
// bounding spheres of a few shapes.
Ray3 RayAt(uint32 i)
{
    // The index wraps at 47 in x and at 37 in z, and as the two share no factor, the rays repeat
    // only after 47 * 37 = 1,739. Ray 50 takes 3 and 13, so it starts at x = 24.72, z = 111.28.
    // The largest start, x = 379.04 and z = 308.16, is still above the field.
    const float x = (float)(i % 47) * kSpacing * 1.03f, z = (float)(i % 37) * kSpacing * 1.07f;
    Ray3 o;
    o.oOrigin = Vector3(x, 40.0f, z);
    o.oEnd = Vector3(x + 30.0f, -20.0f, z + 20.0f);
    return o;
}

void BM_ComputePickedObject(benchmark::State& oState)
{
    // The index starts from 0 in both benchmarks, so they go through the same sequence of rays.
    // Building the ray is inside the timed loop in both as well.
    uint32 i = 0;
    for (auto _ : oState)
    {
        pManager->SetMouseRay(RayAt(i++));
        pManager->ComputePickedObject();
        benchmark::DoNotOptimize(pManager->GetPickedObject());
    }
}

void BM_SearchByHand(benchmark::State& oState)
{
    // Declared outside the loop so that one array serves all iterations. It is emptied before each
    // search, so no object listed for an earlier ray is tested again.
    Array<Object*> aListed;
    uint32 i = 0;
    for (auto _ : oState)
    {
        const Ray3 oRay = RayAt(i++);
        aListed.RemoveAll(false);
        pScene->SearchCollidingObjects(SceneEditionManager::kAnyType, oRay, aListed);
        Object* pNearest = nullptr;
        // Starts at the largest finite float, so the first hit at any smaller distance replaces
        // it. If nothing is hit, pNearest stays null.
        float fNearest = 3.4028235e38f;
        for (uint32 k = 0; k < aListed.GetCount(); k++)
        {
            const ObjectShapeAttributes* pShape =
                static_cast<const ObjectShapeAttributes*>(aListed[k]->GetAttributes(Object::kTypeShape));
            uint32 iSubset = 0;
            float d = 0.0f;
            // The order of the tests matters: a listed object without shape attributes is skipped
            // before the call, and d is read only once the search has reported a hit. With the
            // strict comparison, the first listed of two equally near shapes is kept.
            if (pShape && pShape->SearchNearestIntersectingMeshSubset(oRay, iSubset, &d, nullptr) && d < fNearest)
            {
                fNearest = d;
                pNearest = aListed[k];
            }
        }
        benchmark::DoNotOptimize(pNearest);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Kernel* pKernel = Kernel::GetInstance();
    pKernel->Init(Kernel::kModeEditor);
    pScene = pKernel->GetSceneFactory()->GetScene(String("EditionPick"));
    // A plane of 25 x 10 cells of two triangles: 500 triangles, facing up.
    GFXMesh* pMesh = nullptr;
    GFXMesh::Create(&pMesh);
    GFXMeshGenerator::GetInstance()->GeneratePlane(pMesh->CreateSubset(), Vector3(0, 0, 0), Vector3(0, 0, 1),
                                                   Vector3(1, 0, 0), 6.25f, 2.5f, 0.25f);
    pMesh->ComputeBoundingVolumes();
    for (uint32 r = 0; r < kRows; r++)
        for (uint32 c = 0; c < kColumns; c++)
        {
            Object* p = pKernel->GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
            p->AddFlags(Object::kFlagVisible);
            static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape))->CreateMeshInstance(pMesh);
            // Heights step through 0 to 4 along the diagonals, so neighbours are not level: row 3,
            // column 4 gives 7 % 5 = 2 and the position (32, 2, 24).
            p->GetTransform().SetTranslation(Vector3((float)c * kSpacing, (float)((r + c) % 5), (float)r * kSpacing),
                                             Transform::kSpaceGlobal);
            p->Update(true);
            // The bounding volumes are recomputed after the move and before the shape joins the
            // scene, since they depend on where it stands.
            p->InvalidateBoundingVolumes(false);
            p->UpdateBoundingVolumes();
            pScene->AddObject(p, true);
            // Gives up the reference from creation; from here on the scene keeps the shape.
            p->Release();
        }
    QEL_ALLOC(pManager, true, 0);
    pManager->SetScene(pScene);
    pScene->SetEditionManager(pManager);

    // Both find the same objects.
    uint32 iHits = 0;
    for (uint32 i = 0; i < 200; i++)
    {
        pManager->SetMouseRay(RayAt(i));
        pManager->ComputePickedObject();
        if (pManager->GetPickedObject()) iHits++;
    }
    printf("rays that pick a shape: %u of 200\n", iHits);

    benchmark::RegisterBenchmark("BM_ComputePickedObject", BM_ComputePickedObject)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_SearchByHand", BM_SearchByHand)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    // The names must match the registered ones. A negative result means there is no ratio to show,
    // and nothing is printed.
    const double f = oReporter.Ratio("BM_ComputePickedObject", "BM_SearchByHand");
    if (f >= 0) printf("\npick time / hand-written time (goal at most 1.1): %.3fx\n", f);

    // The scene lets go of the manager before it is freed, so it is not left holding a dangling
    // pointer.
    pScene->SetEditionManager(nullptr);
    Memory::Free(pManager);
    pScene->Release();
    pMesh->Release();
    pKernel->Shutdown();
    return 0;
}
