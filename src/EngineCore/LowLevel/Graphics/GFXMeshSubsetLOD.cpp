//------------------------------------------------------------------------------
// Mesh subsets: levels of detail made by edge collapse.
//
// A level is a reduced index list over the subset's own vertex buffer:
// collapsing an edge redirects every index of one end to the other, so no
// vertex is moved or made. Edges on the border (used by one triangle) never
// collapse, so outlines and holes keep their shape. Meant for preparing
// meshes: finding the edges is O(triangles log triangles), every collapse
// rescans all edges and triangles.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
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

using VB = GFXVertexBuffer;
using Edge = GFXMeshSubset::GFXLODEdge;

// The lowest score, which only a strictly higher one replaces: of equal
// edges the first met is collapsed.
const float kNoScore = -999999.0f;

int CompareUInt32(const void* a, const void* b)
{
    const uint32 x = *static_cast<const uint32*>(a), y = *static_cast<const uint32*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void SortUInt32(Array<uint32>& a)
{
    if (a.GetCount() > 1) qsort(a.GetItems(), a.GetCount(), sizeof(uint32), CompareUInt32);
}

bool ContainsSorted(const Array<uint32>& a, uint32 v)
{
    return a.GetCount() && bsearch(&v, a.GetItems(), a.GetCount(), sizeof(uint32), CompareUInt32) != nullptr;
}

// Drops the elements the predicate names, keeping the others in order.
template <typename T, typename F>
void RemoveWhere(Array<T>& a, F&& fnDrop)
{
    uint32 n = 0;
    for (uint32 i = 0; i < a.GetCount(); i++)
    {
        if (fnDrop(a[i])) continue;
        if (n != i) a[n] = a[i];
        n++;
    }
    if (n < a.GetCount()) a.RemoveAt(n, a.GetCount() - n);
}

// An undirected edge with its place in the list, for finding repeats.
struct EdgeKey
{
    uint32 iLow;
    uint32 iHigh;
    uint32 iPosition;
};

int CompareEdgeKey(const void* a, const void* b)
{
    const EdgeKey& x = *static_cast<const EdgeKey*>(a);
    const EdgeKey& y = *static_cast<const EdgeKey*>(b);
    if (x.iLow != y.iLow) return x.iLow < y.iLow ? -1 : 1;
    if (x.iHigh != y.iHigh) return x.iHigh < y.iHigh ? -1 : 1;
    return x.iPosition < y.iPosition ? -1 : (x.iPosition > y.iPosition ? 1 : 0);
}

Vector3 ReadV3(const VB* p, uint32 v, uint8 iComponent)
{
    Vector3 o;
    memcpy(&o.x, p->GetVertexData() + (size_t)v * p->GetStride() + p->GetComponentOffset(iComponent), 12);
    return o;
}

// (1 - kept) x triangles, truncated; a fraction above 1 (or not a number)
// asks for nothing, one below 0 for everything.
uint32 TrianglesToRemove(float fKeptFraction, uint32 iIndexCount)
{
    const float f = (1.0f - fKeptFraction) * (float)iIndexCount / 3.0f;
    if (!(f > 0.0f)) return 0;
    if (f >= 4294967295.0f) return 0xFFFFFFFFu;
    return (uint32)f;
}

} // namespace

bool GFXMeshSubset::FindCollapsableEdgeList(Array<GFXLODEdge>& aEdges, Array<uint32>& aBorder)
{
    if (!pVertexBuffer || !pIndexBuffer) return false;
    aEdges.RemoveAll(false);
    aBorder.RemoveAll(false);
    if (!pIndexBuffer->Lock(GFXIndexBuffer::kLockModeRead, 0, 0)) return false;
    const uint32 iTriangles = pIndexBuffer->GetCount() / 3;
    const GFXIndexBuffer* pIB = pIndexBuffer;
    auto Corner = [pIB](uint32 t, uint32 k) { return pIB->GetIndex(t * 3 + k); };

    // Each vertex's triangles, so that the search for a second triangle on an
    // edge visits only the triangles of one of its ends.
    Array<GFXIndexBuffer::VertexUse> aUses;
    if (!aUses.Reserve(iTriangles * 3))
    {
        pIndexBuffer->Unlock();
        return false;
    }
    for (uint32 t = 0; t < iTriangles; t++)
        for (uint32 k = 0; k < 3; k++)
        {
            GFXIndexBuffer::VertexUse o = {Corner(t, k), t};
            aUses.Add(o);
        }
    if (aUses.GetCount() > 1)
        qsort(aUses.GetItems(), aUses.GetCount(), sizeof(GFXIndexBuffer::VertexUse),
              GFXIndexBuffer::CompareVertexUses);
    auto SharedWithAnother = [&](uint32 t, uint32 a, uint32 b)
    {
        uint32 iLow = 0, iHigh = aUses.GetCount();
        while (iLow < iHigh)
        {
            const uint32 iMid = (iLow + iHigh) / 2;
            if (aUses[iMid].iVertex < a)
                iLow = iMid + 1;
            else
                iHigh = iMid;
        }
        for (uint32 i = iLow; i < aUses.GetCount() && aUses[i].iVertex == a; i++)
        {
            const uint32 u = aUses[i].iPlace;
            if (u != t && (Corner(u, 0) == b || Corner(u, 1) == b || Corner(u, 2) == b)) return true;
        }
        return false;
    };

    // 1. Shared edges in triangle order; the ends of the others form the border.
    for (uint32 t = 0; t < iTriangles; t++)
        for (uint32 k = 0; k < 3; k++)
        {
            const uint32 a = Corner(t, k), b = Corner(t, (k + 1) % 3);
            if (SharedWithAnother(t, a, b))
            {
                GFXLODEdge o = {a, b};
                aEdges.Add(o);
            }
            else
            {
                aBorder.Add(a);
                aBorder.Add(b);
            }
        }
    pIndexBuffer->Unlock();
    SortUInt32(aBorder);
    uint32 iPrevious = 0;
    bool bFirst = true;
    RemoveWhere(aBorder,
                [&](uint32 v)
                {
                    const bool bRepeat = !bFirst && v == iPrevious;
                    bFirst = false;
                    iPrevious = v;
                    return bRepeat;
                });

    // 2. An edge met again (either direction) keeps its first place.
    if (aEdges.GetCount() > 1)
    {
        Array<EdgeKey> aKeys;
        if (!aKeys.Reserve(aEdges.GetCount())) return false;
        for (uint32 i = 0; i < aEdges.GetCount(); i++)
        {
            const uint32 a = aEdges[i].iVertex, b = aEdges[i].iIntoVertex;
            EdgeKey o = {a < b ? a : b, a < b ? b : a, i};
            aKeys.Add(o);
        }
        qsort(aKeys.GetItems(), aKeys.GetCount(), sizeof(EdgeKey), CompareEdgeKey);
        Array<uint8> aRepeat;
        aRepeat.AddEmpty(aEdges.GetCount());
        for (uint32 i = 1; i < aKeys.GetCount(); i++)
            if (aKeys[i].iLow == aKeys[i - 1].iLow && aKeys[i].iHigh == aKeys[i - 1].iHigh)
                aRepeat[aKeys[i].iPosition] = 1;
        uint32 iPosition = 0;
        RemoveWhere(aEdges, [&](const GFXLODEdge&) { return aRepeat[iPosition++] != 0; });
    }

    // 3. The border end is the one kept; an edge between two border vertices
    // would pull the outline in.
    RemoveWhere(aEdges,
                [&](GFXLODEdge& o)
                {
                    const bool bFirst = ContainsSorted(aBorder, o.iVertex);
                    if (bFirst && ContainsSorted(aBorder, o.iIntoVertex)) return true;
                    if (bFirst)
                    {
                        const uint32 v = o.iVertex;
                        o.iVertex = o.iIntoVertex;
                        o.iIntoVertex = v;
                    }
                    return false;
                });
    return aEdges.GetCount() != 0;
}

bool GFXMeshSubset::CollapseEdge(Array<GFXLODEdge>& aEdges, const Array<uint32>& aBorder,
                                 Array<uint32>& aIndices, const GFXVertexBuffer* pVB, Array<uint32>& aRemoved)
{
    aRemoved.RemoveAll(false);
    if (!pVB || !pVB->GetVertexData() || !pVB->HasComponent(VB::kComponentPosition) ||
        !pVB->HasComponent(VB::kComponentNormal))
        return false;
    const uint32 iVertices = pVB->GetVertexCount();
    Array<uint32> aSortedBorder(aBorder);
    SortUInt32(aSortedBorder);
    auto OnBorder = [&](uint32 v) { return ContainsSorted(aSortedBorder, v); };

    // 1-2. Short edges between vertices facing the same way go first. A box
    // with no extent (or one never computed) leaves the length out rather
    // than dividing by zero.
    const float fDiagonal = oBoundingBox.oMin.DistTo(oBoundingBox.oMax);
    const bool bUseLength = fDiagonal > 0.0f && std::isfinite(fDiagonal);
    float fBest = kNoScore;
    uint32 iBest = 0xFFFFFFFFu;
    for (uint32 i = 0; i < aEdges.GetCount(); i++)
    {
        const uint32 a = aEdges[i].iVertex, b = aEdges[i].iIntoVertex;
        if (a >= iVertices || b >= iVertices) continue; // names no vertex of this buffer
        const float fLength =
            ReadV3(pVB, a, VB::kComponentPosition).DistTo(ReadV3(pVB, b, VB::kComponentPosition));
        const float fScore =
            (bUseLength ? 1.0f - fLength / fDiagonal : 1.0f) +
            2.0f * ReadV3(pVB, a, VB::kComponentNormal).Dot(ReadV3(pVB, b, VB::kComponentNormal));
        if (fScore > fBest)
        {
            fBest = fScore;
            iBest = i;
        }
    }
    if (iBest == 0xFFFFFFFFu) return false;
    const uint32 m = aEdges[iBest].iVertex, h = aEdges[iBest].iIntoVertex;
    const bool bKeptOnBorder = OnBorder(h);

    // 3. The vanishing vertex's corners move onto the kept one.
    for (uint32 k = 0; k < aIndices.GetCount(); k++)
        if (aIndices[k] == m) aIndices[k] = h;

    // 4-5. Edges follow; one now joining two border vertices, or joining h to
    // itself, can no longer collapse.
    RemoveWhere(aEdges,
                [&](GFXLODEdge& o)
                {
                    if (o.iIntoVertex == m) o.iIntoVertex = h;
                    if (o.iVertex == m)
                    {
                        if (!bKeptOnBorder)
                            o.iVertex = h;
                        else if (OnBorder(o.iIntoVertex))
                            return true;
                        else
                        {
                            o.iVertex = o.iIntoVertex;
                            o.iIntoVertex = h;
                        }
                    }
                    return o.iVertex == h && o.iIntoVertex == h;
                });

    // 6. Triangles left with two corners on h have no area; the edges from h
    // to their third corner go with them.
    const uint32 iTriangles = aIndices.GetCount() / 3;
    for (uint32 t = 0; t < iTriangles; t++)
    {
        const uint32 i0 = aIndices[t * 3], i1 = aIndices[t * 3 + 1], i2 = aIndices[t * 3 + 2];
        uint32 iThird;
        if (i0 == h && i1 == h)
            iThird = i2;
        else if (i1 == h && i2 == h)
            iThird = i0;
        else if (i0 == h && i2 == h)
            iThird = i1;
        else
            continue;
        aRemoved.Add(t * 3);
        RemoveWhere(aEdges,
                    [&](const GFXLODEdge& o) {
                        return (o.iVertex == h && o.iIntoVertex == iThird) ||
                               (o.iVertex == iThird && o.iIntoVertex == h);
                    });
    }

    // 7. The recorded triangles leave the working list.
    if (aRemoved.GetCount())
    {
        uint32 iNext = 0, n = 0;
        for (uint32 t = 0; t < iTriangles; t++)
        {
            if (iNext < aRemoved.GetCount() && aRemoved[iNext] == t * 3)
            {
                iNext++;
                continue;
            }
            for (uint32 k = 0; k < 3; k++) aIndices[n * 3 + k] = aIndices[t * 3 + k];
            n++;
        }
        aIndices.RemoveAt(n * 3, aIndices.GetCount() - n * 3);
    }
    return aRemoved.GetCount() != 0;
}

uint32 GFXMeshSubset::GenerateLOD(float fThreshold, float fKeptFraction)
{
    if (!pVertexBuffer) return 0;
    if (!pIndexBuffer)
    {
        if (!BuildIB()) return 0;
        OptimizeIB();
    }
    // Collapsing joins triangles of a list; strips and fans (and lines) have
    // none to join, and a level of another kind would draw garbage.
    if (!IsTriangleList()) return 0;
    if (!pVertexBuffer->HasComponent(VB::kComponentPosition) ||
        !pVertexBuffer->HasComponent(VB::kComponentNormal) ||
        !pIndexBuffer->IndicesFitVertexCount(pVertexBuffer->GetVertexCount()))
        return 0;

    Array<GFXLODEdge> aEdges;
    Array<uint32> aBorder;
    if (!FindCollapsableEdgeList(aEdges, aBorder)) return 0;

    const uint32 iIndexCount = pIndexBuffer->GetCount();
    Array<uint32> aIndices;
    // Room first: a failed reservation must not leave the buffer locked.
    if (!aIndices.Reserve(iIndexCount) || !pIndexBuffer->Lock(GFXIndexBuffer::kLockModeRead, 0, 0)) return 0;
    for (uint32 k = 0; k < iIndexCount / 3 * 3; k++) aIndices.Add(pIndexBuffer->GetIndex(k));
    pIndexBuffer->Unlock();

    // The test follows the collapse: a kept fraction of 1 still collapses once.
    const uint32 iTarget = TrianglesToRemove(fKeptFraction, iIndexCount);
    uint32 iRemoved = 0;
    if (!pVertexBuffer->Lock(VB::kLockModeRead, 0, 0)) return 0;
    Array<uint32> aRemoved;
    bool bCollapsed;
    do
    {
        bCollapsed = CollapseEdge(aEdges, aBorder, aIndices, pVertexBuffer, aRemoved);
        iRemoved += aRemoved.GetCount();
    } while (aEdges.GetCount() && bCollapsed && iRemoved < iTarget);
    pVertexBuffer->Unlock();

    if (aIndices.GetCount())
    {
        GFXIndexBuffer* p = nullptr;
        if (GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, 0, aIndices.GetCount(), &p) &&
            p->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0))
        {
            memcpy(p->GetLockedData(), aIndices.GetItems(), (size_t)aIndices.GetCount() * 4);
            p->Unlock();
            p->Optimize(true);
            if (AddLOD(p, fThreshold))
                Log::MessageF(0, "%d faces removed ( %d%% left )", (int)iRemoved,
                              (int)((uint64)aIndices.GetCount() * 100 / iIndexCount));
        }
        if (p) p->Release();
    }
    return aEdges.GetCount();
}

} // namespace EngineCore
} // namespace Torvane
