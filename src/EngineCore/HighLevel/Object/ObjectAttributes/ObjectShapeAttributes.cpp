//------------------------------------------------------------------------------
// Shape parts: the mesh instance and curves, the box, ray queries, resource
// searches and the shape section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Records before this version hold an instance and no flags byte.
const uint8 kFirstFlagsVersion = 29;
} // namespace

// The flag bits and the pointer start out in agreement: no instance and neither bit set.
ObjectShapeAttributes::ObjectShapeAttributes() : iFlags(0), pMeshInstance(nullptr) {}

ObjectShapeAttributes::~ObjectShapeAttributes()
{
    DestroyMeshInstance();
    aCurves.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Mesh instance and curves
//------------------------------------------------------------------------------
bool ObjectShapeAttributes::CreateMeshInstance(GFXMesh* pMesh)
{
    // The former instance goes first, which also clears its flag. If the allocation then fails,
    // pointer and flag both say that there is none.
    DestroyMeshInstance();
    if (!QEL_ALLOC(pMeshInstance, true, 0) || !pMeshInstance)
    {
        pMeshInstance = nullptr;
        return false;
    }
    pMeshInstance->SetMesh(pMesh);
    iFlags |= kFlagHasMeshInstance;
    return true;
}

void ObjectShapeAttributes::DestroyMeshInstance()
{
    if (!pMeshInstance) return;
    Memory::Free(pMeshInstance);
    pMeshInstance = nullptr;
    // Cleared together with the pointer, as Save and Load use the flag to decide whether an
    // instance record is present.
    iFlags &= ~(uint8)kFlagHasMeshInstance;
}

bool ObjectShapeAttributes::CopyMeshInstance(const GFXMeshInstance* pSource)
{
    if (!pSource) return true;
    // Makes an instance without a mesh only when there is none yet; an existing one is reused, so
    // pointers to it stay good. False means either that it could not be made or that its own copy
    // failed.
    if (!pMeshInstance && !CreateMeshInstance(nullptr)) return false;
    return pMeshInstance->Copy(pSource);
}

void ObjectShapeAttributes::ResetMeshInstance()
{
    // Empties the instance but keeps it: the pointer and the instance flag stay as they were.
    // DestroyMeshInstance is the call that removes it.
    if (!pMeshInstance) return;
    pMeshInstance->ClearColorVBs();
    pMeshInstance->ClearMaterials();
    pMeshInstance->SetMesh(nullptr);
}

GFXCurve* ObjectShapeAttributes::AddCurve()
{
    // Made in place: a curve is never copied, and growing moves the others
    // bitwise.
    const int32 i = aCurves.AddEmpty(1, true);
    if (i < 0) return nullptr;
    iFlags |= kFlagHasCurves;
    // The address points into the list's own storage, so it must not be kept across another
    // AddCurve or a removal, which may move the curves.
    return &aCurves[(uint32)i];
}

void ObjectShapeAttributes::RemoveCurveAt(uint32 iIndex)
{
    // Leaves the curve flag as it is, even when the last curve goes; Save brings it up to date.
    if (iIndex < aCurves.GetCount()) aCurves.RemoveAt(iIndex);
}

//------------------------------------------------------------------------------
// Bounds
//------------------------------------------------------------------------------
bool ObjectShapeAttributes::ComputeBoundingBox(Box& oBox) const
{
    // An instance without a mesh counts as no geometry, so the curves alone then decide the box.
    const GFXMesh* pMesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    bool bHasBox = false;
    Box oLocal;
    if (pMesh)
    {
        oLocal = pMesh->GetBoundingBox();
        const GFXSkinningData* pSkinning = pMeshInstance->GetSkinningData();
        // Joints can carry vertices outside the mesh's own box, so their box is added when it is
        // not null.
        if (pSkinning && !pSkinning->GetJointsBoundingBox().IsNull()) oLocal.Extend(pSkinning->GetJointsBoundingBox());
        bHasBox = true;
    }
    for (uint32 i = 0; i < aCurves.GetCount(); i++)
    {
        const Box& oCurve = aCurves[i].GetCurve().GetBoundingBox();
        // The first box found is assigned, not extended, so that the untouched default box does
        // not enter the result.
        if (bHasBox)
            oLocal.Extend(oCurve);
        else
            oLocal = oCurve;
        bHasBox = true;
    }
    if (!bHasBox)
    {
        oBox = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        return false;
    }

    const Transform& oTransform = pOwner->GetTransform();
    // Moves all eight corners, since a rotated box needs more than its two extremes. The bits of i
    // choose max or min for x, y and z: i = 5 gives max x, min y, max z. The result encloses the
    // turned box and may be larger than the geometry.
    for (uint32 i = 0; i < 8; i++)
    {
        Vector3 v((i & 1) ? oLocal.oMax.x : oLocal.oMin.x, (i & 2) ? oLocal.oMax.y : oLocal.oMin.y,
                  (i & 4) ? oLocal.oMax.z : oLocal.oMin.z);
        oTransform.LocalToGlobal(v, true, true, true, true);
        if (i == 0)
            oBox = Box(v, v);
        else
            oBox.Extend(v);
    }

    // A billboard turns to face the camera: the cube round its sphere holds
    // it whichever way it faces.
    const uint32 kBillboards = GFXMeshInstance::kRenderingOptionPointBillboard |
                               GFXMeshInstance::kRenderingOptionAxisBillboard;
    // The cube's half side is half the box's diagonal. A box of 2 by 2 by 1 has a diagonal of 3,
    // so it becomes a cube of side 3 around the same centre. Curves in the part are already inside
    // the box and grow with it.
    if (pMesh && (pMeshInstance->iRenderingOptions & kBillboards))
    {
        const Vector3 c = oBox.GetCenter();
        const float r = oBox.GetDiagonal() * 0.5f;
        const Vector3 h(r, r, r);
        oBox = Box(c - h, c + h);
    }
    return true;
}

//------------------------------------------------------------------------------
// Ray queries
//------------------------------------------------------------------------------
bool ObjectShapeAttributes::SearchIntersectingMeshSubsets(const Ray3& oRay, Array<uint32>& aSubsets,
                                                          Array<float>* pDistances, Array<uint32>* pTriangles,
                                                          bool bCull) const
{
    const GFXMesh* pMesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (!pMesh) return false;
    const Transform& oTransform = pOwner->GetTransform();
    // Moving the two ends of the segment once is cheaper than moving the mesh's triangles into
    // global space.
    const Matrix44& oToLocal = oTransform.GetInverseGlobalMatrix();
    Ray3 oLocal;
    oLocal.oOrigin = oToLocal.TransformVector34(oRay.oOrigin);
    oLocal.oEnd = oToLocal.TransformVector34(oRay.oEnd);
    // The caller's list may already hold distances. Those from before this call are global
    // already, so the conversion below starts at the first new entry.
    const uint32 iFirst = pDistances ? pDistances->GetCount() : 0;
    if (!pMesh->SearchIntersectingSubsets(oLocal, aSubsets, pDistances, pTriangles, bCull)) return false;
    if (!pDistances) return true;

    // Back to global space: each hit point along the local segment, then its
    // squared distance from the global origin.
    const Vector3 d = oLocal.oEnd - oLocal.oOrigin;
    // The mesh answers squared local distances along the segment. Under a uniform scale of 2, a
    // local 9 means 3 units along u, which is 6 units in global space, so 36 is stored. A segment
    // of almost no length gets a zero direction, which puts its hits at the origin.
    const float fSquared = d.GetSquaredLength();
    const Vector3 u = fSquared > 1e-10f ? d / std::sqrt(fSquared) : Vector3(0.0f, 0.0f, 0.0f);
    const Matrix44& oToGlobal = oTransform.GetGlobalMatrix();
    for (uint32 i = iFirst; i < pDistances->GetCount(); i++)
    {
        const Vector3 oHit = oToGlobal.TransformVector34(oLocal.oOrigin + u * std::sqrt((*pDistances)[i]));
        (*pDistances)[i] = oHit.SqrDistTo(oRay.oOrigin);
    }
    return true;
}

bool ObjectShapeAttributes::SearchNearestIntersectingMeshSubset(const Ray3& oRay, uint32& iSubset, float* pDistance,
                                                                uint32* pTriangle, bool bCull) const
{
    Array<uint32> aSubsets;
    Array<float> aDistances;
    Array<uint32> aTriangles;
    // Asks for all hits with both optional lists, so that subset, distance and triangle share one
    // index. On false the caller's outputs are left unwritten.
    if (!SearchIntersectingMeshSubsets(oRay, aSubsets, &aDistances, &aTriangles, bCull) || aDistances.IsEmpty())
        return false;
    uint32 iBest = 0;
    for (uint32 i = 1; i < aDistances.GetCount(); i++)
    {
        // The strict comparison keeps the earlier of two equal hits. Squared distances order the
        // same way as plain ones, so no root is needed.
        if (aDistances[i] < aDistances[iBest]) iBest = i;
    }
    iSubset = aSubsets[iBest];
    if (pDistance) *pDistance = aDistances[iBest];
    if (pTriangle) *pTriangle = iBest < aTriangles.GetCount() ? aTriangles[iBest] : 0;
    return true;
}

//------------------------------------------------------------------------------
// Searches, copies, re-initialisation
//------------------------------------------------------------------------------
bool ObjectShapeAttributes::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                      bool bModifiedOnly, bool) const
{
    GFXMesh* pMesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (!pMesh) return false;
    bool bAdded = Resource::AddReference(pMesh, Resource::kTypeMesh, eFilter, aReferences, bModifiedOnly);
    // The skeleton is looked up only for a skinned mesh. AddReference stands in the condition
    // itself, so it runs whatever bAdded already holds.
    if ((pMesh->GetMeshFlags() & GFXMesh::kFlagSkinned) &&
        Resource::AddReference(pMesh->GetSkeleton(), Resource::kTypeSkeleton, eFilter, aReferences, bModifiedOnly))
        bAdded = true;
    for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++)
    {
        // Materials are asked of the instance, not the mesh, since an object can carry its own for
        // each subset.
        if (Resource::AddReferenceAndItsOwn(pMeshInstance->GetMaterial(i), Resource::kTypeMaterial, eFilter,
                                            aReferences, bModifiedOnly, false))
            bAdded = true;
    }
    return bAdded;
}

bool ObjectShapeAttributes::Copy(const Object* pSource)
{
    const ObjectShapeAttributes* p =
        pSource ? static_cast<const ObjectShapeAttributes*>(pSource->GetAttributes(Object::kTypeShape)) : nullptr;
    // Copying a part onto itself, or from an object without a shape, succeeds and changes nothing.
    if (!p || p == this) return true;
    return CopyMeshInstance(p->pMeshInstance);
}

void ObjectShapeAttributes::OnObjectReinit()
{
    // Without an instance or skinning data there is no pose to put back, and the call does
    // nothing.
    if (GFXSkinningData* p = pMeshInstance ? pMeshInstance->GetSkinningData() : nullptr) p->SetInitialPose();
}

//------------------------------------------------------------------------------
// The shape section
//------------------------------------------------------------------------------
bool ObjectShapeAttributes::Save(File& oFile)
{
    oFile.BeginWriteSection();
    // Clears bits that no longer match what the part holds before they are written. The instance
    // bit must not outlive the pointer, because the save below relies on the bit alone before
    // using it.
    if (!pMeshInstance) iFlags &= ~(uint8)kFlagHasMeshInstance;
    if (aCurves.IsEmpty()) iFlags &= ~(uint8)kFlagHasCurves;
    oFile << iFlags;
    bool bSaved = true;
    if ((iFlags & kFlagHasMeshInstance) && !pMeshInstance->Save(oFile))
    {
        Log::Warning(Log::kCategoryLoadSave, "Could not save mesh instance data");
        bSaved = false;
    }
    // The section is closed even after a failed instance save, so that each BeginWriteSection has
    // its end.
    oFile.EndWriteSection();
    return bSaved;
}

bool ObjectShapeAttributes::Load(File& oFile, uint8 iVersion)
{
    oFile.BeginReadSection();
    // An empty section has no flags byte to read. The part keeps what it had and the load counts
    // as a success.
    if (oFile.GetCurrentSectionSize() == 0)
    {
        oFile.EndReadSection();
        return true;
    }
    if (iVersion >= kFirstFlagsVersion)
        oFile >> iFlags;
    else
        iFlags = (uint8)((iFlags | kFlagHasMeshInstance) & ~kFlagHasCurves);
    bool bLoaded = true;
    if ((iFlags & kFlagHasMeshInstance) && CreateMeshInstance(nullptr) && !pMeshInstance->Load(oFile, iVersion))
    {
        // A partly read instance is not kept. Destroying it also clears its flag, and the section
        // is still closed below.
        DestroyMeshInstance();
        Log::Warning(Log::kCategoryLoadSave, "Could not load mesh instance data");
        bLoaded = false;
    }
    oFile.EndReadSection();
    return bLoaded;
}

} // namespace EngineCore
} // namespace Torvane
