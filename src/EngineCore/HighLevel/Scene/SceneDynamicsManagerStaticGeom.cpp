//------------------------------------------------------------------------------
// Scene dynamics: the static collision geometry of collider objects and
// terrain chunks, and the ray casts against it.
//
// Every value is checked before it reaches the physics library, which aborts
// the program on some: triangles with an index past the vertices or a corner
// that is not finite are dropped, geometry beyond the world's limits is
// refused, and a placement the library cannot take leaves the geom where it
// was.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Dynamics/DYNControllerODE.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <climits>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Triangles whose area is below this count as null and are left out of the collision mesh, unless
// their subset's flags say it holds none.
const float kNullArea = 1e-6f;
// Segments no longer than this are refused by ClipRayToWorld, both before and after the cut at the
// world's limit, so its division by the length never meets zero.
const float kShortestRay = 1e-6f;

typedef Array<Vector3, 13> Vertices;
typedef Array<int, 13> Indices;

// The result can be null, and a caller has to test it before use. RemoveObjectStaticGeomLocked
// leaves that test to its caller.
ObjectColliderAttributes* ColliderOf(const Object* p)
{
    return static_cast<ObjectColliderAttributes*>(p->GetAttributes(Object::kTypeCollider));
}

// The owner's global placement given to the geom; a placement the library
// cannot take leaves the geom where it was.
void PlaceGeom(dGeomID pGeom, const Object* pOwner)
{
    const Transform& t = pOwner->GetTransform();
    const Vector3 p = t.GetTranslation(Transform::kSpaceGlobal);
    const Quaternion r = t.GetRotation(Transform::kSpaceGlobal);
    // Position and rotation are checked and applied separately, so an object with a bad rotation
    // still moves its geom, and the reverse.
    if (ODEValues::IsInWorld(p)) dGeomSetPosition(pGeom, p.x, p.y, p.z);
    if (ODEValues::IsUsableRotation(r))
    {
        dQuaternion q;
        ODEValues::ToODE(r, q);
        dGeomSetQuaternion(pGeom, q);
    }
}

float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const float aPoints[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    return Math::Calculate3DPolygonArea(aPoints, 3);
}

// The subset's positions, scaled by the object, and its triangles' indices
// (one per vertex, in order, without an index buffer). False when the
// buffers cannot be read.
bool ReadSubset(GFXMeshSubset* pSubset, const Transform& oTransform, Vertices& aVertices, Indices& aIndices)
{
    // The caller passes the same two arrays for each subset of a mesh, so what the previous subset
    // left is cleared first.
    aVertices.RemoveAll(false);
    aIndices.RemoveAll(false);
    GFXVertexBuffer* pVB = pSubset->GetVB();
    // Lock comes last in the chain: when any earlier test fails, nothing has been locked and the
    // early return owes no Unlock. The count is held to INT_MAX because the indices and the
    // library's vertex count are signed ints.
    if (!pVB || !pVB->HasComponent(GFXVertexBuffer::kComponentPosition) ||
        pVB->GetVertexCount() > (uint32)INT_MAX || !pVB->Lock(GFXVertexBuffer::kLockModeRead))
        return false;
    const uint32 nVertices = pVB->GetVertexCount();
    const uint8* pData = pVB->GetVertexData();
    const uint32 iStride = pVB->GetStride();
    const int8 iOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    if (pData && aVertices.Reserve(nVertices))
    {
        for (uint32 v = 0; v < nVertices; v++)
        {
            Vector3 p;
            // The copy takes 12 bytes, the three packed floats of a position, into x, y and z
            // together. Going through memcpy puts no alignment demand on the stride or the
            // component's offset.
            memcpy(&p.x, pData + (size_t)v * iStride + iOffset, 12);
            // Scale is baked into the vertices here because PlaceGeom later hands the geom only a
            // position and a quaternion. After a change of the object's scale the geoms must
            // therefore be created again; UpdateStaticGeom would not show it.
            oTransform.LocalToGlobal(p, false, false, true, true);
            aVertices.Add(p);
        }
    }
    GFXIndexBuffer* pIB = pSubset->GetIB();
    if (pIB && pIB->Lock(GFXIndexBuffer::kLockModeRead))
    {
        const uint8* pIndices = pIB->GetIndexData();
        const uint32 n = pIndices ? pIB->GetCount() : 0;
        if (aIndices.Reserve(n))
        {
            for (uint32 i = 0; i < n; i++)
            {
                uint32 k = 0;
                if (pIB->GetIndexSize() == 2)
                {
                    uint16 s;
                    memcpy(&s, pIndices + (size_t)i * 2, 2);
                    k = s;
                }
                else
                {
                    memcpy(&k, pIndices + (size_t)i * 4, 4);
                }
                // An index past the vertices becomes -1 instead of being skipped, so the list
                // keeps its grouping in threes. With 4 vertices the triangle 0, 1, 9 is stored as
                // 0, 1, -1, and DropBadTriangles then removes it whole.
                aIndices.Add(k < nVertices ? (int)k : -1);
            }
        }
        pIB->Unlock(false);
    }
    else if (aIndices.Reserve(aVertices.GetCount()))
    {
        for (uint32 v = 0; v < aVertices.GetCount(); v++) aIndices.Add((int)v);
    }
    pVB->Unlock();
    // The counts differ when the vertex data was missing or the reserve failed, and the subset is
    // then refused. A failed reserve of the indices instead leaves them empty, which the caller
    // treats as nothing to build.
    return aVertices.GetCount() == nVertices;
}

// Drops the triangles the library cannot take: an index past the vertices, a
// corner that is not finite or beyond the world; and, unless bKeepNullArea,
// those of null area, which are counted. The indices end on a whole triangle.
uint32 DropBadTriangles(const Vertices& aVertices, Indices& aIndices, bool bKeepNullArea, uint32& iBroken)
{
    // Kept triangles are moved down within the same array. iKept never passes t, so no unread
    // index is overwritten. With 8 indices n is 6; if the first triangle is dropped, the second
    // moves to places 0 to 2, iKept ends at 3 and the last 5 entries are cut off.
    uint32 iNull = 0, iKept = 0;
    iBroken = 0;
    const uint32 n = aIndices.GetCount() / 3 * 3;
    for (uint32 t = 0; t < n; t += 3)
    {
        bool bBroken = false;
        // The test for a negative index stands before the vertex lookup, as -1 must not be used to
        // index the array. Once one corner is bad the others are not looked up.
        for (uint32 k = 0; k < 3; k++)
            bBroken = bBroken || aIndices[t + k] < 0 || !ODEValues::IsInWorld(aVertices[aIndices[t + k]]);
        // A broken triangle is never measured, since its indices may be -1. Corners (0,0,0),
        // (1,0,0), (2,0,0) lie on a line and give area 0, so the triangle is null; (0,0,0),
        // (1,0,0), (0,1,0) give 0.5 and it is kept. The negated comparison also drops an area that
        // is not a number.
        const bool bNull = !bBroken && !bKeepNullArea &&
                           !(TriangleArea(aVertices[aIndices[t]], aVertices[aIndices[t + 1]],
                                          aVertices[aIndices[t + 2]]) >= kNullArea);
        if (bBroken || bNull)
        {
            (bBroken ? iBroken : iNull)++;
            continue;
        }
        for (uint32 k = 0; k < 3; k++) aIndices[iKept + k] = aIndices[t + k];
        iKept += 3;
    }
    aIndices.RemoveAt(iKept, aIndices.GetCount() - iKept);
    return iNull;
}

// The mesh's name as the warnings show it, without the import marker.
const char* MeshName(const GFXMesh* pMesh)
{
    // The result points into the mesh's own name, past the marker if there is one, so it is good
    // only while the mesh and its name stay as they are.
    const char* s = pMesh->GetName().GetBuffer();
    const size_t n = strlen(Resource::kImportMarker);
    return strncmp(s, Resource::kImportMarker, n) == 0 ? s + n : s;
}

// The surface ID of the material of the record's subset; false when the
// owner has no shape, mesh instance or such material.
bool SurfaceIDOf(const SceneDynamicsManager::ODEStaticGeom& o, uint8& iSurfaceID)
{
    if (!o.pOwner || !(o.pOwner->GetType() & Object::kTypeShape)) return false;
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(o.pOwner->GetAttributes(Object::kTypeShape));
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    // The record's subset number doubles as the material's place in the mesh instance. The
    // instance may hold fewer materials than the mesh has subsets, hence the range test. On false
    // iSurfaceID is left untouched, so a caller wanting a default sets it beforehand.
    if (!pInstance || o.iIndex >= pInstance->GetMaterialCount()) return false;
    const GFXMaterial* pMaterial = pInstance->GetMaterial(o.iIndex);
    if (!pMaterial) return false;
    iSurfaceID = pMaterial->iSurfaceID;
    return true;
}

// A segment from a point within the world toward a finite end: its unit
// direction and its length, cut where it leaves the world (the collision
// space aborts on geoms beyond it), so that what lies inside is still hit.
// False for an origin outside the world, an end that is not finite and a
// segment too short to have a direction.
bool ClipRayToWorld(const Vector3& vOrigin, const Vector3& vEnd, double aDirection[3], double& fLength)
{
    if (!ODEValues::IsInWorld(vOrigin) || !ODEValues::IsFinite(vEnd)) return false;
    // The differences are taken in double, so that two large float coordinates lying close
    // together do not lose the direction to rounding.
    double d[3] = {(double)vEnd.x - vOrigin.x, (double)vEnd.y - vOrigin.y, (double)vEnd.z - vOrigin.z};
    const double fFull = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(fFull > kShortestRay)) return false;
    fLength = fFull;
    for (int i = 0; i < 3; i++)
    {
        aDirection[i] = d[i] / fFull;
        // Each axis has one wall the segment can reach, on the side it heads for, and the nearest
        // of the three walls sets the length. With a limit L, a segment from x = 0 to x = 2L along
        // x starts with length 2L, finds its wall at L and is cut to L. An axis with no movement
        // is passed over, which also avoids dividing by zero.
        const double fWall = aDirection[i] > 0.0 ? ODEValues::kWorldLimit : -ODEValues::kWorldLimit;
        if (aDirection[i] != 0.0)
        {
            const double fToWall = (fWall - vOrigin[i]) / aDirection[i];
            if (fToWall < fLength) fLength = fToWall;
        }
    }
    // An origin on the wall and heading outward has a distance of 0 to it, so nothing is left of
    // the segment and the cast is refused.
    return fLength > kShortestRay;
}

// The six values are the library's box order: minimum and maximum of x, then y, then z. Boxes that
// only touch are not apart: 0..1 and 1..2 still meet, 0..1 and 1.5..2 do not. The strict
// comparison matters for a ray along an axis, whose box has no thickness in the other two.
bool BoxesApart(const dReal* a, const dReal* b)
{
    for (int i = 0; i < 6; i += 2)
        if (a[i + 1] < b[i] || b[i + 1] < a[i]) return true;
    return false;
}

// Puts a shared ray geom back at the origin with no length once a cast is done, so that no segment
// of one cast stays in it until the next.
void RestRay(dGeomID pRay)
{
    dGeomRaySet(pRay, 0, 0, 0, 0, 0, 1);
    dGeomRaySetLength(pRay, 0);
}
} // namespace

//------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------
uint32 SceneDynamicsManager::NextStaticGeomID()
{
    // Unique among the live records, also once the counter has wrapped.
    do iLastStaticGeomID++;
    while (iLastStaticGeomID == 0 || oObjectGeoms.Contains(iLastStaticGeomID));
    return iLastStaticGeomID;
}

// The library does not copy the triangles but reads them through the pointers given here, so the
// record keeps its own copies, which must neither move nor go while the geom lives. Both strides
// are 12 bytes: three floats a vertex, three ints a triangle. On false the caller must pass the
// record to DestroyStaticGeom, which frees whatever was already made.
bool SceneDynamicsManager::BuildStaticGeom(ODEStaticGeom* p, const Vertices& aVertices,
                                           const Indices& aIndices)
{
    p->pTriMeshData = dGeomTriMeshDataCreate();
    if (!p->pTriMeshData) return false;
    if (!p->aVertices.Reserve(aVertices.GetCount()) || !p->aIndices.Reserve(aIndices.GetCount()))
    {
        dGeomTriMeshDataDestroy(p->pTriMeshData);
        p->pTriMeshData = nullptr;
        return false;
    }
    p->aVertices.Copy(aVertices);
    p->aIndices.Copy(aIndices);
    dGeomTriMeshDataBuildSingle(p->pTriMeshData, p->aVertices.GetItems(), 12, (int)p->aVertices.GetCount(),
                                p->aIndices.GetItems(), (int)p->aIndices.GetCount(), 12);
    p->pGeom = dCreateTriMesh(pSpace, p->pTriMeshData, nullptr, nullptr, nullptr);
    return p->pGeom != nullptr;
}

// Takes a record at any stage of its build: handles that are null are skipped. The geom goes
// before the triangle data, because it refers to that data. The record must be out of its table,
// or taken out under the same hold of the mutex, as its memory is freed here.
void SceneDynamicsManager::DestroyStaticGeom(ODEStaticGeom* p)
{
    if (p->pGeom)
    {
        if (p->pHeightfieldData) dGeomHeightfieldDataDestroy(p->pHeightfieldData);
        dGeomTriMeshClearTCCache(p->pGeom);
        dGeomDestroy(p->pGeom);
    }
    if (p->pTriMeshData) dGeomTriMeshDataDestroy(p->pTriMeshData);
    Memory::Free(p);
}

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::GetObjectStaticGeom(uint32 iID) const
{
    ODEStaticGeom* const* p = oObjectGeoms.Get(iID);
    return p ? *p : nullptr;
}

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::GetTerrainStaticGeom(uint32 iChunk) const
{
    ODEStaticGeom* const* p = oTerrainGeoms.Get(iChunk);
    return p ? *p : nullptr;
}

//------------------------------------------------------------------------------
// Object geoms
//------------------------------------------------------------------------------
void SceneDynamicsManager::CreateObjectStaticGeom(Object* pObject)
{
    const uint32 kBoth = Object::kTypeShape | Object::kTypeCollider;
    if (!pObject || (pObject->GetType() & kBoth) != kBoth || !pSpace) return;
    ObjectColliderAttributes* pCollider = ColliderOf(pObject);
    if (!pCollider) return;
    // This has to happen before the mutex is taken below, since RemoveObjectStaticGeom takes it
    // itself. Without it a second call would add a second set of geoms beside the first.
    if (pCollider->GetSceneStaticGeomIDCount()) RemoveObjectStaticGeom(pObject);
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    if (!pMesh) return;

    ScopedLock oLock(oMutex);
    Vertices aVertices;
    Indices aIndices;
    for (uint32 k = 0; k < pMesh->GetSubsetCount(); k++)
    {
        GFXMeshSubset* pSubset = pMesh->GetSubsetAt(k);
        if (!pSubset) continue;
        if (pSubset->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTriangleList)
        {
            Log::Warning(Log::kCategoryDebug,
                         "Cannot build collision mesh from non triangle mesh primitives");
            continue;
        }
        if (!ReadSubset(pSubset, pObject->GetTransform(), aVertices, aIndices)) continue;
        uint32 iBroken = 0;
        // A subset flagged as free of null-area polygons skips the area test; its indices and
        // corners are still checked.
        const bool bChecked = (pSubset->GetFlags() & GFXMeshSubset::kFlagNoNullAreaPolygons) != 0;
        const uint32 iNull = DropBadTriangles(aVertices, aIndices, bChecked, iBroken);
        if (iNull)
            Log::WarningF(Log::kCategoryNone,
                          "%d null area polygon(s) detected in collision mesh '%s' : ignored.", (int)iNull,
                          MeshName(pMesh));
        if (iBroken)
            Log::WarningF(
                Log::kCategoryLoadSave,
                "%u triangle(s) of collision mesh '%s' lie outside the world or its vertices : ignored.",
                iBroken, MeshName(pMesh));
        if (aIndices.IsEmpty()) continue;

        ODEStaticGeom* p = nullptr;
        if (!QEL_ALLOC(p, true, 13) || !p) continue;
        p->pOwner = pObject;
        // The subset's number is kept rather than a running count of geoms, because skipped
        // subsets leave gaps. If subset 0 is made of lines and subset 1 of triangles, the only
        // geom has index 1, and SurfaceIDOf reads material 1.
        p->iIndex = k;
        if (!BuildStaticGeom(p, aVertices, aIndices))
        {
            DestroyStaticGeom(p);
            continue;
        }
        PlaceGeom(p->pGeom, pObject);
        // The geom's user data leads from the geom back to its object. Terrain geoms are given
        // none.
        dGeomSetData(p->pGeom, pObject);
        const uint32 iID = NextStaticGeomID();
        if (!oObjectGeoms.Add(iID, p))
        {
            DestroyStaticGeom(p);
            continue;
        }
        // One reference is taken for each geom filed, after the last step that can fail, and
        // RemoveObjectStaticGeomLocked gives back one for each ID. The reference, the count and
        // the collider's list must change together: an object with three geoms holds three
        // references, three counts and three IDs.
        pObject->AddRef();
        iObjectGeomCount.fetch_add(1, std::memory_order_release);
        pCollider->AddSceneStaticGeomID(iID);
    }
}

void SceneDynamicsManager::RemoveObjectStaticGeom(Object* pObject)
{
    if (!pObject || !(pObject->GetType() & Object::kTypeCollider) || !ColliderOf(pObject)) return;
    // The object may go with the last reference its geoms held: it is let go
    // once the mutex is free again.
    pObject->AddRef();
    {
        ScopedLock oLock(oMutex);
        RemoveObjectStaticGeomLocked(pObject);
    }
    pObject->Release();
}

// The caller holds the mutex, has checked that the collider exists, and keeps a reference of its
// own, because the Release calls in the loop may give back all those of the geoms. The loop ends
// because each pass takes the first ID off the collider's list.
void SceneDynamicsManager::RemoveObjectStaticGeomLocked(Object* pObject)
{
    ObjectColliderAttributes* pCollider = ColliderOf(pObject);
    while (pCollider->GetSceneStaticGeomIDCount())
    {
        const uint32 iID = pCollider->GetSceneStaticGeomIDAt(0);
        uint32 i = 0;
        if (oObjectGeoms.SearchIndex(iID, i))
        {
            if (ODEStaticGeom* p = oObjectGeoms.GetAt(i))
            {
                DestroyStaticGeom(p);
                iObjectGeomCount.fetch_sub(1, std::memory_order_release);
            }
            oObjectGeoms.RemoveAt(i);
        }
        pCollider->RemoveSceneStaticGeomID(iID);
        pObject->Release();
    }
}

void SceneDynamicsManager::DestroyLeftoverObjectGeoms()
{
    // From the end of the sorted table, so that no removal moves the rest.
    while (oObjectGeoms.GetCount())
    {
        const uint32 iLast = oObjectGeoms.GetCount() - 1;
        const uint32 iID = oObjectGeoms.GetKeyAt(iLast);
        ODEStaticGeom* p = oObjectGeoms.GetAt(iLast);
        oObjectGeoms.RemoveAt(iLast);
        if (!p) continue;
        // The owner is read out before the record is freed. Its Release comes last, since it may
        // destroy the object and the collider attributes with it.
        Object* pOwner = p->pOwner;
        DestroyStaticGeom(p);
        iObjectGeomCount.fetch_sub(1, std::memory_order_release);
        if (!pOwner) continue;
        if (ObjectColliderAttributes* pCollider = ColliderOf(pOwner)) pCollider->RemoveSceneStaticGeomID(iID);
        pOwner->Release();
    }
    oObjectGeoms.RemoveAll(true);
}

void SceneDynamicsManager::UpdateStaticGeom(uint32 iID)
{
    ScopedLock oLock(oMutex);
    ODEStaticGeom** p = oObjectGeoms.Get(iID);
    if (p && *p && (*p)->pOwner) PlaceGeom((*p)->pGeom, (*p)->pOwner);
}

// A disabled geom keeps its record, its ID and its placement. The casts pass over it and the
// library leaves it out of its collision pass, so it can be enabled again without a rebuild.
void SceneDynamicsManager::EnableStaticGeom(uint32 iID, bool bOn)
{
    ScopedLock oLock(oMutex);
    ODEStaticGeom** p = oObjectGeoms.Get(iID);
    if (!p || !*p) return;
    if (bOn)
        dGeomEnable((*p)->pGeom);
    else
        dGeomDisable((*p)->pGeom);
}

//------------------------------------------------------------------------------
// Terrain geoms
//------------------------------------------------------------------------------
void SceneDynamicsManager::CreateTerrainStaticGeom(uint32 iChunk)
{
    const Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!pTerrain || !(pTerrain->GetFlags() & Terrain::kFlagCollisionGeometry) || !pSpace) return;
    if (iChunk >= pTerrain->GetChunkCount()) return;
    // The former geom goes before the chunk is examined, so a chunk refused further down ends with
    // no geom rather than an outdated one. The call takes the mutex itself and so stands before
    // the lock.
    RemoveTerrainStaticGeom(iChunk);
    ScopedLock oLock(oMutex);

    const TerrainChunk& oChunk = *pTerrain->GetChunkAt(iChunk);
    const TerrainGeometryMap& oMap = oChunk.GetGeometryMap();
    const uint32 n = oMap.GetSize();
    // Fewer than two samples a side make no quad (and no spacing).
    if (n < 2) return;
    const Vector3 vPosition = oChunk.GetObject()
                                  ? oChunk.GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal)
                                  : Vector3();
    const Box& oBox = oChunk.GetBoundingBox();
    // Spacing in floating point: a chunk narrower than its sample count, or
    // of a width that is no whole number, still spreads its samples over
    // its whole width.
    const float fSpacing = std::fabs(oBox.oMax.x - oBox.oMin.x) / (float)(n - 1);
    // The samples are laid out around the chunk's own origin, and the geom's position moves them
    // into the world. For 5 samples over a width of 8 the spacing is 2 and the origin -4, so they
    // stand at -4, -2, 0, 2 and 4.
    const float fOrigin = -fSpacing * (float)((n - 1) / 2);
    // Written as a negated comparison so that an extent that is not a number is refused as well.
    if (!ODEValues::IsInWorld(vPosition) ||
        !(std::fabs(fOrigin) + fSpacing * (float)n <= ODEValues::kWorldLimit))
    {
        Log::WarningF(Log::kCategoryGame, "Terrain chunk %u lies beyond the world: no collision geometry",
                      iChunk);
        return;
    }

    Vertices aVertices;
    Indices aIndices;
    // Each quad takes two triangles, six indices. With 3 samples a side that makes 9 vertices and
    // 4 quads, 24 indices.
    if (!aVertices.Reserve(n * n) || !aIndices.Reserve((n - 1) * (n - 1) * 6)) return;
    for (uint32 z = 0; z < n; z++)
    {
        for (uint32 x = 0; x < n; x++)
        {
            const float h = oMap.GetHeight((uint8)z, (uint8)x);
            const Vector3 v(fOrigin + (float)x * fSpacing, h, fOrigin + (float)z * fSpacing);
            // One bad height refuses the whole chunk, unlike object meshes, where only the
            // triangles concerned are dropped.
            if (!ODEValues::IsInWorld(v))
            {
                Log::WarningF(Log::kCategoryGame,
                              "Terrain chunk %u has a height beyond the world: no collision geometry",
                              iChunk);
                return;
            }
            aVertices.Add(v);
        }
    }
    for (uint32 x = 0; x + 1 < n; x++)
    {
        for (uint32 z = 0; z + 1 < n; z++)
        {
            auto v = [n](uint32 zz, uint32 xx) { return (int)(zz * n + xx); };
            // Both triangles share the diagonal from (z, x) to (z + 1, x + 1) and are wound so
            // that their normals point up, along +y. With 3 samples a side the first quad gives 0,
            // 4, 1 and 4, 0, 3. Changing the order of the corners would turn the normals over.
            const int aQuad[6] = {v(z, x),         v(z + 1, x + 1), v(z, x + 1),
                                  v(z + 1, x + 1), v(z, x),         v(z + 1, x)};
            for (int i : aQuad) aIndices.Add(i);
        }
    }

    ODEStaticGeom* p = nullptr;
    if (!QEL_ALLOC(p, true, 13) || !p) return;
    p->iIndex = iChunk;
    // The record is filed only once its geom exists, and a failure of either step destroys it
    // whole. Its owner stays null, so no object reference is involved.
    if (!BuildStaticGeom(p, aVertices, aIndices) || !oTerrainGeoms.Add(iChunk, p))
    {
        DestroyStaticGeom(p);
        return;
    }
    // The geom is placed while the mutex is still held, so no cast under the lock finds it at the
    // world's origin. Only the translation of the chunk's object is used.
    dGeomSetPosition(p->pGeom, vPosition.x, vPosition.y, vPosition.z);
}

void SceneDynamicsManager::RemoveTerrainStaticGeom(uint32 iChunk)
{
    ScopedLock oLock(oMutex);
    uint32 i = 0;
    if (!oTerrainGeoms.SearchIndex(iChunk, i)) return;
    if (ODEStaticGeom* p = oTerrainGeoms.GetAt(i)) DestroyStaticGeom(p);
    oTerrainGeoms.RemoveAt(i);
}

void SceneDynamicsManager::ODERebuildSceneStaticGeom()
{
    const Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!pWorld || !pSpace || !pTerrain) return;
    // The mutex is taken and released for each chunk, so another thread's cast can come between
    // two chunks and find some rebuilt and others not yet.
    for (uint32 i = 0; i < pTerrain->GetChunkCount(); i++) CreateTerrainStaticGeom(i);
}

void SceneDynamicsManager::ODEClearSceneStaticGeom()
{
    while (oTerrainGeoms.GetCount()) RemoveTerrainStaticGeom(oTerrainGeoms.GetKeyAt(0));
    oTerrainGeoms.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Ray casts
//------------------------------------------------------------------------------
template <typename Filter>
bool SceneDynamicsManager::LaunchNearestRay(const StaticGeomTable& oTable, const Ray3& oRay,
                                            Filter&& fnFilter, const ODEStaticGeom*& pHit, Vector3& vPoint,
                                            Vector3& vNormal, float& fDistance)
{
    if (!pRay || oTable.GetCount() == 0) return false;
    double d[3];
    double fClipped = 0.0;
    if (!ClipRayToWorld(oRay.oOrigin, oRay.oEnd, d, fClipped)) return false;
    ScopedLock oLock(oMutex);
    dGeomRaySet(pRay, oRay.oOrigin.x, oRay.oOrigin.y, oRay.oOrigin.z, d[0], d[1], d[2]);
    dGeomRaySetLength(pRay, fClipped);
    // Only one contact is asked for from each geom, so the closest-hit mode is what makes it the
    // nearest triangle of that mesh; the loop then compares the meshes with each other. With
    // culling off, triangles are hit from either side.
    dGeomRaySetClosestHit(pRay, 1);
    dGeomRaySetFirstContact(pRay, 0);
    dGeomRaySetBackfaceCull(pRay, 0);
    dReal aRayBox[6];
    dGeomGetAABB(pRay, aRayBox);
    // Without a hit the distance holds the whole length asked for.
    fDistance = oRay.GetLength();
    float fBest = (float)fClipped;
    pHit = nullptr;
    for (uint32 i = 0; i < oTable.GetCount(); i++)
    {
        const ODEStaticGeom* p = oTable.GetAt(i);
        if (!p || !p->pGeom || !dGeomIsEnabled(p->pGeom) || !fnFilter(*p)) continue;
        dReal aBox[6];
        dGeomGetAABB(p->pGeom, aBox);
        if (BoxesApart(aRayBox, aBox)) continue;
        dContactGeom c;
        // For a ray the contact's depth is the distance from its origin to the hit. On a segment
        // of length 10, hits at 7.5, 3 and 3 bring fBest from 10 to 7.5 and then to 3; the last is
        // not nearer, so of equal hits the one earlier in the table stays.
        if (dCollide(pRay, p->pGeom, 1, &c, sizeof(dContactGeom)) > 0 && c.depth < fBest)
        {
            pHit = p;
            vPoint = ODEValues::ToVector(c.pos);
            vNormal = ODEValues::ToVector(c.normal);
            fBest = (float)c.depth;
        }
    }
    RestRay(pRay);
    if (pHit) fDistance = fBest;
    return pHit != nullptr;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeom(const Ray3& oRay, Object*& pObject, Vector3& vPoint,
                                                       Vector3& vNormal, float& fDistance, uint8& iSurfaceID)
{
    const ODEStaticGeom* pHit = nullptr;
    if (!LaunchNearestRay(
            oObjectGeoms, oRay, [](const ODEStaticGeom&) { return true; }, pHit, vPoint, vNormal, fDistance))
        return false;
    // The object is handed out without a reference added, so a caller that keeps it must take its
    // own. The record is read after the cast has released the mutex, which relies on these casts
    // and the changes of geometry sharing one thread.
    pObject = pHit->pOwner;
    // SurfaceIDOf writes nothing when there is no material, so the 0 has to be set first.
    iSurfaceID = 0;
    SurfaceIDOf(*pHit, iSurfaceID);
    return true;
}

bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomWithSurfaceID(const Ray3& oRay, Object*& pObject,
                                                                    Vector3& vPoint, Vector3& vNormal,
                                                                    float& fDistance, uint8 iSurfaceID)
{
    const ODEStaticGeom* pHit = nullptr;
    auto fnSurface = [iSurfaceID](const ODEStaticGeom& o)
    {
        uint8 i = 0;
        // A subset without a material never matches, not even when 0 is asked for, although the
        // unfiltered cast reports 0 for it.
        return SurfaceIDOf(o, i) && i == iSurfaceID;
    };
    if (!LaunchNearestRay(oObjectGeoms, oRay, fnSurface, pHit, vPoint, vNormal, fDistance)) return false;
    pObject = pHit->pOwner;
    return true;
}

bool SceneDynamicsManager::LaunchRayOnTerrainStaticGeom(const Ray3& oRay, uint32& iChunk, Vector3& vPoint,
                                                        Vector3& vNormal, float& fDistance, uint8& iSurfaceID)
{
    const ODEStaticGeom* pHit = nullptr;
    if (!LaunchNearestRay(
            oTerrainGeoms, oRay, [](const ODEStaticGeom&) { return true; }, pHit, vPoint, vNormal, fDistance))
        return false;
    iChunk = pHit->iIndex;
    iSurfaceID = 0;
    return true;
}

// Takes no lock itself, so that one hold of LockDynamics can cover many casts. It uses the second
// ray geom, leaving the nearest casts' ray alone, and stops at the first mesh hit.
bool SceneDynamicsManager::LaunchRayOnObjectStaticGeomFast(const Vector3& vOrigin, const Vector3& vDirection,
                                                           float fLength, Vector3& vPoint, Vector3& vNormal)
{
    if (!pFastRay || oObjectGeoms.GetCount() == 0) return false;
    // A length over the limit is refused here, not cut as in the nearest casts. The negated
    // comparisons also turn away a length that is not a number.
    if (!ODEValues::IsInWorld(vOrigin) || !ODEValues::IsUsableAxis(vDirection) || !(fLength >= 0.0f) ||
        !(fLength <= ODEValues::kWorldLimit))
        return false;
    dGeomRaySet(pFastRay, vOrigin.x, vOrigin.y, vOrigin.z, vDirection.x, vDirection.y, vDirection.z);
    dGeomRaySetLength(pFastRay, fLength);
    // The reverse of the nearest casts' settings: the library may stop at the first triangle it
    // finds, so the point can lie behind another surface of the same mesh.
    dGeomRaySetClosestHit(pFastRay, 0);
    dGeomRaySetFirstContact(pFastRay, 1);
    dGeomRaySetBackfaceCull(pFastRay, 0);
    dReal aRayBox[6];
    dGeomGetAABB(pFastRay, aRayBox);
    bool bHit = false;
    for (uint32 i = 0; i < oObjectGeoms.GetCount() && !bHit; i++)
    {
        const ODEStaticGeom* p = oObjectGeoms.GetAt(i);
        if (!p || !p->pGeom || !dGeomIsEnabled(p->pGeom)) continue;
        dReal aBox[6];
        dGeomGetAABB(p->pGeom, aBox);
        if (BoxesApart(aRayBox, aBox)) continue;
        dContactGeom c;
        // The low bits of the flags hold the number of contacts wanted, here 1;
        // CONTACTS_UNIMPORTANT tells the library that any contact will do.
        if (dCollide(pFastRay, p->pGeom, 1 | CONTACTS_UNIMPORTANT, &c, sizeof(dContactGeom)) > 0)
        {
            vPoint = ODEValues::ToVector(c.pos);
            vNormal = ODEValues::ToVector(c.normal);
            bHit = true;
        }
    }
    RestRay(pFastRay);
    return bHit;
}

//------------------------------------------------------------------------------
// The particles' queries
//------------------------------------------------------------------------------
namespace
{
SceneDynamicsManager* ManagerOf(Scene* pScene)
{
    return pScene ? pScene->GetDynamicsManager() : nullptr;
}
bool ParticlesHaveTerrain(Scene* pScene)
{
    return pScene && pScene->GetTerrain();
}
bool ParticlesGetTerrainHeightAndNormal(Scene* pScene, float x, float z, float& fHeight, Vector3& vNormal)
{
    const Terrain* p = pScene ? pScene->GetTerrain() : nullptr;
    return p && p->GetHeightAndNormal(x, z, fHeight, vNormal);
}
bool ParticlesHaveColliders(Scene* pScene)
{
    SceneDynamicsManager* p = ManagerOf(pScene);
    return p && p->HasObjectStaticGeoms();
}
// Does nothing when the scene has no manager, so the unlock must be given the same scene as the
// lock, with its manager unchanged in between.
void ParticlesLockDynamics(Scene* pScene, bool bLock)
{
    if (SceneDynamicsManager* p = ManagerOf(pScene)) p->LockDynamics(bLock);
}
// The caller must hold the lock through ParticlesLockDynamics. The hit point is found but not
// passed on; the particles get only the normal.
bool ParticlesLaunchRay(Scene* pScene, const Vector3& vOrigin, const Vector3& vDirection, float fLength,
                        Vector3& vNormal)
{
    SceneDynamicsManager* p = ManagerOf(pScene);
    Vector3 vPoint;
    return p && p->LaunchRayOnObjectStaticGeomFast(vOrigin, vDirection, fLength, vPoint, vNormal);
}
// The functions are matched to the structure's members by position, so their order here must
// follow its declaration.
const GFXParticleSceneQueries oParticleSceneQueries = {ParticlesHaveTerrain, ParticlesGetTerrainHeightAndNormal,
                                                       ParticlesHaveColliders, ParticlesLockDynamics,
                                                       ParticlesLaunchRay};
} // namespace

// The table is a constant that lives as long as the program, so the pointer may be kept and
// belongs to no manager.
const GFXParticleSceneQueries* SceneDynamicsManager::GetParticleSceneQueries()
{
    return &oParticleSceneQueries;
}

} // namespace EngineCore
} // namespace Torvane
