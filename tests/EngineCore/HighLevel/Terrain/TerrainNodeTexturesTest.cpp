// The chunk tree's node textures without a pack: the sharing table and the
// texture cache, the uv transform a node borrows its ancestor's textures
// with, the visual-quality rule, renaming, and chunk edits reaching the
// nodes. Textures are empty ones handed to the nodes by the test.
#include "TerrainTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;
using QelTest::TerrainSupport::Flat;

namespace
{

typedef TerrainChunkTree::Node Node;

class TerrainNodeTexturesTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    void TearDown() override
    {
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        if (pGame) pGame->Release();
        pGame = nullptr;
        for (GFXTexture* p : aTextures) p->Release();
        aTextures.clear();
        TerrainTest::TearDown();
    }

    // The resource factory's list of temporary textures grows once.
    void WarmUp() override
    {
        TerrainTest::WarmUp();
        std::vector<GFXTexture*> a(80, nullptr);
        for (GFXTexture*& p : a) GFXTexture::CreateEmpty(&p);
        for (GFXTexture* p : a)
            if (p) p->Release();
        // The file manager's preload table is made once and kept.
        if (FileManager* pFiles = Kernel::GetInstance()->GetFileManager())
        {
            pFiles->AddPreloadedFile(String("warm.dds"), 4, "warm", 0);
            pFiles->RemovePreloadedFile(String("warm.dds"));
        }
    }
    // The screen size the tree gives the node from the camera.
    float ScreenSize(uint32 iNode)
    {
        const Box& b = Tree().GetNodeAt(iNode)->oBoundingBox;
        const float d = b.GetCenter().DistTo(pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal));
        return std::min(1.0f, (b.oMax - b.oMin).GetLength() * Camera(pCamera)->GetInverseFrustumWidthFactor() / d);
    }
    // Puts the camera at the position and the threshold halfway between the
    // node's screen size and its largest child's: the node is active.
    void MakeActive(const Vector3& vCamera, uint32 iNode)
    {
        UseCamera(vCamera);
        float fChild = 0.0f;
        for (int32 c : Tree().GetNodeAt(iNode)->aChildren)
            if (c >= 0) fChild = std::max(fChild, ScreenSize((uint32)c));
        ASSERT_LT(fChild, ScreenSize(iNode));
        pTerrain->SetNodeScreenSizeThreshold((fChild + ScreenSize(iNode)) / 2);
    }
    // An empty texture the test keeps one reference on.
    GFXTexture* NewTexture()
    {
        GFXTexture* p = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&p));
        aTextures.push_back(p);
        return p;
    }
    // Gives the node the texture as a load would (one reference of its own),
    // counted under the CRC when not 0.
    void Give(uint32 iNode, GFXTexture* Node::*pField, GFXTexture* p, uint32 iCRC = 0,
              uint32 Node::*pCRC = &Node::iAlbedoCRC)
    {
        Node& o = *Tree().GetNodeAt(iNode);
        p->AddRef();
        o.*pField = p;
        o.*pCRC = iCRC;
        Tree().RememberTextureWithCrc32(iCRC, p);
    }
    void GiveAll(uint32 iNode)
    {
        Give(iNode, &Node::pAlbedoTexture, NewTexture());
        Give(iNode, &Node::pNormalTexture, NewTexture());
        Give(iNode, &Node::pLightTexture, NewTexture());
    }
    // The game option the tree reads its visual quality from.
    void SetVisualQuality(uint32 q)
    {
        if (!pGame)
        {
            QEL_ALLOC(pGame, true, 0);
            Kernel::GetInstance()->SetCurrentGame(pGame);
        }
        pGame->SetOption(9, q, true);
    }
    // Chunk names "a<i>", "n<i>", "l<i>" on a flat grid of 16-wide chunks;
    // inner node i names "A<i>", "N<i>", "L<i>".
    void BuildNamedGrid(uint32 n)
    {
        BuildGrid(*pTerrain, {n, n, 16, 5, 0, 0}, Flat);
        for (uint32 i = 0; i < pTerrain->GetChunkCount(); i++)
        {
            pTerrain->SetChunkAlbedoMapNameAt(i, String(("a" + std::to_string(i)).c_str()));
            pTerrain->SetChunkNormalMapNameAt(i, String(("n" + std::to_string(i)).c_str()));
            pTerrain->SetChunkLightMapNameAt(i, String(("l" + std::to_string(i)).c_str()));
        }
        pTerrain->RebuildChunkTree();
        // Inner nodes have baked textures of their own.
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            if (Tree().GetNodeAt(i)->IsLeaf()) continue;
            Tree().SetNodeAlbedoMapNameAt(i, String(("A" + std::to_string(i)).c_str()));
            Tree().SetNodeNormalMapNameAt(i, String(("N" + std::to_string(i)).c_str()));
            Tree().SetNodeLightMapNameAt(i, String(("L" + std::to_string(i)).c_str()));
        }
    }
    const TerrainChunkTree::ActiveNode* ActiveOf(uint32 iNode)
    {
        for (uint32 i = 0; i < Tree().GetActiveNodes().GetCount(); i++)
            if (Tree().GetActiveNodes()[i].iNodeIndex == iNode) return &Tree().GetActiveNodes()[i];
        return nullptr;
    }
    uint32 RootOf4x4() { return Tree().GetRoots()[0]; }

    Game* pGame = nullptr;
    std::vector<GFXTexture*> aTextures;
};

TEST_F(TerrainNodeTexturesTest, TheTableCountsNodesPerCrcAndNeverKeysZero)
{
    TerrainChunkTree& t = Tree();
    GFXTexture* a = NewTexture();
    GFXTexture* b = NewTexture();

    t.RememberTextureWithCrc32(0, a);
    EXPECT_EQ(0u, t.GetTextureTableCount());
    EXPECT_EQ(nullptr, t.SearchForTextureWithSameCrc32(0));

    t.RememberTextureWithCrc32(0x1234, a);
    t.RememberTextureWithCrc32(0x1234, b); // a second node on the same file
    t.RememberTextureWithCrc32(0x9999, b);
    ASSERT_EQ(2u, t.GetTextureTableCount());
    EXPECT_EQ(a, t.SearchForTextureWithSameCrc32(0x1234)) << "the first texture stays the shared one";
    EXPECT_EQ(2u, t.GetTextureInfo(0x1234)->iCount);
    EXPECT_EQ(1, a->GetRefCount()) << "the table holds no reference";

    t.ForgetTextureWithCrc32(0x1234);
    EXPECT_EQ(1u, t.GetTextureInfo(0x1234)->iCount);
    t.ForgetTextureWithCrc32(0x1234);
    EXPECT_EQ(nullptr, t.GetTextureInfo(0x1234));
    t.ForgetTextureWithCrc32(0x1234);
    t.ForgetTextureWithCrc32(0);
    EXPECT_EQ(1u, t.GetTextureTableCount());
    EXPECT_EQ(b, t.SearchForTextureWithSameCrc32(0x9999));
}

TEST_F(TerrainNodeTexturesTest, TheCacheKeepsOneReferenceOnTheLast64Additions)
{
    TerrainChunkTree& t = Tree();
    std::vector<GFXTexture*> a;
    for (int i = 0; i < 66; i++) a.push_back(NewTexture());

    t.AddTextureToLRUCache(nullptr);
    t.AddTextureToLRUCache(a[0]);
    t.AddTextureToLRUCache(a[0]);
    EXPECT_EQ(1u, t.GetTextureCacheCount());
    EXPECT_EQ(2, a[0]->GetRefCount());

    for (int i = 1; i < 64; i++) t.AddTextureToLRUCache(a[i]);
    // A lookup of a queued one does not move it: a[0] is still the oldest.
    t.AddTextureToLRUCache(a[0]);
    ASSERT_EQ(64u, t.GetTextureCacheCount());
    t.AddTextureToLRUCache(a[64]);
    EXPECT_EQ(64u, t.GetTextureCacheCount());
    EXPECT_EQ(1, a[0]->GetRefCount()) << "the oldest went and gave its reference back";
    EXPECT_EQ(a[1], t.GetTextureCacheEntryAt(0));
    EXPECT_EQ(a[64], t.GetTextureCacheEntryAt(63));
    t.AddTextureToLRUCache(a[65]);
    EXPECT_EQ(1, a[1]->GetRefCount());
    EXPECT_EQ(2, a[65]->GetRefCount());

    t.ClearCaches();
    EXPECT_EQ(0u, t.GetTextureCacheCount());
    EXPECT_EQ(1, a[65]->GetRefCount());
}

TEST_F(TerrainNodeTexturesTest, UnloadingOneSharerLeavesTheEntryAndBothRemoveIt)
{
    BuildNamedGrid(4);
    const uint32 iRoot = RootOf4x4();
    const uint32 c0 = (uint32)Tree().GetNodeAt(iRoot)->aChildren[0];
    const uint32 c1 = (uint32)Tree().GetNodeAt(iRoot)->aChildren[1];
    GFXTexture* p = NewTexture();
    Give(c0, &Node::pAlbedoTexture, p, 77);
    Give(c1, &Node::pAlbedoTexture, p, 77);
    ASSERT_EQ(2u, Tree().GetTextureInfo(77)->iCount);

    Tree().UnloadNodeAlbedoTexture(c0);
    EXPECT_EQ(nullptr, Tree().GetNodeAt(c0)->pAlbedoTexture);
    EXPECT_EQ(0u, Tree().GetNodeAt(c0)->iAlbedoCRC);
    EXPECT_EQ(1u, Tree().GetTextureInfo(77)->iCount);
    EXPECT_EQ(p, Tree().GetNodeAt(c1)->pAlbedoTexture);
    Tree().UnloadNodeAlbedoTexture(c0); // nothing loaded: nothing counted down
    EXPECT_EQ(1u, Tree().GetTextureInfo(77)->iCount);
    Tree().UnloadNodeAlbedoTexture(c1);
    EXPECT_EQ(nullptr, Tree().GetTextureInfo(77));
    EXPECT_EQ(1, p->GetRefCount());
}

TEST_F(TerrainNodeTexturesTest, RenamingDropsTheTextureWithItsCrcAndClearsTheFailure)
{
    BuildNamedGrid(4);
    const uint32 iRoot = RootOf4x4();
    const uint32 c0 = (uint32)Tree().GetNodeAt(iRoot)->aChildren[0];
    const uint32 c1 = (uint32)Tree().GetNodeAt(iRoot)->aChildren[1];
    GFXTexture* p = NewTexture();
    Give(c0, &Node::pNormalTexture, p, 5, &Node::iNormalCRC);
    Give(c1, &Node::pNormalTexture, p, 5, &Node::iNormalCRC);
    Node& o = *Tree().GetNodeAt(c0);
    o.iFlags |= TerrainChunkTree::kNodeFlagNormalMapFailed | TerrainChunkTree::kNodeFlagLightMapFailed;
    Tree().AddTextureToLRUCache(p);

    // The same name: nothing at all.
    Tree().SetNodeNormalMapNameAt(c0, o.sNormalMapName);
    EXPECT_EQ(p, o.pNormalTexture);
    EXPECT_NE(0u, o.iFlags & TerrainChunkTree::kNodeFlagNormalMapFailed);

    Tree().SetNodeNormalMapNameAt(c0, String("other"));
    EXPECT_EQ(String("other"), o.sNormalMapName);
    EXPECT_EQ(nullptr, o.pNormalTexture);
    EXPECT_EQ(0u, o.iNormalCRC) << "the CRC leaves with the texture";
    EXPECT_EQ(0u, o.iFlags & TerrainChunkTree::kNodeFlagNormalMapFailed);
    EXPECT_NE(0u, o.iFlags & TerrainChunkTree::kNodeFlagLightMapFailed) << "other kinds keep theirs";
    EXPECT_EQ(0u, Tree().GetTextureCacheCount()) << "the caches were cleared";
    EXPECT_EQ(1u, Tree().GetTextureInfo(5)->iCount);

    // The renamed node gets a texture that no CRC counts (a download); when
    // it goes, the other node's entry is not counted down a second time.
    Give(c0, &Node::pNormalTexture, NewTexture(), 0, &Node::iNormalCRC);
    Tree().UnloadNodeNormalTexture(c0);
    ASSERT_NE(nullptr, Tree().GetTextureInfo(5));
    EXPECT_EQ(1u, Tree().GetTextureInfo(5)->iCount);
    EXPECT_EQ(p, Tree().SearchForTextureWithSameCrc32(5));
}

// The 4 x 4 tree's children active (camera over the centre, threshold
// between their size and their leaves'), the root's textures ready: each
// child draws with them through the part of the root it covers, u along z.
TEST_F(TerrainNodeTexturesTest, ChildrenBorrowTheRootsTexturesThroughTheirQuarter)
{
    BuildNamedGrid(4);
    const uint32 iRoot = RootOf4x4();
    GiveAll(iRoot);
    MakeActive(Vector3(32, 40, 32), (uint32)Tree().GetNodeAt(iRoot)->aChildren[0]);
    Tree().Update(pCamera);
    ASSERT_EQ(4u, Tree().GetActiveNodes().GetCount());

    const Node& r = *Tree().GetNodeAt(iRoot);
    // Child k covers rows (z) and columns (x): 0 low/low, 1 high z/low x,
    // 2 low z/high x, 3 high/high.
    const float aOffsets[4][2] = {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}};
    for (uint32 k = 0; k < 4; k++)
    {
        const TerrainChunkTree::ActiveNode* a = ActiveOf((uint32)r.aChildren[k]);
        ASSERT_NE(nullptr, a) << k;
        EXPECT_EQ(r.pAlbedoTexture, a->pAlbedoTexture) << k;
        EXPECT_EQ(r.pNormalTexture, a->pNormalTexture) << k;
        EXPECT_EQ(r.pLightTexture, a->pLightTexture) << k;
        EXPECT_FLOAT_EQ(aOffsets[k][0], a->aUVOffset[0]) << k;
        EXPECT_FLOAT_EQ(aOffsets[k][1], a->aUVOffset[1]) << k;
        EXPECT_FLOAT_EQ(0.5f, a->aUVScale[0]) << k;
        EXPECT_FLOAT_EQ(0.5f, a->aUVScale[1]) << k;
    }

    // A flat ancestor box lends its textures untransformed: no division by
    // zero reaches the texture matrix.
    Node& rw = *Tree().GetNodeAt(iRoot);
    const Box oSaved = rw.oBoundingBox;
    rw.oBoundingBox = Box(oSaved.oMin, oSaved.oMin);
    const TerrainChunkTree::ActiveNode* f = ActiveOf((uint32)r.aChildren[3]);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(-1, Tree().ChooseBestTexturesAndUVsForActiveNode((uint32)(f - &Tree().GetActiveNodes()[0])));
    EXPECT_EQ(r.pAlbedoTexture, f->pAlbedoTexture);
    EXPECT_EQ(0.0f, f->aUVOffset[0]);
    EXPECT_EQ(0.0f, f->aUVOffset[1]);
    EXPECT_EQ(1.0f, f->aUVScale[0]);
    EXPECT_EQ(1.0f, f->aUVScale[1]);
    rw.oBoundingBox = oSaved;

    // A root without its textures lends nothing: identity, own (none).
    Tree().UnloadNodeLightTexture(iRoot);
    Tree().GetNodeAt(iRoot)->iFlags |= TerrainChunkTree::kNodeFlagLightMapFailed;
    Tree().Update(pCamera);
    const TerrainChunkTree::ActiveNode* a = ActiveOf((uint32)r.aChildren[1]);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(nullptr, a->pAlbedoTexture);
    EXPECT_FLOAT_EQ(0.0f, a->aUVOffset[0]);
    EXPECT_FLOAT_EQ(1.0f, a->aUVScale[0]);
}

// Which inner levels go without textures of their own, by visual quality,
// on a 16 x 16 tree (leaves 0 to root 4). Values above 4 count as 4.
TEST_F(TerrainNodeTexturesTest, TheVisualQualitySkipsInnerLevels)
{
    BuildNamedGrid(16);
    ASSERT_EQ(5u, Tree().GetDepth());
    struct Case
    {
        uint32 q;
        const char* pIgnoredLevels; // levels 0..4, 'x' ignored
    };
    const Case aCases[] = {
        {4, "....."}, {3, ".x.x."}, {2, ".xx.."}, {1, ".xxx."}, {0, ".xxx."}, {5, "....."}, {200, "....."},
    };
    // The root, active from afar, names nothing: it does not try (and fail)
    // to load.
    const uint32 iRoot = Tree().GetRoots()[0];
    Tree().SetNodeAlbedoMapNameAt(iRoot, String());
    Tree().SetNodeNormalMapNameAt(iRoot, String());
    Tree().SetNodeLightMapNameAt(iRoot, String());
    UseCamera(Vector3(128, 5000, 128));
    for (const Case& c : aCases)
    {
        SetVisualQuality(c.q);
        Tree().Update(pCamera); // the tree reads the option each frame
        EXPECT_EQ(c.q > 4 ? 4u : c.q, Tree().GetVisualQuality());
        std::string s(5, '?');
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            const char ch = Tree().NodeTexturesCanBeIgnored(i) ? 'x' : '.';
            char& slot = s[Tree().GetNodeAt(i)->iLevel];
            EXPECT_TRUE(slot == '?' || slot == ch) << "q " << c.q << " node " << i;
            slot = ch;
        }
        EXPECT_EQ(std::string(c.pIgnoredLevels), s) << "q " << c.q;
    }

    // A failed kind makes any node ignorable, the root and leaves included.
    SetVisualQuality(4);
    Tree().Update(pCamera);
    Tree().GetNodeAt(iRoot)->iFlags |= TerrainChunkTree::kNodeFlagAlbedoMapFailed;
    EXPECT_TRUE(Tree().NodeTexturesCanBeIgnored(iRoot));
}

// Quality 3 on the 16 x 16 tree: a level-2 node whose parent (level 3) is
// skipped draws with its level-4 grandparent's textures and is the one to
// load next; lowering the option unloads what the new rule skips.
TEST_F(TerrainNodeTexturesTest, QualityThreeDrawsALevelTwoNodeWithItsGrandparentsTextures)
{
    BuildNamedGrid(16);
    SetVisualQuality(3);
    const uint32 iRoot = Tree().GetRoots()[0];
    const Node& r = *Tree().GetNodeAt(iRoot);
    const uint32 iLevel3 = (uint32)r.aChildren[0];
    const uint32 iLevel2 = (uint32)Tree().GetNodeAt(iLevel3)->aChildren[0];
    ASSERT_EQ(2, Tree().GetNodeAt(iLevel2)->iLevel);
    GiveAll(iRoot);
    GiveAll(iLevel3); // stale textures of a level quality 3 skips

    // The level-2 nodes are active: over a corner of the terrain, with the
    // threshold between their size and their children's.
    MakeActive(Vector3(32, 100, 32), iLevel2);
    Tree().Update(pCamera);
    const TerrainChunkTree::ActiveNode* a = ActiveOf(iLevel2);
    ASSERT_NE(nullptr, a);
    const uint32 iActive = (uint32)(a - &Tree().GetActiveNodes()[0]);
    EXPECT_EQ(nullptr, Tree().GetNodeAt(iLevel3)->pAlbedoTexture) << "the change of quality unloaded level 3";
    EXPECT_EQ(-1, Tree().ChooseBestTexturesAndUVsForActiveNode(iActive)) << "nothing between to load first";
    EXPECT_EQ(r.pAlbedoTexture, a->pAlbedoTexture);
    EXPECT_FLOAT_EQ(0.25f, a->aUVScale[0]);
    EXPECT_FALSE(Tree().NodeTexturesCanBeIgnored(iLevel2)) << "so it loads its own";

    // Quality 2 skips levels 1 and 2: the level-2 node's textures go.
    GiveAll(iLevel2);
    SetVisualQuality(2);
    Tree().Update(pCamera);
    EXPECT_EQ(nullptr, Tree().GetNodeAt(iLevel2)->pAlbedoTexture);
    EXPECT_EQ(nullptr, Tree().GetNodeAt(iLevel2)->pLightTexture);
    EXPECT_NE(nullptr, r.pAlbedoTexture) << "the root is never skipped";
}

// A chunk edit reaches its leaf and the leaf's ancestors: names taken from
// the chunk, textures of that kind dropped, failures cleared, meshes marked.
TEST_F(TerrainNodeTexturesTest, ChunkModificationFlagsReachTheLeafAndItsAncestors)
{
    BuildNamedGrid(4);
    const uint32 iRoot = RootOf4x4();
    const uint32 iChild = (uint32)Tree().GetNodeAt(iRoot)->aChildren[1];
    const uint32 iLeaf = (uint32)Tree().GetNodeAt(iChild)->aChildren[0];
    const uint32 iChunk = (uint32)Tree().GetNodeAt(iLeaf)->iChunkIndex;
    const uint32 iOtherLeaf = (uint32)Tree().GetNodeAt(iChild)->aChildren[3];
    for (uint32 i : {iRoot, iChild, iLeaf, iOtherLeaf})
    {
        GiveAll(i);
        Tree().GetNodeAt(i)->iFlags = TerrainChunkTree::kNodeFlagAlbedoMapFailed;
    }

    pTerrain->SetChunkAlbedoMapNameAt(iChunk, String("edited"));
    pTerrain->SetChunkAlbedoMapModifiedFlagAt(iChunk, true);
    EXPECT_EQ(0u, pTerrain->GetChunkAt(iChunk)->GetFlags() & TerrainChunk::kModifiedFlags);
    EXPECT_EQ(String("edited"), Tree().GetNodeAt(iLeaf)->sAlbedoMapName);
    for (uint32 i : {iRoot, iChild, iLeaf})
    {
        const Node& o = *Tree().GetNodeAt(i);
        EXPECT_EQ(nullptr, o.pAlbedoTexture) << i;
        EXPECT_NE(nullptr, o.pNormalTexture) << i;
        EXPECT_EQ(0u, o.iFlags) << i;
    }
    EXPECT_NE(nullptr, Tree().GetNodeAt(iOtherLeaf)->pAlbedoTexture) << "a leaf of another chunk keeps its own";
    EXPECT_NE(0u, Tree().GetNodeAt(iOtherLeaf)->iFlags);

    // Geometry marks the meshes for a rebuild; light maps drop that kind.
    pTerrain->SetChunkGeometryModifiedFlagAt(iChunk, true);
    pTerrain->SetChunkLightMapModifiedFlagAt(iChunk, true);
    for (uint32 i : {iRoot, iChild, iLeaf})
    {
        const Node& o = *Tree().GetNodeAt(i);
        EXPECT_NE(0u, o.iFlags & TerrainChunkTree::kNodeFlagBuildMesh) << i;
        EXPECT_EQ(nullptr, o.pLightTexture) << i;
        EXPECT_NE(nullptr, o.pNormalTexture) << i;
    }
    EXPECT_EQ(0u, Tree().GetNodeAt(iOtherLeaf)->iFlags & TerrainChunkTree::kNodeFlagBuildMesh);
    EXPECT_EQ(0u, pTerrain->GetChunkAt(iChunk)->GetFlags() & TerrainChunk::kModifiedFlags);
}

// On a 3 x 3 grid chunk 1 has two leaves, under two children of the root.
TEST_F(TerrainNodeTexturesTest, AChunkEditReachesEveryLeafOfTheChunk)
{
    BuildNamedGrid(3);
    std::vector<uint32> aLeaves;
    for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        if (Tree().GetNodeAt(i)->IsLeaf() && Tree().GetNodeAt(i)->iChunkIndex == 1) aLeaves.push_back(i);
    ASSERT_EQ(2u, aLeaves.size());
    for (uint32 i : aLeaves) GiveAll(i);

    pTerrain->SetChunkAlbedoMapNameAt(1, String("edited"));
    pTerrain->SetChunkAlbedoMapModifiedFlagAt(1, true);
    pTerrain->SetChunkGeometryModifiedFlagAt(1, true);
    for (uint32 i : aLeaves)
    {
        const Node& o = *Tree().GetNodeAt(i);
        EXPECT_EQ(String("edited"), o.sAlbedoMapName) << "leaf " << i;
        EXPECT_EQ(nullptr, o.pAlbedoTexture) << "leaf " << i;
        EXPECT_NE(nullptr, o.pNormalTexture) << "leaf " << i;
        EXPECT_NE(0u, o.iFlags & TerrainChunkTree::kNodeFlagBuildMesh) << "leaf " << i;
    }
    EXPECT_EQ(0u, pTerrain->GetChunkAt(1)->GetFlags() & TerrainChunk::kModifiedFlags);
}

// The file a chunk's albedo map was preloaded from goes when the map is
// edited: the next load reads the file as it is now.
TEST_F(TerrainNodeTexturesTest, AnAlbedoEditDropsThePreloadedFile)
{
    FileManager* pFiles = Kernel::GetInstance()->GetFileManager();
    ASSERT_NE(nullptr, pFiles);
    BuildNamedGrid(2);
    // Where a node's texture is read from in the tree's pack.
    const ResourceFactory& oFactory = *Kernel::GetInstance()->GetResourceFactory();
    const String sPath = Kernel::GetInstance()->GetWorkPath() + Tree().GetPackName() +
                         oFactory.GetResourceDirectory() + oFactory.GetDirectory(Resource::kTypeTexture) +
                         String("a1.dds");
    const char aBytes[] = "DDS old";
    ASSERT_TRUE(pFiles->AddPreloadedFile(sPath, sizeof(aBytes), aBytes, 0));
    ASSERT_TRUE(pFiles->IsFilePreloaded(sPath));
    pTerrain->SetChunkAlbedoMapModifiedFlagAt(1, true);
    EXPECT_FALSE(pFiles->IsFilePreloaded(sPath)) << "the stale bytes are gone";
}

} // namespace
