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
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include <cmath>
#include <cstdlib>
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
    // Coarse before fine all along, from a fresh start: a node has a
    // texture of its own only once every ancestor has all three.
    bool FramesUntilLoaded(bool bFromScratch = true)
    {
        for (int i = 0; i < 300; i++)
        {
            Frame();
            for (uint32 n = 0; bFromScratch && n < Tree().GetNodeCount(); n++)
            {
                const Node& o = *Tree().GetNodeAt(n);
                if (!o.pAlbedoTexture && !o.pNormalTexture && !o.pLightTexture) continue;
                for (int32 a = o.iParent; a >= 0; a = Tree().GetNodeAt((uint32)a)->iParent)
                {
                    const Node& p = *Tree().GetNodeAt((uint32)a);
                    EXPECT_TRUE(p.pAlbedoTexture && p.pNormalTexture && p.pLightTexture)
                        << "node " << n << " loaded before its ancestor " << a << ", frame " << i;
                }
            }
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
    EXPECT_FLOAT_EQ(0.0f, Tree().GetLoadingProgress()) << "every child waits for its own textures";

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
        // The share of the children with all three of their own: a child
        // with one or two waits still, and the share never goes back.
        EXPECT_FLOAT_EQ((float)((i + 1) / 3) / 4.0f, aProgressAt[i]) << "load " << i;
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
    ASSERT_TRUE(FramesUntilLoaded(false));
    ASSERT_NE(nullptr, o.pAlbedoTexture);
    EXPECT_EQ(Tree().GetNodeAt(LeafOf(6))->pAlbedoTexture, o.pAlbedoTexture) << "the same file, shared";
}

// Draws active nodes through the device as the terrain pass does: the
// material's effect map 0 is the node's albedo texture, and its effect-map-0
// modifier carries the node's uv offset and scale.
class TerrainNodeTexturesDrawTest : public TerrainNodeTexturesPackTest
{
protected:
    void SetUp() override
    {
        TerrainNodeTexturesPackTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
        // The base stage modulates twice: a lit colour of one half shows
        // the texture as it is.
        pMaterial->cEmissive = GFXColor(0x808080FFu);
        pMaterial->cAmbient = pMaterial->cDiffuse = pMaterial->cSpecular = GFXColor(0x000000FFu);
        ASSERT_TRUE(pMaterial->CreateEffectMap0Modifier());
    }
    void TearDown() override
    {
        if (pDevice)
        {
            pDevice->SetVertexSource(nullptr);
            pDevice->SetIndexSource(nullptr);
            pDevice->SetMaterial(nullptr);
        }
        if (pMaterial)
        {
            pMaterial->SetEffectMap0Texture(nullptr);
            pMaterial->Release();
        }
        TerrainNodeTexturesPackTest::TearDown();
    }

    // The colour at the centre of the active node, drawn alone from above
    // (x across, -z up the screen) over the whole target.
    RGB DrawActive(uint32 iNode)
    {
        const TerrainChunkTree::ActiveNode* a = ActiveOf(iNode);
        EXPECT_NE(nullptr, a);
        if (!a) return {0, 0, 0};
        const Node& o = *Tree().GetNodeAt(iNode);
        ObjectShapeAttributes* pShape =
            static_cast<ObjectShapeAttributes*>(o.pObject->GetAttributes(Object::kTypeShape));
        GFXMesh* pMesh = pShape && pShape->GetMeshInstance() ? pShape->GetMeshInstance()->GetMesh() : nullptr;
        EXPECT_NE(nullptr, pMesh);
        if (!pMesh) return {0, 0, 0};

        pMaterial->SetEffectMap0Texture(a->pAlbedoTexture);
        GFXMaterial::TextureMappingModifier& m = *pMaterial->GetEffectMap0Modifier();
        if (std::fabs(a->aUVScale[0] - 1.0f) < 1e-6f)
            m.iAnimatedComponents = 0;
        else
        {
            m.iAnimatedComponents = 15;
            for (Wave* w : {&m.oOffsetU, &m.oOffsetV, &m.oScaleU, &m.oScaleV})
            {
                *w = Wave();
                w->iType = Wave::kTypeConstant;
            }
            m.oOffsetU.fBase = a->aUVOffset[0];
            m.oOffsetV.fBase = a->aUVOffset[1];
            m.oScaleU.fBase = a->aUVScale[0];
            m.oScaleV.fBase = a->aUVScale[1];
        }

        EXPECT_TRUE(pDevice->BeginScene(true, true, false));
        pDevice->ResetMaterialOverrides();
        pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);
        const Box& b = o.oBoundingBox;
        const float w = b.oMax.x - b.oMin.x, d = b.oMax.z - b.oMin.z;
        Matrix44 p;
        p.SetIdentity();
        p[0] = 2.0f / w;
        p[12] = -1.0f - 2.0f * b.oMin.x / w;
        p[5] = 0.0f;
        p[9] = -2.0f / d;
        p[13] = 1.0f + 2.0f * b.oMin.z / d;
        p[6] = 0.01f;
        p[10] = 0.0f;
        pDevice->mProjection = p;
        Matrix44 mIdentity;
        pDevice->SetViewMatrix(&mIdentity, nullptr);
        Matrix44 mModel;
        mModel.SetIdentity();
        const Vector3 t = o.pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        mModel[12] = t.x;
        mModel[13] = t.y;
        mModel[14] = t.z;
        pDevice->SetModelMatrix(&mModel, nullptr);
        GFXMeshSubset* pSubset = pMesh->GetSubsetAt(0);
        pDevice->SetVertexSource(pSubset->GetVB());
        pDevice->SetIndexSource(pSubset->GetIB());
        pDevice->SetMaterial(pMaterial);
        pDevice->ePrimitiveType = 0;
        EXPECT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        pDevice->EndScene();
        unsigned char c[4];
        QelTest::OffscreenGL::ReadPixel(32, 32, c);
        return {c[0], c[1], c[2]};
    }

    GFXMaterial* pMaterial = nullptr;
};

#define EXPECT_COLOR_NEAR(want, got)                                                                          \
    do                                                                                                        \
    {                                                                                                         \
        const RGB w_ = (want), g_ = (got);                                                                    \
        EXPECT_NEAR(w_.r, g_.r, 2);                                                                           \
        EXPECT_NEAR(w_.g, g_.g, 2);                                                                           \
        EXPECT_NEAR(w_.b, g_.b, 2);                                                                           \
    } while (0)

// The root's albedo has four coloured quadrants. The child over the high-z,
// low-x quarter shows that quarter's colour through its offset and scale,
// then its own colour once its texture came; an edit of a chunk's albedo
// brings the chunk's new texture to its leaf on later frames.
TEST_F(TerrainNodeTexturesDrawTest, AChildShowsItsQuarterOfTheRootThenItsOwnTexture)
{
    BuildNamedGrid(4);
    const uint32 iRoot = Tree().GetRoots()[0];
    const uint32 iChild = (uint32)Tree().GetNodeAt(iRoot)->aChildren[1];
    // u runs along z (the texture's s), v along x (its t).
    const RGB aQuadrants[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}};
    const RGB cOwn = {120, 60, 240}, cFresh = {250, 140, 10};
    const std::string sChild = "A" + std::to_string(iChild);
    MountPack({{"A0", QelTest::TerrainSupport::QuadrantDDS(aQuadrants)},
               {sChild, SolidDDS(cOwn)},
               {"fresh", ""}});
    oTree.Write("TerrainPack/Resources/Textures/fresh.dds", SolidDDS(cFresh));
    PlaceCamera(Vector3(32, 60, 32));
    ActivateLevel(1);
    Frame(); // the root's textures
    Frame(); // lent to the children
    ASSERT_EQ(nullptr, Tree().GetNodeAt(iChild)->pAlbedoTexture);
    // High z is high s, low x is low t: quadrant 1.
    EXPECT_COLOR_NEAR(aQuadrants[1], DrawActive(iChild));

    const Node& c = *Tree().GetNodeAt(iChild);
    for (int f = 0; f < 40 && !(c.pAlbedoTexture && c.pNormalTexture && c.pLightTexture); f++) Frame();
    ASSERT_NE(nullptr, c.pLightTexture);
    Frame();
    EXPECT_COLOR_NEAR(cOwn, DrawActive(iChild));

    // The leaves become active; one chunk's albedo is edited.
    pTerrain->SetNodeScreenSizeThreshold(0);
    ASSERT_TRUE(FramesUntilLoaded());
    const uint32 iChunk = 5;
    const uint32 iLeaf = LeafOf(iChunk);
    const RGB cBefore = DrawActive(iLeaf);
    pTerrain->SetChunkAlbedoMapNameAt(iChunk, String("fresh"));
    pTerrain->SetChunkAlbedoMapModifiedFlagAt(iChunk, true);
    EXPECT_EQ(nullptr, Tree().GetNodeAt(iLeaf)->pAlbedoTexture);
    // The edit dropped the albedo of the leaf's ancestors too; the other
    // leaves keep theirs.
    ASSERT_TRUE(FramesUntilLoaded(false));
    Frame();
    EXPECT_COLOR_NEAR(cFresh, DrawActive(iLeaf));
    EXPECT_GT(std::abs(cBefore.r - cFresh.r) + std::abs(cBefore.g - cFresh.g), 20);
}

} // namespace
