// A scene of the editor's kernel (objects carry edition data) with its own
// scene editor manager, linked both ways as a host links them; shapes over
// generated meshes, cameras that give mouse rays through their own matrices,
// and the flat terrains the picks and drops meet.
#pragma once

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionRays.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace QelTest
{
namespace EditionSupport
{

using namespace Torvane::EngineCore;

class SceneEditionTest : public SceneSupport::SceneTest
{
protected:
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }
    void SetUp() override
    {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QEL_ALLOC(pManager, true, 0));
        pManager->SetScene(pScene);
        pScene->SetEditionManager(pManager);
    }
    void TearDown() override
    {
        if (pScene) pScene->SetEditionManager(nullptr);
        Memory::Free(pManager);
        if (pScene) pScene->Clear();
        for (Resource* p : aResources) p->Release();
        aResources.clear();
        SceneTest::TearDown();
    }
    // The first mesh, material, terrain and camera make lasting tables.
    void WarmUp() override
    {
        Scene* p = Scenes().GetScene(String("EditionWarm"));
        GFXMesh* pMesh = NewMesh({{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}});
        GFXMaterial* pMaterial = nullptr;
        GFXMaterial::Create(&pMaterial);
        Object* pShape = Objects().CreateObject(Object::kTypeShape, 0);
        Shape(pShape)->CreateMeshInstance(pMesh);
        Shape(pShape)->GetMeshInstance()->SetMaterial(0, pMaterial);
        p->AddObject(pShape, true);
        pShape->Release();
        BuildFlatTerrain(p, 0.0f, 2, 2);
        p->Clear();
        p->Release();
        for (Resource* r : aResources) r->Release();
        aResources.clear();
        pMaterial->Release();
    }

    static ObjectShapeAttributes* Shape(Object* p)
    {
        return static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }

    // A visible object of the kinds at the position, kept by the scene.
    Object* Add(uint32 iType, const Vector3& v)
    {
        Object* p = AddObject(iType, v);
        p->AddFlags(Object::kFlagVisible);
        return p;
    }

    // A mesh of one subset per list, each three corners a triangle (face i
    // is corners 3i to 3i + 2); the test holds it.
    GFXMesh* NewMesh(const std::vector<std::vector<Vector3>>& aSubsets)
    {
        GFXMesh* pMesh = QelTest::NewTriangleMesh(aSubsets);
        aResources.push_back(pMesh);
        return pMesh;
    }
    // A box of that size round its centre, as a mesh the test holds.
    GFXMesh* NewBoxMesh(const Vector3& vSize)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), vSize, Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        aResources.push_back(pMesh);
        return pMesh;
    }
    Object* AddShape(GFXMesh* pMesh, const Vector3& v)
    {
        Object* p = Add(Object::kTypeShape, v);
        EXPECT_TRUE(Shape(p)->CreateMeshInstance(pMesh));
        p->InvalidateBoundingVolumes(false);
        p->Update(true);
        p->UpdateBoundingVolumes();
        return p;
    }
    Object* AddBox(const Vector3& vSize, const Vector3& v) { return AddShape(NewBoxMesh(vSize), v); }

    // A camera at the eye looking at the target with a square view whose
    // view scale (twice the tangent of its field of view) is given; made the
    // scene's active camera.
    Object* AddLookingCamera(const Vector3& vEye, const Vector3& vTarget, float fViewScale = 1.0f)
    {
        Object* p = Add(Object::kTypeCamera, vEye);
        Look(p, vEye, vTarget, fViewScale);
        pScene->SetActiveCamera(p);
        return p;
    }
    static void Look(Object* p, const Vector3& vEye, const Vector3& vTarget, float fViewScale = 1.0f)
    {
        LookAt(p, vEye, vTarget, fViewScale);
    }

    // A flat terrain at the height over chunks of 16 units from (0, 0) on,
    // its nodes made active by a camera above it.
    static void BuildFlatTerrain(Scene* pIn, float fHeight, uint32 nx, uint32 nz)
    {
        ASSERT_TRUE(pIn->CreateTerrain());
        Terrain* t = pIn->GetTerrain();
        t->SetChunkSize(4);
        TerrainSupport::BuildGrid(*t, {nx, nz, 16, 5, 0, 0}, [fHeight](float, float) { return fHeight; });
        t->SetNodeScreenSizeThreshold(0);
        Object* c = Objects().CreateObject(Object::kTypeCamera, 0);
        c->GetTransform().SetTranslation(Vector3(8.0f * nx, fHeight + 40.0f, 8.0f * nz), Transform::kSpaceGlobal);
        c->Update(true);
        t->GetChunkTree().Update(c);
        c->Release();
        ASSERT_GT(t->GetChunkTree().GetActiveNodes().GetCount(), 0u);
    }
    void AddFlatTerrain(float fHeight, uint32 nx = 2, uint32 nz = 2) { BuildFlatTerrain(pScene, fHeight, nx, nz); }

    static void SetMask(Object* p, uint16 iMask) { p->GetEditionData()->SetToolConstraints(iMask); }

    SceneEditionManager* pManager = nullptr;
    std::vector<Resource*> aResources;
};

} // namespace EditionSupport
} // namespace QelTest
