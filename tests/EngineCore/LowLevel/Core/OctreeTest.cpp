// Triangle split tree: on a random soup every query answers exactly as a test
// over every triangle does, with far fewer triangle tests; the tree's shape
// (leaf sizes, boxes, links); the remembered hit; the small and degenerate
// builds.
#include "EngineCore/LowLevel/Core/Octree.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MathRandom;
using QelTest::VecNear;

namespace
{
// The tree takes a plain list of vertices in which three in a row form a triangle. Triangle
// numbers follow the order of adding, so the first call makes triangle 0.
void AddTriangle(Array<Vector3>& aVertices, const Vector3& a, const Vector3& b, const Vector3& c)
{
    aVertices.Add(a);
    aVertices.Add(b);
    aVertices.Add(c);
}

// Small triangles scattered through a 100-unit cube, and a few large ones.
void MakeSoup(Array<Vector3>& aVertices, MathRandom& oRandom, int iSmall, int iLarge)
{
    // Corners lie within 2 units of a common centre on each axis, so a small triangle spans at
    // most 4 units and can sink deep into the tree.
    for (int i = 0; i < iSmall; i++)
    {
        const Vector3 c = oRandom.Vec(0, 100);
        AddTriangle(aVertices, c + oRandom.Vec(-2, 2), c + oRandom.Vec(-2, 2), c + oRandom.Vec(-2, 2));
    }
    for (int i = 0; i < iLarge; i++)
        AddTriangle(aVertices, oRandom.Vec(0, 100), oRandom.Vec(0, 100), oRandom.Vec(0, 100));
}

// Origins reach 10 units beyond the cube, so some segments start outside it, and lengths from 1 to
// 40 give both hits and misses.
Ray3 RandomSegment(MathRandom& oRandom)
{
    const Vector3 o = oRandom.Vec(-10, 110);
    return Ray3(o, oRandom.Vec(-1, 1).Normalize(), oRandom.Uniform(1, 40));
}

// The reference: every triangle in order, with the tree's stored normals.
struct BruteForce
{
    const Octree& oTree;
    // Uses the same Intersect call and the stored normal, so distances can be compared with the
    // tree's for exact equality.
    bool Hits(uint32 i, const Ray3& s, bool bCull, float& fDistance) const
    {
        const Octree::Triangle& t = oTree.GetTriangle(i);
        return s.Intersect(t.aVertices[0], t.aVertices[1], t.aVertices[2], t.oNormal, fDistance, bCull);
    }
    // Stops at the first hit, as a yes-or-no query may, so the count is a fair measure to hold the
    // tree against.
    bool Any(const Ray3& s, bool bCull, uint64& iTests) const
    {
        float f;
        for (uint32 i = 0; i < oTree.GetTriangleCount(); i++)
        {
            iTests++;
            if (Hits(i, s, bCull, f)) return true;
        }
        return false;
    }
    // The list comes out in ascending triangle order, which is why the tree's answer is sorted
    // before the two are compared.
    std::vector<uint32> All(const Ray3& s, bool bCull) const
    {
        std::vector<uint32> a;
        float f;
        for (uint32 i = 0; i < oTree.GetTriangleCount(); i++)
            if (Hits(i, s, bCull, f)) a.push_back(i);
        return a;
    }
    // Without a hit it returns -1 and leaves fBest at the largest float, the value the tree must
    // report too. The strict comparison keeps the lowest triangle number when two distances are
    // equal.
    int32 Nearest(const Ray3& s, bool bCull, float& fBest) const
    {
        fBest = Math::kMaxFloat;
        int32 iBest = -1;
        float f;
        for (uint32 i = 0; i < oTree.GetTriangleCount(); i++)
        {
            if (Hits(i, s, bCull, f) && f < fBest)
            {
                fBest = f;
                iBest = (int32)i;
            }
        }
        return iBest;
    }
};
} // namespace

TEST(Octree, QueriesAgreeWithEveryTriangleTestedInTurn)
{
    MathRandom oRandom(2024);
    Array<Vector3> aVertices;
    MakeSoup(aVertices, oRandom, 3000, 6);
    Octree oTree;
    oTree.Build(aVertices, 32);
    ASSERT_EQ(oTree.GetTriangleCount(), 3006u);
    const BruteForce oBrute{oTree};

    uint64 iTreeTests = 0, iBruteTests = 0;
    int iHits = 0, iQueries = 0;
    // Mirrors whether the tree currently remembers a blocking triangle, so that the extra test
    // this costs can be added to the count.
    bool bRemembered = false;
    for (int i = 0; i < 1000; i++)
    {
        const Ray3 s = RandomSegment(oRandom);
        for (bool bCull : {false, true})
        {
            iQueries++;
            const bool bExpected = oBrute.Any(s, bCull, iBruteTests);
            const bool bAnswer = oTree.CheckIntersection(s, bCull);
            ASSERT_EQ(bAnswer, bExpected) << "segment " << i << " cull " << bCull;
            // The remembered triangle's test is not in the statistics.
            iTreeTests += (uint64)Octree::GetLastCheckIntersectionTestCount() + (bRemembered ? 1 : 0);
            // Updated after the count, because the query just made used the earlier state. A hit
            // sets the memory. A miss at depth 0 did not enter the tree and clears it, while a
            // miss further down keeps it.
            if (bAnswer)
                bRemembered = true;
            else if (Octree::GetLastCheckIntersectionDepth() == 0)
                bRemembered = false;
            iHits += bAnswer;

            Array<uint32> aFound;
            const std::vector<uint32> aExpected = oBrute.All(s, bCull);
            EXPECT_EQ(oTree.FindAllIntersections(s, bCull, aFound), !aExpected.empty());
            // Triangles are found in the order the nodes are walked, so they are sorted to match
            // the reference.
            std::vector<uint32> aSorted(aFound.GetItems(), aFound.GetItems() + aFound.GetCount());
            std::sort(aSorted.begin(), aSorted.end());
            EXPECT_EQ(aSorted, aExpected) << "segment " << i << " cull " << bCull;

            float fExpected, fDistance = -1.0f;
            Vector3 oNormal(9, 9, 9);
            const int32 iNearest = oBrute.Nearest(s, bCull, fExpected);
            EXPECT_EQ(oTree.FindNearestIntersection(s, bCull, fDistance, oNormal), iNearest >= 0);
            // Compared on misses as well, where both sides must hold the largest float. The start
            // value of -1 shows that the tree writes the distance either way.
            EXPECT_EQ(fDistance, fExpected) << "segment " << i << " cull " << bCull;
            if (iNearest >= 0)
            {
                EXPECT_TRUE(VecNear(oNormal, oTree.GetTriangle((uint32)iNearest).oNormal, 1e-6f));
            }
            // The form without a normal has to give the same answer and distance as the one with
            // it.
            float fPlain = -1.0f;
            EXPECT_EQ(oTree.FindNearestIntersection(s, bCull, fPlain), iNearest >= 0);
            EXPECT_EQ(fPlain, fExpected);
        }
    }
    printf("[ Octree   ] %u triangles, %d nodes, depth %d, %d queries (%d hits): %llu triangle tests, "
           "%llu when testing every triangle (%.1f%%)\n",
           oTree.GetTriangleCount(), (int)oTree.GetNodeCount(), oTree.GetDepth(), iQueries, iHits,
           (unsigned long long)iTreeTests, (unsigned long long)iBruteTests, 100.0 * iTreeTests / iBruteTests);
    // Guards the test itself: of the 2000 queries more than 50 must hit and more than 50 must
    // miss, or one of the two outcomes would hardly be covered.
    EXPECT_GT(iHits, 50);
    EXPECT_LT(iHits, iQueries - 50);
    // The tree must need less than a tenth of the triangle tests of the plain loop.
    EXPECT_LT(iTreeTests * 10, iBruteTests);
}

TEST(Octree, ShapeOfTheTree)
{
    MathRandom oRandom(99);
    Array<Vector3> aVertices;
    MakeSoup(aVertices, oRandom, 2000, 3);
    Octree oTree;
    oTree.Build(aVertices, 32);
    ASSERT_GT(oTree.GetNodeCount(), 1u);

    // Counts for each triangle how many nodes list it; a count other than 1 means it was lost or
    // stored twice.
    std::vector<int> aSeen(oTree.GetTriangleCount(), 0);
    int32 iMin = 2147483647, iMax = 0;
    for (uint32 i = 0; i < oTree.GetNodeCount(); i++)
    {
        const Octree::Node& oNode = oTree.GetNode(i);
        const int32 iCount = (int32)oNode.aTriangles.GetCount();
        iMin = std::min(iMin, iCount);
        iMax = std::max(iMax, iCount);
        // A leaf is a node that did not split.
        const bool bLeaf = oNode.iSplitAxis == Octree::kAxisNone;
        if (bLeaf)
        {
            EXPECT_LT(oNode.iUpperChild, 0);
            EXPECT_LT(oNode.iLowerChild, 0);
            // The bound holds for this soup. A node stopped by the depth limit may hold more, as
            // the 40 identical triangles in the last test show.
            EXPECT_LE(oNode.aTriangles.GetCount(), Octree::kMaxTrianglesPerLeaf) << "leaf " << i;
        }
        else
        {
            // A node can split and still have no child when none of its triangles fits entirely on
            // one side. It then keeps them itself, and there must be more than 16 or it would not
            // have split.
            EXPECT_TRUE(oNode.iUpperChild >= 0 || oNode.iLowerChild >= 0 || oNode.aTriangles.GetCount() > 16);
        }
        for (uint32 k = 0; k < oNode.aTriangles.GetCount(); k++)
        {
            const Octree::Triangle& t = oTree.GetTriangle(oNode.aTriangles[k]);
            aSeen[oNode.aTriangles[k]]++;
            // Checking the three corners is enough, because a box that holds them holds the whole
            // triangle.
            for (const Vector3& v : t.aVertices) EXPECT_TRUE(oNode.oBox.IsInside(v));
        }
        for (int32 iChild : {oNode.iUpperChild, oNode.iLowerChild})
        {
            if (iChild < 0) continue;
            const Octree::Node& oChild = oTree.GetNode((uint32)iChild);
            EXPECT_EQ(oChild.iParent, (int32)i);
            // Axis values are one above the component index, so subtracting 1 gives the index into
            // the box corners.
            const int a = oNode.iSplitAxis - 1;
            if (iChild == oNode.iUpperChild)
            {
                // The two children meet at the split value: the upper box starts there and the
                // lower box ends there.
                EXPECT_EQ(oChild.oBox.oMin[a], oNode.fSplitValue);
            }
            else
            {
                EXPECT_EQ(oChild.oBox.oMax[a], oNode.fSplitValue);
            }
        }
    }
    EXPECT_EQ(oTree.GetNode(0).iParent, -1);
    // Every triangle sits in exactly one node.
    EXPECT_EQ(std::count(aSeen.begin(), aSeen.end(), 1), (long)aSeen.size());
    // These figures cover inner nodes as well as leaves, so an inner node that kept nothing brings
    // the minimum down to 0.
    EXPECT_EQ(oTree.GetMinTriangleCountPerNode(), iMin);
    EXPECT_EQ(oTree.GetMaxTriangleCountPerNode(), iMax);
    for (uint32 i = 0; i < oTree.GetTriangleCount(); i++)
    {
        const Octree::Triangle& t = oTree.GetTriangle(i);
        // Repeats the normal step by step, edges normalised before the cross product. The
        // comparison below has a tolerance of 0, so another order of operations could fail through
        // rounding alone.
        const Vector3 n = (t.aVertices[1] - t.aVertices[0])
                              .Normalize()
                              .Cross((t.aVertices[2] - t.aVertices[1]).Normalize())
                              .Normalize();
        EXPECT_TRUE(VecNear(t.oNormal, n, 0.0f));
    }
}

TEST(Octree, SmallModelsAndDepthLimitsKeepOneNode)
{
    MathRandom oRandom(5);
    // Up to 16 triangles stay together whatever the depth, and a depth limit of 0 or below keeps
    // even 100 of them in the root.
    struct Case
    {
        int iTriangles;
        int32 iMaxDepth;
    } aCases[] = {{1, 32}, {16, 32}, {100, 0}, {100, -3}};
    for (const Case& k : aCases)
    {
        Array<Vector3> aVertices;
        MakeSoup(aVertices, oRandom, k.iTriangles, 0);
        Octree oTree;
        oTree.Build(aVertices, k.iMaxDepth);
        EXPECT_EQ(oTree.GetNodeCount(), 1u) << k.iTriangles << " " << k.iMaxDepth;
        // With a single node the smallest and the largest count are both the whole model.
        EXPECT_EQ(oTree.GetMinTriangleCountPerNode(), k.iTriangles);
        EXPECT_EQ(oTree.GetMaxTriangleCountPerNode(), k.iTriangles);
    }
    // 17 triangles are the first count that splits.
    Array<Vector3> aVertices;
    MakeSoup(aVertices, oRandom, 17, 0);
    Octree oTree;
    oTree.Build(aVertices, 32);
    EXPECT_GT(oTree.GetNodeCount(), 1u);
}

TEST(Octree, EmptyTreeAnswersNothing)
{
    Array<Vector3> aVertices;
    for (int i = 0; i < 5; i++) aVertices.Add(Vector3((float)i, (float)(i * i), 1.0f));
    Octree oTree;
    // The first pass queries a tree that was never built, the second one built from 5 vertices.
    // Both must behave as empty.
    for (int iPass = 0; iPass < 2; iPass++)
    {
        EXPECT_EQ(oTree.GetNodeCount(), 0u);
        EXPECT_EQ(oTree.GetTriangleCount(), 0u);
        const Ray3 s(Vector3(-5, -5, -5), Vector3(1, 1, 1).Normalize(), 100.0f);
        EXPECT_FALSE(oTree.CheckIntersection(s, false));
        Array<uint32> aFound;
        EXPECT_FALSE(oTree.FindAllIntersections(s, false, aFound));
        EXPECT_EQ(aFound.GetCount(), 0u);
        float fDistance = 1.0f;
        EXPECT_FALSE(oTree.FindNearestIntersection(s, false, fDistance));
        // A miss overwrites the 1.0 with the largest float, so the distance alone also tells that
        // nothing was hit.
        EXPECT_EQ(fDistance, 3.4028235e38f);
        // With no nodes to look at, the minimum stays at the largest int32 and the maximum at 0.
        EXPECT_EQ(oTree.GetMinTriangleCountPerNode(), 2147483647);
        EXPECT_EQ(oTree.GetMaxTriangleCountPerNode(), 0);
        oTree.Build(aVertices, 32); // 5 vertices: no triangle
    }
}

TEST(Octree, LargeTriangleStaysInTheRoot)
{
    MathRandom oRandom(11);
    Array<Vector3> aVertices;
    MakeSoup(aVertices, oRandom, 200, 0);
    AddTriangle(aVertices, Vector3(-1, -1, -1), Vector3(101, 101, -1), Vector3(50, 50, 101));
    Octree oTree;
    oTree.Build(aVertices, 32);
    const Octree::Node& oRoot = oTree.GetNode(0);
    // The small triangles take the numbers 0 to 199, so the large one is 200. It reaches across
    // the whole cube, fits in neither half and has to stay in the root.
    EXPECT_TRUE(oRoot.aTriangles.Contains(200u));
    // Besides the large triangle, the root should keep just the few small ones that cross its
    // split plane.
    EXPECT_LT(oRoot.aTriangles.GetCount(), 50u);
    EXPECT_GE(oRoot.iUpperChild, 0);
    EXPECT_GE(oRoot.iLowerChild, 0);
}

TEST(Octree, RemembersTheBlockingTriangleUntilASegmentMissesTheTree)
{
    MathRandom oRandom(3);
    Array<Vector3> aVertices;
    MakeSoup(aVertices, oRandom, 500, 0);
    Octree oTree;
    oTree.Build(aVertices, 32);
    // A segment through the centre of a triangle that lies deep in the tree.
    const Octree::Triangle& t = oTree.GetTriangle(321);
    const Vector3 c = (t.aVertices[0] + t.aVertices[1] + t.aVertices[2]) / 3.0f;
    // Starts half a unit in front of the face and runs one unit against the normal, so it passes
    // through the front side and culling does not reject it.
    const Ray3 oBlocked(c + t.oNormal * 0.5f, -t.oNormal, 1.0f);
    ASSERT_TRUE(oTree.CheckIntersection(oBlocked, true));
    // The first query has to walk the tree. The counters are static and describe the latest
    // CheckIntersection call, so they must be read before the next one.
    EXPECT_GT(Octree::GetLastCheckIntersectionDepth(), 0);
    EXPECT_GT(Octree::GetLastCheckIntersectionTestCount(), 0);

    ASSERT_TRUE(oTree.CheckIntersection(oBlocked, true));
    // The remembered triangle answers before a node is visited, and its own test is not counted,
    // so both figures are 0.
    EXPECT_EQ(Octree::GetLastCheckIntersectionDepth(), 0);
    EXPECT_EQ(Octree::GetLastCheckIntersectionTestCount(), 0);

    // A segment inside the root box that hits nothing keeps the memory.
    const Ray3 oClear(Vector3(50, 50, 50), Vector3(0, 0, 1), 1e-3f);
    // The segment is only 0.001 long, but a random triangle could still lie across it. In that
    // case this part is skipped.
    if (!oTree.CheckIntersection(oClear, true))
    {
        ASSERT_TRUE(oTree.CheckIntersection(oBlocked, true));
        EXPECT_EQ(Octree::GetLastCheckIntersectionDepth(), 0);
    }

    const Ray3 oOutside(Vector3(500, 500, 500), Vector3(1, 0, 0), 10.0f);
    EXPECT_FALSE(oTree.CheckIntersection(oOutside, true));
    ASSERT_TRUE(oTree.CheckIntersection(oBlocked, true));
    // A depth above 0 proves that the tree was walked again, so the segment outside the root box
    // cleared the memory.
    EXPECT_GT(Octree::GetLastCheckIntersectionDepth(), 0);
}

// A triangle in the split plane belongs to the upper child; a segment that
// comes from below and ends on the plane must still find it.
TEST(Octree, SegmentEndingOnTheSplitPlaneFindsItsTriangle)
{
    Array<Vector3> aVertices;
    // Two groups of ten at x = 0..1 and x = 9..10 make the root box 10 units long in X and under 2
    // in the other axes. The split therefore falls on X at 5.
    for (int i = 0; i < 10; i++)
    {
        const float y = 0.1f * (float)i, z = 0.05f * (float)i;
        AddTriangle(aVertices, Vector3(0, y, z), Vector3(1, y, z), Vector3(0, y + 1, z));
        AddTriangle(aVertices, Vector3(10, y, z), Vector3(9, y, z), Vector3(10, y + 1, z));
    }
    AddTriangle(aVertices, Vector3(5, 0, 0), Vector3(5, 0, 1), Vector3(5, 1, 0)); // facing -X
    Octree oTree;
    oTree.Build(aVertices, 32);
    ASSERT_EQ(oTree.GetNode(0).iSplitAxis, Octree::kAxisX);
    ASSERT_EQ(oTree.GetNode(0).fSplitValue, 5.0f);

    // From x = 3 with a length of 2 the segment ends exactly at 5. It stays on the lower side
    // until its last point, so a walk that skipped the upper child there would miss triangle 20.
    const Ray3 s(Vector3(3, 0.2f, 0.2f), Vector3(1, 0, 0), 2.0f);
    const BruteForce oBrute{oTree};
    ASSERT_EQ(oBrute.All(s, true), std::vector<uint32>{20});
    EXPECT_TRUE(oTree.CheckIntersection(s, true));
    Array<uint32> aFound;
    EXPECT_TRUE(oTree.FindAllIntersections(s, true, aFound));
    float fDistance;
    EXPECT_TRUE(oTree.FindNearestIntersection(s, true, fDistance));
    // The reported distance is squared: the hit is 2 units away and the result is 4.
    EXPECT_FLOAT_EQ(fDistance, 4.0f);
}

// Identical triangles can never be separated: every split hands all of them
// to one child. The depth limit ends the chain, however deep it is allowed
// to go, and the walks do not recurse.
TEST(Octree, InseparableTrianglesStopAtTheDepthLimit)
{
    Array<Vector3> aVertices;
    for (int i = 0; i < 40; i++) AddTriangle(aVertices, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    Octree oTree;
    oTree.Build(aVertices, 32);
    // One node per level: the root and 32 below it. GetDepth counts the root as level 0.
    EXPECT_EQ(oTree.GetNodeCount(), 33u);
    EXPECT_EQ(oTree.GetDepth(), 32);

    oTree.Build(aVertices, 100000);
    EXPECT_EQ(oTree.GetNodeCount(), 100001u);
    const Ray3 s(Vector3(0.2f, 0.2f, 1.0f), Vector3(0, 0, -1), 2.0f);
    EXPECT_TRUE(oTree.CheckIntersection(s, true));
    // This depth counts the nodes passed on the way down, root included, so it is one more than
    // the limit. A recursive walk would need as many nested calls.
    EXPECT_EQ(Octree::GetLastCheckIntersectionDepth(), 100001);
    Array<uint32> aFound;
    EXPECT_TRUE(oTree.FindAllIntersections(s, true, aFound));
    // The whole set sits in the last node of the chain, and the segment meets the 40 triangles at
    // the same point.
    EXPECT_EQ(aFound.GetCount(), 40u);
    oTree.Clear();
    EXPECT_EQ(oTree.GetNodeCount(), 0u);
}
