// Node textures streamed from a pack made with the engine's pack builder:
// the order of the loads (roots whole, then one success a frame, coarse
// first, nearest first), the loading progress, sharing by the CRC the pack
// holds, a missing file, and the drawing of a borrowed and an own texture
// through the device.
#include "TerrainNodeTextureSupport.h"

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include <map>
#include <set>

using namespace Torvane::EngineCore;

namespace
{

typedef TerrainChunkTree::Node Node;
using QelTest::TerrainSupport::RGB;
using QelTest::TerrainSupport::SolidDDS;

class TerrainNodeTexturesPackTest : public QelTest::TerrainSupport::NodeTextureTest
{
protected:
    // The pack holds a texture of its own colour for every name of the
    // tree, but for the names given other bytes (or no file: "").
    void MountPack(const std::map<std::string, std::string>& aOverrides = {})
    {
        QelTest::PackContent oContent;
        uint32 i = 0;
        for (const std::string& s : NodeTextureNames())
        {
            i++;
            auto it = aOverrides.find(s);
            if (it != aOverrides.end() && it->second.empty()) continue;
            const std::string sBytes =
                it != aOverrides.end() ? it->second
                                       : SolidDDS({(uint8_t)(i * 7), (uint8_t)(255 - i), (uint8_t)(i * 3)});
            oContent["TerrainPack/Resources/Textures/" + s + ".dds"] = {sBytes, false};
        }
        oTree.MakeFolder("build");
        const std::string sPack = QelTest::BuildTestPack(oTree.Path("build"), "terrain", oContent);
        ASSERT_NE("", sPack);
        ASSERT_NE(nullptr, QelTest::MountTestPack(Files(), sPack));
    }
    uint32 LeafOf(uint32 iChunk)
    {
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
            if (Tree().GetNodeAt(i)->iChunkIndex == (int32)iChunk) return i;
        ADD_FAILURE() << "no leaf for chunk " << iChunk;
        return 0;
    }
    const TerrainChunkTree::ActiveNode* ActiveOf(uint32 iNode)
    {
        for (uint32 i = 0; i < Tree().GetActiveNodes().GetCount(); i++)
            if (Tree().GetActiveNodes()[i].iNodeIndex == iNode) return &Tree().GetActiveNodes()[i];
        return nullptr;
    }
    // Every loaded (node, kind) pair, kind 0 albedo, 1 normal, 2 light.
    std::set<std::pair<uint32, int>> Loaded()
    {
        std::set<std::pair<uint32, int>> a;
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            const Node& o = *Tree().GetNodeAt(i);
            if (o.pAlbedoTexture) a.insert({i, 0});
            if (o.pNormalTexture) a.insert({i, 1});
            if (o.pLightTexture) a.insert({i, 2});
        }
        return a;
    }
    // Frames until every active node has its textures; false after 300.
    bool FramesUntilLoaded()
    {
        for (int i = 0; i < 300; i++)
        {
            Frame();
            if (Tree().GetLoadingProgress() == 1.0f) return true;
        }
        return false;
    }
};

// On a 4 x 4 terrain whose four children are active: the root's three
// textures come in the first frame; each child draws with them through its
// quarter; then one texture a frame, the nearest child's three first.
TEST_F(TerrainNodeTexturesPackTest, TheRootLoadsFirstThenOneTextureAFrameNearestFirst)
{
    BuildNamedGrid(4);
    MountPack();
    const uint32 iRoot = Tree().GetRoots()[0];
    const Node& r = *Tree().GetNodeAt(iRoot);
    // Off the centre, so that the children lie at different distances.
    PlaceCamera(Vector3(20, 60, 8));
    ActivateLevel(1);

    Frame();
    ASSERT_EQ(4u, Tree().GetActiveNodes().GetCount());
    const std::set<std::pair<uint32, int>> aRoot = {{iRoot, 0}, {iRoot, 1}, {iRoot, 2}};
    EXPECT_EQ(aRoot, Loaded());
    EXPECT_EQ(String("TerrainPack/"), Tree().GetPackName());
    EXPECT_EQ(String("TerrainPack/A0"), r.pAlbedoTexture->GetName());
    EXPECT_EQ(3u, Tree().GetTextureCacheCount());
    EXPECT_FLOAT_EQ(0.25f, Tree().GetLoadingProgress()) << "the three children after the load wait";

    // The next frame lends the root's textures: the child over the high-z,
    // low-x quarter reads them from (0.5, 0) at half scale.
    Frame();
    const TerrainChunkTree::ActiveNode* a = ActiveOf((uint32)r.aChildren[1]);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(r.pAlbedoTexture, a->pAlbedoTexture);
    EXPECT_EQ(r.pLightTexture, a->pLightTexture);
    EXPECT_FLOAT_EQ(0.5f, a->aUVOffset[0]);
    EXPECT_FLOAT_EQ(0.0f, a->aUVOffset[1]);
    EXPECT_FLOAT_EQ(0.5f, a->aUVScale[0]);
    EXPECT_FLOAT_EQ(0.5f, a->aUVScale[1]);

    // The children by distance, as the frame sorted them.
    std::vector<uint32> aByDistance;
    for (uint32 i = 0; i < 4; i++) aByDistance.push_back(Tree().GetActiveNodes()[i].iNodeIndex);
    std::vector<uint32> aOrder;
    std::vector<float> aProgressAt;
    std::set<std::pair<uint32, int>> aBefore = Loaded();
    for (int f = 0; f < 60 && aBefore.size() < 15; f++)
    {
        Frame();
        EXPECT_EQ(String(), Kernel::GetInstance()->GetPackName()) << "every pack name pushed was popped";
        const std::set<std::pair<uint32, int>> aNow = Loaded();
        std::vector<std::pair<uint32, int>> aNew;
        for (const auto& p : aNow)
            if (!aBefore.count(p)) aNew.push_back(p);
        ASSERT_LE(aNew.size(), 1u) << "one success a frame, frame " << f;
        if (!aNew.empty())
        {
            aOrder.push_back(aNew[0].first);
            aProgressAt.push_back(Tree().GetLoadingProgress());
        }
        aBefore = aNow;
    }
    ASSERT_EQ(12u, aOrder.size());
    for (uint32 i = 0; i < 12; i++)
    {
        EXPECT_EQ(aByDistance[i / 3], aOrder[i]) << "load " << i;
        // While the second child loads, the first is done and two wait.
        if (i / 3 == 1)
        {
            EXPECT_FLOAT_EQ(0.5f, aProgressAt[i]) << "load " << i;
        }
    }

    // With its own textures a child draws with them, untransformed, and
    // nothing waits.
    Frame();
    EXPECT_FLOAT_EQ(1.0f, Tree().GetLoadingProgress());
    a = ActiveOf((uint32)r.aChildren[1]);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(Tree().GetNodeAt((uint32)r.aChildren[1])->pAlbedoTexture, a->pAlbedoTexture);
    EXPECT_NE(r.pAlbedoTexture, a->pAlbedoTexture);
    EXPECT_FLOAT_EQ(1.0f, a->aUVScale[0]);
    EXPECT_EQ(String("TerrainPack/A") + String(std::to_string(r.aChildren[1]).c_str()),
              a->pAlbedoTexture->GetName());
}

// Identical files share one texture under the CRC the pack holds for them;
// a file outside the packs (CRC 0) is loaded for each node and never shared.
TEST_F(TerrainNodeTexturesPackTest, IdenticalPackFilesShareOneTextureAndFilesWithoutCrcDoNot)
{
    BuildNamedGrid(4);
    pTerrain->SetChunkAlbedoMapNameAt(2, String("disk"));
    pTerrain->SetChunkAlbedoMapNameAt(3, String("disk"));
    pTerrain->SetChunkAlbedoMapModifiedFlagAt(2, true);
    pTerrain->SetChunkAlbedoMapModifiedFlagAt(3, true);
    const std::string sSame = SolidDDS({10, 20, 30});
    MountPack({{"a0", sSame}, {"a1", sSame}, {"disk", ""}});
    oTree.Write("TerrainPack/Resources/Textures/disk.dds", SolidDDS({1, 2, 3}));
    pTerrain->SetNodeScreenSizeThreshold(0);
    PlaceCamera(Vector3(32, 40, 32));
    ASSERT_TRUE(FramesUntilLoaded());
    ASSERT_EQ(16u, Tree().GetActiveNodes().GetCount());

    const Node& o0 = *Tree().GetNodeAt(LeafOf(0));
    const Node& o1 = *Tree().GetNodeAt(LeafOf(1));
    ASSERT_NE(nullptr, o0.pAlbedoTexture);
    EXPECT_EQ(o0.pAlbedoTexture, o1.pAlbedoTexture);
    ASSERT_NE(0u, o0.iAlbedoCRC);
    EXPECT_EQ(o0.iAlbedoCRC, o1.iAlbedoCRC);
    ASSERT_NE(nullptr, Tree().GetTextureInfo(o0.iAlbedoCRC));
    EXPECT_EQ(2u, Tree().GetTextureInfo(o0.iAlbedoCRC)->iCount);
    EXPECT_NE(o0.iNormalCRC, o1.iNormalCRC) << "different files, different entries";

    const Node& d2 = *Tree().GetNodeAt(LeafOf(2));
    const Node& d3 = *Tree().GetNodeAt(LeafOf(3));
    ASSERT_NE(nullptr, d2.pAlbedoTexture);
    ASSERT_NE(nullptr, d3.pAlbedoTexture);
    EXPECT_EQ(0u, d2.iAlbedoCRC);
    EXPECT_EQ(0u, d3.iAlbedoCRC);
    EXPECT_EQ(nullptr, Tree().GetTextureInfo(0));

    const uint32 iCRC = o0.iAlbedoCRC;
    Tree().UnloadNodeAlbedoTexture(LeafOf(0));
    ASSERT_NE(nullptr, Tree().GetTextureInfo(iCRC));
    EXPECT_EQ(1u, Tree().GetTextureInfo(iCRC)->iCount);
    EXPECT_NE(nullptr, o1.pAlbedoTexture);
    Tree().UnloadNodeAlbedoTexture(LeafOf(1));
    EXPECT_EQ(nullptr, Tree().GetTextureInfo(iCRC));
}

// A missing file marks its kind and the node stops asking (it no longer
// counts as waiting); naming a file that is there clears the mark and the
// texture comes.
TEST_F(TerrainNodeTexturesPackTest, AMissingFileMarksItsKindUntilARename)
{
    BuildNamedGrid(4);
    MountPack({{"a5", ""}});
    pTerrain->SetNodeScreenSizeThreshold(0);
    PlaceCamera(Vector3(32, 40, 32));
    ASSERT_TRUE(FramesUntilLoaded());
    const uint32 iLeaf = LeafOf(5);
    const Node& o = *Tree().GetNodeAt(iLeaf);
    EXPECT_EQ(nullptr, o.pAlbedoTexture);
    EXPECT_EQ((uint32)TerrainChunkTree::kNodeFlagAlbedoMapFailed, o.iFlags & 0x1C);
    EXPECT_NE(nullptr, o.pNormalTexture);
    EXPECT_TRUE(Tree().NodeTexturesCanBeIgnored(iLeaf));
    EXPECT_FALSE(Files().IsFilePreloading(TexturePath("a5")));

    Tree().SetNodeAlbedoMapNameAt(iLeaf, String("a6"));
    EXPECT_EQ(0u, o.iFlags & 0x1C);
    ASSERT_TRUE(FramesUntilLoaded());
    ASSERT_NE(nullptr, o.pAlbedoTexture);
    EXPECT_EQ(Tree().GetNodeAt(LeafOf(6))->pAlbedoTexture, o.pAlbedoTexture) << "the same file, shared";
}

} // namespace
