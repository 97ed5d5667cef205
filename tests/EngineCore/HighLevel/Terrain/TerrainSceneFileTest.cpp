// Terrains in their scene's file: the terrain section creates and loads the
// terrain, the tree's nodes go into the scene's sectors, a whole terrain
// (every layer kind, masks, anchors, roads, a modifier naming a height map
// of a mounted pack) comes back equal, its root ready with the pack's
// textures before any frame, and saves to the same bytes, and a
// terrain the file cannot hold leaves the old file as it was.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFileBytes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "TerrainTestSupport.h"

#include <cmath>
#include <filesystem>

using namespace Torvane::EngineCore;
using QelTest::SceneFiles::SceneBytes;

namespace
{

// Saves terrains into scene files, loads them under another scene name and compares the result,
// from a plain grid up to one using each layer kind. MountPack has to run before
// BuildWholeTerrain, which asks the factory for "Grass" and "Hill" by name. The full round trip
// saves scene A, copies its file to B's name, loads B, compares the two terrains and then saves B
// to compare the bytes. The last test checks that a refused save leaves the earlier file
// unchanged.
class TerrainSceneFileTest : public QelTest::SceneKernelTest
{
protected:
    void SetUp() override
    {
        SceneKernelTest::SetUp();
        oTree.MakeFolder("Scenes");
    }
    std::string ReadScene(const std::string& sName) const { return oTree.Read("Scenes/" + sName + ".scn"); }

    // A pack holding the height map "Hill", the grass texture "Grass" and
    // the root node's textures "RootA", "RootN" and "RootL".
    void MountPack()
    {
        // The height map is first saved as a loose file, only to get its bytes in the engine's own
        // format for the pack.
        oTree.MakeFolder("Resources/HeightMaps");
        Resource* p = Factory().CreateTemporaryResource(Resource::kTypeHeightMap);
        ASSERT_NE(nullptr, p);
        TerrainHeightMap* pMap = static_cast<TerrainHeightMap*>(p);
        ASSERT_TRUE(pMap->SetSize(2, 2));
        pMap->SetValue(1, 1, 5.0f);
        pMap->SetName(String("Hill"));
        // The result is kept so that the map is released before the assertion, which would leave
        // the function on failure and skip the release.
        const bool bSaved = pMap->Save();
        pMap->Release();
        ASSERT_TRUE(bSaved);
        const std::string sMap = oTree.Read("Resources/HeightMaps/Hill.hmp");
        // Removes the loose copy once its bytes are in sMap, so that it cannot stand in for the
        // one in the pack.
        std::filesystem::remove_all(oTree.Path("Resources"));
        // One 2 x 2 image, 12 bytes at 3 bytes a pixel, serves for all four textures. They differ
        // only by name, so the tests tell them apart by name and not by content.
        const QelTest::Bytes aTGA = QelTest::MakeTGA(2, 2, 3, QelTest::Bytes(12, 0x60), 2, false);

        oTree.MakeFolder("build");
        const std::string sPack = QelTest::BuildTestPack(
            oTree.Path("build"), "terrain",
            {{"Resources/HeightMaps/Hill.hmp", {sMap, false}},
             {"Resources/Textures/Grass.tga", {std::string(aTGA.begin(), aTGA.end()), false}},
             {"Resources/Textures/RootA.tga", {std::string(aTGA.begin(), aTGA.end()), false}},
             {"Resources/Textures/RootN.tga", {std::string(aTGA.begin(), aTGA.end()), false}},
             {"Resources/Textures/RootL.tga", {std::string(aTGA.begin(), aTGA.end()), false}}});
        ASSERT_NE("", sPack);
        ASSERT_NE(nullptr, QelTest::MountTestPack(*Kernel::GetInstance()->GetFileManager(), sPack));
    }

    static ResourceFactory& Factory() { return *Kernel::GetInstance()->GetResourceFactory(); }
};

// Where two byte strings part, or "same".
std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    // Both lengths are checked because the loop also stops at the end of the shorter string: "ab"
    // against "abc" gives "differ at byte 2 of 2 and 3".
    if (i == a.size() && i == b.size()) return "same";
    return "differ at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
}

float Hills(float x, float z)
{
    // Heights stay between -3.5 and 3.5, so the ground goes below zero as well as above it.
    return 2.0f * std::sin(x * 0.1f) + 1.5f * std::cos(z * 0.07f);
}

// A 4 x 4 terrain with a layer of each kind, masks, anchors, a road and a
// modifier naming the pack's height map.
void BuildWholeTerrain(Terrain& t)
{
    t.SetChunkSize(4);
    t.SetFlags(Terrain::kFlagCastDynamicShadows | Terrain::kFlagCollisionGeometry);
    t.SetMaterialEmissive(GFXColor(0x11223344u));
    // Chunks are 16 wide with 5 samples a side, so samples lie 16 / 4 = 4 units apart.
    QelTest::TerrainSupport::BuildGrid(t, {4, 4, 16, 5, 0, 0}, Hills);
    ASSERT_EQ(16u, t.GetChunkCount());

    // Each Add call below overwrites k with the index of the new entry, so everything that uses a
    // layer's index has to come before the next Add.
    uint32 k = 0;
    ASSERT_TRUE(t.AddMaterialLayer(k));
    TerrainMaterialLayer& m = *t.GetMaterialLayerAt(k);
    m.SetName(String("Rock"));
    m.SetAlbedoMapName(String("RockA"));
    m.SetHeightRange(-1, 0, 2, 3);
    m.SetRelaxingIterations(3);
    for (uint32 c : {0u, 5u})
    {
        // The link is recorded on both sides: the layer lists the chunk, and the chunk's table
        // gets an entry for the layer.
        ASSERT_TRUE(m.GetAffectedChunks().Add(c));
        ASSERT_TRUE(t.GetChunkAt(c)->GetMaterialTable().AddEmpty(k));
    }
    // Chunk 5 must already be in the layer's list for it to have a mask here. Only this mask gets
    // a size, while chunk 0's is left as it was, so the file holds both cases.
    TerrainMaskMap& oMask = *m.GetAffectedChunks().GetMask(5);
    ASSERT_TRUE(oMask.SetSize(2));
    oMask.SetWeight(1, 0, 200);

    ASSERT_TRUE(t.AddVegetationLayer(k));
    TerrainVegetationLayer& v = *t.GetVegetationLayerAt(k);
    v.SetType(TerrainVegetationLayer::kTypeGrass);
    v.SetName(String("Grass"));
    GFXTexture* pGrass = static_cast<GFXTexture*>(
        Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeTexture, String("Grass")));
    ASSERT_NE(nullptr, pGrass);
    v.SetGrassTexture(pGrass);
    // Gives back the reference obtained from the factory, once the layer has been handed the
    // texture.
    pGrass->Release();
    for (uint32 c : {0u, 6u})
    {
        ASSERT_TRUE(v.GetAffectedChunks().Add(c));
        ASSERT_TRUE(t.GetChunkAt(c)->GetVegetationTable().AddEmpty(k));
    }
    // Only chunk 0 gets anchors, two of them. Chunk 6 keeps an entry without any, so the loaded
    // terrain must show 2 and 0.
    for (float x : {1.0f, 3.0f})
        ASSERT_TRUE(t.AddChunkVegetationAnchor(0, k, Vector3(x, 0.5f, -x), Vector3(1, 0, 0), Vector3(0, 1, 0),
                                               Vector3(0, 0, 1), 0.5f, GFXColor(0x80FF40FFu)));

    ASSERT_TRUE(t.AddRoadLayer(k));
    TerrainRoadLayer& r = *t.GetRoadLayerAt(k);
    r.SetName(String("Road"));
    r.SetInnerWidth(3.0f);
    // A negative result means that no curve was added, and the lines below index curve 0 directly.
    ASSERT_GE(r.GetCurves().AddEmpty(1), 0);
    r.GetCurves()[0].SetType(Curve3::kTypeCatmullRom);
    for (float x : {2.0f, 20.0f, 40.0f}) ASSERT_TRUE(r.GetCurves()[0].AddPoint(Vector3(x, 1.0f, x * 0.5f)));
    r.GetIndices().Add(1);
    r.GetIndices().Add(2);

    ASSERT_TRUE(t.AddGeometryModifier(k));
    Terrain::GeometryModifier& g = *t.GetGeometryModifierAt(k);
    // Type, operator and option get the different values 2, 1 and 3, so a load that mixed them up
    // would change the bytes of the second save.
    g.iType = 2;
    g.iOperatorType = 1;
    g.iOption = 3;
    g.fAmount = 0.75f;
    g.aParameters[7] = 9.0f;
    Resource* pHill =
        Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeHeightMap, String("Hill"));
    ASSERT_NE(nullptr, pHill);
    // Only resource slot 0 is filled. Slot 1 stays empty and is expected to come back as null.
    t.SetGeometryModifierResourceAt(k, 0, pHill);
    pHill->Release();
    ASSERT_TRUE(g.oAffectedChunks.Add(2));
    ASSERT_TRUE(g.oAffectedChunks.GetMask(2)->SetSize(1));
}

TEST_F(TerrainSceneFileTest, TheTerrainSectionMakesTheTerrainAndItsNodesGoIntoSectors)
{
    Scene* a = NewScene("Plain");
    ASSERT_TRUE(a->CreateTerrain());
    QelTest::TerrainSupport::BuildGrid(*a->GetTerrain(), {2, 2, 16, 3, 0, 0}, Hills);
    ASSERT_TRUE(a->Save());
    // A scene's file is found by the scene's name, so the copy has to be in place before "Loaded"
    // is loaded.
    oTree.Write("Scenes/Loaded.scn", ReadScene("Plain"));

    Scene* p = NewScene("Loaded");
    ASSERT_TRUE(p->Load());
    Terrain* t = p->GetTerrain();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(p, t->GetScene());
    EXPECT_EQ(4u, t->GetChunkCount());
    // Four chunk nodes and one parent above them make 5 nodes on 2 levels.
    ASSERT_EQ(5u, t->GetChunkTree().GetNodeCount());
    // The inner node's object is the tree's own: only the load files it.
    EXPECT_NE(Object::kNoSector, t->GetChunkTree().GetNodeAt(0)->pObject->GetSector());
    EXPECT_TRUE(oLog.Has('M', "Terrain loaded (4 chunks, 5 nodes, 2 levels)"));
    EXPECT_TRUE(oLog.Has('M', "No edition data found")) << "the sections after the terrain's are read";

    // An empty section: no terrain.
    oTree.Write("Scenes/Loaded.scn", SceneBytes().Bytes());
    ASSERT_TRUE(p->Reload());
    // The scene no longer holds the terrain that t pointed to, so t must not be used after the
    // reload.
    EXPECT_EQ(nullptr, p->GetTerrain());
}

TEST_F(TerrainSceneFileTest, AWholeTerrainComesBackEqualAndSavesToTheSameBytes)
{
    MountPack();
    // A failed assertion inside a helper leaves only that helper, so the test has to check for it
    // and stop by itself.
    if (HasFatalFailure()) return;
    Scene* a = NewScene("TerrainA");
    ASSERT_TRUE(a->CreateTerrain());
    BuildWholeTerrain(*a->GetTerrain());
    if (HasFatalFailure()) return;
    TerrainChunkTree& oTreeA = a->GetTerrain()->GetChunkTree();
    ASSERT_EQ(1u, oTreeA.GetRoots().GetCount());
    const uint32 iRoot = oTreeA.GetRoots()[0];
    // Only the root gets map names, which is why every other node is later expected to have no
    // albedo texture.
    oTreeA.SetNodeAlbedoMapNameAt(iRoot, String("RootA"));
    oTreeA.SetNodeNormalMapNameAt(iRoot, String("RootN"));
    oTreeA.SetNodeLightMapNameAt(iRoot, String("RootL"));
    // As a loaded scene has them: sectors, and the roots ready.
    ASSERT_TRUE(a->GetSectorManager()->Sectorize());
    // Comes after the map names are set, so that the root is prepared with them, and before the
    // save whose bytes are compared at the end.
    oTreeA.ReadyRoots();
    ASSERT_TRUE(a->Save());
    const std::string sSaved = ReadScene("TerrainA");
    oTree.Write("Scenes/TerrainB.scn", sSaved);

    // Clears the messages so far, so that the "Terrain loaded" line found below comes from loading
    // B.
    oLog.Clear();
    Scene* b = NewScene("TerrainB");
    ASSERT_TRUE(b->Load());
    // 16 chunk nodes, 4 above them and 1 root make 21 nodes on 3 levels.
    EXPECT_TRUE(oLog.Has('M', "Terrain loaded (16 chunks, 21 nodes, 3 levels)"));
    const Terrain& ta = *a->GetTerrain();
    Terrain& tb = *b->GetTerrain();
    ASSERT_EQ(16u, tb.GetChunkCount());
    for (uint32 i = 0; i < 16; i++)
    {
        const TerrainGeometryMap& ma = ta.GetChunkAt(i)->GetGeometryMap();
        const TerrainGeometryMap& mb = tb.GetChunkAt(i)->GetGeometryMap();
        ASSERT_EQ(5u, mb.GetSize());
        for (uint8 x = 0; x < 5; x++)
            for (uint8 z = 0; z < 5; z++)
            {
                // Stored as steps of 0.01 above the lowest height.
                ASSERT_NEAR(ma.GetHeight(x, z), mb.GetHeight(x, z), 1e-4f) << i;
                // Normals keep x and z; y comes back from them.
                ASSERT_LT((ma.GetNormal(x, z) - mb.GetNormal(x, z)).GetLength(), 0.02f) << i;
            }
        EXPECT_EQ(ta.GetChunkAt(i)->GetMaterialTable().GetCount(),
                  tb.GetChunkAt(i)->GetMaterialTable().GetCount());
        EXPECT_EQ(ta.GetChunkAt(i)->GetVegetationTable().GetCount(),
                  tb.GetChunkAt(i)->GetVegetationTable().GetCount());
    }
    EXPECT_TRUE(tb.GetChunkAt(5)->GetMaterialTable().Contains(0));
    EXPECT_EQ(2u, tb.GetChunkAt(0)->GetVegetationTable().Get(0)->aAnchors.GetCount());
    EXPECT_EQ(0u, tb.GetChunkAt(6)->GetVegetationTable().Get(0)->aAnchors.GetCount());
    ASSERT_EQ(1u, tb.GetMaterialLayerCount());
    EXPECT_EQ(200, tb.GetMaterialLayerAt(0)->GetAffectedChunks().GetMask(5)->GetWeight(1, 0));
    ASSERT_EQ(1u, tb.GetVegetationLayerCount());
    // Compares pointers, not contents: both layers must hold the same texture object from the
    // factory.
    EXPECT_EQ(a->GetTerrain()->GetVegetationLayerAt(0)->GetGrassTexture(),
              tb.GetVegetationLayerAt(0)->GetGrassTexture());
    ASSERT_EQ(1u, tb.GetRoadLayerCount());
    EXPECT_EQ(3u, tb.GetRoadLayerAt(0)->GetCurves()[0].GetPointCount());
    ASSERT_EQ(1u, tb.GetGeometryModifierCount());
    // The factory's resource under the stored type and name.
    const Resource* pHill = tb.GetGeometryModifierAt(0)->aResources[0];
    ASSERT_NE(nullptr, pHill);
    EXPECT_EQ(a->GetTerrain()->GetGeometryModifierAt(0)->aResources[0], pHill);
    EXPECT_EQ(nullptr, tb.GetGeometryModifierAt(0)->aResources[1]);

    const TerrainChunkTree& oA = ta.GetChunkTree();
    const TerrainChunkTree& oB = tb.GetChunkTree();
    ASSERT_EQ(21u, oB.GetNodeCount());
    EXPECT_EQ(3u, oB.GetDepth());
    // The root is ready before any frame: its mesh and its three textures.
    const TerrainChunkTree::Node& oRoot = *oB.GetNodeAt(oB.GetRoots()[0]);
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(oRoot.pObject->GetAttributes(Object::kTypeShape));
    ASSERT_NE(nullptr, pShape);
    ASSERT_NE(nullptr, pShape->GetMeshInstance());
    EXPECT_NE(nullptr, pShape->GetMeshInstance()->GetMesh());
    // A mesh alone is not enough: the flag that asks for a build must also be clear.
    EXPECT_EQ(0u, oRoot.iFlags & TerrainChunkTree::kNodeFlagBuildMesh);
    ASSERT_NE(nullptr, oRoot.pAlbedoTexture);
    EXPECT_EQ(String("RootA"), oRoot.pAlbedoTexture->GetName());
    EXPECT_NE(nullptr, oRoot.pNormalTexture);
    EXPECT_NE(nullptr, oRoot.pLightTexture);
    for (uint32 i = 0; i < 21; i++)
    {
        if (i != oB.GetRoots()[0])
        {
            EXPECT_EQ(nullptr, oB.GetNodeAt(i)->pAlbedoTexture) << i;
        }
    }
    // Nodes are compared index by index, since parents and children are stored as indices and a
    // changed node order would break them. The boxes must match exactly, unlike the heights, which
    // are allowed a small tolerance.
    for (uint32 i = 0; i < 21; i++)
    {
        const TerrainChunkTree::Node& na = *oA.GetNodeAt(i);
        const TerrainChunkTree::Node& nb = *oB.GetNodeAt(i);
        EXPECT_EQ(na.iParent, nb.iParent) << i;
        EXPECT_EQ(na.iChunkIndex, nb.iChunkIndex) << i;
        for (uint32 c = 0; c < 4; c++) EXPECT_EQ(na.aChildren[c], nb.aChildren[c]) << i;
        EXPECT_EQ(na.oBoundingBox.oMin, nb.oBoundingBox.oMin) << i;
        EXPECT_EQ(na.oBoundingBox.oMax, nb.oBoundingBox.oMax) << i;
    }

    ASSERT_TRUE(b->Save());
    // Also covers values not compared one by one above, such as the road's width and the
    // modifier's amount. Reporting the first differing byte keeps a failure readable, where a
    // plain comparison would print both files.
    EXPECT_EQ("same", FirstDifference(sSaved, ReadScene("TerrainB")));
}

TEST_F(TerrainSceneFileTest, ATerrainOfMoreChunksThanTheFileCountsIsNotSavedAndTheOldFileStays)
{
    Scene* p = NewScene("Large");
    ASSERT_TRUE(p->CreateTerrain());
    Terrain& t = *p->GetTerrain();
    QelTest::TerrainSupport::BuildGrid(t, {2, 1, 16, 2, 0, 0}, QelTest::TerrainSupport::Flat);
    ASSERT_TRUE(p->Save());
    const std::string sOld = ReadScene("Large");
    // An empty string here would let the last comparison pass without any old file to protect.
    ASSERT_NE("", sOld);

    // Fills up from 2 chunks to 65536, one more than the 65535 that 16 bits can hold; cut to 16
    // bits, that count would read as 0.
    for (uint32 i = t.GetChunkCount(); i < 65536; i++)
    {
        uint32 k = 0;
        ASSERT_TRUE(t.AddChunk(k));
    }
    oLog.Clear();
    EXPECT_FALSE(p->Save());
    EXPECT_TRUE(oLog.Has('E', "Terrain not saved: 65536 chunks do not fit in a 16-bit count"));
    // The refusal has to come without touching the file on disk, so the bytes of the two-chunk
    // terrain must still be there.
    EXPECT_EQ(sOld, ReadScene("Large"));
}

} // namespace
