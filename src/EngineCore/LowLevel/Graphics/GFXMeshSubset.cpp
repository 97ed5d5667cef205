//------------------------------------------------------------------------------
// Mesh subsets: buffers and levels, the subset record, and the geometry tools.
//
// Sections: buffers and levels; index building, welding and de-indexing;
// normals; tangent space and texture coordinates; joints; culling tree and
// checks; copy and memory; the record.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

const uint8 kMemoryCategory = 14;
// Start value for an inverted box: the minimum begins at +9999999 and the maximum at -9999999, so
// the first point extended into it becomes both corners. This holds for coordinates within that
// magnitude.
const float kBoxStart = 9999999.0f;

using VB = GFXVertexBuffer;

// Components of vertex v through the buffer's offsets; the buffer must have
// the component.
Vector3 GetV3(const VB* p, uint32 v, uint8 iComponent)
{
    // The copy fills x, y and z at once, so it relies on them being three consecutive floats.
    // memcpy also lets the component sit at any byte offset within the vertex.
    Vector3 o;
    memcpy(&o.x, p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(iComponent), 12);
    return o;
}

// Writes straight into the buffer's data. The callers here hold a write or read-write lock around
// it and check first that the component exists.
void SetV3(VB* p, uint32 v, uint8 iComponent, const Vector3& o)
{
    memcpy(p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(iComponent), &o.x, 12);
}

void GetUV(const VB* p, uint32 v, float& u, float& w)
{
    float a[2];
    memcpy(a, p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(VB::kComponentTexCoord0), 8);
    u = a[0];
    w = a[1];
}

void SetUV(VB* p, uint32 v, float u, float w)
{
    const float a[2] = {u, w};
    memcpy(p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(VB::kComponentTexCoord0), a, 8);
}

// Accepts a null buffer, so callers can test buffer and component in one step before using GetV3
// or SetV3.
bool Has(const VB* p, uint8 iComponent)
{
    return p && p->HasComponent(iComponent);
}

// The face normal of the flat-normal tools.
Vector3 FaceNormal(const Vector3& pK, const Vector3& pL, const Vector3& pM)
{
    // The second edge runs from pL to pM, which gives the same direction as an edge from pK would.
    // For (0,0,0), (1,0,0), (0,1,0) the edges are (1,0,0) and (-0.707,0.707,0), their cross
    // product is (0,0,0.707), and the result is (0,0,1). Swapping two corners flips the normal.
    Vector3 e1 = pL - pK, e2 = pM - pL;
    e1.Normalize();
    e2.Normalize();
    Vector3 n = e1.Cross(e2);
    n.Normalize();
    return n;
}

// Compares axis by axis with a strict limit, so this is a small cube around b and not a sphere. A
// NaN coordinate is near nothing, not even itself.
bool Near(const Vector3& a, const Vector3& b, float fTolerance)
{
    return std::fabs(a.x - b.x) < fTolerance && std::fabs(a.y - b.y) < fTolerance &&
           std::fabs(a.z - b.z) < fTolerance;
}

// Drops one reference and clears the caller's pointer, so a second call on the same pointer does
// nothing. The pointer is taken by reference for this reason.
template <typename T>
void ReleaseBuffer(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

// Bytes left in the file after the cursor.
uint32 BytesLeft(const File& oFile)
{
    // The sizes are unsigned: without the comparison, a cursor past the end would wrap to a huge
    // count and let the count checks in Load pass.
    return oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

} // namespace

// Orders by distance, then by index. qsort does not keep the order of equal elements, so the index
// tie-break is what makes the result the same on every run.
int GFXMeshSubsetIndexDistArray_SortFunc(const void* a, const void* b)
{
    const float fa = static_cast<const GFXMeshSubsetIndexDist*>(a)->fDistance;
    const float fb = static_cast<const GFXMeshSubsetIndexDist*>(b)->fDistance;
    if (fa < fb) return -1;
    if (fa > fb) return 1;
    const uint32 ia = static_cast<const GFXMeshSubsetIndexDist*>(a)->iIndex;
    const uint32 ib = static_cast<const GFXMeshSubsetIndexDist*>(b)->iIndex;
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

namespace
{

// Positions paired with their distance from the box minimum, sorted.
bool SortedDistances(const Array<Vector3>& aPositions, const Vector3& oMin, Array<GFXMeshSubsetIndexDist>& a)
{
    // Returns false only when the array cannot be reserved, and then leaves it empty. Each entry
    // keeps the original index, since sorting loses the position in the input.
    a.RemoveAll(false);
    if (!a.Reserve(aPositions.GetCount())) return false;
    for (uint32 i = 0; i < aPositions.GetCount(); i++)
    {
        GFXMeshSubsetIndexDist o = {i, aPositions[i].DistTo(oMin)};
        a.Add(o);
    }
    if (a.GetCount() > 1) qsort(&a[0], a.GetCount(), sizeof(GFXMeshSubsetIndexDist), GFXMeshSubsetIndexDistArray_SortFunc);
    return true;
}

// Width of the distance search around a position. Two points that differ by less than 0.0001 on
// each axis are at most about 0.000173 apart, so their distances from the box minimum differ by no
// more than that, well inside 0.001. The reverse does not hold: (1,0,0) and (0,1,0) are equally
// far from the origin, so each match must still be compared directly.
const float kDistanceTolerance = 0.001f;

// A grid of cells over positions, to find the positions near one another
// without comparing every pair. A cell is twice the tolerance of the search
// wide, so that two positions whose difference (computed in single
// precision) is below the tolerance lie in the same or neighbouring cells
// along each axis.
struct PositionCell
{
    // Cell number along x, y and z, from CellOf.
    int64 aCell[3];
    // Index of the position in the array the cells were built from.
    uint32 iIndex;
};

// Largest difference per axis, exclusive, at which SmoothNormals treats two vertices as being at
// the same place.
const float kSmoothTolerance = 0.00001f;
// Must stay wider than kSmoothTolerance. SmoothNormals looks only one cell to each side, so a
// narrower cell could put two near positions two cells apart and they would miss each other.
const double kCellSize = 0.00004;
// Beyond this magnitude one step of a float is wider than the tolerance: only
// equal values are near, and the cell is the value's bits, kept apart from
// the cells of smaller values (at most 2.5e10 from 0).
const float kLargeCoordinate = 1.0e6f;

int64 CellOf(float f)
{
    // floor and not truncation: 0.00001 falls in cell 0 and -0.00001 in cell -1, whereas
    // truncation would put both in cell 0 and make that cell twice as wide. The division is done
    // in double, as the quotient can reach 2.5e10, beyond what a float holds exactly.
    if (std::fabs(f) < kLargeCoordinate) return (int64)std::floor((double)f / kCellSize);
    // NaN and infinity also arrive here, because the comparison above fails for them, so they are
    // never converted to an integer. The offset of 2 to the power 40, about 1.1e12, lies above
    // every cell number of the smaller values.
    uint32 iBits;
    memcpy(&iBits, &f, 4);
    return ((int64)1 << 40) + (int64)iBits;
}

// Orders by x cell, then y, then z, and last by index. ForEachInCell depends on both parts: equal
// cells lie side by side for the bisection, and within a cell the indices rise.
int ComparePositionCells(const void* pA, const void* pB)
{
    const PositionCell& a = *static_cast<const PositionCell*>(pA);
    const PositionCell& b = *static_cast<const PositionCell*>(pB);
    for (int i = 0; i < 3; i++)
        if (a.aCell[i] != b.aCell[i]) return a.aCell[i] < b.aCell[i] ? -1 : 1;
    return a.iIndex < b.iIndex ? -1 : (a.iIndex > b.iIndex ? 1 : 0);
}

// The positions sorted by cell.
bool SortedCells(const Array<Vector3>& aPositions, Array<PositionCell>& a)
{
    // Gives false when memory cannot be reserved, with the array left empty. Entries are sorted,
    // so their place no longer tells which vertex they came from; iIndex does.
    a.RemoveAll(false);
    if (!a.Reserve(aPositions.GetCount())) return false;
    for (uint32 i = 0; i < aPositions.GetCount(); i++)
    {
        const Vector3& v = aPositions[i];
        const PositionCell o = {{CellOf(v.x), CellOf(v.y), CellOf(v.z)}, i};
        a.Add(o);
    }
    if (a.GetCount() > 1) qsort(&a[0], a.GetCount(), sizeof(PositionCell), ComparePositionCells);
    return true;
}

// Calls fn with the index of every position in the cell, in index order.
template <typename F> void ForEachInCell(const Array<PositionCell>& a, const int64 aCell[3], F&& fn)
{
    // Bisection: the first entry not before the cell.
    const PositionCell oFirst = {{aCell[0], aCell[1], aCell[2]}, 0};
    // The probe carries index 0, the lowest there is, so it sorts no later than any entry of its
    // cell and the search ends on the cell's first entry. For a cell without entries it ends on
    // the next cell or the end of the array, and the loop below calls nothing.
    uint32 iLow = 0, iHigh = a.GetCount();
    while (iLow < iHigh)
    {
        const uint32 iMid = (iLow + iHigh) / 2;
        if (ComparePositionCells(&a[iMid], &oFirst) < 0)
            iLow = iMid + 1;
        else
            iHigh = iMid;
    }
    for (uint32 i = iLow; i < a.GetCount() && a[i].aCell[0] == aCell[0] && a[i].aCell[1] == aCell[1] &&
                          a[i].aCell[2] == aCell[2];
         i++)
        fn(a[i].iIndex);
}

// Compares instead of subtracting: the difference of two uint32 values need not fit in an int and
// could come out with the wrong sign.
int CompareIndices(const void* pA, const void* pB)
{
    const uint32 a = *static_cast<const uint32*>(pA), b = *static_cast<const uint32*>(pB);
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

GFXMeshSubset::GFXMeshSubset()
    : iFlags(0), ePrimitiveType(kPrimitiveTriangleList), oBoundingBox(Vector3(0, 0, 0), Vector3(0, 0, 0)),
      pIndexBuffer(nullptr), pVertexBuffer(nullptr), pTangentBuffer(nullptr), pCullingTree(nullptr),
      bIndicesOutOfRange(false), bNotDrawnWarned(false)
{
}

GFXMeshSubset::~GFXMeshSubset()
{
    // The subset holds one reference to each of its buffers and gives them back here. A buffer
    // shared with another holder lives on.
    ReleaseBuffer(pVertexBuffer);
    ReleaseBuffer(pIndexBuffer);
    ReleaseBuffer(pTangentBuffer);
    RemoveAllLOD();
    aJoints.RemoveAll(true);
    RemoveCullingTree();
}

//------------------------------------------------------------------------------
// Buffers and levels
//------------------------------------------------------------------------------
void GFXMeshSubset::SetVB(GFXVertexBuffer* p)
{
    // The new buffer is referenced before the old one is released, in case the old one is what
    // keeps the new one alive. The caller keeps its own reference and must still release it.
    if (p == pVertexBuffer) return;
    if (p) p->AddRef();
    ReleaseBuffer(pVertexBuffer);
    pVertexBuffer = p;
    CheckIndexRange();
}

void GFXMeshSubset::SetIB(GFXIndexBuffer* p)
{
    // Unlike SetVB, passing the buffer already held still refreshes the flag and the range check
    // below; only the reference counting is skipped.
    if (p != pIndexBuffer)
    {
        if (p) p->AddRef();
        ReleaseBuffer(pIndexBuffer);
        pIndexBuffer = p;
    }
    // kFlagIndexBuffer follows the pointer, since Save and Load use the flag to decide whether the
    // record has an index section.
    if (p)
        iFlags |= kFlagIndexBuffer;
    else
        iFlags &= ~kFlagIndexBuffer;
    CheckIndexRange();
}

// Tests the main index buffer and the levels of detail against the vertex count, stopping at the
// first that does not fit, and stores the result in bIndicesOutOfRange. A passing check also
// rearms the warning of WarnNotDrawn, so a later bad buffer is reported again.
bool GFXMeshSubset::CheckIndexRange()
{
    // Without vertices nothing is drawn anyway: only indices are checked.
    const uint32 n = pVertexBuffer ? pVertexBuffer->GetVertexCount() : 0;
    bool bFits = !pVertexBuffer || !pIndexBuffer || pIndexBuffer->IndicesFitVertexCount(n);
    for (uint32 i = 0; bFits && pVertexBuffer && i < aLODs.GetCount(); i++)
        if (aLODs[i].pIndexBuffer && !aLODs[i].pIndexBuffer->IndicesFitVertexCount(n)) bFits = false;
    if (bFits) bNotDrawnWarned = false;
    bIndicesOutOfRange = !bFits;
    return bFits;
}

void GFXMeshSubset::WarnNotDrawn() const
{
    // Logs once and then stays quiet until CheckIndexRange passes, so a subset that is asked for
    // again and again does not fill the log.
    if (bNotDrawnWarned) return;
    bNotDrawnWarned = true;
    Log::WarningF(Log::kCategoryNone, "Mesh subset not drawn: its indices name vertices beyond the %u it has",
                  pVertexBuffer ? pVertexBuffer->GetVertexCount() : 0);
}

void GFXMeshSubset::SetTangentSpaceVB(GFXVertexBuffer* p)
{
    // Only swaps the buffer and its reference. kFlagTangentSpace is left alone; BuildTangentSpace
    // sets it after calling this.
    if (p == pTangentBuffer) return;
    if (p) p->AddRef();
    ReleaseBuffer(pTangentBuffer);
    pTangentBuffer = p;
}

GFXIndexBuffer* GFXMeshSubset::ChooseIB(float fDetail) const
{
    // Walks the levels in stored order and keeps the last one whose threshold is above fDetail, so
    // thresholds must descend. With 0.5 and 0.2, a detail of 0.7 gives the main buffer, 0.3 the
    // first level and 0.1 the second. In ascending order the walk would stop too early. The
    // returned pointer carries no added reference.
    GFXIndexBuffer* p = pIndexBuffer;
    if (!(iFlags & kFlagLOD)) return p;
    for (uint32 i = 0; i < aLODs.GetCount(); i++)
    {
        if (!(fDetail < aLODs[i].fThreshold)) break;
        p = aLODs[i].pIndexBuffer;
    }
    return p;
}

bool GFXMeshSubset::AddLOD(GFXIndexBuffer* p, float fThreshold)
{
    // Null is refused because Save and ComputeDeviceMemoryUsed use a level's buffer without
    // testing it. The level goes to the end of the list, with no sorting, so callers add levels
    // from the highest threshold to the lowest.
    if (!p) return false;
    GFXLODInfo o = {p, fThreshold};
    // The reference is taken only after the entry is stored, so a failed add leaves the caller's
    // buffer as it was.
    if (aLODs.Add(o) < 0) return false;
    p->AddRef();
    iFlags |= kFlagLOD;
    return true;
}

void GFXMeshSubset::RemoveLOD(uint32 iPosition)
{
    if (iPosition >= aLODs.GetCount()) return;
    ReleaseBuffer(aLODs[iPosition].pIndexBuffer);
    aLODs.RemoveAt(iPosition);
    // Removing the last level also clears kFlagLOD, so ChooseIB goes straight to the main buffer
    // and Save writes no level section.
    if (aLODs.GetCount() == 0)
    {
        aLODs.RemoveAll(true);
        iFlags &= ~kFlagLOD;
    }
}

void GFXMeshSubset::RemoveAllLOD()
{
    for (uint32 i = 0; i < aLODs.GetCount(); i++) ReleaseBuffer(aLODs[i].pIndexBuffer);
    aLODs.RemoveAll(true);
    iFlags &= ~kFlagLOD;
}

//------------------------------------------------------------------------------
// Index building, welding and de-indexing
//------------------------------------------------------------------------------
bool GFXMeshSubset::BuildIB()
{
    // An existing index buffer counts as success and is left untouched. Otherwise a list naming
    // every vertex once, in order, is made, which draws the same as the bare vertices and gives
    // OptimizeIB something to weld.
    if (pIndexBuffer) return true;
    if (!pVertexBuffer || pVertexBuffer->GetVertexCount() == 0) return false;
    const uint32 n = pVertexBuffer->GetVertexCount();
    GFXIndexBuffer* p = nullptr;
    // Four-byte indices can name any vertex whatever the count; OptimizeIB narrows them later
    // where that is possible.
    if (!GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, 0, n, &p))
    {
        ReleaseBuffer(p);
        return false;
    }
    if (p->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0))
    {
        uint8* pData = p->GetLockedData();
        for (uint32 i = 0; i < n; i++) memcpy(pData + i * 4, &i, 4);
        p->Unlock();
    }
    // SetIB takes its own reference, so the one from Create is released right after it and the
    // subset ends up as the only holder.
    SetIB(p);
    p->Release();
    return true;
}

bool GFXMeshSubset::OptimizeIB()
{
    // Welds equal vertices, drops those nothing references and packs the rest, changing both
    // buffers in place. Lists of fewer than three indices are left alone and count as success.
    // Vertex numbers change, so anything outside that stores them is stale afterwards.
    if (!pIndexBuffer) return false;
    const uint32 n = pIndexBuffer->GetCount();
    if (n < 3) return true;
    VB* pV = pVertexBuffer;
    // The range test is needed before the steps below: they use each index as a position in arrays
    // sized by the vertex count.
    if (!Has(pV, VB::kComponentPosition) || !pIndexBuffer->IndicesFitVertexCount(pV->GetVertexCount())) return false;
    // Gives the box minimum that the distances are measured from. It takes and drops its own lock
    // on the vertex buffer, so it runs before the locks below.
    ComputeBoundingBox();
    if (!pIndexBuffer->Lock(GFXIndexBuffer::kLockModeReadWrite, 0, 0)) return false;
    if (!pV->Lock(VB::kLockModeReadWrite, 0, 0))
    {
        pIndexBuffer->Unlock();
        return false;
    }
    const uint32 iVertices = pV->GetVertexCount();
    const uint8 iSize = pIndexBuffer->GetIndexSize();
    uint8* pI = pIndexBuffer->GetLockedData();
    // Get and Set hide the index width from the steps below. They work on the locked data, so they
    // may be used only until the Unlock.
    auto Get = [&](uint32 k) {
        if (iSize == 2)
        {
            uint16 v;
            memcpy(&v, pI + k * 2, 2);
            return (uint32)v;
        }
        uint32 v;
        memcpy(&v, pI + k * 4, 4);
        return v;
    };
    auto Set = [&](uint32 k, uint32 v) {
        if (iSize == 2)
        {
            const uint16 s = (uint16)v;
            memcpy(pI + k * 2, &s, 2);
        }
        else
            memcpy(pI + k * 4, &v, 4);
    };

    // 1. Vertices sorted by distance from the box minimum.
    Array<Vector3> aPositions;
    aPositions.Reserve(iVertices);
    for (uint32 v = 0; v < iVertices; v++) aPositions.Add(GetV3(pV, v, VB::kComponentPosition));
    Array<GFXMeshSubsetIndexDist> aSorted;
    SortedDistances(aPositions, oBoundingBox.oMin, aSorted);

    // 2. Every equal vertex is redirected to the one being visited.
    const bool bIdentity = n == iVertices;
    for (uint32 i = 0; i + 1 < iVertices; i++)
    {
        GFXMeshSubsetIndexDistArray_Find(aSorted, aPositions[i].DistTo(oBoundingBox.oMin), kDistanceTolerance,
                                         [&](uint32 j) {
                                             if (!pV->Compare(i, j)) return;
                                             if (bIdentity)
                                                 Set(j, i);
                                             else
                                                 for (uint32 k = 0; k < n; k++)
                                                     if (Get(k) == j) Set(k, i);
                                         });
    }

    // 3. Indices lowered past the vertices nothing references.
    Array<uint8> aUsed;
    // Only ones are written below, so the steps rely on the entries starting at zero.
    aUsed.AddEmpty(iVertices);
    for (uint32 k = 0; k < n; k++) aUsed[Get(k)] = 1;
    Array<uint32> aBelow; // unreferenced vertices before each vertex
    aBelow.AddEmpty(iVertices);
    uint32 iUnused = 0;
    for (uint32 v = 0; v < iVertices; v++)
    {
        // Taken before the vertex itself is counted, so it holds the unreferenced vertices
        // strictly before v. With five vertices of which 0, 2 and 4 are used, the counts are 0, 0,
        // 1, 1, 2, and the indices 0, 2, 4 become 0, 1, 2.
        aBelow[v] = iUnused;
        if (!aUsed[v]) iUnused++;
    }
    for (uint32 k = 0; k < n; k++) Set(k, Get(k) - aBelow[Get(k)]);

    // 4. Referenced vertices packed to the front.
    uint8* pData = pV->GetLockedData();
    const uint32 iStride = pV->GetStride();
    uint32 iKept = 0;
    for (uint32 v = 0; v < iVertices; v++)
    {
        if (!aUsed[v]) continue;
        // iKept never passes v, so a copy moves data only towards the front and never overwrites a
        // vertex still to be visited. The order of the kept vertices is unchanged, which is what
        // makes the lowered indices of step 3 match.
        if (iKept != v && !pV->Compare(iKept, v)) memcpy(pData + iKept * iStride, pData + v * iStride, iStride);
        iKept++;
    }
    pV->Unlock();
    pIndexBuffer->Unlock();
    // Shrinks only once the lock is gone and the kept vertices are at the front, so what is cut
    // off is the unused tail.
    if (iKept != iVertices) pV->Resize(iKept);

    // 5. Narrowed, and reordered for reuse when the list holds triangles.
    pIndexBuffer->Optimize(IsTriangleList());
    // The levels of detail and the culling tree number the old vertices.
    RemoveAllLOD();
    RemoveCullingTree();
    return true;
}

bool GFXMeshSubset::RemoveIB()
{
    // Gives every index its own vertex, so a triangle's corners can be changed without touching
    // its neighbours. A quad of 4 vertices and 6 indices becomes 6 vertices. The old vertex buffer
    // is replaced, so pointers to it taken before the call must be fetched again.
    if (!IsTriangleList() || !pIndexBuffer || !pVertexBuffer || pVertexBuffer->GetVertexCount() == 0) return false;
    const uint32 n = pIndexBuffer->GetCount();
    if (!pIndexBuffer->IndicesFitVertexCount(pVertexBuffer->GetVertexCount())) return false;
    VB* pNew = nullptr;
    if (!VB::Create(pVertexBuffer->GetFormat(), pVertexBuffer->GetUsage(), pVertexBuffer->GetCreationOption(), n,
                    &pNew))
    {
        ReleaseBuffer(pNew);
        return false;
    }
    // The whole vertex is copied: for the formats the tools serve (1, 2, 9,
    // 10) that is every component, and other formats keep theirs too.
    if (n && pNew->Lock(VB::kLockModeWrite, 0, 0))
    {
        const uint32 iStride = pNew->GetStride();
        // Vertex k of the new buffer is the one index k named, so three vertices in a row form a
        // triangle. The smaller of the two strides bounds the copy on both sides.
        for (uint32 k = 0; k < n; k++)
            memcpy(pNew->GetLockedData() + k * iStride,
                   pVertexBuffer->GetVertexData() + pIndexBuffer->GetIndex(k) * pVertexBuffer->GetStride(),
                   iStride < pVertexBuffer->GetStride() ? iStride : pVertexBuffer->GetStride());
        pNew->Unlock();
    }
    SetVB(pNew);
    pNew->Release();
    // Clears the pointer and kFlagIndexBuffer together and repeats the range check, which at SetVB
    // still compared the old indices with the new vertices.
    SetIB(nullptr);
    RemoveAllLOD();
    // Tangents are stored per vertex under the old numbering and no longer match.
    RemoveTangentSpace();
    return true;
}

void GFXMeshSubset::Reindex()
{
    // Counterpart of RemoveIB: numbers the vertices one by one, then welds the equal ones, so
    // edges whose vertices came out the same are shared again.
    if (BuildIB()) OptimizeIB();
}

bool GFXMeshSubset::ComputeBoundingBox()
{
    // Without positions or a lock the previous box stays in place and the result is still true, so
    // the return value does not tell whether the box is new.
    if (!Has(pVertexBuffer, VB::kComponentPosition) || !pVertexBuffer->Lock(VB::kLockModeRead, 0, 0)) return true;
    Box o(Vector3(kBoxStart, kBoxStart, kBoxStart), Vector3(-kBoxStart, -kBoxStart, -kBoxStart));
    for (uint32 v = 0; v < pVertexBuffer->GetVertexCount(); v++) o.Extend(GetV3(pVertexBuffer, v, VB::kComponentPosition));
    pVertexBuffer->Unlock();
    oBoundingBox = o;
    return true;
}

//------------------------------------------------------------------------------
// Normals
//------------------------------------------------------------------------------
bool GFXMeshSubset::ComputeNormals()
{
    if (!IsTriangleList()) return false;
    if (!pVertexBuffer || pVertexBuffer->GetVertexCount() == 0) return true;
    if (!Has(pVertexBuffer, VB::kComponentNormal) || !Has(pVertexBuffer, VB::kComponentPosition)) return false;
    const bool bIndexed = pIndexBuffer != nullptr;
    // A vertex shared by two faces can hold only one normal, so the mesh is split into separate
    // triangles first and welded again at the end. Faces in one plane can share vertices again;
    // those across a crease stay split, as their normals differ.
    if (bIndexed && !RemoveIB()) return false;
    // Read after RemoveIB, which puts a new buffer in pVertexBuffer.
    VB* p = pVertexBuffer;
    if (!p->Lock(VB::kLockModeReadWrite, 0, 0)) return false;
    // Stops before an incomplete last triangle: with 8 vertices it handles 0 to 5 and leaves 6 and
    // 7 as they were.
    for (uint32 v = 0; v + 3 <= p->GetVertexCount(); v += 3)
    {
        const Vector3 n = FaceNormal(GetV3(p, v, VB::kComponentPosition), GetV3(p, v + 1, VB::kComponentPosition),
                                     GetV3(p, v + 2, VB::kComponentPosition));
        for (uint32 k = 0; k < 3; k++) SetV3(p, v + k, VB::kComponentNormal, n);
    }
    p->Unlock();
    if (bIndexed) Reindex();
    return true;
}

bool GFXMeshSubset::ComputeAverageNormals(Array<Vector3>& aNormals)
{
    // Fills one normal per triangle corner, in index order, and not one per vertex; the mesh
    // itself keeps its normals. An empty vertex buffer gives true with an empty array, so callers
    // must check the count.
    aNormals.RemoveAll(false);
    if (!IsTriangleList()) return false;
    if (!pVertexBuffer || pVertexBuffer->GetVertexCount() == 0) return true;
    if (!Has(pVertexBuffer, VB::kComponentNormal) || !Has(pVertexBuffer, VB::kComponentPosition)) return false;
    VB* p = pVertexBuffer;
    if (pIndexBuffer && !pIndexBuffer->IndicesFitVertexCount(p->GetVertexCount())) return false;
    // Rounds down to whole triangles, so 8 corners give 6.
    const uint32 n = (pIndexBuffer ? pIndexBuffer->GetCount() : p->GetVertexCount()) / 3 * 3;
    Array<Vector3> aPositions, aFaces;
    aPositions.Reserve(n);
    aFaces.Reserve(n);
    for (uint32 c = 0; c < n; c += 3)
    {
        Vector3 a[3];
        for (uint32 k = 0; k < 3; k++)
            a[k] = GetV3(p, pIndexBuffer ? pIndexBuffer->GetIndex(c + k) : c + k, VB::kComponentPosition);
        // Each face adds a unit normal, so a large and a tiny triangle weigh the same in the
        // average.
        const Vector3 f = FaceNormal(a[0], a[1], a[2]);
        for (uint32 k = 0; k < 3; k++)
        {
            aPositions.Add(a[k]);
            aFaces.Add(f);
        }
    }
    ComputeBoundingBox();
    Array<GFXMeshSubsetIndexDist> aSorted;
    SortedDistances(aPositions, oBoundingBox.oMin, aSorted);
    aNormals.Reserve(n);
    for (uint32 c = 0; c < n; c++)
    {
        Vector3 s(0, 0, 0);
        GFXMeshSubsetIndexDistArray_Find(aSorted, aPositions[c].DistTo(oBoundingBox.oMin), kDistanceTolerance,
                                         [&](uint32 j) {
                                             // The search matches by distance from the box minimum
                                             // alone, so the positions are compared here. The
                                             // corner finds itself as well, which brings its own
                                             // face into the sum.
                                             if (Near(aPositions[j], aPositions[c], 0.0001f)) s += aFaces[j];
                                         });
        s.Normalize();
        aNormals.Add(s);
    }
    return true;
}

bool GFXMeshSubset::ComputeAverageNormals()
{
    Array<Vector3> aNormals;
    if (!ComputeAverageNormals(aNormals)) return false;
    if (aNormals.GetCount() == 0) return true;
    VB* p = pVertexBuffer;
    if (!p->Lock(VB::kLockModeReadWrite, 0, 0)) return false;
    // A vertex named by several corners is written several times. Those corners have the same
    // position and so the same sum, hence the order of the writes does not matter.
    for (uint32 c = 0; c < aNormals.GetCount(); c++)
        SetV3(p, pIndexBuffer ? pIndexBuffer->GetIndex(c) : c, VB::kComponentNormal, aNormals[c]);
    p->Unlock();
    return true;
}

bool GFXMeshSubset::AverageNormals()
{
    VB* p = pVertexBuffer;
    if (!p || p->GetVertexCount() == 0 || !Has(p, VB::kComponentNormal) || !Has(p, VB::kComponentPosition))
        return true;
    // Must come before the lock below, because it locks and unlocks the same buffer itself.
    ComputeBoundingBox();
    if (!p->Lock(VB::kLockModeReadWrite, 0, 0)) return true;
    const uint32 n = p->GetVertexCount();
    Array<Vector3> aPositions, aBefore;
    aPositions.Reserve(n);
    aBefore.Reserve(n);
    for (uint32 v = 0; v < n; v++)
    {
        aPositions.Add(GetV3(p, v, VB::kComponentPosition));
        // The sums read this copy. Reading the buffer instead would mix in normals already
        // averaged and make the result depend on vertex order.
        aBefore.Add(GetV3(p, v, VB::kComponentNormal));
    }
    Array<GFXMeshSubsetIndexDist> aSorted;
    SortedDistances(aPositions, oBoundingBox.oMin, aSorted);
    for (uint32 v = 0; v < n; v++)
    {
        Vector3 s(0, 0, 0);
        GFXMeshSubsetIndexDistArray_Find(aSorted, aPositions[v].DistTo(oBoundingBox.oMin), kDistanceTolerance,
                                         [&](uint32 j) {
                                             // Unlike SmoothNormals, there is no angle limit:
                                             // vertices at one place all end up with the same
                                             // normal, so hard edges disappear.
                                             if (Near(aPositions[j], aPositions[v], 0.0001f)) s += aBefore[j];
                                         });
        s.Normalize();
        SetV3(p, v, VB::kComponentNormal, s);
    }
    p->Unlock();
    return true;
}

bool GFXMeshSubset::SmoothNormals(float fAngle)
{
    VB* p = pVertexBuffer;
    // The angle is in radians. Zero, negative and NaN angles leave the normals unchanged and count
    // as success.
    if (!p || p->GetVertexCount() == 0 || !(fAngle > 0.0f)) return true;
    if (!Has(p, VB::kComponentNormal) || !Has(p, VB::kComponentPosition) || !p->Lock(VB::kLockModeReadWrite, 0, 0))
        return true;
    // Comparing a dot product with the cosine replaces an angle per pair. It supposes unit
    // normals: for 60 degrees the limit is 0.5, and two normals 45 degrees apart give about 0.707
    // and are joined.
    const float c = std::cos(fAngle);
    const uint32 n = p->GetVertexCount();
    Array<Vector3> aPositions, aBefore;
    aPositions.Reserve(n);
    aBefore.Reserve(n);
    for (uint32 v = 0; v < n; v++)
    {
        aPositions.Add(GetV3(p, v, VB::kComponentPosition));
        aBefore.Add(GetV3(p, v, VB::kComponentNormal));
    }
    Array<PositionCell> aCells;
    // Also catches a Reserve or Add that ran out of memory, by the counts. The buffer is still
    // unchanged here, so the lock only has to be dropped.
    if (aPositions.GetCount() != n || aBefore.GetCount() != n || !SortedCells(aPositions, aCells))
    {
        p->Unlock();
        return false;
    }
    // Each vertex sums, in index order, the normals of the vertices at its
    // position within the angle: the vertices of its own and the
    // neighbouring cells.
    Array<uint32> aNear;
    for (uint32 v = 0; v < n; v++)
    {
        aNear.RemoveAll(false);
        const Vector3& vAt = aPositions[v];
        const int64 aOwn[3] = {CellOf(vAt.x), CellOf(vAt.y), CellOf(vAt.z)};
        // Visits 27 different cells, so no vertex is gathered twice. Near then decides, as a
        // neighbouring cell also holds positions beyond the tolerance.
        for (int64 dx = -1; dx <= 1; dx++)
            for (int64 dy = -1; dy <= 1; dy++)
                for (int64 dz = -1; dz <= 1; dz++)
                {
                    const int64 aCell[3] = {aOwn[0] + dx, aOwn[1] + dy, aOwn[2] + dz};
                    ForEachInCell(aCells, aCell, [&](uint32 k) {
                        if (Near(aPositions[k], vAt, kSmoothTolerance) && aBefore[v].Dot(aBefore[k]) >= c)
                            aNear.Add(k);
                    });
                }
        // The cells are visited in spatial order. Float addition depends on order, so sorting by
        // index gives vertices that gathered the same set exactly the same sum, and they can later
        // be welded as equal.
        if (aNear.GetCount() > 1) qsort(&aNear[0], aNear.GetCount(), sizeof(uint32), CompareIndices);
        Vector3 s(0, 0, 0);
        for (uint32 i = 0; i < aNear.GetCount(); i++) s += aBefore[aNear[i]];
        s.Normalize();
        SetV3(p, v, VB::kComponentNormal, s);
    }
    p->Unlock();
    return true;
}

//------------------------------------------------------------------------------
// Tangent space and texture coordinates
//------------------------------------------------------------------------------
Vector3 GFXMeshSubset::CalculateTangentSpaceVector(const Vector3& pK, const Vector3& pL, const Vector3& pM,
                                                   float uK, float vK, float uL, float vL, float uM, float vM)
{
    // Solves the triangle's edges for the direction in which u grows. For corners (0,0,0),
    // (1,0,0), (0,1,0) with texture coordinates (0,0), (1,0), (0,1), t is (-1,0,0), b is (0,1,0)
    // and n is (0,0,1).
    Vector3 t = (pK - pL) * (vM - vK) - (pM - pK) * (vK - vL);
    Vector3 b = (pK - pL) * (uM - uK) - (pM - pK) * (uK - uL);
    Vector3 n = (pM - pK).Cross(pK - pL);
    t.Normalize();
    b.Normalize();
    n.Normalize();
    // In that example t cross b is (0,0,-1), against n, so t is flipped to (1,0,0), along growing
    // u. With mirrored coordinates, u being 0 and -1, the product agrees with n and (-1,0,0) is
    // kept.
    return t.Cross(b).Dot(n) < 0.0f ? -t : t;
}

bool GFXMeshSubset::BuildTangentSpace()
{
    if (!IsTriangleList()) return false;
    VB* p = pVertexBuffer;
    if (!p || p->GetVertexCount() == 0) return true;
    if (!Has(p, VB::kComponentPosition) || !Has(p, VB::kComponentNormal) || !Has(p, VB::kComponentTexCoord0))
        return false;
    // Indices address the per-vertex sums below, so one beyond the count would write outside the
    // arrays.
    if (pIndexBuffer && !pIndexBuffer->IndicesFitVertexCount(p->GetVertexCount())) return false;
    // The old tangents go first, so a failure from here on leaves the subset with none, not with
    // stale ones.
    RemoveTangentSpace();
    const uint32 iVertices = p->GetVertexCount();
    VB* pT = nullptr;
    if (!VB::Create(VB::kFormatTangent, VB::kUsageStatic, 0, iVertices, &pT))
    {
        ReleaseBuffer(pT);
        return false;
    }
    // All three results are kept, so the end can undo exactly the locks that were obtained.
    const bool bTangentLock = pT->Lock(VB::kLockModeWrite, 0, 0);
    const bool bIndexLock = !pIndexBuffer || pIndexBuffer->Lock(GFXIndexBuffer::kLockModeRead, 0, 0);
    const bool bVertexLock = p->Lock(VB::kLockModeRead, 0, 0);
    const bool bOk = bTangentLock && bIndexLock && bVertexLock;
    if (bOk)
    {
        Array<Vector3> aT, aB;
        aT.AddEmpty(iVertices);
        aB.AddEmpty(iVertices);
        const uint32 n = (pIndexBuffer ? pIndexBuffer->GetCount() : iVertices) / 3 * 3;
        for (uint32 c = 0; c < n; c += 3)
        {
            uint32 a[3];
            for (uint32 k = 0; k < 3; k++) a[k] = pIndexBuffer ? pIndexBuffer->GetIndex(c + k) : c + k;
            const Vector3 pK = GetV3(p, a[0], VB::kComponentPosition), pL = GetV3(p, a[1], VB::kComponentPosition),
                          pM = GetV3(p, a[2], VB::kComponentPosition);
            float uK, vK, uL, vL, uM, vM;
            GetUV(p, a[0], uK, vK);
            GetUV(p, a[1], uL, vL);
            GetUV(p, a[2], uM, vM);
            const float duL = uL - uK, dvL = vL - vK, duM = uM - uK, dvM = vM - vK;
            const float fDet = duL * dvM - duM * dvL;
            // A triangle with almost no area in texture space has no usable direction and adds
            // zero instead of dividing by almost nothing. Edges of 0.0005 by 0.0005 give 2.5e-7
            // and are already below the limit.
            const float r = std::fabs(fDet) < 0.000001f ? 0.0f : 1.0f / fDet;
            const Vector3 T = ((pL - pK) * dvM - (pM - pK) * dvL) * r;
            const Vector3 B = ((pM - pK) * duL - (pL - pK) * duM) * r;
            for (uint32 k = 0; k < 3; k++)
            {
                // Sums over the triangles that share a vertex; the result is made unit length only
                // once per vertex, below.
                aT[a[k]] += T;
                aB[a[k]] += B;
            }
        }
        for (uint32 v = 0; v < iVertices; v++)
        {
            const Vector3 nrm = GetV3(p, v, VB::kComponentNormal);
            // Removes the part of the sum along the normal, so the stored tangent is at right
            // angles to it. This supposes a unit normal.
            Vector3 t = aT[v] - nrm * nrm.Dot(aT[v]);
            t.Normalize();
            // Sign of the texture mapping: with normal (0,0,1), T (1,0,0) and B (0,1,0) it is 1,
            // and with B turned round it is -1. With it the third axis can be rebuilt as the cross
            // product of normal and tangent times w.
            const float w = nrm.Cross(aT[v]).Dot(aB[v]) < 0.0f ? -1.0f : 1.0f;
            const float a[4] = {t.x, t.y, t.z, w};
            // Four floats per vertex, so the code relies on kFormatTangent having a stride of 16
            // bytes. Tangent v belongs to vertex v.
            memcpy(pT->GetLockedData() + v * 16, a, 16);
        }
    }
    if (bVertexLock) p->Unlock();
    if (bIndexLock && pIndexBuffer) pIndexBuffer->Unlock();
    if (bTangentLock) pT->Unlock();
    if (bOk)
    {
        SetTangentSpaceVB(pT);
        iFlags |= kFlagTangentSpace;
    }
    // Drops the reference from Create. After success SetTangentSpaceVB holds another; after a
    // failure this frees the buffer.
    pT->Release();
    return bOk;
}

void GFXMeshSubset::RemoveTangentSpace()
{
    ReleaseBuffer(pTangentBuffer);
    iFlags &= ~kFlagTangentSpace;
}

bool GFXMeshSubset::ComputeTexCoordsCubic(float fScale)
{
    if (!IsTriangleList() || !pVertexBuffer || pVertexBuffer->GetVertexCount() == 0) return false;
    if (!Has(pVertexBuffer, VB::kComponentPosition) || !Has(pVertexBuffer, VB::kComponentNormal) ||
        !Has(pVertexBuffer, VB::kComponentTexCoord0))
        return false;
    const bool bIndexed = pIndexBuffer != nullptr;
    // Neighbouring triangles may be projected along different axes and then need different
    // coordinates at a shared corner, so the corners are split first and welded again by Reindex.
    if (bIndexed && !RemoveIB()) return false;
    VB* p = pVertexBuffer;
    if (!p->Lock(VB::kLockModeReadWrite, 0, 0)) return false;
    for (uint32 v = 0; v + 3 <= p->GetVertexCount(); v += 3)
    {
        // The sum of the three normals picks one axis for the whole triangle. Choosing per vertex
        // could project one triangle along two axes and smear the texture.
        const Vector3 s = GetV3(p, v, VB::kComponentNormal) + GetV3(p, v + 1, VB::kComponentNormal) +
                          GetV3(p, v + 2, VB::kComponentNormal);
        const float x = std::fabs(s.x), y = std::fabs(s.y), z = std::fabs(s.z);
        for (uint32 k = 0; k < 3; k++)
        {
            const Vector3 q = GetV3(p, v + k, VB::kComponentPosition);
            // Drops the axis the triangle faces most: a sum of (0,0,3) takes x and y, so position
            // (2,4,7) at scale 0.5 gets (1,2). When x and y tie above z, y is dropped; a tie with
            // z drops z. The sign is ignored, so opposite sides get mirrored images.
            if (x > y && x > z)
                SetUV(p, v + k, fScale * q.y, fScale * q.z);
            else if (y >= x && y > z)
                SetUV(p, v + k, fScale * q.x, fScale * q.z);
            else
                SetUV(p, v + k, fScale * q.x, fScale * q.y);
        }
    }
    p->Unlock();
    if (bIndexed) Reindex();
    return true;
}

//------------------------------------------------------------------------------
// Joints
//------------------------------------------------------------------------------
bool GFXMeshSubset::AddInfluencingJoint(uint32 iKey)
{
    // Returns false when the table already holds kMaxJoints entries. Duplicate keys are not
    // filtered, since vertices refer to joints by their place in this table.
    iFlags |= kFlagJointMap;
    if (aJoints.GetCount() >= kMaxJoints) return false;
    // 255 marks a joint not yet found in a skeleton; ComputeInfluencingJointsIndices replaces it.
    GFXJointInfo o = {iKey, 255};
    return aJoints.Add(o) >= 0;
}

bool GFXMeshSubset::AddInfluencingJoint(const String& sName)
{
    const char* p = sName.GetBuffer();
    // The key covers the characters without the terminating zero, and must be computed in the same
    // way as the keys the skeleton is searched by.
    return AddInfluencingJoint(Crc32::Compute((uint32)strlen(p), p));
}

void GFXMeshSubset::RemoveAllInfluencingJoints()
{
    aJoints.RemoveAll(true);
    iFlags &= ~kFlagJointMap;
}

void GFXMeshSubset::ComputeInfluencingJointsIndices(const GFXSkeleton* pSkeleton)
{
    if (!pSkeleton || !(iFlags & kFlagJointMap)) return;
    for (uint32 i = 0; i < aJoints.GetCount(); ++i)
    {
        uint32 iIndex;
        // The skeleton holds at most 255 joints, so a found position fits the byte.
        if (pSkeleton->SearchJointIndex(aJoints[i].iKey, iIndex) && iIndex < GFXSkeleton::kMaxJointCount)
            aJoints[i].iSkeletonIndex = static_cast<uint8>(iIndex);
    }
}

void GFXMeshSubset::RemoveUnusedInfluencingJoints()
{
    VB* p = pVertexBuffer;
    if (!(iFlags & kFlagJointMap) || !Has(p, VB::kComponentWeights) || !Has(p, VB::kComponentJointIndices)) return;
    if (!p->Lock(VB::kLockModeReadWrite, 0, 0)) return;
    const int8 iW = p->GetComponentOffset(VB::kComponentWeights), iJ = p->GetComponentOffset(VB::kComponentJointIndices);
    bool aUsed[256] = {};
    for (uint32 v = 0; v < p->GetVertexCount(); v++)
    {
        const uint8* pV = p->GetLockedData() + v * p->GetStride();
        // A joint counts as used only where its weight is not zero; the index beside a zero weight
        // has no effect on the vertex.
        for (uint32 k = 0; k < 4; k++)
            if (pV[iW + k]) aUsed[pV[iJ + k]] = true;
    }
    // Runs from the end so that removing a joint moves only those already handled, and aUsed,
    // which has the original numbering, still fits the places left to visit.
    for (int32 i = (int32)aJoints.GetCount() - 1; i >= 0; i--)
    {
        if (aUsed[i]) continue;
        for (uint32 v = 0; v < p->GetVertexCount(); v++)
        {
            uint8* pV = p->GetLockedData() + v * p->GetStride();
            for (uint32 k = 0; k < 4; k++)
                if (pV[iJ + k] != 0 && pV[iJ + k] >= (uint32)i) pV[iJ + k]--;
        }
        aJoints.RemoveAt((uint32)i);
    }
    p->Unlock();
}

//------------------------------------------------------------------------------
// Culling tree and checks
//------------------------------------------------------------------------------
bool GFXMeshSubset::BuildCullingTree(uint32 iMaxDepth)
{
    // A tree from an earlier build is reused and built again. If the list does not hold triangles
    // or the build fails, the tree is removed, so kFlagCullingTree is set only after a successful
    // build.
    if (!pCullingTree && !QEL_ALLOC(pCullingTree, true, kMemoryCategory)) return false;
    if (IsTriangleList() && pCullingTree->Build(pVertexBuffer, pIndexBuffer, iMaxDepth))
    {
        iFlags |= kFlagCullingTree;
        return true;
    }
    RemoveCullingTree();
    return false;
}

void GFXMeshSubset::RemoveCullingTree()
{
    if (pCullingTree) Memory::Free(pCullingTree);
    iFlags &= ~kFlagCullingTree;
}

bool GFXMeshSubset::CheckNullAreaPolygons()
{
    // Set first and cleared at the first degenerate triangle found. True means such a triangle
    // exists. Without positions or a lock nothing is examined: the flag stays set and the result
    // is false.
    iFlags |= kFlagNoNullAreaPolygons;
    VB* p = pVertexBuffer;
    if (!Has(p, VB::kComponentPosition) || !p->Lock(VB::kLockModeRead, 0, 0)) return false;
    // Indices that do not fit are not followed; the vertices are then taken three by three in
    // their stored order.
    const bool bIndexed = pIndexBuffer && pIndexBuffer->IndicesFitVertexCount(p->GetVertexCount());
    const uint32 n = (bIndexed ? pIndexBuffer->GetCount() : p->GetVertexCount()) / 3 * 3;
    bool bFound = false;
    for (uint32 c = 0; c < n && !bFound; c += 3)
    {
        float a[9];
        for (uint32 k = 0; k < 3; k++)
        {
            const Vector3 q = GetV3(p, bIndexed ? pIndexBuffer->GetIndex(c + k) : c + k, VB::kComponentPosition);
            a[k * 3] = q.x;
            a[k * 3 + 1] = q.y;
            a[k * 3 + 2] = q.z;
        }
        // The limit is an absolute area: a right triangle with sides of 0.001 has 0.0000005 and
        // counts as having none, so very small models are affected by scale.
        if (Math::Calculate3DPolygonArea(a, 3) < 0.000001f)
        {
            iFlags &= ~kFlagNoNullAreaPolygons;
            bFound = true;
        }
    }
    p->Unlock();
    return bFound;
}

//------------------------------------------------------------------------------
// Copy and memory
//------------------------------------------------------------------------------
bool GFXMeshSubset::Copy(const GFXMeshSubset* pOther)
{
    // Copying onto itself is refused because the buffers are released before anything is read from
    // the source.
    if (!pOther || pOther == this) return false;
    ReleaseBuffer(pVertexBuffer);
    ReleaseBuffer(pIndexBuffer);
    ReleaseBuffer(pTangentBuffer);
    RemoveAllLOD();
    aJoints.RemoveAll(true);
    RemoveCullingTree();
    iFlags = pOther->iFlags;
    ePrimitiveType = pOther->ePrimitiveType;
    oBoundingBox = pOther->oBoundingBox;
    for (uint32 i = 0; i < pOther->aJoints.GetCount(); i++) aJoints.Add(pOther->aJoints[i]);
    // The buffers are created anew with the source's layout and filled, not shared, so later
    // changes to one subset do not reach the other.
    if (GFXIndexBuffer* pFrom = pOther->pIndexBuffer)
    {
        if (GFXIndexBuffer::Create(pFrom->GetIndexSize(), pFrom->GetUsage(), pFrom->GetCreationFlags(),
                                   pFrom->GetCount(), &pIndexBuffer) &&
            pFrom->GetCount())
            pIndexBuffer->CopyRange(pFrom, 0, 0, pFrom->GetCount());
    }
    for (int iBuffer = 0; iBuffer < 2; iBuffer++)
    {
        VB* pFrom = iBuffer == 0 ? pOther->pVertexBuffer : pOther->pTangentBuffer;
        // A reference to the member pointer, so that Create stores the new buffer, with its
        // reference, directly in this subset.
        VB*& pTo = iBuffer == 0 ? pVertexBuffer : pTangentBuffer;
        if (!pFrom) continue;
        if (VB::Create(pFrom->GetFormat(), pFrom->GetUsage(), pFrom->GetCreationOption(), pFrom->GetVertexCount(),
                       &pTo) &&
            pFrom->GetVertexCount())
            pTo->CopyRange(pFrom, 0, 0, pFrom->GetVertexCount());
    }
    bIndicesOutOfRange = pOther->bIndicesOutOfRange;
    return true;
}

uint32 GFXMeshSubset::ComputeDeviceMemoryUsed() const
{
    // Counts the bytes of indices and vertices only, not the buffer objects. 300 two-byte indices
    // and 100 vertices of 32 bytes give 600 + 3200 = 3800.
    uint32 n = 0;
    if (pIndexBuffer) n += pIndexBuffer->GetCount() * pIndexBuffer->GetIndexSize();
    if (pVertexBuffer) n += pVertexBuffer->GetVertexCount() * pVertexBuffer->GetStride();
    if (pTangentBuffer) n += pTangentBuffer->GetVertexCount() * pTangentBuffer->GetStride();
    if (iFlags & kFlagLOD)
        for (uint32 i = 0; i < aLODs.GetCount(); i++)
            n += aLODs[i].pIndexBuffer->GetCount() * aLODs[i].pIndexBuffer->GetIndexSize();
    return n;
}

//------------------------------------------------------------------------------
// The record
//------------------------------------------------------------------------------
bool GFXMeshSubset::IsSavable() const
{
    // A buffer that has elements but no data in memory cannot be written. Missing and empty
    // buffers are fine. Save does not make this check itself, so a caller should ask first.
    auto VertexOk = [](const VB* p) { return !p || p->GetVertexCount() == 0 || p->GetVertexData(); };
    auto IndexOk = [](const GFXIndexBuffer* p) { return !p || p->GetCount() == 0 || p->GetIndexData(); };
    if (!VertexOk(pVertexBuffer) || !VertexOk(pTangentBuffer) || !IndexOk(pIndexBuffer)) return false;
    for (uint32 i = 0; i < aLODs.GetCount(); i++)
        if (!IndexOk(aLODs[i].pIndexBuffer)) return false;
    return true;
}

bool GFXMeshSubset::Save(File& oFile)
{
    // The flags tell Load which sections follow, so those for empty lists are cleared before the
    // flags are written.
    if (aJoints.GetCount() == 0) iFlags &= ~kFlagJointMap;
    if (aLODs.GetCount() == 0) iFlags &= ~kFlagLOD;
    // Must run before the flags are written, as it updates kFlagNoNullAreaPolygons among them.
    CheckNullAreaPolygons();
    // The tree itself is not part of the record, so its flag is masked out in the file; the subset
    // in memory keeps both. The sections that follow must stay in the order Load reads them.
    oFile << (uint32)(iFlags & ~kFlagCullingTree) << ePrimitiveType;
    if (pVertexBuffer)
    {
        if (!pVertexBuffer->Save(oFile)) return false;
    }
    else
    {
        // An empty vertex-buffer record.
        oFile << (int32)-1 << (uint8)1 << (uint32)0 << (uint8)0 << (uint8)0;
    }
    if ((iFlags & kFlagIndexBuffer) && pIndexBuffer && !pIndexBuffer->Save(oFile)) return false;
    if ((iFlags & kFlagTangentSpace) && pTangentBuffer && !pTangentBuffer->Save(oFile)) return false;
    if (iFlags & kFlagLOD)
    {
        oFile << aLODs.GetCount();
        for (uint32 i = 0; i < aLODs.GetCount(); i++)
        {
            oFile << aLODs[i].fThreshold;
            if (!aLODs[i].pIndexBuffer->Save(oFile)) return false;
        }
    }
    if (iFlags & kFlagJointMap)
    {
        oFile << aJoints.GetCount();
        for (uint32 i = 0; i < aJoints.GetCount(); i++) oFile << aJoints[i].iKey;
    }
    oFile << oBoundingBox.oMin << oBoundingBox.oMax;
    return true;
}

bool GFXMeshSubset::Load(File& oFile, uint8 iVersion)
{
    // The old contents go first, so a failed load does not bring them back: the subset then holds
    // only what was read up to the failure.
    ReleaseBuffer(pVertexBuffer);
    ReleaseBuffer(pIndexBuffer);
    ReleaseBuffer(pTangentBuffer);
    RemoveAllLOD();
    aJoints.RemoveAll(true);
    RemoveCullingTree();

    oFile >> iFlags >> ePrimitiveType;
    iFlags &= ~kFlagCullingTree;
    if (!VB::CreateEmpty(&pVertexBuffer)) return false;
    if (!pVertexBuffer->Load(oFile)) return false;
    const uint32 iVertices = pVertexBuffer->GetVertexCount();

    // Index buffers must name vertices that exist: a draw must not read past
    // the vertex array.
    auto LoadIndices = [&](GFXIndexBuffer*& p) {
        // On failure p may already hold a buffer. A member is released with the subset or at the
        // next Load, but a local pointer must be released by the caller.
        if (!GFXIndexBuffer::CreateEmpty(&p)) return false;
        if (!p->Load(oFile)) return false;
        if (!p->IndicesFitVertexCount(iVertices))
        {
            Log::WarningF(3, "Index buffer names vertices beyond the %u of its subset", iVertices);
            return false;
        }
        return true;
    };

    if (iFlags & kFlagIndexBuffer)
    {
        if (!LoadIndices(pIndexBuffer)) return false;
    }
    else
    {
        iFlags &= ~kFlagIndexBuffer;
    }
    // Tangent data is read only from version 8 on, so the flag is dropped in older records and the
    // cursor stays on the next section.
    if (iVersion < 8)
    {
        iFlags &= ~kFlagTangentSpace;
    }
    else if (iFlags & kFlagTangentSpace)
    {
        if (!VB::CreateEmpty(&pTangentBuffer) || !pTangentBuffer->Load(oFile)) return false;
    }
    if (iVersion == 1)
    {
        // Version 1 has a string at this place. It must be read, though its value is not used, to
        // bring the cursor to the next section.
        String sUnused;
        oFile >> sUnused;
        iFlags &= ~kFlagJointMap;
    }
    else if (iVersion >= 2 && iVersion <= 5)
    {
        iFlags &= ~kFlagJointMap;
    }
    if (iFlags & kFlagLOD)
    {
        uint32 iCount = 0;
        oFile >> iCount;
        // A level takes at least a threshold and an old-form index record.
        if ((uint64)iCount * 9 > BytesLeft(oFile))
        {
            Log::WarningF(3, "Subset record holds %u levels of detail that its data cannot hold", iCount);
            return false;
        }
        for (uint32 i = 0; i < iCount; i++)
        {
            float fThreshold = 0;
            oFile >> fThreshold;
            GFXIndexBuffer* p = nullptr;
            const bool bOk = LoadIndices(p);
            if (!bOk)
            {
                ReleaseBuffer(p);
                return false;
            }
            // Levels without indices are dropped. AddLOD takes its own reference, so the release
            // below only gives back the one from creation, whether or not the level was kept.
            if (p->GetCount()) AddLOD(p, fThreshold);
            p->Release();
        }
        if (aLODs.GetCount() == 0) iFlags &= ~kFlagLOD;
    }
    if (iFlags & kFlagJointMap)
    {
        uint32 iCount = 0;
        oFile >> iCount;
        // The limit on the count comes first, and as the table was emptied above, the adds below
        // cannot run into kMaxJoints.
        if (iCount > kMaxJoints || (uint64)iCount * 4 > BytesLeft(oFile))
        {
            Log::WarningF(3, "Subset record holds %u joints that its data cannot hold", iCount);
            return false;
        }
        for (uint32 i = 0; i < iCount; i++)
        {
            // From version 7 the record stores keys; before that it stores names, which are turned
            // into the same keys here.
            if (iVersion >= 7)
            {
                uint32 iKey = 0;
                oFile >> iKey;
                AddInfluencingJoint(iKey);
            }
            else
            {
                String sName;
                oFile >> sName;
                AddInfluencingJoint(sName);
            }
        }
    }
    // Older records carry no box, so oBoundingBox keeps its earlier value until ComputeBoundingBox
    // is called.
    if (iVersion >= 9) oFile >> oBoundingBox.oMin >> oBoundingBox.oMax;
    // The single reads above are not checked one by one; a cursor beyond the size shows here that
    // one of them ran past the end.
    if (oFile.GetCursor() > oFile.GetSize())
    {
        Log::Warning(3, "Subset record is cut short");
        return false;
    }
    // Tangents are matched to vertices by number, so a buffer of another length is dropped. The
    // load still succeeds, and BuildTangentSpace can make them again.
    if (pTangentBuffer && pTangentBuffer->GetVertexCount() != iVertices) RemoveTangentSpace();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
