//------------------------------------------------------------------------------
// The scene editor's area selections: what the active camera sees inside a
// screen rectangle, and the faces of one mesh subset collected into a
// preview object, which can split the subset into two meshes.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using VB = GFXVertexBuffer;

// The objects each object filter takes; the other filters take none.
constexpr uint32 kObjectFilterCount = 8;
const uint32 kObjectFilterTypes[kObjectFilterCount] = {
    SceneEditionManager::kAnyType, Object::kTypeCamera, Object::kTypeGroup,    Object::kTypeLight,
    Object::kTypeSfx,              Object::kTypeShape,  Object::kTypeSensor,   Object::kTypeOccluder,
};

// The widest index each part of a road point code can hold.
constexpr uint32 kRoadCodeLayers = 4096, kRoadCodeCurves = 4096, kRoadCodePoints = 256;

// What the camera sees strictly inside a screen rectangle.
class RectangleView
{
public:
    RectangleView(const ObjectCameraAttributes& oCamera, const Vector2& a, const Vector2& b)
        : oCamera(oCamera), vMin(std::fmin(a.x, b.x), std::fmin(a.y, b.y)),
          vMax(std::fmax(a.x, b.x), std::fmax(a.y, b.y))
    {
    }

    // Inside all six planes, and projected strictly inside the rectangle at
    // a depth strictly between 0 and 1.
    bool Sees(const Vector3& p) const
    {
        const Frustum& oFrustum = oCamera.GetFrustum();
        for (uint32 i = 0; i < Frustum::kPlaneCount; i++)
            if (oFrustum.aPlanes[i].GetDistance(p) < 0.0f) return false;
        Vector3 q;
        oCamera.ProjectPoint(q, p);
        return q.x > vMin.x && q.x < vMax.x && q.y > vMin.y && q.y < vMax.y && q.z > 0.0f && q.z < 1.0f;
    }

private:
    const ObjectCameraAttributes& oCamera;
    Vector2 vMin, vMax;
};

// Appends (select, also a listed value) or removes the first occurrence.
void ApplyToList(Array<uint32>& a, uint32 i, bool bSelect)
{
    if (bSelect)
        a.Add(i);
    else
        a.Remove(i);
}

ObjectShapeAttributes* ShapeOf(const Object* p)
{
    return p && p->HasAttributes(Object::kTypeShape)
               ? static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape))
               : nullptr;
}

GFXMesh* MeshOf(const Object* p)
{
    const ObjectShapeAttributes* pShape = ShapeOf(p);
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    return pInstance ? pInstance->GetMesh() : nullptr;
}

GFXVertexBuffer* SubsetVB(const GFXMesh* pMesh, uint32 iSubset)
{
    const GFXMeshSubset* s = pMesh ? pMesh->GetSubsetAt(iSubset) : nullptr;
    return s ? s->GetVB() : nullptr;
}

// One vertex of the source into the target: the target's vertex zeroed,
// then position, normal and the three texture coordinate pairs where both
// formats have them.
void CopyVertex(const VB& oFrom, const uint8* pFrom, const VB& oTo, uint8* pTo)
{
    static const struct
    {
        uint8 iComponent, iSize;
    } kCopied[] = {{VB::kComponentPosition, 12}, {VB::kComponentNormal, 12}, {VB::kComponentTexCoord0, 8},
                   {VB::kComponentTexCoord1, 8}, {VB::kComponentTexCoord2, 8}};
    memset(pTo, 0, oTo.GetStride());
    for (const auto& c : kCopied)
    {
        const int8 iFrom = oFrom.GetComponentOffset(c.iComponent), iTo = oTo.GetComponentOffset(c.iComponent);
        if (iFrom >= 0 && iTo >= 0) memcpy(pTo + iTo, pFrom + iFrom, c.iSize);
    }
}

Vector3 PositionAt(const VB& o, const uint8* pData, uint32 iVertex)
{
    Vector3 v;
    memcpy(&v, pData + (size_t)iVertex * o.GetStride() + o.GetComponentOffset(VB::kComponentPosition), 12);
    return v;
}

bool SamePosition(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f && std::fabs(a.z - b.z) <= 1e-6f;
}

// A subset's vertex and index buffers locked for reading, released when it
// goes out of scope.
class SubsetReadLock
{
public:
    explicit SubsetReadLock(const GFXMeshSubset* s) : pVB(s ? s->GetVB() : nullptr), pIB(s ? s->GetIB() : nullptr)
    {
        bVB = pVB && pVB->Lock(VB::kLockModeRead);
        bIB = bVB && pIB && pIB->Lock(GFXIndexBuffer::kLockModeRead);
    }
    ~SubsetReadLock()
    {
        if (bIB) pIB->Unlock(false);
        if (bVB) pVB->Unlock();
    }
    bool Locked() const { return bVB && (!pIB || bIB); }
    // Triangles of the subset: through its indices when it has them.
    uint32 GetTriangleCount() const { return (pIB ? pIB->GetCount() : pVB->GetVertexCount()) / 3; }
    // Corner k of triangle f; false when it names no vertex.
    bool GetCorner(uint32 f, uint32 k, const uint8*& pOut) const
    {
        const uint32 c = 3 * f + k;
        const uint32 v = pIB ? pIB->GetIndex(c) : c;
        if (v >= pVB->GetVertexCount()) return false;
        pOut = pVB->GetLockedData() + (size_t)v * pVB->GetStride();
        return true;
    }

    GFXVertexBuffer* const pVB;
    GFXIndexBuffer* const pIB;

private:
    bool bVB = false, bIB = false;
};

} // namespace

//------------------------------------------------------------------------------
// Rectangle selection
//------------------------------------------------------------------------------
void SceneEditionManager::SelectObjectInRectangle(bool bSelect)
{
    ApplyRectangleSelection(bSelect ? kRectangleSelect : kRectangleDeselect);
}

void SceneEditionManager::ToggleInRectangleSelection()
{
    ApplyRectangleSelection(kRectangleToggle);
}

void SceneEditionManager::ApplyRectangleSelection(RectangleAction eAction)
{
    Object* pCameraObject = pScene ? pScene->GetActiveCamera() : nullptr;
    const ObjectCameraAttributes* pCamera =
        pCameraObject && pCameraObject->HasAttributes(Object::kTypeCamera)
            ? static_cast<const ObjectCameraAttributes*>(pCameraObject->GetAttributes(Object::kTypeCamera))
            : nullptr;
    if (!pCamera) return;
    const RectangleView oView(*pCamera, vRectangleSelectionStart, vRectangleSelectionEnd);
    const bool bSelect = eAction == kRectangleSelect;
    Terrain* pTerrain = pScene->GetTerrain();

    if (eSelectionFilter == kSelectionFilterNavigationNodes)
    {
        SceneNavigationManager* pNavigation = pScene->GetNavigationManager();
        for (uint32 i = 0; pNavigation && i < pNavigation->GetNodeCount(); i++)
        {
            SceneNavigationManager::Node& oNode = pNavigation->GetNodeAt(i);
            if (!oView.Sees(oNode.oPosition)) continue;
            const bool bOn = eAction == kRectangleToggle ? !(oNode.iSelectionMark & 1u) : bSelect;
            ApplyToList(aSelectedNavigationNodes, i, bOn);
            oNode.iSelectionMark = bOn ? (uint8)(oNode.iSelectionMark | 1u) : (uint8)(oNode.iSelectionMark & ~1u);
        }
    }
    else if (eSelectionFilter == kSelectionFilterTerrainRoadPoints)
    {
        // Only what a code can name: points past 255, and curves or layers
        // past 4,095, would be read as other points.
        for (uint32 i = 0; pTerrain && i < pTerrain->GetRoadLayerCount() && i < kRoadCodeLayers; i++)
        {
            const auto& aCurves = pTerrain->GetRoadLayerAt(i)->GetCurves();
            for (uint32 j = 0; j < aCurves.GetCount() && j < kRoadCodeCurves; j++)
            {
                for (uint32 k = 0; k < aCurves[j].GetPointCount() && k < kRoadCodePoints; k++)
                {
                    if (!oView.Sees(aCurves[j].GetPointAt(k).oPosition)) continue;
                    const uint32 iCode = EncodeTerrainRoadPoint(i, j, k);
                    if (eAction == kRectangleToggle)
                        ToggleTerrainRoadPointSelection(iCode);
                    else
                        ApplyToList(aSelectedTerrainRoadPoints, iCode, bSelect);
                }
            }
        }
    }
    else if (eSelectionFilter == kSelectionFilterTerrainChunks)
    {
        for (uint32 i = 0; pTerrain && i < pTerrain->GetChunkCount(); i++)
        {
            if (!oView.Sees(pTerrain->GetChunkAt(i)->GetBoundingBox().GetCenter())) continue;
            if (eAction == kRectangleToggle)
                ToggleTerrainChunkSelection(i);
            else
                ApplyToList(aSelectedTerrainChunks, i, bSelect);
        }
    }
    else if ((uint32)eSelectionFilter < kObjectFilterCount)
    {
        Array<Object*> aObjects, aTargets;
        pScene->SearchAllObjects(kObjectFilterTypes[eSelectionFilter], aObjects);
        for (uint32 i = 0; i < aObjects.GetCount(); i++)
        {
            Object* p = aObjects[i];
            if (!p || p == pCameraObject || !TestObjectVisibility(p) || GetLayerFreeze(GetObjectLayer(p))) continue;
            if (!oView.Sees(p->GetBoundingBox().GetCenter()) &&
                !oView.Sees(p->GetTransform().GetTranslation(Transform::kSpaceGlobal)))
                continue;
            // A member stands for its topmost ancestor, once however many
            // members are taken: a click on one would toggle the ancestor,
            // and the rectangle's result would hang on how many there are.
            if (eGroupMode == kGroupModeWhole && p->GetParent())
            {
                if (eSelectionMode != kSelectionModeTopmostAncestor) continue;
                p = GetTopmostAncestor(p);
            }
            aTargets.AddIfNotPresent(p);
        }
        for (uint32 i = 0; i < aTargets.GetCount(); i++)
        {
            if (eAction == kRectangleToggle)
                ToggleObjectSelection(aTargets[i]);
            else
                SelectObject(aTargets[i], bSelect);
        }
    }
}

//------------------------------------------------------------------------------
// Face preview
//------------------------------------------------------------------------------
void SceneEditionManager::SetTemporaryPreviewObject(Object* pObject)
{
    if (!pObject)
    {
        // The preview object stays for the next source.
        aSelectedFaces.RemoveAll(true);
        pPreviewSourceObject = nullptr;
        return;
    }
    if (pObject == pPreviewSourceObject || !ShapeOf(pObject)) return;
    aSelectedFaces.RemoveAll(true);
    pPreviewSourceObject = pObject;
    if (!pTemporaryPreviewObject)
    {
        ObjectFactory* pFactory = Object::GetFactory();
        pTemporaryPreviewObject = pFactory ? pFactory->CreateObject(pObject->GetType(), 0) : nullptr;
        if (!pTemporaryPreviewObject) return;
    }

    // A copy of the source showing a mesh of one empty subset, whose buffer
    // can hold as many vertices as the source's first subset.
    pTemporaryPreviewObject->Copy(*pObject, true);
    ObjectShapeAttributes* pShape = ShapeOf(pTemporaryPreviewObject);
    if (!pShape) return;
    pShape->DestroyMeshInstance();
    const GFXVertexBuffer* pSourceVB = SubsetVB(MeshOf(pObject), 0);
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    if (!pSourceVB || !pResources) return;
    GFXMesh* pMesh = static_cast<GFXMesh*>(pResources->CreateTemporaryResource(Resource::kTypeMesh));
    if (!pMesh) return;
    GFXMeshSubset* pSubset = pMesh->CreateSubset();
    GFXVertexBuffer* pVB = nullptr;
    if (pSubset && VB::Create(pSourceVB->GetFormat(), VB::kUsageDynamic, 0, pSourceVB->GetVertexCount(), &pVB))
    {
        pVB->SetDrawCount(0);
        pSubset->SetVB(pVB);
    }
    if (pVB) pVB->Release();
    pShape->CreateMeshInstance(pMesh);
    pMesh->Release();
}

bool SceneEditionManager::ToggleObjectFaceSelection(uint32 iSubset, uint32 iFace)
{
    if (iSubset != iPickedMeshSubset || !pPreviewSourceObject || !pTemporaryPreviewObject) return false;
    GFXMesh* pSourceMesh = MeshOf(pPreviewSourceObject);
    GFXVertexBuffer* pPreview = SubsetVB(MeshOf(pTemporaryPreviewObject), 0);
    if (!pSourceMesh || !pPreview || !pPreview->HasComponent(VB::kComponentPosition)) return false;
    if (!pPreview->Lock(VB::kLockModeWrite)) return false;
    const SubsetReadLock oSource(pSourceMesh->GetSubsetAt(iSubset));
    const uint8* aCorners[3];
    bool bDone = oSource.Locked() && oSource.pVB->HasComponent(VB::kComponentPosition) &&
                 iFace < oSource.GetTriangleCount();
    for (uint32 k = 0; bDone && k < 3; k++) bDone = oSource.GetCorner(iFace, k, aCorners[k]);

    uint8* pData = pPreview->GetLockedData();
    const uint32 iStride = pPreview->GetStride(), iCapacity = pPreview->GetVertexCount();
    const uint32 iUsed = pPreview->GetDrawCount() < iCapacity ? pPreview->GetDrawCount() : iCapacity;
    if (bDone && aSelectedFaces.Contains(iFace))
    {
        // The first preview triangle at the face's three positions leaves.
        Vector3 aFace[3];
        for (uint32 k = 0; k < 3; k++) memcpy(&aFace[k], aCorners[k] + oSource.pVB->GetComponentOffset(VB::kComponentPosition), 12);
        for (uint32 t = 0; t + 3 <= iUsed; t += 3)
        {
            if (!SamePosition(PositionAt(*pPreview, pData, t), aFace[0]) ||
                !SamePosition(PositionAt(*pPreview, pData, t + 1), aFace[1]) ||
                !SamePosition(PositionAt(*pPreview, pData, t + 2), aFace[2]))
                continue;
            memmove(pData + (size_t)t * iStride, pData + (size_t)(t + 3) * iStride,
                    (size_t)(iUsed - t - 3) * iStride);
            pPreview->SetDrawCount(iUsed - 3);
            aSelectedFaces.Remove(iFace);
            break;
        }
    }
    else if (bDone && iUsed + 3 <= iCapacity && aSelectedFaces.Add(iFace) >= 0)
    {
        for (uint32 k = 0; k < 3; k++)
            CopyVertex(*oSource.pVB, aCorners[k], *pPreview, pData + (size_t)(iUsed + k) * iStride);
        pPreview->SetDrawCount(iUsed + 3);
    }
    else
    {
        // A full preview refuses the face.
        bDone = false;
    }
    pPreview->Unlock();
    if (bDone) pTemporaryPreviewObject->Update(true);
    return bDone;
}

bool SceneEditionManager::ExplodeMeshFromSelection(GFXMesh** ppRest, GFXMesh** ppSelected, const String& sRestName,
                                                   const String& sSelectedName)
{
    if (aSelectedFaces.IsEmpty() || !pPreviewSourceObject || !ppRest || !ppSelected) return false;
    GFXMesh* pSourceMesh = MeshOf(pPreviewSourceObject);
    GFXMeshSubset* pSubset = pSourceMesh ? pSourceMesh->GetSubsetAt(iPickedMeshSubset) : nullptr;
    const GFXVertexBuffer* pFirstVB = SubsetVB(pSourceMesh, 0);
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    if (!pSubset || !pSubset->GetVB() || !pFirstVB || !pResources) return false;
    // Read before the first subset's buffer may be replaced.
    const uint8 iFormat = pFirstVB->GetFormat();
    // Triangle f is again vertices 3f to 3f + 2.
    if (pSubset->GetIB() && !pSubset->RemoveIB()) return false;

    bool bDone = false;
    GFXMesh* aMeshes[2] = {nullptr, nullptr}; // the rest, the selected faces
    {
        const SubsetReadLock oSource(pSubset);
        if (oSource.Locked())
        {
            // Each buffer holds exactly the triangles that go to it: a listed
            // face the subset does not hold goes nowhere.
            const uint32 iTriangles = oSource.GetTriangleCount();
            uint32 aCounts[2] = {0, 0};
            for (uint32 f = 0; f < iTriangles; f++) aCounts[aSelectedFaces.Contains(f) ? 1 : 0] += 3;
            const String* aNames[2] = {&sRestName, &sSelectedName};
            GFXVertexBuffer* aTargets[2] = {nullptr, nullptr};
            bDone = true;
            for (uint32 m = 0; m < 2; m++)
            {
                aMeshes[m] = bDone ? static_cast<GFXMesh*>(
                                         pResources->CreatePersistantResource(Resource::kTypeMesh, *aNames[m]))
                                   : nullptr;
                GFXMeshSubset* s = aMeshes[m] ? aMeshes[m]->CreateSubset() : nullptr;
                GFXVertexBuffer* pVB = nullptr;
                // A side no triangle goes to keeps its empty buffer unlocked.
                bDone = s && VB::Create(iFormat, VB::kUsageStatic, 0, aCounts[m], &pVB) &&
                        (aCounts[m] == 0 || pVB->Lock(VB::kLockModeWrite));
                if (s && pVB) s->SetVB(pVB);
                if (bDone && aCounts[m] > 0) aTargets[m] = pVB;
                if (pVB) pVB->Release();
            }
            if (bDone)
            {
                uint32 aWritten[2] = {0, 0};
                for (uint32 f = 0; f < iTriangles; f++)
                {
                    const uint32 m = aSelectedFaces.Contains(f) ? 1 : 0;
                    for (uint32 k = 0; k < 3; k++)
                    {
                        const uint8* pCorner = nullptr;
                        oSource.GetCorner(f, k, pCorner);
                        CopyVertex(*oSource.pVB, pCorner, *aTargets[m],
                                   aTargets[m]->GetLockedData() + (size_t)aWritten[m]++ * aTargets[m]->GetStride());
                    }
                }
            }
            for (GFXVertexBuffer* p : aTargets)
                if (p) p->Unlock();
        }
    }
    if (bDone)
    {
        // Optimising leaves the mesh's own box alone: without it the new
        // meshes would be culled from every view.
        for (GFXMesh* p : aMeshes)
        {
            // An empty side has nothing to optimise or bound.
            if (p->GetSubsetAt(0)->GetVB()->GetVertexCount() == 0) continue;
            p->Optimize();
            p->ComputeBoundingVolumes();
        }
        *ppRest = aMeshes[0];
        *ppSelected = aMeshes[1];
    }
    else
    {
        for (GFXMesh* p : aMeshes)
            if (p) p->Release();
    }
    // The de-indexed subset is indexed again.
    pSourceMesh->Optimize();
    return bDone;
}

} // namespace EngineCore
} // namespace Torvane
