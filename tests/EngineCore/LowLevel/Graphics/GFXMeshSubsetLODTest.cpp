#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;
using VB = GFXVertexBuffer;

namespace
{

struct V
{
    float p[3];
    float n[3];
};

// A subset over the given vertices (format 1 unless told) and indices; an
// empty index list leaves it unindexed. The box is computed as a mesh would.
void Fill(GFXMeshSubset& s, const std::vector<V>& aVertices, const std::vector<uint32>& aIndices,
          uint8 iIndexSize = 4, uint8 iFormat = VB::kFormatPNT)
{
    VB* pV = nullptr;
    ASSERT_TRUE(VB::Create(iFormat, 0, 0, (uint32)aVertices.size(), &pV));
    ASSERT_TRUE(pV->Lock(VB::kLockModeWrite, 0, 0));
    for (uint32 i = 0; i < aVertices.size(); i++)
    {
        uint8* p = pV->GetLockedData() + i * pV->GetStride();
        memcpy(p + pV->GetComponentOffset(VB::kComponentPosition), aVertices[i].p, 12);
        if (pV->HasComponent(VB::kComponentNormal))
            memcpy(p + pV->GetComponentOffset(VB::kComponentNormal), aVertices[i].n, 12);
    }
    pV->Unlock();
    s.SetVB(pV);
    pV->Release();
    if (!aIndices.empty())
    {
        GFXIndexBuffer* pI = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::Create(iIndexSize, 0, 0, (uint32)aIndices.size(), &pI));
        ASSERT_TRUE(pI->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
        for (uint32 i = 0; i < aIndices.size(); i++)
        {
            const uint16 i16 = (uint16)aIndices[i];
            memcpy(pI->GetLockedData() + i * iIndexSize, iIndexSize == 2 ? (const void*)&i16 : &aIndices[i],
                   iIndexSize);
        }
        pI->Unlock();
        s.SetIB(pI);
        pI->Release();
    }
    s.ComputeBoundingBox();
}

// A regular tetrahedron around the origin, faces wound outwards, vertex
// normals pointing away from the centre.
std::vector<V> TetrahedronVertices()
{
    const float k = 1.0f / std::sqrt(3.0f);
    return {{{1, 1, 1}, {k, k, k}},
            {{1, -1, -1}, {k, -k, -k}},
            {{-1, 1, -1}, {-k, k, -k}},
            {{-1, -1, 1}, {-k, -k, k}}};
}
const std::vector<uint32> kTetrahedron = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};

// A flat 4 x 4 quad grid of 5 x 5 vertices facing +Z; vertex y * 5 + x.
const uint32 kSide = 5;
std::vector<V> GridVertices()
{
    std::vector<V> a;
    for (uint32 y = 0; y < kSide; y++)
        for (uint32 x = 0; x < kSide; x++) a.push_back({{(float)x, (float)y, 0}, {0, 0, 1}});
    return a;
}
std::vector<uint32> GridIndices()
{
    std::vector<uint32> a;
    for (uint32 y = 0; y + 1 < kSide; y++)
        for (uint32 x = 0; x + 1 < kSide; x++)
        {
            const uint32 v = y * kSide + x;
            for (uint32 i : {v, v + 1, v + kSide + 1, v, v + kSide + 1, v + kSide}) a.push_back(i);
        }
    return a;
}
bool OnOutline(uint32 v)
{
    const uint32 x = v % kSide, y = v / kSide;
    return x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
}

std::vector<uint32> Indices(const GFXIndexBuffer* p)
{
    std::vector<uint32> a;
    for (uint32 i = 0; i < p->GetCount(); i++) a.push_back(p->GetIndex(i));
    return a;
}

Vector3 Position(const GFXMeshSubset& s, uint32 v)
{
    const VB* p = s.GetVB();
    Vector3 o;
    memcpy(&o.x, p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(VB::kComponentPosition), 12);
    return o;
}

// Checks the level's indices name vertices of the subset and no triangle
// lost its area; answers the level's signed area seen from +Z.
float CheckLevel(const GFXMeshSubset& s, const std::vector<uint32>& a)
{
    EXPECT_EQ(0u, a.size() % 3);
    float fArea = 0;
    for (size_t t = 0; t + 3 <= a.size(); t += 3)
    {
        for (size_t k = 0; k < 3; k++) EXPECT_LT(a[t + k], s.GetVB()->GetVertexCount());
        EXPECT_TRUE(a[t] != a[t + 1] && a[t + 1] != a[t + 2] && a[t] != a[t + 2]) << "triangle " << t / 3;
        const Vector3 e =
            (Position(s, a[t + 1]) - Position(s, a[t])).Cross(Position(s, a[t + 2]) - Position(s, a[t]));
        fArea += e.z / 2;
    }
    return fArea;
}

} // namespace

TEST(GFXMeshSubsetLODTest, TetrahedronKeepsTwoTrianglesAndLogsHalfLeft)
{
    // A kept fraction of 1 asks for nothing, yet one collapse happens first.
    struct Case
    {
        float fKept;
        uint8 iIndexSize;
    };
    for (const Case& c : {Case{0.5f, 4}, Case{0.5f, 2}, Case{1.0f, 4}})
    {
        SCOPED_TRACE(testing::Message() << "kept " << c.fKept << ", index size " << (int)c.iIndexSize);
        GFXMeshSubset s;
        Fill(s, TetrahedronVertices(), kTetrahedron, c.iIndexSize);
        QelTest::LogCapture oLog;
        // Left: the edge between the two vertices the collapse did not touch.
        EXPECT_EQ(1u, s.GenerateLOD(0.5f, c.fKept));
        EXPECT_EQ(std::vector<std::string>{"2 faces removed ( 50% left )"}, oLog.Texts('M'));
        ASSERT_EQ(1u, s.GetLODCount());
        EXPECT_TRUE(s.GetFlags() & GFXMeshSubset::kFlagLOD);
        EXPECT_EQ(0.5f, s.GetLOD(0).fThreshold);
        const std::vector<uint32> a = Indices(s.GetLOD(0).pIndexBuffer);
        ASSERT_EQ(6u, a.size());
        CheckLevel(s, a);
        // Both triangles lie on the three vertices left, one either side.
        EXPECT_EQ(std::set<uint32>(a.begin(), a.begin() + 3), std::set<uint32>(a.begin() + 3, a.end()));
        EXPECT_EQ(3u, std::set<uint32>(a.begin(), a.end()).size());
        EXPECT_EQ(kTetrahedron, Indices(s.GetIB())) << "the full list stays as it was";
    }
}

TEST(GFXMeshSubsetLODTest, GridKeepsItsOutline)
{
    GFXMeshSubset s;
    Fill(s, GridVertices(), GridIndices());

    Array<GFXMeshSubset::GFXLODEdge> aEdges;
    Array<uint32> aBorder;
    ASSERT_TRUE(s.FindCollapsableEdgeList(aEdges, aBorder));
    std::vector<uint32> aOutline;
    for (uint32 v = 0; v < kSide * kSide; v++)
        if (OnOutline(v)) aOutline.push_back(v);
    EXPECT_EQ(aOutline, std::vector<uint32>(aBorder.GetItems(), aBorder.GetItems() + aBorder.GetCount()));
    std::set<std::pair<uint32, uint32>> aSeen;
    for (uint32 i = 0; i < aEdges.GetCount(); i++)
    {
        const uint32 a = aEdges[i].iVertex, b = aEdges[i].iIntoVertex;
        EXPECT_FALSE(OnOutline(a)) << a << "-" << b << ": an outline vertex would move";
        EXPECT_TRUE(aSeen.insert({std::min(a, b), std::max(a, b)}).second) << a << "-" << b << " twice";
    }
    // 40 axis edges + 16 diagonals, less the 16 outline edges and the two
    // corner diagonals that join two outline vertices.
    EXPECT_EQ(38u, aEdges.GetCount());

    // Kept fractions from "one collapse" down to "all that can go".
    struct Case
    {
        float fKept;
        const char* pMessage; // nullptr: only the counts are checked
    };
    for (const Case& c :
         {Case{1.0f, "2 faces removed ( 93% left )"}, Case{0.5f, nullptr}, Case{0.0f, nullptr}})
    {
        SCOPED_TRACE(testing::Message() << "kept " << c.fKept);
        s.RemoveAllLOD();
        QelTest::LogCapture oLog;
        s.GenerateLOD(0.5f, c.fKept);
        ASSERT_EQ(1u, s.GetLODCount());
        const std::vector<uint32> a = Indices(s.GetLOD(0).pIndexBuffer);
        const uint32 iRemoved = 32 - (uint32)a.size() / 3;
        if (c.fKept > 0)
            EXPECT_GE(iRemoved, (uint32)((1.0f - c.fKept) * 32));
        else
        {
            // Asked for everything, it stops when no edge is left: every
            // interior vertex is gone and the 16 outline vertices hold 14
            // triangles.
            EXPECT_EQ(14u, a.size() / 3);
            for (uint32 v : a) EXPECT_TRUE(OnOutline(v)) << v;
        }
        char sExpected[64];
        snprintf(sExpected, sizeof sExpected, "%u faces removed ( %u%% left )", iRemoved,
                 (uint32)a.size() * 100 / 96);
        EXPECT_EQ(std::vector<std::string>{c.pMessage ? c.pMessage : sExpected}, oLog.Texts('M'));

        // Outline edges never collapse: every one is still drawn, and as the
        // grid is flat the triangles still cover it exactly once.
        EXPECT_NEAR(16.0f, CheckLevel(s, a), 1e-4f);
        std::set<std::pair<uint32, uint32>> aDrawn;
        for (size_t t = 0; t < a.size(); t += 3)
            for (size_t k = 0; k < 3; k++) aDrawn.insert({a[t + k], a[t + (k + 1) % 3]});
        for (uint32 v : aOutline)
        {
            // Each outline vertex with the next one counter-clockwise, as the
            // grid's own triangles wind them.
            const uint32 x = v % kSide, y = v / kSide;
            const uint32 iNext = y == 0 && x + 1 < kSide           ? v + 1
                                 : x == kSide - 1 && y + 1 < kSide ? v + kSide
                                 : y == kSide - 1 && x > 0         ? v - 1
                                                                   : v - kSide;
            EXPECT_TRUE(aDrawn.count({v, iNext})) << v << "-" << iNext;
        }
    }
    EXPECT_EQ(25u, s.GetVB()->GetVertexCount()) << "no vertex is made or dropped";
}

TEST(GFXMeshSubsetLODTest, ChooseIBPicksGeneratedLevelsByThreshold)
{
    GFXMeshSubset s;
    Fill(s, GridVertices(), GridIndices());
    s.GenerateLOD(0.5f, 0.75f);
    s.GenerateLOD(0.25f, 0.6f);
    ASSERT_EQ(2u, s.GetLODCount());
    // Each level starts again from the full list: the second removes at
    // least 40% of all 32 triangles, not of the first level's.
    EXPECT_LE(s.GetLOD(0).pIndexBuffer->GetCount(), 24u * 3);
    EXPECT_LE(s.GetLOD(1).pIndexBuffer->GetCount(), 20u * 3);
    EXPECT_GE(s.GetLOD(1).pIndexBuffer->GetCount(), 16u * 3);
    struct Case
    {
        float fDetail;
        GFXIndexBuffer* pExpected;
    };
    for (const Case& c : {Case{1.0f, s.GetIB()}, Case{0.5f, s.GetIB()}, Case{0.4f, s.GetLOD(0).pIndexBuffer},
                          Case{0.25f, s.GetLOD(0).pIndexBuffer}, Case{0.1f, s.GetLOD(1).pIndexBuffer}})
        EXPECT_EQ(c.pExpected, s.ChooseIB(c.fDetail)) << "detail " << c.fDetail;
}

TEST(GFXMeshSubsetLODTest, WhatCannotBeReducedAddsNoLevel)
{
    const std::vector<V> aTriangle = {{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}};
    struct Case
    {
        const char* pName;
        std::vector<V> aVertices;
        std::vector<uint32> aIndices;
        uint8 iFormat;
        uint32 iPrimitive;
    };
    std::vector<uint32> aOutOfRange = kTetrahedron;
    aOutOfRange[4] = 9;
    const Case aCases[] = {
        {"single triangle: border edges only", aTriangle, {0, 1, 2}, VB::kFormatPNT, 0},
        {"index past the vertex buffer", TetrahedronVertices(), aOutOfRange, VB::kFormatPNT, 0},
        {"no normals to score with", TetrahedronVertices(), kTetrahedron, VB::kFormatPC, 0},
        {"triangle strip", TetrahedronVertices(), kTetrahedron, VB::kFormatPNT,
         GFXMeshSubset::kPrimitiveTriangleStrip},
        {"no vertex buffer", {}, {}, VB::kFormatPNT, 0},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        GFXMeshSubset s;
        if (!c.aVertices.empty()) Fill(s, c.aVertices, c.aIndices, 4, c.iFormat);
        s.SetPrimitiveType(c.iPrimitive);
        QelTest::LogCapture oLog;
        EXPECT_EQ(0u, s.GenerateLOD(0.5f, 0.5f));
        EXPECT_EQ(0u, s.GetLODCount());
        EXPECT_FALSE(s.GetFlags() & GFXMeshSubset::kFlagLOD);
        EXPECT_TRUE(oLog.Texts('M').empty());
    }

    GFXMeshSubset s;
    Fill(s, aTriangle, {0, 1, 2});
    Array<GFXMeshSubset::GFXLODEdge> aEdges;
    Array<uint32> aBorder;
    EXPECT_FALSE(s.FindCollapsableEdgeList(aEdges, aBorder));
    EXPECT_EQ(3u, aBorder.GetCount());

    // Edges handed in by a caller that name missing vertices are never chosen.
    Array<uint32> aIndices, aRemoved;
    for (uint32 i : {0u, 1u, 2u, 7u, 1u, 0u}) aIndices.Add(i);
    GFXMeshSubset::GFXLODEdge o = {7, 1};
    aEdges.Add(o);
    ASSERT_TRUE(s.GetVB()->Lock(VB::kLockModeRead, 0, 0));
    EXPECT_FALSE(s.CollapseEdge(aEdges, aBorder, aIndices, s.GetVB(), aRemoved));
    s.GetVB()->Unlock();
    EXPECT_EQ(6u, aIndices.GetCount());
}

TEST(GFXMeshSubsetLODTest, FlatBoxesAndUnindexedSubsetsStillReduce)
{
    // A box never computed (or of no size) leaves the edge length out of the
    // score instead of dividing by zero; the normals still choose.
    {
        GFXMeshSubset s;
        Fill(s, TetrahedronVertices(), kTetrahedron);
        s.SetBoundingBox(Box(Vector3(0, 0, 0), Vector3(0, 0, 0)));
        EXPECT_EQ(1u, s.GenerateLOD(0.5f, 0.5f));
        ASSERT_EQ(1u, s.GetLODCount());
        EXPECT_EQ(6u, s.GetLOD(0).pIndexBuffer->GetCount());
    }
    {
        std::vector<V> a = TetrahedronVertices();
        for (V& v : a) v.p[0] = v.p[1] = v.p[2] = 2.0f;
        GFXMeshSubset s;
        Fill(s, a, kTetrahedron);
        ASSERT_EQ(s.GetBoundingBox().oMin.x, s.GetBoundingBox().oMax.x);
        s.GenerateLOD(0.5f, 0.5f);
        ASSERT_EQ(1u, s.GetLODCount());
        EXPECT_EQ(6u, s.GetLOD(0).pIndexBuffer->GetCount());
    }
    // Without index buffer one is built and welded first: the 12 corners of
    // the tetrahedron become its 4 vertices.
    {
        const std::vector<V> aCorners = TetrahedronVertices();
        std::vector<V> a;
        for (uint32 i : kTetrahedron) a.push_back(aCorners[i]);
        GFXMeshSubset s;
        Fill(s, a, {});
        QelTest::LogCapture oLog;
        EXPECT_EQ(1u, s.GenerateLOD(0.5f, 0.5f));
        ASSERT_NE(nullptr, s.GetIB());
        EXPECT_EQ(12u, s.GetIB()->GetCount());
        EXPECT_EQ(4u, s.GetVB()->GetVertexCount());
        ASSERT_EQ(1u, s.GetLODCount());
        CheckLevel(s, Indices(s.GetLOD(0).pIndexBuffer));
        EXPECT_TRUE(oLog.Has('M', "2 faces removed ( 50% left )"));
    }
}
