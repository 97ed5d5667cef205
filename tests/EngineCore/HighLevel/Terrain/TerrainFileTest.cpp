// The terrain's data in the scene file: sections of every version built byte
// by byte load as their version says, the tree rebuilt where the file has
// none or a damaged one, counts that cannot fit their section or field
// refused, and the empty terrain's exact bytes.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "TerrainSectionBytes.h"
#include "TerrainTestSupport.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace Torvane::EngineCore;
using QelTest::TerrainBytes;
namespace TS = QelTest::TerrainSection;

namespace
{

// Marks an absent link in the hand-made node records: no chunk for an inner node, and no child in
// an unused child slot.
const uint32 kNone = 0xFFFFFFFFu;

// Gives each test the round trip it is built from: Load feeds bytes to pTerrain through a framed
// section, Save turns pTerrain back into bytes, and NodeAt and ExpectBuiltTree look at the tree
// that results. Both directions act on pTerrain, so a test that calls CreateTerrain has to fetch
// pTerrain again before it loads, saves or checks anything.
class TerrainFileTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    // Loaded roots ask for their textures: what the factory keeps after a
    // texture it cannot find is made before the memory count starts.
    void WarmUp() override
    {
        TerrainTest::WarmUp();
        Resource* p = Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeTexture,
                                                                               String("Missing"));
        // The lookup may give back a resource or null; a reference that was handed out is returned
        // here, so the warm-up itself holds nothing when the test body runs.
        if (p) p->Release();
    }
    // Loads the data inside a section followed by other bytes, as the scene
    // file holds it; the reader ends at the section's end.
    void Load(const std::string& sData)
    {
        // The four bytes of "tail" lie directly behind the section, so a read that goes too far
        // finds real bytes there instead of being stopped by the end of the file.
        QelTest::MemoryFile oIn(TS::Framed(sData) + "tail");
        ASSERT_TRUE(oIn.IsOpen());
        oIn.Get().BeginReadSection();
        // The tests with damaged data come through here too, so Load is expected to return true
        // for them as well; what was wrong shows only in the log and in what the terrain then
        // holds.
        EXPECT_TRUE(pTerrain->Load(oIn.Get()));
        oIn.Get().EndReadSection();
        // The 4 is the section's own size field in front of the data, not the tail: 100 bytes of
        // data must leave the cursor at 104, with the tail unread.
        EXPECT_EQ(sData.size() + 4, oIn.GetCursor());
    }
    std::string Save() { return QelTest::SavedBytes(*pTerrain); }

    // Dereferences without a check, so a test must assert the node count before it asks for a
    // node.
    const TerrainChunkTree::Node& NodeAt(uint32 i) { return *Tree().GetNodeAt(i); }
    // False as soon as one link of the chain is absent: the node's object, its shape attributes,
    // their mesh instance or the instance's mesh. The cast relies on GetAttributes being asked for
    // the shape type.
    static bool HasMesh(const TerrainChunkTree::Node& o)
    {
        const ObjectShapeAttributes* p =
            o.pObject
                ? static_cast<const ObjectShapeAttributes*>(o.pObject->GetAttributes(Object::kTypeShape))
                : nullptr;
        return p && p->GetMeshInstance() && p->GetMeshInstance()->GetMesh();
    }
    // The tree a 2 x 2 grid builds: names empty on the root, one reached
    // leaf per chunk.
    void ExpectBuiltTree()
    {
        ASSERT_EQ(5u, Tree().GetNodeCount());
        ASSERT_EQ(1u, Tree().GetRoots().GetCount());
        EXPECT_TRUE(NodeAt(0).sAlbedoMapName.IsEmpty());
        // Leaves follow the grid column by column while chunks are numbered row by row, so node 2
        // holds chunk 2 (column 0, row 1) and node 3 holds chunk 1 (column 1, row 0). The root has
        // no chunk, hence -1.
        const int32 aChunks[5] = {-1, 0, 2, 1, 3};
        for (uint32 i = 0; i < 5; i++) EXPECT_EQ(aChunks[i], NodeAt(i).iChunkIndex) << i;
    }
};

//------------------------------------------------------------------------------
// Versions
//------------------------------------------------------------------------------
TEST_F(TerrainFileTest, EachVersionReadsWhatItHoldsAndRebuildsTheRest)
{
    // One row per version. Neighbouring versions such as 11 and 12 stand on both sides of a format
    // change: the first has its tree rebuilt, the second has it read from the file.
    struct Case
    {
        unsigned v;
        // Set on the terrain before the load, to tell flags that were kept from flags that were
        // read. Version 11 keeps 0x21 and gains 0x10, which makes 0x31; version 17 replaces 0x21
        // with the stored 0 and gains 0x10, which makes 0x10.
        uint32 iFlagsBefore;
        uint32 iStoredFlags;
        uint32 iFlagsAfter;
        bool bTreeRead;
        // Rows up to version 22 expect 32, the value an empty terrain also saves; from the version
        // 31 row on, the 4 comes from the file.
        uint8 iChunkSize;
        // Only the version 37 row takes 256 from the file; the older rows expect 1024, again the
        // value of an empty terrain.
        uint16 iTextureSize;
    };
    // Before version 17 no flags are stored; before 22 flag 0x10 is set.
    const Case aCases[] = {
        {10, 0x21, 0, 0x31, false, 32, 1024},  {11, 0x21, 0, 0x31, false, 32, 1024},
        {12, 0x00, 0, 0x10, true, 32, 1024},   {17, 0x21, 0, 0x10, true, 32, 1024},
        {22, 0x21, 0, 0x00, true, 32, 1024},   {31, 0x00, 0x44, 0x44, true, 4, 1024},
        {32, 0x00, 0x44, 0x44, true, 4, 1024}, {37, 0x00, 0x44, 0x44, true, 4, 256},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE("version " + std::to_string(c.v));
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        pTerrain->SetFlags(c.iFlagsBefore);
        // A box and grid counts in the file that the chunks do not make.
        TS::Data d = TS::TwoByTwo(c.v);
        d.nx = 9;
        d.nz = 7;
        d.iFlags = c.iStoredFlags;
        // Opened anew for each case and after the terrain is made, so the checks below see only
        // the messages of this one load.
        QelTest::LogCapture oLog;
        Load(d.Bytes());

        ASSERT_EQ(4u, pTerrain->GetChunkCount());
        EXPECT_EQ(c.iFlagsAfter, pTerrain->GetFlags());
        EXPECT_EQ(c.iChunkSize, pTerrain->GetChunkSize());
        EXPECT_EQ(c.iTextureSize, pTerrain->GetChunkTextureSize());
        // Two, not the 9 and 7 written above: the counts must be worked out from the chunks that
        // were loaded.
        EXPECT_EQ(2u, pTerrain->GetChunkCountX());
        EXPECT_EQ(2u, pTerrain->GetChunkCountZ());
        EXPECT_EQ(Vector3(0, 1, 0), pTerrain->GetBoundingBox().oMin);
        // Two chunks of width 16 along each side reach 32, whatever box the file states.
        EXPECT_EQ(Vector3(32, 1, 32), pTerrain->GetBoundingBox().oMax);
        const TerrainChunk& k = *pTerrain->GetChunkAt(3);
        EXPECT_EQ(0x40u, k.GetFlags());
        EXPECT_EQ(Vector3(24, 0, 24), k.GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal));
        EXPECT_EQ(String("a3"), k.GetAlbedoTextureName());
        EXPECT_EQ(String(c.v > 17 ? "l3" : ""), k.GetLightTextureName());
        EXPECT_FLOAT_EQ(1.0f, pTerrain->GetChunkAt(1)->GetGeometryMap().GetHeight(1, 1));
        EXPECT_EQ(0u, pTerrain->GetRoadLayerCount());

        ASSERT_EQ(5u, Tree().GetNodeCount());
        // The inner node's names come from the file (the light map's from
        // version 18); a built tree leaves them empty.
        EXPECT_EQ(String(c.bTreeRead ? "A" : ""), NodeAt(0).sAlbedoMapName);
        EXPECT_EQ(String(c.bTreeRead && c.v > 17 ? "L" : ""), NodeAt(0).sLightMapName);
        // Node 3 holds chunk 1 in both the stored and the built tree, so a leaf has its name
        // either way, unlike the root.
        EXPECT_EQ(String("n1"), NodeAt(3).sNormalMapName);
        // Both paths end with the same five nodes, so the build message is what tells a rebuilt
        // tree from one that was read.
        EXPECT_EQ(!c.bTreeRead, oLog.Has('M', "Terrain quadtree built : 5 nodes (total depth : 2)"));
        EXPECT_TRUE(oLog.Has('M', "Terrain loaded (4 chunks, 5 nodes, 2 levels)"));
        // A version that has no tree is normal input, so rebuilding must not be reported as an
        // error.
        EXPECT_EQ(0u, oLog.Count('E'));
    }
}

TEST_F(TerrainFileTest, ABoxBeyondAnyChunkSizeGivesTheTreeNone)
{
    // Chunk widths whose grid width no 32-bit size holds, or that are not a
    // number.
    for (float fWidth :
         {1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(fWidth);
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        TS::Data d = TS::TwoByTwo(37);
        for (uint32 i = 0; i < 4; i++)
        {
            // Replaces each chunk's record with one at the same place in the 2 x 2 grid but of the
            // odd width: chunk 3 goes to column 1, row 1.
            TS::ChunkRecord o;
            o.c = i % 2;
            o.r = i / 2;
            o.fWidth = fWidth;
            d.aChunks[i] = o.Bytes(37);
        }
        Load(d.Bytes());
        EXPECT_EQ(4u, pTerrain->GetChunkCount());
        // Zero stands for a tree without a usable size. 1e30 lies far above the 32-bit limit of
        // about 4.3e9, and a NaN makes every ordered comparison false, so a plain upper limit
        // check alone would not catch it.
        EXPECT_EQ(0u, Tree().GetChunkSize());
        float h = 0.0f;
        // With no chunk size there is no way to find the chunk under a point, so the query has to
        // report failure instead of a height.
        EXPECT_FALSE(pTerrain->GetHeight(1.0f, 1.0f, h));
    }
}

TEST_F(TerrainFileTest, ALoadedTreeNeedsItsMeshesAndForgetsItsFailuresAndItsRootsHaveMeshes)
{
    pTerrain->SetChunkSize(4);
    // Every flag bit stored, the failure bits included; the root names no
    // texture, so nothing sets them again.
    TS::Data d = TS::TwoByTwo(37, 0xFFFFFFFFu & ~0x02u);
    std::vector<TS::Node> aNodes = TS::TwoByTwoTree(0xFFFFFFFFu & ~0x02u);
    for (std::string& s : aNodes[0].aNames) s.clear();
    // Replaces the tree section TwoByTwo made, so that the nodes changed above are the ones
    // stored, with node 0 as the only root.
    d.sTree = TS::TreeBytes({0}, aNodes, 37);
    Load(d.Bytes());
    ASSERT_EQ(5u, Tree().GetNodeCount());
    const uint32 iFailures = TerrainChunkTree::kNodeFlagAlbedoMapFailed |
                             TerrainChunkTree::kNodeFlagNormalMapFailed |
                             TerrainChunkTree::kNodeFlagLightMapFailed;
    // The root's mesh is built at once, which clears its flag 2.
    EXPECT_EQ(~(iFailures | TerrainChunkTree::kNodeFlagBuildMesh), NodeAt(0).iFlags);
    EXPECT_TRUE(HasMesh(NodeAt(0)));
    for (uint32 i = 1; i < 5; i++)
    {
        // Bit 0x02 was stored clear, yet every bit except the failure bits is expected here: the
        // load itself must set it, so that the leaves still get their meshes built later.
        EXPECT_EQ(~iFailures, NodeAt(i).iFlags) << i;
        EXPECT_FALSE(HasMesh(NodeAt(i))) << i;
        // Compares pointers: a leaf uses its chunk's own object and not a second one made for the
        // node.
        EXPECT_EQ(pTerrain->GetChunkAt((uint32)NodeAt(i).iChunkIndex)->GetObject(), NodeAt(i).pObject);
    }
    // The middle of the 32 x 32 area that the four chunks cover, since the root's object stands
    // for all of them.
    EXPECT_EQ(Vector3(16, 0, 16), NodeAt(0).pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal));
    // Levels count upwards from the leaves at 0, while the depth counts how many levels there are;
    // a root on level 1 therefore means a depth of 2.
    EXPECT_EQ(1u, NodeAt(0).iLevel);
    EXPECT_EQ(0u, NodeAt(3).iLevel);
    EXPECT_EQ(2u, Tree().GetDepth());
}

//------------------------------------------------------------------------------
// Saving
//------------------------------------------------------------------------------
TEST_F(TerrainFileTest, TheEmptyTerrainWritesItsDefaultsInSixSections)
{
    // The layout is one version byte, six sections that each start with their size, and a 32-bit
    // value outside any section. The first section, for example, holds six floats, three 16-bit
    // counts, one byte and one more 16-bit value: 24 + 6 + 1 + 2 = 33 bytes behind its size.
    const std::string sExpected =
        TerrainBytes()
            .U8(37)
            .Raw(TS::Framed(
                TerrainBytes().Floats({0, 0, 0, 0, 0, 0}).U16(0).U16(0).U16(0).U8(32).U16(1024).Str()))
            .Raw(TS::Framed(TerrainBytes().U16(0).Str()))
            .Raw(TS::Framed(TerrainBytes()
                                .Color(0x000000FF)
                                .Color(0x404040FF)
                                .Color(0x808080FF)
                                .Color(0x000000FF)
                                .U16(0)
                                .Str()))
            .Raw(TS::Framed(TerrainBytes().U16(0).Str()))
            .Raw(TS::Framed(TerrainBytes().U16(0).Str()))
            .Raw(TS::Framed(TerrainBytes().U16(0).U16(0).Str()))
            .U32(0)
            .Str();
    ASSERT_EQ(sExpected, Save());

    QelTest::LogCapture oLog;
    ASSERT_TRUE(pScene->CreateTerrain());
    pTerrain = pScene->GetTerrain();
    Load(sExpected);
    EXPECT_EQ(0u, pTerrain->GetChunkCount());
    EXPECT_EQ(0u, Tree().GetNodeCount());
    EXPECT_TRUE(oLog.Has('M', "Terrain loaded (0 chunks, 0 nodes, 0 levels)"));
    // Loading the defaults must leave nothing behind that a later save would write differently.
    EXPECT_EQ(sExpected, Save());
}

// Saves one terrain without and then with the flag, compares the sizes, and loads the smaller data
// to see that the normals left out are made again.
TEST_F(TerrainFileTest, FlagFortyKeepsOnlyTheBorderNormalsOfEveryChunk)
{
    using QelTest::TerrainSupport::BuildGrid;
    BuildGrid(*pTerrain, {2, 2, 16, 5, 0, 0}, [](float x, float z) { return 0.25f * x - 0.125f * z; });
    std::string aSaved[2];
    for (uint32 b = 0; b < 2; b++)
    {
        pTerrain->SetFlags(b ? (uint32)Terrain::kFlagBorderNormalsOnly : 0u);
        aSaved[b] = Save();
        // The terrain's flag has to show in the storage flags of each chunk's geometry map, and
        // clearing it must leave that bit clear.
        for (uint32 i = 0; i < 4; i++)
            EXPECT_EQ(b == 1, (pTerrain->GetChunkAt(i)->GetGeometryMap().GetStorageFlags() &
                               TerrainGeometryMap::kStorageBorderNormalsOnly) != 0);
    }
    // Four chunks of 5 x 5 samples: 9 inner samples each lose their two
    // normal bytes.
    EXPECT_EQ(aSaved[0].size(), aSaved[1].size() + 4 * 9 * 2);

    // The inner normals come back from the heights: a plane's own normal.
    ASSERT_TRUE(pScene->CreateTerrain());
    pTerrain = pScene->GetTerrain();
    Load(aSaved[1]);
    ASSERT_EQ(4u, pTerrain->GetChunkCount());
    // A plane y = ax + bz has the normal (-a, 1, -b) before normalising; a = 0.25 and b = -0.125
    // give (-0.25, 1, 0.125).
    const Vector3 vPlane = Vector3(-0.25f, 1.0f, 0.125f).GetNormalized();
    // Sample (2, 2) is the centre of the 5 x 5 samples, so its normal was not in the saved data.
    const Vector3 n = pTerrain->GetChunkAt(3)->GetGeometryMap().GetNormal(2, 2);
    // Normals are packed in steps of 1/127, about 0.008, so the tolerance leaves room for a little
    // more than two steps.
    EXPECT_NEAR(vPlane.x, n.x, 0.02f);
    EXPECT_NEAR(vPlane.y, n.y, 0.02f);
    EXPECT_NEAR(vPlane.z, n.z, 0.02f);
}

TEST_F(TerrainFileTest, AGridWithAChunkMissingSavesToTheSameBytesAfterItsLoad)
{
    // Three chunks meet at the grid's inner corner, each tilted its own way;
    // in the second grid the third chunk's flat box adds no row to the grid
    // counts, though its index still makes it the neighbour of the first.
    using QelTest::TerrainSupport::BuildGrid;
    for (bool bFlatBox : {false, true})
    {
        SCOPED_TRACE(bFlatBox ? "a third chunk beyond the grid counts" : "a 2 x 2 grid less one");
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        // The last argument leaves out chunk 3, so chunks 0, 1 and 2 remain, and all three touch
        // the inner corner.
        BuildGrid(*pTerrain, {2, 2, 16, 5, 0, 0}, QelTest::TerrainSupport::Flat, {3});
        for (uint32 k = 0; k < 3; k++)
        {
            TerrainGeometryMap& m = pTerrain->GetChunkAt(k)->GetGeometryMap();
            // The copies of the corner start out different: chunk 0 has 0.29 * 4 - 0.43 * 4 =
            // -0.56, chunk 1 has 1.37 + 1.16 = 2.53 and chunk 2 has 2.74 - 1.72 = 1.02. They can
            // agree later only if something joins them.
            for (uint8 i = 0; i < 5; i++)
                for (uint8 j = 0; j < 5; j++) m.SetHeight(i, j, 1.37f * (float)k + 0.29f * i - 0.43f * j);
            m.ComputeNormals(false);
        }
        if (bFlatBox)
        {
            // The box runs from z 16 to z 16, so it has no depth and adds nothing to the row
            // count. The tree must be rebuilt before that shows, and the assert makes sure the
            // case is really set up.
            pTerrain->SetChunkBoundingBoxAt(2, Box(Vector3(0, 0, 16), Vector3(16, 4, 16)));
            pTerrain->RebuildChunkTree();
            ASSERT_EQ(1u, pTerrain->GetChunkCountZ());
        }
        // As a load leaves it.
        Tree().ReadyRoots();
        const std::string sFirst = Save();
        // The corner's three copies agree.
        const float h = pTerrain->GetChunkAt(0)->GetGeometryMap().GetHeight(4, 4);
        // Samples are addressed by row, then column: the shared corner is the last row and first
        // column of chunk 1, and the first row and last column of chunk 2. The comparison is
        // exact, because each copy is saved on its own.
        EXPECT_EQ(h, pTerrain->GetChunkAt(1)->GetGeometryMap().GetHeight(4, 0));
        EXPECT_EQ(h, pTerrain->GetChunkAt(2)->GetGeometryMap().GetHeight(0, 4));

        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        Load(sFirst);
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two long
        // binary strings.
        EXPECT_TRUE(sFirst == Save()) << "the saves differ";
    }
}

TEST_F(TerrainFileTest, WhatASaveWroteLoadsAndSavesToTheSameBytes)
{
    using QelTest::TerrainSupport::BuildGrid;
    // Each case starts from the same random terrain and differs only in whether its chunks count
    // as edited and whether inner normals are left out.
    struct Case
    {
        const char* pName;
        bool bEdited;
        bool bBorderNormalsOnly;
    };
    for (const Case& c : {Case{"normals of any direction", false, false}, Case{"edited chunks", true, false},
                          Case{"border normals only", false, true}})
    {
        SCOPED_TRACE(c.pName);
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        BuildGrid(*pTerrain, {2, 2, 16, 9, 0, 0}, QelTest::TerrainSupport::Flat);
        // The fixed seed is set again for every case, so a failure can be repeated and the cases
        // can be compared.
        std::mt19937 oRandom(7);
        std::uniform_real_distribution<float> oUnit(-1.0f, 1.0f);
        for (uint32 k = 0; k < 4; k++)
        {
            TerrainGeometryMap& m = pTerrain->GetChunkAt(k)->GetGeometryMap();
            for (uint8 i = 0; i < 9; i++)
                for (uint8 j = 0; j < 9; j++)
                {
                    m.SetHeight(i, j, 5.0f * oUnit(oRandom));
                    // The normals have nothing to do with the heights, so a load that recomputed
                    // them where the file stores them would change the next save. The y of 1
                    // before normalising keeps them all pointing upwards.
                    m.SetNormal(i, j, Vector3(oUnit(oRandom), 1.0f, oUnit(oRandom)).GetNormalized());
                }
            pTerrain->GetChunkAt(k)->SetGeometryModified(c.bEdited);
        }
        if (c.bBorderNormalsOnly) pTerrain->SetFlags(pTerrain->GetFlags() | Terrain::kFlagBorderNormalsOnly);
        // A load builds the root's mesh at once and clears its build flag, and nodes are stored
        // with their flags. Without the same step here the first save could differ from the later
        // ones for that reason alone.
        Tree().ReadyRoots();
        std::string aSaved[3];
        // Each turn saves the current terrain and loads the result into a new one. The first
        // string thus comes from the built terrain, the second after one load and the third after
        // two.
        for (std::string& s : aSaved)
        {
            s = Save();
            ASSERT_FALSE(s.empty());
            ASSERT_TRUE(pScene->CreateTerrain());
            pTerrain = pScene->GetTerrain();
            Load(s);
        }
        EXPECT_TRUE(aSaved[1] == aSaved[0]) << "the second save differs from the first";
        // Catches a value that moves a little on each round, which one comparison could miss.
        EXPECT_TRUE(aSaved[2] == aSaved[1]) << "the third save differs from the second";
    }
}

// Copies of a shared border sample whose normals agree keep that normal
// through a save, with or without the normals of inner samples: their mean,
// renormalised and packed again, would move some packed normals by a step.
// (18, 123, 26) is one: unpacked it is a hair longer than 1, and packed again
// after renormalising it would become (17, 122, 25).
TEST_F(TerrainFileTest, BorderNormalsOnWhichTheCopiesAgreeAreSavedAsTheyAre)
{
    using QelTest::TerrainSupport::BuildGrid;
    // The halves put each component in the middle of a packing step, so float error cannot decide
    // which step it falls into. 18, 123 and 26 squared add up to 16129, which is 127 squared, so
    // the unpacked length is 1 except for rounding.
    const Vector3 vSet = Vector3(18.5f, 123.5f, 26.5f) * (1.0f / 127.0f);
    for (const bool bBorderNormalsOnly : {false, true})
    {
        SCOPED_TRACE(bBorderNormalsOnly ? "border normals only" : "every normal");
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        BuildGrid(*pTerrain, {2, 2, 16, 9, 0, 0}, QelTest::TerrainSupport::Flat);
        for (uint32 k = 0; k < 4; k++)
        {
            TerrainGeometryMap& m = pTerrain->GetChunkAt(k)->GetGeometryMap();
            for (uint8 i = 0; i < 9; i++)
                for (uint8 j = 0; j < 9; j++) m.SetNormal(i, j, vSet);
        }
        // Read back after packing, because the chunk holds 18/127 and not the 18.5/127 that was
        // set; comparing with vSet would fail even for a perfect save.
        const Vector3 vHeld = pTerrain->GetChunkAt(0)->GetGeometryMap().GetNormal(0, 0);
        // Makes sure the packed value is the delicate one described above; with another value the
        // test could pass without trying anything.
        ASSERT_EQ(18.0f, std::round(vHeld.x * 127.0f));
        ASSERT_EQ(26.0f, std::round(vHeld.z * 127.0f));
        if (bBorderNormalsOnly) pTerrain->SetFlags(pTerrain->GetFlags() | Terrain::kFlagBorderNormalsOnly);
        Tree().ReadyRoots();
        const std::string sSaved = Save();
        ASSERT_FALSE(sSaved.empty());
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        Load(sSaved);
        ASSERT_EQ(4u, pTerrain->GetChunkCount());
        for (uint32 k = 0; k < 4; k++)
        {
            const TerrainGeometryMap& m = pTerrain->GetChunkAt(k)->GetGeometryMap();
            for (uint8 i = 0; i < 9; i++)
                for (uint8 j = 0; j < 9; j++)
                {
                    // Inner samples are skipped because, when only border normals are saved,
                    // theirs are made again from the flat heights. Of the 81 samples, 81 - 7 * 7 =
                    // 32 are compared.
                    if (i != 0 && i != 8 && j != 0 && j != 8) continue;
                    const Vector3 v = m.GetNormal(i, j);
                    EXPECT_TRUE(v.x == vHeld.x && v.z == vHeld.z)
                        << "chunk " << k << " sample " << (int)i << ", " << (int)j << ": " << v.x * 127.0f << ", "
                        << v.z * 127.0f;
                }
        }
    }
}

TEST_F(TerrainFileTest, CountsBeyondTheirSixteenBitFieldsRefuseTheSave)
{
    using QelTest::TerrainSupport::BuildGrid;
    BuildGrid(*pTerrain, {2, 2, 16, 3, 0, 0}, QelTest::TerrainSupport::Flat);
    struct Case
    {
        const char* pError;
        // Pushes exactly one count to 65536, one more than 16 bits can hold; cut to 16 bits it
        // would be written as 0. An ASSERT in here leaves only the lambda, not the test.
        std::function<void(Terrain&)> fGrow;
    };
    const Case aCases[] = {
        {"Terrain not saved: 65536 road curve points do not fit in a 16-bit count",
         [](Terrain& t)
         {
             uint32 k = 0;
             ASSERT_TRUE(t.AddRoadLayer(k));
             Array<Curve3, TerrainGrid::kMemoryCategory>& a = t.GetRoadLayerAt(k)->GetCurves();
             ASSERT_GE(a.AddEmpty(1), 0);
             for (uint32 i = 0; i < 65536; i++) ASSERT_TRUE(a[0].AddPoint(Vector3((float)i, 0, 0)));
         }},
        {"Terrain not saved: 65536 road curves do not fit in a 16-bit count",
         [](Terrain& t)
         {
             uint32 k = 0;
             ASSERT_TRUE(t.AddRoadLayer(k));
             // The curves stay empty, so the number of curves is the only count that is too large,
             // unlike the case above, where a single curve has too many points.
             ASSERT_GE(t.GetRoadLayerAt(k)->GetCurves().AddEmpty(65536), 0);
         }},
        {"Terrain not saved: 65536 affected chunks do not fit in a 16-bit count",
         [](Terrain& t)
         {
             uint32 k = 0;
             ASSERT_TRUE(t.AddGeometryModifier(k));
             // The indices go far past the four chunks of the grid; what matters to this case is
             // the length of the list.
             for (uint32 i = 0; i < 65536; i++)
                 ASSERT_TRUE(t.GetGeometryModifierAt(k)->oAffectedChunks.Add(i));
         }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pError);
        // The same terrain serves all cases, so what the previous one added must go first, or its
        // count would still be too large and could be the one reported.
        pTerrain->RemoveAllRoadLayers();
        pTerrain->RemoveAllGeometryModifiers();
        c.fGrow(*pTerrain);
        QelTest::LogCapture oLog;
        // Declared before the file, so it is destroyed after it and the folder outlives the file
        // opened inside it.
        QelTest::TempTree oTree;
        File oFile;
        ASSERT_TRUE(oFile.OpenForSave(oTree.Path("t").c_str(), true));
        EXPECT_FALSE(pTerrain->Save(oFile));
        // The counts must be checked before the first byte goes out; a check made while writing
        // would leave half a terrain in the file.
        EXPECT_EQ(0u, oFile.GetSize()) << "nothing written";
        EXPECT_TRUE(oLog.Has('E', c.pError));
        oFile.Discard();
    }
}

//------------------------------------------------------------------------------
// Damaged data
//------------------------------------------------------------------------------
TEST_F(TerrainFileTest, ACountBeyondItsSectionAddsNothingAndTheOtherSectionsLoad)
{
    // A count of 65,535 over the bytes of one record.
    struct Case
    {
        const char* pError;
        std::function<void(TS::Data&)> fDamage;
        // Chunks expected after the load: none when the chunks section is the damaged one,
        // otherwise all four.
        uint32 iChunks;
    };
    // Thirty zero bytes can never hold 65,535 records, however small a record is. The lambdas
    // below capture this string by reference, so it has to live as long as the cases do.
    const std::string sOneLayer = TerrainBytes().U16(65535).Raw(std::string(30, '\0')).Str();
    const Case aCases[] = {
        {"Terrain section: 65535 chunks do not fit in their section",
         [](TS::Data& d)
         {
             // One real record stays while the count claims 65,535, so the section is well formed
             // except for its count.
             d.aChunks.resize(1);
             d.iChunkCount = 65535;
         },
         0},
        {"Terrain section: 65535 geometry modifiers do not fit in their section",
         [&](TS::Data& d) { d.sModifiers = sOneLayer; }, 4},
        {"Terrain section: 65535 material layers do not fit in their section",
         [&](TS::Data& d) { d.sMaterialLayers = sOneLayer; }, 4},
        {"Terrain section: 65535 vegetation layers do not fit in their section",
         [&](TS::Data& d) { d.sVegetation = sOneLayer; }, 4},
        {"Terrain section: 65535 road layers do not fit in their section",
         [&](TS::Data& d) { d.sRoads = sOneLayer; }, 4},
        {"Terrain chunk tree section: 65535 roots do not fit in the section; the tree is dropped",
         [](TS::Data& d) { d.sTree = TerrainBytes().U16(65535).U16(0).U16(0).Str(); }, 4},
        {"Terrain chunk tree section: 65535 nodes do not fit in the section; the tree is dropped",
         [](TS::Data& d)
         { d.sTree = TerrainBytes().U16(1).U16(0).U16(65535).Raw(std::string(12, '\0')).Str(); },
         4},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pError);
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        TS::Data d = TS::TwoByTwo(37);
        // Stored behind the sections, so reading it back shows that the reader found its place
        // again after the damaged one.
        d.iFlags = 0x20;
        c.fDamage(d);
        QelTest::LogCapture oLog;
        Load(d.Bytes());
        EXPECT_TRUE(oLog.Has('E', c.pError));
        EXPECT_EQ(c.iChunks, pTerrain->GetChunkCount());
        EXPECT_EQ(0u, pTerrain->GetGeometryModifierCount() + pTerrain->GetMaterialLayerCount() +
                          pTerrain->GetVegetationLayerCount() + pTerrain->GetRoadLayerCount());
        // The sections after the damaged one are read as they are.
        EXPECT_EQ(0x20u, pTerrain->GetFlags());
        // A dropped tree is rebuilt from the four chunks and has five nodes again. Without chunks
        // there is nothing to build from, and the stored tree names chunks that do not exist.
        EXPECT_EQ(c.iChunks ? 5u : 0u, Tree().GetNodeCount());
    }
}

TEST_F(TerrainFileTest, ASubSectionRunningPastTheTerrainSectionEndsTheData)
{
    std::string s = TS::TwoByTwo(37).Bytes();
    // The modifiers' size, right after the chunks section.
    uint32 iChunks = 0;
    // The chunks section's size follows the version byte, at an offset that is not aligned for a
    // 32-bit read, hence the copy.
    memcpy(&iChunks, s.data() + 1, 4);
    const size_t iAt = 1 + 4 + iChunks;
    // The whole data's size is always more than what is left behind this field, which is the total
    // less iAt and the 4 bytes of the field itself.
    s.replace(iAt, 4, TerrainBytes().U32((uint32)s.size()).Str());

    pTerrain->SetFlags(0x21);
    QelTest::LogCapture oLog;
    Load(s);
    EXPECT_TRUE(oLog.Has('E', "Terrain section: a sub-section of " + std::to_string(s.size()) +
                                  " bytes runs past the " + std::to_string(s.size() - iAt - 4) +
                                  " bytes left; the rest is not read"));
    EXPECT_EQ(4u, pTerrain->GetChunkCount());
    // The terrain still has the flags set before the load, because the reader stops before it
    // reaches the stored ones.
    EXPECT_EQ(0x21u, pTerrain->GetFlags());
    // The tree's section comes after the damaged size and is not read either, so the tree has to
    // come from the four chunks.
    ExpectBuiltTree();
}

TEST_F(TerrainFileTest, ATreeThatDoesNotHoldTogetherIsRebuiltFromTheChunks)
{
    typedef std::vector<TS::Node> Nodes;
    struct Case
    {
        const char* pError;
        std::vector<uint32_t> aRoots;
        std::function<void(Nodes&)> fDamage;
    };
    const Case aCases[] = {
        {"node 0 is reached twice from the roots",
         {0},
         [](Nodes& a) {
             // Turns the last leaf into an inner node whose first child is the root, which closes
             // a loop; a walk that did not mark visited nodes would never end.
             a[4] = {0, kNone, 2, {0, kNone, kNone, kNone}};
         }},
        {"node 0 names child 9, past the nodes", {0}, [](Nodes& a) { a[0].aChildren[2] = 9; }},
        {"root 0 names node 5, past the nodes", {5}, [](Nodes&) {}},
        {"leaf 2 names chunk 4, past the chunks", {0}, [](Nodes& a) { a[2].iChunk = 4; }},
        {"leaf 2 names chunk 2147483648, past the chunks", {0}, [](Nodes& a) { a[2].iChunk = 0x80000000u; }},
        {"node 3 names parent 7, past the nodes", {0}, [](Nodes& a) { a[3].iParent = 7; }},
        {"node 3 names parent 1, not the node above it", {0}, [](Nodes& a) { a[3].iParent = 1; }},
        {"node 0 is reached twice from the roots", {0, 0}, [](Nodes&) {}},
        {"node 5 is not reached from the roots",
         {0},
         [](Nodes& a) {
             // Node 5 names a valid parent and chunk, but no node lists it as a child, so only a
             // check for unreached nodes can find it.
             a.push_back({0, 1, 2, {}});
         }},
        {"node 4 lies deeper than 32 levels",
         {0},
         [](Nodes& a)
         {
             // A chain of 31 inner nodes between the root and the last
             // leaf, which ends up on level 33.
             for (uint32_t i = 0; i < 31; i++)
                 a.push_back({i == 0 ? 0u : 4 + i, kNone, 2, {i == 30 ? 4u : 6 + i, kNone, kNone, kNone}});
             // The chain is nodes 5 to 35: node 5 has parent 0 and child 6, and node 35 has parent
             // 34 and child 4. With the root on level 1 the chain fills levels 2 to 32, which puts
             // node 4 on level 33.
             a[0].aChildren[3] = 5;
             // Keeps the parent links right all the way down, so the depth is the only thing wrong
             // with this tree.
             a[4].iParent = 35;
         }},
        {"node 4 is cut short", {0}, [](Nodes& a) { a[4].iChunk = kNone; }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pError);
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        TS::Data d = TS::TwoByTwo(37);
        Nodes a = TS::TwoByTwoTree(2);
        c.fDamage(a);
        d.sTree = TS::TreeBytes(c.aRoots, a, 37);
        // Node 4 is the last record, so taking four bytes off the end cuts into it. The case is
        // recognised by the words in its error text; changing them there would silently leave the
        // data whole.
        if (std::string(c.pError).find("cut short") != std::string::npos) d.sTree.resize(d.sTree.size() - 4);
        QelTest::LogCapture oLog;
        Load(d.Bytes());
        EXPECT_TRUE(
            oLog.Has('E', std::string("Terrain chunk tree section: ") + c.pError + "; the tree is dropped"))
            << (oLog.Texts('E').empty() ? "" : oLog.Texts('E')[0]);
        // The stored root would bring its own albedo name, so the empty name checked in here shows
        // that the tree was built anew and not kept.
        ExpectBuiltTree();
        EXPECT_TRUE(oLog.Has('M', "Terrain loaded (4 chunks, 5 nodes, 2 levels)"));
    }
}

TEST_F(TerrainFileTest, LayersFillTheChunksTablesAndEntriesOfMissingLayersGo)
{
    TS::Data d = TS::TwoByTwo(37);
    TS::ChunkRecord o;
    // Chunk 0 brings entries for vegetation layers 0 and 5, but only one layer is stored, so the
    // second entry refers to nothing.
    o.aEntries = {{0, {TS::Anchor(1, 2, 10), TS::Anchor(3, 4, 20)}}, {5, {TS::Anchor(5, 6, 30)}}};
    d.aChunks[0] = o.Bytes(37);

    // The newest records come from the engine's own writers.
    TerrainMaterialLayer oMaterial;
    // Chunk 99 does not exist among the four; the load has to pass over it and still give the
    // layer to chunks 0 and 1.
    for (uint32 c : {0u, 1u, 99u}) ASSERT_TRUE(oMaterial.GetAffectedChunks().Add(c));
    TerrainVegetationLayer oVegetation;
    oVegetation.SetType(2);
    // Chunk 0 already has an entry for this layer and must not get a second one; chunk 3 has none
    // and must be given one.
    for (uint32 c : {0u, 3u}) ASSERT_TRUE(oVegetation.GetAffectedChunks().Add(c));
    d.sMaterialLayers = TerrainBytes().U16(1).Raw(QelTest::SavedBytes(oMaterial)).Str();
    d.sVegetation = TerrainBytes().U16(1).Raw(QelTest::SavedBytes(oVegetation)).Str();

    QelTest::LogCapture oLog;
    Load(d.Bytes());
    ASSERT_EQ(4u, pTerrain->GetChunkCount());
    ASSERT_EQ(1u, pTerrain->GetMaterialLayerCount());
    ASSERT_EQ(1u, pTerrain->GetVegetationLayerCount());
    const bool aMaterial[4] = {true, true, false, false};
    for (uint32 i = 0; i < 4; i++)
    {
        const TerrainChunk& k = *pTerrain->GetChunkAt(i);
        EXPECT_EQ(aMaterial[i] ? 1u : 0u, k.GetMaterialTable().GetCount()) << i;
        EXPECT_EQ(aMaterial[i], k.GetMaterialTable().Contains(0)) << i;
        // For chunk 0 the count of 1 means both that its entry was not doubled and that the one
        // for layer 5 is gone.
        EXPECT_EQ(i == 0 || i == 3 ? 1u : 0u, k.GetVegetationTable().GetCount()) << i;
    }
    // The chunk's own entry keeps its anchors; the added one is empty.
    EXPECT_EQ(2u, pTerrain->GetChunkAt(0)->GetVegetationTable().Get(0)->aAnchors.GetCount());
    EXPECT_EQ(0u, pTerrain->GetChunkAt(3)->GetVegetationTable().Get(0)->aAnchors.GetCount());
    EXPECT_TRUE(
        oLog.Has('W', "Terrain section: chunk 0 names vegetation layer 5 of 1; its entry is dropped"));
}

// Chunks on a diagonal make a grid of their count squared; the tree would
// cover every cell of it.
TEST_F(TerrainFileTest, AGridFarLargerThanItsChunksGetsNoTree)
{
    TS::Data d;
    // Version 11 stores no tree, so the load has to try to build one, which is the step under
    // test.
    d.v = 11;
    for (uint32 i = 0; i < 300; i++)
    {
        TS::ChunkRecord o;
        // Column and row are equal, so 300 chunks span 300 x 300 = 90,000 cells, of which only one
        // in 300 holds a chunk.
        o.c = o.r = o.iIndex = i;
        d.aChunks.push_back(o.Bytes(11));
    }
    QelTest::LogCapture oLog;
    Load(d.Bytes());
    // Giving up on the tree must not cost the chunks: they stay loaded and the grid counts still
    // describe them.
    EXPECT_EQ(300u, pTerrain->GetChunkCount());
    EXPECT_EQ(300u, pTerrain->GetChunkCountX());
    EXPECT_EQ(0u, Tree().GetNodeCount());
    EXPECT_TRUE(oLog.Has('E', "Terrain quadtree: a 300 x 300 chunk grid is larger than any terrain holds; no tree built"));
}

} // namespace
