//------------------------------------------------------------------------------
// Triangle split tree: build by median-like vertex splits, segment queries.
//
// The build keeps every pending triangle list as a range of one index table
// and splits ranges with a stable partition, so no list is allocated per node
// and list order (which decides ties when choosing a split value) is kept.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Octree.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

// Sorts a triangle soup into a binary tree of boxes and answers segment queries by walking it.
// Build copies the triangles, adds the root node and lets Builder distribute triangle indices;
// nodes refer to each other and to triangles by index. CheckIntersection stops at the first hit
// and remembers it in iLastHit, while the other queries visit each hit through ForEachHit and
// differ only in what they do with it. These walks share the member aStack, even the const ones,
// so a walk must finish before another starts on the same tree.
int32 Octree::iLastCheckIntersectionDepth = 0;
int32 Octree::iLastCheckIntersectionTestCount = 0;

namespace
{
Vector3 ComputeTriangleNormal(const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    // The direction follows the vertex order: (0,0,0), (1,0,0), (1,1,0) has edges along +x and +y
    // and gives (0,0,1).
    return (v1 - v0).Normalize().Cross((v2 - v1).Normalize()).Normalize();
}

// A new node counts as a leaf: PushChildren stops at kAxisNone, and an index of -1 marks a child
// that does not exist.
Octree::Node MakeNode(int32 iParent, const Box& oBox)
{
    Octree::Node oNode;
    oNode.fSplitValue = 0.0f;
    oNode.iSplitAxis = Octree::kAxisNone;
    oNode.iUpperChild = -1;
    oNode.iLowerChild = -1;
    oNode.iParent = iParent;
    oNode.oBox = oBox;
    return oNode;
}

// A box is convex, so three vertices inside mean that the whole triangle is inside.
bool IsWithin(const Box& oBox, const Octree::Triangle& t)
{
    return oBox.IsInside(t.aVertices[0]) && oBox.IsInside(t.aVertices[1]) && oBox.IsInside(t.aVertices[2]);
}

// A list of triangles still to be placed under a parent node.
struct BuildTask
{
    // An index rather than a pointer, because aNodes grows while tasks are waiting.
    int32 iParent;
    bool bUpper;
    // Counts down to 0, where splitting stops; iLevel counts up from 1 at the root and only feeds
    // the height.
    int32 iDepthLeft;
    uint32 iLevel;
    // Half-open range of aIndices. Waiting ranges do not overlap, so reordering one leaves the
    // others intact.
    uint32 iBegin, iEnd;
    Box oBox;
};

struct Builder
{
    Array<Octree::Node>& aNodes;
    const Array<Octree::Triangle>& aTriangles;
    Array<uint32> aIndices;
    // Sized once for the whole triangle list; each Place call overwrites it from slot 0.
    Array<uint32> aScratch;
    Array<BuildTask> aTasks;
    // The smallest remaining depth at which a list was split; Build turns it into the tree's
    // depth.
    int32 iDepth;
    uint32 iHeight;

    Builder(Array<Octree::Node>& aNodesIn, const Array<Octree::Triangle>& aTrianglesIn, int32 iMaxDepth)
        : aNodes(aNodesIn), aTriangles(aTrianglesIn), iDepth(iMaxDepth), iHeight(1)
    {
    }

    bool KeepAll(Octree::Node& oNode, uint32 iBegin, uint32 iEnd)
    {
        if (!oNode.aTriangles.Reserve(iEnd - iBegin)) return false;
        for (uint32 i = iBegin; i < iEnd; i++) oNode.aTriangles.Add(aIndices[i]);
        return true;
    }

    // One node and its list aIndices[iBegin, iEnd): keeps it or splits it,
    // queueing the children's lists (upper popped first).
    bool Place(uint32 iNode, int32 iDepthLeft, uint32 iLevel, uint32 iBegin, uint32 iEnd)
    {
        // Only the root can arrive here with an empty list, as empty child lists are not queued.
        if (iBegin == iEnd) return true;
        if (iLevel > iHeight) iHeight = iLevel;
        const uint32 iCount = iEnd - iBegin;
        // With depth left, 16 triangles stay together and 17 are split.
        if (iDepthLeft <= 0 || iCount <= Octree::kMaxTrianglesPerLeaf)
            return KeepAll(aNodes[iNode], iBegin, iEnd);
        if (iDepthLeft < iDepth) iDepth = iDepthLeft;

        // Longest extent; ties go to the later axis.
        const Box oBox = aNodes[iNode].oBox;
        const float dx = std::fabs(oBox.oMax.x - oBox.oMin.x);
        const float dy = std::fabs(oBox.oMax.y - oBox.oMin.y);
        const float dz = std::fabs(oBox.oMax.z - oBox.oMin.z);
        int a;
        if (dx > dy && dx > dz)
            a = 0;
        else if (dy >= dx && dy > dz)
            a = 1;
        else
            a = 2;

        // The vertex coordinate nearest the mean, first found on ties.
        float fSum = 0.0f;
        for (uint32 i = iBegin; i < iEnd; i++)
        {
            const Octree::Triangle& t = aTriangles[aIndices[i]];
            fSum += t.aVertices[0][a] + t.aVertices[1][a] + t.aVertices[2][a];
        }
        // The 3.0 makes the product a double, so a large count cannot wrap as a 32-bit product
        // would.
        const float fMean = fSum / (float)(3.0 * iCount);
        // Starting from a real vertex keeps the split value a coordinate that occurs in the list.
        float fValue = aTriangles[aIndices[iBegin]].aVertices[0][a];
        float fBest = std::fabs(fValue - fMean);
        for (uint32 i = iBegin; i < iEnd; i++)
        {
            const Octree::Triangle& t = aTriangles[aIndices[i]];
            for (int v = 0; v < 3; v++)
            {
                const float fDistance = std::fabs(t.aVertices[v][a] - fMean);
                // Strictly less keeps the earlier vertex: for a mean of 4 and coordinates 1, 3, 5
                // the distances are 3, 1, 1, and 3 is chosen.
                if (fDistance < fBest)
                {
                    fBest = fDistance;
                    fValue = t.aVertices[v][a];
                }
            }
        }

        // This reference stays good to the end of the method, because Place queues tasks but adds
        // no nodes; Run creates the children later.
        Octree::Node& oNode = aNodes[iNode];
        // Shifts 0..2 to kAxisX..kAxisZ, leaving 0 to mean unsplit.
        oNode.iSplitAxis = (uint8)(a + 1);
        oNode.fSplitValue = fValue;
        Box oUpper = oBox, oLower = oBox;
        oUpper.oMin[a] = fValue;
        oLower.oMax[a] = fValue;

        // Stable partition: upper list, then lower list; straddlers stay. A
        // triangle in the split plane lies in both boxes and goes up.
        uint32 iUpper = 0;
        for (uint32 i = iBegin; i < iEnd; i++)
            if (IsWithin(oUpper, aTriangles[aIndices[i]])) aScratch[iUpper++] = aIndices[i];
        uint32 iLower = iUpper;
        for (uint32 i = iBegin; i < iEnd; i++)
        {
            const Octree::Triangle& t = aTriangles[aIndices[i]];
            if (IsWithin(oUpper, t)) continue;
            if (IsWithin(oLower, t))
                aScratch[iLower++] = aIndices[i];
            else if (oNode.aTriangles.Add(aIndices[i]) < 0)
                return false;
        }
        // Example: in the list 7, 3, 9, 4 let 3 and 4 go up, 7 go down and 9 straddle. The scratch
        // holds 3, 4, 7, so iUpper is 2 and iLower is 3. With iBegin at 10 the upper range is [10,
        // 12), the lower [12, 13), and slot 13 is no longer used.
        for (uint32 i = 0; i < iLower; i++) aIndices[iBegin + i] = aScratch[i];

        // This countdown is what ends the build when a split does not shrink the list, as when
        // every triangle lies in the split plane and goes up.
        const int32 iChildDepth = iDepthLeft - 1;
        const uint32 iChildLevel = iLevel + 1, iMiddle = iBegin + iUpper, iStop = iBegin + iLower;
        const BuildTask oLowerTask = {(int32)iNode, false, iChildDepth, iChildLevel, iMiddle, iStop, oLower};
        const BuildTask oUpperTask = {(int32)iNode, true, iChildDepth, iChildLevel, iBegin, iMiddle, oUpper};
        // An empty side gets no task and its child index stays -1. With the lower task beneath the
        // upper one, an upper child directly follows its parent in aNodes, and the lower child
        // comes after the whole upper subtree.
        if (iStop > iMiddle && aTasks.Add(oLowerTask) < 0) return false;
        if (iMiddle > iBegin && aTasks.Add(oUpperTask) < 0) return false;
        return true;
    }

    bool Run(int32 iMaxDepth)
    {
        const uint32 T = aTriangles.GetCount();
        if (!aIndices.Reserve(T) || !aScratch.Reserve(T)) return false;
        for (uint32 i = 0; i < T; i++) aIndices.Add(i);
        // Gives the scratch table its full count up front, since Place writes to it by index
        // instead of adding.
        aScratch.AddEmpty(T);
        // Relies on Build having already added the root as node 0.
        if (!Place(0, iMaxDepth, 1, 0, T)) return false;
        while (!aTasks.IsEmpty())
        {
            // Copied out before removal, because Place may queue new tasks over the same slot.
            const BuildTask oTask = aTasks.GetLast();
            aTasks.RemoveLast();
            const int32 iNew = aNodes.Add(MakeNode(oTask.iParent, oTask.oBox));
            if (iNew < 0) return false;
            // Looked up only after the new node is added, since growing the array may move the
            // nodes.
            Octree::Node& oParent = aNodes[(uint32)oTask.iParent];
            if (oTask.bUpper)
                oParent.iUpperChild = iNew;
            else
                oParent.iLowerChild = iNew;
            if (!Place((uint32)iNew, oTask.iDepthLeft, oTask.iLevel, oTask.iBegin, oTask.iEnd)) return false;
        }
        return true;
    }
};
} // namespace

Octree::Octree() : iDepth(0), iLastHit(-1) {}

void Octree::Clear()
{
    aNodes.RemoveAll();
    aTriangles.RemoveAll();
    aStack.RemoveAll();
    iDepth = 0;
    // The remembered hit is an index into the triangles just dropped and would mean a different
    // triangle after a rebuild.
    iLastHit = -1;
}

void Octree::Build(const Array<Vector3>& aVertices, int32 iMaxDepth)
{
    // Clearing first means that rejected input also leaves an empty tree, not the previous one.
    Clear();
    const uint32 iVertexCount = aVertices.GetCount();
    if (iVertexCount == 0 || iVertexCount % 3 != 0) return;
    if (iMaxDepth < 0) iMaxDepth = 0;

    aTriangles.Reserve(iVertexCount / 3);
    for (uint32 i = 0; i < iVertexCount; i += 3)
    {
        Triangle t;
        t.aVertices[0] = aVertices[i];
        t.aVertices[1] = aVertices[i + 1];
        t.aVertices[2] = aVertices[i + 2];
        t.oNormal = ComputeTriangleNormal(t.aVertices[0], t.aVertices[1], t.aVertices[2]);
        aTriangles.Add(t); // a triangle that cannot be stored is skipped
    }

    // Two nodes per vertex, six per triangle. The 64-bit product keeps the doubling from wrapping:
    // 3,000,000,000 vertices would give 6,000,000,000, which is then capped to the 32-bit maximum.
    const uint64 iNodeRoom = 2ull * iVertexCount;
    aNodes.Reserve(iNodeRoom > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)iNodeRoom);
    // The box starts as the first vertex alone, so it does not take in the origin by accident.
    Node oRoot = MakeNode(-1, Box(aVertices[0], aVertices[0]));
    for (uint32 i = 1; i < iVertexCount; i++) oRoot.oBox.Extend(aVertices[i]);
    if (aNodes.Add(oRoot) < 0)
    {
        Log::ErrorF(0, "Not enough memory to build a triangle tree of %u triangles", aTriangles.GetCount());
        Clear();
        return;
    }

    Builder oBuilder(aNodes, aTriangles, iMaxDepth);
    if (!oBuilder.Run(iMaxDepth))
    {
        // A partial tree would answer "no hit" for the triangles it lost.
        Log::ErrorF(0, "Not enough memory to build a triangle tree of %u triangles", aTriangles.GetCount());
        Clear();
        return;
    }
    // Counts levels that split, with a minimum of 1. With a limit of 10, a root that splits into
    // leaves leaves the builder's value at 10 and gives 1; a further split at 9 gives 2. A root
    // that never splits also gives 1.
    iDepth = iMaxDepth - oBuilder.iDepth + 1;
    // Pre-order walks hold at most one pending sibling per level, post-order
    // walks a parent mark as well.
    aStack.Reserve(2 * oBuilder.iHeight + 2);
}

void Octree::PushChildren(const Node& oNode, const Ray3& oSegment, Array<int32>& aPending) const
{
    // Also protects IsAbove and IsBelow, which use the axis minus one as a vector index.
    if (oNode.iSplitAxis == kAxisNone || oNode.iSplitAxis > kAxisZ) return;
    // The upper child goes last so that it is taken first.
    if (oNode.iLowerChild >= 0 && IsBelow(oNode, oSegment)) aPending.Add(oNode.iLowerChild);
    if (oNode.iUpperChild >= 0 && IsAbove(oNode, oSegment)) aPending.Add(oNode.iUpperChild);
}

// Answers with the first hit met, which need not be the nearest one.
bool Octree::CheckIntersection(const Ray3& oSegment, bool bCull)
{
    // Reset before the early exits, so a box miss or a repeated hit on the remembered triangle
    // reports 0 for both.
    iLastCheckIntersectionDepth = 0;
    iLastCheckIntersectionTestCount = 0;
    if (aNodes.IsEmpty()) return false;
    float fDistance;
    if (!oSegment.Intersect(aNodes[0].oBox, fDistance))
    {
        // Missing the root box forgets the remembered triangle; a full walk without a hit keeps
        // it.
        iLastHit = -1;
        return false;
    }
    // Visibility checks repeat: the triangle that blocked last time is
    // likely to block again.
    if (iLastHit >= 0 && (uint32)iLastHit < aTriangles.GetCount() &&
        TestTriangle((uint32)iLastHit, oSegment, bCull, fDistance))
        return true;

    aStack.RemoveAll(false);
    aStack.Add(0);
    while (!aStack.IsEmpty())
    {
        const Node& oNode = aNodes[(uint32)aStack.GetLast()];
        aStack.RemoveLast();
        // Counts the nodes visited, not how deep the walk went.
        iLastCheckIntersectionDepth++;
        for (uint32 i = 0; i < oNode.aTriangles.GetCount(); i++)
        {
            iLastCheckIntersectionTestCount++;
            if (TestTriangle(oNode.aTriangles[i], oSegment, bCull, fDistance))
            {
                iLastHit = (int32)oNode.aTriangles[i];
                return true;
            }
        }
        PushChildren(oNode, oSegment, aStack);
    }
    return false;
}

template <typename F>
void Octree::ForEachHit(const Ray3& oSegment, bool bCull, F fHit) const
{
    if (aNodes.IsEmpty()) return;
    float fDistance;
    // Children before the node's own triangles: a node is pushed again as
    // ~index, its triangles tested when that mark comes back.
    aStack.RemoveAll(false);
    aStack.Add(0);
    while (!aStack.IsEmpty())
    {
        const int32 iEntry = aStack.GetLast();
        aStack.RemoveLast();
        if (iEntry >= 0)
        {
            // The complement is negative for every node index, even the root: ~0 is -1. The
            // children go on top of the mark, so their subtrees are finished before it comes back.
            aStack.Add(~iEntry);
            PushChildren(aNodes[(uint32)iEntry], oSegment, aStack);
            continue;
        }
        const Node& oNode = aNodes[(uint32)~iEntry];
        for (uint32 i = 0; i < oNode.aTriangles.GetCount(); i++)
        {
            if (TestTriangle(oNode.aTriangles[i], oSegment, bCull, fDistance))
                fHit(oNode.aTriangles[i], fDistance);
        }
    }
}

bool Octree::FindAllIntersections(const Ray3& oSegment, bool bCull, Array<uint32>& aOut) const
{
    bool bFound = false;
    ForEachHit(oSegment, bCull,
               [&](uint32 iTriangle, float)
               {
                   // The build puts each triangle index in exactly one node, so one query appends
                   // it at most once.
                   aOut.Add(iTriangle);
                   bFound = true;
               });
    return bFound;
}

int32 Octree::FindNearest(const Ray3& oSegment, bool bCull, float& fDistance) const
{
    fDistance = Math::kMaxFloat;
    int32 iBest = -1;
    ForEachHit(oSegment, bCull,
               [&](uint32 iTriangle, float fHit)
               {
                   // On equal distances the hit visited first wins. The walk does not prune by
                   // distance, so every hit reaches this test.
                   if (fHit >= fDistance) return;
                   fDistance = fHit;
                   iBest = (int32)iTriangle;
               });
    return iBest;
}

bool Octree::FindNearestIntersection(const Ray3& oSegment, bool bCull, float& fDistance) const
{
    return FindNearest(oSegment, bCull, fDistance) >= 0;
}

bool Octree::FindNearestIntersection(const Ray3& oSegment, bool bCull, float& fDistance,
                                     Vector3& oNormal) const
{
    const int32 iBest = FindNearest(oSegment, bCull, fDistance);
    // Without a hit oNormal is not written, though fDistance has been set to the largest float.
    if (iBest < 0) return false;
    const Triangle& t = aTriangles[(uint32)iBest];
    // The normal follows the vertex order, whichever side the segment comes from.
    oNormal = ComputeTriangleNormal(t.aVertices[0], t.aVertices[1], t.aVertices[2]).Normalize();
    return true;
}

// Inner nodes count too, so a split without straddlers brings the minimum down to 0.
int32 Octree::GetMinTriangleCountPerNode() const
{
    int32 iMin = 2147483647;
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
        if ((int32)aNodes[i].aTriangles.GetCount() < iMin) iMin = (int32)aNodes[i].aTriangles.GetCount();
    return iMin;
}

int32 Octree::GetMaxTriangleCountPerNode() const
{
    int32 iMax = 0;
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
        if ((int32)aNodes[i].aTriangles.GetCount() > iMax) iMax = (int32)aNodes[i].aTriangles.GetCount();
    return iMax;
}

} // namespace EngineCore
} // namespace Torvane
