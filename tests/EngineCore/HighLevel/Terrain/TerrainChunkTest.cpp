/*
 * Checks a terrain chunk's binary record across versions, the packing, sorting and copying of its
 * vegetation anchors, and the material it makes for a mesh. Records are assembled by hand:
 * PutAnchor and PutEntries write the vegetation part, ChunkRecord puts the rest in front of it,
 * and ExpectAnchors compares the loaded chunk with the same tables the bytes came from. The kernel
 * is started and shut down around each test. A chunk's position lives in its scene object, so
 * tests that load a position, sort anchors or set a mesh call GiveObject first.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "TerrainRecordBytes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MemoryFile;
using QelTest::TerrainBytes;

namespace
{

typedef TerrainChunk::EntityAnchor Anchor;

// One anchor as both the source of the record bytes and the expected result of loading them.
struct AnchorBytes
{
    Vector3 vPosition;
    // Three axes of three signed bytes, where 127 stands for 1.0 and -127 for -1.0.
    std::vector<int8> aAxes;
    uint32 iColor; // newest form: the alpha byte is the scale
};

// Layer 1 holds one anchor (scale 200), layer 4 two.
const AnchorBytes aLayer1[] = {{Vector3(1, 2, 3), {127, 0, 0, 0, 127, 0, 0, 0, 127}, 0x112233C8}};
// The axis bytes differ within each anchor, apart from sign, so that swapped axes or components
// show up in the comparison.
const AnchorBytes aLayer4[] = {{Vector3(-4, 0, 5), {-127, 5, -6, 7, 100, -8, 9, 10, -127}, 0xAABBCC10},
                               {Vector3(0, 0, -8), {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x01020304}};

// Writes 25 bytes from version 30 on (12 position, 9 axes, 4 colour) and 26 before it. For example
// 0x112233C8 becomes scale byte 0xC8 followed by colour 0x112233FF in the older form, and both
// must load as 0x112233C8.
void PutAnchor(TerrainBytes& b, uint8 v, const AnchorBytes& a)
{
    b.Floats({a.vPosition.x, a.vPosition.y, a.vPosition.z});
    for (int8 i : a.aAxes) b.U8((uint8)i);
    // Before version 30 the scale comes first and the colour's own alpha is
    // a different value, which the load replaces.
    if (v < 30)
        b.U8(a.iColor & 0xFF).Color(a.iColor | 0xFF);
    else
        b.Color(a.iColor);
}

// Writes the vegetation part of a record, from the entry count on, for the given version. Tests
// pass their own to reorder, repeat or damage the entries.
typedef std::function<void(TerrainBytes&, uint8)> EntriesWriter;

// The layout is an entry count, then for each entry its layer, its anchor count and its anchors.
// Layers go in ascending order, as a save writes them, so the result can be compared byte for
// byte.
void PutEntries(TerrainBytes& b, uint8 v)
{
    b.U32(2);
    b.U32(1).U32(1);
    PutAnchor(b, v, aLayer1[0]);
    b.U32(4).U32(2);
    for (const AnchorBytes& a : aLayer4) PutAnchor(b, v, a);
}

// A geometry map record of 2 x 2 samples, as the engine writes it.
std::string GeometryMapRecord()
{
    TerrainGeometryMap o;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(o.SetSize(2));
    o.SetUnitSize(8);
    o.SetHeight(0, 0, 0.5f);
    o.SetHeight(1, 0, 1.0f);
    o.SetHeight(0, 1, 2.0f);
    o.SetHeight(1, 1, 4.0f);
    o.SetNormal(1, 1, Vector3(0.6f, 0.8f, 0.0f));
    return QelTest::SavedBytes(o);
}

// The order is flags, position, box minimum, box maximum, geometry map, texture names and
// vegetation; the light-map name exists from version 18. The vegetation comes last, so a test can
// damage it and still expect everything before it to load.
std::string ChunkRecord(uint8 v, uint32 iFlags, const EntriesWriter& fEntries = PutEntries)
{
    TerrainBytes b;
    b.U32(iFlags).Floats({10, 2, -30}).Floats({-16, -1, -16}).Floats({16, 3, 16});
    b.Raw(GeometryMapRecord()).Name("ChunkAlbedo").Name("ChunkNormal");
    if (v >= 18) b.Name("ChunkLight");
    fEntries(b, v);
    return b.Str();
}

// Also requires the sort state to be zero, so it suits entries that have not been sorted since
// they were loaded. The count is asserted before the loop because the loop indexes both arrays
// with it; a failure there leaves this helper, not the calling test.
void ExpectAnchors(const TerrainChunk::VegetationInfos& o, const AnchorBytes* pExpected, uint32 n)
{
    EXPECT_EQ(0.0f, o.vLastSortCamera.GetSquaredLength());
    ASSERT_EQ(n, o.aAnchors.GetCount());
    for (uint32 k = 0; k < n; k++)
    {
        const Anchor& a = o.aAnchors[k];
        EXPECT_EQ(pExpected[k].vPosition.x, a.vPosition.x);
        EXPECT_EQ(pExpected[k].vPosition.y, a.vPosition.y);
        EXPECT_EQ(pExpected[k].vPosition.z, a.vPosition.z);
        EXPECT_EQ(pExpected[k].aAxes, std::vector<int8>(a.aAxes, a.aAxes + 9));
        EXPECT_EQ(pExpected[k].iColor, a.cColor.iRGBA);
        EXPECT_EQ(0.0f, a.fSortDistance);
    }
}

// Returns the layers in the table's own order, so comparisons with it check the order as well as
// the contents.
std::vector<uint32> Keys(const TerrainChunk::VegetationTable& o)
{
    return std::vector<uint32>(o.GetKeys().GetItems(), o.GetKeys().GetItems() + o.GetCount());
}

class TerrainChunkTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer)); }
    void TearDown() override
    {
        // The kernel instance is shared between tests, and the callback set by the round-trip test
        // reaches a counter local to that test, so it must not stay installed.
        Kernel::GetInstance()->SetRefreshEditorUICallback(nullptr);
        Kernel::GetInstance()->Shutdown();
    }

    // A chunk with its scene object, as the terrain makes it.
    static void GiveObject(TerrainChunk& o)
    {
        // The shape is what SetMesh puts the mesh on; an object with a collider alone gets none.
        Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(
            Object::kTypeShape | Object::kTypeCollider, 0);
        ASSERT_NE(nullptr, p);
        o.SetObject(p);
    }
    // Goes through the chunk's object, so the chunk must have one.
    static Vector3 Position(const TerrainChunk& o)
    {
        return o.GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    }
};

// The order the anchors of an entry are in, by their x positions.
std::vector<float> OrderX(const TerrainChunk::VegetationInfos& o)
{
    std::vector<float> a;
    for (uint32 k = 0; k < o.aAnchors.GetCount(); k++) a.push_back(o.aAnchors[k].vPosition.x);
    return a;
}

} // namespace

TEST_F(TerrainChunkTest, RecordsOfEachVersionLoad)
{
    // Versions 17 (no light-map name), 18 (with it), 29 (the scale byte
    // before the colour) and 30, 37 (the scale in the colour's alpha).
    for (uint8 v : {17, 18, 29, 30, 37})
    {
        SCOPED_TRACE(v);
        TerrainChunk o;
        GiveObject(o);
        // Added before the load to show that loading leaves the material table as it was.
        o.GetMaterialTable().AddEmpty(6);
        ASSERT_TRUE(QelTest::LoadWholeRecord(o, ChunkRecord(v, 0xF234567F), v));
        // The low byte goes from 0x7F to 0x61, which clears the bits of 0x1E.
        EXPECT_EQ(0xF2345661u, o.GetFlags()) << "the four modified bits cleared, the others kept";
        const Vector3 p = Position(o);
        EXPECT_EQ(10.0f, p.x);
        EXPECT_EQ(2.0f, p.y);
        EXPECT_EQ(-30.0f, p.z);
        EXPECT_EQ(-1.0f, o.GetBoundingBox().oMin.y);
        EXPECT_EQ(16.0f, o.GetBoundingBox().oMax.z);
        EXPECT_EQ(2, o.GetGeometryMap().GetSize());
        EXPECT_EQ(8, o.GetGeometryMap().GetUnitSize());
        EXPECT_NEAR(4.0f, o.GetGeometryMap().GetHeight(1, 1), 1e-5f);
        EXPECT_EQ(String("ChunkAlbedo"), o.GetAlbedoTextureName());
        EXPECT_EQ(String("ChunkNormal"), o.GetNormalTextureName());
        EXPECT_EQ(String(v >= 18 ? "ChunkLight" : ""), o.GetLightTextureName());
        EXPECT_EQ((std::vector<uint32>{1, 4}), Keys(o.GetVegetationTable()));
        // The same expected colours serve for every version, because before version 30 the
        // separate scale byte replaces the stored alpha.
        ExpectAnchors(*o.GetVegetationTable().Get(1), aLayer1, 1);
        ExpectAnchors(*o.GetVegetationTable().Get(4), aLayer4, 2);
        EXPECT_EQ(1u, o.GetMaterialTable().GetCount()) << "not in the record";
    }

    // A chunk without an object reads the position past.
    TerrainChunk oBare;
    ASSERT_TRUE(QelTest::LoadWholeRecord(oBare, ChunkRecord(37, 0), 37));
    EXPECT_EQ(2u, oBare.GetVegetationTable().GetCount());
}

TEST_F(TerrainChunkTest, RecordsRoundTripByteForByte)
{
    int iRefreshes = 0;
    // The callback captures nothing, so it reaches the local counter through a static pointer,
    // which is set again on every run.
    static int* pRefreshes;
    pRefreshes = &iRefreshes;
    Kernel::GetInstance()->SetRefreshEditorUICallback([] { (*pRefreshes)++; });

    // A version 29 record comes back in the newest form.
    const std::string sRecord = ChunkRecord(37, 0xF2345661);
    TerrainChunk o;
    GiveObject(o);
    // The input has all four modified bits set while the expected record has them cleared, since
    // loading drops them before the save.
    ASSERT_TRUE(QelTest::LoadWholeRecord(o, ChunkRecord(29, 0xF234567F), 29));
    EXPECT_EQ(sRecord, QelTest::SavedBytes(o));
    EXPECT_EQ(1, iRefreshes) << "a save refreshes the editor first";

    // The entries are written in ascending layer order whatever order the
    // record gave them in.
    TerrainChunk oReordered;
    GiveObject(oReordered);
    ASSERT_TRUE(QelTest::LoadWholeRecord(oReordered,
                                         ChunkRecord(37, 0xF2345661,
                                                     [](TerrainBytes& b, uint8 v)
                                                     {
                                                         // Layer 4 is written ahead of layer 1, the reverse
                                                         // of PutEntries.
                                                         b.U32(2).U32(4).U32(2);
                                                         for (const AnchorBytes& a : aLayer4)
                                                             PutAnchor(b, v, a);
                                                         b.U32(1).U32(1);
                                                         PutAnchor(b, v, aLayer1[0]);
                                                     }),
                                         37));
    EXPECT_EQ(sRecord, QelTest::SavedBytes(oReordered));
}

TEST_F(TerrainChunkTest, AnchorsPackTheirAxesAndScale)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float fScale;
        uint8 iAlpha;
    };
    // The scale is clamped to 0..1, multiplied by 255 and cut to a whole number: 0.5 gives 127.5
    // and so 127, while 1.5 gives 255. Negative values and NaN give 0.
    const Case aCases[] = {{1.5f, 255}, {-0.2f, 0},   {0.5f, 127}, {1.0f, 255},
                           {0.0f, 0},   {-200.0f, 0}, {fNaN, 0}};
    TerrainChunk o;
    // Adding an anchor does not create the layer's entry; the caller has to add that first.
    EXPECT_FALSE(o.AddVegetationAnchor(2, Vector3(), Vector3(), Vector3(), Vector3(), 1.0f, GFXColor()))
        << "no entry for the layer";
    ASSERT_TRUE(o.GetVegetationTable().AddEmpty(2));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.fScale);
        // Empties the entry between cases so that the anchor under test is the single one at index
        // 0.
        o.ClearVegetationAnchorList(2);
        ASSERT_TRUE(o.AddVegetationAnchor(2, Vector3(1, 2, 3), Vector3(1, 0, -1),
                                          Vector3(0.5f, -0.5f, 0.999f), Vector3(fNaN, 2, -3), c.fScale,
                                          GFXColor(0x10203040u)));
        const TerrainChunk::VegetationInfos& oEntry = *o.GetVegetationTable().Get(2);
        ASSERT_EQ(1u, oEntry.aAnchors.GetCount());
        const Anchor& a = oEntry.aAnchors[0];
        // The scale replaces the colour's own alpha, here 0x40, and leaves the other three bytes
        // alone.
        EXPECT_EQ(0x10203000u | c.iAlpha, a.cColor.iRGBA);
        // Components are clamped to -1..1, multiplied by 127 and cut towards zero: 0.5 gives 63,
        // -0.5 gives -63 and 0.999 gives 126. NaN becomes 0, and 2 and -3 become 127 and -127.
        EXPECT_EQ((std::vector<int8>{127, 0, -127, 63, -63, 126, 0, 127, -127}),
                  std::vector<int8>(a.aAxes, a.aAxes + 9));
        EXPECT_EQ(2.0f, a.vPosition.y);
        EXPECT_EQ(0.0f, a.fSortDistance);
    }
    o.ClearVegetationAnchorList(2);
    EXPECT_EQ(0u, o.GetVegetationTable().Get(2)->aAnchors.GetCapacity()) << "the storage is freed";
    o.ClearVegetationAnchorList(9); // no entry: nothing
}

TEST_F(TerrainChunkTest, UpdatesSortTheAnchorsFarthestFirst)
{
    TerrainChunk o;
    GiveObject(o);
    o.GetObject()->GetTransform().SetTranslation(Vector3(100, 0, 100), Transform::kSpaceGlobal);
    o.GetVegetationTable().AddEmpty(3);
    o.GetVegetationTable().AddEmpty(7);
    // Anchor positions are relative to the chunk at x = 100, so these stand at 101, 94, 104 and 98
    // in the world. They are added out of order on purpose.
    for (float x : {1.0f, -6.0f, 4.0f, -2.0f})
        ASSERT_TRUE(
            o.AddVegetationAnchor(7, Vector3(x, 0, 0), Vector3(), Vector3(), Vector3(), 1, GFXColor()));

    // Entry 1 of the table is layer 7. The camera stands at x = 110.
    o.UpdateVegetationLayer(Vector3(110, 0, 100), 1);
    const TerrainChunk::VegetationInfos& oEntry = *o.GetVegetationTable().Get(7);
    EXPECT_EQ((std::vector<float>{-6, -2, 1, 4}), OrderX(oEntry));
    // The squared distance in world space: the anchor at 94 is 16 from the camera at 110, giving
    // 256, and the one at 104 is 6 away, giving 36.
    EXPECT_EQ(256.0f, oEntry.aAnchors[0].fSortDistance);
    EXPECT_EQ(36.0f, oEntry.aAnchors[3].fSortDistance);
    EXPECT_EQ(110.0f, oEntry.vLastSortCamera.x);

    // From the other side the order turns round.
    o.UpdateVegetationLayer(Vector3(90, 5, 100), 1);
    EXPECT_EQ((std::vector<float>{4, 1, -2, -6}), OrderX(oEntry));
    // The height counts towards the distance: 104 - 90 = 14 across and 5 up.
    EXPECT_EQ(14.0f * 14.0f + 25.0f, oEntry.aAnchors[0].fSortDistance);

    // Entries past the table, and chunks without an object, sort nothing.
    o.UpdateVegetationLayer(Vector3(110, 0, 100), 2);
    TerrainChunk oBare;
    oBare.GetVegetationTable().AddEmpty(0);
    oBare.AddVegetationAnchor(0, Vector3(1, 0, 0), Vector3(), Vector3(), Vector3(), 1, GFXColor());
    oBare.UpdateVegetationLayer(Vector3(5, 0, 0), 0);
    // The distance is still the 0 it was added with, which shows that no sort took place.
    EXPECT_EQ(0.0f, oBare.GetVegetationTable().GetAt(0).aAnchors[0].fSortDistance);
}

TEST_F(TerrainChunkTest, AnchorsSortAgainOnlyWhenTheCameraHasMovedEnough)
{
    // The chunk stands at the origin with a box 32 wide: its squared
    // horizontal diagonal is 2048 (about 45.25 units). A probe anchor, far
    // beyond the others and added after the first sort, comes first only if
    // the second camera sorts again.
    struct Case
    {
        const char* pWhat;
        Vector3 vFirst, vSecond;
        bool bSorts;
    };
    const Vector3 vOrigin;
    // Near the chunk, a move of more than about 0.01 along x or z sorts again, and height is
    // ignored. Farther off than the diagonal, it takes a move longer than 45.25 or a turn with a
    // dot product somewhere below 0.93: (100, 0, 40) gives 0.93 and does not sort, while (44, 0,
    // 24) gives 0.88 and does, after a move of just 25. A stored camera at the origin is the same
    // as never having sorted, so the origin sorts twice.
    const Case aCases[] = {
        {"the same place", Vector3(1, 0, 1), Vector3(1, 0, 1), false},
        {"the origin twice", vOrigin, vOrigin, true},
        {"near, 0.009 along x", Vector3(1, 0, 1), Vector3(1.009f, 0, 1), false},
        {"near, 0.011 along x", Vector3(1, 0, 1), Vector3(1.011f, 0, 1), true},
        {"near, 0.011 along z", Vector3(1, 0, 1), Vector3(1, 0, 1.011f), true},
        {"near, 40 upwards", Vector3(1, 0, 1), Vector3(1, 40, 1), false},
        {"far, turned to dot 0.93 by 40", Vector3(100, 0, 0), Vector3(100, 0, 40), false},
        {"far, moved 40 straight away", Vector3(100, 0, 0), Vector3(140, 0, 0), false},
        {"far, moved 50 straight away", Vector3(100, 0, 0), Vector3(150, 0, 0), true},
        {"far, turned to dot 0.88 by 25", Vector3(50, 0, 0), Vector3(44, 0, 24), true},
        {"far, back to the origin", Vector3(100, 0, 0), vOrigin, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        TerrainChunk o;
        GiveObject(o);
        o.SetBoundingBox(Box(Vector3(-16, -16, -16), Vector3(16, 16, 16)));
        o.GetVegetationTable().AddEmpty(0);
        for (float x : {1.0f, -2.0f})
            ASSERT_TRUE(
                o.AddVegetationAnchor(0, Vector3(x, 0, 0), Vector3(), Vector3(), Vector3(), 1, GFXColor()));
        o.UpdateVegetationLayer(c.vFirst, 0);
        const TerrainChunk::VegetationInfos& oEntry = o.GetVegetationTable().GetAt(0);
        ASSERT_NE(0.0f, oEntry.aAnchors[0].fSortDistance) << "the first camera sorts";
        // New anchors go to the end of the list, so the probe can reach index 0 only through
        // another sort.
        ASSERT_TRUE(
            o.AddVegetationAnchor(0, Vector3(-500, 0, 0), Vector3(), Vector3(), Vector3(), 1, GFXColor()));
        o.UpdateVegetationLayer(c.vSecond, 0);
        EXPECT_EQ(c.bSorts, oEntry.aAnchors[0].vPosition.x == -500.0f);
        // The stored camera is that of the last sort, not of the last update, so small moves are
        // measured from the same place until one sorts. The heights differ in the "40 upwards"
        // case alone.
        EXPECT_EQ(c.bSorts ? c.vSecond.y : c.vFirst.y, oEntry.vLastSortCamera.y);
    }
}

TEST_F(TerrainChunkTest, CopiesTakeTheRecordButNotTheMaterialsOrTheSortState)
{
    TerrainChunk oSource;
    GiveObject(oSource);
    ASSERT_TRUE(QelTest::LoadWholeRecord(oSource, ChunkRecord(37, 0xF2345661), 37));
    oSource.GetMaterialTable().AddEmpty(7);
    // Table index 1 is layer 4. Sorting it gives the source a sort state that the copy must not
    // take over.
    oSource.UpdateVegetationLayer(Vector3(3, 0, 3), 1);
    ASSERT_NE(0.0f, oSource.GetVegetationTable().Get(4)->aAnchors[0].fSortDistance);

    TerrainChunk o;
    GiveObject(o);
    // The copy starts with contents of its own: materials 2 and 5 have to survive, while
    // vegetation layer 9 has to be replaced by the source's layers.
    o.GetMaterialTable().AddEmpty(2);
    o.GetMaterialTable().AddEmpty(5);
    o.GetVegetationTable().AddEmpty(9);
    o.Copy(oSource);
    // Equal saved bytes cover the flags, position, box, geometry map, texture names and anchors in
    // one comparison.
    EXPECT_EQ(QelTest::SavedBytes(oSource), QelTest::SavedBytes(o));
    EXPECT_EQ(-30.0f, Position(o).z) << "the object moves to the source's place";
    EXPECT_EQ((std::vector<uint32>{1, 4}), Keys(o.GetVegetationTable()));
    for (uint32 i = 0; i < 2; i++)
    {
        const TerrainChunk::VegetationInfos& oEntry = o.GetVegetationTable().GetAt(i);
        EXPECT_EQ(0.0f, oEntry.vLastSortCamera.GetSquaredLength());
        for (uint32 k = 0; k < oEntry.aAnchors.GetCount(); k++)
            EXPECT_EQ(0.0f, oEntry.aAnchors[k].fSortDistance);
    }
    ASSERT_EQ(2u, o.GetMaterialTable().GetCount());
    EXPECT_EQ(2u, o.GetMaterialTable().GetKeyAt(0));
    EXPECT_EQ(5u, o.GetMaterialTable().GetKeyAt(1));

    // Copied anchors are the copy's own.
    oSource.ClearVegetationAnchorList(4);
    // Clearing the source frees its anchor storage, so a copy that shared it would lose its two
    // anchors here.
    EXPECT_EQ(2u, o.GetVegetationTable().Get(4)->aAnchors.GetCount());
}

TEST_F(TerrainChunkTest, MeshesGetAMaterialThatCastsAndReceivesShadows)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    GFXMesh* pMesh = static_cast<GFXMesh*>(pFactory->CreateTemporaryResource(Resource::kTypeMesh));
    ASSERT_NE(nullptr, pMesh);
    // The baseline count, taken before any SetMesh, lets the test tell no new material from
    // exactly one.
    const uint32 iMaterials = pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial);

    // Without an object, or without a shape, nothing happens.
    TerrainChunk oBare;
    oBare.SetMesh(pMesh);
    TerrainChunk oNoShape;
    // A collider without a shape has nowhere to put a mesh instance, so no material may be made
    // for it either.
    oNoShape.SetObject(Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeCollider, 0));
    oNoShape.SetMesh(pMesh);
    EXPECT_EQ(iMaterials, pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial));

    TerrainChunk o;
    GiveObject(o);
    o.SetMesh(pMesh);
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(o.GetObject()->GetAttributes(Object::kTypeShape));
    const GFXMeshInstance* pInstance = pShape->GetMeshInstance();
    ASSERT_NE(nullptr, pInstance);
    EXPECT_EQ(pMesh, pInstance->GetMesh());
    const GFXMaterial* pMaterial = pInstance->GetMaterial(0);
    ASSERT_NE(nullptr, pMaterial);
    EXPECT_EQ(iMaterials + 1, pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial));
    const uint32 iShadows =
        GFXMaterial::kFlagDynLightingShadowCaster | GFXMaterial::kFlagDynLightingShadowReceiver;
    // Masking with both flags requires both to be set and lets the material carry others.
    EXPECT_EQ(iShadows, pMaterial->GetMaterialFlags() & iShadows);
    // SetMesh must give up the reference it got on creating the material, or the material would
    // outlive the instance.
    EXPECT_EQ(1, pMaterial->GetRefCount()) << "the instance holds the only reference";
    // Gives back the reference this test got from CreateTemporaryResource.
    pMesh->Release();
}

TEST_F(TerrainChunkTest, CountsBeyondTheSectionEndTheRecord)
{
    // Each record sits in a section followed by a long tail of the file,
    // which a count must not reach into.
    struct Case
    {
        const char* pWhat;
        EntriesWriter fEntries;
    };
    // The first row has room for one valid empty entry, yet none may be made because the count as
    // a whole cannot fit. In the last row two anchors need 50 bytes and 25 + 24 = 49 are left.
    const Case aCases[] = {
        {"entries", [](TerrainBytes& b, uint8) { b.U32(0xFFFFFFFF).U32(1).U32(0); }},
        {"anchors with 10 bytes left",
         [](TerrainBytes& b, uint8) { b.U32(1).U32(5).U32(0xFFFFFFFF).Raw(std::string(10, '\1')); }},
        {"anchors one short",
         [](TerrainBytes& b, uint8 v)
         {
             b.U32(1).U32(5).U32(2);
             PutAnchor(b, v, aLayer1[0]);
             b.Raw(std::string(24, '\1'));
         }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        const std::string sRecord = ChunkRecord(37, 0, c.fEntries);
        QelTest::LogCapture oLog;
        // The record is preceded by its length as the section size and followed by 1 MiB of zeros.
        // A count compared with the end of the file instead of the section would seem to fit.
        MemoryFile oIn(
            TerrainBytes().U32((uint32)sRecord.size()).Raw(sRecord).Raw(std::string(1 << 20, '\0')).Str());
        oIn.Get().BeginReadSection();
        TerrainChunk o;
        EXPECT_FALSE(o.Load(oIn.Get(), 37));
        EXPECT_EQ(1u, oLog.Count('E'));
        EXPECT_EQ(0u, o.GetVegetationTable().GetCount()) << "no entry made for counts that do not fit";
        EXPECT_EQ(String("ChunkLight"), o.GetLightTextureName()) << "what came before is loaded";
    }
}

TEST_F(TerrainChunkTest, ALayerRepeatedInARecordMakesOneEntry)
{
    // Layer 4 again with an anchor of its own, then layer 6: the repeat is
    // read past, the first entry kept, and layer 6 still read.
    const std::string sRecord = ChunkRecord(37, 0,
                                            [](TerrainBytes& b, uint8 v)
                                            {
                                                // The repeated layer 4 carries layer 1's anchor, so
                                                // merging it or replacing the first entry would show
                                                // in the comparison. Its bytes still have to be
                                                // consumed, or layer 6 would be read from the wrong
                                                // place.
                                                b.U32(3).U32(4).U32(2);
                                                for (const AnchorBytes& a : aLayer4) PutAnchor(b, v, a);
                                                b.U32(4).U32(1);
                                                PutAnchor(b, v, aLayer1[0]);
                                                b.U32(6).U32(1);
                                                PutAnchor(b, v, aLayer1[0]);
                                            });
    QelTest::LogCapture oLog;
    TerrainChunk o;
    ASSERT_TRUE(QelTest::LoadWholeRecord(o, sRecord, 37));
    EXPECT_EQ((std::vector<uint32>{4, 6}), Keys(o.GetVegetationTable()));
    ExpectAnchors(*o.GetVegetationTable().Get(4), aLayer4, 2);
    ExpectAnchors(*o.GetVegetationTable().Get(6), aLayer1, 1);
    // A repeated layer is a warning and the load still succeeds, unlike a count that does not fit.
    EXPECT_EQ(1u, oLog.Count('W'));
}
