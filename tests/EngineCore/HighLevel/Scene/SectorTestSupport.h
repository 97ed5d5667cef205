// A scene with shape objects over generated box meshes and wall meshes made
// of given triangles, and its sector manager.
#pragma once

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/HighLevel/Scene/SectorSectionBytes.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

namespace QelTest
{
namespace Sectors
{

using namespace Torvane::EngineCore;

class SectorTest : public SceneSupport::SceneTest
{
protected:
    // The first meshes and a scene holding many shapes make lasting tables.
    void WarmUp() override
    {
        pScene = Scenes().GetScene(String("SectorWarmUp"));
        for (int i = 0; i < 80; i++) AddBox(Vector3((float)i, 0, 0), Vector3((float)i + 1, 1, 1));
        pScene->Release();
        pScene = nullptr;
    }

    SceneSectorManager& Manager() const { return *pScene->GetSectorManager(); }
    const SceneSectorManager::Sector& At(uint32 i) const
    {
        const SceneSectorManager::Sector* p = Manager().GetSectorAt(i);
        EXPECT_NE(nullptr, p) << "sector " << i;
        static const SceneSectorManager::Sector oNone;
        return p ? *p : oNone;
    }

    // A shape object whose world box is the box, in the scene.
    Object* AddBox(const Vector3& vMin, const Vector3& vMax)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), vMax - vMin,
                                                                Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        return AddShape(pMesh, (vMin + vMax) * 0.5f);
    }
    // A visible shape object on the mesh (whose reference is taken over) at
    // the position, in the scene.
    Object* AddShape(GFXMesh* pMesh, const Vector3& vAt)
    {
        Object* p = NewObject(Object::kTypeShape, vAt);
        if (!p) return nullptr;
        p->AddFlags(Object::kFlagVisible);
        EXPECT_TRUE(Shape(p).CreateMeshInstance(pMesh));
        pMesh->Release();
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
        EXPECT_TRUE(pScene->AddObject(p, true));
        p->Release();
        return p;
    }
    static ObjectShapeAttributes& Shape(const Object* p)
    {
        return *static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }

    // Loads the section's bytes into the scene's manager.
    bool LoadTree(const SectionBytes& o)
    {
        SectionFiles oFiles;
        return oFiles.Load(Manager(), o.Bytes(), o.v);
    }
    bool LoadTree(const std::vector<SectorBytes>& a)
    {
        SectionBytes o;
        o.aSectors = a;
        return LoadTree(o);
    }
};

} // namespace Sectors
} // namespace QelTest
