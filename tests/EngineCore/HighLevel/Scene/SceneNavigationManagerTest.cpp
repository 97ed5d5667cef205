// The navigation mesh: the remesh (order, cleaning, connections, borders,
// lookup and cluster tables, the integrity check), the section of every
// version with damaged sections repaired or refused, and the queries and
// path search over small meshes.
#include "EngineCore/HighLevel/Scene/NavigationSectionBytes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Navigation::NodeBytes;
using QelTest::Navigation::Positions;
using QelTest::Navigation::SectionBytes;

namespace
{

typedef SceneNavigationManager Nav;
// One value, three uses in these tests: an empty connection slot, a query that found nothing, and,
// passed as the cluster of a query, the whole mesh.
const uint32 kNone = Nav::kNoNode;

// The mesh goes in as section bytes through the manager's own loading, so what the helpers read
// back is the state after its repairs or remesh, not what the test wrote. Sections made by
// Positions come out sorted, linked and clustered, while a SectionBytes filled by hand keeps its
// connections unless they are damaged.
class SceneNavigationManagerTest : public ::testing::Test
{
protected:
    // The manager holding the section.
    bool Load(const std::string& sBytes) { return oFiles.Load(oNav, sBytes); }
    bool Load(const SectionBytes& o) { return Load(o.Bytes()); }
    std::string Saved() { return oFiles.Save(oNav); }

    // A reference into the manager's own nodes: take it again after a load, a removal or a remesh,
    // which change what an index stands for.
    const Nav::Node& N(uint32 i) const { return oNav.GetNodeAt(i); }
    std::vector<uint32> Connections(uint32 i) const
    {
        return std::vector<uint32>(N(i).aConnections, N(i).aConnections + 8);
    }
    std::vector<uint32> Cluster(uint32 k) const
    {
        const Nav::NodeClusterInfo& a = oNav.GetClusterAt(k);
        return std::vector<uint32>(a.GetItems(), a.GetItems() + a.GetCount());
    }
    // The node at the position, or none.
    uint32 At(float x, float y, float z) const
    {
        // Exact float equality is enough because the tests place nodes at whole numbers and
        // halves, which a float holds without rounding. Looking a node up by position spares a
        // test from working out its index after the sort.
        for (uint32 i = 0; i < oNav.GetNodeCount(); i++)
            if (N(i).oPosition == Vector3(x, y, z)) return i;
        return kNone;
    }
    // A w x h grid at height y, spacing p, from the origin along +x and +z.
    static std::vector<Vector3> Grid(int w, int h, float p = 1.0f, float y = 0.0f)
    {
        std::vector<Vector3> a;
        // x runs outside and z inside, the same order the remesh sorts into, so on a flat grid
        // with nothing stacked the node (i, j) keeps index i * h + j. In Grid(3, 3) the middle is
        // 1 * 3 + 1 = 4; in Grid(4, 1) the indices simply follow x.
        for (int i = 0; i < w; i++)
            for (int j = 0; j < h; j++) a.push_back(Vector3(i * p, y, j * p));
        return a;
    }

    QelTest::LogCapture oLog;
    QelTest::Navigation::SectionFiles oFiles;
    Nav oNav;
};

//------------------------------------------------------------------------------
// Remesh
//------------------------------------------------------------------------------
TEST_F(SceneNavigationManagerTest, AnEmptyMeshLogsEveryStepAndNoNodes)
{
    // A static can be named in a lambda that captures nothing. It is set to 0 again on the next
    // line because it keeps its value if the test is repeated in the same process.
    static int iRefreshes = 0;
    iRefreshes = 0;
    Kernel* pKernel = Kernel::GetInstance();
    pKernel->SetRefreshEditorUICallback([] { iRefreshes++; });
    EXPECT_TRUE(oNav.Remesh());
    // The callback is taken off before the first check, so nothing that runs later in this process
    // goes on counting into this test's variable.
    pKernel->SetRefreshEditorUICallback(nullptr);

    const char* aSteps[][2] = {{"sorting nodes...", "sorted nodes"},
                               {"cleaning nodes...", "cleaned nodes"},
                               {"connecting nodes...", "connected nodes"},
                               {"finding border nodes...", "found border nodes"},
                               {"building lookup table...", "built lookup table"},
                               {"building clusters table...", "built clusters table"},
                               {"checking integrity...", "checked integrity"}};
    std::vector<std::string> aExpected;
    for (const auto& s : aSteps)
    {
        aExpected.push_back(std::string("Navigation mesh : ") + s[0]);
        aExpected.push_back(std::string("Navigation mesh : ") + s[1] + " in 0s");
    }
    aExpected.push_back("Navigation mesh updated : 0 nodes (0Ko+0Ko)");
    // The whole list is compared, so a missing, extra or swapped line fails, not just a wrong
    // text.
    EXPECT_EQ(aExpected, oLog.Texts('M'));
    for (const QelTest::LogLine& o : oLog.Lines()) EXPECT_EQ(Log::kCategoryDebug, o.iCategory) << o.sText;
    // Seven steps with two lines each, plus the summary line: 7 * 2 + 1 = 15.
    EXPECT_EQ(15, iRefreshes) << "after every line";
    EXPECT_EQ(0u, oNav.GetLookupInfoCount());
    EXPECT_EQ(0u, oNav.GetClusterCount());
}

TEST_F(SceneNavigationManagerTest, ColumnsAndHeightsDecideWhatStaysAndWhatConnects)
{
    // Precision 2 throughout, so that a step of 1 would show.
    const float p = 2.0f;
    struct Case
    {
        const char* pWhat;
        std::vector<Vector3> aNodes;
        // Expected positions in index order, and the slot that links the
        // first to the second (-1: not linked).
        std::vector<Vector3> aKept;
        // Slots by offset: 0 is -z, 1 is +z, 2 is +x, 3 is -x, 4 is +x -z, 5 is +x +z, 6 is -x -z
        // and 7 is -x +z.
        int iSlot;
    };
    // With p at 2, heights 3 apart in one column are too close and the lower node goes, while 4
    // apart both stay. Neighbours link when they differ by 1.8 in height but not by 2. The last
    // case lies at (2.4, -1.6) where (2, -2) would be exact: it is off by 0.4 on each axis, under
    // the quarter precision of 0.5, so slot 4 still takes it.
    const Case aCases[] = {
        {"1.5 p apart in a column: the upper stays", {{0, 0, 0}, {0, 1.5f * p, 0}}, {{0, 1.5f * p, 0}}, -1},
        {"2 p apart: both stay, unlinked", {{0, 0, 0}, {0, 2 * p, 0}}, {{0, 2 * p, 0}, {0, 0, 0}}, -1},
        {"0.9 p higher on +x: linked", {{0, 0, 0}, {p, 0.9f * p, 0}}, {{0, 0, 0}, {p, 0.9f * p, 0}}, 2},
        {"0.9 p lower on +z: linked", {{0, 0, 0}, {0, -0.9f * p, p}}, {{0, 0, 0}, {0, -0.9f * p, p}}, 1},
        {"p higher: not linked", {{0, 0, 0}, {p, p, 0}}, {{0, 0, 0}, {p, p, 0}}, -1},
        {"p lower on the diagonal: not linked", {{0, 0, 0}, {p, -p, p}}, {{0, 0, 0}, {p, -p, p}}, -1},
        {"diagonal +x +z", {{p, 0, p}, {0, 0, 0}}, {{0, 0, 0}, {p, 0, p}}, 5},
        {"2 p away: not linked", {{0, 0, 0}, {2 * p, 0, 0}}, {{0, 0, 0}, {2 * p, 0, 0}}, -1},
        {"within a quarter precision of the offset",
         {{0, 0, 0}, {1.2f * p, 0, -0.8f * p}},
         {{0, 0, 0}, {1.2f * p, 0, -0.8f * p}},
         4},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        ASSERT_TRUE(Load(Positions(c.aNodes, p)));
        ASSERT_EQ(c.aKept.size(), oNav.GetNodeCount());
        for (uint32 i = 0; i < c.aKept.size(); i++) EXPECT_EQ(c.aKept[i], N(i).oPosition) << i;
        // The case that keeps a single node has no second one to compare links with, and N(1)
        // would be past the end.
        if (oNav.GetNodeCount() < 2) continue;
        for (int s = 0; s < 8; s++)
            EXPECT_EQ(s == c.iSlot ? 1u : kNone, N(0).aConnections[s]) << "slot " << s;
        // The slot pointing back, for each slot: +z answers -z, and the diagonal 4 (+x -z) answers
        // 7 (-x +z). A link has to exist from both ends, and the other slots have to stay empty.
        const int aOpposite[] = {1, 0, 3, 2, 7, 6, 5, 4};
        for (int s = 0; s < 8; s++)
            EXPECT_EQ(c.iSlot >= 0 && s == aOpposite[c.iSlot] ? 0u : kNone, N(1).aConnections[s])
                << "back " << s;
        // A cluster is what links can reach, so two linked nodes make one and two unlinked nodes
        // make two.
        EXPECT_EQ(c.iSlot >= 0 ? 1u : 2u, oNav.GetClusterCount());
    }
}

TEST_F(SceneNavigationManagerTest, AGridIsSortedLinkedBorderedAndIndexed)
{
    // A 3 x 3 grid given out of order, with a node high over the middle.
    const float p = 0.5f;
    std::vector<Vector3> a = Grid(3, 3, p);
    std::reverse(a.begin(), a.end());
    // Six precisions above the middle, in the same column: far enough that cleaning keeps both,
    // and too high to link with anything on the ground.
    a.push_back(Vector3(p, 3.0f, p));
    ASSERT_TRUE(Load(Positions(a, p)));
    ASSERT_EQ(10u, oNav.GetNodeCount());

    // Columns along x, then z, the higher node first.
    const Vector3 aOrder[] = {{0, 0, 0}, {0, 0, p},     {0, 0, 2 * p}, {p, 0, 0},     {p, 3, p},
                              {p, 0, p}, {p, 0, 2 * p}, {2 * p, 0, 0}, {2 * p, 0, p}, {2 * p, 0, 2 * p}};
    for (uint32 i = 0; i < 10; i++) EXPECT_EQ(aOrder[i], N(i).oPosition) << i;

    // The middle: every neighbour in its slot, by offset.
    EXPECT_EQ((std::vector<uint32>{3, 6, 8, 1, 7, 9, 0, 2}), Connections(5));
    // The corner has three neighbours: 1 along +z, 3 along +x and 5 on the diagonal. The diagonal
    // is 5 and not 4 because the high node sorts before the ground node of its column.
    EXPECT_EQ((std::vector<uint32>{kNone, 1, 3, kNone, kNone, 5, kNone, kNone}), Connections(0));
    EXPECT_EQ(std::vector<uint32>(8, kNone), Connections(4)) << "the high node is alone";
    // Only the middle ground node has its slots filled all round. The high node has no links and
    // counts as a border like the rim.
    for (uint32 i = 0; i < 10; i++) EXPECT_EQ(i == 5 ? 0 : Nav::kFlagBorder, N(i).iFlags) << i;

    ASSERT_EQ(3u, oNav.GetLookupInfoCount());
    // First node and node count of each x column. The middle column counts four because the high
    // node shares its x, so the last column starts at 3 + 4 = 7.
    const uint32 aLookup[][2] = {{0, 3}, {3, 4}, {7, 3}};
    for (uint32 k = 0; k < 3; k++)
    {
        EXPECT_EQ(k * p, oNav.GetLookupInfoAt(k).x);
        EXPECT_EQ(aLookup[k][0], oNav.GetLookupInfoAt(k).iFirstNode);
        EXPECT_EQ(aLookup[k][1], oNav.GetLookupInfoAt(k).iNodeCount);
    }

    // The flood is depth first in slot order: up the first column, over to
    // the last along the top, back down the middle and on.
    ASSERT_EQ(2u, oNav.GetClusterCount());
    // Traced by slots: 0 goes by +z to 1 and 2; 2 has no +z, so +x leads to 6; from there -z comes
    // first, giving 5 and 3; 3 has only +x left to new ground, giving 7, then +z gives 8 and 9. A
    // change in slot numbering or in visiting order changes this list, and with it the saved
    // bytes.
    EXPECT_EQ((std::vector<uint32>{0, 1, 2, 6, 5, 3, 7, 8, 9}), Cluster(0));
    EXPECT_EQ((std::vector<uint32>{4}), Cluster(1));
    for (uint32 i = 0; i < 10; i++) EXPECT_EQ(i == 4 ? 1u : 0u, N(i).iCluster) << i;
    // The sum takes in the nodes and the lookup table; the memory of the two cluster lists is not
    // part of it.
    EXPECT_EQ(10 * sizeof(Nav::Node) + 3 * sizeof(Nav::NodeLookupInfo), oNav.ComputeSystemMemoryUsed());
}

TEST_F(SceneNavigationManagerTest, CheckIntegrityCutsConnectionsPastTheNodes)
{
    SectionBytes o;
    NodeBytes a{0, 0, 0};
    // With two nodes only the indices 0 and 1 exist. The 7 in slot 2 and the 0xFFFFFFFE in slot 7
    // are both past them; the latter is one less than the empty value, so a check for the empty
    // value alone would let it through.
    a.aConnections = {1, 1, 7, 1, 1, 1, 1, 0xFFFFFFFE};
    NodeBytes b{1, 0, 0};
    b.iFlags = Nav::kFlagBorder;
    b.aConnections = std::vector<uint32_t>(8, 0);
    o.aNodes = {a, b};
    // Lookup and clusters are sound here, so the connections are the one thing the load has to
    // repair.
    o.aLookup = {{0, 0, 1}, {1, 1, 1}};
    o.aClusters = {{0, 1}};
    oLog.Clear();
    ASSERT_TRUE(Load(o));
    EXPECT_TRUE(oLog.Has('W', "Navigation mesh : cut connections past the nodes"));

    // Repaired on load: slot 2 of the first node was past the nodes.
    EXPECT_EQ((std::vector<uint32>{1, 1, kNone, 1, 1, 1, 1, kNone}), Connections(0));
    // Cutting slot 2 left the first node without a +x neighbour, so the repair has to bring the
    // border flag up to date as well as the slot.
    EXPECT_EQ(Nav::kFlagBorder, N(0).iFlags) << "a straight slot now empty";
    EXPECT_EQ(Nav::kFlagBorder, N(1).iFlags) << "a sound node keeps its flags as held";

    // Every -1 counts against the mesh; only a node linked all round passes.
    EXPECT_FALSE(oNav.CheckIntegrity(false));
    SectionBytes oWhole;
    NodeBytes c{0, 0, 0};
    // A lone node linked to itself in all eight slots: index 0 is within the nodes, and the check
    // asks for no more than that.
    c.aConnections = std::vector<uint32_t>(8, 0);
    oWhole.aNodes = {c};
    oWhole.aLookup = {{0, 0, 1}};
    ASSERT_TRUE(Load(oWhole));
    EXPECT_TRUE(oNav.CheckIntegrity(false));
}

// A stack far smaller than a recursive flood of the mesh would need.
void* BuildClustersOnSmallStack(void* p)
{
    // The test owns the manager behind this pointer and does not touch it again until the join, so
    // the two threads never use it at the same time.
    static_cast<Nav*>(p)->BuildClusterTable();
    return nullptr;
}

TEST_F(SceneNavigationManagerTest, AHundredThousandNodeChainClustersOnASmallStack)
{
    // One chain through slot 1, stored as version 6 so no remesh runs.
    const uint32 n = 100000;
    SectionBytes o;
    o.aNodes.reserve(n);
    for (uint32 i = 0; i < n; i++)
    {
        NodeBytes b{0, 0, (float)i};
        // Slot 1 leads to the next node and slot 0 back to the one before, with 0xFFFFFFFF as the
        // empty value at the two ends. The flood from node 0 therefore has to go 100000 nodes deep
        // without branching.
        b.aConnections[1] = i + 1 < n ? i + 1 : 0xFFFFFFFF;
        b.aConnections[0] = i > 0 ? i - 1 : 0xFFFFFFFF;
        o.aNodes.push_back(b);
    }
    o.aLookup = {{0, 0, n}};
    ASSERT_TRUE(Load(o));

    pthread_attr_t oAttributes;
    pthread_attr_init(&oAttributes);
    // 256 KiB over 100000 nodes is about 2.6 bytes a node, far less than one call frame each. A
    // flood that called itself for each node would overflow the stack and crash the test, so the
    // pending nodes have to be kept elsewhere.
    pthread_attr_setstacksize(&oAttributes, 256 * 1024);
    pthread_t oThread;
    ASSERT_EQ(0, pthread_create(&oThread, &oAttributes, BuildClustersOnSmallStack, &oNav));
    // The cluster table may be read only after the join, when the build is known to have ended.
    pthread_join(oThread, nullptr);
    pthread_attr_destroy(&oAttributes);

    ASSERT_EQ(1u, oNav.GetClusterCount());
    const std::vector<uint32> aList = Cluster(0);
    ASSERT_EQ(n, aList.size());
    // Eleven samples, from 0 to 99730. In a chain, depth first order is index order, so the item
    // at i has to be i.
    for (uint32 i = 0; i < n; i += 9973) EXPECT_EQ(i, aList[i]);
    EXPECT_EQ(0u, N(n - 1).iCluster);
}

TEST_F(SceneNavigationManagerTest, PrecisionChangesEmptyTheMeshAndBadOnesAreRefused)
{
    ASSERT_TRUE(Load(Positions(Grid(2, 2))));
    // 1 + 5e-7 is a different float from 1, so this shows the tolerance at work: the call
    // succeeds, the nodes stay and the stored precision remains exactly 1.
    EXPECT_TRUE(oNav.SetPrecision(1.0f + 5e-7f));
    EXPECT_EQ(4u, oNav.GetNodeCount()) << "within 1e-6: kept";
    EXPECT_EQ(1.0f, oNav.GetPrecision());
    // A refusal leaves both precision and nodes as they were. NaN has its own entry because it
    // compares false with everything, so a test for "zero or less" would not catch it; infinity is
    // positive and would pass such a test too.
    for (float f :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        EXPECT_FALSE(oNav.SetPrecision(f)) << f;
        EXPECT_EQ(1.0f, oNav.GetPrecision());
        EXPECT_EQ(4u, oNav.GetNodeCount());
    }
    // A real change is accepted at the price of the mesh: nodes, lookup and clusters go together,
    // so a caller who wants to keep them has to save first or lay the nodes again.
    EXPECT_TRUE(oNav.SetPrecision(2.0f));
    EXPECT_EQ(2.0f, oNav.GetPrecision());
    EXPECT_EQ(0u, oNav.GetNodeCount());
    EXPECT_EQ(0u, oNav.GetLookupInfoCount());
    EXPECT_EQ(0u, oNav.GetClusterCount()) << "no cluster outlives its nodes";
}

TEST_F(SceneNavigationManagerTest, SelectedNodesAreRemovedAndTheRestRemeshed)
{
    ASSERT_TRUE(Load(Positions(Grid(3, 1))));
    oNav.GetNodeAt(1).iSelectionMark = 1;
    EXPECT_TRUE(oNav.RemoveSelection());
    // Indices shift after a removal: the node at x 2 was 2 and is now 1. It lies two precisions
    // from the node at x 0, too far to link, hence the two clusters below.
    ASSERT_EQ(2u, oNav.GetNodeCount());
    EXPECT_EQ(Vector3(2, 0, 0), N(1).oPosition);
    EXPECT_EQ(2u, oNav.GetClusterCount()) << "the middle joined them";
}

TEST_F(SceneNavigationManagerTest, CopiesTakeTheMeshButNotTheSearchMarks)
{
    ASSERT_TRUE(Load(Positions(Grid(4, 1))));
    Array<uint32> aPath;
    // Leaves search marks on the original's nodes, which is what the copy must not take over.
    ASSERT_TRUE(oNav.FindPath(0, 3, aPath));
    Nav oCopy;
    oCopy.Copy(oNav);
    EXPECT_EQ(oFiles.Save(oNav), oFiles.Save(oCopy));
    // The copy's first search runs with the marks of the original's first:
    // the nodes the original closed must not count as closed for it.
    aPath.RemoveAll();
    // Searched from the other end so that the path has to cross the nodes the original's search
    // marked. The goal comes first in a path, hence 0, 1, 2, 3.
    EXPECT_TRUE(oCopy.FindPath(3, 0, aPath));
    EXPECT_EQ((std::vector<uint32>{0, 1, 2, 3}),
              std::vector<uint32>(aPath.GetItems(), aPath.GetItems() + aPath.GetCount()));
}

//------------------------------------------------------------------------------
// Section
//------------------------------------------------------------------------------
TEST_F(SceneNavigationManagerTest, OlderSectionsLoadAndAreRemeshed)
{
    // Wrong connections and flags, stale lookup: all rebuilt from positions.
    for (unsigned v : {1u, 2u, 3u, 4u, 5u})
    {
        SCOPED_TRACE("version " + std::to_string(v));
        // A new manager for each version, because versions 1 and 2 leave the precision alone: a
        // manager used before would pass on the 2 of an earlier section instead of the initial 1.
        Nav oFresh;
        SectionBytes o = Positions(Grid(2, 2, 2.0f), 2.0f, v);
        for (NodeBytes& b : o.aNodes)
        {
            // Index 3 exists, so a check of the range would not find these links wrong. Only a
            // remesh from the positions puts them right.
            b.aConnections = std::vector<uint32_t>(8, 3);
            b.iFlags = Nav::kFlagOccupied | Nav::kFlagDisabled;
        }
        o.aLookup = {{9, 7, 7}};
        ASSERT_TRUE(oFiles.Load(oFresh, o.Bytes()));
        ASSERT_EQ(4u, oFresh.GetNodeCount());
        EXPECT_EQ(v > 2 ? 2.0f : 1.0f, oFresh.GetPrecision()) << "older sections keep the current precision";
        // With precision 1 the nodes are 2 p apart and stay single.
        EXPECT_EQ(v > 2 ? 1u : 4u, oFresh.GetClusterCount());
        // The columns x 0 and x 2 exist at either precision, so this count does not depend on the
        // version, unlike the clusters and links.
        EXPECT_EQ(2u, oFresh.GetLookupInfoCount());
        const Nav::Node& a = oFresh.GetNodeAt(0);
        EXPECT_EQ(v > 2 ? 1u : kNone, a.aConnections[1]);
        EXPECT_EQ(kNone, a.aConnections[0]);
        EXPECT_EQ(Nav::kFlagBorder, a.iFlags);
    }
}

TEST_F(SceneNavigationManagerTest, VersionSixRoundTripsByteForByte)
{
    ASSERT_TRUE(Load(Positions(Grid(3, 2, 0.5f), 0.5f)));
    oNav.GetNodeAt(2).iFlags |= 0x40;
    const std::string sFirst = Saved();
    // Version 1, precision 4, node count 4, six nodes of 50 bytes, lookup count 4, three columns
    // of 12, cluster count 4, then the one cluster: its own count 4 and six indices of 4. That
    // makes 381 bytes; a change to a field's size shows here first.
    ASSERT_EQ(1 + 4 + 4 + 6 * 50 + 4 + 3 * 12 + 4 + 4 + 6 * 4, (int)sFirst.size());
    EXPECT_EQ(std::string("\x06", 1) + QelTest::Records::F32(0.5f) + QelTest::Records::U32(6),
              sFirst.substr(0, 9));

    Nav oOther;
    ASSERT_TRUE(oFiles.Load(oOther, sFirst));
    EXPECT_EQ(sFirst, oFiles.Save(oOther));

    // The occupied and disabled flags do not survive a load.
    oNav.GetNodeAt(0).iFlags |= Nav::kFlagOccupied | Nav::kFlagDisabled;
    // The section now saved comes from a node with both flags set, yet saving what was loaded
    // gives the first bytes again, extra bit 0x40 included: a load drops just these two flags.
    ASSERT_TRUE(oFiles.Load(oOther, Saved()));
    EXPECT_EQ(sFirst, oFiles.Save(oOther));
}

TEST_F(SceneNavigationManagerTest, DamagedSectionsAreRepairedOrRefused)
{
    // A sound two-node mesh to damage.
    SectionBytes oGood;
    NodeBytes a{0, 0, 0}, b{1, 0, 0};
    a.aConnections[2] = 1;
    b.aConnections[3] = 0;
    a.iCluster = b.iCluster = 0;
    a.iFlags = b.iFlags = Nav::kFlagBorder;
    oGood.aNodes = {a, b};
    oGood.aLookup = {{0, 0, 1}, {1, 1, 1}};
    oGood.aClusters = {{0, 1}};
    // 1 + 4 + 4 + 2 * 50 + 4 + 2 * 12 + 4 + 4 + 2 * 4 = 153. The cuts below are counted from the
    // end, so they land where their names say only while this size holds.
    ASSERT_EQ(153u, oGood.Bytes().size());

    const char* kShort = "Navigation mesh : section holds less than it announces, no mesh loaded";
    struct Case
    {
        const char* pWhat;
        std::function<void(SectionBytes&)> fDamage;
        size_t iCut; // bytes cut off the end
        bool bLoads;
        // Expected message, a warning when the section loads and an error when it is refused; null
        // means none is looked for.
        const char* pLog;
    };
    // What can be worked out again from the nodes is repaired: lookup, clusters and stray
    // connections. A precision that is not positive or a section shorter than its counts is
    // refused whole. A billion nodes of 50 bytes would be 50 GB, so the count has to be held
    // against the bytes present. Cutting 150 of 153 bytes leaves the version and two bytes of the
    // precision.
    const Case aCases[] = {
        {"sound", [](SectionBytes&) {}, 0, true, nullptr},
        {"lookup past the nodes", [](SectionBytes& o) { o.aLookup[1].iCount = 9; }, 0, true,
         "Navigation mesh : lookup table rebuilt"},
        {"lookup with an empty column",
         [](SectionBytes& o) {
             // Column x 2 starting at node 2 with no nodes: first plus count does not run past the
             // two nodes, but a column without nodes has nothing a query could return.
             o.aLookup.push_back({2, 2, 0});
         },
         0, true, "Navigation mesh : lookup table rebuilt"},
        {"no lookup", [](SectionBytes& o) { o.aLookup.clear(); }, 0, true,
         "Navigation mesh : lookup table rebuilt"},
        {"cluster past the nodes", [](SectionBytes& o) { o.aClusters[0][1] = 5; }, 0, true,
         "Navigation mesh : clusters table rebuilt"},
        {"connection past the nodes", [](SectionBytes& o) { o.aNodes[0].aConnections[0] = 2; }, 0, true,
         "Navigation mesh : cut connections past the nodes"},
        {"zero precision", [](SectionBytes& o) { o.fPrecision = 0.0f; }, 0, false,
         "Navigation mesh : refusing precision 0, no mesh loaded"},
        {"negative precision", [](SectionBytes& o) { o.fPrecision = -2.0f; }, 0, false,
         "Navigation mesh : refusing precision -2, no mesh loaded"},
        {"the version and half the precision", [](SectionBytes&) {}, 153 - 3, false, kShort},
        {"a billion nodes", [](SectionBytes& o) { o.iNodeCount = 1000000000; }, 0, false, kShort},
        {"cut in the clusters", [](SectionBytes&) {}, 5, false, kShort},
        {"cut in the lookup", [](SectionBytes& o) { o.aClusters.clear(); }, 8, false, kShort},
        {"cut in the nodes", [](SectionBytes& o) { o.v = 4; }, 30, false, kShort},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        SectionBytes o = oGood;
        c.fDamage(o);
        std::string s = o.Bytes();
        // Cut after the damage is done, so the count is taken from the end of the damaged bytes,
        // which may be shorter than the sound ones.
        s.resize(s.size() - c.iCut);
        // Over a mesh already there: nothing of it may outlive a refusal.
        Nav oFresh;
        ASSERT_TRUE(oFiles.Load(oFresh, oGood.Bytes()));
        oLog.Clear();
        EXPECT_EQ(c.bLoads, oFiles.Load(oFresh, s));
        if (c.pLog)
        {
            EXPECT_TRUE(oLog.Has(c.bLoads ? 'W' : 'E', c.pLog)) << c.pLog;
        }
        if (!c.bLoads)
        {
            EXPECT_EQ(0u, oFresh.GetNodeCount());
            EXPECT_EQ(0u, oFresh.GetLookupInfoCount());
            EXPECT_EQ(0u, oFresh.GetClusterCount());
            continue;
        }
        // Whatever was damaged, the mesh is the sound one again.
        Nav oSound;
        ASSERT_TRUE(oFiles.Load(oSound, oGood.Bytes()));
        // This works for the connection case because the damage went into slot 0, which was empty
        // before. Had it overwritten slot 2, cutting it would lose the link, since a cut does not
        // bring back the old neighbour.
        EXPECT_EQ(oFiles.Save(oSound), oFiles.Save(oFresh)) << "repaired to the sound mesh";
        Array<uint32> aPath;
        EXPECT_TRUE(oFresh.FindPath(0, 1, aPath));
        EXPECT_EQ(1u, oFresh.FindNearestNode(Vector3(1, 0, 0)));
    }
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
// A 3 x 3 grid at y 0 with a node 5 over the middle of the last column:
//   column x 0: 0 (z 0), 1 (z 1), 2 (z 2)
//   column x 1: 3, 4, 5
//   column x 2: 6 (z 0), 7 (z 1, y 5), 8 (z 1), 9 (z 2)
class SceneNavigationQueryTest : public SceneNavigationManagerTest
{
protected:
    void SetUp() override
    {
        std::vector<Vector3> a = Grid(3, 3);
        a.push_back(Vector3(2, 5, 1));
        ASSERT_TRUE(Load(Positions(a)));
        // The cases name nodes by index, so the setup stops here if the sort ever places the high
        // node elsewhere than before the ground node of its column.
        ASSERT_EQ(Vector3(2, 5, 1), N(7).oPosition);
        ASSERT_EQ(2u, oNav.GetClusterCount());
    }
};

TEST_F(SceneNavigationQueryTest, NearestNodesInEveryCase)
{
    struct Case
    {
        const char* pWhat;
        Vector3 v;
        // Nodes disabled before the query.
        std::vector<uint32> aDisabled;
        std::function<uint32(const Nav&, const Vector3&)> fQuery;
        uint32 iExpected;
    };
    const auto Lookup = [](const Nav& o, const Vector3& v) { return o.FindNearestNodeUsingLookupTable(v); };
    const auto Nearest = [](const Nav& o, const Vector3& v) { return o.FindNearestNode(v); };
    const auto Brute = [](const Nav& o, const Vector3& v) { return o.FindNearestNodeUsingBruteForce(v); };
    // The inner lambda takes k by copy: it is called long after this one has returned and its
    // parameter is gone.
    const auto InCluster = [](uint32 k)
    { return [k](const Nav& o, const Vector3& v) { return o.FindNearestNodeInCluster(v, k); }; };
    // The lookup picks a column by x first, then a node by z. That is quick but not exact: from
    // (2, 5, 1.1) node 7 is 0.1 away, yet the answer is 8, and a query on the whole mesh answers
    // the same. With node 4 disabled, nodes 1, 3, 5 and 8 all lie at distance 1 and the lowest
    // index wins.
    const Case aCases[] = {
        {"left of every column", {-5, 0, 1}, {}, Lookup, 1},
        {"right of every column", {9, 0, 0}, {}, Lookup, 6},
        {"between two columns: the right one", {0.5f, 0, 2}, {}, Lookup, 5},
        {"nearer the left column", {0.4f, 0, 2}, {}, Lookup, 2},
        {"below the first z", {1, 0, -3}, {}, Lookup, 3},
        {"past the last z", {1, 0, 7}, {}, Lookup, 5},
        {"z between two nodes, tie to the lower", {0, 0, 0.5f}, {}, Lookup, 0},
        {"stacked: the higher nearer in height", {2, 4, 1}, {}, Lookup, 7},
        {"stacked: the lower nearer in height", {2, 1, 1}, {}, Lookup, 8},
        {"stacked: only forward from the bisection", {2, 5, 1.1f}, {}, Lookup, 8},
        {"a lookup hit on an enabled node", {1, 0, 1}, {}, Nearest, 4},
        {"lookup hit disabled: brute force, lowest of ties", {1, 0, 1}, {4}, Nearest, 1},
        {"a disabled node elsewhere changes nothing", {0, 0, 0}, {4}, Nearest, 0},
        {"brute force skips disabled nodes", {0, 0, 0}, {0}, Brute, 1},
        {"brute force with every node disabled", {0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, Brute, kNone},
        {"cluster -1 is the whole mesh", {2, 5, 1.1f}, {}, InCluster(kNone), 8},
        {"cluster 1 holds the high node alone", {0, 0, 0}, {}, InCluster(1), 7},
        {"cluster 0 skips disabled nodes", {2, 0, 2}, {9}, InCluster(0), 5},
        {"a cluster with its only node disabled", {0, 0, 0}, {7}, InCluster(1), kNone},
        {"a cluster past the table", {0, 0, 0}, {}, InCluster(2), kNone},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The cases share one mesh, so each begins by enabling all the nodes; the box reaches y 9
        // to take in the high one at 5.
        oNav.EnableNodesInBox(Box(Vector3(-9, -9, -9), Vector3(9, 9, 9)), true);
        // A box with both corners on the node's position holds that node alone, and only because
        // its bounds are inclusive.
        for (uint32 i : c.aDisabled) oNav.EnableNodesInBox(Box(N(i).oPosition, N(i).oPosition), false);
        for (uint32 i = 0; i < oNav.GetNodeCount(); i++)
        {
            const bool bDisabled = std::find(c.aDisabled.begin(), c.aDisabled.end(), i) != c.aDisabled.end();
            ASSERT_EQ(bDisabled, (N(i).iFlags & Nav::kFlagDisabled) != 0)
                << "box bounds inclusive, node " << i;
        }
        EXPECT_EQ(c.iExpected, c.fQuery(oNav, c.v));
    }
}

TEST_F(SceneNavigationQueryTest, PointsRandomDrawsAndNormals)
{
    // The nearest point lies on a segment to a neighbour of the nearest node.
    Vector3 oOut(7, 7, 7);
    // The edge between nodes 0 and 3 wins narrowly: its squared distance is 0.3 * 0.3 + 0.2 * 0.2
    // = 0.13, while the nearest diagonal comes to 0.09 + 0.045 = 0.135. The height counts in the
    // distance but the result lies on the ground.
    ASSERT_TRUE(oNav.FindNearestPoint(Vector3(0.5f, 0.3f, 0.2f), oOut));
    EXPECT_NEAR(0.5f, oOut.x, 1e-6f);
    EXPECT_NEAR(0.0f, oOut.y, 1e-6f);
    EXPECT_NEAR(0.0f, oOut.z, 1e-6f);
    ASSERT_TRUE(oNav.FindNearestPoint(Vector3(-3, 0, 0), oOut));
    EXPECT_EQ(Vector3(0, 0, 0), oOut) << "beyond the ends: the node itself";
    ASSERT_TRUE(oNav.FindNearestPoint(Vector3(1.3f, 0, 1.7f), oOut));
    EXPECT_NEAR(1.3f, oOut.x, 1e-5f) << "on the diagonal from node 5 to node 8";
    EXPECT_NEAR(0.0f, oOut.y, 1e-5f);
    EXPECT_NEAR(1.7f, oOut.z, 1e-5f);

    // Flat ground points up; so does a node without two straight neighbours
    // at right angles.
    EXPECT_EQ(Vector3(0, 1, 0), oNav.GetNodeNormalVector(4));
    EXPECT_EQ(Vector3(0, 1, 0), oNav.GetNodeNormalVector(7));
    EXPECT_EQ(Vector3(0, 1, 0), oNav.GetNodeNormalVector(kNone));

    // Draws: the state that makes exactly 1 reaches the last node.
    struct Draw
    {
        int32 iSeed;
        uint32 iCluster;
        uint32 iExpected;
    };
    const int32 kDrawsOne = 411174057;
    // On the whole mesh a draw picks a node index; within a cluster it picks a place in the
    // cluster's list. Cluster 0 lists 0, 1, 2, 5, 4, 3, 6, 8, 9, so place 4 is node 4 and the last
    // place is node 9. Cluster 2 is past the table and gives no node.
    const Draw aDraws[] = {
        {1, kNone, 0},       {kDrawsOne, kNone, 9}, {kDrawsOne, 0, 9}, {kDrawsOne, 1, 7},
        {1 << 30, kNone, 4}, {1 << 30, 0, 4},       {1, 2, kNone},     {1 << 30, 1, 7},
    };
    for (const Draw& d : aDraws)
    {
        // Seeded twice with the same value: the first draw is taken only to print it on failure,
        // and the second seeding lets the query draw that same number.
        Math::SetRandomSeed(d.iSeed);
        const float f = Math::Rand();
        Math::SetRandomSeed(d.iSeed);
        EXPECT_EQ(d.iExpected, oNav.FindRandomNodeInCluster(d.iCluster)) << d.iSeed << " draws " << f;
    }
}

TEST_F(SceneNavigationManagerTest, NormalsFollowASlopeAndEmptyMeshesAnswerNothing)
{
    ASSERT_TRUE(Load(Positions({{0, 0, 0}, {1, 0.5f, 0}, {2, 1, 0}, {1, 0.5f, 1}, {1, 0.5f, -1}})));
    // Sorting moved this node: it was given second, but (1, 0.5, -1) comes before it in its
    // column, so it ends up at index 2.
    const uint32 m = At(1, 0.5f, 0);
    const Vector3 n = oNav.GetNodeNormalVector(m);
    // The ground rises 0.5 for each 1 along x and is level along z, so the normal leans back
    // against x: (-0.5, 1, 0) over its length of about 1.118, or (-0.447, 0.894, 0).
    const Vector3 e = Vector3(-0.5f, 1, 0).GetNormalized();
    EXPECT_NEAR(e.x, n.x, 1e-5f);
    EXPECT_NEAR(e.y, n.y, 1e-5f);
    EXPECT_NEAR(e.z, n.z, 1e-5f);

    Nav oEmpty;
    Vector3 oOut(7, 7, 7);
    EXPECT_FALSE(oEmpty.FindNearestPoint(Vector3(), oOut));
    // On failure the caller's point is left as it was, so the return value has to be checked
    // before the point is used.
    EXPECT_EQ(Vector3(7, 7, 7), oOut);
    EXPECT_EQ(kNone, oEmpty.FindNearestNode(Vector3()));
    EXPECT_EQ(kNone, oEmpty.FindRandomNode());
    EXPECT_EQ(kNone, oEmpty.FindRandomNodeInCluster(0));

    ASSERT_TRUE(Load(Positions({{3, 3, 3}})));
    Math::SetRandomSeed(411174057);
    EXPECT_EQ(0u, oNav.FindRandomNode()) << "one node, even on a draw of 1";
}

//------------------------------------------------------------------------------
// Path search
//------------------------------------------------------------------------------
TEST_F(SceneNavigationManagerTest, PathsOnALine)
{
    // Five nodes along x.
    struct Case
    {
        const char* pWhat;
        uint32 iStart, iGoal;
        std::vector<uint32> aOccupied, aDisabled;
        bool bFound;
        std::vector<uint32> aAppended;
    };
    // Occupied and disabled differ at the goal: an occupied goal is still reached, a disabled one
    // is not. A search whose start is the goal succeeds without appending anything, so an empty
    // path does not mean failure.
    const Case aCases[] = {
        {"start is the goal", 2, 2, {}, {}, true, {}},
        {"goal first, start last", 0, 4, {}, {}, true, {4, 3, 2, 1, 0}},
        {"backwards", 3, 1, {}, {}, true, {1, 2, 3}},
        {"an occupied node blocks", 0, 4, {2}, {}, false, {}},
        {"an occupied goal is reached", 0, 4, {4}, {}, true, {4, 3, 2, 1, 0}},
        {"an occupied start is left", 0, 2, {0}, {}, true, {2, 1, 0}},
        {"a disabled node blocks", 0, 4, {}, {3}, false, {}},
        {"a disabled goal is not reached", 0, 4, {}, {4}, false, {}},
        {"start past the nodes", 5, 0, {}, {}, false, {}},
        {"goal past the nodes", 0, kNone, {}, {}, false, {}},
    };
    ASSERT_TRUE(Load(Positions(Grid(5, 1))));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        for (uint32 i = 0; i < 5; i++)
        {
            Nav::Node& o = oNav.GetNodeAt(i);
            // The mesh is loaded once for all the cases, so the flags of the case before are wiped
            // here. The cast is there because ~ works on int and its result has to go back into 16
            // bits.
            o.iFlags &= (uint16) ~(Nav::kFlagOccupied | Nav::kFlagDisabled);
            for (uint32 k : c.aOccupied) o.iFlags |= k == i ? Nav::kFlagOccupied : 0;
            for (uint32 k : c.aDisabled) o.iFlags |= k == i ? Nav::kFlagDisabled : 0;
        }
        Array<uint32> aPath;
        // A value that is no node of this mesh: it has to stay in front, which shows that a search
        // appends to the array and that a failed one leaves the array as it was.
        aPath.Add(77);
        EXPECT_EQ(c.bFound, oNav.FindPath(c.iStart, c.iGoal, aPath));
        std::vector<uint32> aExpected = {77};
        aExpected.insert(aExpected.end(), c.aAppended.begin(), c.aAppended.end());
        EXPECT_EQ(aExpected, std::vector<uint32>(aPath.GetItems(), aPath.GetItems() + aPath.GetCount()));
    }
}

TEST_F(SceneNavigationManagerTest, PathsGoRoundObstaclesAlongLinks)
{
    // A 6 x 6 grid with a wall at x 2 from z 0 to 4: the way round is by z 5.
    ASSERT_TRUE(Load(Positions(Grid(6, 6))));
    oNav.EnableNodesInBox(Box(Vector3(2, -1, 0), Vector3(2, 1, 4)), false);
    const uint32 iStart = At(0, 0, 0), iGoal = At(4, 0, 0);
    Array<uint32> aPath;
    ASSERT_TRUE(oNav.FindPath(iStart, iGoal, aPath));
    ASSERT_GE(aPath.GetCount(), 2u);
    EXPECT_EQ(iGoal, aPath[0]);
    EXPECT_EQ(iStart, aPath.GetLast());
    bool bRound = false;
    for (uint32 k = 0; k < aPath.GetCount(); k++)
    {
        const Nav::Node& o = N(aPath[k]);
        EXPECT_FALSE(o.iFlags & Nav::kFlagDisabled) << "step " << k;
        bRound |= o.oPosition.z == 5.0f;
        if (k == 0) continue;
        const Nav::Node& oPrevious = N(aPath[k - 1]);
        // The link is looked for from both ends, so a path that used a link in one direction only
        // would fail even if it looked right by position.
        EXPECT_TRUE(std::find(o.aConnections, o.aConnections + 8, aPath[k - 1]) != o.aConnections + 8 &&
                    std::find(oPrevious.aConnections, oPrevious.aConnections + 8, aPath[k]) !=
                        oPrevious.aConnections + 8)
            << "step " << k << " follows a link";
    }
    EXPECT_TRUE(bRound);
    // The gap at (2, 5) is five steps from the start and five from the goal, diagonals included,
    // so the fewest nodes possible are 11. The bound leaves room for a path that costs the same
    // with more steps, not for a real detour.
    EXPECT_LE(aPath.GetCount(), 14u) << "no detour beyond the wall's end";

    // Walled off completely: the open list runs dry.
    oNav.EnableNodesInBox(Box(Vector3(2, -1, 0), Vector3(2, 1, 5)), false);
    // Needed because a search appends: the first path would otherwise still be there and hide
    // whether the failed search added anything.
    aPath.RemoveAll();
    EXPECT_FALSE(oNav.FindPath(iStart, iGoal, aPath));
    EXPECT_EQ(0u, aPath.GetCount());
}

TEST_F(SceneNavigationManagerTest, AnEqualCostEnteringTheOpenListGoesAboveItsPeers)
{
    // Round a disabled middle: both diagonals from the start cost the same,
    // and the one that entered the open list last is taken first.
    ASSERT_TRUE(Load(Positions(Grid(3, 3))));
    oNav.EnableNodesInBox(Box(Vector3(1, 0, 1), Vector3(1, 0, 1)), false);
    Array<uint32> aPath;
    ASSERT_TRUE(oNav.FindPath(At(0, 0, 1), At(2, 0, 1), aPath));
    // Slot 4 of the start leads to (1, 0) and slot 5 to (1, 2), and both ways cost two diagonals.
    // The later slot wins the tie, so the path goes by z 2; changing the order of the open list
    // for equal costs changes paths that callers get today.
    EXPECT_EQ((std::vector<uint32>{At(2, 0, 1), At(1, 0, 2), At(0, 0, 1)}),
              std::vector<uint32>(aPath.GetItems(), aPath.GetItems() + aPath.GetCount()));
}

TEST_F(SceneNavigationManagerTest, EveryHundredAndTwentySixthSearchClearsTheMarks)
{
    ASSERT_TRUE(Load(Positions(Grid(4, 1))));
    Array<uint32> aPath;
    for (int i = 1; i <= 125; i++) ASSERT_TRUE(oNav.FindPath(0, 2, aPath)) << i;
    // The marks go up by two with each search, from 2 and 3 on a new mesh: the first search uses 4
    // and 5, the 125th uses 2 + 2 * 125 = 252 and 253. This spares clearing the nodes before each
    // search.
    EXPECT_EQ(252, oNav.GetOpenMark());
    EXPECT_EQ(253, oNav.GetClosedMark());
    EXPECT_EQ(253, N(1).iSearchMark) << "closed in the 125th search";

    // The 126th runs with 2 and 3 on cleared nodes: the node it never
    // reaches is left at 0.
    aPath.RemoveAll();
    ASSERT_TRUE(oNav.FindPath(0, 1, aPath));
    EXPECT_EQ(2, oNav.GetOpenMark());
    EXPECT_EQ(3, oNav.GetClosedMark());
    EXPECT_EQ(3, N(0).iSearchMark);
    // The goal keeps the open mark: the search ends on reaching it, without closing it.
    EXPECT_EQ(2, N(1).iSearchMark);
    // This node was the goal of the 125 searches before and carried a mark from them, so the 0
    // shows that the nodes were really cleared. Otherwise a node last touched in an early search
    // would count as open or closed once its numbers came round again.
    EXPECT_EQ(0, N(2).iSearchMark);
    EXPECT_EQ(0, N(3).iSearchMark);
    EXPECT_EQ((std::vector<uint32>{1, 0}), std::vector<uint32>(aPath.GetItems(), aPath.GetItems() + 2));

    aPath.RemoveAll();
    ASSERT_TRUE(oNav.FindPath(3, 0, aPath));
    EXPECT_EQ(4, oNav.GetOpenMark());
    EXPECT_EQ(5, oNav.GetClosedMark());
    EXPECT_EQ(4u, aPath.GetCount());

    // Clear starts the count again.
    oNav.Clear();
    EXPECT_EQ(2, oNav.GetOpenMark());
    EXPECT_EQ(3, oNav.GetClosedMark());
}

} // namespace
