//------------------------------------------------------------------------------
// Triangle culling tree: building by median-like splits, culling by boxes.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"

#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Sorts a triangle list into a tree of boxes and later copies the runs of visible nodes into an
// index buffer. Build validates the input, copies the indices to a work array and lets
// BuildRecursive partition that array in place, appending each node's own triangles to one shared
// index list. UpdateIB walks the finished tree from node 0 and skips a whole subtree once its box
// misses the frustum. Nodes refer to each other and to the index list by position, so both arrays
// must stay in step.
Vector3 PositionOf(const GFXVertexBuffer* p, uint32 iVertex)
{
    Vector3 v;
    // Copies 12 bytes, three floats, straight over x, y and z, which must therefore stay adjacent
    // and in that order. Copying also avoids any alignment demand on the vertex stride or offset.
    memcpy(&v.x, p->GetVertexData() + iVertex * p->GetStride() + p->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
           12);
    return v;
}

// Uses the axis codes of FindBestSplitAxis; any code but 1 or 2 reads z.
float Coordinate(const Vector3& v, uint8 iAxis)
{
    return iAxis == 1 ? v.x : (iAxis == 2 ? v.y : v.z);
}

} // namespace

void GFXCullingTree::Clear()
{
    aNodes.RemoveAll(true);
    aIndices.RemoveAll(true);
}

// Visits each referenced vertex, or each vertex when there is no index buffer. The first point
// seeds the box, so its incoming value does not matter. After a false return the box may cover
// only some of the points and must not be used.
bool GFXCullingTree::ComputeRootNodeBoundingBox(GFXVertexBuffer* pVertices, GFXIndexBuffer* pIndices,
                                                Box& oBox) const
{
    if (!pVertices || !pVertices->GetVertexData() || !pVertices->HasComponent(GFXVertexBuffer::kComponentPosition))
        return false;
    const uint32 n = pIndices ? pIndices->GetCount() : pVertices->GetVertexCount();
    if (n == 0) return false;
    for (uint32 i = 0; i < n; i++)
    {
        const uint32 v = pIndices ? pIndices->GetIndex(i) : i;
        if (v >= pVertices->GetVertexCount()) return false;
        const Vector3 p = PositionOf(pVertices, v);
        if (i == 0)
            oBox = Box(p, p);
        else
            oBox.Extend(p);
    }
    return true;
}

// Clears the old tree before any check, so a failed build leaves an empty tree rather than the
// previous one. The work array is freed on every path after its allocation.
bool GFXCullingTree::Build(GFXVertexBuffer* pVertices, GFXIndexBuffer* pIndices, uint32 iMaxDepth)
{
    Clear();
    if (!pVertices || pVertices->GetVertexCount() == 0 || pVertices->GetVertexCount() > kMaxVertexCount) return false;
    if (pIndices && pIndices->GetCount() == 0) return false;
    // Whole triangles only: a trailing partial one is never drawn.
    const uint32 n = (pIndices ? pIndices->GetCount() : pVertices->GetVertexCount()) / 3 * 3;
    if (n == 0) return false;

    // An index naming a vertex that does not exist refuses the tree (the
    // positions read below would lie past the vertex array).
    Box oRootBox;
    if (!ComputeRootNodeBoundingBox(pVertices, pIndices, oRootBox) || oRootBox.IsNull())
    {
        Clear();
        return false;
    }

    uint16* pWork = nullptr;
    if (!QEL_ALLOC_ARRAY(pWork, n, false, 14)) return false;
    if (pIndices)
    {
        if (!pIndices->Lock(GFXIndexBuffer::kLockModeRead, 0, 0))
        {
            Memory::FreeArray(pWork);
            Clear();
            return false;
        }
        // The bounding box pass has already checked each index against the vertex count, which is
        // at most 65535, so the cast to 16 bits loses nothing.
        for (uint32 i = 0; i < n; i++) pWork[i] = (uint16)pIndices->GetIndex(i);
        pIndices->Unlock();
    }
    else
    {
        for (uint32 i = 0; i < n; i++) pWork[i] = (uint16)i;
    }

    if (!pVertices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0))
    {
        Memory::FreeArray(pWork);
        Clear();
        return false;
    }
    aNodes.Reserve(n / 3);
    aIndices.Reserve(n);
    // The root starts as a childless leaf without a parent. It must be added first, because both
    // the build and UpdateIB start from node 0.
    Node oRoot = {0.0f, 0, -1, -1, -1, 0, 0, oRootBox};
    aNodes.Add(oRoot);
    Array<uint16> aUpper, aLower;
    aUpper.Reserve(n);
    aLower.Reserve(n);
    BuildRecursive(0, iMaxDepth, pVertices, pWork, n, aUpper, aLower);
    pVertices->Unlock();
    Memory::FreeArray(pWork);
    return true;
}

// Picks the longest side of the box. Ties go to the later axis: extents (4, 4, 1) give 2, and a
// cube gives 3.
uint8 GFXCullingTree::FindBestSplitAxis(const Node& oNode) const
{
    const Vector3 e = oNode.oBox.oMax - oNode.oBox.oMin;
    if (e.x > e.y && e.x > e.z) return 1;
    if (e.y > e.z) return 2;
    return 3;
}

// Takes over a range of pWork and may reorder it freely. The two lists are scratch space shared by
// the whole recursion, so their contents do not survive a call to a child.
void GFXCullingTree::BuildRecursive(uint32 iNode, uint32 iDepth, const GFXVertexBuffer* pVertices, uint16* pWork,
                                    uint32 iCount, Array<uint16>& aUpper, Array<uint16>& aLower)
{
    if (iCount == 0) return;
    // A depth limit of 0 passed to Build thus puts every triangle in the root. Otherwise 48
    // indices, or 16 triangles, are the most that stop the splitting here.
    if (iDepth == 0 || iCount <= kLeafIndexCount)
    {
        aNodes[iNode].iFirstIndex = aIndices.GetCount();
        aNodes[iNode].iIndexCount = iCount;
        for (uint32 i = 0; i < iCount; i++) aIndices.Add(pWork[i]);
        return;
    }

    const uint8 iAxis = FindBestSplitAxis(aNodes[iNode]);
    // The mean is taken per index, so a vertex shared by several triangles weighs more. Summing in
    // double limits the rounding error over long ranges.
    double fSum = 0.0;
    for (uint32 i = 0; i < iCount; i++) fSum += Coordinate(PositionOf(pVertices, pWork[i]), iAxis);
    const float fMean = (float)(fSum / iCount);
    // Splits at the corner coordinate nearest the mean, not at the mean itself. Coordinates 0, 1
    // and 10 have a mean of about 3.67, so the split falls at 1. On a tie the earlier corner wins.
    float fSplit = Coordinate(PositionOf(pVertices, pWork[0]), iAxis);
    float fBest = std::fabs(fSplit - fMean);
    for (uint32 i = 1; i < iCount; i++)
    {
        const float c = Coordinate(PositionOf(pVertices, pWork[i]), iAxis);
        if (std::fabs(c - fMean) < fBest)
        {
            fBest = std::fabs(c - fMean);
            fSplit = c;
        }
    }

    // This reference holds only until aNodes grows. The code after the first Add below indexes the
    // array again for that reason.
    Node& oNode = aNodes[iNode];
    oNode.iSplitAxis = iAxis;
    oNode.fSplitValue = fSplit;
    Box oUpper = oNode.oBox, oLower = oNode.oBox;
    float* pUpperMin = iAxis == 1 ? &oUpper.oMin.x : (iAxis == 2 ? &oUpper.oMin.y : &oUpper.oMin.z);
    float* pLowerMax = iAxis == 1 ? &oLower.oMax.x : (iAxis == 2 ? &oLower.oMax.y : &oLower.oMax.z);
    *pUpperMin = fSplit;
    *pLowerMax = fSplit;

    // Triangles that fit neither half are appended from here on, before any child appends its own,
    // which keeps this node's indices in one unbroken run.
    oNode.iFirstIndex = aIndices.GetCount();
    oNode.iIndexCount = 0;
    aUpper.RemoveAll(false);
    aLower.RemoveAll(false);
    for (uint32 t = 0; t + 3 <= iCount; t += 3)
    {
        const Vector3 a = PositionOf(pVertices, pWork[t]), b = PositionOf(pVertices, pWork[t + 1]),
                      c = PositionOf(pVertices, pWork[t + 2]);
        Array<uint16>* pList = nullptr;
        // The upper half is tested first, so a triangle that fits both halves goes up and is
        // stored once.
        if (oUpper.IsInside(a) && oUpper.IsInside(b) && oUpper.IsInside(c))
            pList = &aUpper;
        else if (oLower.IsInside(a) && oLower.IsInside(b) && oLower.IsInside(c))
            pList = &aLower;
        if (pList)
        {
            for (uint32 k = 0; k < 3; k++) pList->Add(pWork[t + k]);
        }
        else
        {
            for (uint32 k = 0; k < 3; k++) aIndices.Add(pWork[t + k]);
            aNodes[iNode].iIndexCount += 3;
        }
    }
    const uint32 iUpperCount = aUpper.GetCount(), iLowerCount = aLower.GetCount();
    // A split that moves every triangle into a child with the node's own box
    // makes no progress: keep them here rather than recurse without end.
    const bool bStuck = (iUpperCount == iCount && memcmp(&oUpper, &aNodes[iNode].oBox, sizeof(Box)) == 0) ||
                        (iLowerCount == iCount && memcmp(&oLower, &aNodes[iNode].oBox, sizeof(Box)) == 0);
    if (bStuck)
    {
        // Turns the node back into a leaf. Its first index is still right, because with every
        // triangle in one list nothing was appended in the loop above.
        aNodes[iNode].iSplitAxis = 0;
        for (uint32 i = 0; i < iCount; i++) aIndices.Add(pWork[i]);
        aNodes[iNode].iIndexCount = iCount;
        return;
    }
    // Writes the partition back before recursing, since the children reuse both lists. With 99
    // indices, of which 60 go up, 30 go down and 9 stay, the upper child gets positions 0 to 59
    // and the lower child 60 to 89.
    if (iUpperCount) memcpy(pWork, &aUpper[0], iUpperCount * sizeof(uint16));
    if (iLowerCount) memcpy(pWork + iUpperCount, &aLower[0], iLowerCount * sizeof(uint16));

    if (iUpperCount)
    {
        Node oChild = {0.0f, 0, -1, -1, (int32)iNode, 0, 0, oUpper};
        const int32 iChild = aNodes.Add(oChild);
        if (iChild < 0) return;
        aNodes[iNode].iFirstChild = iChild;
        BuildRecursive((uint32)iChild, iDepth - 1, pVertices, pWork, iUpperCount, aUpper, aLower);
    }
    if (iLowerCount)
    {
        Node oChild = {0.0f, 0, -1, -1, (int32)iNode, 0, 0, oLower};
        const int32 iChild = aNodes.Add(oChild);
        if (iChild < 0) return;
        aNodes[iNode].iSecondChild = iChild;
        BuildRecursive((uint32)iChild, iDepth - 1, pVertices, pWork + iUpperCount, iLowerCount, aUpper, aLower);
    }
}

// Returns false without touching the active count if the target is null, does not hold 16-bit
// indices or cannot be locked. An empty tree succeeds with an active count of 0.
bool GFXCullingTree::UpdateIB(GFXIndexBuffer* pTarget, const Frustum& oFrustum, const Matrix44* pTransform) const
{
    if (!pTarget || pTarget->GetIndexSize() != 2 || !pTarget->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0))
        return false;
    pTarget->SetActiveCount(0);
    // Works on a copy, so the caller's frustum is unchanged. Moving the frustum once spares
    // transforming every node box.
    Frustum oLocal = oFrustum;
    if (pTransform) oLocal.Transform(*pTransform);
    uint32 iUsed = 0;
    if (aNodes.GetCount())
        UpdateIBRecursive(0, reinterpret_cast<uint16*>(pTarget->GetLockedData()), pTarget->GetCount(), iUsed,
                          oLocal);
    pTarget->Unlock();
    pTarget->SetActiveCount(iUsed);
    return true;
}

void GFXCullingTree::UpdateIBRecursive(uint32 iNode, uint16* pTarget, uint32 iCapacity, uint32& iUsed,
                                       const Frustum& oFrustum) const
{
    const Node& oNode = aNodes[iNode];
    // Child boxes are cut from their parent's box, so a miss here rules out the whole subtree.
    if (!oFrustum.IntersectFast(oNode.oBox)) return;
    uint32 n = oNode.iIndexCount;
    // Clips the run to the room left: with 270 of 300 places used, a run of 48 is copied as 30. It
    // also keeps iUsed from passing iCapacity, without which the unsigned subtraction would wrap.
    if (n > iCapacity - iUsed) n = iCapacity - iUsed;
    if (n) memcpy(pTarget + iUsed, &aIndices[oNode.iFirstIndex], n * sizeof(uint16));
    iUsed += n;
    if (oNode.iFirstChild >= 0) UpdateIBRecursive((uint32)oNode.iFirstChild, pTarget, iCapacity, iUsed, oFrustum);
    if (oNode.iSecondChild >= 0) UpdateIBRecursive((uint32)oNode.iSecondChild, pTarget, iCapacity, iUsed, oFrustum);
}

} // namespace EngineCore
} // namespace Torvane
