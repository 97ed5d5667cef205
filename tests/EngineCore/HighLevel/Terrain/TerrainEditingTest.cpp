// The terrain's editing operations: layer removals and swaps with the chunk
// tables following the layer indices, chunk influences, the layer and
// modifier fields, affected chunks, road curves, the road search and the
// brush quad.
#include "TerrainRecordBytes.h"
#include "TerrainTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Written into an index output when there is nothing to point at: by AddRoadLayerCurveAt for a
// missing road layer, and by FindClosestRoad for both the layer and the curve when no road is
// found.
const uint32 kNone = 0xFFFFFFFFu;
// The largest finite float. The tests compare with it exactly, as the default upper limit of a
// modifier's height and dot ranges and as each coordinate FindClosestRoad returns when it finds
// nothing.
const float kFar = 3.40282347e+38f;

// The helpers here build a terrain by index and turn its chunk tables and layer lists into strings
// and vectors, so that one EXPECT_EQ compares a whole table and prints both sides on failure. They
// dereference the chunk without a check, so the chunk must exist before they are called. Chunks
// and layers therefore come first in a test, then influences, then anchors.
class TerrainEditingTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    // ASSERT_TRUE works by returning from a void function, so a failure here ends the helper but
    // not the test that called it. The same holds for AddLayers and Anchor.
    void AddChunks(uint32 n)
    {
        for (uint32 i = 0; i < n; i++)
        {
            uint32 k = 0;
            ASSERT_TRUE(pTerrain->AddChunk(k));
        }
    }
    // New layers go to the end of their own kind's list, so on a fresh terrain AddLayers(3, 3)
    // gives material layers 0 to 2 and vegetation layers 0 to 2. The three kinds are numbered
    // separately, which is why one k can serve all the loops.
    void AddLayers(uint32 nMaterial, uint32 nVegetation, uint32 nRoad = 0)
    {
        uint32 k = 0;
        for (uint32 i = 0; i < nMaterial; i++) ASSERT_TRUE(pTerrain->AddMaterialLayer(k));
        for (uint32 i = 0; i < nVegetation; i++) ASSERT_TRUE(pTerrain->AddVegetationLayer(k));
        for (uint32 i = 0; i < nRoad; i++) ASSERT_TRUE(pTerrain->AddRoadLayer(k));
    }
    // An anchor whose position's x tells it apart.
    void Anchor(uint32 iChunk, uint32 iLayer, float x)
    {
        // AddChunkVegetationAnchor fails when the chunk has no entry for the layer, so the callers
        // add the vegetation influence first. Apart from x, the arguments are the same for all
        // anchors made here.
        ASSERT_TRUE(pTerrain->AddChunkVegetationAnchor(iChunk, iLayer, Vector3(x, 1, 2), Vector3(1, 0, 0),
                                                       Vector3(0, 1, 0), Vector3(0, 0, 1), 0.5f,
                                                       GFXColor(0x10203040u)));
    }
    // The x of each anchor under the key; "none" without an entry.
    std::string Anchors(uint32 iChunk, uint32 iLayer) const
    {
        // An entry without anchors gives an empty string, which keeps it apart from the "none" of
        // a missing entry. The x is cut to an int and followed by a space, so anchors at 12 and 13
        // read "12 13 ", with the trailing space that the expected strings also carry.
        const TerrainChunk::VegetationInfos* p =
            pTerrain->GetChunkAt(iChunk)->GetVegetationTable().Get(iLayer);
        if (!p) return "none";
        std::string s;
        for (uint32 i = 0; i < p->aAnchors.GetCount(); i++)
            s += std::to_string((int)p->aAnchors[i].vPosition.x) + " ";
        return s;
    }
    // The keys come in the table's own order and are not sorted here, so an expected vector with
    // several keys has to follow that order.
    std::vector<uint32> MaterialKeys(uint32 iChunk) const
    {
        const TerrainChunk::MaterialTable& t = pTerrain->GetChunkAt(iChunk)->GetMaterialTable();
        std::vector<uint32> v;
        for (uint32 i = 0; i < t.GetCount(); i++) v.push_back(t.GetKeyAt(i));
        return v;
    }
    // Copies the list in its stored order. A comparison with it checks the order of insertion as
    // well as the content, as with {6, 2} in the modifier test.
    static std::vector<uint32> Listed(const TerrainAffectedChunks& o)
    {
        const auto& a = o.GetChunks();
        return std::vector<uint32>(a.GetItems(), a.GetItems() + a.GetCount());
    }
    // Writes straight into the table entry. Get returns null for a missing key, so the chunk needs
    // its influence for the layer before this is called; the same goes for Camera.
    void SetCamera(uint32 iChunk, uint32 iLayer, const Vector3& v)
    {
        pTerrain->GetChunkAt(iChunk)->GetVegetationTable().Get(iLayer)->vLastSortCamera = v;
    }
    Vector3 Camera(uint32 iChunk, uint32 iLayer) const
    {
        return pTerrain->GetChunkAt(iChunk)->GetVegetationTable().Get(iLayer)->vLastSortCamera;
    }
};

//------------------------------------------------------------------------------
// Layer removals and swaps
//------------------------------------------------------------------------------
TEST_F(TerrainEditingTest, RemovingALayerMovesTheLaterKeysDownWithTheirAnchors)
{
    // Six chunks make 5 the last valid index, while the 40 added to a layer's list below stays out
    // of range.
    AddChunks(6);
    AddLayers(3, 3);
    // Material: layer 2 on chunk 5, layer 0 on chunks 1 and 5, layer 1 on 2.
    for (auto a : std::vector<std::pair<uint32, uint32>>{{5, 2}, {1, 0}, {5, 0}, {2, 1}})
        ASSERT_TRUE(pTerrain->AddChunkMaterialLayerInfluence(a.first, a.second));
    // A stale index past the chunks is passed over.
    ASSERT_TRUE(pTerrain->GetMaterialLayerAt(2)->GetAffectedChunks().Add(40));

    // Chunk 5 holds keys 2 and 0: key 0 goes and key 2 becomes 1. Chunk 1 held just key 0 and ends
    // empty, and chunk 2's key 1 becomes 0. Chunk indices do not shift, so the list of the former
    // layer 2 is still {5, 40}, with the stale 40 left in place.
    pTerrain->RemoveMaterialLayerAt(0);
    EXPECT_EQ(2u, pTerrain->GetMaterialLayerCount());
    EXPECT_EQ(std::vector<uint32>{1}, MaterialKeys(5)) << "layer 2 is layer 1 now";
    EXPECT_EQ(std::vector<uint32>{}, MaterialKeys(1));
    EXPECT_EQ(std::vector<uint32>{0}, MaterialKeys(2));
    EXPECT_EQ((std::vector<uint32>{5, 40}), Listed(pTerrain->GetMaterialLayerAt(1)->GetAffectedChunks()));

    // Vegetation: anchors under keys 0, 1 and 2 of chunk 3, under 2 of chunk 4.
    for (auto a : std::vector<std::pair<uint32, uint32>>{{3, 0}, {3, 1}, {3, 2}, {4, 2}})
        ASSERT_TRUE(pTerrain->AddChunkVegetationLayerInfluence(a.first, a.second));
    // Each anchor gets its own x, so that the strings below tell which key an anchor came from.
    // Key 2 of chunk 3 gets two of them, to show that their order survives the move.
    Anchor(3, 0, 10);
    Anchor(3, 1, 11);
    Anchor(3, 2, 12);
    Anchor(3, 2, 13);
    Anchor(4, 2, 14);
    SetCamera(3, 2, Vector3(7, 8, 9));
    // Taken by value, because the removal below takes the entry out from under key 2 and a
    // reference into its array could not be relied on. It is the second anchor under key 2, the
    // one with x = 13.
    const TerrainChunk::EntityAnchor oBefore =
        pTerrain->GetChunkAt(3)->GetVegetationTable().Get(2)->aAnchors[1];

    // Removing the middle layer covers three cases at once: key 0 lies below it and stays, key 1
    // goes with its anchor 11, and key 2 moves down. On chunk 4 there was no key 1, so there the
    // entry moves into a free place.
    pTerrain->RemoveVegetationLayerAt(1);
    EXPECT_EQ("10 ", Anchors(3, 0));
    EXPECT_EQ("12 13 ", Anchors(3, 1)) << "key 2's anchors under key 1";
    EXPECT_EQ("none", Anchors(3, 2));
    EXPECT_EQ("14 ", Anchors(4, 1));
    EXPECT_EQ("none", Anchors(4, 2));
    EXPECT_EQ(7.0f, Camera(3, 1).x) << "the entry moves with its last sort camera";
    const TerrainChunk::EntityAnchor& oAfter =
        pTerrain->GetChunkAt(3)->GetVegetationTable().Get(1)->aAnchors[1];
    EXPECT_EQ(0, memcmp(&oBefore, &oAfter, sizeof oAfter)) << "unchanged, byte for byte";

    // Two layers of each kind are left by now, so index 2 is the first one past the end for
    // materials and 3 lies past the end for vegetation.
    pTerrain->RemoveMaterialLayerAt(2);
    pTerrain->RemoveVegetationLayerAt(3);
    EXPECT_EQ(2u, pTerrain->GetVegetationLayerCount()) << "an index past the layers does nothing";
}

// Vegetation anchors are stored per chunk under the layer's index, so a swap of two layers has to
// exchange the entries in the chunks as well as the layer records. The four chunks cover the
// possible cases: the first layer alone, both, the second alone, and neither.
TEST_F(TerrainEditingTest, SwappingVegetationLayersMovesTheAnchorsBetweenTheKeys)
{
    AddChunks(4);
    AddLayers(0, 3);
    pTerrain->GetVegetationLayerAt(0)->SetName(String("A"));
    pTerrain->GetVegetationLayerAt(1)->SetName(String("B"));
    // Chunk 0 under layer 0 only, chunk 1 under both, chunk 2 under 1 only,
    // chunk 3 under layer 2 alone.
    for (auto a : std::vector<std::pair<uint32, uint32>>{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 2}})
        ASSERT_TRUE(pTerrain->AddChunkVegetationLayerInfluence(a.first, a.second));
    Anchor(0, 0, 1);
    Anchor(0, 0, 2);
    Anchor(1, 0, 3);
    Anchor(1, 1, 4);
    Anchor(2, 1, 5);
    Anchor(3, 2, 6);
    // Three different camera positions, so that the checks after the swap can tell a camera that
    // stayed from one that moved along with the anchors.
    SetCamera(1, 0, Vector3(1, 0, 0));
    SetCamera(1, 1, Vector3(2, 0, 0));
    SetCamera(0, 0, Vector3(3, 0, 0));
    // Gives all three layers some frame instances, since emptying them is part of the swap. Layer
    // 2 takes no part in the first swap and has to keep its three.
    for (uint32 l : {0u, 1u, 2u})
        ASSERT_GE(pTerrain->GetVegetationLayerAt(l)->GetFrameInstances().AddEmpty(3), 0);

    pTerrain->SwapVegetationLayers(0, 1);
    EXPECT_EQ("none", Anchors(0, 0));
    EXPECT_EQ("1 2 ", Anchors(0, 1));
    // The entry under key 0 had its camera at x = 3. When the chunk has just one of the two keys,
    // the anchors move to a newly made entry and that camera is dropped; on chunk 1, where both
    // entries exist, the anchors change places and the cameras do not.
    EXPECT_EQ(0.0f, Camera(0, 1).x) << "a new entry starts with no sort camera";
    EXPECT_EQ("4 ", Anchors(1, 0));
    EXPECT_EQ("3 ", Anchors(1, 1));
    EXPECT_EQ(1.0f, Camera(1, 0).x) << "the cameras stay with their keys";
    EXPECT_EQ(2.0f, Camera(1, 1).x);
    EXPECT_EQ("5 ", Anchors(2, 0));
    EXPECT_EQ("none", Anchors(2, 1));
    EXPECT_EQ("6 ", Anchors(3, 2));
    // The records change places with their chunk lists.
    EXPECT_EQ(String("B"), pTerrain->GetVegetationLayerAt(0)->GetName());
    // Record A listed chunks 0 and 1, and record B chunks 1 and 2. After the swap layer 0 lists 1
    // and 2, which are the chunks that now hold key 0, so lists and tables still agree.
    EXPECT_EQ((std::vector<uint32>{1, 2}), Listed(pTerrain->GetVegetationLayerAt(0)->GetAffectedChunks()));
    EXPECT_EQ((std::vector<uint32>{0, 1}), Listed(pTerrain->GetVegetationLayerAt(1)->GetAffectedChunks()));
    for (uint32 l : {0u, 1u})
    {
        EXPECT_EQ(0u, pTerrain->GetVegetationLayerAt(l)->GetFrameInstances().GetCount());
        EXPECT_EQ(0u, pTerrain->GetVegetationLayerAt(l)->GetFrameInstances().GetCapacity())
            << "storage freed";
    }
    EXPECT_EQ(3u, pTerrain->GetVegetationLayerAt(2)->GetFrameInstances().GetCount());

    // A layer with itself only empties its frame instances; an index past
    // the layers does nothing at all.
    pTerrain->SwapVegetationLayers(2, 2);
    EXPECT_EQ(0u, pTerrain->GetVegetationLayerAt(2)->GetFrameInstances().GetCount());
    EXPECT_EQ("6 ", Anchors(3, 2));
    pTerrain->SwapVegetationLayers(0, 3);
    EXPECT_EQ(String("B"), pTerrain->GetVegetationLayerAt(0)->GetName());
    EXPECT_EQ("4 ", Anchors(1, 0));
}

// Checks the anchors' move through what Update puts into the frame instances, rather than through
// the tables. It calls Update after the removal and again after the swap, as those edits change
// which layer the same anchors are drawn for.
TEST_F(TerrainEditingTest, TheNextUpdateDrawsMovedAnchorsUnderTheirNewLayer)
{
    pTerrain->SetChunkSize(4);
    QelTest::TerrainSupport::BuildGrid(*pTerrain, {3, 3, 16, 5, 0, 0}, QelTest::TerrainSupport::Flat);
    AddLayers(0, 3);
    // The distance of 100 reaches well past the anchors, which lie about 18 to 22 units from the
    // camera, so none is left out for being too far away.
    for (uint32 l = 0; l < 3; l++) pTerrain->SetVegetationLayerGrassViewDistanceAt(l, 100);
    // Chunk 4 (centre (24, 0, 24)) lies ahead of a camera at (24, 1, 40)
    // looking down -z: two anchors under layer 2, one under layer 1.
    ASSERT_TRUE(pTerrain->AddChunkVegetationLayerInfluence(4, 1));
    ASSERT_TRUE(pTerrain->AddChunkVegetationLayerInfluence(4, 2));
    // Positions are relative to the chunk's centre (24, 0, 24): the first lands at (24, 20), the
    // second at (25, 18) and the third at (24, 22) in x and z. Layer 2's nearer anchor is added
    // first, so the expected farthest-first output can come only from sorting.
    const Vector3 aAt[3] = {Vector3(0, 0, -4), Vector3(1, 0, -6), Vector3(0, 0, -2)};
    for (uint32 i = 0; i < 3; i++)
        ASSERT_TRUE(pTerrain->AddChunkVegetationAnchor(4, i < 2 ? 2 : 1, aAt[i], Vector3(1, 0, 0),
                                                       Vector3(0, 1, 0), Vector3(0, 0, 1), 1.0f,
                                                       GFXColor(0x10203040u)));
    // Lists the x and z of what the last Update collected for a layer. Column 3 of the placement
    // matrix holds the translation, which is the anchor's position in the world.
    auto Drawn = [&](uint32 l)
    {
        const Array<GFXEntityAnchor>& a = pTerrain->GetVegetationLayerAt(l)->GetFrameInstances();
        std::string s;
        for (uint32 i = 0; i < a.GetCount(); i++)
        {
            const Vector3 v = a[i].mPlacement.GetColumn(3);
            s += std::to_string((int)v.x) + "," + std::to_string((int)v.z) + " ";
        }
        return s;
    };

    // Layer 1 goes with its anchor at (24, 22), and layer 2 takes index 1. Had the removed anchor
    // stayed in the chunk's table under key 1, "24,22" would appear in the string below.
    pTerrain->RemoveVegetationLayerAt(1);
    pTerrain->Update(UseCamera(Vector3(24, 1, 40)));
    EXPECT_EQ("", Drawn(0));
    EXPECT_EQ("25,18 24,20 ", Drawn(1)) << "layer 2's anchors, farthest first, drawn as layer 1's";

    pTerrain->SwapVegetationLayers(1, 0);
    EXPECT_EQ("", Drawn(1)) << "emptied by the swap";
    // The camera is the same as in the first update, so the same two anchors in the same order are
    // expected, now under layer 0. This shows that the lists emptied by the swap are filled again
    // even though the view did not move.
    pTerrain->Update(UseCamera(Vector3(24, 1, 40)));
    EXPECT_EQ("25,18 24,20 ", Drawn(0));
    EXPECT_EQ("", Drawn(1));
}

// Unlike SwapVegetationLayers, these swaps leave the chunks alone. The record named Sand moves to
// index 0 with its list {2}, while chunk 2 still holds key 1, so after a material swap a layer's
// list and the chunks' keys no longer match by index.
TEST_F(TerrainEditingTest, SwappingMaterialOrRoadLayersMovesOnlyTheRecords)
{
    AddChunks(3);
    AddLayers(2, 0, 2);
    pTerrain->SetMaterialLayerNameAt(0, String("Rock"));
    pTerrain->SetMaterialLayerNameAt(1, String("Sand"));
    ASSERT_TRUE(pTerrain->AddChunkMaterialLayerInfluence(0, 0));
    ASSERT_TRUE(pTerrain->AddChunkMaterialLayerInfluence(2, 1));
    pTerrain->SetRoadLayerNameAt(0, String("Lane"));
    pTerrain->SetRoadLayerNameAt(1, String("Track"));

    pTerrain->SwapMaterialLayers(0, 1);
    pTerrain->SwapRoadLayers(1, 0);
    EXPECT_EQ(String("Sand"), pTerrain->GetMaterialLayerAt(0)->GetName());
    EXPECT_EQ(std::vector<uint32>{2}, Listed(pTerrain->GetMaterialLayerAt(0)->GetAffectedChunks()));
    EXPECT_EQ(std::vector<uint32>{0}, Listed(pTerrain->GetMaterialLayerAt(1)->GetAffectedChunks()));
    EXPECT_EQ(std::vector<uint32>{0}, MaterialKeys(0)) << "the chunks' tables are not changed";
    EXPECT_EQ(std::vector<uint32>{1}, MaterialKeys(2));
    EXPECT_EQ(String("Track"), pTerrain->GetRoadLayerAt(0)->GetName());
    EXPECT_EQ(String("Lane"), pTerrain->GetRoadLayerAt(1)->GetName());

    // There are two layers of each kind, so index 2 is out of range. It stands second in one call
    // and first in the other, to cover the check of both arguments.
    pTerrain->SwapMaterialLayers(0, 2);
    pTerrain->SwapRoadLayers(2, 0);
    EXPECT_EQ(String("Sand"), pTerrain->GetMaterialLayerAt(0)->GetName());
    EXPECT_EQ(String("Track"), pTerrain->GetRoadLayerAt(0)->GetName());
}

//------------------------------------------------------------------------------
// What editing leaves behind, through the terrain file
//------------------------------------------------------------------------------
// Each chunk's material keys, then its vegetation keys with their anchors
// (position, packed axes, colour), as text.
std::string ChunkTables(const Terrain& o)
{
    // Makes one string of all the tables, so that two terrains can be compared at once and a
    // failure shows the first differing entry. Entries are written in table order, so the
    // comparison also requires that saving and loading keep the order.
    std::string s;
    for (uint32 c = 0; c < o.GetChunkCount(); c++)
    {
        const TerrainChunk& k = *o.GetChunkAt(c);
        s += "chunk " + std::to_string(c) + " materials";
        for (uint32 i = 0; i < k.GetMaterialTable().GetCount(); i++)
            s += " " + std::to_string(k.GetMaterialTable().GetKeyAt(i));
        s += "\n";
        const TerrainChunk::VegetationTable& t = k.GetVegetationTable();
        for (uint32 i = 0; i < t.GetCount(); i++)
        {
            s += "  vegetation " + std::to_string(t.GetKeyAt(i)) + ":";
            const auto& a = t.Get(t.GetKeyAt(i))->aAnchors;
            for (uint32 j = 0; j < a.GetCount(); j++)
            {
                s += " (" + std::to_string(a[j].vPosition.x) + " " + std::to_string(a[j].vPosition.y) + " " +
                     std::to_string(a[j].vPosition.z);
                // A signed byte would print as a character through a stream; std::to_string
                // promotes it to int and writes its number.
                for (int8 b : a[j].aAxes) s += " " + std::to_string(b);
                s += " " + std::to_string(a[j].cColor.iRGBA) + ")";
            }
            s += "\n";
        }
    }
    return s;
}

// Runs 600 random edits, writes the resulting tables as text, saves the terrain, loads it into a
// second scene and expects the same text from there. Removals, swaps and influence changes mix
// freely, so the saved file must match tables that have been renumbered many times.
TEST_F(TerrainEditingTest, AfterRandomEditsASavedTerrainLoadsTheTablesTheEditingKept)
{
    pTerrain->SetChunkSize(4);
    QelTest::TerrainSupport::BuildGrid(*pTerrain, {3, 2, 16, 5, 0, 0}, QelTest::TerrainSupport::Flat);
    const uint32 nChunks = 6;
    // The fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 oRandom(83);
    // n must not be 0, because the remainder by zero is undefined. That is why the cases below
    // test nm or nv before picking a layer.
    auto Pick = [&](uint32 n) { return (uint32)(oRandom() % n); };
    uint32 nAnchors = 0;
    for (int iStep = 0; iStep < 600; iStep++)
    {
        Terrain& t = *pTerrain;
        // Read again at each step, since any earlier step may have added or removed a layer and
        // the picks below must stay inside the current range.
        const uint32 nm = t.GetMaterialLayerCount(), nv = t.GetVegetationLayerCount();
        uint32 k = 0;
        // Adds outweigh removals, so that layers, keys and anchors build up.
        switch (Pick(16))
        {
        // Out of 16 draws, two add a material layer, two add a vegetation layer, one removes a
        // layer of each kind, one swaps, three add influences, one removes influences and the
        // remaining five try an anchor. The limit of six layers keeps the tables dense enough for
        // edits to meet the same keys again.
        case 0:
        case 1:
            if (nm < 6) t.AddMaterialLayer(k);
            break;
        case 2:
        case 3:
            if (nv < 6) t.AddVegetationLayer(k);
            break;
        case 4:
            if (nm) t.RemoveMaterialLayerAt(Pick(nm));
            break;
        case 5:
            if (nv) t.RemoveVegetationLayerAt(Pick(nv));
            break;
        case 6:
            // Both picks may give the same index, so the swap of a layer with itself is part of
            // the mix.
            if (nv) t.SwapVegetationLayers(Pick(nv), Pick(nv));
            break;
        case 7:
        case 8:
        case 9:
            // The results are ignored on purpose: a chunk that already has the layer refuses it,
            // which is an ordinary outcome here.
            if (nm) t.AddChunkMaterialLayerInfluence(Pick(nChunks), Pick(nm));
            if (nv) t.AddChunkVegetationLayerInfluence(Pick(nChunks), Pick(nv));
            break;
        case 10:
            if (nm) t.RemoveChunkMaterialLayerInfluence(Pick(nChunks), Pick(nm));
            if (nv) t.RemoveChunkVegetationLayerInfluence(Pick(nChunks), Pick(nv));
            break;
        default:
            // An anchor wherever the chunk has an entry for the layer.
            if (nv &&
                t.AddChunkVegetationAnchor(Pick(nChunks), Pick(nv), Vector3((float)iStep, 1, 2),
                                           Vector3(0.5f, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, -1),
                                           (float)Pick(100) / 100.0f, GFXColor(0x11223300u + (uint32)iStep)))
                nAnchors++;
            break;
        }
    }
    // nAnchors counts the anchors that were added, including those that later went with a removed
    // layer or influence. The two searches in this text are what prove that something is left:
    // "materials " with its space appears only before a key, and " (" only before an anchor.
    const std::string sEdited = ChunkTables(*pTerrain);
    // The sequence leaves layers, keys and anchors to compare.
    ASSERT_GT(pTerrain->GetMaterialLayerCount(), 0u);
    ASSERT_GT(pTerrain->GetVegetationLayerCount(), 0u);
    ASSERT_GT(nAnchors, 20u);
    ASSERT_NE(std::string::npos, sEdited.find("materials ")) << sEdited;
    ASSERT_NE(std::string::npos, sEdited.find(" (")) << sEdited;

    const std::string sSaved = QelTest::SavedBytes(*pTerrain);
    // A scene of its own keeps the loaded terrain apart from pTerrain, whose tables have to stay
    // as they were for the comparisons of the layer counts.
    Scene* pOther = Scenes().GetScene(String("TerrainLoaded"));
    ASSERT_TRUE(pOther->CreateTerrain());
    QelTest::MemoryFile oIn(sSaved);
    ASSERT_TRUE(pOther->GetTerrain()->Load(oIn.Get()));
    EXPECT_EQ(sEdited, ChunkTables(*pOther->GetTerrain()));
    EXPECT_EQ(pTerrain->GetMaterialLayerCount(), pOther->GetTerrain()->GetMaterialLayerCount());
    EXPECT_EQ(pTerrain->GetVegetationLayerCount(), pOther->GetTerrain()->GetVegetationLayerCount());
    pOther->Release();
}

//------------------------------------------------------------------------------
// Influences
//------------------------------------------------------------------------------
TEST_F(TerrainEditingTest, AnInfluenceJoinsTheChunkTableAndTheLayerListOnce)
{
    AddChunks(3);
    AddLayers(2, 2);
    // The two kinds side by side: add, remove, whether the chunk's table
    // holds the key, and the layer's list.
    struct Kind
    {
        const char* pName;
        std::function<bool(uint32, uint32)> fAdd;
        std::function<void(uint32, uint32)> fRemove;
        std::function<bool(uint32, uint32)> fHolds;
        std::function<TerrainAffectedChunks&(uint32)> fList;
    };
    // The lambdas in the table below capture this reference, which lets the material and the
    // vegetation functions go through the same checks although their names and types differ.
    Terrain& t = *pTerrain;
    // The fList lambdas need their written return type. Without it they would return a copy of the
    // list, and the calls to Add further down would not reach the layer.
    const Kind aKinds[] = {
        {"material", [&](uint32 c, uint32 l) { return t.AddChunkMaterialLayerInfluence(c, l); },
         [&](uint32 c, uint32 l) { t.RemoveChunkMaterialLayerInfluence(c, l); },
         [&](uint32 c, uint32 l) { return t.GetChunkAt(c)->GetMaterialTable().Contains(l); },
         [&](uint32 l) -> TerrainAffectedChunks& { return t.GetMaterialLayerAt(l)->GetAffectedChunks(); }},
        {"vegetation", [&](uint32 c, uint32 l) { return t.AddChunkVegetationLayerInfluence(c, l); },
         [&](uint32 c, uint32 l) { t.RemoveChunkVegetationLayerInfluence(c, l); },
         [&](uint32 c, uint32 l) { return t.GetChunkAt(c)->GetVegetationTable().Contains(l); },
         [&](uint32 l) -> TerrainAffectedChunks& { return t.GetVegetationLayerAt(l)->GetAffectedChunks(); }},
    };
    for (const Kind& k : aKinds)
    {
        SCOPED_TRACE(k.pName);
        // With three chunks and two layers of each kind, chunk 3 and layer 2 are the first indices
        // past the end. Both are refused, and the checks that follow see just the one accepted
        // influence in the table and in the list.
        EXPECT_TRUE(k.fAdd(1, 1));
        EXPECT_FALSE(k.fAdd(1, 1)) << "the chunk holds the layer already";
        EXPECT_FALSE(k.fAdd(3, 1)) << "no chunk 3";
        EXPECT_FALSE(k.fAdd(1, 2)) << "no layer 2";
        EXPECT_TRUE(k.fHolds(1, 1));
        EXPECT_FALSE(k.fHolds(1, 0));
        EXPECT_EQ(std::vector<uint32>{1}, Listed(k.fList(1)));
        ASSERT_NE(nullptr, k.fList(1).GetMask(1));
        EXPECT_EQ(0u, k.fList(1).GetMask(1)->GetSize()) << "an empty mask";
        // Listed already (as a loaded layer may list it): the table still
        // takes the key and the list keeps one entry.
        ASSERT_TRUE(k.fList(0).Add(2));
        EXPECT_TRUE(k.fAdd(2, 0));
        EXPECT_EQ(std::vector<uint32>{2}, Listed(k.fList(0)));

        // Removal undoes both sides: the key leaves the chunk's table, and the chunk leaves the
        // layer's list together with its mask.
        k.fRemove(1, 1);
        EXPECT_FALSE(k.fHolds(1, 1));
        EXPECT_TRUE(Listed(k.fList(1)).empty());
        EXPECT_EQ(nullptr, k.fList(1).GetMask(1));
        // A chunk past the chunks still leaves the layer's list.
        ASSERT_TRUE(k.fList(0).Add(9));
        k.fRemove(9, 0);
        // There is no layer 5, so this call changes nothing, and chunk 2 keeps key 0 and its place
        // in layer 0's list.
        k.fRemove(2, 5);
        EXPECT_EQ(std::vector<uint32>{2}, Listed(k.fList(0)));
        EXPECT_TRUE(k.fHolds(2, 0));
    }
    // The vegetation entry starts empty at the origin and goes with its anchors.
    const TerrainChunk::VegetationInfos* p = t.GetChunkAt(2)->GetVegetationTable().Get(0);
    // This is the entry that the loop's vegetation pass left on chunk 2 under key 0; the checks up
    // to the end depend on that state.
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, p->aAnchors.GetCount());
    EXPECT_EQ(0.0f, p->vLastSortCamera.x + p->vLastSortCamera.y + p->vLastSortCamera.z);
    Anchor(2, 0, 1);
    t.RemoveChunkVegetationLayerInfluence(2, 0);
    EXPECT_EQ("none", Anchors(2, 0));
}

//------------------------------------------------------------------------------
// Fields
//------------------------------------------------------------------------------
TEST_F(TerrainEditingTest, EachLayerSetterStoresItsOwnField)
{
    AddLayers(2, 2, 2);
    Terrain& t = *pTerrain;
    // Each row sets a field of layer 1 and reads it back; layer 0 keeps its
    // defaults, so a setter that writes the wrong layer or field shows.
    struct Row
    {
        const char* pField;
        std::function<void(uint32)> fSet;
        std::function<std::string(uint32)> fGet;
    };
    // std::to_string writes six decimals, so a value used in a row must differ from the field's
    // default within those six places to count as a change.
    auto S = [](float f) { return std::to_string(f); };
    auto R = [&](const float* p) { return S(p[0]) + S(p[1]) + S(p[2]) + S(p[3]); };
    auto M = [&](uint32 i) { return t.GetMaterialLayerAt(i); };
    auto V = [&](uint32 i) { return t.GetVegetationLayerAt(i); };
    auto W = [&](uint32 i) { return t.GetRoadLayerAt(i); };
    // The lambdas refer to t, S, R, M, V and W by reference, so the rows are usable just within
    // this test. A new row needs a value that differs from the field's default, because the loop
    // checks that the text changes and not what it changes to.
    const std::vector<Row> aRows = {
        {"material name", [&](uint32 i) { t.SetMaterialLayerNameAt(i, String("N")); },
         [&](uint32 i) { return std::string(M(i)->GetName().GetBuffer()); }},
        {"albedo map", [&](uint32 i) { t.SetMaterialLayerAlbedoMapNameAt(i, String("A")); },
         [&](uint32 i) { return std::string(M(i)->GetAlbedoMapName().GetBuffer()); }},
        {"normal map", [&](uint32 i) { t.SetMaterialLayerNormalMapNameAt(i, String("B")); },
         [&](uint32 i) { return std::string(M(i)->GetNormalMapName().GetBuffer()); }},
        {"operator", [&](uint32 i) { t.SetMaterialLayerOperatorAt(i, 7); },
         [&](uint32 i) { return std::to_string(M(i)->GetOperator()); }},
        {"colour", [&](uint32 i) { t.SetMaterialLayerColorAt(i, GFXColor(0x11223344u)); },
         [&](uint32 i) { return std::to_string(M(i)->GetColor().iRGBA); }},
        {"uv offset", [&](uint32 i) { t.SetMaterialLayerUVOffsetAt(i, Vector2(2, 3)); },
         [&](uint32 i) { return S(M(i)->GetUVOffset().x) + S(M(i)->GetUVOffset().y); }},
        {"uv scale", [&](uint32 i) { t.SetMaterialLayerUVScaleAt(i, Vector2(4, 5)); },
         [&](uint32 i) { return S(M(i)->GetUVScale().x) + S(M(i)->GetUVScale().y); }},
        {"relaxing", [&](uint32 i) { t.SetMaterialLayerRelaxingIterationsAt(i, 300); },
         [&](uint32 i) { return std::to_string(M(i)->GetRelaxingIterations()); }},
        {"softness", [&](uint32 i) { t.SetMaterialLayerSoftnessAt(i, 0.25f); },
         [&](uint32 i) { return S(M(i)->GetSoftness()); }},
        {"height range", [&](uint32 i) { t.SetMaterialLayerHeightRangeAt(i, 1, 2, 3, 4); },
         [&](uint32 i) { return R(M(i)->GetHeightRange()); }},
        {"slope range", [&](uint32 i) { t.SetMaterialLayerSlopeRangeAt(i, 5, 6, 7, 8); },
         [&](uint32 i) { return R(M(i)->GetSlopeRange()); }},
        {"uv space and roads",
         [&](uint32 i)
         {
             // Starting from 0x81, the first two calls give 0x8D and the last one clears 0x04
             // again, leaving 0x89. Clearing after both are set shows that taking one flag away
             // leaves the other in place.
             t.SetMaterialLayerUseTerrainUVSpaceAt(i, true);
             t.SetMaterialLayerDisappearUnderRoadsAt(i, true);
             t.SetMaterialLayerUseTerrainUVSpaceAt(i, false);
         },
         [&](uint32 i) { return std::to_string(M(i)->GetFlags()); }},
        {"type", [&](uint32 i) { t.SetVegetationLayerTypeAt(i, 1); },
         [&](uint32 i) { return std::to_string(V(i)->GetType()); }},
        {"filtering", [&](uint32 i) { t.SetVegetationLayerGrassTextureFilteringModeAt(i, 3); },
         [&](uint32 i) { return std::to_string(V(i)->GetGrassTextureFilteringMode()); }},
        {"grass colour", [&](uint32 i) { t.SetVegetationLayerGrassColorAt(i, GFXColor(0x55667788u)); },
         [&](uint32 i) { return std::to_string(V(i)->GetGrassColor().iRGBA); }},
        {"grass size", [&](uint32 i) { t.SetVegetationLayerGrassSizeAt(i, Vector2(6, 7)); },
         [&](uint32 i) { return S(V(i)->GetGrassSize().x) + S(V(i)->GetGrassSize().y); }},
        {"scale random", [&](uint32 i) { t.SetVegetationLayerScaleRandomFactorAt(i, 0.125f); },
         [&](uint32 i) { return S(V(i)->GetScaleRandomFactor()); }},
        {"view distance", [&](uint32 i) { t.SetVegetationLayerGrassViewDistanceAt(i, 40); },
         [&](uint32 i) { return S(V(i)->GetGrassViewDistance()); }},
        {"alpha ref", [&](uint32 i) { t.SetVegetationLayerGrassAlphaRefAt(i, 0.3f); },
         [&](uint32 i) { return S(V(i)->GetGrassAlphaRef()); }},
        {"density", [&](uint32 i) { t.SetVegetationLayerGrassDensityAt(i, 0.9f); },
         [&](uint32 i) { return S(V(i)->GetGrassDensity()); }},
        {"slope influence", [&](uint32 i) { t.SetVegetationLayerGrassSlopeInfluenceAt(i, 0.6f); },
         [&](uint32 i) { return S(V(i)->GetGrassSlopeInfluence()); }},
        {"wind amplitude", [&](uint32 i) { t.SetVegetationLayerGrassWindAmplitudeAt(i, 0.7f); },
         [&](uint32 i) { return S(V(i)->GetGrassWindAmplitude()); }},
        {"wind speed", [&](uint32 i) { t.SetVegetationLayerGrassWindSpeedAt(i, 3); },
         [&](uint32 i) { return S(V(i)->GetGrassWindSpeed()); }},
        {"albedo mix", [&](uint32 i) { t.SetVegetationLayerGrassAlbedoMapMixAt(i, 0.4f); },
         [&](uint32 i) { return S(V(i)->GetGrassAlbedoMapMix()); }},
        {"light mix", [&](uint32 i) { t.SetVegetationLayerGrassLightMapMixAt(i, 0.45f); },
         [&](uint32 i) { return S(V(i)->GetGrassLightMapMix()); }},
        {"grass slope range", [&](uint32 i) { t.SetVegetationLayerGrassSlopeRangeAt(i, 9, 10, 11, 12); },
         [&](uint32 i) { return R(V(i)->GetGrassSlopeRange()); }},
        {"grass height range", [&](uint32 i) { t.SetVegetationLayerGrassHeightRangeAt(i, 13, 14, 15, 16); },
         [&](uint32 i) { return R(V(i)->GetGrassHeightRange()); }},
        {"road name", [&](uint32 i) { t.SetRoadLayerNameAt(i, String("R")); },
         [&](uint32 i) { return std::string(W(i)->GetName().GetBuffer()); }},
        {"inner width", [&](uint32 i) { t.SetRoadLayerInnerWidthAt(i, 2.5f); },
         [&](uint32 i) { return S(W(i)->GetInnerWidth()); }},
        {"outer width", [&](uint32 i) { t.SetRoadLayerOuterWidthAt(i, 3.5f); },
         [&](uint32 i) { return S(W(i)->GetOuterWidth()); }},
    };
    // Bits no setter names, which the flag setters must leave alone.
    M(0)->SetFlags(0x81);
    // Both layers get the same bits, because the loop requires layers 0 and 1 to start out equal
    // in every field it reads.
    M(1)->SetFlags(0x81);
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.pField);
        const std::string sDefault = r.fGet(0);
        // This also guards the earlier rows: if one of their setters had written into this row's
        // field, layer 1 would already differ from layer 0 here.
        ASSERT_EQ(sDefault, r.fGet(1));
        r.fSet(1);
        EXPECT_NE(sDefault, r.fGet(1));
        EXPECT_EQ(sDefault, r.fGet(0)) << "the other layer keeps its value";
        r.fSet(2); // past the layers: nothing
    }
    // Flag 0x04 set then cleared, 0x08 set, the others kept.
    EXPECT_EQ(0x89, M(1)->GetFlags());
}

// Works on the second of two modifiers, so that a setter which ignores its index would change
// modifier 0 and be noticed by the check on its amount.
TEST_F(TerrainEditingTest, ModifiersStartWithTheirDefaultsAndStoreEachField)
{
    uint32 k = 0;
    ASSERT_TRUE(pTerrain->AddGeometryModifier(k));
    ASSERT_TRUE(pTerrain->AddGeometryModifier(k));
    EXPECT_EQ(1u, k);
    // Refers to the stored record, so the checks see the setters' effect without fetching it
    // again. It is not used after RemoveGeometryModifierAt(0), which moves this modifier to index
    // 0.
    const Terrain::GeometryModifier& g = *pTerrain->GetGeometryModifierAt(1);
    EXPECT_EQ(0, g.iOption);
    EXPECT_EQ(0, g.iType);
    EXPECT_EQ(0, g.iOperatorType);
    EXPECT_EQ(1.0f, g.fAmount);
    EXPECT_EQ(0.5f, g.fSoftness);
    EXPECT_EQ(1.17549435e-38f, g.fHeightMin) << "the smallest positive normal float";
    EXPECT_EQ(kFar, g.fHeightMax);
    EXPECT_EQ(1.17549435e-38f, g.fDotMin);
    EXPECT_EQ(kFar, g.fDotMax);
    for (float f : g.aParameters) EXPECT_EQ(0.0f, f);
    EXPECT_EQ(nullptr, g.aResources[0]);
    EXPECT_EQ(nullptr, g.aResources[1]);
    EXPECT_EQ(0u, g.oAffectedChunks.GetChunks().GetCount());

    pTerrain->SetGeometryModifierTypeAt(1, 4);
    pTerrain->SetGeometryModifierOperatorTypeAt(1, 5);
    pTerrain->SetGeometryModifierAmountAt(1, 2);
    pTerrain->SetGeometryModifierSoftnessAt(1, 0.75f);
    pTerrain->SetGeometryModifierHeightMinAt(1, -3);
    pTerrain->SetGeometryModifierHeightMaxAt(1, 30);
    pTerrain->SetGeometryModifierDotMinAt(1, 0.1f);
    pTerrain->SetGeometryModifierDotMaxAt(1, 0.9f);
    pTerrain->SetGeometryModifierParameterAt(1, 0, 6);
    pTerrain->SetGeometryModifierParameterAt(1, 7, 8);
    // Parameters run from 0 to 7. Indices 0 and 7 test both ends, and the 99 sent to index 8 must
    // not show up among the eight values compared below.
    pTerrain->SetGeometryModifierParameterAt(1, 8, 99);
    EXPECT_EQ((std::vector<float>{4, 5, 2, 0.75f, -3, 30, 0.1f, 0.9f, 6, 0, 0, 0, 0, 0, 0, 8}),
              (std::vector<float>{(float)g.iType, (float)g.iOperatorType, g.fAmount, g.fSoftness,
                                  g.fHeightMin, g.fHeightMax, g.fDotMin, g.fDotMax, g.aParameters[0],
                                  g.aParameters[1], g.aParameters[2], g.aParameters[3], g.aParameters[4],
                                  g.aParameters[5], g.aParameters[6], g.aParameters[7]}));
    EXPECT_EQ(1.0f, pTerrain->GetGeometryModifierAt(0)->fAmount) << "the other modifier keeps its values";

    // Affected chunks: appended once each with an empty mask, removed with it.
    EXPECT_TRUE(pTerrain->AddGeometryModifierAffectedChunkAt(1, 6));
    EXPECT_TRUE(pTerrain->AddGeometryModifierAffectedChunkAt(1, 2));
    EXPECT_FALSE(pTerrain->AddGeometryModifierAffectedChunkAt(1, 6));
    EXPECT_FALSE(pTerrain->AddGeometryModifierAffectedChunkAt(2, 6)) << "no modifier 2";
    // The record keeps 16 bits of an index: chunk 65,542 would be saved as
    // chunk 6.
    {
        QelTest::GameSupport::GameLog oLog;
        // 0xFFFF is the largest index that fits in 16 bits and is accepted. 0x10006 is 65,542,
        // whose lower 16 bits are 6; it is refused with one message in the log.
        EXPECT_TRUE(pTerrain->AddGeometryModifierAffectedChunkAt(1, 0xFFFF));
        EXPECT_FALSE(pTerrain->AddGeometryModifierAffectedChunkAt(1, 0x10006));
        EXPECT_EQ(1, oLog.CountContaining("Refused terrain chunk index 65542"));
        // Takes the limit case out again, so that the list is back to the two chunks expected
        // below.
        pTerrain->RemoveGeometryModifierAffectedChunkAt(1, 0xFFFF);
    }
    EXPECT_EQ((std::vector<uint32>{6, 2}), Listed(g.oAffectedChunks));
    ASSERT_NE(nullptr, g.oAffectedChunks.GetMask(2));
    EXPECT_EQ(0u, g.oAffectedChunks.GetMask(2)->GetSize());
    pTerrain->RemoveGeometryModifierAffectedChunkAt(1, 6);
    EXPECT_EQ(std::vector<uint32>{2}, Listed(g.oAffectedChunks));
    EXPECT_EQ(nullptr, g.oAffectedChunks.GetMask(6));
    // Chunks and masks are kept in step: once chunk 6 is gone, one mask remains for the one chunk
    // left.
    EXPECT_EQ(1u, g.oAffectedChunks.GetMasks().GetCount());
    pTerrain->RemoveGeometryModifierAllAffectedChunksAt(1);
    EXPECT_EQ(0u, g.oAffectedChunks.GetChunks().GetCount());
    EXPECT_EQ(0u, g.oAffectedChunks.GetMasks().GetCount());

    pTerrain->RemoveGeometryModifierAt(0);
    EXPECT_EQ(1u, pTerrain->GetGeometryModifierCount());
    EXPECT_EQ(4, pTerrain->GetGeometryModifierAt(0)->iType) << "the later one moved down";
    pTerrain->RemoveAllGeometryModifiers();
    EXPECT_EQ(0u, pTerrain->GetGeometryModifierCount());
}

//------------------------------------------------------------------------------
// Road curves
//------------------------------------------------------------------------------
TEST_F(TerrainEditingTest, RoadCurvesAreCatmullRomAndLaterOnesMoveDown)
{
    // The curves go into the second road layer, so that later the removal of layer 0 can show them
    // moving down with their layer.
    AddLayers(0, 0, 2);
    uint32 c = 0;
    for (uint32 i = 0; i < 3; i++)
    {
        ASSERT_TRUE(pTerrain->AddRoadLayerCurveAt(1, c));
        EXPECT_EQ(i, c);
        ASSERT_TRUE(pTerrain->AddRoadLayerCurvePointAt(1, c, Vector3((float)i, 0, 0)));
    }
    // The failed call overwrites c, which held 2 from the loop, so c cannot be used as an index
    // after this.
    EXPECT_FALSE(pTerrain->AddRoadLayerCurveAt(2, c));
    EXPECT_EQ(kNone, c);
    EXPECT_FALSE(pTerrain->AddRoadLayerCurvePointAt(1, 3, Vector3(0, 0, 0)));
    // Stays bound to layer 1's array while points and curves change, so a shows their current
    // state. Removing road layer 0 shifts the layers, and the check after that fetches the curves
    // again.
    const auto& a = pTerrain->GetRoadLayerAt(1)->GetCurves();
    EXPECT_EQ(Curve3::kTypeCatmullRom, a[2].GetType());

    ASSERT_TRUE(pTerrain->AddRoadLayerCurvePointAt(1, 2, Vector3(5, 0, 0)));
    ASSERT_TRUE(pTerrain->AddRoadLayerCurvePointAt(1, 2, Vector3(6, 0, 0)));
    // Curve 2 holds points with x = 2, 5 and 6. Point 1 becomes (5, 1, 0), then point 0 is
    // removed, which leaves (5, 1, 0) and (6, 0, 0). The write to point 9 lies past the end and is
    // dropped.
    pTerrain->SetRoadLayerCurvePointAt(1, 2, 1, Vector3(5, 1, 0));
    pTerrain->RemoveRoadLayerCurvePointAt(1, 2, 0);
    pTerrain->SetRoadLayerCurvePointAt(1, 2, 9, Vector3(9, 9, 9));
    ASSERT_EQ(2u, a[2].GetPointCount());
    EXPECT_EQ(1.0f, a[2].GetPointAt(0).oPosition.y);
    EXPECT_EQ(6.0f, a[2].GetPointAt(1).oPosition.x);

    // Curve 0 goes, so the curve starting at x = 1 becomes the first and the one with two points
    // the second. Index 7 is past the end and removes nothing.
    pTerrain->RemoveRoadLayerCurveAt(1, 0);
    pTerrain->RemoveRoadLayerCurveAt(1, 7);
    ASSERT_EQ(2u, a.GetCount());
    EXPECT_EQ(1.0f, a[0].GetPointAt(0).oPosition.x);
    EXPECT_EQ(2u, a[1].GetPointCount());

    pTerrain->SetRoadLayerNameAt(1, String("Second"));
    pTerrain->RemoveRoadLayerAt(0);
    pTerrain->RemoveRoadLayerAt(5);
    ASSERT_EQ(1u, pTerrain->GetRoadLayerCount());
    EXPECT_EQ(String("Second"), pTerrain->GetRoadLayerAt(0)->GetName());
    EXPECT_EQ(2u, pTerrain->GetRoadLayerAt(0)->GetCurves().GetCount());
}

//------------------------------------------------------------------------------
// Road search
//------------------------------------------------------------------------------
class TerrainRoadSearchTest : public TerrainEditingTest
{
protected:
    // A new road layer with one curve through the points; its index.
    uint32 Road(const std::vector<Vector3>& aPoints, uint8 iFlags = 0)
    {
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        uint32 l = 0, c = 0;
        EXPECT_TRUE(pTerrain->AddRoadLayer(l));
        pTerrain->GetRoadLayerAt(l)->SetFlags(iFlags);
        EXPECT_TRUE(pTerrain->AddRoadLayerCurveAt(l, c));
        for (const Vector3& v : aPoints) EXPECT_TRUE(pTerrain->AddRoadLayerCurvePointAt(l, c, v));
        return l;
    }

    struct Found
    {
        bool bFound;
        uint32 iLayer;
        uint32 iCurve;
        Vector3 v;
    };
    Found Search(const Vector3& q, float fPrecision, bool bIgnoreHeight = false)
    {
        Found o;
        // 7 is neither kNone nor the index of a road made in these tests, so an output that the
        // search left untouched would be noticed.
        o.iLayer = o.iCurve = 7;
        o.bFound = pTerrain->FindClosestRoad(q, o.iLayer, o.iCurve, o.v, fPrecision, bIgnoreHeight);
        return o;
    }
};

// The Catmull-Rom cubic of one segment, in double.
Vector3 CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, double t)
{
    // At t = 0 this gives b and at t = 1 it gives c, so the segment runs from p1 to p2, while p0
    // and p3 shape just its direction at the ends. The result is rounded to float once, at the
    // end.
    auto C = [t](double a, double b, double c, double d)
    {
        return (float)(0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t +
                              (-a + 3 * b - 3 * c + d) * t * t * t));
    };
    return Vector3(C(p0.x, p1.x, p2.x, p3.x), C(p0.y, p1.y, p2.y, p3.y), C(p0.z, p1.z, p2.z, p3.z));
}

// The sum is formed in double, so that rounding in the measurement stays small beside the
// precisions being tested.
double Distance(const Vector3& a, const Vector3& b)
{
    return std::sqrt((double)(a.x - b.x) * (a.x - b.x) + (double)(a.y - b.y) * (a.y - b.y) +
                     (double)(a.z - b.z) * (a.z - b.z));
}

TEST_F(TerrainRoadSearchTest, NothingIsFoundWithoutAVisibleCurveOfTwoDistinctPoints)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const Vector3 q(1, 2, 3);
    auto ExpectNothing = [&](const Found& o, const char* pCase)
    {
        EXPECT_FALSE(o.bFound) << pCase;
        EXPECT_EQ(kNone, o.iLayer) << pCase;
        EXPECT_EQ(kNone, o.iCurve) << pCase;
        EXPECT_TRUE(o.v.x == kFar && o.v.y == kFar && o.v.z == kFar) << pCase;
    };
    ExpectNothing(Search(q, 0.1f), "no road");
    Road({Vector3(0, 0, 0), Vector3(10, 0, 0)}, TerrainRoadLayer::kFlagSkippedBySearch);
    ExpectNothing(Search(q, 0.1f), "a hidden road");
    // The single point lies exactly at q, and so do the points of the next road. If the search
    // took such a curve into account, it would win with a distance of 0.
    Road({Vector3(1, 2, 3)});
    ExpectNothing(Search(q, 0.1f), "a curve of one point");
    // Every point in one place: a length of 0 cannot be walked.
    Road({Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(1, 2, 3)});
    ExpectNothing(Search(q, 0.1f), "a curve of length 0");

    // The first usable road. From here on a search with a valid precision succeeds, so the
    // failures in the loop below are due to the precision alone. Its index is 3 because skipped
    // layers still count.
    Road({Vector3(0, 0, 5), Vector3(10, 0, 5)});
    // NaN stands beside 0 and -1 because it compares false with everything: a test for "not above
    // 0" refuses it, while a test for "0 or below" would let it through.
    for (float f : {0.0f, -1.0f, kNaN})
        ExpectNothing(Search(q, f), ("precision " + std::to_string(f)).c_str());
    const Found o = Search(q, 0.1f);
    EXPECT_TRUE(o.bFound);
    EXPECT_EQ(3u, o.iLayer) << "the hidden road and the other curves are passed over";
    EXPECT_EQ(0u, o.iCurve);
}

TEST_F(TerrainRoadSearchTest, ThePointFoundLiesWithinThePrecisionOfTheNearestPoint)
{
    // A straight road along x at height 1.
    Road({Vector3(0, 1, 0), Vector3(100, 1, 0)});
    // A bend of three points (two Catmull-Rom segments), in its own layer
    // beside the straight one.
    const Vector3 p[3] = {Vector3(0, 0, 20), Vector3(20, 0, 40), Vector3(40, 0, 20)};
    Road({p[0], p[1], p[2]});

    // The bend's nearest point by dense sampling of its two cubics.
    auto NearestOnBend = [&](const Vector3& q)
    {
        Vector3 vBest;
        double fBest = 1e30;
        // A segment needs a neighbour on each side. At the two ends of the curve there is none, so
        // the end point is given twice.
        const Vector3 aSegments[2][4] = {{p[0], p[0], p[1], p[2]}, {p[0], p[1], p[2], p[2]}};
        for (const auto& s : aSegments)
            for (int i = 0; i <= 200000; i++)
            {
                // With 200,000 steps for a segment some 30 units long, the samples lie far less
                // than 0.001 apart, well under the finest precision asked of the bend, 0.005.
                const Vector3 x = CatmullRom(s[0], s[1], s[2], s[3], i / 200000.0);
                if (Distance(x, q) < fBest)
                {
                    fBest = Distance(x, q);
                    vBest = x;
                }
            }
        return vBest;
    };

    struct Case
    {
        Vector3 q;
        float fPrecision;
        uint32 iLayer;
    };
    // The first three points are nearest to the straight road: beside its middle, before its start
    // and close to its end. The other three are nearest to the bend. Both roads are present in all
    // searches, so the layer index shows that the right one won.
    const Case aCases[] = {
        {Vector3(37.3f, 6, -4), 0.01f, 0}, {Vector3(-5, 1, -1), 0.05f, 0}, {Vector3(99.5f, 1, -3), 0.001f, 0},
        {Vector3(20, 0, 50), 0.01f, 1},    {Vector3(8, 3, 35), 0.02f, 1},  {Vector3(33, -2, 31), 0.005f, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.q.x) + " " + std::to_string(c.q.z));
        const Found o = Search(c.q, c.fPrecision);
        ASSERT_TRUE(o.bFound);
        EXPECT_EQ(c.iLayer, o.iLayer);
        EXPECT_EQ(0u, o.iCurve);
        // The straight road keeps y = 1 and z = 0, so its nearest point is the query's x limited
        // to 0..100. For x = -5 that is the start, (0, 1, 0).
        const Vector3 vNearest =
            c.iLayer == 0 ? Vector3(std::min(std::max(c.q.x, 0.0f), 100.0f), 1, 0) : NearestOnBend(c.q);
        EXPECT_LE(Distance(o.v, vNearest), c.fPrecision);
    }
}

TEST_F(TerrainRoadSearchTest, IgnoringHeightFindsTheNearestPointInTheHorizontalPlane)
{
    // A ramp from height 50 down to -50 along x.
    Road({Vector3(0, 50, 0), Vector3(100, -50, 0)});
    // Seen from above, the ramp passes 4 units beside this point at x = 30, where its height is 50
    // - 30 = 20. The expected y is therefore the road's own height and not the 200 of the query.
    const Vector3 q(30, 200, 4);
    const Found oFlat = Search(q, 0.01f, true);
    ASSERT_TRUE(oFlat.bFound);
    EXPECT_NEAR(30.0f, oFlat.v.x, 0.01f);
    EXPECT_NEAR(20.0f, oFlat.v.y, 0.01f) << "on the ramp";
    // In space the nearest point of the line lies at x = -60, before the
    // ramp's start: the start is the nearest point of the road.
    const Found oSpace = Search(q, 0.01f, false);
    ASSERT_TRUE(oSpace.bFound);
    EXPECT_NEAR(0.0f, oSpace.v.x, 0.01f);
}

TEST_F(TerrainRoadSearchTest, AFineSearchFarAlongALongRoadEnds)
{
    // Near x = 50,000 a float moves in steps of 1/256: halving the step
    // below that no longer moves t, which used to loop for ever.
    Road({Vector3(0, 0, 0), Vector3(100000, 0, 0)});
    // All three precisions are finer than that float step of about 0.004, so none can be met
    // exactly by stepping. The result is held to 0.01 instead, a little over two float steps.
    for (float fPrecision : {0.001f, 1e-6f, 1e-30f})
    {
        const Found o = Search(Vector3(50000.3f, 0, 2), fPrecision);
        ASSERT_TRUE(o.bFound);
        EXPECT_NEAR(50000.3f, o.v.x, 0.01f) << fPrecision;
    }
}

//------------------------------------------------------------------------------
// Brush
//------------------------------------------------------------------------------
TEST_F(TerrainEditingTest, TheBrushQuadSpansTheSizeRoundThePositionWithAxesCrossed)
{
    Array<GFXVertexV1N1T2> a;
    // The array starts with seven vertices, so the call has to replace its contents and not add to
    // them: exactly four must remain.
    ASSERT_GE(a.AddEmpty(7), 0);
    a[5].vPosition = Vector3(9, 9, 9);
    ASSERT_TRUE(pTerrain->ComputeSplatVertices(Vector2(10, 20), Vector2(4, 2), 123.0f, a));
    ASSERT_EQ(4u, a.GetCount());
    // x from the position's second component and the size's second, z from
    // the first ones; texture coordinates at the corners of -1..1.
    const float aExpected[4][5] = {
        {19, 0, 8, -1, -1}, {21, 0, 8, -1, 1}, {21, 0, 12, 1, 1}, {19, 0, 12, 1, -1}};
    for (uint32 k = 0; k < 4; k++)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(aExpected[k][0], a[k].vPosition.x);
        EXPECT_EQ(aExpected[k][1], a[k].vPosition.y);
        EXPECT_EQ(aExpected[k][2], a[k].vPosition.z);
        EXPECT_EQ(aExpected[k][3], a[k].vTexCoord0.x);
        EXPECT_EQ(aExpected[k][4], a[k].vTexCoord0.y);
    }
}

} // namespace
