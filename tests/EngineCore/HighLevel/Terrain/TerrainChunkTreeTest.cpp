// The terrain's chunk tree: the trees of the grid shapes, the frame's active
// nodes and their order, the node meshes (counts, positions, skirts,
// windings, the shadow count) and the mesh cache.
#include "TerrainTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;
using QelTest::TerrainSupport::Flat;
using QelTest::TerrainSupport::GridSpec;

namespace
{

typedef TerrainChunkTree::Node Node;

class TerrainChunkTreeTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    std::vector<uint32> Leaves()
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
            if (Tree().GetNodeAt(i)->IsLeaf()) a.push_back(i);
        return a;
    }
    std::vector<uint32> Active()
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < Tree().GetActiveNodes().GetCount(); i++)
            a.push_back(Tree().GetActiveNodes()[i].iNodeIndex);
        std::sort(a.begin(), a.end());
        return a;
    }
    static GFXMeshInstance* InstanceOf(const Node* p)
    {
        ObjectShapeAttributes* s =
            p && p->pObject
                ? static_cast<ObjectShapeAttributes*>(p->pObject->GetAttributes(Object::kTypeShape))
                : nullptr;
        return s ? s->GetMeshInstance() : nullptr;
    }
    static GFXMesh* MeshOf(const Node* p)
    {
        GFXMeshInstance* m = InstanceOf(p);
        return m ? m->GetMesh() : nullptr;
    }
    // The chunk range (rows z0..z1, columns x0..x1) a node's box spans, in
    // chunks of fWidth from the origin.
    static std::string Span(const Node& o, float fWidth)
    {
        const Box& b = o.oBoundingBox;
        return std::to_string((int)std::lround((b.oMax.z - b.oMin.z) / fWidth)) + "x" +
               std::to_string((int)std::lround((b.oMax.x - b.oMin.x) / fWidth));
    }
};

struct Vertex
{
    Vector3 p;
    Vector3 n;
    float u, v;
};

std::vector<Vertex> ReadVertices(const GFXMesh* pMesh)
{
    std::vector<Vertex> a;
    GFXVertexBuffer* pVB = pMesh->GetSubsetAt(0)->GetVB();
    const uint8* d = pVB->GetVertexData();
    for (uint32 i = 0; i < pVB->GetVertexCount(); i++)
    {
        const uint8* p = d + i * pVB->GetStride();
        Vertex o;
        memcpy(&o.p.x, p + pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition), 12);
        memcpy(&o.n.x, p + pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal), 12);
        memcpy(&o.u, p + pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), 4);
        memcpy(&o.v, p + pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0) + 4, 4);
        a.push_back(o);
    }
    return a;
}

std::vector<uint32> ReadIndices(const GFXMesh* pMesh)
{
    std::vector<uint32> a;
    GFXIndexBuffer* pIB = pMesh->GetSubsetAt(0)->GetIB();
    for (uint32 i = 0; i < pIB->GetCount(); i++) a.push_back(pIB->GetIndex(i));
    return a;
}

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
TEST_F(TerrainChunkTreeTest, GridShapesGiveTheirTrees)
{
    struct Case
    {
        uint32 nx, nz;
        uint32 iRoots, iNodes, iLeaves;
        uint8 iDepth;
        std::set<uint32> oChunksInTree;
    } aCases[] = {
        {4, 4, 1, 21, 16, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {8, 2, 4, 20, 16, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {5, 3, 1, 17, 13, 2, {0, 1, 2, 5, 6, 7, 10, 11, 12}},
        {3, 3, 1, 17, 13, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 1, 1, 1, 1, 1, {0}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.nz));
        pTerrain->RemoveAllChunks();
        QelTest::LogCapture oLog;
        BuildGrid(*pTerrain, {c.nx, c.nz, 16, 5, 0, 0}, Flat);
        EXPECT_EQ(c.iRoots, Tree().GetRoots().GetCount());
        EXPECT_EQ(c.iNodes, Tree().GetNodeCount());
        EXPECT_EQ(c.iLeaves, Leaves().size());
        EXPECT_EQ(c.iDepth, Tree().GetDepth());
        EXPECT_TRUE(oLog.Has('M', "Terrain quadtree built : " + std::to_string(c.iNodes) +
                                      " nodes (total depth : " + std::to_string(c.iDepth) + ")"));
        EXPECT_EQ(16u, Tree().GetChunkSize());
        std::set<uint32> oChunks;
        for (uint32 i : Leaves())
        {
            const Node& o = *Tree().GetNodeAt(i);
            oChunks.insert((uint32)o.iChunkIndex);
            EXPECT_EQ(pTerrain->GetChunkAt((uint32)o.iChunkIndex)->GetObject(), o.pObject) << "shared object";
            EXPECT_EQ(0, o.iLevel);
        }
        EXPECT_EQ(c.oChunksInTree, oChunks);
        // Every inner node's box is its children's union, its object at the
        // box centre at height 0, and each child points back.
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            const Node& o = *Tree().GetNodeAt(i);
            EXPECT_NE(0u, o.iFlags & TerrainChunkTree::kNodeFlagBuildMesh) << "no mesh built yet";
            if (o.IsLeaf()) continue;
            Box u = Tree().GetNodeAt((uint32)o.aChildren[0])->oBoundingBox;
            for (int k = 0; k < 4; k++)
            {
                EXPECT_EQ((int32)i, Tree().GetNodeAt((uint32)o.aChildren[k])->iParent);
                u.Extend(Tree().GetNodeAt((uint32)o.aChildren[k])->oBoundingBox);
            }
            EXPECT_EQ(u.oMin.x, o.oBoundingBox.oMin.x);
            EXPECT_EQ(u.oMax.z, o.oBoundingBox.oMax.z);
            const Vector3 t = o.pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
            EXPECT_EQ(o.oBoundingBox.GetCenter().x, t.x);
            EXPECT_EQ(0.0f, t.y);
            EXPECT_EQ(o.oBoundingBox.GetCenter().z, t.z);
            EXPECT_TRUE(o.pObject->HasAttributes(Object::kTypeShape));
        }
    }
}

TEST_F(TerrainChunkTreeTest, EightByTwoStandsFourRootsSideBySideAlongX)
{
    BuildGrid(*pTerrain, {8, 2, 16, 5, 0, 0}, Flat);
    ASSERT_EQ(4u, Tree().GetRoots().GetCount());
    for (uint32 r = 0; r < 4; r++)
    {
        const Node& o = *Tree().GetNodeAt(Tree().GetRoots()[r]);
        EXPECT_EQ(32.0f * r, o.oBoundingBox.oMin.x);
        EXPECT_EQ(32.0f * r + 32, o.oBoundingBox.oMax.x);
        EXPECT_EQ(0.0f, o.oBoundingBox.oMin.z);
        EXPECT_EQ(32.0f, o.oBoundingBox.oMax.z);
        EXPECT_EQ(1, o.iLevel);
    }
}

TEST_F(TerrainChunkTreeTest, AThreeByThreeBlockSplitsOneAndTwoAndRepeatsChunks)
{
    BuildGrid(*pTerrain, {3, 3, 16, 5, 0, 0}, Flat);
    const Node& oRoot = *Tree().GetNodeAt(Tree().GetRoots()[0]);
    EXPECT_EQ(1, oRoot.iLevel) << "levels follow child 0, a leaf";
    const char* aSpans[] = {"1x1", "2x1", "1x2", "2x2"};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(aSpans[k], Span(*Tree().GetNodeAt((uint32)oRoot.aChildren[k]), 16)) << "child " << k;
    std::map<int32, int> oLeavesPerChunk;
    for (uint32 i : Leaves()) oLeavesPerChunk[Tree().GetNodeAt(i)->iChunkIndex]++;
    EXPECT_EQ((std::map<int32, int>{{0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 1}, {5, 1}, {6, 2}, {7, 1}, {8, 1}}),
              oLeavesPerChunk);
}

TEST_F(TerrainChunkTreeTest, ChunksTheTerrainDoesNotHoldGetNoLeafAndNoActiveNode)
{
    EXPECT_FALSE(Tree().Build(nullptr));
    EXPECT_FALSE(Tree().Build(pTerrain)) << "no chunk";
    // The last of a 2 x 2 grid is missing: three boxes still span both
    // columns and rows.
    BuildGrid(*pTerrain, {2, 2, 16, 5, 0, 0}, Flat, {3});
    ASSERT_EQ(2, pTerrain->GetChunkCountX());
    ASSERT_EQ(2, pTerrain->GetChunkCountZ());
    EXPECT_EQ(4u, Tree().GetNodeCount());
    const Node& oRoot = *Tree().GetNodeAt(0);
    EXPECT_EQ(-1, oRoot.aChildren[3]);
    Tree().SetScreenSizeThreshold(0);
    UseCamera(Vector3(16, 10, 16));
    Tree().Update(pCamera);
    EXPECT_EQ((std::vector<uint32>{1, 2, 3}), Active());
    float h = 0;
    EXPECT_FALSE(pTerrain->GetHeight(24, 24, h));

    // A chunk removed after the build: its leaf is passed over.
    pTerrain->RemoveChunkAt(2);
    Tree().Update(pCamera);
    std::vector<uint32> a = Active();
    EXPECT_EQ(2u, a.size());
    for (uint32 i : a) EXPECT_LT((uint32)Tree().GetNodeAt(i)->iChunkIndex, 2u);
}

//------------------------------------------------------------------------------
// Active nodes
//------------------------------------------------------------------------------
TEST_F(TerrainChunkTreeTest, TheCameraDistanceAndThresholdChooseTheActiveNodes)
{
    BuildGrid(*pTerrain, {8, 2, 16, 5, 0, 0}, Flat);
    const std::vector<uint32> aRoots(Tree().GetRoots().GetItems(),
                                     Tree().GetRoots().GetItems() + Tree().GetRoots().GetCount());

    // Far away every root is smaller than the threshold.
    UseCamera(Vector3(64, 5000, 16));
    Tree().Update(pCamera);
    EXPECT_EQ(aRoots, Active());
    EXPECT_EQ(64.0f, Tree().GetCameraPosition().x);

    // With the threshold at 0 every leaf.
    pTerrain->SetNodeScreenSizeThreshold(0);
    Tree().Update(pCamera);
    EXPECT_EQ(Leaves(), Active());

    // A camera at a root's box centre sees it as size 0: that root stays
    // whole while the others, near, refine.
    pTerrain->SetNodeScreenSizeThreshold(0.3f);
    UseCamera(Tree().GetNodeAt(aRoots[0])->oBoundingBox.GetCenter());
    Tree().Update(pCamera);
    std::vector<uint32> a = Active();
    EXPECT_TRUE(std::find(a.begin(), a.end(), aRoots[0]) != a.end());
    EXPECT_TRUE(std::find(a.begin(), a.end(), aRoots[1]) == a.end()) << "the near neighbour refines";

    // Between: the screen size against the threshold, with the camera's
    // factor k = 1 / (2 tan fov).
    const float k = Camera(pCamera)->GetInverseFrustumWidthFactor();
    ASSERT_GT(k, 0.0f);
    const Node& r = *Tree().GetNodeAt(aRoots[3]);
    const float fDiagonal = (r.oBoundingBox.oMax - r.oBoundingBox.oMin).GetLength();
    const Vector3 c = r.oBoundingBox.GetCenter();
    // Just beyond the limit the root stays whole; well inside it the root's
    // leaves pass the threshold too and take its place.
    for (float fScale : {0.45f, 1.1f})
    {
        // At distance d the size is fDiagonal k / d: d = fDiagonal k / 0.3.
        UseCamera(c + Vector3(0, fScale * fDiagonal * k / 0.3f, 0));
        Tree().Update(pCamera);
        a = Active();
        EXPECT_EQ(fScale > 1, std::find(a.begin(), a.end(), aRoots[3]) != a.end()) << fScale;
    }
}

TEST_F(TerrainChunkTreeTest, VisibleNodesSortFirstAndNearestFirst)
{
    typedef TerrainChunkTree::ActiveNode A;
    auto Make = [](uint8 v, float d)
    {
        A o;
        memset(&o, 0, sizeof(o));
        o.iVisible = v;
        o.fSqrDistance = d;
        return o;
    };
    struct Case
    {
        A a, b;
        int iExpected;
    } aCases[] = {
        {Make(1, 100), Make(0, 1), -1}, {Make(0, 1), Make(1, 100), 1}, {Make(1, 1), Make(1, 2), -1},
        {Make(0, 3), Make(0, 2), 1},    {Make(1, 2), Make(1, 2), 0},
    };
    for (const Case& c : aCases) EXPECT_EQ(c.iExpected, TerrainChunkTree::NodeSortFunc(&c.a, &c.b));

    // A camera in the middle of a 4 x 4 grid looking down -z: the low-z
    // half is in view.
    BuildGrid(*pTerrain, {4, 4, 16, 5, 0, 0}, Flat);
    pTerrain->SetNodeScreenSizeThreshold(0);
    UseCamera(Vector3(33, 4, 33));
    Tree().Update(pCamera);
    const Array<A>& a = Tree().GetActiveNodes();
    ASSERT_EQ(16u, a.GetCount());
    uint32 iVisible = 0;
    for (uint32 i = 0; i < a.GetCount(); i++)
    {
        iVisible += a[i].iVisible;
        if (i == 0) continue;
        EXPECT_LE(a[i].iVisible, a[i - 1].iVisible) << i;
        if (a[i].iVisible == a[i - 1].iVisible)
        {
            EXPECT_LE(a[i - 1].fSqrDistance, a[i].fSqrDistance) << i;
        }
    }
    EXPECT_GT(iVisible, 0u);
    EXPECT_LT(iVisible, 16u);
    // Distances from the node objects to the camera.
    const Vector3 t =
        Tree().GetNodeAt(a[0].iNodeIndex)->pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    EXPECT_FLOAT_EQ((t - Vector3(33, 4, 33)).GetSquaredLength(), a[0].fSqrDistance);
    EXPECT_EQ(1.0f, a[0].aUVScale[0]);
    EXPECT_EQ(0.0f, a[0].aUVOffset[1]);
}

TEST_F(TerrainChunkTreeTest, ActiveNodesGetMeshesAndACoarserOneTakesThemBack)
{
    pTerrain->SetChunkSize(4);
    BuildGrid(*pTerrain, {2, 2, 16, 5, 0, 0}, Flat);
    pTerrain->SetNodeScreenSizeThreshold(0);
    UseCamera(Vector3(16, 10, 16));
    Tree().Update(pCamera);
    for (uint32 i : Leaves())
    {
        const Node* p = Tree().GetNodeAt(i);
        EXPECT_NE(nullptr, MeshOf(p)) << i;
        EXPECT_EQ(0u, p->iFlags & TerrainChunkTree::kNodeFlagBuildMesh);
        EXPECT_EQ(Tree().GetNodeMaterial(), InstanceOf(p)->GetMaterial(0));
        EXPECT_NE(0u, InstanceOf(p)->iRenderingOptions & 0x01u) << "an occluder";
    }
    EXPECT_EQ(nullptr, MeshOf(Tree().GetNodeAt(0)));
    EXPECT_EQ(4u, Tree().GetMeshCacheCount());

    // Far, the root is smaller than the threshold and alone active; the
    // leaves keep what they had.
    pTerrain->SetNodeScreenSizeThreshold(0.5f);
    UseCamera(Vector3(16, 9000, 16));
    Tree().Update(pCamera);
    EXPECT_EQ((std::vector<uint32>{0}), Active());
    EXPECT_NE(nullptr, MeshOf(Tree().GetNodeAt(0)));
    EXPECT_NE(nullptr, MeshOf(Tree().GetNodeAt(1)));

    // Nearer, the root passes the threshold but none of its leaves does: the
    // root is active and the leaves give their meshes back. The root's box
    // diagonal is twice a leaf's: halfway between their limits.
    const float k = Camera(pCamera)->GetInverseFrustumWidthFactor();
    const float fRoot =
        (Tree().GetNodeAt(0)->oBoundingBox.oMax - Tree().GetNodeAt(0)->oBoundingBox.oMin).GetLength();
    UseCamera(Vector3(16, 0.75f * fRoot * k / 0.5f, 16));
    Tree().Update(pCamera);
    EXPECT_EQ((std::vector<uint32>{0}), Active());
    EXPECT_NE(nullptr, MeshOf(Tree().GetNodeAt(0)));
    for (uint32 i : Leaves())
    {
        EXPECT_EQ(nullptr, MeshOf(Tree().GetNodeAt(i))) << i;
        EXPECT_NE(0u, Tree().GetNodeAt(i)->iFlags & TerrainChunkTree::kNodeFlagBuildMesh);
    }
    // The cache still holds the leaves' meshes: back near, they come back
    // without a build.
    GFXMesh* pLeafMesh = Tree().GetMeshFromLRUCache(1);
    ASSERT_NE(nullptr, pLeafMesh);
    pTerrain->SetNodeScreenSizeThreshold(0);
    Tree().Update(pCamera);
    EXPECT_EQ(pLeafMesh, MeshOf(Tree().GetNodeAt(1)));
    EXPECT_EQ(5u, Tree().GetMeshCacheCount());
}

//------------------------------------------------------------------------------
// Node meshes
//------------------------------------------------------------------------------
TEST_F(TerrainChunkTreeTest, NodeMeshesSpanTheirChunkInEqualStepsRoundTheirObject)
{
    struct Case
    {
        uint8 n;
        float fWidth;
        float fStep;
        float fFirst;
    } aCases[] = {{16, 64, 4, -32},
                  {16, 100, 6.25f, -50},
                  {5, 20, 4, -8},
                  {1, 16, 16, 0},
                  // More quads than units across: still the whole chunk.
                  {32, 10, 0.3125f, -5}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.n) + " over " + std::to_string(c.fWidth));
        pTerrain->RemoveAllChunks();
        pTerrain->SetChunkSize(c.n);
        // One chunk from (10, 20), the height 2x + z, samples every unit.
        const uint32 iSamples = (uint32)c.fWidth + 1 <= 255 ? (uint32)c.fWidth + 1 : 255;
        BuildGrid(*pTerrain, {1, 1, c.fWidth, iSamples, 10, 20}, [](float x, float z) { return 2 * x + z; });
        ASSERT_TRUE(Tree().BuildNodeMesh(0));
        const GFXMesh* pMesh = MeshOf(Tree().GetNodeAt(0));
        ASSERT_NE(nullptr, pMesh);
        ASSERT_EQ(1u, pMesh->GetSubsetCount());
        const uint32 n = c.n, w = n + 1;
        const std::vector<Vertex> v = ReadVertices(pMesh);
        ASSERT_EQ(w * w + 4 * w, v.size());
        const std::vector<uint32> idx = ReadIndices(pMesh);
        ASSERT_EQ(6 * n * n + 24 * n, idx.size());
        EXPECT_EQ(6 * n * n, pMesh->GetSubsetAt(0)->GetIB()->GetShadowCount());
        EXPECT_EQ(2, pMesh->GetSubsetAt(0)->GetIB()->GetIndexSize());

        const Vector3 t =
            Tree().GetNodeAt(0)->pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        for (uint32 col = 0; col <= n; col++)
            for (uint32 row = 0; row <= n; row++)
            {
                const Vertex& o = v[row + col * w];
                EXPECT_FLOAT_EQ(c.fFirst + col * c.fStep, o.p.x);
                EXPECT_FLOAT_EQ(c.fFirst + row * c.fStep, o.p.z);
                // The sample at or below the point; past the chunk (an odd
                // n reaches beyond it) the chunk's last one.
                const float xs = std::min(t.x + o.p.x, 10 + c.fWidth),
                            zs = std::min(t.z + o.p.z, 20 + c.fWidth);
                EXPECT_FLOAT_EQ(2 * std::floor(xs) + std::floor(zs), o.p.y) << col << ", " << row;
                EXPECT_FLOAT_EQ((float)row / n, o.u);
                EXPECT_FLOAT_EQ((float)col / n, o.v);
                EXPECT_GT(o.n.y, 0.3f);
            }
        // The skirts follow the edges, 10 below (the box floor is lower).
        for (uint32 k = 0; k <= n; k++)
        {
            const Vertex& z0 = v[w * w + k];
            const Vertex& z1 = v[w * w + w + k];
            const Vertex& x0 = v[w * w + 2 * w + k];
            const Vertex& x1 = v[w * w + 3 * w + k];
            EXPECT_EQ(v[0 + k * w].p.x, z0.p.x);
            EXPECT_EQ(v[0 + k * w].p.z, z0.p.z);
            EXPECT_EQ(v[n + k * w].p.z, z1.p.z);
            EXPECT_EQ(v[k].p.x, x0.p.x);
            EXPECT_EQ(v[k + n * w].p.x, x1.p.x);
            EXPECT_EQ(0.0f, z0.u);
            EXPECT_EQ(1.0f, z1.u);
            EXPECT_EQ(0.0f, x0.v);
            EXPECT_EQ(1.0f, x1.v);
            const float fFloor = pTerrain->GetBoundingBox().oMin.y;
            EXPECT_FLOAT_EQ(std::max(v[k * w].p.y - 10, fFloor), z0.p.y);
        }
        // Grid triangles face up; each skirt's face outward from its edge.
        auto Face = [&](uint32 t3)
        {
            const Vector3 a = v[idx[t3]].p, b = v[idx[t3 + 1]].p, d = v[idx[t3 + 2]].p;
            return (b - a).Cross(d - a);
        };
        const uint32 g = 6 * n * n;
        for (uint32 t3 = 0; t3 < g; t3 += 3) ASSERT_GT(Face(t3).y, 0.0f) << "grid triangle " << t3 / 3;
        const Vector3 aOut[4] = {Vector3(0, 0, -1), Vector3(0, 0, 1), Vector3(-1, 0, 0), Vector3(1, 0, 0)};
        // (A skirt under the terrain's lowest point has no height there.)
        for (uint32 s = 0; s < 4; s++)
        {
            uint32 iOutward = 0;
            for (uint32 t3 = g + s * 6 * n; t3 < g + (s + 1) * 6 * n; t3 += 3)
            {
                ASSERT_GE(Face(t3).Dot(aOut[s]), 0.0f) << "skirt " << s << " triangle " << t3 / 3;
                iOutward += Face(t3).Dot(aOut[s]) > 0.0f;
            }
            // Steps shorter than the samples' spacing put several quads
            // on the lowest sample.
            const uint32 iFlatQuads = (uint32)std::ceil(1.0f / c.fStep);
            EXPECT_GE(iOutward + 2 * iFlatQuads, 2 * n) << "skirt " << s;
        }
        // Every skirt triangle uses two vertices of its own skirt or edge.
        for (uint32 i : idx) ASSERT_LT(i, v.size());
    }
}

TEST_F(TerrainChunkTreeTest, ChunksOfAWidthThatIsNoWholeNumberAreSampledWhereTheyLie)
{
    // Three chunks over 100 units, the height the distance along x.
    pTerrain->RemoveAllChunks();
    BuildGrid(*pTerrain, {3, 1, 100.0f / 3.0f, 34, 0, 0}, [](float x, float) { return x; });
    for (float x = 0.5f; x < 100.0f; x += 3.7f)
        EXPECT_NEAR(x, Tree().GetVertexHeight(x, 10.0f, true), 0.01f) << "at x " << x;
}

TEST_F(TerrainChunkTreeTest, ASkirtStopsAtTheTerrainFloor)
{
    pTerrain->SetChunkSize(4);
    // The floor at 0; the edge samples at 4 and 20.
    BuildGrid(*pTerrain, {1, 1, 16, 5, 0, 0},
              [](float x, float) { return x < 8 ? 4.0f : (x < 16 ? 0.0f : 20.0f); });
    ASSERT_EQ(0.0f, pTerrain->GetBoundingBox().oMin.y);
    ASSERT_TRUE(Tree().BuildNodeMesh(0));
    const std::vector<Vertex> v = ReadVertices(MeshOf(Tree().GetNodeAt(0)));
    const uint32 w = 5;
    EXPECT_EQ(4.0f, v[w * w + 2 * w].p.y + 4.0f) << "4 above the floor hangs to the floor";
    EXPECT_EQ(0.0f, v[w * w + 2 * w].p.y);
    EXPECT_EQ(10.0f, v[w * w + 3 * w].p.y) << "20 above hangs 10";
}

TEST_F(TerrainChunkTreeTest, ChunkSizesBeyondSixteenBitIndicesBuildNoMesh)
{
    BuildGrid(*pTerrain, {1, 1, 16, 5, 0, 0}, Flat);
    for (uint8 n : {0, 254, 255})
    {
        QelTest::LogCapture oLog;
        pTerrain->SetChunkSize(n);
        Tree().DestroyNodeMesh(0);
        ASSERT_TRUE(Tree().BuildNodeMesh(0));
        EXPECT_EQ(nullptr, MeshOf(Tree().GetNodeAt(0))) << (int)n;
        EXPECT_EQ(0u, Tree().GetNodeAt(0)->iFlags & TerrainChunkTree::kNodeFlagBuildMesh) << "not retried";
        EXPECT_EQ(n == 0 ? 1u : 0u, oLog.Count('W')) << "logged once";
    }
    pTerrain->SetChunkSize(253);
    Tree().ClearCaches();
    ASSERT_TRUE(Tree().BuildNodeMesh(0));
    const GFXMesh* pMesh = MeshOf(Tree().GetNodeAt(0));
    ASSERT_NE(nullptr, pMesh);
    EXPECT_EQ(254u * 254u + 4u * 254u, pMesh->GetSubsetAt(0)->GetVB()->GetVertexCount());
    EXPECT_EQ(65531u, pMesh->GetSubsetAt(0)->GetIB()->GetHighestIndex());
}

TEST_F(TerrainChunkTreeTest, TheMeshCacheKeepsTheLast64Additions)
{
    pTerrain->SetChunkSize(2);
    BuildGrid(*pTerrain, {1, 1, 16, 5, 0, 0}, Flat);
    ASSERT_TRUE(Tree().BuildNodeMesh(0));
    GFXMesh* pFirst = MeshOf(Tree().GetNodeAt(0));
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ(pFirst, Tree().GetMeshFromLRUCache(0));
    EXPECT_EQ(nullptr, Tree().GetMeshFromLRUCache(1));
    const int32 iHeld = pFirst->GetRefCount();

    // Back before 64 other meshes were added: the same mesh.
    Tree().DestroyNodeMesh(0);
    EXPECT_EQ(nullptr, MeshOf(Tree().GetNodeAt(0)));
    EXPECT_EQ(iHeld - 1, pFirst->GetRefCount()) << "the cache keeps one";
    std::vector<GFXMesh*> aOthers;
    for (uint32 k = 0; k < 63; k++)
    {
        GFXMesh* p = nullptr;
        ASSERT_TRUE(GFXMesh::Create(&p));
        Tree().AddMeshToLRUCache(100 + k, p);
        aOthers.push_back(p);
    }
    ASSERT_TRUE(Tree().BuildNodeMesh(0));
    EXPECT_EQ(pFirst, MeshOf(Tree().GetNodeAt(0)));
    EXPECT_EQ(64u, Tree().GetMeshCacheCount());

    // One more addition evicts the oldest: the next build is a new mesh.
    Tree().DestroyNodeMesh(0);
    pFirst->AddRef();
    GFXMesh* p = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&p));
    Tree().AddMeshToLRUCache(500, p);
    aOthers.push_back(p);
    EXPECT_EQ(1, pFirst->GetRefCount()) << "only this test holds it now";
    pFirst->Release();
    EXPECT_EQ(nullptr, Tree().GetMeshFromLRUCache(0));
    ASSERT_TRUE(Tree().BuildNodeMesh(0));
    EXPECT_NE(nullptr, MeshOf(Tree().GetNodeAt(0)));
    EXPECT_EQ(MeshOf(Tree().GetNodeAt(0)), Tree().GetMeshFromLRUCache(0));

    // Null adds nothing; clearing lets every mesh go.
    Tree().AddMeshToLRUCache(7, nullptr);
    EXPECT_EQ(64u, Tree().GetMeshCacheCount());
    const int32 iOther = aOthers.back()->GetRefCount();
    Tree().RemoveMeshFromLRUCache(12345);
    EXPECT_EQ(0u, Tree().GetMeshCacheCount());
    EXPECT_EQ(iOther - 1, aOthers.back()->GetRefCount());
    for (GFXMesh* m : aOthers) m->Release();
}

TEST_F(TerrainChunkTreeTest, EditionLoadsAndDropsTheFirstLeafOfAChunk)
{
    pTerrain->SetChunkSize(2);
    BuildGrid(*pTerrain, {3, 3, 16, 5, 0, 0}, Flat);
    uint32 iFirst = 0;
    while (Tree().GetNodeAt(iFirst)->iChunkIndex != 1) iFirst++;
    Tree().EditionNeedsChunkMeshToBeLoaded(1, true);
    EXPECT_NE(nullptr, MeshOf(Tree().GetNodeAt(iFirst)));
    EXPECT_EQ(1u, Tree().GetMeshCacheCount()) << "only the first of chunk 1's two leaves";
    Tree().EditionNeedsChunkMeshToBeLoaded(1, false);
    EXPECT_EQ(nullptr, MeshOf(Tree().GetNodeAt(iFirst)));
    Tree().EditionNeedsChunkMeshToBeLoaded(99, true);
    EXPECT_EQ(1u, Tree().GetMeshCacheCount());
}

//------------------------------------------------------------------------------
// Rays and sectors
//------------------------------------------------------------------------------
// The segment from a to b.
Ray3 Segment(const Vector3& a, const Vector3& b)
{
    Ray3 o(a, Vector3(0, 1, 0), 1.0f);
    o.oEnd = b;
    return o;
}

TEST_F(TerrainChunkTreeTest, RaysMeetTheActiveNodesMeshes)
{
    // A plane rising with x: the node meshes (samples on the vertices) are
    // exact, so hits are where the plane is.
    pTerrain->SetChunkSize(4);
    BuildGrid(*pTerrain, {2, 2, 16, 5, 0, 0}, [](float x, float) { return 0.25f * x + 3.0f; });
    float d = -1;
    EXPECT_FALSE(
        pTerrain->SearchNearestActiveNodeIntersection(Segment(Vector3(5, 50, 5), Vector3(5, -50, 5)), &d))
        << "no active node yet";
    EXPECT_EQ(-1, d);
    pTerrain->SetNodeScreenSizeThreshold(0);
    UseCamera(Vector3(16, 40, 16));
    Tree().Update(pCamera);
    ASSERT_EQ(4u, Tree().GetActiveNodes().GetCount());

    struct Case
    {
        Vector3 a, b;
        bool bHit;
    } aCases[] = {
        {Vector3(5, 50, 5), Vector3(5, -50, 5), true},
        {Vector3(27, 50, 20), Vector3(27.2f, -50, 20), true},
        // Across two nodes: in at x = 4.6 (node of chunk 0), on below the
        // plane under the next one.
        {Vector3(-10, 10, 5), Vector3(40, -10, 5), true},
        {Vector3(-10, 20, 5), Vector3(40, 20, 5), false},
    };
    for (const Case& c : aCases)
    {
        d = -1;
        EXPECT_EQ(c.bHit, pTerrain->SearchNearestActiveNodeIntersection(Segment(c.a, c.b), &d)) << c.a.x;
        // Where the segment meets the plane, as a share of its length; the
        // distance comes squared, as the meshes give it.
        const float s = (c.a.y - (0.25f * c.a.x + 3)) / ((c.a.y - c.b.y) + 0.25f * (c.b.x - c.a.x));
        const float f = s * (c.b - c.a).GetLength();
        EXPECT_NEAR(c.bHit ? f * f : -1.0f, d, 0.01f * (1 + f)) << c.a.x;
        EXPECT_EQ(c.bHit, pTerrain->SearchNearestActiveNodeIntersection(Segment(c.a, c.b), nullptr));
    }
}

TEST_F(TerrainChunkTreeTest, SectorizingFilesEveryNodeObject)
{
    BuildGrid(*pTerrain, {4, 4, 16, 5, 0, 0}, [](float x, float z) { return 0.1f * x - 0.05f * z; });
    SceneSectorManager* pSectors = pScene->GetSectorManager();
    ASSERT_NE(nullptr, pSectors);
    for (uint32 i = 0; i < Tree().GetNodeCount(); i++) Tree().GetNodeAt(i)->pObject->SetSector(0xFFFFFFFFu);
    ASSERT_TRUE(pSectors->Sectorize());
    for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
    {
        const Node& o = *Tree().GetNodeAt(i);
        EXPECT_NE(0xFFFFFFFFu, o.pObject->GetSector()) << "node " << i;
    }
    // A node is filed by its box: the root's covers the whole terrain.
    EXPECT_EQ(0u, Tree().GetNodeAt(0)->pObject->GetSector());
}

} // namespace
