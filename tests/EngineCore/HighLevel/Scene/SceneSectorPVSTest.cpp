// Sector visibility sets: the set blocks, and their build over real shape
// objects with generated box meshes as occluders: two rooms either side of a
// solid wall, touching leaves, inner sectors, the computation area, scenes
// that make no sets, progress and cancel through a watcher of the progress
// callback, and the share of hidden leaf pairs.
#include "EngineCore/HighLevel/Scene/SectorTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Sectors;

namespace
{

TEST(SceneSectorPVSBlock, SetsHoldOneBitPerSectorLeastSignificantFirst)
{
    struct Case
    {
        uint32 n;
        bool bMade;
        uint32 iBytes;
    };
    const Case aCases[] = {{0, false, 0}, {7, false, 0}, {8, true, 1}, {9, true, 2}, {16, true, 2}, {17, true, 3}};
    for (const Case& c : aCases)
    {
        SceneSectorPVS o;
        EXPECT_EQ(c.bMade, o.Create(c.n)) << c.n;
        EXPECT_EQ(c.bMade, o.HasBlock()) << c.n;
        EXPECT_EQ(c.iBytes, o.GetByteCount()) << c.n;
        for (uint32 i = 0; i < c.iBytes; i++) EXPECT_EQ(0, o.GetBlock()[i]) << c.n;
    }

    SceneSectorPVS o;
    ASSERT_TRUE(o.Create(12));
    o.SetSectorVisible(0, true);
    o.SetSectorVisible(3, true);
    o.SetSectorVisible(9, true);
    o.SetSectorVisible(16, true);
    EXPECT_EQ(0x09, o.GetBlock()[0]);
    EXPECT_EQ(0x02, o.GetBlock()[1]);
    EXPECT_TRUE(o.IsSectorVisible(9));
    EXPECT_FALSE(o.IsSectorVisible(16)) << "past the block";
    o.SetSectorVisible(3, false);
    EXPECT_EQ(0x01, o.GetBlock()[0]);
    // A new block starts clear; a refused one leaves none.
    ASSERT_TRUE(o.Create(8));
    EXPECT_EQ(0, o.GetBlock()[0]);
    EXPECT_FALSE(o.Create(3));
    EXPECT_FALSE(o.HasBlock());
    o.SetSectorVisible(1, true);
    EXPECT_FALSE(o.IsSectorVisible(1));
}

// What the progress callback saw of the build: each new action with the
// value at that moment; it asks the build to stop at a given call.
struct Watcher
{
    static inline SceneSectorManager* pManager = nullptr;
    static inline std::vector<std::pair<std::string, uint32>> aActions;
    static inline int iCalls = 0;
    static inline int iStopAtCall = -1;

    static void Reset(SceneSectorManager* p, int iStop)
    {
        pManager = p;
        aActions.clear();
        iCalls = 0;
        iStopAtCall = iStop;
    }
    static void Notify()
    {
        String s;
        pManager->GetProgressAction(s);
        const std::string sAction = s.GetBuffer();
        if (aActions.empty() || aActions.back().first != sAction)
            aActions.push_back({sAction, pManager->GetProgressValue()});
        if (++iCalls == iStopAtCall) pManager->StopProgress();
    }
};

class SceneSectorPVSTest : public SectorTest
{
protected:
    void SetUp() override
    {
        SectorTest::SetUp();
        Math::SetRandomSeed(20261214);
        Manager().SetNotificationFunction(&Watcher::Notify);
        Watcher::Reset(&Manager(), -1);
    }
    void TearDown() override
    {
        if (pScene) Manager().SetNotificationFunction(nullptr);
        SectorTest::TearDown();
    }

    // Two rooms along x, -160..0 and 0..160, 40 high and deep, marked by
    // thin boxes at their far ends, and a solid wall at x = 0 (an occluder
    // unless told not to). Three levels cut x at 0, at -80 and 80, then at
    // -120, -40, 40 and 120: eight leaves of 40 x 40 x 40 in a row.
    Object* BuildRooms(bool bWallOccludes = true)
    {
        AddBox(Vector3(-160, -20, -20), Vector3(-159, 20, 20));
        AddBox(Vector3(159, -20, -20), Vector3(160, 20, 20));
        Object* pWall = AddBox(Vector3(-0.5f, -20, -20), Vector3(0.5f, 20, 20));
        if (bWallOccludes)
            Shape(pWall).GetMeshInstance()->iRenderingOptions |= GFXMeshInstance::kRenderingOptionSectorOccluder;
        Manager().SetMaxDepth(3);
        Manager().SetMinLeafSize(Vector3(1, 1, 1));
        return pWall;
    }
    // The leaf whose box spans x from x0 (the row's leaves are unique by it).
    uint32 LeafFrom(float x0) const
    {
        for (uint32 i = 0; i < Manager().GetSectorCount(); i++)
            if (At(i).IsLeaf() && At(i).oBox.oMin.x == x0) return i;
        ADD_FAILURE() << "no leaf from " << x0;
        return 0;
    }
    bool Sees(uint32 a, uint32 b) const { return Manager().GetSectorPVS(a)->IsSectorVisible(b); }
    uint32 SetCount() const
    {
        uint32 n = 0;
        for (uint32 i = 0; i < Manager().GetSectorCount(); i++) n += Manager().GetSectorPVS(i)->HasBlock();
        return n;
    }
};

TEST_F(SceneSectorPVSTest, ASolidWallHidesTheFarEndsOfTwoRooms)
{
    BuildRooms();
    ASSERT_TRUE(Manager().RebuildPVS());
    ASSERT_EQ(15u, Manager().GetSectorCount());
    EXPECT_NE(0u, Manager().GetFlags() & SceneSectorManager::kFlagPVSComputed);
    const float aRow[] = {-160, -120, -80, -40, 0, 40, 80, 120};
    uint32 aLeaves[8];
    for (int i = 0; i < 8; i++) aLeaves[i] = LeafFrom(aRow[i]);

    // Far ends across the wall, both ways.
    EXPECT_FALSE(Sees(aLeaves[0], aLeaves[7]));
    EXPECT_FALSE(Sees(aLeaves[7], aLeaves[0]));
    EXPECT_FALSE(Sees(aLeaves[1], aLeaves[6]));
    EXPECT_FALSE(Sees(aLeaves[2], aLeaves[5]));
    // Within one open room, 40 apart: their spheres do not touch, a sight
    // line is sampled and passes.
    EXPECT_TRUE(Sees(aLeaves[4], aLeaves[6]));
    EXPECT_TRUE(Sees(aLeaves[7], aLeaves[5]));
    EXPECT_TRUE(Sees(aLeaves[0], aLeaves[2]));
    // Touching leaves see each other, the wall between them or not.
    EXPECT_TRUE(Sees(aLeaves[3], aLeaves[4]));
    EXPECT_TRUE(Sees(aLeaves[4], aLeaves[3]));
    EXPECT_TRUE(Sees(aLeaves[5], aLeaves[6]));

    // Every leaf sees itself and the root; an inner sector is seen exactly
    // when a leaf below it is; inner sectors have no sets.
    const SceneSectorManager& m = Manager();
    for (uint32 i = 0; i < m.GetSectorCount(); i++)
    {
        if (!At(i).IsLeaf())
        {
            EXPECT_FALSE(m.GetSectorPVS(i)->HasBlock()) << i;
            continue;
        }
        ASSERT_TRUE(m.GetSectorPVS(i)->HasBlock()) << i;
        EXPECT_TRUE(Sees(i, i)) << i;
        EXPECT_TRUE(Sees(i, 0)) << i;
        for (uint32 s = 0; s < m.GetSectorCount(); s++)
        {
            if (At(s).IsLeaf()) continue;
            bool bBelow = false;
            for (uint32 l = 0; l < m.GetSectorCount(); l++)
            {
                if (!At(l).IsLeaf() || !Sees(i, l)) continue;
                for (uint32 a = l; a != SceneSectorManager::kNoSector; a = At(a).iParent) bBelow |= a == s;
            }
            EXPECT_EQ(bBelow, Sees(i, s)) << "leaf " << i << ", inner sector " << s;
        }
    }
    // Of the 56 ordered pairs of leaves, the 30 across the wall but for the
    // two touching it are hidden.
    EXPECT_FLOAT_EQ(30.0f / 56.0f, m.ComputePVSAverageGain());
}

TEST_F(SceneSectorPVSTest, ALeafOutsideTheAreaHoldsOnlyItsOwnBits)
{
    BuildRooms();
    // The right room only; the left leaves lie wholly outside.
    Manager().SetPVSComputationArea(Box(Vector3(1, -100, -100), Vector3(200, 100, 100)));
    ASSERT_TRUE(Manager().RebuildPVS());
    const uint32 iLeft = LeafFrom(-120), iRight = LeafFrom(120);
    for (uint32 s = 0; s < Manager().GetSectorCount(); s++)
    {
        bool bAncestor = false;
        for (uint32 a = iLeft; a != SceneSectorManager::kNoSector; a = At(a).iParent) bAncestor |= a == s;
        EXPECT_EQ(bAncestor, Sees(iLeft, s)) << s;
    }
    // The right leaves still judge the left ones from their side.
    EXPECT_TRUE(Sees(LeafFrom(0), LeafFrom(-40)));
    EXPECT_FALSE(Sees(iRight, iLeft));
    EXPECT_TRUE(Sees(iRight, LeafFrom(40)));
}

TEST_F(SceneSectorPVSTest, ScenesThatMakeNoSets)
{
    struct Case
    {
        const char* pWhat;
        uint16 iDepth;
        bool bOccluder, bVisible;
        bool bResult;
        uint32 iSectors;
    };
    const Case aCases[] = {
        {"seven sectors are too few", 2, true, true, false, 7},
        {"no occluder", 3, false, true, true, 15},
        {"a hidden occluder", 3, true, false, true, 15},
    };
    for (const Case& c : aCases)
    {
        pScene->RemoveAllObjects();
        Object* pWall = BuildRooms(c.bOccluder);
        if (!c.bVisible) pWall->RemoveFlags(Object::kFlagVisible);
        Manager().SetMaxDepth(c.iDepth);
        Watcher::Reset(&Manager(), -1);
        EXPECT_EQ(c.bResult, Manager().RebuildPVS()) << c.pWhat;
        EXPECT_EQ(c.iSectors, Manager().GetSectorCount()) << c.pWhat;
        EXPECT_EQ(0u, SetCount()) << c.pWhat;
        EXPECT_EQ(0u, Manager().GetFlags() & SceneSectorManager::kFlagPVSComputed) << c.pWhat;
        EXPECT_EQ(0.0f, Manager().ComputePVSAverageGain()) << c.pWhat;
        if (c.bResult)
        {
            ASSERT_FALSE(Watcher::aActions.empty()) << c.pWhat;
            EXPECT_EQ("Complete", Watcher::aActions.back().first) << c.pWhat;
            EXPECT_EQ(c.iSectors, Manager().GetProgressValue()) << c.pWhat;
        }
    }
}

TEST_F(SceneSectorPVSTest, ProgressNamesEachSectorAndACancelDropsTheSets)
{
    BuildRooms();
    ASSERT_TRUE(Manager().RebuildPVS());
    // The first call comes with the total, before any action is named.
    std::vector<std::pair<std::string, uint32>> aExpected = {{"", 0}};
    for (uint32 i = 0; i < 15; i++) aExpected.push_back({"Sector " + std::to_string(i) + " of 15", i});
    aExpected.push_back({"Complete", 15});
    EXPECT_EQ(aExpected, Watcher::aActions);
    EXPECT_EQ(15u, Manager().GetProgressMax());

    // Stopped from the callback at the build's fifth sector: the tree is
    // built again without sets.
    Watcher::Reset(&Manager(), 10);
    EXPECT_FALSE(Manager().RebuildPVS());
    ASSERT_FALSE(Watcher::aActions.empty());
    EXPECT_EQ("Cancelled", Watcher::aActions.back().first);
    EXPECT_EQ("Sector 4 of 15", Watcher::aActions[Watcher::aActions.size() - 2].first);
    EXPECT_EQ(15u, Manager().GetSectorCount());
    EXPECT_EQ(0u, SetCount());
    EXPECT_EQ(0u, Manager().GetFlags() & SceneSectorManager::kFlagPVSComputed);

    // The stop asked of that build does not stop the next one.
    Watcher::Reset(&Manager(), -1);
    EXPECT_TRUE(Manager().RebuildPVS());
    EXPECT_EQ(8u, SetCount());
}

TEST_F(SceneSectorPVSTest, TheGainIsTheShareOfHiddenLeafPairs)
{
    // Leaves 3, 4, 6, 7 and 8; only 3 and 4 hold sets. 3 sees 4 and 6 but
    // not 7 or 8; 4 sees none of the other four leaves: six hidden pairs
    // of eight.
    SectionBytes o;
    o.aSectors = NineSectors();
    o.aSectors[3].sPVS = std::string("\x5F\x00", 2);
    o.aSectors[4].sPVS = std::string("\x17\x00", 2);
    ASSERT_TRUE(LoadTree(o));
    EXPECT_FLOAT_EQ(0.75f, Manager().ComputePVSAverageGain());
    Manager().ClearPVS();
    EXPECT_EQ(0u, SetCount());
    EXPECT_EQ(0.0f, Manager().ComputePVSAverageGain());
}

} // namespace
