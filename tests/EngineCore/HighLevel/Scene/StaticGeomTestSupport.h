// Collider objects in a scene stepped by its dynamics manager: meshes made of
// given triangles (or lines), objects with a shape and a collider placed on
// them, and the log of what the manager warns.
#pragma once

#include "EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <vector>

namespace QelTest
{
namespace StaticGeomSupport
{

using namespace Torvane::EngineCore;

// One subset: its positions, and its indices (none: no index buffer).
struct SubsetSpec
{
    std::vector<Vector3> aPositions;
    std::vector<uint32> aIndices;
    uint32 ePrimitive = GFXMeshSubset::kPrimitiveTriangleList;
};

// The two triangles of the square of the side at height y, facing up.
inline SubsetSpec Square(float fSide, float y = 0.0f)
{
    const float h = fSide / 2;
    return {{Vector3(-h, y, -h), Vector3(-h, y, h), Vector3(h, y, h), Vector3(h, y, -h)}, {0, 1, 2, 0, 2, 3}};
}

class StaticGeomTest : public DynamicsSupport::DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsSupport::DynamicsTest::SetUp();
        // Lasting tables are made before the count starts, and the scene
        // made again after.
        pScene->Release();
        WarmUp();
        oMemory.Rebase();
        pScene = Scenes().GetScene(String("DynamicsTest"));
    }
    // The first mesh instance, buffers and material make lasting tables, and
    // so does a scene holding a number of shapes.
    virtual void WarmUp()
    {
        Scene* pWarmScene = Scenes().GetScene(String("Warm"));
        for (int i = 0; i < 16; i++)
        {
            Object* p = NewCollider(NewMesh({Square(1)}), Vector3((float)i, 0, 0), false);
            GiveSurface(p, 0, 1);
            pWarmScene->AddObject(p);
        }
        pWarmScene->Release();
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
    }

    static GFXMesh* NewMesh(const std::vector<SubsetSpec>& aSubsets, const char* pName = "collision")
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        pMesh->SetName(String(pName));
        for (const SubsetSpec& o : aSubsets)
        {
            GFXMeshSubset* s = pMesh->CreateSubset();
            s->SetPrimitiveType(o.ePrimitive);
            const uint32 n = (uint32)o.aPositions.size();
            GFXVertexBuffer* pVB = nullptr;
            EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0,
                                                n, &pVB));
            EXPECT_TRUE(pVB->Lock(GFXVertexBuffer::kLockModeWrite));
            for (uint32 v = 0; v < n; v++)
                memcpy(pVB->GetLockedData() + v * pVB->GetStride() +
                           pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                       &o.aPositions[v], 12);
            pVB->Unlock();
            s->SetVB(pVB);
            pVB->Release();
            if (o.aIndices.empty()) continue;
            GFXIndexBuffer* pIB = nullptr;
            EXPECT_TRUE(
                GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, (uint32)o.aIndices.size(), &pIB));
            EXPECT_TRUE(pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
            for (uint32 i = 0; i < o.aIndices.size(); i++)
            {
                const uint16 k = (uint16)o.aIndices[i];
                memcpy(pIB->GetLockedData() + i * 2, &k, 2);
            }
            pIB->Unlock();
            s->SetIB(pIB);
            pIB->Release();
        }
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }
    // The generator's box of the size round the origin: one subset.
    static GFXMesh* NewBoxMesh(const Vector3& vSize)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(
            GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), vSize, Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }

    // An object with a shape on the mesh (the caller's reference is taken
    // over) and a collider, at the position; in the scene unless told not to.
    Object* NewCollider(GFXMesh* pMesh, const Vector3& vAt, bool bInScene = true,
                        uint32 iType = Object::kTypeShape | Object::kTypeCollider)
    {
        Object* p = Objects().CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        aOwned.push_back(p);
        if (pMesh && (iType & Object::kTypeShape))
        {
            EXPECT_TRUE(Shape(p).CreateMeshInstance(pMesh));
        }
        if (pMesh) pMesh->Release();
        p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        p->Update(true);
        if (bInScene)
        {
            EXPECT_TRUE(pScene->AddObject(p));
        }
        return p;
    }
    static ObjectShapeAttributes& Shape(const Object* p)
    {
        return *static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }
    static ObjectColliderAttributes& Collider(const Object* p)
    {
        return *static_cast<ObjectColliderAttributes*>(p->GetAttributes(Object::kTypeCollider));
    }
    // The material of the subset gets the surface ID.
    static void GiveSurface(Object* p, uint32 iSubset, uint8 iSurfaceID)
    {
        GFXMaterial* pMaterial = nullptr;
        ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
        pMaterial->iSurfaceID = iSurfaceID;
        EXPECT_TRUE(Shape(p).GetMeshInstance()->SetMaterial(iSubset, pMaterial));
        pMaterial->Release();
    }
    const SceneDynamicsManager::ODEStaticGeom* Geom(const Object* p, uint32 i = 0) const
    {
        return Manager()->GetObjectStaticGeom(Collider(p).GetSceneStaticGeomIDAt(i));
    }
    // The nearest hit of the segment from a to b on the collider objects.
    struct Hit
    {
        bool bHit = false;
        Object* pObject = nullptr;
        Vector3 vPoint, vNormal;
        float fDistance = -1.0f;
        uint8 iSurfaceID = 0xFF;
    };
    Hit Cast(const Vector3& a, const Vector3& b)
    {
        Hit o;
        Ray3 oRay;
        oRay.oOrigin = a;
        oRay.oEnd = b;
        o.bHit = Manager()->LaunchRayOnObjectStaticGeom(oRay, o.pObject, o.vPoint, o.vNormal, o.fDistance,
                                                        o.iSurfaceID);
        return o;
    }
    // The particles' cast, under the manager's lock.
    bool CastFast(const Vector3& vOrigin, const Vector3& vDirection, float fLength, Vector3& vPoint,
                  Vector3& vNormal)
    {
        Manager()->LockDynamics(true);
        const bool b =
            Manager()->LaunchRayOnObjectStaticGeomFast(vOrigin, vDirection, fLength, vPoint, vNormal);
        Manager()->LockDynamics(false);
        return b;
    }
};

} // namespace StaticGeomSupport
} // namespace QelTest
