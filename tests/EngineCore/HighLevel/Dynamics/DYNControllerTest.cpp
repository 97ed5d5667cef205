// Dynamics controllers stepped by their scene's manager, with every result
// read back from the physics library: a box falling to rest, the pose
// between sub-steps, the rotation convention, the controller's rules (mass,
// shapes, forces, damping, guard box, rotations), contacts, the record's
// section, and the values the library would abort on.
#include "EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::DynamicsSupport::DynamicsTest;
using QelTest::GameSupport::GameLog;

namespace
{

//------------------------------------------------------------------------------
// Falling, interpolation, rotations
//------------------------------------------------------------------------------
TEST_F(DynamicsTest, BoxDroppedOnThePlaneComesToRestOnItsFace)
{
    AddGround();
    DYNController* c = NewBox(Vector3(0, 10, 0), Vector3(1, 1, 1), 1.0f);
    // Time in seconds at which the present unbroken rest began, or -1 while the box moves. A late
    // bounce resets it, so it is set at the end only if the box is still at rest in the last
    // frame.
    float fRestingSince = -1.0f;
    for (int i = 1; i <= 180; i++)
    {
        Frame(1.0f / 60.0f);
        const float y = BodyPosition(c).y;
        // 0.5 is half the side of the unit box, the height of its centre when a face lies on the
        // plane.
        if (std::fabs(y - 0.5f) <= 0.01f && std::fabs(BodyVelocity(c).y) < 0.05f)
        {
            if (fRestingSince < 0.0f) fRestingSince = i / 60.0f;
        }
        else
        {
            fRestingSince = -1.0f;
        }
    }
    EXPECT_GE(fRestingSince, 0.0f) << "not at rest on the plane after 3 s";
    EXPECT_NEAR(0.5f, BodyPosition(c).y, 0.01f);
    EXPECT_NEAR(0.5f, Position(c).y, 0.01f) << "the object follows its body";
    // An idle box may report no contacts, so being idle counts as one.
    EXPECT_GT(c->GetLastContactCount() + (c->IsIdle() ? 1u : 0u), 0u) << "touching the ground, or idle on it";
}

TEST_F(DynamicsTest, AFrameBetweenSubStepsPlacesTheObjectByTheTimeLeftOver)
{
    DYNController* c = NewSphere(Vector3(0, 5, 0));
    Frame(1.0f / 120.0f); // builds the body and takes one step
    const Vector3 vBefore = BodyPosition(c);
    // 1/90 s is 1.333 steps of 1/120 s: one step is taken and a third of a step stays in the
    // accumulator.
    Frame(1.0f / 90.0f); // one more step, a third of a step left over
    const Vector3 vAfter = BodyPosition(c);
    ASSERT_LT(vAfter.y, vBefore.y) << "the body falls";
    const float f = Manager()->GetAccumulatedTime() / kStep;
    EXPECT_NEAR(1.0f / 3.0f, f, 1e-4f);
    // The object is drawn between the last two body positions, a third of the way from the older
    // to the newer, and so trails its body.
    const Vector3 vExpected = vBefore + (vAfter - vBefore) * f;
    ExpectNear(vExpected, Position(c), 1e-6f, "interpolated");
}

TEST_F(DynamicsTest, RotationsReachTheLibraryAsMinusWXYZAndComeBack)
{
    NoGravity();
    DYNController* c = NewBox(Vector3(0, 0, 0), Vector3(1, 2, 3));
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), Math::kPi * 0.5f);
    // Set before the first frame, so the body is built with this rotation.
    c->GetOwner()->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    Frame(kStep);
    // The library orders quaternions w, x, y, z. Negating w alone gives the inverse rotation, up
    // to an overall sign that does not matter, so both sides turn vectors in opposite senses for
    // the same numbers. The quarter turn here arrives as about (-0.707, 0, 0.707, 0).
    const dReal* b = dBodyGetQuaternion(c->GetBody());
    EXPECT_NEAR(-q.w, b[0], 1e-6);
    EXPECT_NEAR(q.x, b[1], 1e-6);
    EXPECT_NEAR(q.y, b[2], 1e-6);
    EXPECT_NEAR(q.z, b[3], 1e-6);
    // The body turns a vector of the object's space as the object does.
    dVector3 vTurned;
    // Compares the effect and not just the numbers: a wrong sign on w would turn this axis the
    // other way.
    dBodyVectorToWorld(c->GetBody(), 1, 0, 0, vTurned);
    Vector3 vExpected(1, 0, 0);
    c->GetOwner()->GetTransform().LocalToGlobal(vExpected, false, true, false, false);
    ExpectNear(vExpected, ToVector(vTurned), 1e-5f, "turned axis");
    // Stepped without a turn, the object keeps its rotation.
    Frames(3, kStep);
    const Quaternion r = c->GetOwner()->GetTransform().GetRotation(Transform::kSpaceGlobal);
    // The absolute value is taken because q and -q are the same rotation.
    EXPECT_NEAR(1.0f, std::fabs(r.Dot(q)), 1e-6f);
}

TEST_F(DynamicsTest, MovingOrTurningTheObjectBetweenFramesMovesTheBody)
{
    NoGravity();
    DYNController* c = NewSphere(Vector3(0, 0, 0));
    // Builds the body at the origin, so the changes below have to be carried over to a body that
    // already exists.
    Frame(kStep);
    Transform& t = c->GetOwner()->GetTransform();
    t.SetTranslation(Vector3(3, 4, 5), Transform::kSpaceGlobal);
    Quaternion q;
    q.SetAxisAngle(Vector3(1, 0, 0), 0.3f);
    t.SetRotation(q, Transform::kSpaceGlobal);
    Frame(kStep);
    ExpectNear(Vector3(3, 4, 5), BodyPosition(c), 1e-5f, "teleported");
    EXPECT_NEAR(-q.w, dBodyGetQuaternion(c->GetBody())[0], 1e-6);
    EXPECT_NEAR(q.x, dBodyGetQuaternion(c->GetBody())[1], 1e-6);
}

TEST_F(DynamicsTest, ABodyOffsetPlacesTheBodyInTheObjectsSpace)
{
    // Through the section, the only way to give an offset: a composite of
    // one sphere of radius 1 at (0, 2, 0), turned a quarter about Z.
    NoGravity();
    DYNController* c = NewObject(Vector3(1, 0, 0))->GetDYNController();
    c->CreateCompositeBody();
    ASSERT_TRUE(c->AddCompositeBodySphereGeom(Vector3(0, 2, 0), 1.0f));
    // Finalising centres the body on its mass, which for the single sphere is (0, 2, 0) in the
    // object's space.
    ASSERT_TRUE(c->FinalizeCompositeBody());
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 0, 1), Math::kPi * 0.5f);
    c->GetOwner()->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    Frames(2, kStep);
    // The quarter turn about Z swings the offset from Y onto the X axis, so the body sits two
    // units to one side of the object at x = 1. Turning the wrong way would miss by four units.
    Vector3 vExpected(0, 2, 0);
    c->GetOwner()->GetTransform().LocalToGlobal(vExpected, true, true, false, false);
    ExpectNear(vExpected, BodyPosition(c), 1e-5f, "body at the centre of mass");
    // The offset has to be taken out again when the body's place is written back, or the object
    // would drift towards its body.
    ExpectNear(Vector3(1, 0, 0), Position(c), 1e-5f, "the object stays where it was");
}

//------------------------------------------------------------------------------
// The controller's rules, one case each, read from the library
//------------------------------------------------------------------------------
struct ControllerCase
{
    const char* pName;
    // Called on a fresh sphere before its first frame, so what it sets is in place when the body
    // is built.
    std::function<void(DynamicsTest&, DYNController*)> fSetUp;
    // Steps the scene, and for some cases acts between frames.
    std::function<void(DynamicsTest&, DYNController*)> fRun;
    // Reads the library's values after the last frame, once the body is known to exist.
    std::function<void(DYNController*)> fCheck;
};

// Makes the two stepping methods public, so that the lambdas of the table, which are not members,
// can call them. They receive a DynamicsTest and cast it down, which is valid because the test
// below is of this class.
class DynamicsCaseTest : public DynamicsTest
{
public:
    using DynamicsTest::Frame;
    using DynamicsTest::Frames;
};

TEST_F(DynamicsCaseTest, ControllerRulesReadFromTheLibrary)
{
    // Three steps of 1/120 s and a little more, so that rounding cannot leave the third step out.
    // The extra 0.0001 s is far too short for a fourth.
    const float kFrameOfThreeSteps = 3.0f / 120.0f + 1e-4f;
    const std::vector<ControllerCase> aCases = {
        {"the largest float: kinematic, distribution of mass 1",
         [](DynamicsTest&, DYNController* c) { c->SetMass(FLT_MAX); }, [](DynamicsTest& t, DYNController*) {
             static_cast<DynamicsCaseTest&>(t).Frame(1.0f / 120.0f);
         },
         [](DYNController* c) {
             // A mass of FLT_MAX stands for a body that cannot be pushed. The library still needs
             // a finite mass, so 1 is given.
             EXPECT_TRUE(dBodyIsKinematic(c->GetBody()));
             dMass m;
             dBodyGetMass(c->GetBody(), &m);
             EXPECT_NEAR(1.0, m.mass, 1e-9);
             // A solid sphere's inertia is 2/5 m r^2, here 0.4 * 1 * 0.25 = 0.1.
             EXPECT_NEAR(0.4 * 0.25, m.I[0], 1e-7) << "a sphere of radius 0.5 and mass 1";
         }},
        {"an impulse acts once in a frame of three sub-steps",
         [](DynamicsTest&, DYNController* c) { c->AddLinearImpulse(Vector3(2, 0, 0)); },
         [kFrameOfThreeSteps](DynamicsTest& t, DYNController*) {
             // The impulse of 2 on a mass of 1 gives a speed of 2. Applied in all three sub-steps
             // it would give 6.
             static_cast<DynamicsCaseTest&>(t).Frame(kFrameOfThreeSteps);
         },
         [](DYNController* c) { EXPECT_NEAR(2.0f, dBodyGetLinearVel(c->GetBody())[0], 1e-4); }},
        {"a force acts in each of three sub-steps",
         [](DynamicsTest&, DYNController* c) { c->AddForce(Vector3(6, 0, 0)); },
         [kFrameOfThreeSteps](DynamicsTest& t, DYNController*) {
             // A force of 6 on a mass of 1 over 3/120 s gives 0.15. Applied in the first sub-step
             // alone it would give 0.05.
             static_cast<DynamicsCaseTest&>(t).Frame(kFrameOfThreeSteps);
         },
         [](DYNController* c) { EXPECT_NEAR(6.0 * 3 / 120.0, dBodyGetLinearVel(c->GetBody())[0], 1e-5); }},
        {"forces of frames without a step are averaged",
         [](DynamicsTest&, DYNController*) {},
         [](DynamicsTest& t, DYNController* c) {
             auto& o = static_cast<DynamicsCaseTest&>(t);
             o.Frame(1.0f / 120.0f); // the body is built
             c->AddForce(Vector3(12, 0, 0));
             // 0.004 s is shorter than a step of about 0.00833 s, so the force is kept and the
             // frame is counted.
             o.Frame(0.004f); // no step
             EXPECT_EQ(1, c->GetFramesWithoutStep());
             c->AddForce(Vector3(24, 0, 0));
             // Together with the 0.004 s left over this makes 0.009 s, enough for one step. The
             // forces of the two frames average to (12 + 24) / 2 = 18, which over 1/120 s adds a
             // speed of 0.15; a plain sum would add 0.3.
             o.Frame(0.005f); // one step
         },
         [](DYNController* c) { EXPECT_NEAR(18.0 / 120.0, dBodyGetLinearVel(c->GetBody())[0], 1e-5); }},
        {"the guard box puts the body back with no speed across its wall",
         [](DynamicsTest&, DYNController* c) {
             // Starts two units outside the wall at x = 10 and moves further out, so both the
             // place and the speed across the wall need correcting. The speed along y runs
             // parallel to that wall and stays.
             c->GetOwner()->GetTransform().SetTranslation(Vector3(12, 0, 0), Transform::kSpaceGlobal);
             c->SetGuardBox(Vector3(-10, -10, -10), Vector3(10, 10, 10));
             c->EnableGuardBox(true);
             c->SetLinearVelocity(Vector3(3, 1, 0));
         },
         [](DynamicsTest& t, DYNController*) { static_cast<DynamicsCaseTest&>(t).Frame(1.0f / 120.0f); },
         [](DYNController* c) {
             EXPECT_NEAR(10.0, dBodyGetPosition(c->GetBody())[0], 1e-6);
             EXPECT_EQ(0.0, dBodyGetLinearVel(c->GetBody())[0]);
             EXPECT_NEAR(1.0, dBodyGetLinearVel(c->GetBody())[1], 1e-6) << "the other axes keep theirs";
         }},
        {"damping acts per sub-step",
         [](DynamicsTest&, DYNController* c) {
             // The coefficient is scaled by the step's length: 1 - 0.5 / 120 leaves about 0.9958
             // after one step.
             c->SetLinearDamping(0.5f, 0.5f, 0.5f);
             c->SetLinearVelocity(Vector3(1, 0, 0));
         },
         [](DynamicsTest& t, DYNController*) { static_cast<DynamicsCaseTest&>(t).Frame(1.0f / 120.0f); },
         [](DYNController* c) {
             EXPECT_NEAR(1.0 - 0.5 / 120.0, dBodyGetLinearVel(c->GetBody())[0], 1e-6);
         }},
        {"without rotations the body does not turn and the object keeps its rotation",
         [](DynamicsTest&, DYNController* c) {
             // The torque that follows would spin a free body. The zero limit on angular speed
             // checked below shows that the library itself holds the body still.
             c->EnableRotations(false);
             c->AddTorque(Vector3(0, 50, 0));
         },
         [](DynamicsTest& t, DYNController*) { static_cast<DynamicsCaseTest&>(t).Frames(3, 1.0f / 120.0f); },
         [](DYNController* c) {
             EXPECT_EQ(0.0, dBodyGetMaxAngularSpeed(c->GetBody()));
             EXPECT_EQ(0.0, dBodyGetAngularVel(c->GetBody())[1]);
             const Quaternion r = c->GetOwner()->GetTransform().GetRotation(Transform::kSpaceGlobal);
             EXPECT_TRUE(r.IsIdentity());
         }},
        {"a speed limit scales the velocity down",
         [](DynamicsTest&, DYNController* c) {
             // The velocity (3, 4, 0) has length 5, so it is scaled by 2 / 5 to (1.2, 1.6, 0). The
             // direction is kept, which clamping each axis to 2 would not do.
             c->SetLinearSpeedLimit(2.0f);
             c->SetLinearVelocity(Vector3(3, 4, 0));
         },
         [](DynamicsTest& t, DYNController*) { static_cast<DynamicsCaseTest&>(t).Frame(1.0f / 120.0f); },
         [](DYNController* c) {
             EXPECT_NEAR(1.2, dBodyGetLinearVel(c->GetBody())[0], 1e-5);
             EXPECT_NEAR(1.6, dBodyGetLinearVel(c->GetBody())[1], 1e-5);
         }},
        {"dynamics off: the body stays and does not move",
         [](DynamicsTest&, DYNController* c) {
             c->EnableDynamics(false);
             c->AddForce(Vector3(100, 0, 0));
         },
         [](DynamicsTest& t, DYNController*) { static_cast<DynamicsCaseTest&>(t).Frames(2, 1.0f / 120.0f); },
         [](DYNController* c) {
             // The body is still created when dynamics are off, but it is disabled, and the force
             // has no effect on it.
             EXPECT_FALSE(dBodyIsEnabled(c->GetBody()));
             EXPECT_EQ(0.0, dBodyGetPosition(c->GetBody())[0]);
         }},
    };
    for (const ControllerCase& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        NoGravity();
        // A new sphere for each case, so settings do not carry over, and it is removed at the end
        // so that the next one does not collide with it at the origin.
        DYNController* c = NewSphere(Vector3(0, 0, 0));
        o.fSetUp(*this, c);
        o.fRun(*this, c);
        ASSERT_NE(nullptr, c->GetBody());
        o.fCheck(c);
        pScene->RemoveObject(c->GetOwner(), true);
        EXPECT_EQ(nullptr, c->GetBody()) << "the body leaves with its object";
    }
}

// A new size is compared as given with the stored absolute one. Passing (2, 1, 1) over a stored
// (2, 1, 1) changes nothing, while (-2, 1, 1) differs and costs a rebuild although the resulting
// box is the same.
TEST_F(DynamicsTest, BoxSizesAreStoredAbsoluteAndCompareBeforeThat)
{
    DYNController* c = NewObject(Vector3(0, 0, 0))->GetDYNController();
    c->CreateBoxBody(Vector3(-2, 1, 1));
    ExpectNear(Vector3(2, 1, 1), c->GetShapeSize(), 0.0f);
    Frame(kStep);
    dxBody* pFirst = c->GetBody();
    ASSERT_NE(nullptr, pFirst);
    dVector3 vLengths;
    dGeomBoxGetLengths(dBodyGetFirstGeom(pFirst), vLengths);
    ExpectNear(Vector3(2, 1, 1), ToVector(vLengths), 0.0f, "box geom");

    c->CreateBoxBody(Vector3(2, 1, 1));
    EXPECT_EQ(pFirst, c->GetBody()) << "the same sizes keep the body";
    // The shape bit must stay clear too, or the next frame would rebuild the body anyway.
    EXPECT_EQ(0u, c->GetChangeFlags() & DYNController::kChangeShape);
    c->CreateBoxBody(Vector3(-2, 1, 1));
    EXPECT_EQ(nullptr, c->GetBody()) << "compared before the absolute value: a rebuild";
    EXPECT_NE(0u, c->GetChangeFlags() & DYNController::kChangeShape);
    Frame(kStep);
    EXPECT_NE(nullptr, c->GetBody());
}

// Also fixes the order of calls: CreateCompositeBody, then the geoms, then FinalizeCompositeBody.
// The first two expectations break that order and must be refused without spoiling the valid
// sequence after them.
TEST_F(DynamicsTest, CompositeBodyIsCentredOnItsMass)
{
    DYNController* c = NewObject(Vector3(0, 0, 0))->GetDYNController();
    EXPECT_FALSE(c->AddCompositeBodySphereGeom(Vector3(), 1.0f)) << "not composite yet";
    c->CreateCompositeBody();
    EXPECT_FALSE(c->FinalizeCompositeBody()) << "no geom yet";
    ASSERT_TRUE(c->AddCompositeBodySphereGeom(Vector3(0, 2, 0), -1.0f));
    ASSERT_TRUE(c->FinalizeCompositeBody());
    EXPECT_EQ(1.0f, c->GetCompositeGeomAt(0).vSize.x) << "absolute size";
    Frame(kStep);
    ASSERT_NE(nullptr, c->GetBody());
    ExpectNear(Vector3(0, 2, 0), c->GetCompositeCenterOfMass(), 1e-6f, "centre of mass");
    dGeomID g = dBodyGetFirstGeom(c->GetBody());
    // Geoms are placed relative to the centre of mass, because the library wants that at the
    // body's origin: 2 - 2 = 0 along Y.
    ExpectNear(Vector3(0, 0, 0), ToVector(dGeomGetOffsetPosition(g)), 1e-6f, "geom at the body's origin");
    EXPECT_NEAR(1.0, dGeomSphereGetRadius(g), 1e-9);
    dMass m;
    dBodyGetMass(c->GetBody(), &m);
    // 75 is the mass of a controller that was given none. The mass worked out from the geoms is
    // scaled to it.
    EXPECT_NEAR(75.0, m.mass, 1e-5) << "scaled to the controller's mass";
}

TEST_F(DynamicsTest, CapsuleLiesAlongItsAxis)
{
    const struct
    {
        uint8 iAxis;
        Vector3 vAlong;
    } aCases[] = {{0, Vector3(1, 0, 0)}, {1, Vector3(0, 1, 0)}, {2, Vector3(0, 0, 1)}};
    for (const auto& o : aCases)
    {
        DYNController* c = NewObject(Vector3(0, 0, 0))->GetDYNController();
        c->CreateCapsuleBody(0.5f, 2.0f, o.iAxis);
        Frame(kStep);
        ASSERT_NE(nullptr, c->GetBody());
        dGeomID g = dBodyGetFirstGeom(c->GetBody());
        ASSERT_EQ(dCapsuleClass, dGeomGetClass(g));
        // The library's capsule lies along its geom's Z.
        const dReal* r = dGeomGetRotation(g);
        // The library keeps a rotation as rows of four numbers, so entries 2, 6 and 10 are the
        // third column, the geom's Z axis in world space.
        const Vector3 vZ((float)r[2], (float)r[6], (float)r[10]);
        // A capsule is the same from either end, so pointing backwards along the axis is accepted.
        EXPECT_NEAR(1.0f, std::fabs(vZ.Dot(o.vAlong)), 1e-6f) << "axis " << (int)o.iAxis;
        // The next capsule starts at the origin as well and would collide with this one.
        pScene->RemoveObject(c->GetOwner(), true);
    }
}

TEST_F(DynamicsTest, ShapeChangeAfterStepsKeepsTheBodyWhereTheObjectIs)
{
    DYNController* c = NewSphere(Vector3(4, 6, 0));
    // With gravity off the sphere stays exactly where it was put, so a difference in position can
    // come only from the rebuild. The same setting shows further down whether the new body was
    // given it.
    c->EnableGravity(false);
    Frames(2, kStep);
    // Another kind of shape calls for another body, which the following frames build from the
    // controller's settings.
    c->CreateBoxBody(Vector3(1, 1, 1));
    Frames(2, kStep);
    ASSERT_NE(nullptr, c->GetBody());
    ExpectNear(Vector3(4, 6, 0), BodyPosition(c), 1e-5f, "the new body starts at the object");
    EXPECT_FALSE(dBodyGetGravityMode(c->GetBody())) << "the new body takes the controller's settings";
    ExpectNear(Vector3(4, 6, 0), Position(c), 1e-5f);
}

TEST_F(DynamicsTest, CopyBuildsTheOthersShapeInPlaceOfTheBody)
{
    DYNController* pSphere = NewSphere(Vector3(0, 0, 0), 0.25f, 3.0f);
    DYNController* pBox = NewBox(Vector3(5, 0, 0), Vector3(1, 1, 1));
    Frame(kStep);
    ASSERT_NE(nullptr, pBox->GetBody());
    // The box already has a body, so copying has to replace it and not just change the stored
    // settings. The copied mass of 3 comes along with the radius.
    ASSERT_TRUE(pBox->Copy(pSphere));
    // Refused without undoing the copy before it, as the sphere read back below shows.
    EXPECT_FALSE(pBox->Copy(nullptr));
    Frame(kStep);
    ASSERT_NE(nullptr, pBox->GetBody());
    dGeomID g = dBodyGetFirstGeom(pBox->GetBody());
    EXPECT_EQ(dSphereClass, dGeomGetClass(g));
    EXPECT_NEAR(0.25, dGeomSphereGetRadius(g), 1e-7);
    dMass m;
    dBodyGetMass(pBox->GetBody(), &m);
    EXPECT_NEAR(3.0, m.mass, 1e-6);
}

TEST_F(DynamicsTest, ReinitStartsOverAndRebuildsTheBody)
{
    NoGravity();
    DYNController* c = NewSphere(Vector3(0, 0, 0));
    c->SetLinearVelocity(Vector3(5, 0, 0));
    Frames(3, kStep);
    ASSERT_GT(BodyPosition(c).x, 0.0f);
    // Drops the body at once and marks all settings as changed, so the next frame builds it anew
    // with no speed left.
    EXPECT_TRUE(c->Reinit());
    EXPECT_EQ(nullptr, c->GetBody());
    EXPECT_EQ((uint32)DYNController::kChangeAll, c->GetChangeFlags());
    EXPECT_TRUE(c->GetLinearVelocity().IsZero());
    // Read after Reinit and before the next frame: the new body has to start where the object had
    // got to, not where it was created.
    const Vector3 vHere = Position(c);
    Frame(kStep);
    ASSERT_NE(nullptr, c->GetBody());
    EXPECT_NEAR(0.0, dBodyGetLinearVel(c->GetBody())[0], 1e-9) << "velocity zeroed";
    ExpectNear(vHere, BodyPosition(c), 1e-5f);
}

//------------------------------------------------------------------------------
// Contacts
//------------------------------------------------------------------------------
TEST_F(DynamicsTest, CollidingSpheresRecordContactsOnBothControllers)
{
    NoGravity();
    DYNController* a = NewSphere(Vector3(0, 0, 0), 0.5f);
    // Centres 0.9 apart with radii adding up to 1 overlap by 0.1, between x = 0.4 and 0.5. The
    // contact is expected near the middle, and the tolerance of 0.06 covers that whole span.
    DYNController* b = NewSphere(Vector3(0.9f, 0, 0), 0.5f);
    Frame(kStep);
    ASSERT_GT(a->GetLastContactCount(), 0u);
    ASSERT_GT(b->GetLastContactCount(), 0u);
    EXPECT_EQ(b->GetOwner(), a->GetLastContactObjectAt(0));
    EXPECT_EQ(a->GetOwner(), b->GetLastContactObjectAt(0));
    EXPECT_NEAR(0.45f, a->GetLastContactAt(0).vPosition.x, 0.06f);
    // The absolute value leaves open which of the two spheres the normal points to.
    EXPECT_NEAR(1.0f, std::fabs(a->GetLastContactAt(0).vNormal.x), 1e-5f);
    // Zero because the collision belongs to the frame just run.
    EXPECT_EQ(0.0f, a->GetTimeSinceLastCollision());
    EXPECT_LT(BodyPosition(a).x, 0.0f) << "pushed apart";
    EXPECT_GT(BodyPosition(b).x, 0.9f);
}

TEST_F(DynamicsTest, IdleBodiesTouchingMakeNoContacts)
{
    NoGravity();
    DYNController* a = NewSphere(Vector3(0, 0, 0), 0.5f);
    DYNController* b = NewSphere(Vector3(0.9f, 0, 0), 0.5f);
    // Both are put to sleep before their bodies exist, so the idle state has to survive the
    // building of the body.
    a->SetIdle(true);
    b->SetIdle(true);
    Frames(2, kStep);
    EXPECT_EQ(0u, a->GetLastContactCount());
    EXPECT_EQ(0u, b->GetLastContactCount());
    // With a tolerance of 0 even the slightest push apart would fail.
    ExpectNear(Vector3(0.9f, 0, 0), BodyPosition(b), 0.0f, "not pushed");

    // One awake body is enough for the pair to be handled, and the contact is then recorded on the
    // sleeping one as well.
    b->SetIdle(false);
    Frames(2, kStep);
    EXPECT_GT(a->GetLastContactCount(), 0u) << "an idle body touching an awake one";
    EXPECT_GT(b->GetLastContactCount(), 0u);
}

TEST_F(DynamicsTest, ContactSurfacesCombineBothControllers)
{
    // A sliding box on a box without dynamics: the ground's friction 0.5
    // against the slider's 1.0 gives 0.5; the contact attaches the slider
    // only, so the ground does not move.
    DYNController* pGround = NewBox(Vector3(0, -0.5f, 0), Vector3(20, 1, 20));
    pGround->EnableDynamics(false);
    pGround->SetFriction(0.5f);
    // The ground's top face lies at y = 0 and the slider's underside too, so it starts in touch
    // without a drop.
    DYNController* pSlider = NewBox(Vector3(0, 0.5f, 0), Vector3(1, 1, 1));
    pSlider->SetFriction(1.0f);
    // Lets the slider settle, so that the speed measured later is changed by friction and not by
    // bouncing.
    Frames(10, kStep);
    pSlider->SetLinearVelocity(Vector3(2, 0, 0));
    // One step brings the new velocity to the body before the first reading.
    Frame(kStep);
    const float v0 = BodyVelocity(pSlider).x;
    Frames(12, kStep);
    const float v1 = BodyVelocity(pSlider).x;
    // The twelve steps last 0.1 s. Friction of 0.5 takes off about 0.49 of the speed of 2 in that
    // time, so the box slides throughout and the rate stays even.
    const float fDeceleration = (v0 - v1) / (12 * kStep);
    EXPECT_NEAR(0.5f * 9.81f, fDeceleration, 0.5f) << "friction 0.5";
    ExpectNear(Vector3(0, -0.5f, 0), BodyPosition(pGround), 0.0f, "the ground stays");
}

//------------------------------------------------------------------------------
// The object record's section
//------------------------------------------------------------------------------
// A section as the record holds it, byte by byte.
class SectionBytes
{
public:
    SectionBytes& U8(uint8 i) { return Bytes(&i, 1); }
    // Numbers are copied as they lie in memory, so the bytes come out in the order of the machine
    // running the test. The methods return the object itself, which lets calls be chained in the
    // order of the layout.
    SectionBytes& U16(uint16 i) { return Bytes(&i, 2); }
    SectionBytes& U32(uint32 i) { return Bytes(&i, 4); }
    SectionBytes& F(float f) { return Bytes(&f, 4); }
    SectionBytes& V(float x, float y, float z) { return F(x).F(y).F(z); }
    SectionBytes& Raw(const std::string& s)
    {
        s_ += s;
        return *this;
    }
    // The bytes behind a size field.
    std::string Sized() const
    {
        // The size counts the bytes that follow and not its own four. Sections nest this way: a
        // geom is sized on its own inside the sized composite.
        SectionBytes o;
        o.U32((uint32)s_.size());
        return o.s_ + s_;
    }
    const std::string& Get() const { return s_; }

private:
    SectionBytes& Bytes(const void* p, size_t n)
    {
        s_.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string s_;
};

// Everything after the shape: offsets, flags, mass and the rest.
std::string BodyTail(float fMass, uint16 iFlags = 0x2E)
{
    // Adds up to 110 bytes. Nearly all fields differ from one another, so a loader that swaps two
    // of them is noticed. The string is copied on return, before the temporary builder that Get
    // refers to is gone.
    return SectionBytes()
        .V(0.5f, 0, 0)       // body offset
        .V(0, 0, 0)          // reserved
        .U16(iFlags)         // body flags
        .F(fMass)            // mass
        .F(0.7f)             // friction
        .F(0.001f)           // softness
        .F(0.2f)             // bounce
        .F(1.5f)             // bounce threshold
        .V(0.1f, 0.2f, 0.3f) // linear damping
        .V(0.4f, 0.5f, 0.6f) // angular damping
        .F(50.0f)            // linear speed limit
        .F(0.02f)            // auto idle linear threshold
        .F(0.03f)            // auto idle angular threshold
        .F(0.5f)             // auto idle time
        .V(-5, -6, -7)       // guard box minimum
        .V(5, 6, 7)          // guard box maximum
        .Get();
}

// BodyTail with the float at a byte offset replaced.
std::string TailWith(uint32 iOffset, float f)
{
    // Overwrites four bytes in place, so the length stays right; the offset must leave room for a
    // whole float.
    std::string s = BodyTail(1.0f);
    memcpy(&s[iOffset], &f, 4);
    return s;
}
// Byte positions within BodyTail: two vectors take 24, the flags 2 and the mass 4, which puts
// friction at 30 and the next two floats at 34 and 38. They have to move along with any change to
// BodyTail.
const uint32 kTailBodyOffset = 0, kTailFriction = 30, kTailSoftness = 34, kTailBounce = 38;

std::string SphereSection(float fRadius, float fMass)
{
    // A sphere keeps its radius in the first of the three size floats; the other two are not
    // needed and are left at zero.
    return SectionBytes().U8(1).V(fRadius, 0, 0).Raw(BodyTail(fMass)).Sized();
}

std::string CompositeSection()
{
    const std::string sGeom1 = SectionBytes().U8(2).U16(0).V(1, 2, 3).V(0, 1, 0).Sized();
    // The value 7 is carried through loading and saving though it has no effect on the shape; zero
    // would not show whether it was kept.
    const std::string sGeom2 = SectionBytes().U8(3).U16(7).V(0.5f, 2, 1).V(0, -1, 0).Sized();
    return SectionBytes().U8(4).V(1, 1, 1).U16(2).Raw(sGeom1).Raw(sGeom2).Raw(BodyTail(10.0f)).Sized();
}

class DynamicsSectionTest : public DynamicsTest
{
protected:
    // Loads the bytes, then the marker "END" must follow.
    bool Load(DYNController* c, const std::string& s, uint8 iVersion)
    {
        const std::string sFile = s + "END";
        File oFile;
        if (!OpenBytes(oFile, sFile)) return false;
        const bool b = c->Load(oFile, iVersion);
        char aEnd[4] = {};
        // Reads three bytes into a zeroed array of four, which leaves the string terminated. This
        // is checked after a failed load as well: the section has to be passed over even then, so
        // that the rest of the record can still be read.
        oFile.ReadBuffer(aEnd, 1, 3);
        EXPECT_EQ("END", std::string(aEnd)) << "the section is left whole";
        return b;
    }
    std::string Saved(DYNController* c)
    {
        // Opened for saving (binary) and never written to the disk.
        File oFile;
        EXPECT_TRUE(oFile.OpenForSave(::testing::TempDir().append("dynamics-section").c_str(), true));
        EXPECT_TRUE(c->Save(oFile));
        // The bytes are copied out of the stream before Discard drops them.
        const std::string s(reinterpret_cast<const char*>(oFile.GetStream().GetData()), oFile.GetStream().GetSize());
        oFile.Discard();
        return s;
    }
};

TEST_F(DynamicsSectionTest, Version30SectionsArePassedOverWhole)
{
    DYNController* c = NewObject(Vector3(), false)->GetDYNController();
    // Taken beforehand, because a new controller may already have changes pending; the load must
    // leave that value as it is.
    const uint32 iChanges = c->GetChangeFlags();
    ASSERT_TRUE(Load(c, SphereSection(2.0f, 5.0f), 30));
    EXPECT_EQ(DYNController::kShapeNone, c->GetShapeKind());
    // 75 is the default mass, so the 5 in the section was not taken.
    EXPECT_EQ(75.0f, c->GetMass());
    EXPECT_EQ(iChanges, c->GetChangeFlags()) << "the change bits are not touched";
}

TEST_F(DynamicsSectionTest, Version31SectionsLoadEveryField)
{
    DYNController* c = NewObject(Vector3(), false)->GetDYNController();
    ASSERT_TRUE(Load(c, CompositeSection(), 31));
    EXPECT_EQ(DYNController::kShapeComposite, c->GetShapeKind());
    ASSERT_EQ(2u, c->GetCompositeGeomCount());
    EXPECT_EQ(2, c->GetCompositeGeomAt(0).iKind);
    ExpectNear(Vector3(1, 2, 3), c->GetCompositeGeomAt(0).vSize, 0.0f);
    ExpectNear(Vector3(0, 1, 0), c->GetCompositeGeomAt(0).vOffset, 0.0f);
    EXPECT_EQ(3, c->GetCompositeGeomAt(1).iKind);
    EXPECT_EQ(7, c->GetCompositeGeomAt(1).iReserved);
    ExpectNear(Vector3(0.5f, 0, 0), c->GetBodyOffset(), 0.0f);
    EXPECT_EQ(0x2E, c->GetBodyFlags());
    EXPECT_EQ(10.0f, c->GetMass());
    EXPECT_EQ(0.7f, c->GetFriction());
    EXPECT_EQ(0.001f, c->GetSoftness());
    EXPECT_EQ(0.2f, c->GetBounce());
    EXPECT_EQ(1.5f, c->GetBounceThreshold());
    ExpectNear(Vector3(0.1f, 0.2f, 0.3f), c->GetLinearDamping(), 0.0f);
    ExpectNear(Vector3(0.4f, 0.5f, 0.6f), c->GetAngularDamping(), 0.0f);
    EXPECT_EQ(50.0f, c->GetLinearSpeedLimit());
    EXPECT_EQ(0.02f, c->GetAutoIdleLinearThreshold());
    EXPECT_EQ(0.03f, c->GetAutoIdleAngularThreshold());
    EXPECT_EQ(0.5f, c->GetAutoIdleTime());
    ExpectNear(Vector3(-5, -6, -7), c->GetGuardBoxMin(), 0.0f);
    ExpectNear(Vector3(5, 6, 7), c->GetGuardBoxMax(), 0.0f);
    // All change bits are set after a load, so the next frame builds the body from the loaded
    // values.
    EXPECT_EQ((uint32)DYNController::kChangeAll, c->GetChangeFlags());

    // The largest float as the mass makes the body kinematic.
    DYNController* k = NewObject(Vector3(), false)->GetDYNController();
    ASSERT_TRUE(Load(k, SphereSection(1.0f, FLT_MAX), 31));
    // The bit is added by the load: the flags in the section are still 0x2E.
    EXPECT_EQ(0x2E | DYNController::kBodyKinematic, k->GetBodyFlags());
}

TEST_F(DynamicsSectionTest, NewestSectionsRoundTripByteForByte)
{
    for (const std::string& s : {CompositeSection(), SphereSection(0.75f, 3.0f)})
    {
        // A new controller each time, so nothing in the saved bytes can come from the section
        // before.
        DYNController* c = NewObject(Vector3(), false)->GetDYNController();
        ASSERT_TRUE(Load(c, s, Object::kRecordVersion));
        EXPECT_EQ(s, Saved(c));
    }
}

TEST_F(DynamicsSectionTest, SectionsThatCannotBeReadFailWithAnError)
{
    DYNController* c = NewObject(Vector3(), false)->GetDYNController();
    c->CreateSphereBody(1.0f);
    GameLog oLog;
    File oFile;
    // Two bytes cannot hold the four-byte size. Load is called directly, since the helper would
    // look for its marker after a section that is not there.
    ASSERT_TRUE(OpenBytes(oFile, std::string("\x01\x00", 2)));
    EXPECT_FALSE(c->Load(oFile, 49)) << "no room for the size";
    // 100 geoms cannot fit in the bytes that follow.
    const std::string s = SectionBytes().U8(4).V(1, 1, 1).U16(100).Raw(BodyTail(1.0f)).Sized();
    // After the count come 110 bytes, far less than 100 geoms need. The count has to be checked
    // against the section's size before geoms are read, and the helper confirms that the reader
    // still ends up behind the section.
    EXPECT_FALSE(Load(c, s, 49));
    EXPECT_EQ(2, oLog.CountContaining("E3 Dynamics controller section"));
}

// Values the physics library aborts on: each comes from a file, leaves the
// object without a body and says why.
TEST_F(DynamicsSectionTest, SectionsTheLibraryWouldAbortOnGiveNoBody)
{
    // The three floats mean different things by kind: a radius for 1, three sides for 2, and
    // radius, length and axis for 3. That is why a third value of 3 or -1 is a bad axis, the valid
    // ones being 0 to 2.
    auto Shape = [](uint8 iKind, float x, float y, float z, float fMass = 1.0f) {
        return SectionBytes().U8(iKind).V(x, y, z).Raw(BodyTail(fMass)).Sized();
    };
    auto Sphere = [](const std::string& sTail) { return SectionBytes().U8(1).V(1, 0, 0).Raw(sTail).Sized(); };
    // One geom inside an otherwise sound composite, so the geom's own values are what stops the
    // body.
    auto Composite = [](uint8 iKind, float x, float y, float z, float fOffset) {
        const std::string sGeom = SectionBytes().U8(iKind).U16(0).V(x, y, z).V(fOffset, 0, 0).Sized();
        return SectionBytes().U8(4).V(1, 1, 1).U16(1).Raw(sGeom).Raw(BodyTail(1.0f)).Sized();
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* pName;
        std::string sSection;
    } aCases[] = {
        {"zero radius", Shape(1, 0, 1, 1)},
        {"negative radius", Shape(1, -1, 1, 1)},
        {"radius NaN", Shape(1, fNaN, 1, 1)},
        {"box without volume", Shape(2, 1, 0, 1)},
        {"negative box side", Shape(2, 1, -1, 1)},
        {"capsule axis 3", Shape(3, 1, 1, 3)},
        {"capsule axis -1", Shape(3, 1, 1, -1)},
        {"capsule of zero radius", Shape(3, 0, 1, 1)},
        {"mass 0", Shape(1, 1, 1, 1, 0.0f)},
        {"negative mass", Shape(1, 1, 1, 1, -2.0f)},
        {"mass NaN", Shape(1, 1, 1, 1, fNaN)},
        {"infinite mass", Shape(1, 1, 1, 1, fInf)},
        {"shape kind 5", Shape(5, 1, 1, 1)},
        {"composite without geoms", SectionBytes().U8(4).V(1, 1, 1).U16(0).Raw(BodyTail(1.0f)).Sized()},
        {"composite of an unknown geom kind", Composite(9, 1, 1, 1, 0)},
        {"composite geom of zero size", Composite(1, 0, 0, 0, 0)},
        {"composite geom offset NaN", Composite(1, 1, 0, 0, fNaN)},
        {"composite geom beyond the world", Composite(1, 1, 0, 0, 1e9f)},
        {"body offset beyond the world", Sphere(TailWith(kTailBodyOffset, -1e9f))},
        {"friction NaN", Sphere(TailWith(kTailFriction, fNaN))},
        {"softness NaN", Sphere(TailWith(kTailSoftness, fNaN))},
        {"infinite bounce", Sphere(TailWith(kTailBounce, fInf))},
        // Found by fuzzing: the solver's products overflow.
        {"a speck of a capsule of next to no mass", Shape(3, 8.8e-44f, 1.6e-41f, 0, 8.4e-21f)},
    };
    for (const auto& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        GameLog oLog;
        DYNController* c = NewObject(Vector3())->GetDYNController();
        // The load itself has to succeed: the bytes are well formed, and the values are judged
        // when the frame tries to build a body.
        ASSERT_TRUE(Load(c, o.sSection, 49));
        Frame(kStep);
        EXPECT_EQ(nullptr, c->GetBody());
        // A log of its own for each case, so one message must come from this object and must not
        // be repeated.
        EXPECT_EQ(1, oLog.CountContaining("No dynamics body for object"));
        pScene->RemoveObject(c->GetOwner(), true);
    }
}

TEST_F(DynamicsTest, SettersKeepTheOldValueForWhatTheLibraryWouldAbortOn)
{
    GameLog oLog;
    DYNController* c = NewSphere(Vector3(0, 5, 0), 0.5f, 2.0f);
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    // Each of the four is refused on its own with one message, and the mass of 2 from NewSphere
    // stays.
    for (float f : {0.0f, -1.0f, fNaN, fInf}) c->SetMass(f);
    EXPECT_EQ(2.0f, c->GetMass());
    EXPECT_EQ(4, oLog.CountContaining("Refused dynamics mass"));
    // Starts the count afresh, so the four refusals below are not mixed with those of the mass.
    oLog.Clear();
    c->AddTorque(Vector3(fNaN, 0, 0));
    c->AddForce(Vector3(0, fInf, 0));
    c->SetAngularVelocity(Vector3(fInf, 0, 0));
    c->SetFriction(fNaN);
    EXPECT_EQ(1.0f, c->GetFriction());
    EXPECT_EQ(4, oLog.CountContaining("Refused "));
    // Carries out some steps, so that a bad value which had been stored in spite of the message
    // would reach the body and show in its speed.
    Frames(3, kStep);
    ASSERT_NE(nullptr, c->GetBody());
    dMass m;
    dBodyGetMass(c->GetBody(), &m);
    EXPECT_NEAR(2.0, m.mass, 1e-9);
    EXPECT_TRUE(std::isfinite(dBodyGetAngularVel(c->GetBody())[0]));
}

// A guard box with endless bounds is taken and holds nothing back; one
// with a bound that is no number is refused and the box stays.
TEST_F(DynamicsTest, AGuardBoxTakesEndlessBoundsAndRefusesNoNumber)
{
    NoGravity();
    GameLog oLog;
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    DYNController* c = NewSphere(Vector3(0, 0, 0));
    c->SetGuardBox(Vector3(-fInf, -fInf, -fInf), Vector3(fInf, fInf, fInf));
    EXPECT_EQ(0, oLog.CountContaining("Refused "));
    EXPECT_EQ(-fInf, c->GetGuardBoxMin().y);
    EXPECT_EQ(fInf, c->GetGuardBoxMax().z);
    c->EnableGuardBox(true);
    // 12000 a second over a step of 1/120 s is 100 units, so two steps lead to 200. Infinite
    // bounds must not turn into a clamp or a NaN on the way.
    c->SetLinearVelocity(Vector3(12000, 0, -12000));
    Frames(2, kStep);
    EXPECT_NEAR(200.0, BodyPosition(c).x, 1e-3) << "not held back";
    EXPECT_NEAR(-200.0, BodyPosition(c).z, 1e-3);
    EXPECT_NEAR(12000.0, BodyVelocity(c).x, 1e-3);

    // One NaN in the minimum here and one in the maximum next. A single bad bound refuses the
    // whole box, so no half of the new values is stored.
    c->SetGuardBox(Vector3(-fInf, fNaN, -fInf), Vector3(fInf, fInf, fInf));
    c->SetGuardBox(Vector3(-1, -1, -1), Vector3(1, 1, fNaN));
    EXPECT_EQ(2, oLog.CountContaining("Refused "));
    EXPECT_EQ(-fInf, c->GetGuardBoxMin().y) << "the box stays";
    EXPECT_EQ(fInf, c->GetGuardBoxMax().z);
}

TEST_F(DynamicsTest, ABodySentBeyondTheWorldStopsAtItsEdge)
{
    NoGravity();
    GameLog oLog;
    DYNController* c = NewSphere(Vector3(0, 0, 0));
    // One step at this speed covers about 3.3e7 units, well past the edge at 1e7, so the first
    // step already has to be cut short.
    c->SetLinearVelocity(Vector3(4e9f, 0, -4e9f));
    Frames(2, kStep);
    ExpectNear(Vector3(1e7f, 0, -1e7f), BodyPosition(c), 0.0f, "at the edge");
    ExpectNear(Vector3(), BodyVelocity(c), 0.0f, "stopped");
    // One message for the two frames: with its speed gone the body stays at the edge and does not
    // leave again.
    EXPECT_EQ(1, oLog.CountContaining("left the world"));
}

TEST_F(DynamicsTest, AnObjectWhosePlacementIsNotFiniteLeavesItsBodyAlone)
{
    DYNController* c = NewSphere(Vector3(0, 5, 0));
    // Builds the body first, so that a sound position exists for the bad placement to spoil.
    Frame(kStep);
    // A quaternion of length zero is no rotation and cannot be normalised, and the NaN set next
    // spoils the position as well. The body keeps its last finite state.
    c->GetOwner()->GetTransform().SetRotation(Quaternion(0, 0, 0, 0), Transform::kSpaceGlobal);
    c->GetOwner()->GetTransform().SetTranslation(Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0),
                                                 Transform::kSpaceGlobal);
    Frames(2, kStep);
    EXPECT_TRUE(std::isfinite(BodyPosition(c).x));
}

} // namespace

namespace
{

TEST_F(DynamicsTest, TheScenesFrameStepsItsBodiesUnlessPaused)
{
    DYNController* c = NewSphere(Vector3(0, 10, 0));
    // Half a second of free fall is 0.5 * 9.81 * 0.25, about 1.2 units, which brings the sphere
    // from 10 to below 9.
    for (uint32 i = 1; i <= 30; i++) pScene->RunOneFrame(1.0f / 60.0f, i);
    ASSERT_NE(nullptr, c->GetBody());
    const float y = BodyPosition(c).y;
    EXPECT_LT(y, 9.0f) << "half a second of falling";
    // The object may trail its body by up to one step. At about 4.9 units a second that is 0.04,
    // inside the tolerance.
    EXPECT_NEAR(y, Position(c).y, 0.05f) << "the object follows";

    pScene->SetPaused(true);
    // The frame numbers carry on from the first loop, so these count as new frames and it is the
    // pause that stops the steps.
    for (uint32 i = 31; i <= 40; i++) pScene->RunOneFrame(1.0f / 60.0f, i);
    // Compared for exact equality, since even one step would move the falling body.
    EXPECT_EQ(y, BodyPosition(c).y) << "a paused scene steps no physics";
}

} // namespace

//------------------------------------------------------------------------------
// Idle is sleep: it never turns dynamics off
//------------------------------------------------------------------------------
namespace
{

class DynamicsIdleTest : public DynamicsTest
{
public:
    // Public, so the lambdas in the table can step the scene; they are not members and cannot
    // reach the inherited Frames.
    void Step(int n) { Frames(n, kStep); }
};

struct IdleCase
{
    const char* pName;
    // Where the sphere starts: resting on the plane (0.5) or above it.
    float fHeight;
    // What happens to it before half a second without a push.
    std::function<void(DynamicsIdleTest&, DYNController*)> fnBefore;
    // Then pushed up, or left to fall.
    bool bImpulse;
};

// For each case a sphere is brought to a standstill in its own way, given half a second, then
// switched on and given a new mass. After that it has to move again, by an impulse or by falling,
// which it could not do if being idle had made the body kinematic.
TEST_F(DynamicsIdleTest, IdleBodiesStayDynamicAndWakeWhenPushedOrSwitchedOn)
{
    AddGround();
    const IdleCase aCases[] = {
        {"built with dynamics off, switched on later", 5.0f,
         [](DynamicsIdleTest&, DYNController* c) { c->EnableDynamics(false); }, false},
        {"dynamics on, off, then on again", 5.0f,
         [](DynamicsIdleTest& t, DYNController* c) {
             // Ten steps first, so there is a moving body to switch off, unlike the case above
             // where none has been built yet.
             t.Step(10);
             c->EnableDynamics(false);
         },
         false},
        {"put to sleep, then given a mass", 0.5f, [](DynamicsIdleTest&, DYNController* c) { c->SetIdle(true); },
         true},
        // The library lets only a body that touches something fall asleep.
        {"asleep by the library's auto idle, then given a mass", 0.5f,
         [](DynamicsIdleTest&, DYNController* c) { c->EnableAutoIdle(true); }, true},
    };
    for (const IdleCase& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        // With a radius of 0.5, a start at height 0.5 touches the plane and one at 5 hangs free.
        DYNController* c = NewSphere(Vector3(20, o.fHeight, 0), 0.5f, 2.0f);
        o.fnBefore(*this, c);
        Step(60);
        ASSERT_NE(nullptr, c->GetBody());
        // Applies to the automatic case alone, and makes sure that the sphere really was asleep
        // before the wake-up is tested.
        if (c->GetBodyFlags() & DYNController::kBodyAutoIdle)
        {
            EXPECT_TRUE(c->IsIdle()) << "at rest long enough for the library to put it to sleep";
        }
        const float fHeight = BodyPosition(c).y;
        // Called in the cases where dynamics were on all along too: there it must do no harm, and
        // the new mass must not leave the body kinematic.
        c->EnableDynamics(true);
        c->SetMass(3.0f);
        if (o.bImpulse) c->AddLinearImpulse(Vector3(0, 3.0f, 0));
        Step(1);
        EXPECT_EQ(0, dBodyIsKinematic(c->GetBody())) << "idle or switched on, the body stays dynamic";
        if (o.bImpulse)
        {
            // 3 / 3 is a speed of 1, and a step of gravity takes off 9.81 / 120, about 0.08,
            // leaving 0.92.
            EXPECT_NEAR(1.0f, BodyVelocity(c).y, 0.1f) << "an impulse of 3 on a mass of 3, less a step of gravity";
        }
        else
        {
            Step(60);
            // About half a second of falling covers more than 1.2 units, so 0.5 leaves a wide
            // margin.
            EXPECT_LT(BodyPosition(c).y, fHeight - 0.5f) << "it falls";
        }
        EXPECT_FALSE(c->IsIdle());
        pScene->RemoveObject(c->GetOwner(), true);
    }
}

} // namespace
