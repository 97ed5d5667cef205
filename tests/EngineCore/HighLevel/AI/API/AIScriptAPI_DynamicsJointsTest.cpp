// The dynamics package's joints and contacts called through their slots from a
// compiled test model, read back from the physics library: the creation
// rules, names, parameters and spaces of anchors and axes, each kind of joint
// at work, joints to objects the game destroys, and the contacts a body
// records with the other object named as it is now.
#include "EngineCore/HighLevel/AI/API/DynamicsBindingTestSupport.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

using namespace Torvane::EngineCore;
using QelTest::ScriptValue;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Half a turn in radians, the bound angle limits are clamped to: a minimum of -270 degrees, about
// -4.71, is expected back as -kPi.
const float kPi = 3.14159265f;

// Calls go in through the script slots, and results are read back at two levels: Record gives the
// engine's own joint record, there as soon as a create call answers true, while Joint gives the
// physics library's joint, which the tests read only after a frame has stepped.
class DynamicsJointBindingsTest : public QelTest::DynamicsBindingTest
{
public:
    // Joints are found by the CRC-32 of their name. An object without a controller gives null, as
    // an unknown name does, so a test can check that a refused joint left no record.
    static const DYNController::Joint* Record(const Object* p, const char* pName)
    {
        return C(p) ? C(p)->GetJoint(Crc32::Compute(pName)) : nullptr;
    }
    // A body that does not move: the largest float as its mass.
    Object* Anchor(const Vector3& v)
    {
        Object* p = Sphere(v, 0.25f);
        Call(Slot::dynamics_setMass, {p, FLT_MAX});
        return p;
    }
    // A runtime object of the game, in the scene, with a sphere body.
    Object* RuntimeSphere(const Vector3& v)
    {
        // The game chooses the ID here, which is why it is read back with GetID below.
        Object* p = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        EXPECT_NE(nullptr, p);
        // The object is placed and updated before it joins the scene and gets its body, so that
        // both start from the position asked for and not from the origin.
        p->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
        p->Update(true);
        EXPECT_TRUE(pScene->AddObject(p, false));
        // An ID is kept and not the pointer, because some tests destroy one of these objects
        // themselves and the pointer would then dangle.
        aRuntime.push_back(p->GetID());
        EXPECT_EQ("true", Call(Slot::dynamics_createSphereBody, {p, 0.5f}, 1));
        Call(Slot::dynamics_enableDynamics, {p, true});
        Call(Slot::dynamics_enableCollisions, {p, true});
        Call(Slot::dynamics_setMass, {p, 1});
        return p;
    }
    // The runtime objects made here go; the compiled test model's own stays.
    void DestroyRuntimeSpheres()
    {
        // An ID may name an object the test has already destroyed, so the result is not checked.
        // The first false asks for destruction at once and not at the frame's end.
        for (uint32 i : aRuntime) pGame->DestroyRuntimeObject(i, false, false);
        aRuntime.clear();
    }
    // The runtime objects are destroyed through pGame, so this has to come before the base class
    // takes its own set-up down.
    void TearDown() override
    {
        DestroyRuntimeSpheres();
        QelTest::DynamicsBindingTest::TearDown();
    }
    // IDs of the objects RuntimeSphere has made since the last DestroyRuntimeSpheres, which
    // empties the list so that a test can clean up between passes of a loop.
    std::vector<uint32> aRuntime;

    // Angle in radians, whatever the lengths: both vectors are copies and normalised here. The
    // cosine is clamped because rounding can take it just past 1 for parallel vectors, and acos
    // would then give NaN, which fails any comparison.
    static float AngleBetween(Vector3 a, Vector3 b)
    {
        a.Normalize();
        b.Normalize();
        const float c = a.Dot(b);
        return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c));
    }
};

// Follows one object's list of joints through creation, refusal and destruction. The calls build
// on each other, so the counts of 7 and 5 below hold only for this exact sequence.
TEST_F(DynamicsJointBindingsTest, JointsNeedABodyAFreeNameAndForSomeKindsAnotherBody)
{
    Object* p = Plain(Vector3(0, 0, 0));
    Object* q = Sphere(Vector3(2, 0, 0));
    Object* pBare = Plain(Vector3(4, 0, 0));
    EXPECT_EQ("false", Call(Slot::dynamics_createHingeJoint, {p, q, "h"}, 1)) << "no controller";
    ASSERT_EQ("true", Call(Slot::dynamics_createSphereBody, {p, 0.5f}, 1));
    EXPECT_EQ("true", Call(Slot::dynamics_createHingeJoint, {p, q, "h"}, 1));
    // Names form one set for the whole controller and not one for each kind. The setters and
    // destroyJoint are given just the object and a name, so two joints sharing one could not be
    // told apart.
    for (uint32 iSlot : {Slot::dynamics_createHingeJoint, Slot::dynamics_createBallJoint,
                         Slot::dynamics_createSliderJoint, Slot::dynamics_createUniversalJoint,
                         Slot::dynamics_createHinge2Joint})
        EXPECT_EQ("false", Call(iSlot, {p, q, "h"}, 1)) << "the name is taken, whatever the kind";

    // Another object without a body is met in three ways: this kind refuses it and leaves no
    // record, a ball joint is made to the world with a null pOtherObject, and a hinge is made and
    // keeps the object.
    EXPECT_EQ("false", Call(Slot::dynamics_createHinge2Joint, {p, pBare, "w"}, 1)) << "a wheel needs a body";
    EXPECT_EQ(nullptr, Record(p, "w"));
    EXPECT_EQ("true", Call(Slot::dynamics_createBallJoint, {p, pBare, "b"}, 1));
    ASSERT_NE(nullptr, Record(p, "b"));
    EXPECT_EQ(nullptr, Record(p, "b")->pOtherObject) << "an object without body: to the world";
    EXPECT_EQ("true", Call(Slot::dynamics_createHingeJoint, {p, pBare, "k"}, 1));
    EXPECT_EQ(pBare, Record(p, "k")->pOtherObject) << "a hinge takes the object as it is";
    EXPECT_EQ("true", Call(Slot::dynamics_createSliderJoint, {p, ScriptValue(), "s"}, 1)) << "to the world";
    // The same name was refused above with pBare; that it works now shows that a refused creation
    // does not use the name up.
    EXPECT_EQ("true", Call(Slot::dynamics_createHinge2Joint, {p, q, "w"}, 1));

    // Names: nil is the empty name; a number its text.
    EXPECT_EQ("true", Call(Slot::dynamics_createUniversalJoint, {p, q, ScriptValue()}, 1));
    EXPECT_NE(nullptr, Record(p, ""));
    EXPECT_EQ("true", Call(Slot::dynamics_createUniversalJoint, {p, q, 12}, 1));
    EXPECT_NE(nullptr, Record(p, "12"));
    // The seven are "h", "b", "k", "s", "w", the empty name and "12". The refused calls added
    // nothing.
    EXPECT_EQ(7u, C(p)->GetJointCount());

    // Destroying a name that is not there changes nothing. The two calls after it remove real
    // joints, the one with the empty name among them, which takes the count from 7 to 5.
    Call(Slot::dynamics_destroyJoint, {p, "nothing"});
    EXPECT_EQ(7u, C(p)->GetJointCount());
    Call(Slot::dynamics_destroyJoint, {p, ""});
    Call(Slot::dynamics_destroyJoint, {p, "h"});
    EXPECT_EQ(5u, C(p)->GetJointCount());
    EXPECT_EQ("true", Call(Slot::dynamics_createSliderJoint, {p, q, "h"}, 1)) << "the name is free again";
    // A step before the body goes lets the library build the joints, so destroyBody has to take
    // down joints in use and not just records. The step at the end then runs without them.
    Frame(kStep);
    Call(Slot::dynamics_destroyBody, {p});
    EXPECT_FALSE(p->HasFlags(Object::kFlagHasDYNController)) << "its joints went with it";
    Frame(kStep);
}

// Sends one value at a time through a setter and reads the field it lands in. Angles arrive in
// degrees and are stored in radians, extensions are stored as given, and ERP, CFM and bounce are
// held to 0..1.
TEST_F(DynamicsJointBindingsTest, ParametersAreConvertedClampedAndKeptForTheirKindOnly)
{
    Object* p = Sphere(Vector3(0, 0, 0));
    Object* q = Sphere(Vector3(2, 0, 0));
    struct Made
    {
        uint32 iSlot;
        const char* pName;
    };
    for (const Made& m : {Made{Slot::dynamics_createHingeJoint, "hinge"}, Made{Slot::dynamics_createHinge2Joint, "wheel"},
                          Made{Slot::dynamics_createSliderJoint, "slider"}, Made{Slot::dynamics_createUniversalJoint, "cross"},
                          Made{Slot::dynamics_createBallJoint, "ball"}})
        ASSERT_EQ("true", Call(m.iSlot, {p, q, m.pName}, 1)) << m.pName;

    // A function and not a member pointer, since many of the values are elements of an array,
    // which a member pointer cannot name.
    typedef std::function<float(const DYNController::Joint&)> Field;
    struct Case
    {
        uint32 iSlot;
        const char* pName;
        float fValue;
        Field fField;
        // The value expected in the record after conversion and clamping, so in radians for an
        // angle.
        float fStored;
    };
    // Element 0 holds the limits of a hinge, of a slider and of the first axis of the two-axis
    // kinds. Element 1, read by the second group of lambdas, is used here for the universal
    // joint's second axis.
    const Field LoA = [](const DYNController::Joint& j) { return j.aLimitMin[0]; };
    const Field HiA = [](const DYNController::Joint& j) { return j.aLimitMax[0]; };
    const Field ErpA = [](const DYNController::Joint& j) { return j.aLimitERP[0]; };
    const Field CfmA = [](const DYNController::Joint& j) { return j.aLimitCFM[0]; };
    const Field LoB = [](const DYNController::Joint& j) { return j.aLimitMin[1]; };
    const Field HiB = [](const DYNController::Joint& j) { return j.aLimitMax[1]; };
    const Field ErpB = [](const DYNController::Joint& j) { return j.aLimitERP[1]; };
    const Field CfmB = [](const DYNController::Joint& j) { return j.aLimitCFM[1]; };
    // Degrees to radians, pi / 180: 90 * k is about 1.5708.
    const float k = 0.017453292f;
    // The rows run in order on the same five joints, and the last two rely on it: they expect the
    // slider's -7 and the hinge's 45 degrees, left by earlier rows. Angle limits stop at half a
    // turn, so 400 becomes kPi, but a motor speed does not: 720 degrees a second is stored as
    // about 12.57. A negative motor acceleration becomes 0.
    const Case aCases[] = {
        {Slot::dynamics_setHingeJointAxisAngleLimitMin, "hinge", -270, LoA, -kPi},
        {Slot::dynamics_setHingeJointAxisAngleLimitMin, "hinge", 45, LoA, 45 * k},
        {Slot::dynamics_setHingeJointAxisAngleLimitMax, "hinge", 400, HiA, kPi},
        {Slot::dynamics_setHingeJointAxisAngleLimitMax, "hinge", -10, HiA, -10 * k},
        {Slot::dynamics_setHingeJointAxisAngleLimitERP, "hinge", 1.5f, ErpA, 1},
        {Slot::dynamics_setHingeJointAxisAngleLimitCFM, "hinge", -1, CfmA, 0},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitMin, "wheel", -20, LoA, -20 * k},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitMax, "wheel", 20, HiA, 20 * k},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitERP, "wheel", 0.25f, ErpA, 0.25f},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitCFM, "wheel", 2, CfmA, 1},
        {Slot::dynamics_setHinge2JointAxis1SuspensionERP, "wheel", 0.75f,
         [](const DYNController::Joint& j) { return j.fSuspensionERP; }, 0.75f},
        {Slot::dynamics_setHinge2JointAxis1SuspensionCFM, "wheel", -3,
         [](const DYNController::Joint& j) { return j.fSuspensionCFM; }, 0},
        {Slot::dynamics_setHinge2JointAxis2MotorSpeedLimit, "wheel", 720,
         [](const DYNController::Joint& j) { return j.fMotorTargetSpeed; }, 720 * k},
        {Slot::dynamics_setHinge2JointAxis2MotorAcceleration, "wheel", 100,
         [](const DYNController::Joint& j) { return j.fMotorPower; }, 100 * k},
        {Slot::dynamics_setHinge2JointAxis2MotorAcceleration, "wheel", -5,
         [](const DYNController::Joint& j) { return j.fMotorPower; }, 0},
        {Slot::dynamics_setSliderJointAxisExtensionLimitMin, "slider", -7, LoA, -7},
        {Slot::dynamics_setSliderJointAxisExtensionLimitMax, "slider", 700, HiA, 700},
        {Slot::dynamics_setSliderJointAxisExtensionLimitERP, "slider", 1.5f, ErpA, 1},
        {Slot::dynamics_setSliderJointAxisExtensionLimitCFM, "slider", 0.5f, CfmA, 0.5f},
        {Slot::dynamics_setSliderJointAxisExtensionLimitBounce, "slider", 9,
         [](const DYNController::Joint& j) { return j.fBounce; }, 1},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitMin, "cross", -90, LoA, -90 * k},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitMax, "cross", 90, HiA, 90 * k},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitERP, "cross", 0.1f, ErpA, 0.1f},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitCFM, "cross", 0.2f, CfmA, 0.2f},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitMin, "cross", -200, LoB, -kPi},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitMax, "cross", 30, HiB, 30 * k},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitERP, "cross", 0.3f, ErpB, 0.3f},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitCFM, "cross", 0.4f, CfmB, 0.4f},
        // A setter given another kind's joint changes nothing.
        {Slot::dynamics_setHingeJointAxisAngleLimitMin, "slider", 10, LoA, -7},
        {Slot::dynamics_setSliderJointAxisExtensionLimitMin, "hinge", 3, LoA, 45 * k},
    };
    for (const Case& c : aCases)
    {
        Call(c.iSlot, {p, c.pName, c.fValue});
        ASSERT_NE(nullptr, Record(p, c.pName));
        EXPECT_FLOAT_EQ(c.fStored, c.fField(*Record(p, c.pName))) << c.iSlot << " " << c.pName << " " << c.fValue;
        // No frame is stepped in this test, so the flag stays set from row to row, and it is also
        // set for the last two rows, whose calls change no value.
        EXPECT_TRUE(Record(p, c.pName)->bParametersChanged);
    }
    // The axis offered differs from the (0, 1, 0) the record already holds, so a setter that took
    // it would show.
    Call(Slot::dynamics_setHingeJointAxis, {p, "ball", 1, 0, 0, 2});
    EXPECT_EQ(Vector3(0, 1, 0), Record(p, "ball")->vAxis1) << "a ball joint has no axis to set";
}

TEST_F(DynamicsJointBindingsTest, AnchorsAreTurnedAsPointsWithoutScaleAndAxesAsDirections)
{
    // At (1, 0, 0), a quarter turn about y (local z along global x), scale 2.
    Object* p = Sphere(Vector3(1, 0, 0), 0.5f, 1.0f, About(Vector3(0, 1, 0), -90));
    // The scale is written straight into the transform, past any setter, so the transform has to
    // be invalidated and the object updated before the change counts.
    p->GetTransform().oScale = Vector3(2, 2, 2);
    p->GetTransform().Invalidate();
    p->Update(true);
    ASSERT_EQ("true", Call(Slot::dynamics_createHingeJoint, {p, ScriptValue(), "h"}, 1));
    // Checks the set-up before the table relies on it. The result is 1 along x only if the
    // direction is turned and nothing else: adding the position would give 2, the scale 2, and
    // both together 3.
    Vector3 oLocalZ(0, 0, 1);
    p->GetTransform().LocalToGlobal(oLocalZ, false, true, false, false);
    ASSERT_NEAR(1.0f, oLocalZ.x, 1e-5f);
    struct Case
    {
        const char* pWhat;
        uint32 iSlot;
        Vector3 v;
        // 0 is global, 1 the parent's space and 2 local. The table also passes 5, which is taken
        // as local.
        int iSpace;
        // Selects the field a row reads back. Both are kept in the object's own space, so oStored
        // is a local vector whatever space the call used.
        Vector3 DYNController::Joint::*pField;
        Vector3 oStored;
    };
    // Rows share one joint and run in order: the two refused ones expect what an earlier row
    // stored. For the anchor at (3, 0, 0), taking off the position (1, 0, 0) leaves (2, 0, 0), and
    // turning it back gives (0, 0, 2); dividing by the scale would give (0, 0, 1). For the axis
    // (3, 0, 0) nothing is taken off, so its length of 3 remains.
    const Case aCases[] = {
        {"a global anchor on the object", Slot::dynamics_setHingeJointAnchor, Vector3(1, 0, 0), 0,
         &DYNController::Joint::vAnchor, Vector3(0, 0, 0)},
        {"a global anchor 2 along x: 2 along local z, unscaled", Slot::dynamics_setHingeJointAnchor, Vector3(3, 0, 0),
         0, &DYNController::Joint::vAnchor, Vector3(0, 0, 2)},
        {"a parent-space anchor (no parent: global)", Slot::dynamics_setHingeJointAnchor, Vector3(1, 5, 0), 1,
         &DYNController::Joint::vAnchor, Vector3(0, 5, 0)},
        {"a local anchor as given", Slot::dynamics_setHingeJointAnchor, Vector3(7, 8, 9), 2,
         &DYNController::Joint::vAnchor, Vector3(7, 8, 9)},
        {"a global axis: turned, neither moved nor scaled nor normalised", Slot::dynamics_setHingeJointAxis,
         Vector3(3, 0, 0), 0, &DYNController::Joint::vAxis1, Vector3(0, 0, 3)},
        {"a local axis as given", Slot::dynamics_setHingeJointAxis, Vector3(0, 2, 0), 5,
         &DYNController::Joint::vAxis1, Vector3(0, 2, 0)},
        {"a zero axis is refused", Slot::dynamics_setHingeJointAxis, Vector3(0, 0, 0), 2,
         &DYNController::Joint::vAxis1, Vector3(0, 2, 0)},
        {"an anchor that is not finite is refused", Slot::dynamics_setHingeJointAnchor,
         Vector3(std::numeric_limits<float>::infinity(), 0, 0), 2, &DYNController::Joint::vAnchor, Vector3(7, 8, 9)},
    };
    for (const Case& c : aCases)
    {
        Call(c.iSlot, {p, "h", c.v.x, c.v.y, c.v.z, c.iSpace});
        ExpectNear(c.oStored, Record(p, "h")->*c.pField, 1e-5f, c.pWhat);
    }
}

// Several independent set-ups stand side by side along global x and are stepped together, so one
// run of 500 steps serves them all. Joint settings are given in global space, the last argument
// being 0.
TEST_F(DynamicsJointBindingsTest, EachKindOfJointHoldsItsBodiesAsTheLibraryReportsThem)
{
    // A hinge about global z through the anchor: after 500 steps of swinging
    // under gravity the body still turns about z only.
    Object* a = Anchor(Vector3(0, 0, 0));
    Object* b = Sphere(Vector3(1, 0, 0));
    ASSERT_EQ("true", Call(Slot::dynamics_createHingeJoint, {b, a, "h"}, 1));
    Call(Slot::dynamics_setHingeJointAnchor, {b, "h", 0, 0, 0, 0});
    Call(Slot::dynamics_setHingeJointAxis, {b, "h", 0, 0, 1, 0});

    // A hinge to the world limited to -30..30 degrees, and one without
    // limits beside it.
    Object* pLimited = Sphere(Vector3(11, 0, 0));
    Object* pFree = Sphere(Vector3(21, 0, 0));
    for (Object* p : {pLimited, pFree})
    {
        ASSERT_EQ("true", Call(Slot::dynamics_createHingeJoint, {p, ScriptValue(), "h"}, 1));
        // Puts each anchor one unit to the left of its sphere. The two set-ups then differ in
        // nothing but the limits, so the free one shows how far the other would have swung.
        const float x = p == pLimited ? 10.0f : 20.0f;
        Call(Slot::dynamics_setHingeJointAnchor, {p, "h", x, 0, 0, 0});
        Call(Slot::dynamics_setHingeJointAxis, {p, "h", 0, 0, 1, 0});
    }
    Call(Slot::dynamics_setHingeJointAxisAngleLimitMin, {pLimited, "h", -30});
    Call(Slot::dynamics_setHingeJointAxisAngleLimitMax, {pLimited, "h", 30});

    // A slider along global x, pushed along all three axes.
    Object* s = Sphere(Vector3(30, 0, 0));
    ASSERT_EQ("true", Call(Slot::dynamics_createSliderJoint, {s, ScriptValue(), "s"}, 1));
    Call(Slot::dynamics_setSliderJointAxis, {s, "s", 1, 0, 0, 0});
    // Pushed equally along x, y and z, so that the joint has to take up the y and z parts as well
    // as gravity.
    Call(Slot::dynamics_setLinearVelocity, {s, 1, 1, 1, 0});

    // A ball joint at the anchor, and a universal joint midway.
    Object* pBall = Sphere(Vector3(41, 0, 0));
    Object* pBallAnchor = Anchor(Vector3(40, 0, 0));
    ASSERT_EQ("true", Call(Slot::dynamics_createBallJoint, {pBall, pBallAnchor, "b"}, 1));
    Call(Slot::dynamics_setBallJointAnchor, {pBall, "b", 40, 0, 0, 0});
    Object* pCross = Sphere(Vector3(51, 0, 0));
    Object* pCrossAnchor = Anchor(Vector3(50, 0, 0));
    // No anchor or axis is set on this one, as the defaults are what is checked after the first
    // step: an anchor midway between the bodies, (50 + 51) / 2 = 50.5, and a first axis along
    // global y.
    ASSERT_EQ("true", Call(Slot::dynamics_createUniversalJoint, {pCross, pCrossAnchor, "u"}, 1));

    // A wheel turned by its motor at 90 degrees a second, without gravity's
    // help: its spin axis is level.
    Object* pChassis = Anchor(Vector3(60, 0, 0));
    Object* pWheel = Sphere(Vector3(60, 0, 1));
    // The chassis owns the joint and the wheel is its other object, so the setters below take
    // pChassis. The first axis is upright and the wheel spins about the second, along z.
    ASSERT_EQ("true", Call(Slot::dynamics_createHinge2Joint, {pChassis, pWheel, "w"}, 1));
    Call(Slot::dynamics_setHinge2JointAnchor, {pChassis, "w", 60, 0, 1, 0});
    Call(Slot::dynamics_setHinge2JointAxis1, {pChassis, "w", 0, 1, 0, 0});
    Call(Slot::dynamics_setHinge2JointAxis2, {pChassis, "w", 0, 0, 1, 0});
    Call(Slot::dynamics_setHinge2JointAxis2MotorSpeedLimit, {pChassis, "w", 90});
    Call(Slot::dynamics_setHinge2JointAxis2MotorAcceleration, {pChassis, "w", 10000});
    Call(Slot::dynamics_enableGravity, {pWheel, false});

    // Creation and the setters only fill records; the library's joints exist after this step.
    // Together with the 499 below it makes the 500 steps.
    Frame(kStep);
    for (const auto& o : std::vector<std::pair<Object*, const char*>>{
             {b, "h"}, {pLimited, "h"}, {pFree, "h"}, {s, "s"}, {pBall, "b"}, {pCross, "u"}, {pChassis, "w"}})
        ASSERT_NE(nullptr, Joint(o.first, o.second)) << o.second << " built at the first step";
    dVector3 v;
    dJointGetUniversalAnchor(Joint(pCross, "u"), v);
    ExpectNear(Vector3(50.5f, 0, 0), ToVector(v), 1e-5f, "the universal joint midway");
    dJointGetUniversalAxis1(Joint(pCross, "u"), v);
    ExpectNear(Vector3(0, 1, 0), ToVector(v), 1e-5f, "its first axis global y");

    // The largest swing to either side over the whole run. A swinging body can be at any angle
    // when the run ends, so the last angle alone would prove nothing.
    float fLimited = 0, fFree = 0;
    for (int i = 0; i < 499; i++)
    {
        Frame(kStep);
        fLimited = std::fmax(fLimited, std::fabs((float)dJointGetHingeAngle(Joint(pLimited, "h"))));
        fFree = std::fmax(fFree, std::fabs((float)dJointGetHingeAngle(Joint(pFree, "h"))));
    }
    dJointGetHingeAxis(Joint(b, "h"), v);
    EXPECT_LT(AngleBetween(ToVector(v), Vector3(0, 0, 1)), 1e-3f) << "the hinge kept its axis";
    // The library keeps a rotation as three rows of four numbers, so elements 2, 6 and 10 are the
    // third column: the body's own z axis in global space. It stays at (0, 0, 1) as long as the
    // body turns about z alone.
    const dReal* m = dBodyGetRotation(Body(b));
    EXPECT_LT(AngleBetween(Vector3((float)m[2], (float)m[6], (float)m[10]), Vector3(0, 0, 1)), 1e-3f)
        << "the body turned about z only";
    // The anchor is at the origin, so the length of the position is the distance from it.
    EXPECT_NEAR(1.0f, Where(b).GetLength(), 1e-2f) << "at its distance from the anchor";
    EXPECT_LT(Where(b).y, -0.5f) << "it swung";

    EXPECT_GT(fFree, 60 * 0.017453292f) << "the free one swings down";
    // Two degrees of room, as the library's limits give a little under load. 32 degrees is about
    // 0.559 radians, well below the 60 the free body has to pass.
    EXPECT_LT(fLimited, 32 * 0.017453292f) << "the limited one stops at 30 degrees";

    EXPECT_GT(Where(s).x, 33.0f) << "the slider moved along its axis";
    EXPECT_NEAR(0.0f, Where(s).y, 1e-3f) << "and not across it, under gravity";
    EXPECT_NEAR(0.0f, Where(s).z, 1e-3f);

    EXPECT_NEAR(1.0f, (Where(pBall) - Vector3(40, 0, 0)).GetLength(), 1e-2f) << "the ball joint holds its distance";
    EXPECT_LT(Where(pBall).y, -0.5f);

    // The library reports the rate in radians a second, so the 90 degrees asked for are about
    // 1.571.
    EXPECT_NEAR(90 * 0.017453292f, (float)dJointGetHinge2Angle2Rate(Joint(pChassis, "w")), 1e-2f)
        << "the motor turns the wheel at its speed";
}

// Two joints link the pair, one owned by each object, so destroying b has to remove both its own
// joint and the one in a's controller that points at it. A joint left in a would refer to a body
// that no longer exists.
TEST_F(DynamicsJointBindingsTest, AJointToAnObjectTheGameDestroysGoesBeforeItsBody)
{
    for (bool bDeferred : {true, false})
    {
        SCOPED_TRACE(bDeferred ? "destroyed at the frame's end" : "destroyed at once");
        Object* a = RuntimeSphere(Vector3(0, 5, 0));
        Object* b = RuntimeSphere(Vector3(1, 5, 0));
        ASSERT_EQ("true", Call(Slot::dynamics_createHingeJoint, {a, b, "h"}, 1));
        ASSERT_EQ("true", Call(Slot::dynamics_createBallJoint, {b, a, "back"}, 1)) << "and one the other way";
        Frames(3, kStep);
        ASSERT_NE(nullptr, Joint(a, "h"));
        // Taken while b is still there; after the next call the pointer may no longer be used.
        const uint32 iB = b->GetID();
        ASSERT_TRUE(pGame->DestroyRuntimeObject(iB, bDeferred, false));
        // Checked before any frame has run, so even when the object itself lasts until the frame's
        // end, the joint to it must already be gone.
        EXPECT_EQ(0u, C(a)->GetJointCount()) << "the joint went with the object";
        Frames(3, kStep);
        // Reuses the name with a newly made sphere, and the frames after it step the new joint, so
        // a leftover of the old one would show there.
        EXPECT_EQ("true", Call(Slot::dynamics_createHingeJoint, {a, RuntimeSphere(Vector3(2, 5, 0)), "h"}, 1))
            << "the name is free again";
        Frames(3, kStep);
        // The second pass starts again with the same positions, so the spheres of the first have
        // to go.
        DestroyRuntimeSpheres();
        Frame(kStep);
    }
}

TEST_F(DynamicsJointBindingsTest, ContactsNameTheOtherObjectAsItIsNow)
{
    NoGravity();
    Object* a = RuntimeSphere(Vector3(0, 0, 0));
    // Two spheres of radius 0.5 with centres 0.9 apart overlap by 0.1: a's surface reaches x = 0.5
    // and b's begins at 0.4. The contact should lie at about 0.45, and the tolerance of 0.06
    // covers the whole overlap.
    Object* b = RuntimeSphere(Vector3(0.9f, 0, 0));
    EXPECT_EQ("0", Call(Slot::dynamics_getLastCollisionContactCount, {a}, 1));
    Frame(kStep);
    const int n = std::stoi(Call(Slot::dynamics_getLastCollisionContactCount, {a}, 1));
    ASSERT_GT(n, 0);
    // Time since the last step that had a contact, so 0 straight after one.
    EXPECT_EQ("0", Call(Slot::dynamics_getLastCollisionTime, {a}, 1));
    float f[3];
    sscanf(Call(Slot::dynamics_getLastCollisionContactPositionAt, {a, 0}, 3).c_str(), "%f %f %f", &f[0], &f[1], &f[2]);
    EXPECT_NEAR(0.45f, f[0], 0.06f) << "between the two";
    sscanf(Call(Slot::dynamics_getLastCollisionContactNormalAt, {a, 0}, 3).c_str(), "%f %f %f", &f[0], &f[1], &f[2]);
    // Taken without its sign, as the normal may point from either sphere to the other.
    EXPECT_NEAR(1.0f, std::fabs(f[0]), 1e-5f) << "along the line of centres";
    // The handle is a temporary one, so it is turned back into a pointer within the same Run that
    // returned it. Comparing pointers also shows which object it is, which the text from Call
    // would not.
    pCalls->Run([&] {
        const std::vector<ScriptValue> r =
            pCalls->Slot(Slot::dynamics_getLastCollisionContactObjectAt, {pCalls->HandleTo(a), 0}, 1);
        EXPECT_EQ(b, pGame->GetAIStack()->GetTemporaryHandlePointer(r[0], AIStack::kHandleObject));
    });
    // Indices run from 0 to n - 1, so n is the first one past the end. Every component comes back
    // as nil and not as 0, which would look like a real position.
    EXPECT_EQ("nil nil nil", Call(Slot::dynamics_getLastCollisionContactPositionAt, {a, n}, 3)) << "past the count";
    EXPECT_EQ("nil nil nil", Call(Slot::dynamics_getLastCollisionContactNormalAt, {a, n}, 3));
    EXPECT_EQ("nil", Call(Slot::dynamics_getLastCollisionContactObjectAt, {a, n}, 1));

    // Destroyed since: the contact stays, its object is none.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(b->GetID(), true, false));
    // The true above defers the destruction: b still exists, which is why its ID can be read again
    // on the next line, but scripts no longer get a handle to it.
    EXPECT_EQ("nil", Call(Slot::dynamics_getLastCollisionContactObjectAt, {a, 0}, 1)) << "being destroyed";
    ASSERT_TRUE(pGame->DestroyRuntimeObject(b->GetID(), false, false));
    EXPECT_EQ("nil", Call(Slot::dynamics_getLastCollisionContactObjectAt, {a, 0}, 1)) << "gone";
    // Contacts are replaced by a step and not by the destruction of an object, so the count is
    // unchanged until a frame runs.
    EXPECT_EQ(std::to_string(n), Call(Slot::dynamics_getLastCollisionContactCount, {a}, 1));

    // Frames that step without contact: emptied, and the time grows.
    Frames(2, kStep);
    EXPECT_EQ("0", Call(Slot::dynamics_getLastCollisionContactCount, {a}, 1));
    // Each step without a contact adds its own length, so two of them give 2 * kStep.
    EXPECT_NEAR(2 * kStep, std::stof(Call(Slot::dynamics_getLastCollisionTime, {a}, 1)), 1e-6f);
    DestroyRuntimeSpheres();
}

// What the physics library cannot build or solve is refused with a warning:
// a universal joint or a wheel whose axes are parallel, a zero axis, and an
// extension limit infinite on its far side.
TEST_F(DynamicsJointBindingsTest, JointsTheLibraryCannotSolveAreRefused)
{
    // Has to exist before the first call, since the warnings counted below are written by the
    // setters and by the step.
    QelTest::GameSupport::GameLog oLog;
    NoGravity();
    Object* a = Sphere(Vector3(0, 0, 0));
    Object* b = Sphere(Vector3(1, 0, 0));
    ASSERT_EQ("true", Call(Slot::dynamics_createUniversalJoint, {a, b, "u"}, 1));
    // Each axis is valid by itself and the setters take both. Opposite directions and different
    // lengths still make a parallel pair, which is found only when the step tries to build the
    // joint.
    Call(Slot::dynamics_setUniversalJointAxis1, {a, "u", 1, 0, 0, 0});
    Call(Slot::dynamics_setUniversalJointAxis2, {a, "u", -2, 0, 0, 0});
    ASSERT_EQ("true", Call(Slot::dynamics_createHinge2Joint, {a, b, "w"}, 1));
    // Parallel to the first axis the joint starts with, along y. The zero axis in the next call is
    // refused and does not replace it, so the pair stays parallel and this joint is not built
    // either.
    Call(Slot::dynamics_setHinge2JointAxis2, {a, "w", 0, 3, 0, 0});
    Call(Slot::dynamics_setHinge2JointAxis1, {a, "w", 0, 0, 0, 0});
    Frame(kStep);
    EXPECT_EQ(nullptr, Joint(a, "u")) << "parallel axes: not built";
    EXPECT_EQ(nullptr, Joint(a, "w"));
    EXPECT_EQ(1, oLog.CountContaining("a zero or infinite axis is refused")) << "the zero axis, when set";
    // One warning for "u" and one for "w".
    EXPECT_EQ(2, oLog.CountContaining("two axes are parallel"));

    // Swapped axes: the joint's frame is built without a parallel pair.
    Call(Slot::dynamics_setUniversalJointAxis1, {a, "u", 1, 0, 0, 0});
    // The refusal left the record of "u" in place, so the setters still find it, and the next step
    // builds the joint once its axes are no longer parallel.
    Call(Slot::dynamics_setUniversalJointAxis2, {a, "u", 0, 1, 0, 0});
    Call(Slot::dynamics_createBallJoint, {a, ScriptValue(), "again"}, 1);
    Frame(kStep);
    ASSERT_NE(nullptr, Joint(a, "u"));
    dVector3 v;
    dJointGetUniversalAxis1(Joint(a, "u"), v);
    ExpectNear(Vector3(1, 0, 0), ToVector(v), 1e-5f, "axis 1");
    dJointGetUniversalAxis2(Joint(a, "u"), v);
    ExpectNear(Vector3(0, 1, 0), ToVector(v), 1e-5f, "axis 2");
    // A joint frame made from bad axes would bring NaN into the solver and from there into the
    // body's rotation, so the quaternion is read after some more steps.
    for (int i = 0; i < 10; i++) Frame(kStep);
    EXPECT_TRUE(std::isfinite(dBodyGetQuaternion(Body(a))[0])) << "a frame the library can solve";

    const float kInfinity = std::numeric_limits<float>::infinity();
    ASSERT_EQ("true", Call(Slot::dynamics_createSliderJoint, {b, ScriptValue(), "s"}, 1));
    struct Limit
    {
        uint32 iSlot;
        float fValue;
        float fMin, fMax;
    };
    // Rows run in order on one slider that starts without limits. An infinity on the far side, a
    // maximum of minus infinity or a minimum of plus infinity, is refused and leaves both limits
    // alone. On its own side it is accepted and lifts the limit: the maximum goes from 2 back to
    // infinity in the fourth row.
    for (const Limit& l : {Limit{Slot::dynamics_setSliderJointAxisExtensionLimitMax, -kInfinity, -kInfinity, kInfinity},
                           Limit{Slot::dynamics_setSliderJointAxisExtensionLimitMin, kInfinity, -kInfinity, kInfinity},
                           Limit{Slot::dynamics_setSliderJointAxisExtensionLimitMax, 2, -kInfinity, 2},
                           Limit{Slot::dynamics_setSliderJointAxisExtensionLimitMax, kInfinity, -kInfinity, kInfinity},
                           Limit{Slot::dynamics_setSliderJointAxisExtensionLimitMin, -5, -5, kInfinity}})
    {
        Call(l.iSlot, {b, "s", l.fValue});
        // Both limits are compared in each row, so a setter that disturbed the other side would
        // show. Equality is exact because the values are infinities or small whole numbers.
        EXPECT_EQ(l.fMin, Record(b, "s")->aLimitMin[0]) << l.fValue;
        EXPECT_EQ(l.fMax, Record(b, "s")->aLimitMax[0]) << l.fValue;
    }
}

} // namespace

//------------------------------------------------------------------------------
// The shipped stage
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "support/OffscreenDevice.h"
#include "support/ShippedPack.h"

namespace
{

// "stage1" from the shipped pack, its tube "putki" made static collision
// geometry as a collider part makes it, and a box body dropped inside.
class StageDynamicsBindingsTest : public QelTest::OffscreenDeviceTest
{
protected:
    // The pack is built once for the whole suite and only mounted again for each test.
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    void SetUp() override
    {
        ASSERT_TRUE(QelTest::SuitePack::Built());
        OffscreenDeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would go on without a device.
        if (HasFatalFailure()) return;
        // The scene is fetched by name from the mounted pack, so this has to come before GetScene.
        ASSERT_TRUE(QelTest::SuitePack::Mount());
        pStage = pKernel->GetSceneFactory()->GetScene(String("stage1"));
        ASSERT_NE(nullptr, pStage);
        ASSERT_TRUE(pStage->Load());
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        pCalls = new QelTest::ScriptCalls(pGame);
    }
    // The test framework calls this even when SetUp stopped halfway, hence the null checks. The
    // order matters: the script calls go before the game they were made on, and the box leaves the
    // stage before the stage is released.
    void TearDown() override
    {
        delete pCalls;
        if (pGame) pGame->Release();
        if (pBox)
        {
            pStage->RemoveObject(pBox, true);
            pBox->Release();
        }
        if (pStage) pStage->Release();
        OffscreenDeviceTest::TearDown();
    }
    // Puts the box's handle in front of the arguments, so callers pass only what follows the
    // object. The handle is made inside Run, where the slot uses it, and the results leave as
    // text.
    std::string Call(uint32 iSlot, std::vector<ScriptValue> a, int iResults = 0)
    {
        std::string s;
        pCalls->Run([&] {
            a.insert(a.begin(), pCalls->HandleTo(pBox));
            s = QelTest::ResultText(QelTest::SlotWith(*pCalls, iSlot, a, iResults));
        });
        return s;
    }

    // Copies the numbers out. The library returns a pointer to the body's own position, which
    // moves on with each step, so a position to compare later has to be copied.
    static Vector3 Position(const dReal* p) { return Vector3((float)p[0], (float)p[1], (float)p[2]); }

    Scene* pStage = nullptr;
    Game* pGame = nullptr;
    QelTest::ScriptCalls* pCalls = nullptr;
    // Null until the test creates it, which happens only after SetUp has succeeded, so TearDown
    // can rely on pStage when this is set.
    Object* pBox = nullptr;
};

TEST_F(StageDynamicsBindingsTest, ABoxDroppedInTheTubeComesToRestOnItsWallAndNamesItInItsContacts)
{
    Object* pTube = pStage->GetTaggedObject(String("putki"));
    ASSERT_NE(nullptr, pTube);
    ASSERT_TRUE(pTube->CreateAttributes(Object::kTypeCollider));
    SceneDynamicsManager* pManager = pStage->GetDynamicsManager();
    pManager->CreateObjectStaticGeom(pTube);
    // Without this check a tube that gave no geometry would show up only later, as a box that fell
    // for ever.
    ASSERT_GT(pManager->GetObjectStaticGeomCount(), 0u);
    // On the tube's axis, halfway along it.
    const Box& oTube = pTube->GetBoundingBox();
    const float z = (oTube.oMin.z + oTube.oMax.z) * 0.5f;
    pBox = pKernel->GetObjectFactory()->CreateObject(0u, 0u);
    pBox->GetTransform().SetTranslation(Vector3(0, 0, z), Transform::kSpaceGlobal);
    pBox->Update(true);
    ASSERT_TRUE(pStage->AddObject(pBox, true));
    ASSERT_EQ("true", Call(Slot::dynamics_createBoxBody, {1, 1, 1}, 1));
    Call(Slot::dynamics_setMass, {2});
    Call(Slot::dynamics_enableDynamics, {true});
    Call(Slot::dynamics_enableCollisions, {true});
    // Eight seconds to fall and settle, then two more in which it stays put.
    // The library's box on the tube's triangles keeps a small vibration, so
    // rest is read from its position, which creeps by a few centimetres at
    // most; the solver's own random order is seeded, so that a run does not
    // depend on the tests before it.
    dRandSetSeed(1);
    // 480 steps of 1/60 second are the eight seconds. The scene's dynamics manager is stepped
    // directly, without running a whole game frame.
    for (int i = 0; i < 480; i++) pManager->RunOneFrame(1.0f / 60.0f);
    dBodyID b = pBox->GetDYNController()->GetBody();
    ASSERT_NE(nullptr, b);
    const Vector3 oSettled = Position(dBodyGetPosition(b));
    int iFrames = 0;
    // At least 120 frames, the two seconds of rest. The vibration can leave a step without
    // contacts, and such a step empties the list, so it goes on for up to 120 more until a frame
    // ends with one. The count is not asked for before frame 120.
    for (; iFrames < 120 || (std::stoi(Call(Slot::dynamics_getLastCollisionContactCount, {}, 1)) == 0 && iFrames < 240);
         iFrames++)
        pManager->RunOneFrame(1.0f / 60.0f);
    const Vector3 p = Position(dBodyGetPosition(b));
    EXPECT_LT((p - oSettled).GetLength(), 0.1f) << "at rest for two seconds";
    EXPECT_LT(p.y, -3.5f) << "down on the wall";
    // The tube runs along z through x = y = 0, so x and y alone give the distance from its axis. A
    // box of edge 1 lying flat touches the wall with its lower edges, its centre about 4.48 out:
    // sqrt(5 * 5 - 0.5 * 0.5) - 0.5. Tilted it sits a little nearer the axis, which the lower
    // bound of 4 allows.
    const float fFromAxis = std::sqrt(p.x * p.x + p.y * p.y);
    EXPECT_GT(fFromAxis, 4.0f) << "inside the tube of radius 5, half a box from its wall";
    EXPECT_LT(fFromAxis, 4.6f);
    EXPECT_NEAR(z, p.z, 1.0f) << "where it fell";

    const int n = std::stoi(Call(Slot::dynamics_getLastCollisionContactCount, {}, 1));
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++)
    {
        float a[3];
        sscanf(Call(Slot::dynamics_getLastCollisionContactPositionAt, {i}, 3).c_str(), "%f %f %f", &a[0], &a[1], &a[2]);
        // The wall is made of flat triangles and the box sinks in slightly, so a contact lies only
        // near the radius of 5.
        EXPECT_NEAR(5.0f, std::sqrt(a[0] * a[0] + a[1] * a[1]), 0.15f) << "on the wall, contact " << i;
        sscanf(Call(Slot::dynamics_getLastCollisionContactNormalAt, {i}, 3).c_str(), "%f %f %f", &a[0], &a[1], &a[2]);
        // At the bottom of the tube the wall is nearly level, so its normal is mostly along y. 0.9
        // allows a tilt of about 25 degrees, and the sign is left open.
        EXPECT_GT(std::fabs(a[1]), 0.9f) << "across the wall, contact " << i;
        pCalls->Run([&] {
            const std::vector<ScriptValue> r = pCalls->Slot(Slot::dynamics_getLastCollisionContactObjectAt,
                                                            {pCalls->HandleTo(pBox), QelTest::ScriptNumber((float)i)}, 1);
            // The contact must lead back to the very object found by its tag, though the tube is
            // static geometry and was given no body here.
            EXPECT_EQ(pTube, pGame->GetAIStack()->GetTemporaryHandlePointer(r[0], AIStack::kHandleObject));
        });
    }
}

} // namespace
