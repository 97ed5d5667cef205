// The navigation controller on real scenes with navigation meshes and their
// path search: the speed ramp, the path length limit, targets and clusters,
// the curve the object follows, arrival, two navigators meeting at a node,
// the nodes held across scene changes, the frame order with a compiled test
// AI model, copies and the empty record section.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/HighLevel/Scene/NavigationSectionBytes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include <algorithm>
#include <cfloat>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::OneGameTest;

namespace
{

// The "no node" value of the controller: GetTargetNode returns it once the walk has ended, and
// SetTargetNode accepts it to clear a target.
const uint32 kNone = NAVController::kNoNode;
// Seconds per test frame. With the default acceleration a frame adds 0.05 to the speed, so the
// acceleration is 0.5 units per second squared.
const float kFrame = 0.1f;

// Where the compiled test model's onEnterFrame found its object.
std::vector<Vector3> aSeenByAI;

// Writes the place of its own object into aSeenByAI on each onEnterFrame. The list sits at file
// scope because AddAIInstance makes the instance and the test never gets hold of it.
class NavigationFrameTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    int OnEnterFrame(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        // The handler reaches its object through the kernel's current game, so a test using this
        // model has to call SetCurrentGame before it runs a frame.
        Game* pGame = Kernel::GetInstance()->GetCurrentGame();
        const Object* p =
            static_cast<const Object*>(pGame->GetAIStack()->GetTemporaryHandlePointer(getObject(), 2));
        // A handle that leads to no object leaves the list as it is. The test asserts that the
        // list is not empty, so a failed lookup cannot pass unnoticed.
        if (p) aSeenByAI.push_back(p->GetTransform().GetTranslation(Transform::kSpaceGlobal));
        return 0;
    }
};

const QelX::StateMapEntry NavigationFrameTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry NavigationFrameTestAI::kHandlerMap[] = {
    {"onEnterFrame", QELX_NATIVE_PROC(NavigationFrameTestAI, OnEnterFrame)}, {"", nullptr}};
const QelX::VariableMapEntry NavigationFrameTestAI::kVariableMap[] = {{"", 0}};

} // namespace

// The test gives its AIModel this class name as a string before it resolves the native code, so a
// rename here has to be repeated there.
QELX_REGISTER_NATIVE_AI_MODEL(NavigationFrameTestAI);

namespace
{

// The uniform Catmull-Rom spline through p1 (s = 0) and p2 (s = 1).
float CatmullRom(float p0, float p1, float p2, float p3, float s)
{
    // At s = 0 all but 2 * p1 drops out, and at s = 1 the terms add up to 2 * p2, so the curve
    // meets both nodes. The slope at the start is (p2 - p0) / 2: with p0 equal to p1, as on a
    // first segment, it is half of the usual one.
    return 0.5f * (2 * p1 + s * (p2 - p0 + s * (2 * p0 - 5 * p1 + 4 * p2 - p3 + s * (3 * p1 - p0 - 3 * p2 + p3))));
}

// Compares axis by axis, so a failure tells which coordinate is off; the tolerance is a bound per
// axis, not on the distance.
void ExpectNear(const Vector3& a, const Vector3& b, float fTolerance, const std::string& sWhat)
{
    EXPECT_NEAR(a.x, b.x, fTolerance) << sWhat;
    EXPECT_NEAR(a.y, b.y, fTolerance) << sWhat;
    EXPECT_NEAR(a.z, b.z, fTolerance) << sWhat;
}

// Builds scenes from lists of node positions and puts navigators on them. The tests look nodes up
// by position through Node rather than rely on the order in which the mesh was given them.
// aObjects and aScenes own one reference to each thing created, and TearDown gives these back.
class NAVControllerTest : public OneGameTest
{
protected:
    void TearDown() override
    {
        // Objects go before scenes, because a navigator leaving its scene clears its marks in that
        // scene's mesh. The base class comes last, after all that was built on its game is gone.
        for (Object* p : aObjects)
        {
            // Some navigators were never in a scene and others have been taken out by their test,
            // hence the check. The reference held in aObjects keeps p valid through the removal
            // until the Release below.
            if (p->GetScene()) p->GetScene()->RemoveObject(p, true);
            p->Release();
        }
        aObjects.clear();
        for (Scene* p : aScenes) p->Release();
        aScenes.clear();
        OneGameTest::TearDown();
    }

    // n nodes along +x, the spacing apart, the i-th at height i * slope.
    static std::vector<Vector3> Line(int n, float fSpacing = 1.0f, float fSlope = 0.0f)
    {
        std::vector<Vector3> a;
        // Line(4, 1.0f, 0.5f) gives (0,0,0), (1,0.5,0), (2,1,0) and (3,1.5,0).
        for (int i = 0; i < n; i++) a.push_back(Vector3(i * fSpacing, i * fSlope, 0.0f));
        return a;
    }
    // A w x h grid from the origin along +x and +z, spacing 1.
    static std::vector<Vector3> Grid(int w, int h)
    {
        std::vector<Vector3> a;
        // z runs fastest: Grid(6, 2) gives (0,0,0), (0,0,1), (1,0,0) and so on, 12 nodes in two
        // rows along x.
        for (int i = 0; i < w; i++)
            for (int j = 0; j < h; j++) a.push_back(Vector3((float)i, 0.0f, (float)j));
        return a;
    }

    // A scene whose navigation mesh holds the nodes, connected by the remesh.
    Scene* MeshScene(const std::vector<Vector3>& aNodes, float fPrecision = 1.0f)
    {
        // The creator's reference goes into aScenes, so callers use the returned pointer without
        // releasing it.
        Scene* p = Scenes().CreateTemporaryScene(nullptr);
        aScenes.push_back(p);
        LoadMesh(p, aNodes, fPrecision);
        return p;
    }
    // Also used on a scene that already has a mesh, to replace it under a walking navigator.
    // Callers choose fPrecision to suit the spacing: 1 for nodes one unit apart, 10 for the line
    // with nodes 10 apart.
    void LoadMesh(Scene* p, const std::vector<Vector3>& aNodes, float fPrecision = 1.0f)
    {
        EXPECT_TRUE(oFiles.Load(*p->GetNavigationManager(), QelTest::Navigation::Positions(aNodes, fPrecision).Bytes()));
        // Stops a dropped or merged node from showing up later as a puzzling path.
        EXPECT_EQ(aNodes.size(), p->GetNavigationManager()->GetNodeCount());
    }
    // An object with a navigation controller, in the scene when one is
    // given; the test holds the creator's reference.
    Object* Navigator(Scene* pScene)
    {
        Object* p = Objects().CreateObject(0u, 0);
        EXPECT_TRUE(p->CreateNAVController());
        if (pScene)
        {
            // The scene takes a reference of its own, so an object in a scene has two: the scene's
            // and the one in aObjects.
            EXPECT_TRUE(pScene->AddObject(p));
        }
        aObjects.push_back(p);
        return p;
    }
    static NAVController& Nav(Object* p) { return *p->GetNAVController(); }

    static SceneNavigationManager& Mesh(Scene* p) { return *p->GetNavigationManager(); }
    // Compares floats exactly. That suits the positions used here, which are whole numbers or
    // multiples of 0.25 and have an exact float form.
    static uint32 Node(Scene* p, float x, float y, float z)
    {
        for (uint32 i = 0; i < Mesh(p).GetNodeCount(); i++)
            if (Mesh(p).GetNodeAt(i).oPosition == Vector3(x, y, z)) return i;
        // SetTargetNode returns true for kNone, so an ASSERT_TRUE around it would not notice a
        // failed lookup. The failure has to be recorded here.
        ADD_FAILURE() << "no node at " << x << " " << y << " " << z;
        return kNone;
    }
    static Vector3 Position(Scene* p, uint32 i) { return Mesh(p).GetNodeAt(i).oPosition; }
    // The place in the scene, with the controller's Y offset included, unlike Position, which
    // gives the bare node.
    static Vector3 Place(const Object* p) { return p->GetTransform().GetTranslation(Transform::kSpaceGlobal); }
    // Takes the whole flag word of every node, so that comparing two snapshots also shows changes
    // to bits other than the occupied one.
    static std::vector<uint16> Flags(Scene* p)
    {
        std::vector<uint16> a;
        for (uint32 i = 0; i < Mesh(p).GetNodeCount(); i++) a.push_back(Mesh(p).GetNodeAt(i).iFlags);
        return a;
    }
    // The nodes marked in use.
    static std::set<uint32> InUse(Scene* p)
    {
        std::set<uint32> a;
        for (uint32 i = 0; i < Mesh(p).GetNodeCount(); i++)
            if (Mesh(p).GetNodeAt(i).iFlags & SceneNavigationManager::kFlagOccupied) a.insert(i);
        return a;
    }
    // The nodes a controller stands on or heads for.
    static std::set<uint32> Held(Object* p)
    {
        // A set, so a navigator standing still counts as holding one node, whether its next node
        // is none or the same as the current one.
        std::set<uint32> a;
        for (uint32 i : {Nav(p).GetCurrentNode(), Nav(p).GetNextNode()})
            if (i != kNone) a.insert(i);
        return a;
    }
    static std::vector<uint32> Path(Object* p)
    {
        // The path is stored backwards: the target comes first and the node headed for next comes
        // last. From node 0 to node 3 of a line it reads 3, 2, 1.
        const Array<uint32>& a = Nav(p).GetPath();
        return std::vector<uint32>(a.GetItems(), a.GetItems() + a.GetCount());
    }
    // Frames until the target is gone; false when it stays 1000 frames.
    static bool WalkToTarget(Object* p)
    {
        // Arrival clears the target, which is what ends the loop; with no target set it returns
        // true without running a frame. Three units from rest at the default acceleration take
        // about 35 frames, so 1000 is ample.
        for (int i = 0; i < 1000; i++)
        {
            if (Nav(p).GetTargetNode() == kNone) return true;
            p->RunOneFrame(kFrame, nullptr);
        }
        return false;
    }

    QelTest::Navigation::SectionFiles oFiles;
    // Holds the creator's reference to each navigator. A test that destroys one early must first
    // take it out of this list, or TearDown would use a dead pointer.
    std::vector<Object*> aObjects;
    std::vector<Scene*> aScenes;
};

//------------------------------------------------------------------------------
// Speed, frame times and the path length limit
//------------------------------------------------------------------------------
TEST_F(NAVControllerTest, SpeedRampsUpToItsLimitAndShortFramesChangeNothing)
{
    // 110 units of path: more than the ramp needs.
    Scene* s = MeshScene(Line(12, 10.0f), 10.0f);
    Object* p = Navigator(s);
    NAVController& n = Nav(p);
    const uint32 iStart = Node(s, 0, 0, 0);
    n.SetCurrentNode(iStart);
    ASSERT_TRUE(n.SetTargetNode(Node(s, 110, 0, 0)));

    // Frames of zero, tiny or negative length are skipped as a whole: no path is searched, no
    // speed gained and no second node taken, though a target is set.
    for (float t : {0.0f, 1e-6f, -1.0f})
    {
        n.RunOneFrame(t);
        EXPECT_TRUE(n.GetPath().IsEmpty()) << t;
        EXPECT_EQ(0.0f, n.GetSpeed()) << t;
        EXPECT_EQ(Vector3(0, 0, 0), Place(p)) << t;
        EXPECT_EQ(std::set<uint32>{iStart}, InUse(s)) << t;
    }

    // From here the frames go through the object, which runs its controller; the loop above called
    // the controller directly.
    p->RunOneFrame(kFrame, nullptr);
    // 0.5 * 0.1 s gives a speed of 0.05, and 0.05 * 0.1 s a step of 0.005. On a segment 10 long
    // that is a progress of 0.0005. The curve starts at half slope there, so x becomes about
    // 0.0025, not 0.005.
    EXPECT_FLOAT_EQ(0.05f, n.GetSpeed());
    ExpectNear(Vector3(0.05f, 0, 0), n.GetVelocity(), 1e-6f, "along +x at the speed");
    // A step of 0.005 on the first segment, which has no node before it.
    EXPECT_NEAR(CatmullRom(0, 0, 10, 20, 0.0005f), Place(p).x, 1e-6f);
    // With the frame above this makes 200 frames, and 200 * 0.05 reaches the limit of 10. The
    // steps add up to 0.005 * (1 + 2 + ... + 200) = 100.5 units, which still fits on the line.
    for (int i = 1; i < 200; i++) p->RunOneFrame(kFrame, nullptr);
    EXPECT_FLOAT_EQ(10.0f, n.GetSpeed());
    p->RunOneFrame(kFrame, nullptr);
    // Without the limit this frame would give 10.05. The comparison is exact because the speed is
    // now set to the limit and no longer a rounded sum.
    EXPECT_EQ(10.0f, n.GetSpeed()) << "held at the limit";
    // About 101.5 of the 110 units are used. Arrival would have set the speed back to 0 and
    // spoiled the check above.
    EXPECT_NE(kNone, n.GetTargetNode()) << "still on the way";
}

TEST_F(NAVControllerTest, APathIsCutAfterTheLastNodeWithinTheLengthLimit)
{
    Scene* s = MeshScene(Line(4));
    Object* p = Navigator(s);
    NAVController& n = Nav(p);
    // aNode[k] is the node at x = k, and so also the node k units along the path.
    const uint32 aNode[] = {Node(s, 0, 0, 0), Node(s, 1, 0, 0), Node(s, 2, 0, 0), Node(s, 3, 0, 0)};

    // The limit is inclusive: 2.0 still reaches node 2, which lies exactly 2 units away, while 1.5
    // stops at node 1. With 0.5 not even the first step fits, so the target becomes the start node
    // itself.
    const struct
    {
        float fLimit;
        // The target after the first frame, and where the walk ends.
        int iTarget;
    } aCases[] = {{FLT_MAX, 3}, {2.5f, 2}, {2.0f, 2}, {1.5f, 1}, {1.0f, 1}, {0.5f, 0}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.fLimit);
        // Clears what the case before left behind; SetCurrentNode then puts the object back on the
        // start node.
        n.Reinit();
        n.SetCurrentNode(aNode[0]);
        n.SetPathMaxLength(c.fLimit);
        // Node 3 is accepted whatever the limit is. The cut comes with the path search in the
        // first frame, which is why the target is compared after that frame.
        ASSERT_TRUE(n.SetTargetNode(aNode[3]));
        p->RunOneFrame(kFrame, nullptr);
        EXPECT_EQ(aNode[c.iTarget], n.GetTargetNode());
        ASSERT_TRUE(WalkToTarget(p));
        EXPECT_EQ(aNode[c.iTarget], n.GetCurrentNode());
        ExpectNear(Position(s, aNode[c.iTarget]), Place(p), 1e-6f, "on the node");
    }

    // A limit set on the way cuts the path left, counted from the next node.
    n.Reinit();
    n.SetCurrentNode(aNode[0]);
    ASSERT_TRUE(n.SetTargetNode(aNode[3]));
    p->RunOneFrame(kFrame, nullptr);
    // The whole way to node 3 is found although the last case left a limit of 0.5, so Reinit has
    // lifted the limit.
    ASSERT_EQ((std::vector<uint32>{aNode[3], aNode[2], aNode[1]}), Path(p));
    // Counted from node 1, node 2 is 1 unit away and stays, node 3 is 2 units away and goes.
    // Counted from node 0, node 2 would be 2 units away and would be lost as well.
    n.SetPathMaxLength(1.5f);
    EXPECT_EQ((std::vector<uint32>{aNode[2], aNode[1]}), Path(p));
    EXPECT_EQ(aNode[2], n.GetTargetNode());
    ASSERT_TRUE(WalkToTarget(p));
    EXPECT_EQ(aNode[2], n.GetCurrentNode());
}

//------------------------------------------------------------------------------
// Targets
//------------------------------------------------------------------------------
TEST_F(NAVControllerTest, TargetsOutsideTheClusterOrTheMeshAreRefused)
{
    // Two islands: x 0..2, and x 10..11.
    std::vector<Vector3> aNodes = Line(3);
    // The gap from x = 2 to x = 10 is too wide to be linked, so the remesh gives the two groups
    // different cluster numbers.
    aNodes.push_back(Vector3(10, 0, 0));
    aNodes.push_back(Vector3(11, 0, 0));
    Scene* s = MeshScene(aNodes);
    Object* p = Navigator(s);
    NAVController& n = Nav(p);
    const uint32 iStart = Node(s, 0, 0, 0);
    const uint32 iCount = Mesh(s).GetNodeCount();
    // The refusal of the other island below rests on this difference, so the test stops if it is
    // missing.
    ASSERT_NE(Mesh(s).GetNodeAt(iStart).iCluster, Mesh(s).GetNodeAt(Node(s, 10, 0, 0)).iCluster);
    n.SetCurrentNode(iStart);
    // The cluster is taken over from the node when the object is placed on it, before any target
    // is set.
    EXPECT_EQ(Mesh(s).GetNodeAt(iStart).iCluster, n.GetCluster());

    // Refused requests expect kNone as the target, not the one set before: a refusal also drops
    // the old target. Passing kNone is a valid request and returns true.
    const struct
    {
        const char* pWhat;
        uint32 iNode;
        bool bResult;
        uint32 iTarget;
    } aCases[] = {
        {"a node of the cluster", Node(s, 2, 0, 0), true, Node(s, 2, 0, 0)},
        {"a node of the other island", Node(s, 11, 0, 0), false, kNone},
        {"the node count", iCount, false, kNone},
        {"far past the nodes", iCount + 1000, false, kNone},
        {"the last index before none", 0xFFFFFFFE, false, kNone},
        {"none", kNone, true, kNone},
    };
    // Taken while the navigator stands on iStart, so the snapshot includes its own mark there.
    const std::vector<uint16> aFlags = Flags(s);
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // Gives every case a target to lose; without it a refusal that left the old target alone
        // would look the same.
        n.SetTargetNode(Node(s, 1, 0, 0));
        EXPECT_EQ(c.bResult, n.SetTargetNode(c.iNode));
        EXPECT_EQ(c.iTarget, n.GetTargetNode());
        // Lets an accepted target lead to a path and a claimed next node, so that the flag check
        // below has something to find if a mark is left behind.
        for (int i = 0; i < 3; i++) p->RunOneFrame(kFrame, nullptr);
        // Placing the object on no node lets go of all it holds. Back on iStart, the mesh must
        // look just as it did in the snapshot.
        n.SetCurrentNode(kNone);
        n.SetCurrentNode(iStart);
        EXPECT_EQ(aFlags, Flags(s));
    }

    // Out of a scene nothing is set.
    Object* q = Navigator(nullptr);
    EXPECT_FALSE(Nav(q).SetTargetNode(0));
    // Without a scene there is no mesh to check the index against, so even index 0 is ignored.
    Nav(q).SetCurrentNode(0);
    EXPECT_EQ(kNone, Nav(q).GetCurrentNode());
}

//------------------------------------------------------------------------------
// The walk
//------------------------------------------------------------------------------
TEST_F(NAVControllerTest, TheObjectFollowsACatmullRomCurveInXAndZAndAStraightLineInY)
{
    // Nodes climbing 0.25 each: along +x, one diagonal step, then along +z,
    // so that the path bends twice.
    const std::vector<Vector3> aNodes = {{0, 0, 0},       {1, 0.25f, 0},    {2, 0.5f, 0},  {3, 0.75f, 1},
                                         {3, 1.0f, 2},    {3, 1.25f, 3},    {3, 1.5f, 4}};
    Scene* s = MeshScene(aNodes);
    Object* p = Navigator(s);
    NAVController& n = Nav(p);
    n.SetCurrentNode(Node(s, 0, 0, 0));
    EXPECT_EQ(Vector3(0, 0, 0), Place(p));
    // A standing object is moved at once, without waiting for a frame.
    n.SetYOffset(2.0f);
    EXPECT_EQ(Vector3(0, 2, 0), Place(p)) << "raised by the offset";
    n.SetYOffset(2.0f);
    EXPECT_EQ(Vector3(0, 2, 0), Place(p)) << "the same offset moves nothing";
    // The speed goes 0.6, 1.2, 1.5 and then stays. Steps of at most 0.15 on segments at least 1
    // long sample each segment several times and cannot jump over a node.
    n.SetAcceleration(6.0f);
    n.SetSpeedLimit(1.5f);
    const uint32 iTarget = Node(s, 3, 1.5f, 4);
    ASSERT_TRUE(n.SetTargetNode(iTarget));

    std::vector<uint32> aVisited = {n.GetCurrentNode()};
    int iFrames = 0;
    // Ends on arrival, or after 200 frames if the object never gets there; the list of visited
    // nodes then comes out short.
    while (n.GetTargetNode() != kNone && iFrames++ < 200)
    {
        const Vector3 oBefore = Place(p);
        p->RunOneFrame(kFrame, nullptr);
        if (n.GetCurrentNode() != aVisited.back()) aVisited.push_back(n.GetCurrentNode());
        const std::string sFrame = "frame " + std::to_string(iFrames);

        // From the controller's nodes and progress, as the curve gives them.
        const uint32 c = n.GetCurrentNode(), m = n.GetNextNode(), b = n.GetPreviousNode();
        // The last entry is the node headed for, so the one before it is the node after that,
        // which shapes the end of the curve.
        const std::vector<uint32> aPath = Path(p);
        // Covers the frames in which the object stands on a node and there is no segment to
        // follow.
        Vector3 oExpected = Position(s, c);
        if (m != c)
        {
            const Vector3 p1 = Position(s, c), p2 = Position(s, m);
            // At the two ends of the path a neighbour is missing, and the end node itself takes
            // its place.
            const Vector3 p0 = b == kNone ? p1 : Position(s, b);
            const Vector3 p3 = aPath.size() >= 2 ? Position(s, aPath[aPath.size() - 2]) : p2;
            const float f = n.GetSegmentProgress();
            // Height is interpolated linearly: halfway along the first segment y is 0.125,
            // whatever the nodes around it are.
            oExpected = Vector3(CatmullRom(p0.x, p1.x, p2.x, p3.x, f), p1.y + (p2.y - p1.y) * f,
                                CatmullRom(p0.z, p1.z, p2.z, p3.z, f));
        }
        // The offset is added to the finished curve point, so it does not depend on the progress.
        oExpected.y += 2.0f;
        ExpectNear(oExpected, Place(p), 1e-5f, sFrame);
        // Without a move there is no direction to normalise, so the velocity is left unchecked for
        // such a frame.
        if (Place(p) == oBefore) continue;
        // The velocity points along the way really covered in the frame, which on a bend differs
        // from the line between the two nodes.
        Vector3 oDirection = Place(p) - oBefore;
        ExpectNear(oDirection.Normalize() * n.GetSpeed(), n.GetVelocity(), 1e-5f, sFrame + " velocity");
    }
    std::vector<uint32> aExpected;
    for (const Vector3& v : aNodes) aExpected.push_back(Node(s, v.x, v.y, v.z));
    EXPECT_EQ(aExpected, aVisited) << "every node in turn";
    EXPECT_GT(iFrames, 20) << "the test saw the way between the nodes";

    // Out of a scene the offset is only kept.
    s->RemoveObject(p, true);
    // Taken after the removal, so that only the new offset could change it.
    const Vector3 oOut = Place(p);
    n.SetYOffset(5.0f);
    EXPECT_EQ(5.0f, n.GetYOffset());
    EXPECT_EQ(oOut, Place(p));
}

TEST_F(NAVControllerTest, ArrivalLeavesTheObjectOnItsTargetNodeHoldingItAlone)
{
    Scene* s = MeshScene(Line(4, 1.0f, 0.5f));
    Object* p = Navigator(s);
    NAVController& n = Nav(p);
    n.SetCurrentNode(Node(s, 0, 0, 0));
    // The target node lies at height 1.5, so the object has to end at 2.5.
    n.SetYOffset(1.0f);
    n.SetSpeedLimit(2.0f);
    const uint32 iTarget = Node(s, 3, 1.5f, 0);
    ASSERT_TRUE(n.SetTargetNode(iTarget));
    ASSERT_TRUE(WalkToTarget(p));

    EXPECT_EQ(iTarget, n.GetCurrentNode());
    EXPECT_EQ(kNone, n.GetTargetNode());
    EXPECT_TRUE(n.GetPath().IsEmpty());
    EXPECT_EQ(0.0f, n.GetSpeed());
    EXPECT_EQ(0.0f, n.GetTargetDistance());
    ExpectNear(Vector3(3, 2.5f, 0), Place(p), 1e-6f, "on the node, the offset above it");
    // The nodes held on the way, the start included, must have been let go.
    EXPECT_EQ(std::set<uint32>{iTarget}, InUse(s));

    const Vector3 oThere = Place(p);
    p->RunOneFrame(kFrame, nullptr);
    EXPECT_EQ(oThere, Place(p)) << "a frame after arriving moves nothing";
}

//------------------------------------------------------------------------------
// Nodes in use
//------------------------------------------------------------------------------
TEST_F(NAVControllerTest, TheNodesInUseAreExactlyThoseTheNavigatorsHold)
{
    Scene* s = MeshScene(Line(5));
    Object* a = Navigator(s);
    Object* b = Navigator(s);
    uint32 aNode[5];
    for (int i = 0; i < 5; i++) aNode[i] = Node(s, (float)i, 0, 0);
    // Both navigators run in each frame, a first, so a claims its nodes before b looks.
    const auto Frame = [&] {
        a->RunOneFrame(kFrame, nullptr);
        b->RunOneFrame(kFrame, nullptr);
    };

    // The steps build on each other and their order matters: a must have left node 0 before b is
    // placed there.
    const struct
    {
        const char* pWhat;
        std::function<void()> fAction;
    } aSteps[] = {
        {"a placed", [&] { Nav(a).SetCurrentNode(aNode[0]); }},
        {"a on its way", [&] {
             Nav(a).SetSpeedLimit(2.0f);
             Nav(a).SetTargetNode(aNode[4]);
             Frame();
         }},
        {"a turned back to a nearer target", [&] { Nav(a).SetTargetNode(aNode[3]); }},
        {"the frame after", Frame},
        {"a past its first node",
         [&] {
             // Stops as soon as a stands on another node; the cap of 100 frames keeps a stuck
             // navigator from hanging the test.
             for (int i = 0; i < 100 && Nav(a).GetCurrentNode() == aNode[0]; i++) Frame();
             EXPECT_EQ(aNode[1], Nav(a).GetCurrentNode());
         }},
        {"b placed where a was", [&] { Nav(b).SetCurrentNode(aNode[0]); }},
        {"a reinitialised", [&] { Nav(a).Reinit(); }},
        {"a placed again", [&] { Nav(a).SetCurrentNode(aNode[4]); }},
        {"a placed on its nearest node", [&] {
             // (2.2, 0, 0.3) is about 0.36 from node 2 and 0.85 from node 3, so a must take node
             // 2, as checked at the end.
             a->GetTransform().SetTranslation(Vector3(2.2f, 0, 0.3f), Transform::kSpaceGlobal);
             Nav(a).SetNearestCurrentNode();
         }},
        {"b moved on", [&] { Nav(b).SetCurrentNode(aNode[1]); }},
    };
    for (const auto& c : aSteps)
    {
        c.fAction();
        std::set<uint32> aHeld = Held(a);
        // insert reports false for a node already in the set, which here means that a holds it
        // too.
        for (uint32 i : Held(b)) EXPECT_TRUE(aHeld.insert(i).second) << c.pWhat << ": node " << i << " held twice";
        // Equality works both ways: no held node lacks its mark, and no mark outlives its
        // navigator.
        EXPECT_EQ(aHeld, InUse(s)) << c.pWhat;
    }
    EXPECT_EQ(aNode[2], Nav(a).GetCurrentNode());
    EXPECT_EQ(std::set<uint32>({aNode[1], aNode[2]}), InUse(s));
}

TEST_F(NAVControllerTest, ASecondNavigatorWaitsAtMostTheTimeOutThenFindsAnotherWay)
{
    // Two rows: z 0 and z 1, x 0..5.
    Scene* s = MeshScene(Grid(6, 2));
    Object* a = Navigator(s);
    Object* b = Navigator(s);
    // Lies on the straight way along row z = 0, which is shorter than any detour through the other
    // row.
    const uint32 iShared = Node(s, 3, 0, 0);
    const uint32 iTarget = Node(s, 5, 0, 0);
    Nav(b).SetCurrentNode(Node(s, 0, 0, 0));
    // Not a multiple of the frame time: the wait grows in steps of 0.1, so it passes 0.35 between
    // two steps.
    Nav(b).SetMaxWaitTime(0.35f);
    ASSERT_TRUE(Nav(b).SetTargetNode(iTarget));
    // The search runs in this frame, while the shared node is still free. Had a been there
    // already, the path would have avoided it and b would never have had to wait.
    b->RunOneFrame(kFrame, nullptr);
    const std::vector<uint32> aFirstPath = Path(b);
    ASSERT_NE(aFirstPath.end(), std::find(aFirstPath.begin(), aFirstPath.end(), iShared));
    // a steps onto a node of b's path once b has found it.
    Nav(a).SetCurrentNode(iShared);

    float fLongestWait = 0.0f;
    bool bSearchedAgain = false;
    for (int i = 0; i < 300 && Nav(b).GetTargetNode() != kNone; i++)
    {
        a->RunOneFrame(kFrame, nullptr);
        b->RunOneFrame(kFrame, nullptr);
        fLongestWait = std::max(fLongestWait, Nav(b).GetWaitTime());
        // The first path runs through the held node; a path found again
        // goes round it.
        const std::vector<uint32> aPath = Path(b);
        // b never stands on the shared node, as checked below, so the node cannot have left the
        // path by being walked over. A path without it must come from a second search.
        if (!aPath.empty() && std::find(aPath.begin(), aPath.end(), iShared) == aPath.end()) bSearchedAgain = true;
        std::set<uint32> aHeld = Held(a);
        for (uint32 k : Held(b)) EXPECT_TRUE(aHeld.insert(k).second) << "frame " << i << ": node " << k;
        EXPECT_EQ(aHeld, InUse(s)) << "frame " << i;
        EXPECT_NE(iShared, Nav(b).GetCurrentNode());
    }
    EXPECT_GT(fLongestWait, 0.0f) << "b waited";
    // The wait is compared once per frame and can run over the limit by up to one frame: 0.45 at
    // most here.
    EXPECT_LE(fLongestWait, 0.35f + kFrame + 1e-6f);
    EXPECT_TRUE(bSearchedAgain);
    EXPECT_EQ(iTarget, Nav(b).GetCurrentNode());
    EXPECT_EQ(iShared, Nav(a).GetCurrentNode());

    // a is removed and kept; b is destroyed as it leaves.
    ASSERT_TRUE(s->RemoveObject(a, true));
    // b is about to be destroyed by the scene, so it has to leave the list before the test gives
    // up its reference.
    aObjects.erase(std::find(aObjects.begin(), aObjects.end(), b));
    b->Release();
    // b can still be read here because the scene holds it; after the removal below it must not be
    // touched.
    ASSERT_EQ(1, b->GetRefCount()) << "the scene's reference alone";
    ASSERT_TRUE(s->RemoveObject(b, true));
    EXPECT_TRUE(InUse(s).empty());
    // Reading a is still possible through the reference in aObjects.
    EXPECT_EQ(kNone, Nav(a).GetCurrentNode());
}

TEST_F(NAVControllerTest, NodeIndicesNeverReachPastTheMeshTheyAreUsedOn)
{
    // 25 nodes against 3, so most indices of the large mesh lie past the end of the small one.
    Scene* pLarge = MeshScene(Grid(5, 5));
    Scene* pSmall = MeshScene(Line(3));
    const std::vector<uint16> aSmallFlags = Flags(pSmall);

    // Carried from the large scene into the small one.
    Object* p = Navigator(pLarge);
    Nav(p).SetCurrentNode(Node(pLarge, 4, 0, 4));
    ASSERT_TRUE(Nav(p).SetTargetNode(Node(pLarge, 0, 0, 0)));
    p->RunOneFrame(kFrame, nullptr);
    // The current node and the next one, which the first frame has claimed.
    ASSERT_EQ(2u, InUse(pLarge).size());
    ASSERT_TRUE(pLarge->RemoveObject(p, true));
    EXPECT_TRUE(InUse(pLarge).empty()) << "let go while the scene was still set";
    ASSERT_TRUE(pSmall->AddObject(p));
    EXPECT_EQ(aSmallFlags, Flags(pSmall));
    EXPECT_EQ(kNone, Nav(p).GetCurrentNode());

    // A copy of a navigator of the large scene, made in the small one,
    // carries its node indices in.
    Object* pSource = Navigator(pLarge);
    Nav(pSource).SetCurrentNode(Node(pLarge, 4, 0, 3));
    ASSERT_TRUE(Nav(pSource).SetTargetNode(Node(pLarge, 0, 0, 3)));
    Object* q = Navigator(pSmall);
    // The copy takes the node numbers over as they are, without comparing them with the mesh of
    // q's own scene.
    ASSERT_TRUE(q->CopyControllers(*pSource));
    // Makes sure that the carried index is really out of range; otherwise the steps below would
    // show nothing.
    ASSERT_GE(Nav(q).GetCurrentNode(), Mesh(pSmall).GetNodeCount());
    // Each call must leave both the small mesh and the place of q alone. Target 1 is a node of
    // that mesh but is refused, since q's current node is not in it. GetNodeCount() as a node is
    // the first index past the end.
    const struct
    {
        const char* pWhat;
        std::function<void()> fAction;
    } aSteps[] = {
        {"frame", [&] { q->RunOneFrame(kFrame, nullptr); }},
        {"curve position", [&] { EXPECT_EQ(Vector3(0, 0, 0), Nav(q).ComputeNextPosition(0)); }},
        {"path limit", [&] { Nav(q).SetPathMaxLength(1.0f); }},
        {"target", [&] { EXPECT_FALSE(Nav(q).SetTargetNode(1)); }},
        {"current node past the mesh", [&] { Nav(q).SetCurrentNode(Mesh(pSmall).GetNodeCount()); }},
        {"reinit", [&] { Nav(q).Reinit(); }},
    };
    // Taken after the copy, so it is the place q already had and not one worked out from a node.
    const Vector3 oPlace = Place(q);
    for (const auto& c : aSteps)
    {
        c.fAction();
        EXPECT_EQ(aSmallFlags, Flags(pSmall)) << c.pWhat;
        EXPECT_EQ(oPlace, Place(q)) << c.pWhat;
    }

    // The mesh made smaller under a navigator on its way: the path is
    // dropped.
    pSource->RunOneFrame(kFrame, nullptr);
    // The path must exist before the mesh shrinks, or finding it empty afterwards would mean
    // nothing.
    ASSERT_FALSE(Nav(pSource).GetPath().IsEmpty());
    LoadMesh(pLarge, Line(3));
    // The controller notices the smaller mesh in its next frame and drops the path instead of
    // following old indices.
    pSource->RunOneFrame(kFrame, nullptr);
    EXPECT_TRUE(Nav(pSource).GetPath().IsEmpty());
    Nav(pSource).Reinit();
    EXPECT_TRUE(InUse(pLarge).empty());
}

//------------------------------------------------------------------------------
// The object around the controller
//------------------------------------------------------------------------------
TEST_F(NAVControllerTest, TheObjectsAISeesThePositionTheControllerGaveInTheSameFrame)
{
    // The test model finds its object through the kernel's current game.
    Kernel::GetInstance()->SetCurrentGame(pGame);
    AIModel* pModel = nullptr;
    AIModel::Create(&pModel);
    pModel->SetName(String("NavigationFrameTestAI"));
    // Ties the model to the compiled class above through its name; without that no handler would
    // run.
    ASSERT_TRUE(pModel->ResolveNativeDependencies());

    Scene* s = MeshScene(Line(4));
    Object* p = Navigator(s);
    ASSERT_TRUE(p->CreateAIController());
    ASSERT_NE(nullptr, p->GetAIController()->AddAIInstance(pModel));
    Nav(p).SetCurrentNode(Node(s, 0, 0, 0));
    ASSERT_TRUE(Nav(p).SetTargetNode(Node(s, 3, 0, 0)));
    // The list lives at file scope and could still hold places from an earlier run.
    aSeenByAI.clear();
    for (int i = 0; i < 4; i++)
    {
        const Vector3 oBefore = Place(p);
        p->RunOneFrame(kFrame, nullptr);
        // If a frame did not move the object, the old and the new place would be equal and the
        // final comparison would pass in either order.
        ASSERT_NE(oBefore, Place(p)) << "frame " << i;
    }
    ASSERT_FALSE(aSeenByAI.empty());
    // An exact match means that the navigation ran before the AI. In the other order the model
    // would have seen the place from one frame earlier.
    EXPECT_EQ(Place(p), aSeenByAI.back());

    // The AI controller holding the instance goes before the model does, and the kernel lets go of
    // the game before the fixture tears it down.
    s->RemoveObject(p, true);
    p->DestroyAIController();
    pModel->Release();
    Kernel::GetInstance()->SetCurrentGame(nullptr);
}

TEST_F(NAVControllerTest, ACopyCarriesTheNodesAndMotionSettingsOnly)
{
    Scene* s = MeshScene(Line(4));
    Object* p = Navigator(s);
    NAVController& n = Nav(p);
    n.SetCurrentNode(Node(s, 0, 0, 0));
    // The settings differ from their defaults, so that a copied value can be told from one left
    // alone.
    n.SetYOffset(0.5f);
    n.SetPathMaxLength(2.5f);
    n.SetMaxWaitTime(4.0f);
    n.SetAcceleration(3.0f);
    n.SetSpeedLimit(7.0f);
    ASSERT_TRUE(n.SetTargetNode(Node(s, 3, 0, 0)));
    // Gives the source a speed, a path and a next node; otherwise the checks of what is not copied
    // would compare empty with empty.
    p->RunOneFrame(kFrame, nullptr);
    ASSERT_GT(n.GetSpeed(), 0.0f);

    Object* q = Navigator(nullptr);
    ASSERT_TRUE(q->Copy(*p, true));
    const NAVController& c = Nav(q);
    // The controller of the copy belongs to q; taking over the owner would let it move the wrong
    // object.
    EXPECT_EQ(q, c.GetOwner());
    EXPECT_EQ(n.GetCurrentNode(), c.GetCurrentNode());
    EXPECT_EQ(n.GetTargetNode(), c.GetTargetNode());
    EXPECT_EQ(4.0f, c.GetMaxWaitTime());
    EXPECT_EQ(n.GetSpeed(), c.GetSpeed());
    EXPECT_EQ(3.0f, c.GetAcceleration());
    EXPECT_EQ(7.0f, c.GetSpeedLimit());
    // Not copied.
    EXPECT_TRUE(c.GetPath().IsEmpty());
    EXPECT_EQ(0.0f, c.GetYOffset());
    EXPECT_EQ(FLT_MAX, c.GetPathMaxLength());
    EXPECT_EQ(kNone, c.GetNextNode());
    EXPECT_EQ(kNone, c.GetCluster());
    EXPECT_EQ(0.0f, c.GetSegmentProgress());
    EXPECT_EQ(Vector3(0, 0, 0), c.GetVelocity());
}

TEST_F(NAVControllerTest, TheRecordHoldsAnEmptySectionForTheController)
{
    using namespace QelTest::Records;
    RecordBytes oRecord;
    oRecord.iFlags = Object::kFlagHasNAVController;
    oRecord.aSections = {""};
    oRecord.aLinked = {};
    const std::string sBytes = oRecord.Bytes();
    RecordFiles oRecords;

    Object* p = Navigator(nullptr);
    // The controller made by Navigator is removed so that the load has to create one because of
    // the flag in the record.
    p->DestroyNAVController();
    // Starts at 1, so the 0 expected below must have been written by Load.
    uint32_t iLeft = 1;
    ASSERT_TRUE(oRecords.Load(*p, sBytes, &iLeft));
    EXPECT_EQ(0u, iLeft);
    ASSERT_NE(nullptr, p->GetNAVController());
    EXPECT_EQ(sBytes, oRecords.Save(*p));

    // The settings are not stored.
    Nav(p).SetSpeedLimit(3.0f);
    // Neither value may change the saved bytes, so both are lost over a save and a load.
    Nav(p).SetMaxWaitTime(9.0f);
    EXPECT_EQ(sBytes, oRecords.Save(*p));

    // A section whose size word is missing fails the load.
    EXPECT_FALSE(oRecords.Load(*p, sBytes.substr(0, sBytes.size() - oRecord.Linked().size() - 4)));
}

} // namespace
