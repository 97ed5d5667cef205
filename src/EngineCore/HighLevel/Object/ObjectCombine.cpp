//------------------------------------------------------------------------------
// Object::CombineObjectsGroup: a cluster of static shapes made into one mesh.
//
// The work runs in two passes so that every buffer is made once at its final
// size: the plan walks the sub-objects' subsets in order and gives each the
// first planned destination it may join (same vertex format, index buffer
// presence, material and colour presence, and fewer than 0xFFFF vertices
// together), then the destinations are made and the sources copied into
// their places, moved into the group's frame.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using VB = GFXVertexBuffer;
using IB = GFXIndexBuffer;

// Parts a combined sub-object may not have: it must be a plain shape, with
// at most a sensor, an occluder and a collider beside it.
constexpr uint32 kRefusedParts = Object::kTypeCamera | Object::kTypeGroup | Object::kTypeLight | Object::kTypeSfx |
                                 Object::kTypeReflector | Object::kTypeProjector;
constexpr uint32 kControllerFlags = Object::kFlagHasAIController | Object::kFlagHasAnimController |
                                    Object::kFlagHasNAVController | Object::kFlagHasDYNController |
                                    Object::kFlagHasSoundController;
// The only overrides that survive the merge: they are baked into the first
// texture coordinates (the rotation is dropped).
constexpr uint16 kBakedOverrides = GFXMeshInstance::kOverrideBaseMapUVOffset |
                                   GFXMeshInstance::kOverrideBaseMapUVScale |
                                   GFXMeshInstance::kOverrideBaseMapUVRotation;
// A merged subset stays below this many vertices so that 16-bit indices
// reach all of them.
constexpr uint32 kSubsetVertexLimit = 0xFFFF;
constexpr uint32 kNoSubset = 0xFFFFFFFF;

const ObjectShapeAttributes* ShapeOf(const Object* p)
{
    return static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
}

// The shape's instance when it has a mesh: an instance left without one
// holds nothing to merge.
const GFXMeshInstance* MeshInstanceOf(const Object* p)
{
    const ObjectShapeAttributes* pShape = ShapeOf(p);
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    return pInstance && pInstance->GetMesh() ? pInstance : nullptr;
}

bool InstanceCanBeMerged(const ObjectShapeAttributes& oShape, const GFXMeshInstance& oInstance)
{
    const GFXMesh* pMesh = oInstance.GetMesh();
    if (pMesh->GetSkeleton() || (pMesh->GetMeshFlags() & GFXMesh::kFlagSkinned)) return false;
    if (oShape.GetCurveCount() != 0) return false;
    if (oInstance.GetLightMapTexture()) return false;
    for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
    {
        // Appending a strip, a fan or lines to a list would draw other
        // primitives.
        if (pMesh->GetSubsetAt(s)->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTriangleList) return false;
        if (!(oInstance.GetFlags() & GFXMeshInstance::kFlagOverrides)) continue;
        const GFXMeshInstance::OverriddenParams* pOverride = oInstance.GetOverriddenParams(s);
        if (pOverride && (pOverride->iFlags & ~kBakedOverrides)) return false;
    }
    return true;
}

bool CanBeMerged(const Object* pSub)
{
    if (!pSub || !pSub->HasAttributes(Object::kTypeShape) || pSub->HasAttributes(kRefusedParts)) return false;
    if (pSub->GetFlags() & kControllerFlags) return false;
    const ObjectShapeAttributes* pShape = ShapeOf(pSub);
    if (!pShape) return false;
    const GFXMeshInstance* pInstance = MeshInstanceOf(pSub);
    return !pInstance || InstanceCanBeMerged(*pShape, *pInstance);
}

bool GroupCanBeCombined(const Object* pGroup)
{
    if (pGroup->GetType() != Object::kTypeGroup) return false;
    const ObjectGroupAttributes* pParts = pGroup->GetGroupAttributes();
    if (!pParts || pParts->GetSubObjectCount() == 0) return false;
    uint32 iColliders = 0;
    for (uint32 i = 0; i < pParts->GetSubObjectCount(); i++)
    {
        const Object* pSub = pParts->GetSubObjectAt(i);
        if (!CanBeMerged(pSub)) return false;
        if (pSub->HasAttributes(Object::kTypeCollider)) iColliders++;
    }
    return iColliders == 0 || iColliders == pParts->GetSubObjectCount();
}

// One source subset and where it goes.
struct Source
{
    uint32 iSubObject;
    const GFXMeshInstance* pInstance;
    uint32 iSubset;
    VB* pVertices;
    IB* pIndices;
    VB* pColors;
    uint32 iDestination;
    uint32 iFirstVertex;
    uint32 iFirstIndex;
};

// One subset of the new mesh: what a source must match to join it, and its
// final size.
struct Destination
{
    uint8 iFormat;
    uint8 iIndexSize;
    bool bIndexed;
    bool bColors;
    GFXMaterial* pMaterial;
    uint32 iVertexCount;
    uint32 iIndexCount;
    uint32 iSubset;
    VB* pVertices;
    IB* pIndices;
    VB* pColors;
};

// Plans every subset of every sub-object; false only when memory runs out.
bool PlanSources(const ObjectGroupAttributes& oGroup, Array<Source>& aSources, Array<Destination>& aDestinations)
{
    for (uint32 i = 0; i < oGroup.GetSubObjectCount(); i++)
    {
        const GFXMeshInstance* pInstance = MeshInstanceOf(oGroup.GetSubObjectAt(i));
        if (!pInstance) continue;
        const GFXMesh* pMesh = pInstance->GetMesh();
        const bool bColors = (pInstance->GetFlags() & GFXMeshInstance::kFlagColorVBs) != 0;
        for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
        {
            const GFXMeshSubset* pSubset = pMesh->GetSubsetAt(s);
            Source o = {i, pInstance, s, pSubset->GetVB(), pSubset->GetIB(), nullptr, 0, 0, 0};
            if (!o.pVertices || o.pVertices->GetVertexCount() == 0) continue;
            if (o.pIndices && o.pIndices->GetCount() == 0) o.pIndices = nullptr;
            o.pColors = bColors ? pInstance->GetColorVB(s) : nullptr;
            if (o.pColors && o.pColors->GetVertexCount() == 0) o.pColors = nullptr;
            GFXMaterial* pMaterial = pInstance->GetMaterial(s);
            const uint32 n = o.pVertices->GetVertexCount();

            uint32 d = 0;
            for (; d < aDestinations.GetCount(); d++)
            {
                const Destination& t = aDestinations[d];
                if (t.iFormat == o.pVertices->GetFormat() && t.bIndexed == (o.pIndices != nullptr) &&
                    t.pMaterial == pMaterial && t.bColors == (o.pColors != nullptr) &&
                    (uint64)t.iVertexCount + n < kSubsetVertexLimit)
                    break;
            }
            if (d == aDestinations.GetCount())
            {
                const Destination t = {o.pVertices->GetFormat(),
                                       (uint8)(o.pIndices ? o.pIndices->GetIndexSize() : 0),
                                       o.pIndices != nullptr,
                                       o.pColors != nullptr,
                                       pMaterial,
                                       0,
                                       0,
                                       kNoSubset,
                                       nullptr,
                                       nullptr,
                                       nullptr};
                if (aDestinations.Add(t) < 0) return false;
            }
            Destination& t = aDestinations[d];
            o.iDestination = d;
            o.iFirstVertex = t.iVertexCount;
            o.iFirstIndex = t.iIndexCount;
            t.iVertexCount += n;
            if (o.pIndices) t.iIndexCount += o.pIndices->GetCount();
            if (aSources.Add(o) < 0) return false;
        }
    }
    return true;
}

// Makes the planned subset with its buffers at their final sizes; false
// (and no subset) when something cannot be made. Creating the subset comes
// last: nothing fails after it.
bool MakeDestination(GFXMesh& oMesh, GFXMeshInstance& oInstance, Destination& t)
{
    if (!VB::Create(t.iFormat, VB::kUsageStatic, 0, t.iVertexCount, &t.pVertices)) return false;
    if (t.bIndexed && !IB::Create(t.iIndexSize, IB::kUsageStatic, 0, t.iIndexCount, &t.pIndices)) return false;
    // The colours stay in step with the vertices, one per vertex.
    if (t.bColors && !VB::Create(VB::kFormatColor, VB::kUsageStatic, 0, t.iVertexCount, &t.pColors)) return false;
    GFXMeshSubset* pSubset = oMesh.CreateSubset();
    if (!pSubset) return false;
    t.iSubset = oMesh.GetSubsetCount() - 1;
    pSubset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTriangleList);
    pSubset->SetVB(t.pVertices);
    pSubset->SetIB(t.pIndices);
    oInstance.SetMaterial(t.iSubset, t.pMaterial);
    if (t.pColors) oInstance.SetColorVB(t.iSubset, t.pColors);
    return true;
}

void ReleaseBuffers(Destination& t)
{
    if (t.pVertices) t.pVertices->Release();
    if (t.pIndices) t.pIndices->Release();
    if (t.pColors) t.pColors->Release();
    t.pVertices = t.pColors = nullptr;
    t.pIndices = nullptr;
}

bool IsIdentityUV(const GFXMeshInstance::OverriddenParams& o)
{
    return std::fabs(o.oBaseMapUVOffset.x) < 1e-6f && std::fabs(o.oBaseMapUVOffset.y) < 1e-6f &&
           std::fabs(o.oBaseMapUVScale.x - 1.0f) < 1e-6f && std::fabs(o.oBaseMapUVScale.y - 1.0f) < 1e-6f;
}

// What the plain copy leaves to do on the copied vertices: the override's
// texture-coordinate move, the winding of a mirrored piece without indices,
// and unit normals after a scale.
void FinishVertices(const Source& o, const Destination& t, const Matrix44& m)
{
    const uint32 n = o.pVertices->GetVertexCount();
    const GFXMeshInstance::OverriddenParams* pOverride = o.pInstance->GetOverriddenParams(o.iSubset);
    const bool bUV = pOverride && !IsIdentityUV(*pOverride) && t.pVertices->HasComponent(VB::kComponentTexCoord0);
    const float fDeterminant = m.Determinant33();
    const bool bMirrored = fDeterminant < 0.0f;
    const bool bSwap = bMirrored && !t.bIndexed;
    const bool bNormals = std::fabs(fDeterminant - 1.0f) >= 1e-6f && t.pVertices->HasComponent(VB::kComponentNormal);
    if (bMirrored && t.bIndexed && t.pIndices->Lock(IB::kLockModeReadWrite, o.iFirstIndex, o.pIndices->GetCount()))
    {
        for (uint32 i = 0; i + 2 < o.pIndices->GetCount(); i += 3) t.pIndices->Swap(i, i + 2);
        t.pIndices->Unlock();
    }
    if (bSwap && t.pColors && t.pColors->Lock(VB::kLockModeReadWrite, o.iFirstVertex, n))
    {
        for (uint32 i = 0; i + 2 < n; i += 3) t.pColors->Swap(i, i + 2);
        t.pColors->Unlock();
    }
    if (!bUV && !bSwap && !bNormals) return;
    if (!t.pVertices->Lock(VB::kLockModeReadWrite, o.iFirstVertex, n)) return;
    uint8* p = t.pVertices->GetLockedData();
    const uint32 iStride = t.pVertices->GetStride();
    if (bUV)
    {
        const int8 iUV = t.pVertices->GetComponentOffset(VB::kComponentTexCoord0);
        const Vector2 oScale = pOverride->oBaseMapUVScale, oOffset = pOverride->oBaseMapUVOffset;
        for (uint32 v = 0; v < n; v++)
        {
            float* uv = reinterpret_cast<float*>(p + v * iStride + iUV);
            uv[0] = uv[0] * oScale.x + oOffset.x;
            uv[1] = uv[1] * oScale.y + oOffset.y;
        }
    }
    if (bSwap)
        for (uint32 i = 0; i + 2 < n; i += 3) t.pVertices->Swap(i, i + 2);
    if (bNormals)
    {
        const int8 iNormal = t.pVertices->GetComponentOffset(VB::kComponentNormal);
        for (uint32 v = 0; v < n; v++)
        {
            float* f = reinterpret_cast<float*>(p + v * iStride + iNormal);
            const float fSquared = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
            const float fScale = fSquared > 1e-10f ? 1.0f / std::sqrt(fSquared) : 0.0f;
            for (int c = 0; c < 3; c++) f[c] *= fScale;
        }
    }
    t.pVertices->Unlock();
}

void CopySource(const Source& o, const Destination& t, const Matrix44& m)
{
    const uint32 n = o.pVertices->GetVertexCount();
    if (!t.pVertices->CopyRange(o.pVertices, 0, o.iFirstVertex, n, &m)) return;
    if (o.pColors)
        t.pColors->CopyRange(o.pColors, 0, o.iFirstVertex,
                             o.pColors->GetVertexCount() < n ? o.pColors->GetVertexCount() : n);
    if (o.pIndices) t.pIndices->CopyRange(o.pIndices, 0, o.iFirstIndex, o.pIndices->GetCount(), &o.iFirstVertex);
    FinishVertices(o, t, m);
}

} // namespace

bool Object::CombineObjectsGroup(Object* pGroup, Object* pTarget, const String& sName, bool bTemporary)
{
    if (!pGroup || !pTarget || pGroup == pTarget || pGroup->IsAncestorOf(pTarget)) return false;
    if (bTemporary ? !pTarget->IsRuntime() : sName.IsEmpty()) return false;
    if (!GroupCanBeCombined(pGroup)) return false;
    const ObjectGroupAttributes& oGroup = *pGroup->GetGroupAttributes();
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    if (!pFactory) return false;

    pGroup->Update(true);
    // Each sub-object's placement in the group's frame.
    Array<Matrix44> aPlacements;
    if (!aPlacements.Reserve(oGroup.GetSubObjectCount())) return false;
    const Matrix44& oToGroup = pGroup->GetTransform().GetInverseGlobalMatrix();
    for (uint32 i = 0; i < oGroup.GetSubObjectCount(); i++)
        aPlacements.Add(oToGroup * oGroup.GetSubObjectAt(i)->GetTransform().GetGlobalMatrix());
    Array<Source> aSources;
    Array<Destination> aDestinations;
    if (!PlanSources(oGroup, aSources, aDestinations)) return false;

    Resource* pResource = bTemporary ? pFactory->CreateTemporaryResource(Resource::kTypeMesh)
                                     : pFactory->CreatePersistantResource(Resource::kTypeMesh, sName);
    if (!pResource) return false;
    GFXMesh* pMesh = static_cast<GFXMesh*>(pResource);

    // The target's parts; when one cannot be made the target is left to the
    // caller.
    bool bSensors = false;
    for (uint32 i = 0; i < oGroup.GetSubObjectCount(); i++)
        bSensors = bSensors || oGroup.GetSubObjectAt(i)->HasAttributes(kTypeSensor);
    pTarget->CreateAttributes((uint32)kTypeShape | (bSensors ? (uint32)kTypeSensor : 0u));
    ObjectShapeAttributes* pShape = static_cast<ObjectShapeAttributes*>(pTarget->GetAttributes(kTypeShape));
    ObjectSensorAttributes* pSensors =
        static_cast<ObjectSensorAttributes*>(pTarget->GetAttributes(kTypeSensor));
    if (!pShape || (bSensors && !pSensors) || !pShape->CreateMeshInstance(pMesh))
    {
        pMesh->Release();
        return false;
    }
    GFXMeshInstance& oInstance = *pShape->GetMeshInstance();

    for (uint32 i = 0; i < oGroup.GetSubObjectCount() && pSensors; i++)
    {
        const Object* pSub = oGroup.GetSubObjectAt(i);
        const ObjectSensorAttributes* pFrom = static_cast<const ObjectSensorAttributes*>(pSub->GetAttributes(kTypeSensor));
        for (uint32 s = 0; pFrom && s < pFrom->GetSensorCount(); s++)
        {
            uint32 iIndex;
            pSensors->CreateSensor(iIndex, pSub, s, &aPlacements[i]);
        }
    }

    // A destination that cannot be made takes its sources with it.
    for (uint32 d = 0; d < aDestinations.GetCount(); d++)
    {
        Destination& t = aDestinations[d];
        if (!MakeDestination(*pMesh, oInstance, t)) t.iSubset = kNoSubset;
    }
    for (uint32 i = 0; i < aSources.GetCount(); i++)
    {
        const Source& o = aSources[i];
        const Destination& t = aDestinations[o.iDestination];
        if (t.iSubset != kNoSubset) CopySource(o, t, aPlacements[o.iSubObject]);
    }
    for (uint32 d = 0; d < aDestinations.GetCount(); d++) ReleaseBuffers(aDestinations[d]);

    // Colliders are on every sub-object or on none.
    if (oGroup.GetSubObjectAt(0)->HasAttributes(kTypeCollider))
        pTarget->CreateAttributes(kTypeCollider);
    pMesh->ComputeBoundingVolumes();

    Transform& oFrom = pGroup->GetTransform();
    Transform& oTo = pTarget->GetTransform();
    oTo.SetTranslation(oFrom.GetTranslation(Transform::kSpaceParent), Transform::kSpaceParent);
    oTo.SetRotation(oFrom.GetRotation(Transform::kSpaceParent), Transform::kSpaceParent);
    oTo.oScale = oFrom.oScale;
    oTo.iFlags |= Transform::kFlagHasScale;
    oTo.Invalidate();
    pTarget->Update(true);

    pMesh->Release();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
