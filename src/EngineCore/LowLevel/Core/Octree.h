//------------------------------------------------------------------------------
// Segment queries against a static triangle soup. Despite the name each inner
// node has at most two children: it halves its box on the longest axis at a
// vertex coordinate, keeps the triangles that straddle the split and hands the
// others down. Leaves hold at most 16 triangles unless the depth limit stops
// the split.
//
// Build and queries walk the tree with an explicit stack, so a deep tree
// cannot exhaust the call stack. Main thread only: the query statistics are
// shared statics.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Octree
{
public:
    // A list of this many triangles or fewer is not split.
    static constexpr uint32 kMaxTrianglesPerLeaf = 16;

    enum Axis : uint8
    {
        kAxisNone = 0,
        kAxisX = 1,
        kAxisY = 2,
        kAxisZ = 3
    };

    struct Triangle
    {
        Vector3 aVertices[3];
        // normalised(normalised(v1 - v0) x normalised(v2 - v1))
        Vector3 oNormal;
    };

    struct Node
    {
        float fSplitValue;
        uint8 iSplitAxis;
        // The part of the box at or above the split value; -1 for none.
        int32 iUpperChild;
        // The part at or below it; -1 for none.
        int32 iLowerChild;
        // -1 for the root.
        int32 iParent;
        // The triangles this node keeps itself.
        Array<uint32> aTriangles;
        Box oBox;
    };

    Octree();
    ~Octree() { Clear(); }

    // Three consecutive vertices per triangle; any other count leaves the
    // tree empty. A negative depth limit acts as 0.
    void Build(const Array<Vector3>& aVertices, int32 iMaxDepth);
    void Clear();

    // Whether the segment hits any triangle; bCull rejects back faces.
    bool CheckIntersection(const Ray3& oSegment, bool bCull);
    // Appends every hit triangle's index; true when at least one was found.
    bool FindAllIntersections(const Ray3& oSegment, bool bCull, Array<uint32>& aOut) const;
    // fDistance: the squared distance from the origin to the nearest hit, the
    // largest float when nothing is hit.
    bool FindNearestIntersection(const Ray3& oSegment, bool bCull, float& fDistance) const;
    bool FindNearestIntersection(const Ray3& oSegment, bool bCull, float& fDistance, Vector3& oNormal) const;

    static int32 GetLastCheckIntersectionDepth() { return iLastCheckIntersectionDepth; }
    static int32 GetLastCheckIntersectionTestCount() { return iLastCheckIntersectionTestCount; }
    // Over all nodes' own lists; 2,147,483,647 and 0 without nodes.
    int32 GetMinTriangleCountPerNode() const;
    int32 GetMaxTriangleCountPerNode() const;

    int32 GetDepth() const { return iDepth; }
    uint32 GetNodeCount() const { return aNodes.GetCount(); }
    const Node& GetNode(uint32 iIndex) const { return aNodes[iIndex]; }
    uint32 GetTriangleCount() const { return aTriangles.GetCount(); }
    const Triangle& GetTriangle(uint32 iIndex) const { return aTriangles[iIndex]; }

private:
    // Which children the segment reaches. A triangle in the upper child may
    // lie in the split plane itself, so a segment reaching the plane from
    // below must visit it too: both tests include the plane.
    static bool IsAbove(const Node& oNode, const Ray3& oSegment)
    {
        const int a = oNode.iSplitAxis - 1;
        return oSegment.oOrigin[a] >= oNode.fSplitValue || oSegment.oEnd[a] >= oNode.fSplitValue;
    }
    static bool IsBelow(const Node& oNode, const Ray3& oSegment)
    {
        const int a = oNode.iSplitAxis - 1;
        return oSegment.oOrigin[a] <= oNode.fSplitValue || oSegment.oEnd[a] <= oNode.fSplitValue;
    }
    bool TestTriangle(uint32 iTriangle, const Ray3& oSegment, bool bCull, float& fDistance) const
    {
        const Triangle& t = aTriangles[iTriangle];
        return oSegment.Intersect(t.aVertices[0], t.aVertices[1], t.aVertices[2], t.oNormal, fDistance,
                                  bCull);
    }
    // Children after a node's own triangles (upper subtree, then lower).
    void PushChildren(const Node& oNode, const Ray3& oSegment, Array<int32>& aStack) const;
    // Calls fHit (triangle index, distance) for every triangle the segment
    // hits, children before a node's own triangles.
    template <typename F>
    void ForEachHit(const Ray3& oSegment, bool bCull, F fHit) const;
    // Index of the nearest hit triangle, -1 for none.
    int32 FindNearest(const Ray3& oSegment, bool bCull, float& fDistance) const;

    Array<Node> aNodes;
    Array<Triangle> aTriangles;
    int32 iDepth;
    int32 iLastHit;
    // Query stack, reserved at build time for the tree's height.
    mutable Array<int32> aStack;

    static int32 iLastCheckIntersectionDepth;
    static int32 iLastCheckIntersectionTestCount;
};

} // namespace EngineCore
} // namespace Torvane
