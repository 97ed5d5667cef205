// The navigation package called through its slots from a compiled test model,
// on a scene whose navigation mesh holds two clusters (a 4 x 3 grid and,
// apart from it, a 2 x 2 grid): objects placed on the nearest node, sent to
// targets of their cluster, walking the A* path over the scene's frames at
// their speed, acceleration and height, and the scene's nodes read and
// switched.
#include "EngineCore/HighLevel/AI/API/BindingResultText.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Scene/NavigationSectionBytes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ResultText;
using QelTest::ScriptValue;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Checks the navigation bindings against a small mesh whose node positions are known, so that
// nearest nodes, paths and distances can be worked out by hand. The fixture loads the mesh into a
// temporary scene, At() places objects in it, and Call() runs one binding in an AI call of its own
// and returns the results as text. Requests such as a new target take effect on the object's
// controller, but searching the path and moving happen when Frames() advances the scene. Tests
// that walk therefore place the object, set its target, run frames and then read the state.
class NavigationBindingsTest : public QelTest::GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        OneGameTest::SetUp();
        pScene = Scenes().CreateTemporaryScene(nullptr);
        ASSERT_NE(nullptr, pScene);
        // The grids give 4 x 3 + 2 x 2 = 16 nodes. The empty columns from x = 4 to x = 9 keep the
        // two clusters apart.
        std::vector<Vector3> aNodes;
        for (int x = 0; x < 4; x++)
            for (int z = 0; z < 3; z++) aNodes.push_back(Vector3((float)x, 0.0f, (float)z));
        for (int x = 10; x < 12; x++)
            for (int z = 0; z < 2; z++) aNodes.push_back(Vector3((float)x, 0.0f, (float)z));
        ASSERT_TRUE(oFiles.Load(Mesh(), QelTest::Navigation::Positions(aNodes, 1.0f).Bytes()));
        ASSERT_EQ(16u, Mesh().GetNodeCount());
        pCalls = new QelTest::ScriptCalls(pGame);
    }
    // The order matters: the script calls go first, then each object leaves its scene before it is
    // released, then the scene goes, and the base class is last. The check on pScene covers a
    // SetUp that stopped before making one.
    void TearDown() override
    {
        delete pCalls;
        for (Object* p : aObjects)
        {
            if (p->GetScene()) p->GetScene()->RemoveObject(p, true);
            p->Release();
        }
        aObjects.clear();
        if (pScene) pScene->Release();
        OneGameTest::TearDown();
    }

    SceneNavigationManager& Mesh() const { return *pScene->GetNavigationManager(); }
    // Finds the index by position, so the tests do not depend on the order in which the loaded
    // mesh numbers its nodes. The coordinates are small whole numbers, which makes the exact
    // comparison sound. A place without a node fails the test and gives kNoNode.
    uint32 Node(float x, float z) const
    {
        for (uint32 i = 0; i < Mesh().GetNodeCount(); i++)
            if (Mesh().GetNodeAt(i).oPosition == Vector3(x, 0.0f, z)) return i;
        ADD_FAILURE() << "no node at " << x << ", " << z;
        return NAVController::kNoNode;
    }
    std::string NodeText(float x, float z) const { return std::to_string(Node(x, z)); }
    // An object at the place, in the scene unless told otherwise; the test
    // keeps it.
    Object* At(const Vector3& v, bool bInScene = true)
    {
        Object* p = Objects().CreateObject(0u, 0);
        p->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
        // The object is updated after its translation is set and before it joins the scene, so it
        // enters at the requested place.
        p->Update(true);
        if (bInScene)
        {
            EXPECT_TRUE(pScene->AddObject(p, true));
        }
        aObjects.push_back(p);
        return p;
    }
    static Vector3 Place(const Object* p) { return p->GetTransform().GetTranslation(Transform::kSpaceGlobal); }

    // One call in its own AI call. Inputs are script values or objects.
    struct In
    {
        In(const ScriptValue& v) : v(v) {}
        In(float f) : v(f) {}
        In(int i) : v(i) {}
        In(bool b) : v(b) {}
        In(Object* p) : p(p) {}
        In(Scene* s) : s(s) {}
        ScriptValue v;
        Object* p = nullptr;
        Scene* s = nullptr;
    };
    std::string Call(uint32 iSlot, std::vector<In> aIn, int iResults = 0)
    {
        std::string sOut;
        pCalls->Run([&] {
            std::vector<ScriptValue> a;
            // Handles are made here, inside the run, and so belong to the same AI call that uses
            // them.
            for (const In& i : aIn)
                a.push_back(i.p ? pCalls->HandleTo(i.p) : i.s ? pCalls->HandleTo(AIStack::kHandleScene, i.s) : i.v);
            std::vector<ScriptValue> r;
            // Slot is given its inputs as a braced list, so each number of inputs needs a case of
            // its own. Eight serves enableNodesInBox: the scene, six coordinates and the flag. A
            // test that needs another number has to add a case, or it fails here.
            switch (a.size())
            {
            case 1: r = pCalls->Slot(iSlot, {a[0]}, iResults); break;
            case 2: r = pCalls->Slot(iSlot, {a[0], a[1]}, iResults); break;
            case 3: r = pCalls->Slot(iSlot, {a[0], a[1], a[2]}, iResults); break;
            case 8: r = pCalls->Slot(iSlot, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]}, iResults); break;
            default: ADD_FAILURE() << a.size() << " inputs";
            }
            sOut = ResultText(r);
        });
        return sOut;
    }
    void Frames(int n)
    {
        // Each step is 0.1 seconds long. The frame number goes up before it is used and carries on
        // over later calls, so no two frames of a test share a number.
        for (int i = 0; i < n; i++) pScene->RunOneFrame(0.1f, ++iFrame);
    }

    Scene* pScene = nullptr;
    QelTest::ScriptCalls* pCalls = nullptr;
    QelTest::Navigation::SectionFiles oFiles;
    // At() adds each object it makes, and TearDown releases them.
    std::vector<Object*> aObjects;
    uint32 iFrame = 0;
};

TEST_F(NavigationBindingsTest, ObjectsArePlacedOnTheNearestNodeWhichTheyHold)
{
    Object* p = At(Vector3(50, 0, 50));
    ASSERT_FALSE(p->HasFlags(Object::kFlagHasNAVController));
    // The second object serves as a place only. From (2.9, 5, 1.2) the closest node is (3, 0, 1),
    // and p goes there from (50, 0, 50), onto the node itself and not to the reference.
    EXPECT_EQ("true", Call(Slot::navigation_setNearestNode, {p, At(Vector3(2.9f, 5.0f, 1.2f))}, 1));
    ASSERT_TRUE(p->HasFlags(Object::kFlagHasNAVController)) << "the binding makes the controller";
    EXPECT_EQ(NodeText(3, 1), Call(Slot::navigation_getNode, {p}, 1));
    EXPECT_EQ(Vector3(3, 0, 1), Place(p));
    EXPECT_EQ("true", Call(Slot::navigation_isNodeInUse, {pScene, (int)Node(3, 1)}, 1)) << "the node it stands on";
    EXPECT_EQ("false", Call(Slot::navigation_isNodeInUse, {pScene, (int)Node(2, 1)}, 1)) << "a free node";

    // The height offset moves it at once, and places it on later nodes.
    Call(Slot::navigation_setHeightOffset, {p, 1.5f});
    EXPECT_EQ(Vector3(3, 1.5f, 1), Place(p));
    // The reference is by the other cluster, and p moves there although it stands in the first:
    // placing, unlike choosing a target, is not bound to the current cluster. The height offset of
    // 1.5 still applies.
    EXPECT_EQ("true", Call(Slot::navigation_setNearestNode, {p, At(Vector3(10.2f, 0, 0.1f))}, 1));
    EXPECT_EQ(Vector3(10, 1.5f, 0), Place(p));
    EXPECT_EQ("false", Call(Slot::navigation_isNodeInUse, {pScene, (int)Node(3, 1)}, 1)) << "let go of";

    // No reference: it leaves the nodes, and answers true.
    EXPECT_EQ("true", Call(Slot::navigation_setNearestNode, {p, ScriptValue()}, 1));
    EXPECT_EQ("nil", Call(Slot::navigation_getNode, {p}, 1));
    EXPECT_EQ("false", Call(Slot::navigation_isNodeInUse, {pScene, (int)Node(10, 0)}, 1));
    Object* pBare = At(Vector3(0, 0, 0));
    EXPECT_EQ("true", Call(Slot::navigation_setNearestNode, {pBare, 4}, 1)) << "a number is no reference";
    EXPECT_FALSE(pBare->HasFlags(Object::kFlagHasNAVController)) << "and makes no controller";

    // Outside a scene, and on a scene without nodes.
    Object* pOut = At(Vector3(0, 0, 0), false);
    EXPECT_EQ("false", Call(Slot::navigation_setNearestNode, {pOut, p}, 1));
    EXPECT_FALSE(pOut->HasFlags(Object::kFlagHasNAVController));
    // The same object now has a scene, but one without nodes. The answer is false as before, yet a
    // controller is left behind, so the answer does not tell whether one was made.
    Scene* pEmpty = Scenes().CreateTemporaryScene(nullptr);
    ASSERT_TRUE(pEmpty->AddObject(pOut, true));
    EXPECT_EQ("false", Call(Slot::navigation_setNearestNode, {pOut, p}, 1));
    EXPECT_TRUE(pOut->HasFlags(Object::kFlagHasNAVController)) << "made though no node was found";
    // The object has to leave this scene before the scene is released; TearDown later asks each
    // object for its scene.
    pEmpty->RemoveObject(pOut, true);
    pEmpty->Release();
    EXPECT_EQ("false", Call(Slot::navigation_setNearestNode, {ScriptValue(), p}, 1));
}

TEST_F(NavigationBindingsTest, TargetsLieInTheObjectsClusterAndOnTheMesh)
{
    Object* p = At(Vector3(0, 0, 0));
    // An object can be its own reference: p stands at (0, 0, 0), which is a node's position, so it
    // is put on that node without moving.
    ASSERT_EQ("true", Call(Slot::navigation_setNearestNode, {p, p}, 1));
    const std::string sFar = NodeText(3, 2);
    struct Case
    {
        const char* pWhat;
        float fNode;
        const char* pAnswer;
        std::string sTarget;
    };
    // The cases run in order on one object. A refused target also clears the one before it, which
    // is why a valid target is set again ahead of the next kind of failure. With 16 nodes the last
    // index is 15, and 5e9 is more than 32 bits can hold.
    const Case aCases[] = {
        {"a node of the cluster", (float)Node(3, 2), "true", sFar},
        {"the same one again", (float)Node(3, 2), "true", sFar},
        {"a node of the other cluster", (float)Node(10, 1), "false", "nil"},
        {"back to the cluster", (float)Node(2, 0), "true", NodeText(2, 0)},
        {"the node count", 16.0f, "false", "nil"},
        {"back again", (float)Node(2, 0), "true", NodeText(2, 0)},
        {"an index that saturates to no node", 5e9f, "false", "nil"},
        {"the same again, with no target", 5e9f, "false", "nil"},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(c.pAnswer, Call(Slot::navigation_setTargetNode, {p, c.fNode}, 1)) << c.pWhat;
        EXPECT_EQ(c.sTarget, Call(Slot::navigation_getTargetNode, {p}, 1)) << c.pWhat;
    }

    // The nearest node of the object's own cluster to a reference by the
    // other cluster.
    EXPECT_EQ("true", Call(Slot::navigation_setNearestTargetNode, {p, At(Vector3(10, 0, 1.2f))}, 1));
    EXPECT_EQ(NodeText(3, 1), Call(Slot::navigation_getTargetNode, {p}, 1));
    // Without a reference this binding answers false, where setNearestNode answers true and takes
    // the object off its node.
    EXPECT_EQ("false", Call(Slot::navigation_setNearestTargetNode, {p, ScriptValue()}, 1));

    std::set<uint32> aCluster;
    for (float x : {0, 1, 2, 3})
        for (float z : {0, 1, 2}) aCluster.insert(Node(x, z));
    // The choice is random, so it is drawn 40 times, and every draw must be one of the twelve
    // nodes of the first grid.
    for (int i = 0; i < 40; i++)
    {
        ASSERT_EQ("true", Call(Slot::navigation_setRandomTargetNode, {p}, 1));
        const std::string s = Call(Slot::navigation_getTargetNode, {p}, 1);
        EXPECT_EQ(1u, aCluster.count((uint32)std::stoi(s))) << s;
    }

    // Without a current node there is no cluster to choose from.
    Call(Slot::navigation_setNearestNode, {p, ScriptValue()}, 1);
    EXPECT_EQ("false", Call(Slot::navigation_setRandomTargetNode, {p}, 1));
    EXPECT_EQ("false", Call(Slot::navigation_setNearestTargetNode, {p, p}, 1));
    EXPECT_EQ("false", Call(Slot::navigation_setTargetNode, {p, (float)Node(1, 1)}, 1));
}

TEST_F(NavigationBindingsTest, AnObjectWalksTheSearchedPathAtItsSpeedToItsTarget)
{
    Object* p = At(Vector3(0, 0, 0));
    ASSERT_EQ("true", Call(Slot::navigation_setNearestNode, {p, p}, 1));
    // With a limit of 1 and an acceleration of 4, the speed is still rising in the first frame and
    // has reached the limit by the end of the ten that follow, so both stages can be checked.
    Call(Slot::navigation_setAcceleration, {p, 4.0f});
    Call(Slot::navigation_setSpeedLimit, {p, 1.0f});
    Call(Slot::navigation_setHeightOffset, {p, 0.5f});
    ASSERT_EQ("true", Call(Slot::navigation_setTargetNode, {p, (float)Node(3, 2)}, 1));
    EXPECT_EQ("0", Call(Slot::navigation_getPathNodeCount, {p}, 1)) << "searched in the frame";

    Frames(1);
    // Three diagonal or straight steps reach (3, 2) from (0, 0); the path
    // keeps the target first and the next node last.
    ASSERT_EQ("3", Call(Slot::navigation_getPathNodeCount, {p}, 1));
    EXPECT_EQ(NodeText(3, 2), Call(Slot::navigation_getPathNodeAt, {p, 0}, 1));
    EXPECT_EQ("nil", Call(Slot::navigation_getPathNodeAt, {p, 3}, 1));
    Vector3 oFrom(0, 0, 0);
    // Follows the path in walking order, from index 2, the next node, down to index 0, the target.
    // Each node must be another one than the last and at most one column and one row away from it.
    for (int i = 2; i >= 0; i--)
    {
        const Vector3 o = Mesh().GetNodeAt((uint32)std::stoi(Call(Slot::navigation_getPathNodeAt, {p, i}, 1))).oPosition;
        EXPECT_LE(std::fabs(o.x - oFrom.x), 1.0f) << "neighbours";
        EXPECT_LE(std::fabs(o.z - oFrom.z), 1.0f) << "neighbours";
        EXPECT_NE(oFrom, o);
        oFrom = o;
    }
    // Half the acceleration times the frame: 0.2; moving away from the start.
    EXPECT_EQ("0.2", Call(Slot::navigation_getSpeed, {p}, 1));
    float v[3];
    // The three results come as one text separated by spaces. Their length as a vector must equal
    // the speed read above.
    sscanf(Call(Slot::navigation_getVelocity, {p}, 3).c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
    EXPECT_NEAR(0.2f, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-5f);
    // Three steps have to cover three columns, so every step, the first included, goes one column
    // along x. That holds for whichever of the equally short paths was found.
    EXPECT_GT(Place(p).x, 0.0f);
    EXPECT_FLOAT_EQ(0.5f, Place(p).y) << "the height offset above the nodes";
    const float fDistance = std::stof(Call(Slot::navigation_getTargetNodeDistance, {p}, 1));
    // Even the straight line from (0, 0) to (3, 2) is about 3.6 long, and the first frame covers
    // only a small part of it.
    EXPECT_GT(fDistance, 3.0f);

    Frames(10);
    EXPECT_EQ("1", Call(Slot::navigation_getSpeed, {p}, 1)) << "held at the limit";
    EXPECT_LT(std::stof(Call(Slot::navigation_getTargetNodeDistance, {p}, 1)), fDistance);

    // Arrival shows as the target turning nil. The path is two diagonals and one straight step,
    // about 3.83 long, so at a speed of 1 it takes some 40 frames of 0.1 seconds. The bound of 200
    // ends the loop if the object never arrives.
    int iFrames = 0;
    while (Call(Slot::navigation_getTargetNode, {p}, 1) != "nil" && iFrames++ < 200) Frames(1);
    EXPECT_LT(iFrames, 200) << "arrived";
    EXPECT_EQ(NodeText(3, 2), Call(Slot::navigation_getNode, {p}, 1));
    EXPECT_EQ("0", Call(Slot::navigation_getSpeed, {p}, 1));
    // The object ends exactly on the node, plus its height offset, and not just near it.
    EXPECT_EQ(Vector3(3, 0.5f, 2), Place(p));
}

TEST_F(NavigationBindingsTest, APathLongerThanItsLimitIsCutAndItsLastNodeBecomesTheTarget)
{
    Object* p = At(Vector3(0, 0, 0));
    ASSERT_EQ("true", Call(Slot::navigation_setNearestNode, {p, p}, 1));
    // At a speed limit of 0 the path is still searched in the next frame, but the object stays at
    // the start, so the path keeps its full length for the cut below.
    Call(Slot::navigation_setSpeedLimit, {p, 0.0f});
    ASSERT_EQ("true", Call(Slot::navigation_setTargetNode, {p, (float)Node(3, 0)}, 1));
    Frames(1);
    ASSERT_EQ("3", Call(Slot::navigation_getPathNodeCount, {p}, 1));
    EXPECT_EQ(Vector3(0, 0, 0), Place(p)) << "a limit of 0 keeps it still";
    // The nodes lie 1, 2 and 3 from the start. A limit of 1.5 is passed on the way to the second
    // node, and that node is kept: two remain, and (2, 0) is the new end. No frame is run in
    // between, so the cut happens in the call itself.
    Call(Slot::navigation_setPathMaxLength, {p, 1.5f});
    EXPECT_EQ("1.5", Call(Slot::navigation_getPathMaxLength, {p}, 1));
    EXPECT_EQ("2", Call(Slot::navigation_getPathNodeCount, {p}, 1));
    EXPECT_EQ(NodeText(2, 0), Call(Slot::navigation_getTargetNode, {p}, 1));
}

TEST_F(NavigationBindingsTest, SettingsDefaultsClampsAndFailures)
{
    Object* pNone = At(Vector3(0, 0, 0));
    // pWithout is the answer expected for an object without a controller and also for no object at
    // all; pNew is the one for a controller nobody has changed yet.
    struct Read
    {
        uint32 iSlot;
        int iResults;
        const char* pWithout;
        const char* pNew;
    };
    // The two columns differ where a new controller brings a default of its own: acceleration 1,
    // speed limit 10 and wait timeout 1. The path length starts at the largest float in both,
    // which prints as 3.40282e+38.
    const Read aReads[] = {
        {Slot::navigation_getNode, 1, "nil", "nil"},
        {Slot::navigation_getTargetNode, 1, "nil", "nil"},
        {Slot::navigation_getTargetNodeDistance, 1, "0", "0"},
        {Slot::navigation_getSpeed, 1, "0", "0"},
        {Slot::navigation_getVelocity, 3, "0 0 0", "0 0 0"},
        {Slot::navigation_getPathNodeCount, 1, "0", "0"},
        {Slot::navigation_getAcceleration, 1, "0", "1"},
        {Slot::navigation_getSpeedLimit, 1, "0", "10"},
        {Slot::navigation_getHeightOffset, 1, "0", "0"},
        {Slot::navigation_getPathMaxLength, 1, "3.40282e+38", "3.40282e+38"},
        {Slot::navigation_getWaitTimeout, 1, "0", "1"},
    };
    Object* pNew = At(Vector3(0, 0, 0));
    // The controller is made directly, because the setters do not make one, as the checks on pNone
    // below show.
    ASSERT_TRUE(pNew->CreateNAVController());
    for (const Read& r : aReads)
    {
        EXPECT_EQ(r.pWithout, Call(r.iSlot, {pNone}, r.iResults)) << r.iSlot;
        EXPECT_EQ(r.pWithout, Call(r.iSlot, {ScriptValue()}, r.iResults)) << r.iSlot;
        EXPECT_EQ(r.pNew, Call(r.iSlot, {pNew}, r.iResults)) << r.iSlot;
    }
    EXPECT_EQ("nil", Call(Slot::navigation_getPathNodeAt, {pNone, 0}, 1));
    EXPECT_EQ("false", Call(Slot::navigation_setRandomTargetNode, {pNone}, 1));
    EXPECT_EQ("false", Call(Slot::navigation_setTargetNode, {pNone, 0}, 1));
    EXPECT_EQ("false", Call(Slot::navigation_setNearestTargetNode, {pNone, pNew}, 1));

    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    struct Write
    {
        uint32 iSet, iGet;
        float fValue;
        const char* pRead;
    };
    // The rows run in order, and a refused value has to leave the one from the row before. NaN is
    // ignored by four of the setters, but the speed limit turns it into 0, as it does with a
    // negative number. Acceleration and wait timeout accept negative numbers.
    const Write aWrites[] = {
        {Slot::navigation_setSpeedLimit, Slot::navigation_getSpeedLimit, -3, "0"},
        {Slot::navigation_setSpeedLimit, Slot::navigation_getSpeedLimit, 4, "4"},
        {Slot::navigation_setSpeedLimit, Slot::navigation_getSpeedLimit, kNaN, "0"},
        {Slot::navigation_setAcceleration, Slot::navigation_getAcceleration, -2, "-2"},
        {Slot::navigation_setAcceleration, Slot::navigation_getAcceleration, kNaN, "-2"},
        {Slot::navigation_setWaitTimeout, Slot::navigation_getWaitTimeout, -1, "-1"},
        {Slot::navigation_setWaitTimeout, Slot::navigation_getWaitTimeout, kNaN, "-1"},
        {Slot::navigation_setPathMaxLength, Slot::navigation_getPathMaxLength, 7, "7"},
        {Slot::navigation_setPathMaxLength, Slot::navigation_getPathMaxLength, kNaN, "7"},
        {Slot::navigation_setHeightOffset, Slot::navigation_getHeightOffset, 2, "2"},
        {Slot::navigation_setHeightOffset, Slot::navigation_getHeightOffset, kInf, "2"},
        {Slot::navigation_setHeightOffset, Slot::navigation_getHeightOffset, kNaN, "2"},
    };
    for (const Write& w : aWrites)
    {
        Call(w.iSet, {pNew, w.fValue});
        EXPECT_EQ(w.pRead, Call(w.iGet, {pNew}, 1)) << w.iSet << " " << w.fValue;
        // The same write on an object without a controller must do nothing, and above all not make
        // one, since pNone has to stay bare for the rows that follow.
        Call(w.iSet, {pNone, w.fValue});
        EXPECT_FALSE(pNone->HasFlags(Object::kFlagHasNAVController));
    }
    EXPECT_EQ(Vector3(0, 2, 0), Place(pNew)) << "only the finite offset moved it";
}

TEST_F(NavigationBindingsTest, TheScenesNodesAreReadAndSwitchedInBoxesOrOneByOne)
{
    EXPECT_EQ("2 0 1", Call(Slot::navigation_getNodeTranslation, {pScene, (int)Node(2, 1)}, 3));
    EXPECT_EQ("true", Call(Slot::navigation_isNodeOnBorder, {pScene, (int)Node(0, 0)}, 1));
    // (1, 1) has neighbours on all sides in the 4 x 3 grid, while (0, 0) is a corner of it.
    EXPECT_EQ("false", Call(Slot::navigation_isNodeOnBorder, {pScene, (int)Node(1, 1)}, 1));
    EXPECT_EQ("true", Call(Slot::navigation_isNodeEnabled, {pScene, (int)Node(1, 1)}, 1));

    // Asks for every node of the mesh, not just the expected ones, so a node switched off by
    // mistake in either cluster shows up in the comparison.
    auto Disabled = [&] {
        std::set<uint32> a;
        for (uint32 i = 0; i < Mesh().GetNodeCount(); i++)
            if (Call(Slot::navigation_isNodeEnabled, {pScene, (int)i}, 1) == "false") a.insert(i);
        return a;
    };
    // These are the nodes with x of 1 or 2 and z of 0 or 1. Each box below has to select exactly
    // them.
    const std::set<uint32> aMiddle{Node(1, 0), Node(1, 1), Node(2, 0), Node(2, 1)};
    struct Box2
    {
        const char* pWhat;
        Vector3 a, b;
    };
    // The middle two boxes are the first with its corners exchanged, whole or on some axes, so the
    // bounds have to be sorted per axis. The last has no height and its faces run through the
    // nodes, so a node on the boundary counts as inside.
    const Box2 aBoxes[] = {
        {"corners minimum first", Vector3(0.5f, -1, -1), Vector3(2.5f, 1, 1.5f)},
        {"corners swapped", Vector3(2.5f, 1, 1.5f), Vector3(0.5f, -1, -1)},
        {"corners mixed per axis", Vector3(0.5f, 1, 1.5f), Vector3(2.5f, -1, -1)},
        {"faces through the nodes", Vector3(1, 0, 0), Vector3(2, 0, 1)},
    };
    for (const Box2& o : aBoxes)
    {
        Call(Slot::navigation_enableNodesInBox, {pScene, o.a.x, o.a.y, o.a.z, o.b.x, o.b.y, o.b.z, false});
        EXPECT_EQ(aMiddle, Disabled()) << o.pWhat;
        // Switching the same box on again is a check of its own and also gives the next case a
        // mesh with every node enabled.
        Call(Slot::navigation_enableNodesInBox, {pScene, o.a.x, o.a.y, o.a.z, o.b.x, o.b.y, o.b.z, true});
        EXPECT_TRUE(Disabled().empty()) << o.pWhat;
    }

    Call(Slot::navigation_enableNode, {pScene, (int)Node(11, 1), false});
    EXPECT_EQ(std::set<uint32>{Node(11, 1)}, Disabled());
    Call(Slot::navigation_enableNode, {pScene, 16, false});
    EXPECT_EQ(std::set<uint32>{Node(11, 1)}, Disabled()) << "the node count names no node";
    Call(Slot::navigation_enableNode, {pScene, (int)Node(11, 1), true});
    EXPECT_TRUE(Disabled().empty());

    // Past the nodes, and without a scene.
    for (const ScriptValue& oScene : {ScriptValue(), ScriptValue(1)})
    {
        EXPECT_EQ("nil nil nil", Call(Slot::navigation_getNodeTranslation, {oScene, 0}, 3));
        EXPECT_EQ("false", Call(Slot::navigation_isNodeEnabled, {oScene, 0}, 1));
    }
    // Index 16 is one past the last node. The yes-or-no questions answer false to it, and the
    // translation gives three nils.
    for (uint32 iSlot : {Slot::navigation_isNodeOnBorder, Slot::navigation_isNodeEnabled, Slot::navigation_isNodeInUse})
        EXPECT_EQ("false", Call(iSlot, {pScene, 16}, 1)) << iSlot;
    EXPECT_EQ("nil nil nil", Call(Slot::navigation_getNodeTranslation, {pScene, 16}, 3));
}

} // namespace
