//------------------------------------------------------------------------------
// Meshes: subsets, bounds, searches and the "msh" file.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Holds a mesh's geometry as an array of subsets that the mesh owns, and measures, edits,
// searches, saves and loads it. Load and Copy fill the array through CreateSubset, and the destroy
// methods free its entries. Both searches read triangles through LockTriangles, Corners and
// UnlockTriangles, in that order. The ray search trusts the stored sphere and the box search the
// subsets' boxes, so bounds have to be recomputed after geometry changes. Save and Load share one
// field order, and a change to either must be matched in the other.
const uint8 kMemoryCategory = 14;
// The box starts inside out, minimum at plus this value and maximum at minus it, so the first
// Extend replaces both ends.
const float kBoxStart = 9999999.0f;
// The smallest subset record: flags, primitive type and an old-form empty
// vertex-buffer record.
const uint32 kSmallestSubsetRecord = 4 + 4 + 6;

using VB = GFXVertexBuffer;

// The buffer must be locked for reading and v must be below its vertex count, as neither is
// checked here.
Vector3 PositionOf(const VB* p, uint32 v)
{
    Vector3 o;
    // Copies the three floats x, y and z. With a stride of 32 and a position offset of 0, vertex 3
    // is read from byte 96.
    memcpy(&o.x, p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(VB::kComponentPosition), 12);
    return o;
}

// A subset's buffers read-locked for a walk over its triangles; false (and
// nothing locked) when the subset cannot take part.
bool LockTriangles(const GFXMeshSubset* s, uint32& n)
{
    VB* pV = s->GetVB();
    GFXIndexBuffer* pI = s->GetIB();
    // The walk takes corners in threes, which suits a triangle list but not strips or lines.
    if (s->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTriangleList || !pV ||
        !pV->HasComponent(VB::kComponentPosition))
        return false;
    // Corners uses the indices unchecked, so one beyond the vertex count would read past the
    // vertex data.
    if (pI && !pI->IndicesFitVertexCount(pV->GetVertexCount())) return false;
    if (!pV->Lock(VB::kLockModeRead, 0, 0)) return false;
    if (pI && !pI->Lock(GFXIndexBuffer::kLockModeRead, 0, 0))
    {
        // Gives back the vertex lock, since the caller does not call UnlockTriangles after a false
        // result.
        pV->Unlock();
        return false;
    }
    // This counts corners, not triangles: 36 indices mean 12 triangles. Without an index buffer
    // the vertices themselves are taken in order.
    n = pI ? pI->GetCount() : pV->GetVertexCount();
    return true;
}

// Call once after a successful LockTriangles. The buffers are fetched from the subset again, so
// they must not be replaced in between.
void UnlockTriangles(const GFXMeshSubset* s)
{
    if (s->GetIB()) s->GetIB()->Unlock();
    s->GetVB()->Unlock();
}

// i is the place of the triangle's first corner, and callers keep i + 3 within the count from
// LockTriangles. Without an index buffer that place is the vertex number.
void Corners(const GFXMeshSubset* s, uint32 i, Vector3& a, Vector3& b, Vector3& c)
{
    const GFXIndexBuffer* pI = s->GetIB();
    const VB* pV = s->GetVB();
    a = PositionOf(pV, pI ? pI->GetIndex(i) : i);
    b = PositionOf(pV, pI ? pI->GetIndex(i + 1) : i + 1);
    c = PositionOf(pV, pI ? pI->GetIndex(i + 2) : i + 2);
}

} // namespace

GFXMesh::GFXMesh()
    : Resource(kTypeMesh), iMeshFlags(0), oBoundingSphere(Vector3(0, 0, 0), 0.0f),
      oBoundingBox(Vector3(0, 0, 0), Vector3(0, 0, 0)), pSkeleton(nullptr)
{
    AddFlags(kFlagCanBeSaved);
}

GFXMesh::~GFXMesh()
{
    // A script handle the running AI call holds on this mesh must read as
    // invalid from now on, not as freed memory.
    if (Game* pGame = Kernel::GetInstance()->GetCurrentGame())
        if (AIStack* pStack = pGame->GetAIStack()) pStack->InvalidateTemporaryHandles(this);
    DestroyAllSubsets();
    SetSkeleton(nullptr);
}

bool GFXMesh::Create(GFXMesh** ppMesh)
{
    *ppMesh = nullptr;
    if (!QEL_ALLOC(*ppMesh, true, kMemoryCategory) || !*ppMesh)
    {
        Log::Error(0, "Not enougth memory to allocate mesh.");
        return false;
    }
    return true;
}

// Frees the mesh when the last reference goes, so a caller must not touch it after giving up its
// own.
void GFXMesh::Release()
{
    if (--iRefCount > 0) return;
    GFXMesh* p = this;
    Memory::Free(p);
}

// Adds the subsets' share to what the base class counts; the system memory sum below works the
// same way.
uint32 GFXMesh::ComputeDeviceMemoryUsed()
{
    uint32 n = Resource::ComputeDeviceMemoryUsed();
    for (uint32 i = 0; i < aSubsets.GetCount(); i++) n += aSubsets[i]->ComputeDeviceMemoryUsed();
    return n;
}

uint32 GFXMesh::ComputeSystemMemoryUsed()
{
    uint32 n = Resource::ComputeSystemMemoryUsed();
    for (uint32 i = 0; i < aSubsets.GetCount(); i++) n += aSubsets[i]->ComputeSystemMemoryUsed();
    return n;
}

//------------------------------------------------------------------------------
// Subsets and skeleton
//------------------------------------------------------------------------------
GFXMeshSubset* GFXMesh::CreateSubset()
{
    GFXMeshSubset* p = nullptr;
    if (!QEL_ALLOC(p, true, kMemoryCategory)) return nullptr;
    // A negative result means the array did not take the subset. It is freed here because nothing
    // else would own it.
    if (aSubsets.Add(p) < 0)
    {
        Memory::Free(p);
        return nullptr;
    }
    return p;
}

// An index out of range is ignored. Pointers to the subset obtained earlier are dead after this
// call.
void GFXMesh::DestroySubsetAt(uint32 iIndex)
{
    if (iIndex >= aSubsets.GetCount()) return;
    GFXMeshSubset* p = aSubsets[iIndex];
    Memory::Free(p);
    aSubsets.RemoveAt(iIndex);
}

void GFXMesh::DestroyAllSubsets()
{
    for (uint32 i = 0; i < aSubsets.GetCount(); i++)
    {
        GFXMeshSubset* p = aSubsets[i];
        Memory::Free(p);
    }
    // The array still holds freed pointers until this line, so nothing may read it between the
    // loop and here.
    aSubsets.RemoveAll(true);
}

void GFXMesh::SetSkeleton(GFXSkeleton* pNewSkeleton)
{
    // Without this test, setting the same skeleton again could release its last reference before
    // AddRef is reached.
    if (pNewSkeleton == pSkeleton) return;
    if (pSkeleton) pSkeleton->Release();
    pSkeleton = pNewSkeleton;
    if (pSkeleton)
    {
        pSkeleton->AddRef();
        iMeshFlags |= kFlagSkinned;
        // Maps the joints of the subsets present now. One created later is not mapped by this
        // call, which is why Load links the skeleton after reading its subsets.
        for (uint32 i = 0; i < aSubsets.GetCount(); ++i) aSubsets[i]->ComputeInfluencingJointsIndices(pSkeleton);
    }
    else
    {
        iMeshFlags &= ~kFlagSkinned;
    }
}

//------------------------------------------------------------------------------
// Bounds and whole-mesh operations
//------------------------------------------------------------------------------
void GFXMesh::ComputeBoundingVolumes()
{
    if (aSubsets.GetCount() == 0) Log::WarningF(0, "Mesh '%s' has no subsets", GetName().GetBuffer());
    Box o(Vector3(kBoxStart, kBoxStart, kBoxStart), Vector3(-kBoxStart, -kBoxStart, -kBoxStart));
    // The radius never falls below this, even for a mesh without vertices or with all of them at
    // the origin.
    float fRadius = 0.01f;
    for (uint32 i = 0; i < aSubsets.GetCount(); i++)
    {
        GFXMeshSubset* s = aSubsets[i];
        if (s->ComputeBoundingBox())
        {
            o.Extend(s->GetBoundingBox().oMin);
            o.Extend(s->GetBoundingBox().oMax);
        }
        VB* pV = s->GetVB();
        if (!pV || !pV->HasComponent(VB::kComponentPosition) || !pV->Lock(VB::kLockModeRead, 0, 0)) continue;
        for (uint32 v = 0; v < pV->GetVertexCount(); v++)
        {
            // The sphere is centred on the origin, not on the box, so its radius is the greatest
            // distance from the origin: vertices (3, 4, 0) and (1, 0, 0) give 5.
            const float d = PositionOf(pV, v).GetLength();
            if (d > fRadius) fRadius = d;
        }
        pV->Unlock();
    }
    oBoundingBox = o;
    oBoundingSphere = Sphere(Vector3(0, 0, 0), fRadius);
    SetModified(true);
}

bool GFXMesh::Copy(const GFXMesh* pOther)
{
    // Copying a mesh onto itself would destroy the source subsets in the next step.
    if (!pOther || pOther == this) return false;
    DestroyAllSubsets();
    SetSkeleton(nullptr);
    // The skeleton link is not copied, so the flag that stands for it is cleared too.
    iMeshFlags = pOther->iMeshFlags & ~kFlagSkinned;
    oBoundingSphere = pOther->oBoundingSphere;
    oBoundingBox = pOther->oBoundingBox;
    for (uint32 i = 0; i < pOther->aSubsets.GetCount(); i++)
    {
        GFXMeshSubset* s = CreateSubset();
        // The subsets copied so far stay in this mesh when it fails here.
        if (!s) return false;
        s->Copy(pOther->aSubsets[i]);
    }
    return true;
}

bool GFXMesh::Optimize()
{
    for (uint32 i = 0; i < aSubsets.GetCount(); i++)
    {
        GFXMeshSubset* s = aSubsets[i];
        if (!s->GetVB()) continue;
        s->GetVB()->OptimizeSkinningData(4);
        // OptimizeIB needs an index buffer to work on, so a subset without one gets it first.
        if (!s->GetIB()) s->BuildIB();
        s->OptimizeIB();
        s->RemoveUnusedInfluencingJoints();
    }
    SetModified(true);
    return true;
}

template <typename F>
bool GFXMesh::ForEachSubset(F&& fn)
{
    bool bOk = true;
    // fn stands before bOk so that it runs for every subset even after a failure; the other way
    // round, && would skip the rest. An empty mesh gives true.
    for (uint32 i = 0; i < aSubsets.GetCount(); i++) bOk = fn(aSubsets[i]) && bOk;
    SetModified(true);
    return bOk;
}

bool GFXMesh::AverageNormals()
{
    return ForEachSubset([](GFXMeshSubset* s) { return s->AverageNormals(); });
}

bool GFXMesh::ComputeAverageNormals()
{
    return ForEachSubset([](GFXMeshSubset* s) { return s->ComputeAverageNormals(); });
}

bool GFXMesh::ComputeNormals()
{
    return ForEachSubset([](GFXMeshSubset* s) { return s->ComputeNormals(); });
}

bool GFXMesh::ComputeTexCoordsCylindrical(float f)
{
    return ForEachSubset([f](GFXMeshSubset* s) { return s->ComputeTexCoordsCylindrical(f); });
}

bool GFXMesh::ComputeTexCoordsSpherical(float f)
{
    return ForEachSubset([f](GFXMeshSubset* s) { return s->ComputeTexCoordsSpherical(f); });
}

bool GFXMesh::ComputeTexCoordsPlanar(float f)
{
    return ForEachSubset([f](GFXMeshSubset* s) { return s->ComputeTexCoordsPlanar(f); });
}

bool GFXMesh::ComputeTexCoordsCubic(float f)
{
    return ForEachSubset([f](GFXMeshSubset* s) { return s->ComputeTexCoordsCubic(f); });
}

//------------------------------------------------------------------------------
// Searches
//------------------------------------------------------------------------------
bool GFXMesh::SearchIntersectingSubsets(const Ray3& oRay, Array<uint32>& aOut, Array<float>* pDistances,
                                        Array<uint32>* pTriangles, bool bCull) const
{
    // A cheap first test. A sphere that is out of date can hide triangles the ray would hit.
    if (!oRay.Intersect(oBoundingSphere)) return false;
    bool bResult = false;
    for (uint32 s = 0; s < aSubsets.GetCount(); s++)
    {
        const GFXMeshSubset* p = aSubsets[s];
        uint32 n = 0;
        if (!LockTriangles(p, n)) continue;
        // Left-over corners are ignored: n = 8 gives triangles at 0 and 3 and drops the last two.
        for (uint32 i = 0; i + 3 <= n; i += 3)
        {
            Vector3 a, b, c;
            Corners(p, i, a, b, c);
            float fDistance = 0.0f;
            if (!oRay.Intersect(a, b, c, fDistance, bCull)) continue;
            // With distances or triangles asked for, the subset index is added once per hit, so
            // entries at the same place belong together. Results are appended in walking order,
            // not sorted by distance.
            aOut.Add(s);
            bResult = true;
            // With neither list wanted, one hit settles the subset. The break leaves just the
            // inner loop, so the unlock below still runs.
            if (!pDistances && !pTriangles) break;
            if (pDistances) pDistances->Add(fDistance);
            if (pTriangles) pTriangles->Add(i / 3);
        }
        UnlockTriangles(p);
    }
    return bResult;
}

bool GFXMesh::SearchIntersectingTriangles(const Box& oBox, Array<Vector3>& aPositions) const
{
    bool bResult = false;
    for (uint32 s = 0; s < aSubsets.GetCount(); s++)
    {
        const GFXMeshSubset* p = aSubsets[s];
        const Box& b = p->GetBoundingBox();
        // Boxes that merely touch count as overlapping: x ranges 0 to 1 and 1 to 2 pass.
        const bool bOverlap = b.oMin.x <= oBox.oMax.x && b.oMax.x >= oBox.oMin.x && b.oMin.y <= oBox.oMax.y &&
                              b.oMax.y >= oBox.oMin.y && b.oMin.z <= oBox.oMax.z && b.oMax.z >= oBox.oMin.z;
        uint32 n = 0;
        // The overlap is tested first, so a subset that is ruled out is never locked and needs no
        // unlock.
        if (!bOverlap || !LockTriangles(p, n)) continue;
        for (uint32 i = 0; i + 3 <= n; i += 3)
        {
            Vector3 a, bb, c;
            Corners(p, i, a, bb, c);
            if (!oBox.Intersect(a, bb, c)) continue;
            aPositions.Add(a);
            aPositions.Add(bb);
            aPositions.Add(c);
            bResult = true;
        }
        UnlockTriangles(p);
    }
    return bResult;
}

//------------------------------------------------------------------------------
// The file
//------------------------------------------------------------------------------
bool GFXMesh::Save()
{
    // A subset that could not be written would leave a cut file: refuse
    // before anything is opened, so the file on disk stays as it was (the
    // write itself replaces it whole, through the safe-save helper).
    for (uint32 i = 0; i < aSubsets.GetCount(); i++)
    {
        if (!aSubsets[i]->IsSavable())
        {
            Log::WarningF(3, "Could not save subset %u of mesh '%s'", i, GetName().GetBuffer());
            return false;
        }
    }
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << iMeshFlags;
    // Refreshes the bounds just before they are written. It also marks the mesh modified, so that
    // mark is cleared after this.
    ComputeBoundingVolumes();
    oFile << oBoundingSphere.oCenter << oBoundingSphere.fRadius << oBoundingBox.oMin << oBoundingBox.oMax;
    oFile << aSubsets.GetCount();
    for (uint32 i = 0; i < aSubsets.GetCount(); i++)
    {
        aSubsets[i]->Save(oFile);
    }
    // The flag decides whether a name follows the subsets, and Load tests the same flag. An empty
    // name keeps the layout intact when the flag is set without a skeleton.
    if (iMeshFlags & kFlagSkinned) oFile << (pSkeleton ? pSkeleton->GetNameForSave() : String());
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

bool GFXMesh::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;
    oFile >> iMeshFlags;
    // The sphere is stored from version 3 and the box from version 9; reading either from an older
    // file would shift all later fields.
    if (iVersion >= 3) oFile >> oBoundingSphere.oCenter >> oBoundingSphere.fRadius;
    if (iVersion >= 9) oFile >> oBoundingBox.oMin >> oBoundingBox.oMax;
    uint32 iCount = 0;
    oFile >> iCount;
    DestroyAllSubsets();
    // The sizes are compared first because an unsigned subtraction would wrap if the cursor were
    // past the end.
    const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    // With 100 bytes left, 7 subsets of at least 14 bytes pass (98) and 8 do not (112). The
    // product is taken in 64 bits, as 306783379 * 14 would wrap to 10 in 32.
    if (oFile.GetCursor() > oFile.GetSize() || (uint64)iCount * kSmallestSubsetRecord > iLeft)
    {
        Log::WarningF(3, "Mesh '%s' lists %u subsets that its file cannot hold", GetName().GetBuffer(), iCount);
        oFile.Close();
        return false;
    }
    // Comes after the check, so a damaged count cannot ask for a huge array.
    aSubsets.Reserve(iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        GFXMeshSubset* s = CreateSubset();
        if (!s || !s->Load(oFile, iVersion))
        {
            Log::WarningF(3, "Could not load subset %u of mesh '%s'", i, GetName().GetBuffer());
            oFile.Close();
            return false;
        }
    }
    if (iMeshFlags & kFlagSkinned)
    {
        String sSkeleton;
        oFile.GetSecureString(sSkeleton, 1024);
        // Cleared until a skeleton is really found; SetSkeleton sets it again. A missing skeleton
        // thus leaves an unskinned mesh and does not fail the load.
        iMeshFlags &= ~kFlagSkinned;
        if (!sSkeleton.IsEmpty())
        {
            ResourceFactory* pFactory = GetFactory();
            Resource* p = pFactory ? pFactory->GetResource(kTypeSkeleton, Kernel::GetInstance()->GetPackName() + sSkeleton)
                                   : nullptr;
            if (p && p->GetType() == kTypeSkeleton)
                SetSkeleton(static_cast<GFXSkeleton*>(p));
            else
                Log::Warning(3, "Could not load skeleton");
            // SetSkeleton has taken its own reference, so the one from the factory is given back,
            // also when the type was wrong.
            if (p) p->Release();
        }
    }
    oFile.Close();
    // (Without subsets there is nothing to compute: the warning below is
    // the one the mesh gets.)
    if (iVersion <= 8 && aSubsets.GetCount()) ComputeBoundingVolumes();
    if (aSubsets.GetCount() == 0)
    {
        Log::WarningF(3, "Mesh '%s' has no subsets", GetName().GetBuffer());
        oBoundingSphere = Sphere(Vector3(0, 0, 0), 0.0f);
        oBoundingBox = Box(Vector3(0, 0, 0), Vector3(0, 0, 0));
    }
    // Computing the bounds may have marked the mesh modified, though it still matches its file.
    SetModified(false);
    return true;
}

// Load replaces the subsets but does not drop an old skeleton when the file names none, so both
// are cleared first. If loading fails, the former content is gone.
bool GFXMesh::Reload()
{
    DestroyAllSubsets();
    SetSkeleton(nullptr);
    return Load();
}

} // namespace EngineCore
} // namespace Torvane
