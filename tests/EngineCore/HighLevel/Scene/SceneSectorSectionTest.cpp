// The sector section of the scene file: what each scene version holds, the
// byte-exact round trip with visibility bytes, surplus and unplaceable
// visibility bytes, refused trees, and what a scene's load does with them.
#include "EngineCore/HighLevel/Scene/SceneFileBytes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SectorTestSupport.h"
#include "support/LogCapture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Sectors;

namespace
{

// GoogleTest builds a fresh fixture for each test, so a manager's state carries over only between
// loads made inside one test. Two tests below rely on that and load into m more than once.
class SceneSectorSectionTest : public ::testing::Test
{
protected:
    SceneSectorManager m;
    SectionFiles oFiles;
};

TEST_F(SceneSectorSectionTest, OlderVersionsKeepWhatTheyDoNotHold)
{
    // Each flag tells whether a section of version v holds that part. Where it is false, the load
    // must leave the manager's earlier value alone.
    struct Case
    {
        unsigned v;
        bool bFlags, bArea, bMaxArea;
    };
    // The versions sit on both sides of each change: 29 and 30 for the flags, 34 and 35 for the
    // computation area, 38 and 39 for the maximum area.
    const Case aCases[] = {
        {22, false, false, false}, {29, false, false, false}, {30, true, false, false},
        {34, true, false, false},  {35, true, true, false},   {38, true, true, false},
        {39, true, true, true},    {40, true, true, true},
    };
    for (const Case& c : aCases)
    {
        // A new manager for each case, so the values expected of older versions are its defaults
        // and not leftovers from the case before.
        SceneSectorManager o;
        o.SetUseAdaptiveSplits(true);
        SectionBytes b;
        b.v = c.v;
        b.iFlags = 0x1;
        b.aSectors = SmallTree();
        ASSERT_TRUE(oFiles.Load(o, b.Bytes(), c.v)) << c.v;
        EXPECT_EQ(0u, oFiles.iLeft) << c.v;
        // Adaptive splits, switched on above, show as 0x2. Version 29 leaves that in place, while
        // from 30 on the stored 0x1 replaces the whole word; a merge would give 0x3.
        EXPECT_EQ(c.bFlags ? 0x1u : 0x2u, o.GetFlags()) << c.v;
        EXPECT_EQ(7, o.GetMaxDepth()) << c.v;
        EXPECT_EQ(2, o.GetMinLeafObjects()) << c.v;
        EXPECT_EQ(5.0f, o.GetMinLeafSize().y) << c.v;
        // The resolution arrives together with the area: version 34 keeps the default 8, version
        // 35 reads 12.
        EXPECT_EQ(c.bArea ? 12 : 8, o.GetPVSComputationResolution()) << c.v;
        EXPECT_EQ(c.bArea ? -70.0f : -9999.0f, o.GetPVSComputationArea().oMin.z) << c.v;
        EXPECT_EQ(c.bArea ? 60.0f : 9999.0f, o.GetPVSComputationArea().oMax.y) << c.v;
        EXPECT_EQ(c.bMaxArea ? -500.0f : -9999.0f, o.GetMaxArea().oMin.x) << c.v;
        EXPECT_EQ(c.bMaxArea ? 700.0f : 9999.0f, o.GetMaxArea().oMax.z) << c.v;
        ASSERT_EQ(5u, o.GetSectorCount()) << c.v;
        EXPECT_EQ(3u, o.GetLeafCount()) << c.v;
        const uint16 aDepths[] = {0, 1, 1, 2, 2};
        for (uint32 i = 0; i < 5; i++) EXPECT_EQ(aDepths[i], o.GetSectorAt(i)->iDepth) << c.v << " " << i;
        EXPECT_EQ(5.0f, o.GetSectorAt(1)->fSplitPosition);
        EXPECT_EQ(5.0f, o.GetSectorAt(3)->oBox.oMin.z);
        // Traced down the tree: x = 1 is on sector 1's side of the root, and z = 0 lies below that
        // sector's split at 5. Sector 3 starts at z = 5, so the point ends in sector 4.
        EXPECT_EQ(4u, o.FindSector(Vector3(1, 0, 0)));
    }
}

TEST_F(SceneSectorSectionTest, ASectionWithVisibilityBytesRoundTripsByteForByte)
{
    SectionBytes b;
    b.iFlags = 0x7;
    b.aSectors = NineSectors();
    const char* aSets[] = {"\x19\x01", "\x11\x01", "\xC1\x01", "\xA1\x00", "\x61\x01"};
    const uint32 aLeaves[] = {3, 4, 6, 7, 8};
    // Nine sectors need two bytes per set. The length is passed explicitly because one set
    // contains a zero byte, which would otherwise end the string early.
    for (int i = 0; i < 5; i++) b.aSectors[aLeaves[i]].sPVS = std::string(aSets[i], 2);
    const std::string s = b.Bytes();
    ASSERT_TRUE(oFiles.Load(m, s, 40));
    EXPECT_EQ(0x7u, m.GetFlags());
    EXPECT_EQ(5u, m.GetLeafCount());
    ASSERT_TRUE(m.GetSectorPVS(6)->HasBlock());
    EXPECT_TRUE(m.GetSectorPVS(6)->IsSectorVisible(7)) << "0xC1: bits 0, 6 and 7";
    EXPECT_FALSE(m.GetSectorPVS(6)->IsSectorVisible(5));
    EXPECT_FALSE(m.GetSectorPVS(0)->HasBlock());
    // Comparing the whole section also covers the fields not checked one by one above, and their
    // order.
    EXPECT_EQ(s, oFiles.Save(m));
}

TEST_F(SceneSectorSectionTest, VisibilityBytesBeyondTheSetOrWithoutOneAreSkipped)
{
    // Five bytes where two hold the set of nine sectors: the rest is
    // skipped and the box that follows still read.
    SectionBytes b;
    b.aSectors = NineSectors();
    b.aSectors[3].sPVS = std::string("\x08\x01\xEE\xEE\xEE", 5);
    ASSERT_TRUE(oFiles.Load(m, b.Bytes(), 40));
    EXPECT_EQ(0u, oFiles.iLeft);
    // One bit per sector, rounded up to whole bytes: nine sectors take two, whatever count the
    // file gave.
    EXPECT_EQ(2u, m.GetSectorPVS(3)->GetByteCount());
    EXPECT_TRUE(m.GetSectorPVS(3)->IsSectorVisible(3));
    // Sector 8 is the lowest bit of the second byte, the 0x01; sector 3 above is the 0x08 of the
    // first.
    EXPECT_TRUE(m.GetSectorPVS(3)->IsSectorVisible(8));
    EXPECT_EQ(5.0f, m.GetSectorAt(3)->oBox.oMin.z);
    EXPECT_EQ(-500.0f, m.GetMaxArea().oMin.x);
    // The expected bytes are cut to two here, since a save writes the set the manager holds and
    // not the five bytes it was given.
    b.aSectors[3].sPVS = std::string("\x08\x01", 2);
    EXPECT_EQ(b.Bytes(), oFiles.Save(m)) << "written back at the set's size";

    // One byte: the set is read short, the rest stays clear.
    b.aSectors[3].sPVS = std::string("\xFF", 1);
    ASSERT_TRUE(oFiles.Load(m, b.Bytes(), 40));
    EXPECT_TRUE(m.GetSectorPVS(3)->IsSectorVisible(7));
    // The load before this one had set this bit in the same manager, so the check also shows that
    // a new load does not inherit the old block.
    EXPECT_FALSE(m.GetSectorPVS(3)->IsSectorVisible(8));

    // Five sectors make no set: the bytes are skipped.
    SectionBytes c;
    c.aSectors = SmallTree();
    c.aSectors[2].sPVS = std::string("\x1F", 1);
    ASSERT_TRUE(oFiles.Load(m, c.Bytes(), 40));
    // A set needs at least eight sectors. The box checked next proves that the reader still
    // stepped over the stored byte.
    EXPECT_FALSE(m.GetSectorPVS(2)->HasBlock());
    EXPECT_EQ(-10.0f, m.GetSectorAt(2)->oBox.oMin.x);
    EXPECT_EQ(0u, oFiles.iLeft);
}

TEST_F(SceneSectorSectionTest, CorruptTreesAreRefusedWithAWarning)
{
    // fBreak spoils one thing in an otherwise good tree, so a refusal can be traced to that single
    // change.
    struct Case
    {
        const char* pWhat;
        std::function<void(SectionBytes&)> fBreak;
    };
    // Links must run forward and agree both ways: a parent has a lower index than its children, a
    // child index stays below the count, and each child names the sector that lists it. In the
    // small tree sector 1 owns 3 and 4, so giving sector 2 the child 3 contradicts 3's own parent.
    // The last three cases leave the links alone and make a stored count disagree with the data
    // behind it.
    const Case aCases[] = {
        {"a root with a parent", [](SectionBytes& b) { b.aSectors[0].iParent = 0; }},
        {"a parent after its sector", [](SectionBytes& b) { b.aSectors[1].iParent = 3; }},
        {"a sector as its own parent", [](SectionBytes& b) { b.aSectors[2].iParent = 2; }},
        {"a child before its parent", [](SectionBytes& b) { b.aSectors[1].iFirst = 0; }},
        {"a child as its own sector", [](SectionBytes& b) { b.aSectors[1].iSecond = 1; }},
        {"a child past the count", [](SectionBytes& b) { b.aSectors[1].iSecond = 5; }},
        {"a split on a fourth axis", [](SectionBytes& b) { b.aSectors[0].iAxis = 4; }},
        {"a child that names another parent", [](SectionBytes& b) { b.aSectors[3].iParent = 0; }},
        {"one sector as both children", [](SectionBytes& b) { b.aSectors[1].iSecond = 3; }},
        {"two sectors sharing a child", [](SectionBytes& b) { b.aSectors[2].iFirst = 3; }},
        {"more sectors than bytes", [](SectionBytes& b) { b.iCount = 0x7FFFFFFF; }},
        {"one sector more than stored", [](SectionBytes& b) { b.iCount = 6; }},
        {"visibility bytes past the end", [](SectionBytes& b) { b.aSectors[4].iPVSCount = 0xFFFFFFF0; }},
    };
    for (const Case& c : aCases)
    {
        SceneSectorManager o;
        SectionBytes b;
        b.aSectors = SmallTree();
        c.fBreak(b);
        // Created inside the loop, so the single warning expected below belongs to this case
        // alone.
        QelTest::LogCapture oLog;
        EXPECT_FALSE(oFiles.Load(o, b.Bytes(), 40)) << c.pWhat;
        // A refusal leaves no partly read tree behind, even when the fault lies in the last
        // sector.
        EXPECT_EQ(0u, o.GetSectorCount()) << c.pWhat;
        EXPECT_EQ(0u, o.GetLeafCount()) << c.pWhat;
        EXPECT_EQ(1u, oLog.Count('W')) << c.pWhat;
    }
    // A truncated head: nothing but the flags.
    QelTest::LogCapture oLog;
    EXPECT_FALSE(oFiles.Load(m, QelTest::Records::U32(1), 40));
    EXPECT_EQ(1u, oLog.Count('W'));
}

TEST_F(SceneSectorSectionTest, ACountOfZeroKeepsTheTreeAndStillReadsTheMaximumArea)
{
    SectionBytes b;
    b.aSectors = SmallTree();
    ASSERT_TRUE(oFiles.Load(m, b.Bytes(), 40));
    // No sectors are added, so the count is 0. The depth and the area edge differ from the first
    // load's 7 and -500, which shows that they come from this second section.
    SectionBytes e;
    e.aMaxArea[0] = -42;
    e.iMaxDepth = 3;
    ASSERT_TRUE(oFiles.Load(m, e.Bytes(), 40));
    EXPECT_EQ(5u, m.GetSectorCount());
    EXPECT_EQ(0u, m.GetLeafCount()) << "set to 0 by every load";
    EXPECT_EQ(3, m.GetMaxDepth());
    EXPECT_EQ(-42.0f, m.GetMaxArea().oMin.x);
}

// Scenes whose files hold sector sections, loaded by name.
class SceneSectorFileTest : public QelTest::SceneKernelTest
{
protected:
    // Wraps the section in a complete scene file with one plain object of ID 1, whose sector the
    // test can look up after the load.
    void WriteScene(const std::string& sName, const SectionBytes& oSectors)
    {
        QelTest::SceneFiles::SceneBytes b;
        b.aObjects = {QelTest::SceneFiles::PlainObject(1)};
        b.sSectors = oSectors.Bytes();
        oTree.Write("Scenes/" + sName + ".scn", b.Bytes());
    }
};

TEST_F(SceneSectorFileTest, ALoadedTreeIsKeptAndABadOneIsBuiltAgain)
{
    struct Case
    {
        const char* pWhat;
        std::vector<SectorBytes> aSectors;
        bool bSectorized;
    };
    std::vector<SectorBytes> aBad = SmallTree();
    // Sector 3 now names a child that comes before it, one of the broken links that make the
    // section load fail.
    aBad[3].iFirst = 1;
    std::vector<SectorBytes> aFlat = SmallTree();
    // Only the root's box changes here; the links stay those of the good tree.
    aFlat[0].aMax[1] = -10;
    const Case aCases[] = {
        {"a good tree", SmallTree(), false},
        {"no tree", {}, true},
        {"a corrupt tree", aBad, true},
        {"a root flat on y", aFlat, true},
    };
    int i = 0;
    for (const Case& c : aCases)
    {
        const std::string sName = "sectors" + std::to_string(i++);
        SectionBytes b;
        b.aSectors = c.aSectors;
        WriteScene(sName, b);
        Scene* p = NewScene(sName.c_str());
        // Cleared just before the load, so the message looked for below can only come from it.
        oLog.Clear();
        ASSERT_TRUE(p->Load()) << c.pWhat;
        SceneSectorManager& m = *p->GetSectorManager();
        EXPECT_EQ(c.bSectorized, oLog.Has('M', "Sectorizing scene '" + sName + "'")) << c.pWhat;
        if (c.bSectorized)
        {
            EXPECT_EQ(1u, m.GetSectorCount()) << c.pWhat << ": nothing to cut";
            // An object gets no sector when the root is the only one, unlike in the kept tree
            // below, where it belongs to sector 0.
            EXPECT_EQ(SceneSectorManager::kNoSector, p->GetObjectWithID(1)->GetSector()) << c.pWhat;
            continue;
        }
        ASSERT_EQ(5u, m.GetSectorCount());
        EXPECT_EQ(7, m.GetMaxDepth());
        // The plain object's unit box round the origin straddles x = 0.
        EXPECT_EQ(0u, p->GetObjectWithID(1)->GetSector());
        ASSERT_TRUE(p->Save());
        // The section is only part of the scene file, so its bytes are searched for within the
        // whole.
        EXPECT_NE(std::string::npos, oTree.Read("Scenes/" + sName + ".scn").find(b.Bytes()))
            << "saved as it was read";
    }
}

} // namespace
