// Joints between dynamics controllers, read back from the physics library:
// creation rules, the setters' ranges, the geometry at creation, when
// limits reach the library and in which order, limits and wheels at work,
// the joints the library would abort on, a joined object that leaves, and a
// seeded run of hostile joints, masses and switches.
#include "EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::DynamicsSupport::DynamicsTest;
using QelTest::GameSupport::GameLog;

// The hinge parameters the engine sets, in order, while a test records them.
namespace
{
// The recorder is global because the linker wrapper below cannot reach a test's own state. It
// outlives a test, so the fixture resets both variables in TearDown, even after a test that
// stopped halfway.
bool bRecordHingeParams = false;
std::vector<std::pair<int, double>> aHingeParams;
} // namespace

// With the GNU linker's wrap option, a call to dJointSetHingeParam from another object file lands
// in the __wrap_ function, and the __real_ name reaches the library's own. Both need C linkage,
// since the linker matches plain symbol names. Without that option the __real_ symbol stays
// undefined and the test does not link.
extern "C" void __real_dJointSetHingeParam(dJointID j, int iParameter, dReal fValue);
extern "C" void __wrap_dJointSetHingeParam(dJointID j, int iParameter, dReal fValue)
{
    if (bRecordHingeParams) aHingeParams.emplace_back(iParameter, fValue);
    // The call is passed on whether or not it was recorded, so the joints behave as usual while a
    // test listens.
    __real_dJointSetHingeParam(j, iParameter, fValue);
}

namespace
{

class DynamicsJointTest : public DynamicsTest
{
protected:
    void TearDown() override
    {
        bRecordHingeParams = false;
        aHingeParams.clear();
        DynamicsTest::TearDown();
    }
    // Null covers two cases: no joint with this ID, and a joint the controller holds but has not
    // built in the library. A test that must tell them apart looks at GetJointCount as well.
    static dJointID ODEJoint(DYNController* c, uint32 iID)
    {
        const DYNController::Joint* p = c->GetJoint(iID);
        return p ? p->pODEJoint : nullptr;
    }
};

TEST_F(DynamicsJointTest, CreationNeedsAShapeAndAFreeID)
{
    // NewObject leaves the controller without a shape, unlike NewSphere, and the first refusal
    // depends on that.
    DYNController* c = NewObject(Vector3())->GetDYNController();
    DYNController* pOther = NewSphere(Vector3(1, 0, 0));
    EXPECT_FALSE(c->CreateBallJoint(1, pOther->GetOwner())) << "no shape";
    EXPECT_EQ(0u, c->GetJointCount());
    c->CreateSphereBody(0.5f);
    EXPECT_TRUE(c->CreateHingeJoint(1, pOther->GetOwner()));
    // The kinds share one set of IDs: 1 belongs to the hinge, so a slider cannot take it, and the
    // refused call must not disturb the hinge.
    EXPECT_FALSE(c->CreateSliderJoint(1, nullptr)) << "ID in use";
    ASSERT_EQ(1u, c->GetJointCount());
    EXPECT_EQ(DYNController::kJointHinge, c->GetJoint(1)->iKind) << "the first stays";
    // ID 2 is free and the shape exists by now, so what is left to refuse is the joint naming its
    // own object.
    EXPECT_FALSE(c->CreateBallJoint(2, c->GetOwner())) << "not to itself";
    c->RemoveJoint(1);
    EXPECT_EQ(0u, c->GetJointCount());
}

TEST_F(DynamicsJointTest, SettersKeepTheirRangesAndTheirKind)
{
    DYNController* c = NewSphere(Vector3());
    ASSERT_TRUE(c->CreateHingeJoint(1, nullptr));
    ASSERT_TRUE(c->CreateSliderJoint(2, nullptr));
    ASSERT_TRUE(c->CreateHinge2Joint(3, nullptr));
    // 4.0 and -7.0 lie outside plus or minus pi and are stored as the float nearest to pi with the
    // matching sign; an ERP of 2.0 becomes 1.0 and a CFM of -1.0 becomes 0.0. The comparisons can
    // be exact because clamping stores the bound itself.
    c->SetHingeJointAxisAngleLimitMax(1, 4.0f);
    c->SetHingeJointAxisAngleLimitMin(1, -7.0f);
    c->SetHingeJointAxisAngleLimitERP(1, 2.0f);
    c->SetHingeJointAxisAngleLimitCFM(1, -1.0f);
    EXPECT_EQ(3.1415927f, c->GetJoint(1)->aLimitMax[0]);
    EXPECT_EQ(-3.1415927f, c->GetJoint(1)->aLimitMin[0]);
    EXPECT_EQ(1.0f, c->GetJoint(1)->aLimitERP[0]);
    EXPECT_EQ(0.0f, c->GetJoint(1)->aLimitCFM[0]);
    // ID 2 holds a slider, so the hinge setter must leave it alone and the limit stays infinite.
    c->SetHingeJointAxisAngleLimitMax(2, 1.0f);
    EXPECT_EQ(std::numeric_limits<float>::infinity(), c->GetJoint(2)->aLimitMax[0]) << "a slider is not a hinge";
    c->SetSliderJointAxisExtensionLimitMax(2, 40.0f);
    EXPECT_EQ(40.0f, c->GetJoint(2)->aLimitMax[0]) << "extensions are not clamped";
    c->SetHinge2JointAxis2MotorPower(3, -5.0f);
    EXPECT_EQ(0.0f, c->GetJoint(3)->fMotorPower);

    GameLog oLog;
    // A zero axis, an axis holding NaN and a NaN ERP have no nearest valid value to clamp to, so
    // the stored ones stay and the three refusals log three messages in all.
    c->SetHingeJointAxis(1, Vector3(0, 0, 0));
    c->SetSliderJointAxis(2, Vector3(std::numeric_limits<float>::quiet_NaN(), 1, 0));
    c->SetHingeJointAxisAngleLimitERP(1, std::numeric_limits<float>::quiet_NaN());
    ExpectNear(Vector3(0, 1, 0), c->GetJoint(1)->vAxis1, 0.0f, "hinge axis kept");
    ExpectNear(Vector3(0, 1, 0), c->GetJoint(2)->vAxis1, 0.0f, "slider axis kept");
    // 1.0 is what the earlier clamp of 2.0 left, so this shows that NaN changed nothing, not that
    // it restored a default.
    EXPECT_EQ(1.0f, c->GetJoint(1)->aLimitERP[0]);
    EXPECT_EQ(3, oLog.CountContaining("Dynamics joint"));
}

TEST_F(DynamicsJointTest, UniversalJointSitsBetweenItsObjects)
{
    DYNController* a = NewSphere(Vector3(0, 0, 0));
    DYNController* b = NewSphere(Vector3(2, 0, 0));
    NoGravity();
    // The owner turned: the joint is kept in its space, built in global terms.
    Quaternion q;
    // The turn exposes a missing conversion between the owner's space and the global one: an axis
    // off by 0.5 rad has an error of about 0.48 in one component, against a tolerance of 1e-5.
    q.SetAxisAngle(Vector3(0, 0, 1), 0.5f);
    a->GetOwner()->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    ASSERT_TRUE(a->CreateUniversalJoint(1, b->GetOwner()));
    Frame(kStep);
    dJointID j = ODEJoint(a, 1);
    ASSERT_NE(nullptr, j);
    // The controller that creates the joint supplies body 0, the other object body 1. The anchor
    // checked below is the midpoint of their positions, (0 + 2) / 2 = 1 on x.
    EXPECT_EQ(a->GetBody(), dJointGetBody(j, 0));
    EXPECT_EQ(b->GetBody(), dJointGetBody(j, 1));
    dVector3 v;
    dJointGetUniversalAnchor(j, v);
    ExpectNear(Vector3(1, 0, 0), ToVector(v), 1e-5f, "anchor");
    dJointGetUniversalAxis1(j, v);
    ExpectNear(Vector3(0, 1, 0), ToVector(v), 1e-5f, "axis 1");
    dJointGetUniversalAxis2(j, v);
    ExpectNear(Vector3(1, 0, 0), ToVector(v), 1e-5f, "axis 2");
}

TEST_F(DynamicsJointTest, ChangedLimitsReachTheLibraryAtTheNextSteppingFrameOnly)
{
    DYNController* c = NewSphere(Vector3());
    ASSERT_TRUE(c->CreateHingeJoint(1, nullptr));
    Frame(kStep);
    dJointID j = ODEJoint(c, 1);
    ASSERT_NE(nullptr, j);
    // Recording starts after the frame that built the joint, so the parameters sent while building
    // it stay out of the list.
    bRecordHingeParams = true;
    c->SetHingeJointAxisAngleLimitMax(1, 0.5f);
    EXPECT_EQ(dInfinity, dJointGetHingeParam(j, dParamHiStop)) << "not before the frame";
    // 0.001 s is far below kStep, about 0.0083 s, so no step falls due and the change stays
    // pending for the next frame.
    Frame(0.001f);
    EXPECT_TRUE(aHingeParams.empty()) << "nor in a frame without a step";
    Frame(kStep);
    // The list is compared exactly and in order. Changing the high stop resends the whole group,
    // with the low stop sent both before and after it. 0.5 and 0.01f are the ERP and CFM the joint
    // already had; the cast keeps the float's rounding, which differs from the double 0.01.
    const std::vector<std::pair<int, double>> aExpected = {{dParamLoStop, -dInfinity},
                                                           {dParamHiStop, 0.5},
                                                           {dParamLoStop, -dInfinity},
                                                           {dParamStopERP, 0.5},
                                                           {dParamStopCFM, (double)0.01f}};
    EXPECT_EQ(aExpected, aHingeParams);
    EXPECT_EQ(0.5, dJointGetHingeParam(j, dParamHiStop));
    aHingeParams.clear();
    Frames(2, kStep);
    EXPECT_TRUE(aHingeParams.empty()) << "pushed once";
}

TEST_F(DynamicsJointTest, LimitedHingeStaysWithinItsLimitsUnderTorque)
{
    NoGravity();
    DYNController* c = NewBox(Vector3(), Vector3(1, 1, 1));
    ASSERT_TRUE(c->CreateHingeJoint(1, nullptr));
    c->SetHingeJointAxisAngleLimitMin(1, -0.5f);
    c->SetHingeJointAxisAngleLimitMax(1, 0.5f);
    float fLargest = 0.0f;
    for (int i = 0; i < 120; i++)
    {
        // A uniform unit cube of mass 1 has inertia 1/6, so a torque of 1 adds 6 rad/s per second
        // and covers 0.5 rad in about 0.41 s, or 49 steps. The first 60 steps are therefore enough
        // to reach the stop before the torque reverses.
        c->AddTorque(Vector3(0, i < 60 ? 1.0f : -1.0f, 0));
        Frame(kStep);
        // The absolute value makes the sign convention of the hinge angle irrelevant. Had the
        // joint not been built, fLargest would stay 0 and the lower bound below would fail.
        if (dJointID j = ODEJoint(c, 1)) fLargest = std::max(fLargest, (float)std::fabs(dJointGetHingeAngle(j)));
    }
    EXPECT_GT(fLargest, 0.45f) << "the torque reached the limit";
    // The stop is enforced with ERP and CFM and so gives a little; 0.02 rad of overshoot is
    // accepted.
    EXPECT_LE(fLargest, 0.52f);
}

TEST_F(DynamicsJointTest, WheelKeepsItsRotationAxisWhileTheChassisTurns)
{
    NoGravity();
    DYNController* pChassis = NewBox(Vector3(0, 0, 0), Vector3(2, 0.5f, 4), 10.0f);
    DYNController* pWheel = NewSphere(Vector3(1.5f, 0, 0), 0.4f, 1.0f);
    ASSERT_TRUE(pChassis->CreateHinge2Joint(1, pWheel->GetOwner()));
    pChassis->SetHinge2JointAxis2MotorTargetSpeed(1, 10.0f);
    pChassis->SetHinge2JointAxis2MotorPower(1, 5.0f);
    Frame(kStep);
    dJointID j = ODEJoint(pChassis, 1);
    ASSERT_NE(nullptr, j);
    // Mode 1 selects ODE's finite rotation update, which is more exact for fast spinning bodies
    // but works about an axis given in advance. That axis has to follow the axle as the chassis
    // turns, or the wheel would spin about a stale direction.
    EXPECT_EQ(1, dBodyGetFiniteRotationMode(pWheel->GetBody()));
    pChassis->SetAngularVelocity(Vector3(0, 1.0f, 0));
    for (int i = 0; i < 60; i++)
    {
        // A frame of 1/60 s spans two steps of kStep. At 1 rad/s the chassis turns about 0.008 rad
        // in one step, so an axis kept one step ago passes the 0.02 tolerance, while one left at
        // its starting direction soon fails it.
        Frame(1.0f / 60.0f);
        dVector3 vAxis, vKept;
        dJointGetHinge2Axis2(j, vAxis);
        dBodyGetFiniteRotationAxis(pWheel->GetBody(), vKept);
        // Kept before the last sub-step; the chassis turned a little since.
        ExpectNear(ToVector(vAxis), ToVector(vKept), 0.02f, "finite rotation axis");
    }
    dVector3 vAxis;
    dJointGetHinge2Axis2(j, vAxis);
    // Without this the loop would also pass if nothing turned. One second at 1 rad/s brings the x
    // component from 1 to about cos 1 = 0.54; 0.9 corresponds to a turn of 0.45 rad.
    EXPECT_LT(std::fabs(vAxis[0]), 0.9) << "the chassis turned the axle";
}

TEST_F(DynamicsJointTest, JointsTheLibraryWouldAbortOnAreNotBuilt)
{
    // Creation succeeds in these cases, and the refusal comes when the joint is due to be built.
    // The last case shows why creation alone cannot decide: the axes become parallel through a
    // setter called afterwards, whatever the length of the new axis.
    const struct
    {
        const char* pName;
        std::function<bool(DYNController*, DYNController*)> fCreate;
    } aCases[] = {
        {"a slider between objects at one place",
         [](DYNController* a, DYNController* b) { return a->CreateSliderJoint(1, b->GetOwner()); }},
        {"a hinge-2 to the world", [](DYNController* a, DYNController*) { return a->CreateHinge2Joint(1, nullptr); }},
        {"a hinge-2 with parallel axes",
         [](DYNController* a, DYNController* b) {
             const bool bMade = a->CreateHinge2Joint(1, b->GetOwner());
             a->SetHinge2JointAxis2(1, Vector3(0, 2, 0));
             return bMade;
         }},
    };
    for (const auto& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        GameLog oLog;
        DYNController* a = NewSphere(Vector3(3, 0, 0));
        DYNController* b = NewSphere(Vector3(3, 0, 0));
        ASSERT_TRUE(o.fCreate(a, b));
        Frames(2, kStep);
        ASSERT_NE(nullptr, a->GetBody());
        EXPECT_EQ(nullptr, ODEJoint(a, 1));
        // Two frames have run, so a count of one also shows that the message is not repeated frame
        // after frame.
        EXPECT_EQ(1, oLog.CountContaining("Dynamics joint 1"));
        // Both objects live on until TearDown, so they are taken out of the scene here; the next
        // case puts its spheres at the same point.
        pScene->RemoveObject(a->GetOwner(), true);
        pScene->RemoveObject(b->GetOwner(), true);
    }
}

TEST_F(DynamicsJointTest, AJoinedObjectLeavingTheSceneTakesItsJointAlong)
{
    NoGravity();
    DYNController* a = NewSphere(Vector3(0, 0, 0));
    Object* pB = NewSphere(Vector3(1, 0, 0))->GetOwner();
    ASSERT_TRUE(a->CreateBallJoint(1, pB));
    // Read after the joint was created, so the joint's own reference is included. Leaving the
    // scene and the Release below take away one each, hence iRefs - 2.
    const int32 iRefs = pB->GetRefCount();
    Frame(kStep);
    ASSERT_NE(nullptr, ODEJoint(a, 1));

    // The test's own reference goes too: the joint's keeps the object.
    pScene->RemoveObject(pB, true);
    // TearDown releases what aOwned lists, so leaving pB in it would give up a reference the test
    // no longer has.
    aOwned.erase(std::find(aOwned.begin(), aOwned.end(), pB));
    pB->Release();
    EXPECT_EQ(iRefs - 2, pB->GetRefCount());
    Frames(3, kStep);
    EXPECT_EQ(nullptr, ODEJoint(a, 1)) << "dropped once its body is gone";
    a->AddForce(Vector3(1, 0, 0));
    Frames(2, kStep);
    a->RemoveJoint(1); // the last reference: the object goes
    Frame(kStep);

    // An object that leaves with joints of its own lets their objects go.
    DYNController* c = NewSphere(Vector3(5, 0, 0));
    Object* pD = NewSphere(Vector3(6, 0, 0))->GetOwner();
    ASSERT_TRUE(c->CreateHingeJoint(1, pD));
    const int32 iDRefs = pD->GetRefCount();
    pScene->RemoveObject(c->GetOwner(), true);
    // The controller can still be asked after the removal because aOwned keeps its owner alive.
    EXPECT_EQ(0u, c->GetJointCount());
    EXPECT_EQ(iDRefs - 1, pD->GetRefCount());
}

TEST_F(DynamicsJointTest, ReinitRebuildsTheJointsWithTheBody)
{
    DYNController* a = NewSphere(Vector3(0, 0, 0));
    DYNController* b = NewSphere(Vector3(1, 0, 0));
    ASSERT_TRUE(a->CreateHingeJoint(1, b->GetOwner()));
    Frame(kStep);
    ASSERT_NE(nullptr, ODEJoint(a, 1));
    // Reinit discards the library's joint but keeps the controller's record of it: the count stays
    // 1 while ODEJoint is null, and the next stepping frame builds the joint again from that
    // record.
    a->Reinit();
    EXPECT_EQ(nullptr, ODEJoint(a, 1));
    EXPECT_EQ(1u, a->GetJointCount());
    Frame(kStep);
    ASSERT_NE(nullptr, ODEJoint(a, 1));
    EXPECT_EQ(a->GetBody(), dJointGetBody(ODEJoint(a, 1), 0));

    // The other side re-initialised: dropped, then built with its new body.
    b->Reinit();
    Frames(3, kStep);
    ASSERT_NE(nullptr, ODEJoint(a, 1));
    EXPECT_EQ(b->GetBody(), dJointGetBody(ODEJoint(a, 1), 1));
}

} // namespace

//------------------------------------------------------------------------------
// Hostile joints, masses and switches on real bodies
//------------------------------------------------------------------------------
namespace
{

// Ten thousand seeded steps of joints of every kind with axes parallel,
// zero or not numbers, masses the library cannot take, idle, dynamics and
// kinematic switches, with frames between them. Nothing aborts, every body
// stays finite, and at every check each body that is dynamic and free
// answers an impulse with a velocity.
TEST_F(DynamicsJointTest, TenThousandHostileJointsMassesAndSwitchesLeaveNoBodyFrozen)
{
    NoGravity();
    AddGround();
    // The fixed seed repeats the same run, so the step number in a failure message can be reached
    // again.
    std::mt19937 oRandom(20240611);
    auto Pick = [&](uint32 n) { return (uint32)(oRandom() % n); };
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    std::vector<DYNController*> aBodies;
    for (uint32 i = 0; i < 6; i++)
    {
        // Spheres at even indices and boxes at odd ones, 3 apart and 2 above the ground.
        // CheckNoneFrozen puts the bodies back at these same places, so the two must be changed
        // together.
        DYNController* c = i % 2 ? NewBox(Vector3(3.0f * i, 2, 0), Vector3(1, 1, 1)) : NewSphere(Vector3(3.0f * i, 2, 0));
        c->EnableAutoIdle(true);
        aBodies.push_back(c);
    }
    // Takes the joint's other axis so that it can return one parallel to it, reversed and doubled
    // or halved. The default case draws components from -1, 0 and 1, which can also give a zero
    // vector.
    auto Axis = [&](const Vector3& vOther) {
        switch (Pick(5))
        {
        case 0: return vOther * (Pick(2) ? -2.0f : 0.5f); // parallel
        case 1: return Vector3(0, 0, 0);
        case 2: return Vector3(kNaN, 1, 0);
        case 3: return Vector3(kInf, 0, 0);
        default:
            return Vector3((float)Pick(3) - 1.0f, (float)Pick(3) - 1.0f, (float)Pick(3) - 1.0f);
        }
    };
    const float aMasses[] = {1.0f, 0.0f, -3.0f, kNaN, kInf, 1e-30f, 1e30f, DYNController::kInfiniteMass, 250.0f};

    // Each body free and dynamic, pushed up once: each must move.
    auto CheckNoneFrozen = [&](int iStep) {
        for (DYNController* c : aBodies)
        {
            // Undoes what the loop may have set: joints, switches and mass. Idleness is not
            // cleared here, so a sleeping body has to be woken by the calls that follow.
            c->RemoveAllJoints();
            c->EnableDynamics(true);
            c->SetKinematic(false);
            c->SetMass(2.0f);
        }
        // What the loop left pending is taken first; then each body is
        // stopped and pushed.
        Frame(kStep);
        // Back where they started, apart from each other and the ground, so
        // that no contact takes a share of the push.
        for (uint32 i = 0; i < aBodies.size(); i++)
        {
            DYNController* c = aBodies[i];
            if (c->GetBody()) dBodySetPosition(c->GetBody(), 3.0 * i, 2.0, 0.0);
            c->SetLinearVelocity(Vector3(0, 0, 0));
            c->SetAngularVelocity(Vector3(0, 0, 0));
        }
        Frame(kStep);
        for (DYNController* c : aBodies) c->AddLinearImpulse(Vector3(0, 1, 0));
        Frame(kStep);
        for (uint32 i = 0; i < aBodies.size(); i++)
        {
            DYNController* c = aBodies[i];
            // A fatal assertion leaves just this lambda, not the test, which is why the loop asks
            // HasFailure after calling it.
            ASSERT_NE(nullptr, c->GetBody()) << "step " << iStep;
            EXPECT_EQ(0, dBodyIsKinematic(c->GetBody())) << "step " << iStep;
            // An impulse of 1 on a mass of 2 gives a velocity of 0.5, well above the 0.1 asked
            // for; a frozen body would show 0.
            EXPECT_GT(BodyVelocity(c).y, 0.1f) << "body " << i << " frozen at step " << iStep;
        }
    };

    for (int iStep = 0; iStep < 10000; iStep++)
    {
        DYNController* c = aBodies[Pick((uint32)aBodies.size())];
        DYNController* d = aBodies[Pick((uint32)aBodies.size())];
        // Four IDs for a long run make creation hit IDs in use and setters hit joints of other
        // kinds. The controllers c and d can be the same, which tries a joint to itself.
        const uint32 iID = Pick(4);
        switch (Pick(10))
        {
        case 0:
        case 1:
        {
            Object* pOther = Pick(4) == 0 ? nullptr : d->GetOwner();
            switch (Pick(5))
            {
            case 0: c->CreateBallJoint(iID, pOther); break;
            case 1: c->CreateHingeJoint(iID, pOther); break;
            case 2: c->CreateHinge2Joint(iID, pOther); break;
            case 3: c->CreateSliderJoint(iID, pOther); break;
            default: c->CreateUniversalJoint(iID, pOther); break;
            }
            break;
        }
        case 2:
        {
            const DYNController::Joint* p = c->GetJoint(iID);
            if (!p) break;
            // The axes are copied because the setters below may change the joint p points to, and
            // later calls must still get an axis parallel to the original.
            const Vector3 v1 = p->vAxis1, v2 = p->vAxis2;
            c->SetHingeJointAxis(iID, Axis(v1));
            c->SetHinge2JointAxis1(iID, Axis(v2));
            c->SetHinge2JointAxis2(iID, Axis(v1));
            c->SetSliderJointAxis(iID, Axis(v1));
            c->SetUniversalJointAxis1(iID, Axis(v2));
            c->SetUniversalJointAxis2(iID, Axis(v1));
            break;
        }
        case 3: c->SetMass(aMasses[Pick(sizeof(aMasses) / sizeof(aMasses[0]))]); break;
        case 4: c->SetIdle(Pick(2) != 0); break;
        case 5: c->EnableDynamics(Pick(4) != 0); break;
        case 6: c->SetKinematic(Pick(4) == 0); break;
        case 7: c->RemoveJoint(iID); break;
        case 8: c->AddLinearImpulse(Vector3(0, 5.0f * ((float)Pick(3) - 1.0f), 0)); break;
        default: Frame(kStep); break;
        }
        // Runs after steps 999, 1999 and so on up to 9999, so the last check falls on the final
        // step.
        if (iStep % 1000 == 999)
        {
            CheckNoneFrozen(iStep);
            if (HasFailure()) return;
        }
    }
    for (DYNController* c : aBodies)
    {
        ASSERT_NE(nullptr, c->GetBody());
        for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(dBodyGetPosition(c->GetBody())[i]));
    }
}

} // namespace
