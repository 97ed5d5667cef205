// The sector tree of a scene: settings, the build over real shape objects
// (root box, split choice, adaptive splits, depth limits), filing objects,
// the point and pair queries, frustum marks, terrain heights and copies.
#include "EngineCore/HighLevel/Scene/SectorTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "support/LogCapture.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Sectors;

namespace
{

// Stands for "no sector" in several roles: the root's parent, the index of an object that fits
// nowhere, and the answer for a point outside the tree.
const uint32 kNone = SceneSectorManager::kNoSector;

// Inclusive test with a slack of 1e-6 on both sides, the tolerance the filing cases below also
// expect. Beyond coordinates of about 32 the slack is smaller than half a float step and rounds
// away, leaving a plain comparison.
bool Holds(const Box& a, const Box& b)
{
    for (int k = 0; k < 3; k++)
        if (a.oMin[k] - 1e-6f > b.oMin[k] || b.oMax[k] > a.oMax[k] + 1e-6f) return false;
    return true;
}

class SceneSectorManagerTest : public SectorTest
{
protected:
    // Checks the shape of the tree: parents before children, children
    // after their parent, depths, and each split cutting the parent's box
    // into the two children's.
    void ExpectWellFormed() const
    {
        const SceneSectorManager& m = Manager();
        // Counted by hand during the walk and compared at the end with the leaf count the manager
        // keeps.
        uint32 iLeaves = 0;
        for (uint32 i = 0; i < m.GetSectorCount(); i++)
        {
            const SceneSectorManager::Sector& s = At(i);
            if (i == 0) EXPECT_EQ(kNone, s.iParent);
            else
            {
                // Fatal, because the next line uses the parent as an index. A fatal failure here
                // leaves only this helper; the calling test goes on.
                ASSERT_LT(s.iParent, i);
                EXPECT_EQ(At(s.iParent).iDepth + 1, s.iDepth);
            }
            if (s.IsLeaf())
            {
                iLeaves++;
                // Axis 0 is reserved for leaves, so the real axes count from 1 and need the
                // subtraction below before they can index a vector.
                EXPECT_EQ(0, s.iSplitAxis);
                continue;
            }
            ASSERT_GT(s.iFirstChild, i);
            ASSERT_GT(s.iSecondChild, i);
            const int k = s.iSplitAxis - 1;
            ASSERT_TRUE(k >= 0 && k < 3);
            // The first child is the upper half and the second the lower half. A root from 0 to 10
            // on x cut at 4 gives a first child 4 to 10 and a second 0 to 4.
            Box oUpper = s.oBox, oLower = s.oBox;
            oUpper.oMin[k] = s.fSplitPosition;
            oLower.oMax[k] = s.fSplitPosition;
            for (int a = 0; a < 3; a++)
            {
                // Exact equality holds because a child differs from its parent's box only in the
                // one face that takes the split position.
                EXPECT_EQ(oUpper.oMin[a], At(s.iFirstChild).oBox.oMin[a]);
                EXPECT_EQ(oUpper.oMax[a], At(s.iFirstChild).oBox.oMax[a]);
                EXPECT_EQ(oLower.oMin[a], At(s.iSecondChild).oBox.oMin[a]);
                EXPECT_EQ(oLower.oMax[a], At(s.iSecondChild).oBox.oMax[a]);
            }
        }
        EXPECT_EQ(iLeaves, m.GetLeafCount());
    }
    uint32 MaxDepth() const
    {
        // Gives 0 both for an empty tree and for a lone root, so callers that need to tell them
        // apart check the sector count as well.
        uint32 d = 0;
        for (uint32 i = 0; i < Manager().GetSectorCount(); i++) d = std::max<uint32>(d, At(i).iDepth);
        return d;
    }
    static Vector3 V(float x, float y, float z) { return Vector3(x, y, z); }
};

TEST_F(SceneSectorManagerTest, SettingsStartAtTheirDefaultsAndTheResolutionIsClamped)
{
    SceneSectorManager& m = Manager();
    EXPECT_EQ(0u, m.GetFlags());
    EXPECT_EQ(10, m.GetMaxDepth());
    EXPECT_EQ(0, m.GetMinLeafObjects());
    EXPECT_EQ(16.0f, m.GetMinLeafSize().y);
    EXPECT_EQ(-9999.0f, m.GetMaxArea().oMin.x);
    EXPECT_EQ(9999.0f, m.GetPVSComputationArea().oMax.z);
    EXPECT_EQ(8, m.GetPVSComputationResolution());

    // Pairs of the value given and the value stored: the range is 4 to 512, so 0 and 2 rise to 4
    // and 1000 falls to 512.
    const std::pair<uint16, uint16> aResolutions[] = {{0, 4}, {2, 4}, {4, 4}, {100, 100}, {512, 512}, {1000, 512}};
    for (const auto& o : aResolutions)
    {
        m.SetPVSComputationResolution(o.first);
        EXPECT_EQ(o.second, m.GetPVSComputationResolution()) << o.first;
    }
    m.SetConstraintToTerrainHBounds(true);
    m.SetUseAdaptiveSplits(true);
    EXPECT_EQ(0x3u, m.GetFlags());
    // Turning one option off must leave the other's bit alone, since both live in the same flag
    // word.
    m.SetConstraintToTerrainHBounds(false);
    EXPECT_TRUE(m.UseAdaptiveSplits());
    EXPECT_FALSE(m.GetConstraintToTerrainHBounds());
    // The setter does not limit the depth. The build applies its own ceiling of 30, and the
    // setting still reads 40 afterwards.
    m.SetMaxDepth(40);
    EXPECT_EQ(40, m.GetMaxDepth()) << "kept as set";
}

TEST_F(SceneSectorManagerTest, AnEmptyTreeAnswersNone)
{
    SceneSectorManager& m = Manager();
    Object* p = AddObject(Object::kTypeShape, V(1, 2, 3));
    EXPECT_EQ(kNone, p->GetSector());
    EXPECT_EQ(kNone, m.FindSector(V(0, 0, 0)));
    Frustum oFrustum;
    // With no sectors the call returns false before it advances the frame mark, which therefore
    // stays at 0.
    EXPECT_FALSE(m.MarkSectorsInFrustum(oFrustum));
    EXPECT_EQ(0, m.GetFrameMark());
    // An arbitrary index that no sector backs; the update must return early and not replace it
    // with kNone.
    p->SetSector(7);
    m.UpdateObject(p, nullptr);
    EXPECT_EQ(7u, p->GetSector()) << "with no sectors an object keeps its index";
    float h = -1;
    EXPECT_FALSE(m.FindTerrainHeightMaxInBox(Box(V(-1, -1, -1), V(1, 1, 1)), h)) << "no terrain";
    // An index past the end gives null, so a caller has to check before it dereferences the
    // result.
    EXPECT_EQ(nullptr, m.GetSectorAt(0));
}

TEST_F(SceneSectorManagerTest, ASceneWithoutShapesIsOneZeroBoxRoot)
{
    QelTest::LogCapture oLog;
    // Type 0 is not a shape, so the object adds nothing to the root box although it is still filed
    // by the build.
    Object* pPlain = AddObject(0, V(0, 0, 0));
    ASSERT_TRUE(Manager().Sectorize());
    EXPECT_TRUE(oLog.Has('M', "Scene 'SceneTest' successfully sectorized (1 sectors)"));
    ASSERT_EQ(1u, Manager().GetSectorCount());
    EXPECT_TRUE(At(0).oBox.IsNull());
    EXPECT_TRUE(At(0).IsLeaf());
    EXPECT_EQ(1u, Manager().GetLeafCount());
    EXPECT_EQ(kNone, pPlain->GetSector()) << "its unit box leaves the zero root";
    Box oPoint;
    Manager().UpdateObject(pPlain, &oPoint);
    EXPECT_EQ(0u, pPlain->GetSector()) << "the zero point lies in it";
    // A lone zero-box root counts as a sector but not as a usable tree, so a sector count above 0
    // is not enough to rely on the tree.
    EXPECT_FALSE(Manager().HasUsableTree());

    // A manager that belongs to no scene has nothing to build from and reports failure.
    SceneSectorManager oLoose;
    EXPECT_FALSE(oLoose.Sectorize()) << "no scene";
}

TEST_F(SceneSectorManagerTest, TheRootBoxCoversTheShapesGrownToTheLeafSizeAndClampedToTheArea)
{
    struct Case
    {
        const char* pWhat;
        std::vector<std::pair<Vector3, Vector3>> aBoxes;
        Box oMaxArea;
        Box oExpected;
    };
    const Box oWide(V(-9999, -9999, -9999), V(9999, 9999, 9999));
    // The smallest positive normal float. Shapes that lie wholly below zero do not pull the root's
    // upper corner down to their own, so it stays at this value.
    const float t = 1.1754944e-38f;
    // Sides shorter than the default leaf size of 16 grow round their centre. The box from 4 to 6
    // has its centre at 5 and becomes 5 - 8 = -3 to 5 + 8 = 13; in the third case x is 40 long and
    // stays, while y and z grow round 0.5.
    const Case aCases[] = {
        {"grown round one small box", {{V(4, 4, 4), V(6, 6, 6)}}, oWide, Box(V(-3, -3, -3), V(13, 13, 13))},
        {"every box below zero reaches the tiny start value",
         {{V(-30, -30, -30), V(-20, -20, -20)}, {V(-10, -10, -10), V(-8, -8, -8)}},
         oWide,
         Box(V(-30, -30, -30), V(t, t, t))},
        {"long on x only",
         {{V(0, 0, 0), V(40, 1, 1)}},
         oWide,
         Box(V(0, 0.5f - 8, 0.5f - 8), V(40, 0.5f + 8, 0.5f + 8))},
        {"clamped into the area",
         {{V(-100, -100, -100), V(100, 100, 100)}},
         Box(V(-50, -60, -70), V(50, 60, 70)),
         Box(V(-50, -60, -70), V(50, 60, 70))},
    };
    for (const Case& c : aCases)
    {
        // The scene is shared by the cases, so the shapes of the previous one must go or they
        // would widen this root.
        pScene->RemoveAllObjects();
        for (const auto& b : c.aBoxes) AddBox(b.first, b.second);
        Manager().SetMaxArea(c.oMaxArea);
        // Depth 0 keeps the root as the only sector, which is all this test looks at.
        Manager().SetMaxDepth(0);
        ASSERT_TRUE(Manager().Sectorize()) << c.pWhat;
        for (int k = 0; k < 3; k++)
        {
            EXPECT_FLOAT_EQ(c.oExpected.oMin[k], At(0).oBox.oMin[k]) << c.pWhat << " axis " << k;
            EXPECT_FLOAT_EQ(c.oExpected.oMax[k], At(0).oBox.oMax[k]) << c.pWhat << " axis " << k;
        }
    }
}

TEST_F(SceneSectorManagerTest, TheSplitTakesTheLongestAxisAndWithATerrainOnlyTheGround)
{
    struct Case
    {
        const char* pWhat;
        Vector3 vSize;
        bool bTerrain;
        uint8 iAxis;
    };
    // Without a terrain a tie goes to z before y and to y before x. With one, x and z come first,
    // and y is cut only when the ground is too narrow: 20 halves to 10, below the leaf size of 16,
    // while 400 halves to 200.
    const Case aCases[] = {
        {"x longest", V(100, 50, 50), false, SceneSectorManager::kAxisX},
        {"y longest", V(50, 100, 50), false, SceneSectorManager::kAxisY},
        {"z longest", V(50, 50, 100), false, SceneSectorManager::kAxisZ},
        {"a cube goes to z", V(50, 50, 50), false, SceneSectorManager::kAxisZ},
        {"x and y tie: y", V(100, 100, 50), false, SceneSectorManager::kAxisY},
        {"terrain: y is never cut first", V(50, 100, 50), true, SceneSectorManager::kAxisZ},
        {"terrain: x over z", V(100, 400, 50), true, SceneSectorManager::kAxisX},
        {"terrain too narrow across: y", V(20, 400, 20), true, SceneSectorManager::kAxisY},
    };
    for (const Case& c : aCases)
    {
        pScene->RemoveAllObjects();
        // Removing the objects does not take the terrain along, and a terrain left from an earlier
        // case would change the choice of axis.
        pScene->DestroyTerrain();
        if (c.bTerrain)
        {
            ASSERT_TRUE(pScene->CreateTerrain());
            uint32 i = 0;
            ASSERT_TRUE(pScene->GetTerrain()->AddChunk(i));
            // A flat chunk inside the box adds nothing to the root's extent
            // but its y margin, which the box covers.
            pScene->GetTerrain()->GetChunkAt(i)->SetBoundingBox(Box(V(-1, 0, -1), V(1, 0, 1)));
        }
        // Centred on the origin, so the middle of the root is 0 on whichever axis is cut.
        AddBox(c.vSize * -0.5f, c.vSize * 0.5f);
        // One level allows a single cut: the root and its two children make the three sectors
        // expected below.
        Manager().SetMaxDepth(1);
        ASSERT_TRUE(Manager().Sectorize()) << c.pWhat;
        ASSERT_EQ(3u, Manager().GetSectorCount()) << c.pWhat;
        EXPECT_EQ(c.iAxis, At(0).iSplitAxis) << c.pWhat;
        const int k = c.iAxis - 1;
        EXPECT_FLOAT_EQ(0.0f, At(0).fSplitPosition) << c.pWhat << ": the middle";
        // Sector 1 is the upper half and starts at the plane; sector 2 is the lower half and ends
        // there.
        EXPECT_FLOAT_EQ(0.0f, At(1).oBox.oMin[k]) << c.pWhat;
        EXPECT_FLOAT_EQ(0.0f, At(2).oBox.oMax[k]) << c.pWhat;
    }
    pScene->DestroyTerrain();
}

TEST_F(SceneSectorManagerTest, SplitsStopAtTheLeafSizeTheObjectMinimumAndTheDepth)
{
    struct Case
    {
        const char* pWhat;
        int iBoxes;
        uint16 iMinLeafObjects;
        Vector3 vMinLeafSize;
        uint16 iMaxDepth;
        uint32 iSectors;
    };
    // The boxes lie apart along x in a root 64 long; each cut halves the
    // longest axis.
    const Case aCases[] = {
        {"three objects and a minimum of three: no split", 3, 3, V(1, 1, 1), 10, 1},
        {"four objects and a minimum of three: split", 4, 3, V(1, 1, 1), 1, 3},
        {"half of 64 is below a leaf size of 40", 4, 0, V(40, 40, 40), 10, 1},
        {"depth 0 keeps the root", 4, 0, V(1, 1, 1), 0, 1},
        {"depth 2 with no minimum: a full tree", 4, 0, V(1, 1, 1), 2, 7},
    };
    for (const Case& c : aCases)
    {
        pScene->RemoveAllObjects();
        // Each box is 8 wide with a gap of 8 to the next, and spans the full 64 on y and z.
        for (int i = 0; i < c.iBoxes; i++)
            AddBox(V(-32.0f + 16.0f * (float)i, -32, -32), V(-32.0f + 16.0f * (float)i + 8.0f, 32, 32));
        Manager().SetMinLeafObjects(c.iMinLeafObjects);
        Manager().SetMinLeafSize(c.vMinLeafSize);
        Manager().SetMaxDepth(c.iMaxDepth);
        ASSERT_TRUE(Manager().Sectorize()) << c.pWhat;
        EXPECT_EQ(c.iSectors, Manager().GetSectorCount()) << c.pWhat;
        ExpectWellFormed();
    }
}

TEST_F(SceneSectorManagerTest, AdaptiveSplitsCutAtTheItemPointNearestTheCentre)
{
    // Boxes along x from 0 to 10; the nearest point to the centre 5 is the
    // middle box's top at 4.
    AddBox(V(0, 0, 0), V(1, 1, 1));
    // Supplies the candidate points 3 and 4 on x. Their distances from the centre 5 are 2 and 1,
    // against 4 for both the 1 and the 9 of the outer boxes, so 4 wins.
    AddBox(V(3, 0, 0), V(4, 1, 1));
    AddBox(V(9, 0, 0), V(10, 1, 1));
    // The root is 10 by 1 by 1. Half of x is 5 and passes a leaf size of 1, while half of y or z
    // is 0.5 and does not.
    Manager().SetMinLeafSize(V(1, 1, 1));
    Manager().SetMaxDepth(1);
    ASSERT_TRUE(Manager().Sectorize());
    EXPECT_EQ(SceneSectorManager::kAxisX, At(0).iSplitAxis);
    EXPECT_FLOAT_EQ(5.0f, At(0).fSplitPosition) << "halves without adaptive splits";

    Manager().SetUseAdaptiveSplits(true);
    // Building again replaces the former tree; the changed setting has no effect on sectors that
    // already exist.
    ASSERT_TRUE(Manager().Sectorize());
    EXPECT_EQ(SceneSectorManager::kAxisX, At(0).iSplitAxis);
    EXPECT_FLOAT_EQ(4.0f, At(0).fSplitPosition);

    // A lone box fills its sector: the nearest point lies at a fraction
    // of 0, below 0.05, and nothing is split. An empty sector is never
    // split either.
    pScene->RemoveAllObjects();
    AddBox(V(0, 0, 0), V(10, 1, 1));
    // Leaves room for four levels, so the single sector below comes from the fraction rule and not
    // from the depth.
    Manager().SetMaxDepth(4);
    ASSERT_TRUE(Manager().Sectorize());
    EXPECT_EQ(1u, Manager().GetSectorCount());
}

TEST_F(SceneSectorManagerTest, EveryObjectLiesInTheSmallestSectorHoldingIt)
{
    // A fixed seed keeps the boxes the same from run to run, so a failure can be repeated.
    Math::SetRandomSeed(12345);
    std::vector<Object*> aObjects;
    for (int i = 0; i < 64; i++)
    {
        // The order in which constructor arguments are evaluated is unspecified, so another
        // compiler may place the boxes differently. The test relies on no particular position,
        // only on the brute force search below.
        const Vector3 c(Math::Rand() * 200 - 100, Math::Rand() * 200 - 100, Math::Rand() * 200 - 100);
        const Vector3 h(Math::Rand() * 5 + 0.5f, Math::Rand() * 5 + 0.5f, Math::Rand() * 5 + 0.5f);
        aObjects.push_back(AddBox(c - h, c + h));
    }
    Manager().SetMaxDepth(6);
    Manager().SetMinLeafSize(V(1, 1, 1));
    // The build files the objects already in the scene, so the loop below reads their sectors
    // without any update call.
    ASSERT_TRUE(Manager().Sectorize());
    // A full tree of depth 6 has 2^7 - 1 = 127 sectors.
    EXPECT_EQ(127u, Manager().GetSectorCount()) << "no leaf size or minimum stops a cut in 6 levels";
    EXPECT_EQ(6u, MaxDepth());
    ExpectWellFormed();

    int iBelowRoot = 0;
    for (Object* p : aObjects)
    {
        const Box& b = p->GetBoundingBox();
        // By brute force: the deepest sector whose box holds the object's.
        uint32 iBest = kNone;
        for (uint32 i = 0; i < Manager().GetSectorCount(); i++)
            if (Holds(At(i).oBox, b) && (iBest == kNone || At(i).iDepth > At(iBest).iDepth)) iBest = i;
        // The root is built round these shapes, so an object without a sector means the root box
        // or the filing went wrong.
        ASSERT_NE(kNone, p->GetSector());
        EXPECT_EQ(iBest, p->GetSector()) << "object " << p->GetID();
        iBelowRoot += p->GetSector() != 0;
    }
    // Keeps the comparison above from passing on a tree where nearly everything stays in the root.
    EXPECT_GT(iBelowRoot, 32) << "most objects sit below the root";
}

TEST_F(SceneSectorManagerTest, ABuildGoesThirtyLevelsDeepAtMost)
{
    // Two boxes together and one far off: with a minimum of one object the
    // pair's sector is cut again and again, the others stop.
    Manager().SetMinLeafObjects(1);
    // A leaf size of 0 never stops a cut, which leaves the object count and the depth as the only
    // limits.
    Manager().SetMinLeafSize(V(0, 0, 0));
    AddBox(V(333.3f, 333.3f, 333.3f), V(333.31f, 333.31f, 333.31f));
    // An exact copy of the box above, so both always fall on the same side of a plane and their
    // sector keeps two objects, above the minimum of one.
    AddBox(V(333.3f, 333.3f, 333.3f), V(333.31f, 333.31f, 333.31f));
    AddBox(V(-1000, -1000, -1000), V(-999, -999, -999));
    // Asks for more than the build's own ceiling, so the 30 reached below is that ceiling at work.
    // The root is about 1333 long; thirty cuts over three axes leave about 1.3, still far larger
    // than the pair's 0.01.
    Manager().SetMaxDepth(40);
    ASSERT_TRUE(Manager().Sectorize());
    EXPECT_EQ(30u, MaxDepth());
    // Only the pair's sector is cut at each level and each cut adds two sectors: 1 + 2 * 30 = 61.
    EXPECT_EQ(61u, Manager().GetSectorCount());
    EXPECT_EQ(40, Manager().GetMaxDepth());
    ExpectWellFormed();
}

TEST_F(SceneSectorManagerTest, ATreeWithoutALeafSizeStopsGrowingAtItsBound)
{
    // No leaf size stops a cut, even of the zero root of a scene without
    // shapes: thirty levels would make two thousand million sectors.
    QelTest::LogCapture oLog;
    // Half of a zero side is 0, which is not below a leaf size of 0, so even the zero root passes
    // the size test.
    Manager().SetMinLeafSize(V(0, 0, 0));
    Manager().SetMaxDepth(30);
    ASSERT_TRUE(Manager().Sectorize());
    // 131071 is 2^17 - 1. Reaching the bound is not a failure: the build still returns true and
    // leaves a usable structure of parents and children.
    EXPECT_EQ(131071u, Manager().GetSectorCount());
    EXPECT_TRUE(oLog.Has('W', "Scene 'SceneTest' has too many sectors: the tree stops at 131071"));
    // The warning comes once for the build, however many further cuts are refused.
    EXPECT_EQ(1u, oLog.Count('W'));
    // A sector refused at the bound has to remain a proper leaf, not a split with a missing child.
    ExpectWellFormed();
}

TEST_F(SceneSectorManagerTest, ADeepMaximumReservesBoundedRoom)
{
    // A depth of 23 would ask room for 2^24 sectors, a gigabyte, before
    // any cut.
    Manager().SetMaxDepth(23);
    // Only the growth during the build matters, so what the category already holds is taken off.
    const int32 iBefore = Memory::GetCategoryAllocSize(SceneSectorManager::kMemoryCategory);
    ASSERT_TRUE(Manager().Sectorize());
    // The bound is 16 MiB. The scene has no shapes and the default leaf size stops the zero root,
    // so the memory measured is mostly room reserved in advance.
    EXPECT_LT(Memory::GetCategoryAllocSize(SceneSectorManager::kMemoryCategory) - iBefore, 16 << 20);
}

TEST_F(SceneSectorManagerTest, ObjectsAreFiledBySidesOfTheSplitPlanes)
{
    // As the cases show, the root spans -10 to 10 and is cut at x = 0 into 1 (upper) and 2
    // (lower); sector 1 is cut at z = 5 into 3 (upper) and 4 (lower).
    ASSERT_TRUE(LoadTree(SmallTree()));
    Object* p = AddObject(0, V(0, 0, 0));
    struct Case
    {
        const char* pWhat;
        Box oBox;
        uint32 iSector;
    };
    // A box goes down while it lies on one side of the plane and stays where it crosses. Touching
    // the plane is not crossing, with a slack of 1e-6: a minimum of -5e-7 still counts as upper,
    // one of -2e-6 does not.
    const Case aCases[] = {
        {"upper x, upper z", Box(V(1, 0, 6), V(2, 1, 7)), 3},
        {"upper x, lower z", Box(V(1, 0, -1), V(2, 1, 1)), 4},
        {"upper x across z = 5", Box(V(1, 0, 4), V(2, 1, 6)), 1},
        {"across x = 0", Box(V(-1, 0, 0), V(1, 1, 1)), 0},
        {"lower x", Box(V(-2, 0, 0), V(-1, 1, 1)), 2},
        {"min on x = 0: upper", Box(V(0, 0, 6), V(1, 1, 7)), 3},
        {"max on x = 0: lower", Box(V(-1, 0, 0), V(0, 1, 1)), 2},
        {"min on z = 5: upper", Box(V(1, 0, 5), V(2, 1, 6)), 3},
        {"max on z = 5: lower", Box(V(1, 0, 4), V(2, 1, 5)), 4},
        {"min just under x = 0, within 1e-6", Box(V(-5e-7f, 0, 6), V(1, 1, 7)), 3},
        {"max just over x = 0, within 1e-6", Box(V(-1, 0, 0), V(5e-7f, 1, 1)), 2},
        {"min 2e-6 under x = 0 crosses", Box(V(-2e-6f, 0, 6), V(1, 1, 7)), 0},
        {"the root's own box", Box(V(-10, -10, -10), V(10, 10, 10)), 0},
        {"out of the root", Box(V(9, 0, 0), V(11, 1, 1)), kNone},
        {"wholly outside", Box(V(20, 20, 20), V(21, 21, 21)), kNone},
    };
    for (const Case& c : aCases)
    {
        // An index this tree does not have, so a case that leaves the object untouched cannot pass
        // by keeping the previous result.
        p->SetSector(99);
        Manager().UpdateObject(p, &c.oBox);
        EXPECT_EQ(c.iSector, p->GetSector()) << c.pWhat;
    }
    // Without a box the object's own is used: the unit box round (3, 0, 7).
    MoveTo(p, V(3, 0, 7));
    EXPECT_EQ(3u, p->GetSector()) << "filed as it moved";
}

TEST_F(SceneSectorManagerTest, PointsFindTheDeepestSectorAndPairsOverlapAlongTheirAncestry)
{
    ASSERT_TRUE(LoadTree(SmallTree()));
    const SceneSectorManager& m = Manager();
    struct PointCase
    {
        Vector3 v;
        uint32 iSector;
    };
    // A point on a plane goes to the upper side: (0, 0, 0) takes x = 0 into sector 1, then z = 0
    // is below 5 and leads to 4. The faces of the root count as inside.
    const PointCase aPoints[] = {
        {V(1, 0, 7), 3},   {V(1, 0, -7), 4},  {V(-1, 0, 0), 2},   {V(0, 0, 0), 4},   {V(0, 0, 5), 3},
        {V(10, 10, 10), 3}, {V(-10, -10, -10), 2}, {V(10.5f, 0, 0), kNone}, {V(0, -11, 0), kNone},
    };
    for (const PointCase& c : aPoints)
        EXPECT_EQ(c.iSector, m.FindSector(c.v)) << c.v.x << " " << c.v.y << " " << c.v.z;

    struct PairCase
    {
        uint32 a, b;
        bool bOverlapping;
    };
    // Two sectors overlap when they are the same or one is an ancestor of the other, in either
    // order; siblings that only share a plane do not. An unknown sector overlaps with everything,
    // so an object without one is not ruled out.
    const PairCase aPairs[] = {
        {3, 0, true},  {0, 3, true},  {4, 1, true},      {1, 4, true},     {2, 2, true},
        {3, 4, false}, {1, 2, false}, {3, 2, false},     {2, 4, false},    {kNone, 3, true},
        {2, kNone, true}, {kNone, kNone, true},
    };
    for (const PairCase& c : aPairs) EXPECT_EQ(c.bOverlapping, m.AreSectorsOverlapping(c.a, c.b)) << c.a << " " << c.b;
}

TEST_F(SceneSectorManagerTest, FrustumMarksReachWhatTheFrustumTouchesAndWrapAfter256Frames)
{
    ASSERT_TRUE(LoadTree(SmallTree()));
    SceneSectorManager& m = Manager();
    // Everything at x >= 1 and z >= 6: the other five planes take all.
    Frustum oFrustum;
    // A plane is built from its normal and a point on it, and the normal faces the inside of the
    // frustum.
    oFrustum.aPlanes[0] = Plane(V(1, 0, 0), V(1, 0, 0));
    oFrustum.aPlanes[1] = Plane(V(0, 0, 1), V(0, 0, 6));
    oFrustum.aPlanes[2] = Plane(V(0, 1, 0), V(0, -1000, 0));
    oFrustum.aPlanes[3] = Plane(V(0, -1, 0), V(0, 1000, 0));
    oFrustum.aPlanes[4] = Plane(V(-1, 0, 0), V(1000, 0, 0));
    oFrustum.aPlanes[5] = Plane(V(0, 0, -1), V(0, 0, 1000));
    ASSERT_TRUE(m.MarkSectorsInFrustum(oFrustum));
    EXPECT_EQ(1, m.GetFrameMark());
    // Sector 2 ends at x = 0, short of the plane at 1, and sector 4 ends at z = 5, short of the
    // plane at 6. The root, 1 and 3 reach past both.
    const bool aMarked[] = {true, true, false, true, false};
    for (uint32 i = 0; i < 5; i++) EXPECT_EQ(aMarked[i], m.IsSectorInFrustum(i)) << i;
    // The tree has five sectors, so index 5 is past the end and reads as not in the frustum.
    EXPECT_FALSE(m.IsSectorInFrustum(5));

    // Frames that see nothing: the root fails, nothing below is visited.
    Frustum oAway = oFrustum;
    // Moves the x plane to 100, beyond the root's end at 10.
    oAway.aPlanes[0] = Plane(V(1, 0, 0), V(100, 0, 0));
    // A call that marks nothing still returns true and advances the mark: 1 + 254 = 255.
    for (int i = 0; i < 254; i++) ASSERT_TRUE(m.MarkSectorsInFrustum(oAway));
    EXPECT_EQ(255, m.GetFrameMark());
    // A sector counts as seen when its stored mark equals the current one. The stored marks are
    // still 1 or 0 here, and neither equals 255.
    for (uint32 i = 0; i < 5; i++) EXPECT_FALSE(m.IsSectorInFrustum(i)) << i;
    // The 256th call wraps the mark to 0: sectors no call ever reached
    // read as marked again.
    ASSERT_TRUE(m.MarkSectorsInFrustum(oAway));
    EXPECT_EQ(0, m.GetFrameMark());
    // Sectors 2 and 4 still store the initial 0 and match the wrapped mark, while 0, 1 and 3 store
    // 1 from the first call, hence the inverted expectation.
    for (uint32 i = 0; i < 5; i++) EXPECT_EQ(!aMarked[i], m.IsSectorInFrustum(i)) << i;
}

TEST_F(SceneSectorManagerTest, TheTerrainShapesTheRootAndAnswersTheHighestChunkInABox)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& t = *pScene->GetTerrain();
    const Box aChunks[] = {Box(V(0, 0, 0), V(32, 10, 32)), Box(V(32, -5, 0), V(64, 20, 32)),
                           Box(V(0, -30, 32), V(32, -20, 64))};
    for (const Box& b : aChunks)
    {
        uint32 i = 0;
        ASSERT_TRUE(t.AddChunk(i));
        t.GetChunkAt(i)->SetBoundingBox(b);
    }
    struct Case
    {
        Box oBox;
        bool bFound;
        float fHeight;
    };
    // The second row fits the first chunk exactly and gives its 10, not the 20 of the neighbour
    // that shares the face at x = 32. The third row starts 1e-7 too late on x and still finds the
    // chunk, so the test has a small tolerance.
    const Case aCases[] = {
        {Box(V(-1, -100, -1), V(100, 100, 100)), true, 20},
        {Box(V(0, 0, 0), V(32, 10, 32)), true, 10},
        {Box(V(1e-7f, 0, 0), V(32, 10, 32)), true, 10},
        {Box(V(0, -100, 32), V(32, 0, 64)), false, 0},
        {Box(V(1, -10, 0), V(64, 100, 32)), true, 20},
        {Box(V(100, 100, 100), V(101, 101, 101)), false, 0},
    };
    for (const Case& c : aCases)
    {
        float h = 0;
        EXPECT_EQ(c.bFound, Manager().FindTerrainHeightMaxInBox(c.oBox, h));
        // The height is compared only on success; after a false return the test makes no claim
        // about it.
        if (c.bFound) { EXPECT_EQ(c.fHeight, h); }
    }

    // The terrain's box (0, -30, 0) .. (64, 20, 64) grows by a tenth of its
    // height at both ends; a tall shape widens it, or with the flag only
    // its height counts.
    AddBox(V(-100, -1, 10), V(-90, 100, 20));
    Manager().SetMaxDepth(0);
    ASSERT_TRUE(Manager().Sectorize());
    EXPECT_FLOAT_EQ(-100, At(0).oBox.oMin.x);
    // The terrain is 20 - (-30) = 50 high, so the margin is 5 and the bottom lies at -30 - 5 =
    // -35. The top would be 25, but the shape raises it to 100.
    EXPECT_FLOAT_EQ(-35, At(0).oBox.oMin.y);
    EXPECT_FLOAT_EQ(100, At(0).oBox.oMax.y);
    Manager().SetConstraintToTerrainHBounds(true);
    ASSERT_TRUE(Manager().Sectorize());
    // With the flag on, the shape's reach to x = -100 is ignored and the root keeps the terrain's
    // own 0 to 64.
    EXPECT_FLOAT_EQ(0, At(0).oBox.oMin.x);
    EXPECT_FLOAT_EQ(64, At(0).oBox.oMax.z);
    EXPECT_FLOAT_EQ(-35, At(0).oBox.oMin.y);
    EXPECT_FLOAT_EQ(100, At(0).oBox.oMax.y);

    // Two levels cut the terrain on x and z only.
    pScene->RemoveAllObjects();
    Manager().SetMaxDepth(2);
    Manager().SetMinLeafObjects(0);
    ASSERT_TRUE(Manager().Sectorize());
    ASSERT_EQ(7u, Manager().GetSectorCount());
    // Leaves carry axis 0 and pass as well, so the loop can run over the whole tree.
    for (uint32 i = 0; i < 7; i++) EXPECT_NE(SceneSectorManager::kAxisY, At(i).iSplitAxis) << i;
    pScene->DestroyTerrain();
}

TEST_F(SceneSectorManagerTest, ACopyTakesTheSettingsTheTreeAndItsSetsWithFreshMarks)
{
    SectionBytes o;
    // Sets need eight sectors at least.
    o.aSectors = NineSectors();
    o.aSectors[3].sPVS = std::string("\x5A\x01", 2);
    o.iFlags = 0x7;
    ASSERT_TRUE(LoadTree(o));
    Frustum oAll;
    // Six identical planes far below the tree let everything through, so the source's sectors get
    // a mark other than 0 and the zeros expected in the copy mean something.
    for (int i = 0; i < 6; i++) oAll.aPlanes[i] = Plane(V(0, 1, 0), V(0, -1000, 0));
    ASSERT_TRUE(Manager().MarkSectorsInFrustum(oAll));

    SceneSectorManager oCopy;
    // Set to another value first, so that the 12 read below must have come from the source.
    oCopy.SetPVSComputationResolution(100);
    oCopy.Copy(Manager());
    EXPECT_EQ(0x7u, oCopy.GetFlags());
    EXPECT_EQ(7, oCopy.GetMaxDepth());
    EXPECT_EQ(2, oCopy.GetMinLeafObjects());
    EXPECT_EQ(6.0f, oCopy.GetMinLeafSize().z);
    EXPECT_EQ(12, oCopy.GetPVSComputationResolution());
    EXPECT_EQ(-60.0f, oCopy.GetPVSComputationArea().oMin.y);
    EXPECT_EQ(700.0f, oCopy.GetMaxArea().oMax.z);
    EXPECT_EQ(Manager().GetLeafCount(), oCopy.GetLeafCount());
    ASSERT_EQ(9u, oCopy.GetSectorCount());
    for (uint32 i = 0; i < 9; i++)
    {
        const SceneSectorManager::Sector& a = At(i);
        const SceneSectorManager::Sector& b = *oCopy.GetSectorAt(i);
        EXPECT_EQ(a.iParent, b.iParent);
        EXPECT_EQ(a.iFirstChild, b.iFirstChild);
        EXPECT_EQ(a.iSecondChild, b.iSecondChild);
        EXPECT_EQ(a.iDepth, b.iDepth);
        EXPECT_EQ(a.iSplitAxis, b.iSplitAxis);
        EXPECT_EQ(a.fSplitPosition, b.fSplitPosition);
        // Compares the raw bytes, which is stricter than a float comparison: even 0 and -0 would
        // differ.
        EXPECT_EQ(0, memcmp(&a.oBox, &b.oBox, sizeof(Box)));
        EXPECT_EQ(0, b.iFrameMark);
        EXPECT_EQ(a.oPVS.HasBlock(), b.oPVS.HasBlock()) << i;
    }
    ASSERT_TRUE(oCopy.GetSectorPVS(3)->HasBlock());
    // The copy must own a block of its own; with a shared one, clearing the source would pull the
    // set from under the copy.
    EXPECT_NE(Manager().GetSectorPVS(3)->GetBlock(), oCopy.GetSectorPVS(3)->GetBlock());
    EXPECT_EQ(0, memcmp("\x5A\x01", oCopy.GetSectorPVS(3)->GetBlock(), 2));
    EXPECT_TRUE(Manager().IsSectorVisibleFrom(3, 8));
    // Sector 3 has a set, so its answers are read from it and can be false. Sector 4 has none and
    // reads as visible, so missing data hides nothing.
    EXPECT_FALSE(Manager().IsSectorVisibleFrom(3, 7));
    EXPECT_TRUE(Manager().IsSectorVisibleFrom(4, 7)) << "no set: no information";

    // Clearing empties the tree but keeps the two option flags; the copy's nine sectors below show
    // that nothing is shared with the source.
    Manager().Clear();
    EXPECT_EQ(0u, Manager().GetSectorCount());
    EXPECT_EQ(0u, Manager().GetLeafCount());
    EXPECT_EQ(0x3u, Manager().GetFlags()) << "the computed flag goes with the sets";
    EXPECT_EQ(9u, oCopy.GetSectorCount());
}

} // namespace
