// The scene editor's layers over real scene objects in the editor's mode
// (where objects carry edition data): colours, members kept in step with
// each object's layer index, removal, swapping and the neutral answers out
// of range; the persistent section of every version built byte by byte and
// exchanged through files; Copy into the manager of another scene.
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Core/MemoryFailureTest.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/SavedBytes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::SceneSupport::SceneTest;

namespace
{

// The section as a writer of any version lays it out; every field holds
// what a new manager holds unless a test says otherwise.
struct SectionBytes
{
    // One layer as the section stores it: name, colour, flags, then the member count and the
    // identifiers. The count isn't a field here because Bytes() takes it from aIDs, so a record
    // whose count disagrees with its list has to be put together by hand, as the damaged sections
    // below are.
    struct LayerRecord
    {
        std::string sName;
        uint32_t iColor;
        uint32_t iFlags;
        std::vector<uint32_t> aIDs;
    };

    // The version decides which of the fields below Bytes() writes at all. A field set for a
    // version that lacks it is silently left out, which lets one filled structure serve for all
    // versions.
    unsigned iVersion = 9;
    uint32_t iSelectionFilter = 0;
    // Bit 0x200000 is part of this default. A load sets that bit whatever the data says, so a
    // value without it does not come back as written.
    uint32_t iDisplayFilter = 0x2627FF;
    uint32_t iGridCellCount = 20;
    float fGridCellSize = 1.0f;
    float fClipDistance = 10.0f;
    uint32_t iSkylightColor = 0;
    unsigned iUseAO = 0;
    unsigned iAOQuality = 50;
    float fAOSurfaceOffset = 0.01f;
    float fAODistance = 10.0f;
    unsigned iAODistanceAttenuation = 0;
    unsigned aLightmap[6] = {5, 1, 2, 1, 3, 0}; // resolution .. blur use
    float fLightmapSurfaceOffset = 0.01f;
    float fAOAmount = 0.5f;
    float fTerrainAOAmount = 0.0f;
    float fTerrainAODistance = 10.0f;
    unsigned iDefaultLayer = 0;
    // Matches what construction leaves behind: one unnamed layer in the first colour of the
    // series, with no flags and no members.
    std::vector<LayerRecord> aLayers = {{"", 0x575757FF, 0, {}}};
    unsigned iBackfaceRayCasting = 1;
    unsigned iAveragedNormals = 1;

    // Builds the section front to back. Each version's fields follow those of the version before,
    // so an early return after a group gives exactly the older layout. The terrain pair is the
    // exception: from version 7 on it sits in front of the layer table, not at the end.
    std::string Bytes() const
    {
        std::string s = U8(iVersion) + U32(iSelectionFilter) + U32(iDisplayFilter);
        if (iVersion < 1) return s;
        s += U32(iGridCellCount) + F32(fGridCellSize);
        if (iVersion < 2) return s;
        s += F32(fClipDistance) + U32(iSkylightColor) + U8(iUseAO) + U16(iAOQuality) + F32(fAOSurfaceOffset) +
             F32(fAODistance) + U8(iAODistanceAttenuation);
        for (unsigned i : aLightmap) s += U8(i);
        if (iVersion < 3) return s;
        s += F32(fLightmapSurfaceOffset);
        if (iVersion < 4) return s;
        s += F32(fAOAmount);
        if (iVersion < 5) return s;
        // Versions 5 and 6 go from the AO amount straight to the default layer; version 7 puts
        // eight bytes in between. A reader that ignored this would take terrain bytes for the
        // layer index and count.
        if (iVersion >= 7) s += F32(fTerrainAOAmount) + F32(fTerrainAODistance);
        // The default layer and the layer count take two bytes each, while the member count of a
        // record takes four. The damaged sections rely on these widths when they replace the
        // count.
        s += U16(iDefaultLayer) + U16((unsigned)aLayers.size());
        for (const LayerRecord& o : aLayers)
        {
            s += Str(o.sName) + U32(o.iColor) + U32(o.iFlags) + U32((uint32_t)o.aIDs.size());
            for (uint32_t i : o.aIDs) s += U32(i);
        }
        if (iVersion < 8) return s;
        s += U8(iBackfaceRayCasting);
        if (iVersion < 9) return s;
        return s + U8(iAveragedNormals);
    }
};

class SceneEditionLayersTest : public SceneTest
{
protected:
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }
    // The base set-up has to come first, because the manager is tied to pScene in both directions.
    void SetUp() override
    {
        SceneTest::SetUp();
        pManager = NewManager(pScene);
    }
    // The allocation hook goes first, so that nothing torn down here runs under a failure rule
    // that a test left installed. The managers go next, while their scenes still exist, and the
    // fixture's own scene goes last with the base class.
    void TearDown() override
    {
        SetMemoryFailureTest(nullptr);
        DropManager(pScene, pManager);
        if (pOtherScene)
        {
            DropManager(pOtherScene, pOtherManager);
            pOtherScene->Release();
        }
        SceneTest::TearDown();
    }

    // Links manager and scene both ways. The scene gets a plain pointer and the caller keeps
    // ownership, so the manager must be taken off the scene again before it is destroyed. A second
    // call for the same scene replaces the manager the scene points to without destroying the
    // former one.
    static std::unique_ptr<SceneEditionManager> NewManager(Scene* p)
    {
        std::unique_ptr<SceneEditionManager> pNew(new SceneEditionManager);
        pNew->SetScene(p);
        p->SetEditionManager(pNew.get());
        return pNew;
    }
    // Clears the scene's pointer before the manager is destroyed, so the scene never points to a
    // dead one. The scene is left without a manager afterwards; tests that put a temporary manager
    // on pScene set the fixture's manager again when they are done.
    static void DropManager(Scene* p, std::unique_ptr<SceneEditionManager>& pManagerOf)
    {
        p->SetEditionManager(nullptr);
        pManagerOf.reset();
    }

    // A second scene with a manager of its own.
    void MakeOtherScene()
    {
        pOtherScene = Scenes().GetScene(String("OtherScene"));
        ASSERT_NE(nullptr, pOtherScene);
        pOtherManager = NewManager(pOtherScene);
    }
    // An object of the other scene under the identifier.
    Object* AddOtherObject(uint32 iID)
    {
        // The identifier is given explicitly so that the object can be the counterpart of one in
        // the first scene. The creating reference is released once the scene has the object, so
        // the returned pointer is borrowed and valid only as long as the scene keeps the object.
        Object* p = NewObject(0, Vector3(0, 0, 0), iID);
        EXPECT_TRUE(pOtherScene->AddObject(p, false));
        p->Release();
        return p;
    }

    std::vector<Object*> AddObjects(uint32 n)
    {
        std::vector<Object*> a;
        for (uint32 i = 0; i < n; i++) a.push_back(AddObject(0));
        return a;
    }
    // Layers up to the count, with the indices they got.
    void AddLayersUpTo(SceneEditionManager& o, uint32 n)
    {
        while (o.GetLayerCount() < n)
        {
            // Starts at a value unlike the small indices most tests expect, so an AddLayer that
            // reports success without writing the index is noticed. New layers are appended: the
            // index must be the new count less one.
            uint16 i = 0xABCD;
            ASSERT_TRUE(o.AddLayer(i));
            ASSERT_EQ(o.GetLayerCount() - 1u, i);
        }
    }

    // Gives the manager's side of the membership, in list order. LayerOf gives the object's side.
    // The two are stored separately and can differ on purpose, for example after Copy or while an
    // object waits for deletion, so tests check both.
    static std::vector<Object*> Members(const SceneEditionManager& o, uint16 iLayer)
    {
        std::vector<Object*> a;
        for (uint32 i = 0; i < o.GetLayerObjectCount(iLayer); i++) a.push_back(o.GetLayerObjectAt(iLayer, i));
        return a;
    }
    // Reads the index directly from the edition data, which must exist. The manager's
    // GetObjectLayer instead answers the default layer for an object without edition data.
    static uint16 LayerOf(const Object* p) { return p->GetEditionData()->GetLayer(); }

    // Loads the bytes from a file into the manager; the cursor where the
    // load left it goes to *pCursor.
    static bool LoadSection(SceneEditionManager& o, const std::string& sBytes, uint32* pCursor = nullptr)
    {
        QelTest::TempTree oTree;
        oTree.Write("section", sBytes);
        // An EXPECT is used for opening because the function returns a value, and the ASSERT
        // macros can only return from void functions. The cursor is read before Close, while the
        // file still has a position to report.
        File oFile;
        EXPECT_TRUE(oFile.OpenForLoad(oTree.Path("section").c_str(), true));
        const bool b = o.Load(oFile);
        if (pCursor) *pCursor = oFile.GetCursor();
        oFile.Close();
        return b;
    }
    static std::string Saved(SceneEditionManager& o) { return QelTest::SavedBytes(o); }

    std::unique_ptr<SceneEditionManager> pManager;
    Scene* pOtherScene = nullptr;
    std::unique_ptr<SceneEditionManager> pOtherManager;
};

TEST_F(SceneEditionLayersTest, NewLayersTakeTheColourSeriesAndKeepTheirContentAsTheArrayGrows)
{
    // The table has a pattern: each group of four is the group before with 0x23 added to green and
    // 0x33 to blue, wrapping within the byte. The second colour's green runs CC, EF, then 12,
    // since 0xCC + 0x46 = 0x112. Red stays 57.
    static const uint32 kColors[12] = {0x575757FF, 0x57CC57FF, 0x5757CCFF, 0x575700FF,
                                       0x577A8AFF, 0x57EF8AFF, 0x577AFFFF, 0x577A33FF,
                                       0x579DBDFF, 0x5712BDFF, 0x579D32FF, 0x579D66FF};
    SceneEditionManager& o = *pManager;
    ASSERT_EQ(1, o.GetLayerCount()) << "construction makes the default layer";
    EXPECT_EQ(0, o.GetDefaultLayer());
    EXPECT_EQ(0u, o.GetLayerName(0).GetCharCount());
    // Names set before each growth must survive the layers' moves.
    for (uint32 i = 1; i < 12; i++)
    {
        ASSERT_TRUE(o.SetLayerName((uint16)(i - 1), String(std::to_string(i - 1).c_str())));
        AddLayersUpTo(o, i + 1);
    }
    for (uint16 i = 0; i < 12; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(kColors[i], o.GetLayerColor(i).iRGBA);
        EXPECT_FALSE(o.GetLayerHide(i));
        EXPECT_FALSE(o.GetLayerFreeze(i));
        EXPECT_EQ(0u, o.GetLayerObjectCount(i));
        // The loop above names layer i - 1 just before layer i is added, so the twelfth layer
        // never gets a name and is left out of this check.
        if (i < 11)
        {
            EXPECT_EQ(String(std::to_string(i).c_str()), o.GetLayerName(i));
        }
    }
}

TEST_F(SceneEditionLayersTest, ALayerThatFindsNoStorageChangesNothing)
{
    SceneEditionManager& o = *pManager;
    AddLayersUpTo(o, 4); // a full first block: the next layer needs new storage
    // Fails just those requests big enough for eight layers. With four layers in place the next
    // one makes the array grow to at least that size, while smaller allocations still succeed.
    SetMemoryFailureTest([](uint32 iSize, uint8, const char*, uint32)
                         { return iSize >= 8 * sizeof(SceneEditionManager::Layer); });
    uint16 i = 77;
    const bool bAdded = o.AddLayer(i);
    // The hook is removed before the checks, so the failure rule covers the one AddLayer call and
    // nothing after it.
    SetMemoryFailureTest(nullptr);
    EXPECT_FALSE(bAdded);
    EXPECT_EQ(77, i);
    EXPECT_EQ(4, o.GetLayerCount());
}

TEST_F(SceneEditionLayersTest, ColoursAreMadeOpaqueAndKeptAwayFromBlackAndWhite)
{
    struct Case
    {
        uint32 iIn, iOut;
        const char* pWhat;
    };
    // Two rules are checked at once. Alpha always ends as FF, and a lightness below 15 or above
    // 220 moves the colour by 0x10 per channel, away from the near end: 0F becomes 1F, EC becomes
    // DC. The pairs 0F/10 and EB/EC sit on both sides of the limits. Saturated colours show that
    // lightness counts, not a single channel at 00 or FF.
    static const Case kCases[] = {
        {0x000000FF, 0x101010FF, "opaque black, L 0: lightened"},
        {0x0F0F0FFF, 0x1F1F1FFF, "grey of L 14: lightened"},
        {0x101010FF, 0x101010FF, "grey of L 15: kept"},
        {0xEBEBEBFF, 0xEBEBEBFF, "grey of L 220: kept"},
        {0xECECECFF, 0xDCDCDCFF, "grey of L 221: darkened"},
        {0xFFFFFFFF, 0xEFEFEFFF, "white: darkened"},
        {0x80808080, 0x808080FF, "half-transparent mid grey: only opaque"},
        {0xFF000080, 0xFF0000FF, "half-transparent red: only opaque"},
        {0x00000000, 0x101010FF, "transparent black: opaque and lightened"},
        {0xFF8000FF, 0xFF8000FF, "saturated orange, L 120: kept"},
    };
    SceneEditionManager& o = *pManager;
    for (const Case& c : kCases)
    {
        EXPECT_TRUE(o.SetLayerColor(0, GFXColor(c.iIn)));
        EXPECT_EQ(c.iOut, o.GetLayerColor(0).iRGBA) << c.pWhat;
    }
}

TEST_F(SceneEditionLayersTest, IndicesNamingNoLayerGetNeutralAnswersAndChangeNothing)
{
    SceneEditionManager& o = *pManager;
    AddLayersUpTo(o, 2);
    Object* p = AddObject(0);
    ASSERT_TRUE(o.SetObjectLayer(p, 1));
    // The saved section holds names, colours, flags, member identifiers and the default layer, so
    // comparing it before and after catches a change to any of them, even one the getters in the
    // loop don't look at.
    const std::string sBefore = Saved(o);
    // With two layers, 2 is the first index out of range, and 0xFFFF is the largest the type can
    // hold and also the edition data's mark for no layer.
    for (uint16 i : {(uint16)2, (uint16)0xFFFF})
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(o.SetLayerName(i, String("x")));
        EXPECT_FALSE(o.SetLayerColor(i, GFXColor(0x123456FF)));
        EXPECT_FALSE(o.SetLayerHide(i, true));
        EXPECT_FALSE(o.SetLayerFreeze(i, true));
        EXPECT_EQ(0u, o.GetLayerName(i).GetCharCount());
        EXPECT_EQ(0x808080FFu, o.GetLayerColor(i).iRGBA);
        EXPECT_FALSE(o.GetLayerHide(i));
        EXPECT_FALSE(o.GetLayerFreeze(i));
        EXPECT_EQ(0u, o.GetLayerObjectCount(i));
        EXPECT_EQ(nullptr, o.GetLayerObjectAt(i, 0));
        o.RemoveLayer(i);
        // The bad index is tried in both positions, each time with a real layer as the partner,
        // since a check of one argument alone would let the other through.
        o.SwapLayers(0, i);
        o.SwapLayers(i, 1);
    }
    EXPECT_EQ(nullptr, o.GetLayerObjectAt(1, 1)) << "past the members of a real layer";
    EXPECT_EQ(p, o.GetLayerObjectAt(1, 0));
    EXPECT_EQ(sBefore, Saved(o));
    EXPECT_EQ(1, LayerOf(p));

    // Hide and freeze are separate bits of the flags.
    EXPECT_TRUE(o.SetLayerFreeze(1, true));
    EXPECT_TRUE(o.SetLayerHide(1, true));
    EXPECT_TRUE(o.SetLayerHide(1, false));
    EXPECT_FALSE(o.GetLayerHide(1));
    EXPECT_TRUE(o.GetLayerFreeze(1));
}

// Membership lives in two places, the layer's list and the index in the object's edition data.
// SetObjectLayer must move both together, must not add a second entry when the layer is already
// the current one, and appends to the end of the new list.
TEST_F(SceneEditionLayersTest, SetObjectLayerKeepsTheListsAndTheIndicesInStep)
{
    SceneEditionManager& o = *pManager;
    AddLayersUpTo(o, 3);
    std::vector<Object*> a = AddObjects(3);
    EXPECT_EQ(ObjectEditionData::kNoLayer, LayerOf(a[0]));
    for (Object* p : a) ASSERT_TRUE(o.SetObjectLayer(p, 1));
    EXPECT_EQ(a, Members(o, 1));

    EXPECT_TRUE(o.SetObjectLayer(a[0], 1)) << "the current layer";
    EXPECT_EQ(a, Members(o, 1)) << "no second entry";

    EXPECT_TRUE(o.SetObjectLayer(a[1], 2));
    EXPECT_EQ((std::vector<Object*>{a[0], a[2]}), Members(o, 1));
    EXPECT_EQ((std::vector<Object*>{a[1]}), Members(o, 2));

    // An index beyond the layers is accepted: the object leaves its old list, keeps 9 as its index
    // and is in no list. The later move to layer 0 shows that such an object can be brought back,
    // although there is no old list to take it from.
    EXPECT_TRUE(o.SetObjectLayer(a[0], 9)) << "an index naming no layer";
    EXPECT_EQ(9, LayerOf(a[0]));
    EXPECT_EQ((std::vector<Object*>{a[2]}), Members(o, 1));
    EXPECT_EQ(9, o.GetObjectLayer(a[0]));
    EXPECT_TRUE(o.SetObjectLayer(a[0], 0));
    EXPECT_EQ((std::vector<Object*>{a[0]}), Members(o, 0));

    o.SetDefaultLayer(2);
    EXPECT_FALSE(o.SetObjectLayer(nullptr, 1));
    EXPECT_EQ(2, o.GetObjectLayer(nullptr)) << "the default layer";
    Object* pBare = AddObject(0);
    // Without edition data there is nowhere to store an index, so setting is refused and reading
    // falls back to the default layer, just as for a null object.
    pBare->DestroyEditionData();
    EXPECT_FALSE(o.SetObjectLayer(pBare, 1));
    EXPECT_EQ(2, o.GetObjectLayer(pBare));
    EXPECT_EQ(1u, o.GetLayerObjectCount(1));
}

// Object a[i] starts in layer i and each layer is named after its first index, so names and
// members show where a layer went after removals and the swap.
TEST_F(SceneEditionLayersTest, RemovingALayerHandsItsMembersToTheDefaultLayerAndRenumbers)
{
    SceneEditionManager& o = *pManager;
    AddLayersUpTo(o, 5);
    for (uint16 i = 0; i < 5; i++) o.SetLayerName(i, String(std::to_string(i).c_str()));
    std::vector<Object*> a = AddObjects(5);
    for (uint16 i = 0; i < 5; i++) ASSERT_TRUE(o.SetObjectLayer(a[i], i));
    o.SetDefaultLayer(3);

    o.RemoveLayer(3);
    EXPECT_EQ(5, o.GetLayerCount()) << "the default layer stays";

    // Layers 0, 2, 3, 4 move up to indices 0 to 3. The default layer, formerly 3, is now 2 and its
    // index must follow it. The removed layer's member a[1] is appended there behind a[3], and the
    // indices of a[2], a[3] and a[4] each drop by one.
    o.RemoveLayer(1); // below the default layer
    ASSERT_EQ(4, o.GetLayerCount());
    EXPECT_EQ(2, o.GetDefaultLayer());
    EXPECT_EQ(String("3"), o.GetLayerName(2));
    EXPECT_EQ((std::vector<Object*>{a[3], a[1]}), Members(o, 2));
    EXPECT_EQ((std::vector<Object*>{a[4]}), Members(o, 3));
    EXPECT_EQ(
        (std::vector<uint16>{0, 2, 1, 2, 3}),
        (std::vector<uint16>{LayerOf(a[0]), LayerOf(a[1]), LayerOf(a[2]), LayerOf(a[3]), LayerOf(a[4])}))
        << "every layer from the removed one on renumbered";

    o.RemoveLayer(3); // above the default layer
    EXPECT_EQ(2, o.GetDefaultLayer());
    EXPECT_EQ((std::vector<Object*>{a[3], a[1], a[4]}), Members(o, 2));
    EXPECT_EQ(2, LayerOf(a[4]));

    // A swap exchanges the records and renumbers their members; the default
    // index keeps naming its slot.
    o.SwapLayers(0, 2);
    EXPECT_EQ(2, o.GetDefaultLayer());
    EXPECT_EQ(String("3"), o.GetLayerName(0));
    EXPECT_EQ(String("0"), o.GetLayerName(2));
    EXPECT_EQ((std::vector<Object*>{a[3], a[1], a[4]}), Members(o, 0));
    EXPECT_EQ((std::vector<Object*>{a[0]}), Members(o, 2));
    EXPECT_EQ(0, LayerOf(a[1]));
    EXPECT_EQ(2, LayerOf(a[0]));
}

TEST_F(SceneEditionLayersTest, RemoveAllLayersLeavesTheDefaultLayerAsLayerZeroWithEveryMember)
{
    SceneEditionManager& o = *pManager;
    AddLayersUpTo(o, 4);
    o.SetLayerName(2, String("kept"));
    o.SetLayerFreeze(2, true);
    std::vector<Object*> a = AddObjects(4);
    for (uint16 i = 0; i < 4; i++) ASSERT_TRUE(o.SetObjectLayer(a[i], i));
    o.SetDefaultLayer(2);
    // Layer 2 is the default, so it survives with its name and flags and becomes index 0. Its own
    // member a[2] stays at the front, and those of the removed layers follow in the order of their
    // old layers: a[0], a[1], a[3].
    o.RemoveAllLayers();
    ASSERT_EQ(1, o.GetLayerCount());
    EXPECT_EQ(0, o.GetDefaultLayer());
    EXPECT_EQ(String("kept"), o.GetLayerName(0));
    EXPECT_TRUE(o.GetLayerFreeze(0));
    EXPECT_EQ((std::vector<Object*>{a[2], a[0], a[1], a[3]}), Members(o, 0));
    for (Object* p : a) EXPECT_EQ(0, LayerOf(p));
}

TEST_F(SceneEditionLayersTest, ADefaultIndexNamingNoLayerTakesNoMembers)
{
    SceneEditionManager& o = *pManager;
    AddLayersUpTo(o, 3);
    std::vector<Object*> a = AddObjects(3);
    for (uint16 i = 0; i < 3; i++) ASSERT_TRUE(o.SetObjectLayer(a[i], i));
    o.SetDefaultLayer(7);
    EXPECT_EQ(7, o.GetDefaultLayer()) << "stored as given";
    // The member of the removed layer receives the default index as it is at that moment, 7, and
    // only then does the default drop to 6, because the removed layer lay below it. No list takes
    // the object, since there is no layer 7.
    o.RemoveLayer(1);
    EXPECT_EQ(6, o.GetDefaultLayer());
    EXPECT_EQ(7, LayerOf(a[1])) << "the member takes the index all the same";
    EXPECT_EQ((std::vector<Object*>{a[0]}), Members(o, 0));
    EXPECT_EQ((std::vector<Object*>{a[2]}), Members(o, 1));
    // The default, 6, names neither of the two layers left, so no layer is protected by it. Layer
    // 0 goes first and leaves a[0] with index 6; the remaining layer is kept, because the manager
    // must not end up without one, and the default then becomes 0.
    o.RemoveAllLayers();
    EXPECT_EQ(1, o.GetLayerCount());
    EXPECT_EQ(0, o.GetDefaultLayer());
    EXPECT_EQ((std::vector<Object*>{a[2]}), Members(o, 0)) << "the last layer stays";
    EXPECT_EQ(0, LayerOf(a[2]));
    EXPECT_EQ(6, LayerOf(a[0])) << "the default index when its layer went";
}

//------------------------------------------------------------------------------
// The persistent section
//------------------------------------------------------------------------------

TEST_F(SceneEditionLayersTest, ANewManagerSavesItsSettingsAndOneEmptyLayerIn81Bytes)
{
    // The 81 bytes are 63 of settings, including the default layer and the layer count, then 16
    // for the empty layer (name length, colour, flags and member count, four each) and the two
    // flags of versions 8 and 9. That is why the layer record starts at offset 63.
    const std::string s = Saved(*pManager);
    EXPECT_EQ(81u, s.size());
    EXPECT_EQ(SectionBytes().Bytes(), s);
    EXPECT_EQ(std::string("\0\0\0\0\xFF\x57\x57\x57\0\0\0\0\0\0\0\0\x01\x01", 18), s.substr(63))
        << "the layer record, the colour alpha first, then the two trailing flags";
}

// One fully changed set of values is written in each layout and loaded into a fresh manager.
// Saving that manager in the newest layout then shows both that the fields of the version arrived
// and that the later ones kept their defaults.
TEST_F(SceneEditionLayersTest, EachVersionReadsItsOwnFieldsAndStopsThere)
{
    std::vector<Object*> a = AddObjects(2);
    // Every field away from what a new manager holds.
    SectionBytes oWritten;
    oWritten.iSelectionFilter = 14;
    oWritten.iDisplayFilter = 0x11;
    oWritten.iGridCellCount = 7;
    oWritten.fGridCellSize = 2.5f;
    oWritten.fClipDistance = 33.0f;
    oWritten.iSkylightColor = 0x10203040;
    oWritten.iUseAO = 1;
    oWritten.iAOQuality = 777;
    oWritten.fAOSurfaceOffset = 0.25f;
    oWritten.fAODistance = 44.0f;
    oWritten.iAODistanceAttenuation = 1;
    const unsigned aLightmap[6] = {9, 0, 4, 0, 6, 1};
    std::copy(aLightmap, aLightmap + 6, oWritten.aLightmap);
    oWritten.fLightmapSurfaceOffset = 0.5f;
    oWritten.fAOAmount = 0.75f;
    oWritten.fTerrainAOAmount = 0.125f;
    oWritten.fTerrainAODistance = 55.0f;
    oWritten.iDefaultLayer = 1;
    // The identifier 999 belongs to no object of the scene and must vanish on loading. The first
    // colour is too dark and the second not opaque, so both come back normalised, while the flags
    // are kept as they are.
    oWritten.aLayers = {{"Base", 0x000000FF, 0x6, {a[0]->GetID(), 999}},
                        {"Top", 0x3366CC80, 0x1, {a[1]->GetID()}}};
    oWritten.iBackfaceRayCasting = 0;
    oWritten.iAveragedNormals = 0;

    for (unsigned iVersion : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 200u})
    {
        SCOPED_TRACE(iVersion);
        SectionBytes oData = oWritten;
        oData.iVersion = iVersion;
        const std::string sData = oData.Bytes();
        // A version newer than the manager knows is read like version 9. Bytes() also writes every
        // field for 200, so the layouts agree.
        const unsigned v = iVersion > 9 ? 9 : iVersion;

        // What the manager holds after the load, saved as the newest version.
        SectionBytes oHeld;
        oHeld.iDisplayFilter = 0x11 | 0x200000;
        oHeld.iSelectionFilter = 0; // 14 comes back 0
        if (v >= 1)
        {
            oHeld.iGridCellCount = 7;
            oHeld.fGridCellSize = 2.5f;
        }
        if (v >= 2)
        {
            oHeld.fClipDistance = 33.0f;
            oHeld.iSkylightColor = 0x10203040;
            oHeld.iUseAO = 1;
            oHeld.iAOQuality = 777;
            oHeld.fAOSurfaceOffset = 0.25f;
            oHeld.fAODistance = 44.0f;
            oHeld.iAODistanceAttenuation = 1;
            std::copy(aLightmap, aLightmap + 6, oHeld.aLightmap);
        }
        if (v >= 3) oHeld.fLightmapSurfaceOffset = 0.5f;
        if (v >= 4) oHeld.fAOAmount = 0.75f;
        if (v >= 7)
        {
            oHeld.fTerrainAOAmount = 0.125f;
            oHeld.fTerrainAODistance = 55.0f;
        }
        if (v >= 5)
        {
            oHeld.iDefaultLayer = 1;
            oHeld.aLayers = {{"Base", 0x101010FF, 0x6, {a[0]->GetID()}},
                             {"Top", 0x3366CCFF, 0x1, {a[1]->GetID()}}};
        }
        if (v >= 8) oHeld.iBackfaceRayCasting = 0;
        if (v >= 9) oHeld.iAveragedNormals = 0;

        std::unique_ptr<SceneEditionManager> pLoaded = NewManager(pScene);
        uint32 iCursor = 0;
        // The four extra bytes give a load that reads too far something to consume, so it would
        // show in the cursor instead of stopping unnoticed at the end of the file.
        EXPECT_TRUE(LoadSection(*pLoaded, sData + "\xEE\xEE\xEE\xEE", &iCursor));
        EXPECT_EQ(sData.size(), iCursor) << "the load stops after the version's last field";
        EXPECT_EQ(oHeld.Bytes(), Saved(*pLoaded));
        const uint16 iExpected = v >= 5 ? 1 : ObjectEditionData::kNoLayer;
        EXPECT_EQ(iExpected, LayerOf(a[1])) << "a loaded member carries its layer";
        DropManager(pScene, pLoaded);
        // The objects outlive each manager and keep the index it gave them. Without this reset, a
        // version that loads no layers would find the index of the round before, and a version
        // that does would pass without having set anything.
        for (Object* p : a) p->GetEditionData()->SetLayer(ObjectEditionData::kNoLayer);
    }
    // Dropping the last temporary manager left the scene without one.
    pScene->SetEditionManager(pManager.get());
}

// The exact round trip depends on values that loading leaves alone: the display filter contains
// bit 0x200000, the colours are opaque and neither too dark nor too light, and every identifier
// names an object of the scene. Unusual numbers elsewhere, such as a negative cell size or flags
// with all bits set, must pass through unchecked.
TEST_F(SceneEditionLayersTest, TheNewestVersionLoadsAndSavesByteForByte)
{
    std::vector<Object*> a = AddObjects(3);
    SectionBytes oData;
    oData.iSelectionFilter = 5;
    oData.iDisplayFilter = 0xA00001;
    oData.iGridCellCount = 0xFFFFFFFF;
    oData.fGridCellSize = -3.0f;
    oData.iSkylightColor = 0xFF00FF80;
    oData.iAOQuality = 0xFFFF;
    oData.iUseAO = 2; // any byte is kept
    oData.iDefaultLayer = 2;
    oData.aLayers = {{"één", 0x201030FF, 0xFFFFFFFF, {a[2]->GetID(), a[0]->GetID()}},
                     {"", 0x575757FF, 0, {}},
                     {"Props", 0xABCDEFFF, 0x2, {a[1]->GetID()}}};
    oData.iBackfaceRayCasting = 0;
    oData.iAveragedNormals = 7;
    const std::string s = oData.Bytes();
    ASSERT_TRUE(LoadSection(*pManager, s));
    EXPECT_EQ(s, Saved(*pManager));
    EXPECT_TRUE(pManager->GetLayerHide(0));
    // This layer's flags are 0x2 alone, which ties that bit to freezing.
    EXPECT_TRUE(pManager->GetLayerFreeze(2));
    EXPECT_EQ((std::vector<Object*>{a[2], a[0]}), Members(*pManager, 0));
}

TEST_F(SceneEditionLayersTest, SavingClearingAndLoadingRestoresLayersOfAHundredObjects)
{
    SceneEditionManager& o = *pManager;
    std::vector<Object*> a = AddObjects(100);
    AddLayersUpTo(o, 5);
    static const uint32 kColors[5] = {0x000000FF, 0x3366CC80, 0xFFFFFFFF, 0x804020FF, 0x11223344};
    // Set colours are normalised, and loaded ones again: white, darkened
    // to a lightness of 224 when set, is darkened once more.
    static const uint32 kLoadedColors[5] = {0x101010FF, 0x3366CCFF, 0xDFDFDFFF, 0x804020FF, 0x112233FF};
    for (uint16 i = 0; i < 5; i++)
    {
        o.SetLayerName(i, String(("Layer " + std::to_string(i)).c_str()));
        o.SetLayerColor(i, GFXColor(kColors[i]));
        o.SetLayerHide(i, (i & 1) != 0);
        o.SetLayerFreeze(i, (i & 2) != 0);
    }
    // Spreads the objects evenly, 20 to a layer: i = 0, 1, 2, 3, 4 go to layers 0, 2, 4, 1, 3, and
    // the pattern repeats every five objects.
    for (uint32 i = 0; i < 100; i++) ASSERT_TRUE(o.SetObjectLayer(a[i], (uint16)((i * 7) % 5)));
    o.SetDefaultLayer(0);
    o.SetSelectionFilter(SceneEditionManager::kSelectionFilterMeshFaces);
    std::vector<std::vector<Object*>> aBefore;
    for (uint16 i = 0; i < 5; i++) aBefore.push_back(Members(o, i));
    const std::string sSaved = Saved(o);

    // Clear takes the layers down to one but doesn't drop their members: all 100 objects gather in
    // the remaining layer. The load below therefore has to move objects out of a list, not just
    // fill empty ones.
    o.Clear();
    ASSERT_EQ(1, o.GetLayerCount());
    ASSERT_EQ(100u, o.GetLayerObjectCount(0));
    // Ten objects leave the scene for good before the load.
    for (uint32 i = 0; i < 100; i += 10) ASSERT_TRUE(o.SetObjectAsToBeDeleted(a[i]));
    // From here every tenth pointer in a refers to a freed object and may only be compared. Since
    // i * 7 is a multiple of 5 for these, all ten were in layer 0, whose expected list shrinks
    // from 20 to 10 while the others stay whole.
    o.ReleaseToBeDeletedObjects();
    for (auto& aMembers : aBefore)
        for (uint32 i = 0; i < 100; i += 10)
            aMembers.erase(std::remove(aMembers.begin(), aMembers.end(), a[i]), aMembers.end());

    // A value unlike both the saved one and the expected one, so the check after the load can't
    // pass on a filter that was simply left alone.
    o.SetSelectionFilter(SceneEditionManager::kSelectionFilterLights);
    ASSERT_TRUE(LoadSection(o, sSaved));
    EXPECT_EQ(SceneEditionManager::kSelectionFilterAll, o.GetSelectionFilter())
        << "faces are saved as all objects";
    ASSERT_EQ(5, o.GetLayerCount());
    for (uint16 i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(String(("Layer " + std::to_string(i)).c_str()), o.GetLayerName(i));
        EXPECT_EQ(kLoadedColors[i], o.GetLayerColor(i).iRGBA);
        EXPECT_EQ((i & 1) != 0, o.GetLayerHide(i));
        EXPECT_EQ((i & 2) != 0, o.GetLayerFreeze(i));
        EXPECT_EQ(aBefore[i], Members(o, i));
        for (Object* p : Members(o, i)) EXPECT_EQ(i, LayerOf(p));
    }
}

// Setting an object to the layer it already carries normally adds no entry. A load into a new
// manager must not take that shortcut: the indices already match, yet the lists are empty and have
// to be filled, or the next save would lose the members.
TEST_F(SceneEditionLayersTest, ANewManagerLoadsTheMembersWhoseIndicesAlreadyNameTheirLayer)
{
    std::vector<Object*> a = AddObjects(4);
    AddLayersUpTo(*pManager, 2);
    for (Object* p : a) ASSERT_TRUE(pManager->SetObjectLayer(p, 1));
    ASSERT_TRUE(pManager->SetObjectLayer(a[0], 0));
    ASSERT_TRUE(pManager->SetObjectLayer(a[1], 0));
    const std::string sSaved = Saved(*pManager);
    const std::vector<Object*> aFirst = Members(*pManager, 0);
    ASSERT_EQ(2u, aFirst.size());

    // The next manager of the scene starts with empty lists, while the
    // objects still carry the indices the former left them.
    DropManager(pScene, pManager);
    pManager = NewManager(pScene);
    ASSERT_TRUE(LoadSection(*pManager, sSaved));
    EXPECT_EQ(aFirst, Members(*pManager, 0));
    EXPECT_EQ((std::vector<Object*>{a[2], a[3]}), Members(*pManager, 1));
    EXPECT_EQ(sSaved, Saved(*pManager)) << "and its save lists them again";
}

TEST_F(SceneEditionLayersTest, DamagedSectionsFailTheLoadWithoutRunningAway)
{
    SectionBytes oHeader;
    oHeader.iVersion = 5;
    oHeader.aLayers = {};
    const std::string sNoLayers = oHeader.Bytes(); // ends with the layer count 0
    // Cuts off the two-byte layer count, so that each case can append a count of its own and
    // whatever records are to follow it.
    const std::string sBefore = sNoLayers.substr(0, sNoLayers.size() - 2);
    std::string s30(30, '\x01');
    struct Case
    {
        std::string sBytes;
        const char* pWhat;
    };
    // Counts and lengths here promise more than the data holds, and the load must notice that
    // instead of trusting them for loops or storage. The cut at 20 bytes leaves three of the four
    // bytes of the clip distance, as the fields before it take 17; the cut at 80 removes the very
    // last byte of a full section.
    const Case kCases[] = {
        {sBefore + U16(1) + Str("") + U32(0x575757FF) + U32(0) + U32(0xFFFFFFFF) + s30,
         "2^32-1 members in 30 bytes"},
        {sBefore + U16(0xFFFF) + std::string(64, '\0'), "65535 layers in 64 bytes"},
        {sBefore + U16(2) + Str("") + U32(0x575757FF) + U32(0) + U32(0) + Str("") + U32(0),
         "a record cut short"},
        {sBefore + U16(1) + U32(1000) + "abc" + std::string(16, '\0'), "a name longer than the data"},
        {SectionBytes().Bytes().substr(0, 20), "settings cut short"},
        {SectionBytes().Bytes().substr(0, 80), "the last flag missing"},
        {std::string("\x09", 1), "the version alone"},
    };
    for (const Case& c : kCases)
    {
        std::unique_ptr<SceneEditionManager> p = NewManager(pScene);
        EXPECT_FALSE(LoadSection(*p, c.sBytes)) << c.pWhat;
        // A failed load may leave a layer it had already begun, but not a long run of them. The 64
        // zero bytes of the second case would make four whole empty records of 16 bytes, so even
        // those must not all become layers.
        EXPECT_GE(2, p->GetLayerCount()) << c.pWhat;
        DropManager(pScene, p);
    }
    pScene->SetEditionManager(pManager.get());
    EXPECT_TRUE(LoadSection(*pManager, sNoLayers)) << "no layers at all is whole";

    // Without a scene the members are passed over.
    Object* p = AddObject(0);
    SectionBytes oMembers;
    oMembers.aLayers = {{"", 0x575757FF, 0, {p->GetID()}}};
    // This manager is never given a scene, so it has nowhere to look up an identifier. The load
    // still has to step over the member list and succeed, and the object, which exists in pScene,
    // must keep its index.
    SceneEditionManager oUnlinked;
    EXPECT_TRUE(LoadSection(oUnlinked, oMembers.Bytes()));
    EXPECT_EQ(0u, oUnlinked.GetLayerObjectCount(0));
    EXPECT_EQ(ObjectEditionData::kNoLayer, LayerOf(p));
}

TEST_F(SceneEditionLayersTest, ARecordWhoseLayerCannotBeMadeIsReadAndDropped)
{
    SceneEditionManager& o = *pManager;
    std::vector<Object*> a = AddObjects(3);
    // Fills the indices 0 to 0xFFFE, so that the manager cannot make another layer.
    AddLayersUpTo(o, 0xFFFF); // every index a layer may take
    uint16 i = 0;
    EXPECT_FALSE(o.AddLayer(i)) << "0xFFFF is the edition data's \"no layer\"";
    SectionBytes oData;
    oData.aLayers = {{"first", 0x575757FF, 0, {a[0]->GetID()}},
                     {"second", 0x575757FF, 0, {a[1]->GetID()}},
                     {"third", 0x575757FF, 0, {a[2]->GetID()}}};
    oData.iBackfaceRayCasting = 0;
    oData.iAveragedNormals = 0;
    const std::string s = oData.Bytes();
    uint32 iCursor = 0;
    // The first record goes into layer 0, which is there already. The other two need new layers
    // and get none, yet their names and member lists must still be read to the end; otherwise the
    // two flags behind them would be taken from the wrong place. Their objects keep the mark for
    // no layer.
    ASSERT_TRUE(LoadSection(o, s, &iCursor));
    EXPECT_EQ(s.size(), iCursor);
    EXPECT_EQ(String("first"), o.GetLayerName(0));
    EXPECT_EQ(0, LayerOf(a[0]));
    EXPECT_EQ(ObjectEditionData::kNoLayer, LayerOf(a[1]));
    EXPECT_EQ(ObjectEditionData::kNoLayer, LayerOf(a[2]));
    // Both flags were written as 0, unlike the 1 a new manager holds, so this tells a value that
    // was read from one that was left at its default.
    EXPECT_EQ(std::string(2, '\0'), Saved(o).substr(Saved(o).size() - 2))
        << "the trailing flags were read in step";
}

TEST_F(SceneEditionLayersTest, CopyFillsTheListsFromAnotherScenesObjectsOfTheSameIdentifiers)
{
    SceneEditionManager& o = *pManager;
    std::vector<Object*> a = AddObjects(4);
    AddLayersUpTo(o, 3);
    o.SetLayerName(1, String("one"));
    o.SetLayerHide(2, true);
    o.SetLayerColor(2, GFXColor(0x204060FF));
    ASSERT_TRUE(o.SetObjectLayer(a[0], 1));
    ASSERT_TRUE(o.SetObjectLayer(a[1], 2));
    ASSERT_TRUE(o.SetObjectLayer(a[2], 1));
    ASSERT_TRUE(o.SetObjectLayer(a[3], 0));
    o.SetDefaultLayer(1);
    ASSERT_TRUE(LoadSection(o,
                            []
                            {
                                SectionBytes oSettings;
                                // Version 4 ends before the layer table. Loading it changes the
                                // settings and leaves the layers and members built above in place,
                                // so Copy has both kinds of state to carry over.
                                oSettings.iVersion = 4;
                                oSettings.iGridCellCount = 3;
                                oSettings.fClipDistance = 99.0f;
                                oSettings.iAOQuality = 5;
                                return oSettings.Bytes();
                            }()));

    MakeOtherScene();
    std::vector<Object*> aOther;
    for (Object* p : a) aOther.push_back(AddOtherObject(p->GetID()));
    pOtherManager->SelectObject(aOther[1], true);
    // The members are matched by identifier, not by pointer: a[0] and a[2] in layer 1 become
    // aOther[0] and aOther[2]. Only the lists are filled; the objects' own indices stay as they
    // were, so after a Copy the lists and the indices disagree until something sets the layers.
    ASSERT_TRUE(pOtherManager->Copy(o));
    EXPECT_EQ(Saved(o), Saved(*pOtherManager)) << "the same settings, layers and member identifiers";
    EXPECT_EQ((std::vector<Object*>{aOther[0], aOther[2]}), Members(*pOtherManager, 1));
    EXPECT_EQ((std::vector<Object*>{aOther[1]}), Members(*pOtherManager, 2));
    for (Object* p : aOther) EXPECT_EQ(ObjectEditionData::kNoLayer, LayerOf(p)) << "indices are left alone";
    EXPECT_TRUE(pOtherManager->IsObjectSelected(aOther[1])) << "the selection stays";
    // Listed though its index names no layer, a deleted object still leaves.
    ASSERT_TRUE(pOtherManager->SetObjectAsToBeDeleted(aOther[0]));
    pOtherManager->ReleaseToBeDeletedObjects();
    EXPECT_EQ((std::vector<Object*>{aOther[2]}), Members(*pOtherManager, 1));

    // A member the other scene lacks adds no entry; copying into itself
    // changes nothing.
    DropManager(pOtherScene, pOtherManager);
    pOtherManager = NewManager(pOtherScene);
    // The counterpart of a[0] was freed above and that of a[2] goes now, so layer 1 is copied
    // without members while layer 2 still finds aOther[1].
    ASSERT_TRUE(pOtherScene->RemoveObject(aOther[2], true));
    ASSERT_TRUE(pOtherManager->Copy(o));
    EXPECT_EQ(0u, pOtherManager->GetLayerObjectCount(1)) << "both its members are gone from the other scene";
    EXPECT_EQ((std::vector<Object*>{aOther[1]}), Members(*pOtherManager, 2));
    const std::string sBefore = Saved(o);
    EXPECT_TRUE(o.Copy(o));
    EXPECT_EQ(sBefore, Saved(o));
}

TEST_F(SceneEditionLayersTest, AnObjectTakenOutOfTheSceneLeavesItsLayerListUntilRestored)
{
    SceneEditionManager& o = *pManager;
    AddLayersUpTo(o, 3);
    std::vector<Object*> a = AddObjects(2);
    Object* pGroup = AddObject(Object::kTypeGroup);
    // The group and its member are put in different layers below, so that deleting the group has
    // to reach a list other than its own.
    ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(a[1], true, 0));
    ASSERT_TRUE(o.SetObjectLayer(a[0], 1));
    ASSERT_TRUE(o.SetObjectLayer(pGroup, 1));
    ASSERT_TRUE(o.SetObjectLayer(a[1], 2));

    ASSERT_TRUE(o.SetObjectAsToBeDeleted(a[0]));
    EXPECT_EQ((std::vector<Object*>{pGroup}), Members(o, 1));
    EXPECT_EQ(1, LayerOf(a[0])) << "its index stays";
    // The index left on the object is what tells the restore which layer to return it to. It is
    // appended, so a[0] now stands behind the group instead of in front of it.
    EXPECT_EQ(a[0], o.RestoreLastToBeDeletedObject());
    EXPECT_EQ((std::vector<Object*>{pGroup, a[0]}), Members(o, 1));

    // A group takes its members with it.
    ASSERT_TRUE(o.SetObjectAsToBeDeleted(pGroup));
    EXPECT_EQ((std::vector<Object*>{a[0]}), Members(o, 1));
    EXPECT_EQ(0u, o.GetLayerObjectCount(2));
    o.ReleaseToBeDeletedObjects(); // frees the group and its member
    ASSERT_TRUE(o.SetObjectAsToBeDeleted(a[0]));
    o.ReleaseToBeDeletedObjects();
    for (uint16 i = 0; i < 3; i++) EXPECT_EQ(0u, o.GetLayerObjectCount(i));
    // Each unnamed, empty layer beyond the first adds a record of 16 bytes, giving 113 in all. A
    // released object still listed would add four more for its identifier.
    EXPECT_EQ(81u + 2 * 16, Saved(o).size()) << "three empty layers: no released member is saved";
    // Runs over the lists once more after all their former members are freed. Handing members over
    // writes to the objects, so this step too depends on the lists being empty.
    o.RemoveAllLayers();
}

} // namespace
