// The dynamics package's bodies and motion called through their slots from a
// compiled test model, with the results read back from the physics library
// after the scene's fixed steps: bodies of each shape, rebuilt or kept, the
// composite body, infinite mass, the clamps, forces, impulses, velocities and
// damping in each space against hand computation, speed limits, the guard
// box, sleeping, collision bits, the failure results, and a seeded run of
// values the library would abort on or spread as NaN.
#include "EngineCore/HighLevel/AI/API/DynamicsBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace Torvane::EngineCore;
using QelTest::ScriptValue;
using QelTest::GameSupport::GameLog;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// NaN fails ordered comparisons, so a check written as "refuse when the value is at or below 0"
// lets it pass. The tests therefore feed it in beside the infinities instead of taking one for the
// other.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using DynamicsBindingsTest = QelTest::DynamicsBindingTest;

// Each case builds its body on a fresh object, reads the type through the slot before any step,
// then takes one step and asks the library for the geom. The two readings differ in source: the
// first is what the binding stored, the second what reached the library.
TEST_F(DynamicsBindingsTest, BodiesOfEachShapeAreBuiltWithTheirSizes)
{
    struct Case
    {
        const char* pWhat;
        uint32 iSlot;
        // The script arguments that follow the object handle. For a capsule they are radius,
        // length and an axis number: 0 for x, 1 for y, and 2 or the unknown 7 for z.
        std::vector<In> aSize;
        const char* pType;
        int iClass;
        Vector3 oSize;  // radius; box sides; capsule radius and length
        Vector3 oAxis;  // a capsule's axis in global space
    };
    // The sizes cover the sign rule as well as the shapes: a box of 1, -2, 3 must come out as 1,
    // 2, 3. A capsule may have length 0, although a radius of 0 is refused in the next test.
    const Case aCases[] = {
        {"sphere, negative radius taken positive", Slot::dynamics_createSphereBody, {-0.5f}, "1", dSphereClass,
         Vector3(0.5f, 0, 0), Vector3()},
        {"box", Slot::dynamics_createBoxBody, {1, -2, 3}, "2", dBoxClass, Vector3(1, 2, 3), Vector3()},
        {"capsule along x", Slot::dynamics_createCapsuleBody, {0.5f, 2, 0}, "3", dCapsuleClass, Vector3(0.5f, 2, 0),
         Vector3(1, 0, 0)},
        {"capsule along y", Slot::dynamics_createCapsuleBody, {0.25f, 1, 1}, "3", dCapsuleClass,
         Vector3(0.25f, 1, 0), Vector3(0, 1, 0)},
        {"capsule of axis 7: along z", Slot::dynamics_createCapsuleBody, {0.5f, 1, 7}, "3", dCapsuleClass,
         Vector3(0.5f, 1, 0), Vector3(0, 0, 1)},
        {"capsule of length 0", Slot::dynamics_createCapsuleBody, {0.5f, 0, 2}, "3", dCapsuleClass,
         Vector3(0.5f, 0, 0), Vector3(0, 0, 1)},
    };
    float x = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The objects stand 10 units apart, while the widest body here spans 3 units, so no case
        // can touch its neighbour and disturb the reading.
        Object* p = Plain(Vector3(x += 10, 0, 0));
        std::vector<In> a{p};
        a.insert(a.end(), c.aSize.begin(), c.aSize.end());
        EXPECT_EQ("true", Call(c.iSlot, a, 1));
        EXPECT_EQ(c.pType, Call(Slot::dynamics_getBodyType, {p}, 1)) << "at once, before any step";
        Frame(kStep);
        // This must stop the test when it fails, because the geom calls below would dereference a
        // null body.
        ASSERT_NE(nullptr, Body(p));
        dGeomID g = dBodyGetFirstGeom(Body(p));
        ASSERT_EQ(c.iClass, dGeomGetClass(g));
        if (c.iClass == dSphereClass)
        {
            EXPECT_FLOAT_EQ(c.oSize.x, (float)dGeomSphereGetRadius(g));
        }
        if (c.iClass == dBoxClass)
        {
            dVector3 v;
            dGeomBoxGetLengths(g, v);
            ExpectNear(c.oSize, ToVector(v), 1e-6f);
        }
        if (c.iClass == dCapsuleClass)
        {
            dReal r = 0, l = 0;
            // The library's capsule length is that of the cylinder alone, without the two half
            // spheres. The case with radius 0.5 and length 2 is thus 3 units long from tip to tip,
            // and length 0 leaves a ball.
            dGeomCapsuleGetParams(g, &r, &l);
            EXPECT_FLOAT_EQ(c.oSize.x, (float)r);
            EXPECT_FLOAT_EQ(c.oSize.y, (float)l);
            // The library's capsule lies along the geom's z axis.
            const dReal* m = dGeomGetRotation(g);
            // The rotation is a matrix of three rows with four entries each, so entries 2, 6 and
            // 10 form its third column, the geom's z axis in global space. The signs are dropped
            // because a capsule is the same when turned end for end.
            ExpectNear(c.oAxis, Vector3(std::fabs((float)m[2]), std::fabs((float)m[6]), std::fabs((float)m[10])),
                       1e-5f, "axis");
        }
    }
}

// A sphere of radius 1 is made first so that a refusal has something to spoil. Each refused
// creation, of the same shape or another, must answer false, warn once and leave that sphere with
// its type and radius.
TEST_F(DynamicsBindingsTest, SizesABodyCannotHaveAreRefusedWithAWarning)
{
    GameLog oLog;
    Object* p = Plain(Vector3());
    ASSERT_EQ("true", Call(Slot::dynamics_createSphereBody, {p, 1}, 1));
    struct Case
    {
        uint32 iSlot;
        std::vector<In> aSize;
    };
    // The bad value moves through the argument positions, so a check that looked only at the first
    // size would be caught. Negative sizes are absent because they are accepted and made positive;
    // only zero, NaN and the infinities are refused here.
    const Case aCases[] = {
        {Slot::dynamics_createSphereBody, {0}},         {Slot::dynamics_createSphereBody, {kNaN}},
        {Slot::dynamics_createSphereBody, {-kInf}},     {Slot::dynamics_createBoxBody, {1, 0, 1}},
        {Slot::dynamics_createBoxBody, {kInf, 1, 1}},   {Slot::dynamics_createBoxBody, {1, 1, kNaN}},
        {Slot::dynamics_createCapsuleBody, {0, 1, 0}},  {Slot::dynamics_createCapsuleBody, {1, kNaN, 0}},
        {Slot::dynamics_createCapsuleBody, {kInf, 1, 2}},
    };
    for (const Case& c : aCases)
    {
        std::vector<In> a{p};
        a.insert(a.end(), c.aSize.begin(), c.aSize.end());
        // Clearing the log before each call makes the count below belong to this call alone, so a
        // missing warning and a doubled one both fail.
        oLog.Clear();
        EXPECT_EQ("false", Call(c.iSlot, a, 1)) << c.iSlot;
        EXPECT_EQ(1, oLog.CountContaining("Refused dynamics")) << c.iSlot;
        EXPECT_EQ("1", Call(Slot::dynamics_getBodyType, {p}, 1)) << "the sphere stays";
    }
    Frame(kStep);
    ASSERT_NE(nullptr, Body(p));
    // Exact comparison is fair here: 1 has the same value as a float and as a double, so the
    // conversion on the way to the library loses nothing.
    EXPECT_EQ(1.0, dGeomSphereGetRadius(dBodyGetFirstGeom(Body(p))));

    // Handles that do not resolve make nothing.
    EXPECT_EQ("false", Call(Slot::dynamics_createSphereBody, {ScriptValue(), 1}, 1));
    EXPECT_EQ("false", Call(Slot::dynamics_createBoxBody, {ScriptValue(), 1, 1, 1}, 1));
    EXPECT_EQ("false", Call(Slot::dynamics_createCapsuleBody, {ScriptValue(), 1, 1, 1}, 1));
    EXPECT_EQ("false", Call(Slot::dynamics_createCompositeBody, {ScriptValue()}, 1));
}

// Asking for the shape and size a body already has must be a cheap no-op that keeps its joints.
// Any other size builds a new body, and a joint cannot outlive the body it was attached to.
TEST_F(DynamicsBindingsTest, TheSameShapeKeepsItsBodyAndJointsAnotherRebuildsWithoutThem)
{
    NoGravity();
    Object* p = Sphere(Vector3(0, 0, 0));
    Object* q = Sphere(Vector3(3, 0, 0));
    ASSERT_EQ("true", Call(Slot::dynamics_createBallJoint, {p, q, "j"}, 1));
    Frame(kStep);
    ASSERT_NE(nullptr, Joint(p, "j"));
    struct Step
    {
        const char* pWhat;
        uint32 iSlot;
        std::vector<In> aSize;
        uint32 iJoints;
        double fRadius;
    };
    // The rows run in order on one object. The joint lives through the first, goes with the second
    // and is not made again, so the third expects 0 joints too. Its -0.75 differs from the stored
    // 0.75 when compared, yet the radius ends at 0.75 again.
    const Step aSteps[] = {
        {"the same radius", Slot::dynamics_createSphereBody, {0.5f}, 1, 0.5},
        {"another radius", Slot::dynamics_createSphereBody, {0.75f}, 0, 0.75},
        {"its negative: compared before the sign goes", Slot::dynamics_createSphereBody, {-0.75f}, 0, 0.75},
    };
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(s.pWhat);
        std::vector<In> a{p};
        a.insert(a.end(), s.aSize.begin(), s.aSize.end());
        EXPECT_EQ("true", Call(s.iSlot, a, 1));
        // The joint count is read before the step, so it shows what the creation call itself did
        // to the controller and not something the simulation did later.
        EXPECT_EQ(s.iJoints, C(p)->GetJointCount());
        Frame(kStep);
        ASSERT_NE(nullptr, Body(p));
        EXPECT_EQ(s.fRadius, dGeomSphereGetRadius(dBodyGetFirstGeom(Body(p))));
    }
}

// The required order is create, add geoms, finalize. The test first walks through the calls that
// come too early, each of which must answer false, and then builds a body whose centre of mass can
// be worked out by hand.
TEST_F(DynamicsBindingsTest, ACompositeBodyIsMadeInThreeStepsCentredOnItsGeomsMass)
{
    Object* p = Plain(Vector3(0, 0, 0));
    EXPECT_EQ("false", Call(Slot::dynamics_addCompositeBodyBoxGeometry, {p, 1, 1, 1, 0, 0, 0}, 1))
        << "no controller yet";
    // With a sphere body the object now has a controller, so the next refusal comes from the kind
    // of body and not from the missing controller as above.
    ASSERT_EQ("true", Call(Slot::dynamics_createSphereBody, {p, 1}, 1));
    EXPECT_EQ("false", Call(Slot::dynamics_addCompositeBodyBoxGeometry, {p, 1, 1, 1, 0, 0, 0}, 1))
        << "not a composite";
    EXPECT_EQ("true", Call(Slot::dynamics_createCompositeBody, {p}, 1));
    EXPECT_EQ("4", Call(Slot::dynamics_getBodyType, {p}, 1));
    EXPECT_EQ("false", Call(Slot::dynamics_finalizeCompositeBody, {p}, 1)) << "no geom yet";
    // The sizes come first and the position last. The radius of -1 counts as 1, which is why the
    // mass worked out below uses a unit sphere.
    EXPECT_EQ("true", Call(Slot::dynamics_addCompositeBodySphereGeometry, {p, -1, 1, 0, 0}, 1));
    EXPECT_EQ("true", Call(Slot::dynamics_addCompositeBodyBoxGeometry, {p, 1, 1, 1, -1, 0, 0}, 1));
    EXPECT_EQ("true", Call(Slot::dynamics_addCompositeBodyCapsuleGeometry, {p, 0.5f, 1, 1, 0, 5, 0}, 1));
    // A zero radius, a position that is NaN, and one that is finite but far too large. The refused
    // geoms must not undo those already added: the body still finalizes, and the count below is
    // still 3.
    for (const std::vector<In>& a : std::vector<std::vector<In>>{{p, 0, 1, 0, 0},
                                                                 {p, 1, kNaN, 0, 0},
                                                                 {p, 1, 1e30f, 0, 0}})
        EXPECT_EQ("false", Call(Slot::dynamics_addCompositeBodySphereGeometry, a, 1)) << "a refused geom";
    EXPECT_EQ("false", Call(Slot::dynamics_addCompositeBodyBoxGeometry, {p, 1, 0, 1, 0, 0, 0}, 1));
    EXPECT_EQ("true", Call(Slot::dynamics_finalizeCompositeBody, {p}, 1));
    Call(Slot::dynamics_setMass, {p, 10});
    Frame(kStep);
    ASSERT_NE(nullptr, Body(p));
    int iGeoms = 0;
    // The library keeps a body's geoms as a linked list, so they have to be walked to be counted.
    for (dGeomID g = dBodyGetFirstGeom(Body(p)); g; g = dBodyGetNextGeom(g)) iGeoms++;
    EXPECT_EQ(3, iGeoms);
    // Density 1: the unit sphere at +x, the unit box at -x, the capsule
    // (a cylinder of radius 0.5 and length 1 with two half spheres) at +5 y.
    const float fSphere = 4.18879f, fBox = 1.0f, fCapsule = 3.14159265f * 0.25f * (1.0f + 4.0f / 3.0f * 0.5f);
    const float fTotal = fSphere + fBox + fCapsule;
    // The masses are about 4.189, 1 and 1.309, together 6.498. The centre is then (4.189 - 1) /
    // 6.498 = 0.491 on x and 5 * 1.309 / 6.498 = 1.007 on y. Setting the mass to 10 scales all
    // parts alike and so leaves this point where it is.
    ExpectNear(Vector3((fSphere - fBox) / fTotal, 5.0f * fCapsule / fTotal, 0), Where(p), 1e-4f, "centre of mass");
    dMass m;
    dBodyGetMass(Body(p), &m);
    EXPECT_NEAR(10.0, m.mass, 1e-4) << "rescaled to the stored mass";
    // The body's origin is its centre of mass, about half a unit along x and one along y from the
    // object. The object's own position must not follow that shift.
    EXPECT_EQ(Vector3(0, 0, 0), p->GetTransform().GetTranslation(Transform::kSpaceGlobal)) << "the object stays";
}

// One object goes through the whole test, so each block starts from what the last one left: mass
// 3, then kinematic, then mass 5, which the refused masses must preserve. The surface values and
// the damping follow on the same body.
TEST_F(DynamicsBindingsTest, TheLargestFloatMakesABodyKinematicAndOtherMassesAreClampedOrRefused)
{
    GameLog oLog;
    Object* p = Sphere(Vector3(0, 5, 0), 0.5f, 3.0f);
    // FLT_MAX is the script's way to say infinite mass. It switches the body to kinematic and is
    // not stored, so the 3 given at creation can still be read.
    Call(Slot::dynamics_setMass, {p, FLT_MAX});
    EXPECT_EQ("true", Call(Slot::dynamics_isKinematic, {p}, 1));
    EXPECT_EQ("3", Call(Slot::dynamics_getMass, {p}, 1)) << "the stored mass stays";
    Frames(10, kStep);
    EXPECT_TRUE(dBodyIsKinematic(Body(p)));
    // Exact equality holds because a kinematic body ignores forces and this one has no velocity,
    // so ten steps add nothing to its position.
    EXPECT_EQ(Vector3(0, 5, 0), Where(p)) << "gravity moves no kinematic body";

    // An ordinary mass also ends the kinematic state, without a call to setKinematic. The
    // binding's answer changes at once; the library's body is checked after the next step.
    Call(Slot::dynamics_setMass, {p, 5});
    EXPECT_EQ("false", Call(Slot::dynamics_isKinematic, {p}, 1));
    EXPECT_EQ("5", Call(Slot::dynamics_getMass, {p}, 1));
    Frame(kStep);
    EXPECT_FALSE(dBodyIsKinematic(Body(p)));
    dMass m;
    dBodyGetMass(Body(p), &m);
    EXPECT_NEAR(5.0, m.mass, 1e-5);

    // Masses that are not positive or not finite: refused with a warning.
    for (float f : {0.0f, -1.0f, kNaN, kInf, -FLT_MAX})
    {
        oLog.Clear();
        // Only the positive FLT_MAX means infinite mass; its negative is refused like any other
        // negative number. The 5 read back shows that the refusal kept the old value instead of
        // clamping to 0.
        Call(Slot::dynamics_setMass, {p, f});
        EXPECT_EQ("5", Call(Slot::dynamics_getMass, {p}, 1)) << f;
        EXPECT_EQ(1, oLog.CountContaining("Refused dynamics mass")) << f;
    }
    Call(Slot::dynamics_setKinematic, {p, true});
    EXPECT_EQ("true", Call(Slot::dynamics_isKinematic, {p}, 1));
    // The refusal has to come before the kinematic state is cleared. Otherwise a bad mass would
    // set a body moving that the script had pinned.
    Call(Slot::dynamics_setMass, {p, -2});
    EXPECT_EQ("true", Call(Slot::dynamics_isKinematic, {p}, 1)) << "a refused mass leaves it kinematic";
    Call(Slot::dynamics_setKinematic, {p, false});
    EXPECT_EQ("false", Call(Slot::dynamics_isKinematic, {p}, 1));

    // A setter and the getter that reads it back, by slot number, with the value given and the
    // text expected. Results are compared as text, the form in which the call helper returns them.
    struct Clamp
    {
        uint32 iSet, iGet;
        float fValue;
        const char* pRead;
    };
    // The order of the rows matters, since each reads what the ones before it stored. A negative
    // value becomes 0, a good value is kept, and a NaN or an infinity then leaves that good value
    // alone, so 0.5 is still read after the NaN.
    const Clamp aClamps[] = {
        {Slot::dynamics_setFriction, Slot::dynamics_getFriction, -2, "0"},
        {Slot::dynamics_setFriction, Slot::dynamics_getFriction, 0.5f, "0.5"},
        {Slot::dynamics_setFriction, Slot::dynamics_getFriction, kNaN, "0.5"},
        {Slot::dynamics_setBounce, Slot::dynamics_getBounce, -1, "0"},
        {Slot::dynamics_setBounce, Slot::dynamics_getBounce, 0.25f, "0.25"},
        {Slot::dynamics_setBounce, Slot::dynamics_getBounce, kInf, "0.25"},
        {Slot::dynamics_setBounceThreshold, Slot::dynamics_getBounceThreshold, -1, "0"},
        {Slot::dynamics_setBounceThreshold, Slot::dynamics_getBounceThreshold, 2, "2"},
    };
    for (const Clamp& c : aClamps)
    {
        Call(c.iSet, {p, c.fValue});
        EXPECT_EQ(c.pRead, Call(c.iGet, {p}, 1)) << c.iSet << " " << c.fValue;
    }
    // The speed limits' setters have slots, their getters and the softness
    // pair are exported by name only.
    const struct
    {
        // Wrapping the setter in a function lets one loop serve both routes: the softness setter
        // is called directly, the speed limits through their slots.
        std::function<void(Object*, float)> fSet;
        Binding fGet;
        float fValue;
        const char* pRead;
    } aNamed[] = {
        {[&](Object* o, float f) { Direct(QelX_AIScriptAPI_dynamics_setSoftness, {o, f}); },
         QelX_AIScriptAPI_dynamics_getSoftness, -1, "0"},
        {[&](Object* o, float f) { Direct(QelX_AIScriptAPI_dynamics_setSoftness, {o, f}); },
         QelX_AIScriptAPI_dynamics_getSoftness, 0.125f, "0.125"},
        {[&](Object* o, float f) { Call(Slot::dynamics_setLinearSpeedLimit, {o, f}); },
         QelX_AIScriptAPI_dynamics_getLinearSpeedLimit, -4, "0"},
        {[&](Object* o, float f) { Call(Slot::dynamics_setLinearSpeedLimit, {o, f}); },
         QelX_AIScriptAPI_dynamics_getLinearSpeedLimit, 12, "12"},
        {[&](Object* o, float f) { Call(Slot::dynamics_setAngularSpeedLimit, {o, f}); },
         QelX_AIScriptAPI_dynamics_getAngularSpeedLimit, -4, "0"},
        {[&](Object* o, float f) { Call(Slot::dynamics_setAngularSpeedLimit, {o, f}); },
         QelX_AIScriptAPI_dynamics_getAngularSpeedLimit, 3, "3"},
    };
    for (const auto& c : aNamed)
    {
        c.fSet(p, c.fValue);
        EXPECT_EQ(c.pRead, Direct(c.fGet, {p}, 1)) << c.fValue;
    }
    Call(Slot::dynamics_setLinearDamping, {p, 0.5f});
    EXPECT_EQ("0.5 0.5 0.5", Call(Slot::dynamics_getLinearDamping, {p}, 3));
    // The components are judged one by one: the negative y and the NaN z come out as 0 without
    // costing x its 1.
    Call(Slot::dynamics_setAngularDampingEx, {p, 1, -2, kNaN});
    EXPECT_EQ("1 0 0", Call(Slot::dynamics_getAngularDamping, {p}, 3));
    Call(Slot::dynamics_setOffset, {p, 1, 2, 3});
    EXPECT_EQ("1 2 3", Call(Slot::dynamics_getOffset, {p}, 3));
    // The infinite x must leave the stored offset as it was, so the 1 from the call before is
    // still read.
    Call(Slot::dynamics_setOffset, {p, kInf, 2, 3});
    EXPECT_EQ("1 2 3", Call(Slot::dynamics_getOffset, {p}, 3)) << "an offset that is not finite is refused";
}

// One fixed step of 1/120 s without gravity or damping on a sphere of mass 2
// and radius 0.5 (moment of inertia 0.2), turned a quarter about y: the
// velocities the library reached against the hand-computed ones.
TEST_F(DynamicsBindingsTest, ForcesImpulsesAndVelocitiesInEachSpaceGiveTheVelocitiesOfOneStep)
{
    NoGravity();
    // A solid sphere's moment of inertia is 2/5 of mass times radius squared, 0.4 * 2 * 0.25. It
    // is equal about all axes, so a torque changes the spin along the torque's own axis only and
    // the expected values need no further terms.
    const float dt = kStep, m = 2.0f, I = 0.4f * m * 0.25f;
    // The quarter turn puts the object's z axis along the global x axis. With no rotation local
    // and global results would agree, and a mixed-up space would go unnoticed.
    const Quaternion q = About(Vector3(0, 1, 0), 90);
    struct Case
    {
        const char* pWhat;
        // What the script does to the sphere before the single step. The fixture is passed in
        // because the actions are built before the loop runs them.
        std::function<void(DynamicsBindingsTest&, Object*)> fAct;
        // In the object's local frame (l) or global (g).
        Vector3 oLinear;
        bool bLinearLocal;
        Vector3 oAngular;
        bool bAngularLocal;
    };
    // Builds an action that calls one slot with a vector and a space number: 0 for global, 1 for
    // parent, 2 for local. It captures by value because the slot, vector and space are parameters
    // that are gone by the time the action runs.
    auto Do = [](uint32 iSlot, Vector3 v, int iSpace) {
        return [=](DynamicsBindingsTest& t, Object* p) { t.Call(iSlot, {p, v.x, v.y, v.z, iSpace}); };
    };
    // A force acts for one step, so it gives force * dt / m: 3 on a mass of 2 gives 3 / 120 / 2 =
    // 0.0125. An impulse has no time in it: 3 / 2 = 1.5 straight away, and an angular impulse of 1
    // gives 1 / 0.2 = 5.
    const Case aCases[] = {
        {"a local force", Do(Slot::dynamics_addForce, Vector3(0, 0, 1), 2), Vector3(0, 0, dt / m), true, Vector3(), false},
        {"a global force", Do(Slot::dynamics_addForce, Vector3(3, 0, 0), 0), Vector3(3 * dt / m, 0, 0), false, Vector3(),
         false},
        {"a parent-space force (no parent: global)", Do(Slot::dynamics_addForce, Vector3(0, 4, 0), 1),
         Vector3(0, 4 * dt / m, 0), false, Vector3(), false},
        {"a local impulse", Do(Slot::dynamics_addLinearImpulse, Vector3(0, 0, 3), 2), Vector3(0, 0, 1.5f), true,
         Vector3(), false},
        {"a global impulse", Do(Slot::dynamics_addLinearImpulse, Vector3(0, 2, 0), 0), Vector3(0, 1, 0), false,
         Vector3(), false},
        {"a local velocity", Do(Slot::dynamics_setLinearVelocity, Vector3(1, 2, 3), 2), Vector3(1, 2, 3), true,
         Vector3(), false},
        {"a global torque", Do(Slot::dynamics_addTorque, Vector3(0, 1, 0), 0), Vector3(), false,
         Vector3(0, dt / I, 0), false},
        {"a local angular impulse", Do(Slot::dynamics_addAngularImpulse, Vector3(0, 0, 1), 2), Vector3(), false,
         Vector3(0, 0, 1 / I), true},
        {"a local angular velocity", Do(Slot::dynamics_setAngularVelocity, Vector3(1, 0, 0), 2), Vector3(), false,
         Vector3(1, 0, 0), true},
        {"linear damping 0.5",
         [](DynamicsBindingsTest& t, Object* p) {
             // Damping takes the share dt * damping off the velocity in a step: 4 * (1 - 0.5 /
             // 120) is about 3.983.
             t.Call(Slot::dynamics_setLinearDamping, {p, 0.5f});
             t.Call(Slot::dynamics_setLinearVelocity, {p, 4, 0, 0, 0});
         },
         Vector3(4 * (1 - dt * 0.5f), 0, 0), false, Vector3(), false},
        {"angular damping 2 on y only",
         [](DynamicsBindingsTest& t, Object* p) {
             // Only y is damped: 3 * (1 - 2 / 120) = 2.95, while the spin of 1 about z must come
             // through whole.
             t.Call(Slot::dynamics_setAngularDampingEx, {p, 0, 2, 0});
             t.Call(Slot::dynamics_setAngularVelocity, {p, 0, 3, 1, 0});
         },
         Vector3(), false, Vector3(0, 3 * (1 - dt * 2), 1), false},
        {"forces while dynamics are off: nothing",
         [](DynamicsBindingsTest& t, Object* p) {
             // Dynamics go off before the force is added, so the force must not be kept for the
             // step. The body itself still exists, as the check after the step demands.
             t.Call(Slot::dynamics_enableDynamics, {p, false});
             t.Call(Slot::dynamics_addForce, {p, 5, 5, 5, 0});
         },
         Vector3(), false, Vector3(), false},
    };
    float x = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // Each case gets a sphere of its own, so damping or switched-off dynamics cannot leak into
        // the next one, and the spacing of 5 keeps the spheres from touching.
        Object* p = Sphere(Vector3(x += 5, 0, 0), 0.5f, m, q);
        c.fAct(*this, p);
        Frame(kStep);
        ASSERT_NE(nullptr, Body(p));
        Vector3 oLinear = c.oLinear, oAngular = c.oAngular;
        // Velocities are directions, so only the object's rotation is applied to the expected
        // value. Reading the transform after the step does no harm: the cases with a local linear
        // velocity do not spin, and those with a local spin turn about the very axis being
        // converted.
        if (c.bLinearLocal) p->GetTransform().LocalToGlobal(oLinear, false, true, false, false);
        if (c.bAngularLocal) p->GetTransform().LocalToGlobal(oAngular, false, true, false, false);
        ExpectNear(oLinear, LinearVelocity(p), 1e-5f, "linear velocity");
        ExpectNear(oAngular, AngularVelocity(p), 1e-4f, "angular velocity");
        if (c.bLinearLocal)
        {
            char a[64];
            snprintf(a, sizeof(a), "%g %g %g", c.oLinear.x, c.oLinear.y, c.oLinear.z);
            float r[3];
            // The three results arrive as one text separated by spaces. Parsing them back allows a
            // tolerance, which a comparison of texts would not.
            sscanf(Call(Slot::dynamics_getLinearVelocity, {p, 2}, 3).c_str(), "%f %f %f", &r[0], &r[1], &r[2]);
            ExpectNear(c.oLinear, Vector3(r[0], r[1], r[2]), 1e-5f, "read back in local space");
        }
    }
}

// Three parts on separate spheres. The first two work without gravity so that the velocities set
// are the only motion; the last turns gravity back on because sleep needs a resting contact.
TEST_F(DynamicsBindingsTest, SpeedLimitsTheGuardBoxAndSleepingActOnTheLibrarysBody)
{
    NoGravity();
    Object* a = Sphere(Vector3(0, 0, 0));
    Call(Slot::dynamics_setLinearSpeedLimit, {a, 2});
    // The speed of (6, 8, 0) is 10, five times the limit of 2. Scaling the whole vector by 0.2
    // gives (1.2, 1.6, 0), whereas clamping each component would give (2, 2, 0) and bend the path.
    Call(Slot::dynamics_setLinearVelocity, {a, 6, 8, 0, 0});
    Call(Slot::dynamics_setAngularSpeedLimit, {a, 1});
    Call(Slot::dynamics_setAngularVelocity, {a, 0, 5, 0, 0});
    Frame(kStep);
    EXPECT_NEAR(2.0f, LinearVelocity(a).GetLength(), 1e-5f);
    ExpectNear(Vector3(1.2f, 1.6f, 0), LinearVelocity(a), 1e-5f, "the direction kept");
    EXPECT_NEAR(1.0f, AngularVelocity(a).GetLength(), 1e-5f);
    EXPECT_EQ("2", Call(Slot::dynamics_getLinearSpeed, {a}, 1)) << "read back after the step";

    Object* b = Sphere(Vector3(10, 0, 0));
    // The corners are given as the minimum and then the maximum, in global space, and what is held
    // inside is the body's centre and not its surface.
    Call(Slot::dynamics_setGuardBox, {b, 9, -1, -1, 11, 1, 1});
    Call(Slot::dynamics_enableGuardBox, {b, true});
    // In one step of 1/120 s this would move the centre by 2 on x and 0.5 on y, to (12, 0.5). The
    // box ends at x = 11, so x is held there, while y stays within its range and moves freely.
    Call(Slot::dynamics_setLinearVelocity, {b, 240, 60, 0, 0});
    Frame(kStep);
    ExpectNear(Vector3(11, 0.5f, 0), Where(b), 1e-5f, "held on the box's face");
    // Only the component that runs into the face is removed, and it is set to exactly zero. The
    // sideways 60 on y must survive, so the body slides along the face.
    EXPECT_EQ(0.0f, LinearVelocity(b).x) << "the velocity into the face is gone";
    EXPECT_NEAR(60.0f, LinearVelocity(b).y, 1e-4f);

    // The library lets only a body that touches something fall asleep: a
    // sphere resting on the ground, under gravity again.
    Manager()->SetGlobalGravity(Vector3(0, -9.81f, 0));
    AddGround();
    // At radius 0.5 and height 0.5 the sphere starts in contact with the ground, so the time at
    // rest runs from the start instead of after a fall.
    Object* c = Sphere(Vector3(20, 0.5f, 0));
    Call(Slot::dynamics_enableAutoIdle, {c, true});
    Call(Slot::dynamics_setAutoIdleTime, {c, 0.25f});
    // The idle time of 0.25 s lies between the two readings: 24 steps make 0.2 s, and the 12
    // further ones bring it to 0.3 s.
    Frames(24, kStep);
    EXPECT_EQ("false", Call(Slot::dynamics_isIdle, {c}, 1)) << "0.2 s at rest";
    EXPECT_TRUE(dBodyIsEnabled(Body(c)));
    Frames(12, kStep);
    EXPECT_EQ("true", Call(Slot::dynamics_isIdle, {c}, 1)) << "0.3 s at rest";
    EXPECT_FALSE(dBodyIsEnabled(Body(c)));
    // Waking comes first and motion second. The velocity of 1 gives the sphere something to do, so
    // it is not merely a resting body that has just been woken.
    Call(Slot::dynamics_setIdle, {c, false});
    Call(Slot::dynamics_setLinearVelocity, {c, 1, 0, 0, 0});
    Frame(kStep);
    EXPECT_TRUE(dBodyIsEnabled(Body(c))) << "woken";
    EXPECT_EQ("false", Call(Slot::dynamics_isIdle, {c}, 1));
}

// A pair touches when either body's category shares a bit with the other's mask; one direction is
// enough. In the second case A's category 2 misses B's mask 1, but B's category 1 meets A's mask
// 1, so they still collide.
TEST_F(DynamicsBindingsTest, CategoryAndMaskBitsDecideWhichPairsTouch)
{
    NoGravity();
    struct Case
    {
        const char* pWhat;
        // Bits set on (true) or cleared from the defaults (category 1, mask 1).
        std::vector<std::pair<int, bool>> aCategoryA, aMaskA, aCategoryB, aMaskB;
        bool bTouch;
    };
    // "Category 2" is the value of bit 1. Bit 20 is ignored, so after bit 0 is cleared A has no
    // bits left and touches nothing. Bit 257 wraps at 256 and lands on bit 1, which makes the last
    // case equal to the fourth.
    const Case aCases[] = {
        {"the defaults", {}, {}, {}, {}, true},
        {"A in category 2 only, both masks 1: B's category meets A's mask", {{0, false}, {1, true}}, {}, {}, {}, true},
        {"A in category 2 and masking 2 only", {{0, false}, {1, true}}, {{0, false}, {1, true}}, {}, {}, false},
        {"then B masking 2 too", {{0, false}, {1, true}}, {{0, false}, {1, true}}, {}, {{1, true}}, true},
        {"bit 20 is no bit", {{0, false}, {20, true}}, {{0, false}, {20, true}}, {}, {}, false},
        {"bit 257 is bit 1", {{0, false}, {257, true}}, {{0, false}, {257, true}}, {}, {{257, true}}, true},
    };
    float x = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Object* a = Sphere(Vector3(x += 10, 0, 0));
        // Two radii of 0.5 with centres 0.8 apart overlap by 0.2, so the pair is in contact from
        // the first step if the bits allow it.
        Object* b = Sphere(Vector3(x + 0.8f, 0, 0));
        auto Set = [&](Object* p, uint32 iSlot, const std::vector<std::pair<int, bool>>& aBits) {
            for (const auto& o : aBits) Call(iSlot, {p, o.first, o.second});
        };
        Set(a, Slot::dynamics_setCollisionCategoryBit, c.aCategoryA);
        Set(a, Slot::dynamics_setCollisionMaskBit, c.aMaskA);
        Set(b, Slot::dynamics_setCollisionCategoryBit, c.aCategoryB);
        Set(b, Slot::dynamics_setCollisionMaskBit, c.aMaskB);
        Frame(kStep);
        EXPECT_EQ(c.bTouch ? "true" : "false", std::string(std::stoi(Call(Slot::dynamics_getLastCollisionContactCount,
                                                                              {a}, 1)) > 0 ? "true" : "false"));
        // B stands on the +x side, so a contact drives A towards -x. With no gravity and no
        // velocity set, nothing else can move it, which makes this a second witness beside the
        // contact count.
        EXPECT_EQ(c.bTouch, LinearVelocity(a).x < 0.0f) << "pushed apart";
        // Moved out of each other's way for the next case.
        Call(Slot::dynamics_enableCollisions, {a, false});
        Call(Slot::dynamics_enableCollisions, {b, false});
    }
    Object* p = Plain(Vector3(-50, 0, 0));
    ASSERT_EQ("true", Call(Slot::dynamics_createSphereBody, {p, 1}, 1));
    Call(Slot::dynamics_setCollisionMaskBit, {p, 3, true});
    // The default mask 1 is kept and bit 3 adds 8, which makes 9. Setting a bit must not replace
    // the others.
    EXPECT_EQ(9, C(p)->GetCollisionMaskBits());
    EXPECT_EQ("true", Call(Slot::dynamics_getCollisionMaskBit, {p, 3}, 1));
    EXPECT_EQ("false", Call(Slot::dynamics_getCollisionMaskBit, {p, 20}, 1));
    EXPECT_EQ("true", Call(Slot::dynamics_getCollisionCategoryBit, {p, 0}, 1));
}

// Each getter must give its failure result both for an object that has no body and for a nil
// handle. The results are not uniform: a missing body counts as idle, its type is nil, and the
// speed limits read as 9999 and 999.
TEST_F(DynamicsBindingsTest, AnObjectWithoutABodyAnswersTheFailureResults)
{
    Object* p = Plain(Vector3());
    struct Case
    {
        uint32 iSlot;
        std::vector<In> aRest;
        // How many results to ask for. A failed call must still fill every one of them, so a
        // script that takes three values gets three zeros or three nils.
        int iResults;
        const char* pFailure;
    };
    const Case aCases[] = {
        {Slot::dynamics_getBodyType, {}, 1, "nil"},
        {Slot::dynamics_getOffset, {}, 3, "0 0 0"},
        {Slot::dynamics_getMass, {}, 1, "0"},
        {Slot::dynamics_isKinematic, {}, 1, "false"},
        {Slot::dynamics_getFriction, {}, 1, "0"},
        {Slot::dynamics_getBounce, {}, 1, "0"},
        {Slot::dynamics_getBounceThreshold, {}, 1, "0"},
        {Slot::dynamics_getLinearDamping, {}, 3, "0 0 0"},
        {Slot::dynamics_getAngularDamping, {}, 3, "0 0 0"},
        {Slot::dynamics_getLinearVelocity, {0}, 3, "0 0 0"},
        {Slot::dynamics_getAngularVelocity, {2}, 3, "0 0 0"},
        {Slot::dynamics_getLinearSpeed, {}, 1, "0"},
        {Slot::dynamics_isIdle, {}, 1, "true"},
        {Slot::dynamics_getCollisionCategoryBit, {0}, 1, "false"},
        {Slot::dynamics_getCollisionMaskBit, {0}, 1, "false"},
        {Slot::dynamics_addCompositeBodySphereGeometry, {1, 0, 0, 0}, 1, "false"},
        {Slot::dynamics_finalizeCompositeBody, {}, 1, "false"},
        {Slot::dynamics_getLastCollisionTime, {}, 1, "0"},
        {Slot::dynamics_getLastCollisionContactCount, {}, 1, "0"},
        {Slot::dynamics_getLastCollisionContactPositionAt, {0}, 3, "nil nil nil"},
        {Slot::dynamics_getLastCollisionContactNormalAt, {0}, 3, "nil nil nil"},
        {Slot::dynamics_getLastCollisionContactObjectAt, {0}, 1, "nil"},
        {Slot::dynamics_createHingeJoint, {ScriptValue(), "j"}, 1, "false"},
        {Slot::dynamics_createBallJoint, {ScriptValue(), "j"}, 1, "false"},
    };
    for (const Case& c : aCases)
    {
        std::vector<In> a{p};
        a.insert(a.end(), c.aRest.begin(), c.aRest.end());
        EXPECT_EQ(c.pFailure, Call(c.iSlot, a, c.iResults)) << c.iSlot;
        // The same call again with only the handle swapped for nil, so that both failures are held
        // to the same answer.
        a[0] = In(ScriptValue());
        EXPECT_EQ(c.pFailure, Call(c.iSlot, a, c.iResults)) << c.iSlot << " with nil";
    }
    // Those exported by name only.
    const struct
    {
        Binding f;
        int iResults;
        const char* pFailure;
    } aNamed[] = {
        {QelX_AIScriptAPI_dynamics_getSoftness, 1, "0"},
        {QelX_AIScriptAPI_dynamics_getLinearSpeedLimit, 1, "9999"},
        {QelX_AIScriptAPI_dynamics_getAngularSpeedLimit, 1, "999"},
    };
    for (const auto& c : aNamed)
    {
        EXPECT_EQ(c.pFailure, Direct(c.f, {p}, c.iResults));
        EXPECT_EQ(c.pFailure, Direct(c.f, {ScriptValue()}, c.iResults));
    }
    // A setter has no result that could show a failure, so the object's flag is read instead:
    // setting a property must not make a controller as a side effect.
    Direct(QelX_AIScriptAPI_dynamics_setSoftness, {p, 1});
    EXPECT_FALSE(p->HasFlags(Object::kFlagHasDYNController)) << "only the body-creating bindings make one";
    // The centre of gravity is always the body's centre.
    EXPECT_EQ("0 0 0", Direct(QelX_AIScriptAPI_dynamics_getCenterOfGravityOffset, {}, 3));
    // The getter gives zeros whatever it is handed, even no arguments at all, and the setter
    // returns no result.
    EXPECT_EQ("0 0 0", Direct(QelX_AIScriptAPI_dynamics_getCenterOfGravityOffset, {p, 5}, 3));
    EXPECT_EQ("", Direct(QelX_AIScriptAPI_dynamics_setCenterOfGravityOffset, {}, 0));
}

// A seeded run of 10,000 values that are not numbers, infinite, zero,
// negative, huge or tiny through every setter of the package, between fixed
// steps of bodies of every shape joined by every kind of joint on the
// ground: the program does not abort and no body or object ends anywhere that
// is not a finite number.
TEST_F(DynamicsBindingsTest, TenThousandHostileValuesThroughEverySetterLeaveEveryBodyFinite)
{
    GameLog oQuiet;
    AddGround();
    std::vector<Object*> aBodies;
    for (int i = 0; i < 6; i++) aBodies.push_back(Sphere(Vector3(2.0f * i, 1.0f, 0)));
    // Bodies 1, 2 and 3 become a box, a capsule and a composite; 0, 4 and 5 remain spheres.
    Call(Slot::dynamics_createBoxBody, {aBodies[1], 1, 0.5f, 2}, 1);
    Call(Slot::dynamics_createCapsuleBody, {aBodies[2], 0.3f, 1, 0}, 1);
    Call(Slot::dynamics_createCompositeBody, {aBodies[3]}, 1);
    Call(Slot::dynamics_addCompositeBodyBoxGeometry, {aBodies[3], 1, 1, 1, 0, 0, 0}, 1);
    Call(Slot::dynamics_finalizeCompositeBody, {aBodies[3]}, 1);
    const char* const aNames[] = {"h", "w", "s", "u", "b", "k"};
    const uint32 aMakers[] = {Slot::dynamics_createHingeJoint, Slot::dynamics_createHinge2Joint,
                              Slot::dynamics_createSliderJoint, Slot::dynamics_createUniversalJoint,
                              Slot::dynamics_createBallJoint, Slot::dynamics_createHingeJoint};
    // The joints come after the shapes because changing a body's shape drops its joints. Each body
    // is joined to the next and the last to the first, so the six form a closed ring in which a
    // bad value on one can pull on all the others.
    for (int i = 0; i < 6; i++) Call(aMakers[i], {aBodies[i], aBodies[(i + 1) % 6], aNames[i]}, 1);

    // Each setter by its inputs: o object, n number, s space, b boolean,
    // j joint name, k joint kind maker's other object.
    struct Setter
    {
        uint32 iSlot;
        const char* pInputs;
        int iResults;
    };
    // The table holds the body makers, finalizeCompositeBody and destroyJoint as well as plain
    // setters. Shapes and joints thus come and go during the run, and values also reach bodies
    // that are half built or joints that no longer exist.
    const Setter aSetters[] = {
        {Slot::dynamics_createSphereBody, "on", 1}, {Slot::dynamics_createBoxBody, "onnn", 1},
        {Slot::dynamics_createCapsuleBody, "onnn", 1}, {Slot::dynamics_createCompositeBody, "o", 1},
        {Slot::dynamics_addCompositeBodySphereGeometry, "onnnn", 1},
        {Slot::dynamics_addCompositeBodyBoxGeometry, "onnnnnn", 1},
        {Slot::dynamics_addCompositeBodyCapsuleGeometry, "onnnnnn", 1}, {Slot::dynamics_finalizeCompositeBody, "o", 1},
        {Slot::dynamics_setOffset, "onnn", 0}, {Slot::dynamics_setMass, "on", 0}, {Slot::dynamics_setKinematic, "ob", 0},
        {Slot::dynamics_setFriction, "on", 0}, {Slot::dynamics_setBounce, "on", 0},
        {Slot::dynamics_setBounceThreshold, "on", 0}, {Slot::dynamics_setLinearDamping, "on", 0},
        {Slot::dynamics_setLinearDampingEx, "onnn", 0}, {Slot::dynamics_setAngularDamping, "on", 0},
        {Slot::dynamics_setAngularDampingEx, "onnn", 0}, {Slot::dynamics_addForce, "onnns", 0},
        {Slot::dynamics_addTorque, "onnns", 0}, {Slot::dynamics_addLinearImpulse, "onnns", 0},
        {Slot::dynamics_addAngularImpulse, "onnns", 0}, {Slot::dynamics_setLinearVelocity, "onnns", 0},
        {Slot::dynamics_setAngularVelocity, "onnns", 0}, {Slot::dynamics_setLinearSpeedLimit, "on", 0},
        {Slot::dynamics_setAngularSpeedLimit, "on", 0}, {Slot::dynamics_setGuardBox, "onnnnnn", 0},
        {Slot::dynamics_enableDynamics, "ob", 0}, {Slot::dynamics_enableCollisions, "ob", 0},
        {Slot::dynamics_enableRotations, "ob", 0}, {Slot::dynamics_enableGuardBox, "ob", 0},
        {Slot::dynamics_enableGravity, "ob", 0}, {Slot::dynamics_enableAutoIdle, "ob", 0},
        {Slot::dynamics_setIdle, "ob", 0}, {Slot::dynamics_setAutoIdleLinearThreshold, "on", 0},
        {Slot::dynamics_setAutoIdleAngularThreshold, "on", 0}, {Slot::dynamics_setAutoIdleTime, "on", 0},
        {Slot::dynamics_setCollisionCategoryBit, "onb", 0}, {Slot::dynamics_setCollisionMaskBit, "onb", 0},
        {Slot::dynamics_createBallJoint, "okj", 1}, {Slot::dynamics_createHingeJoint, "okj", 1},
        {Slot::dynamics_createHinge2Joint, "okj", 1}, {Slot::dynamics_createSliderJoint, "okj", 1},
        {Slot::dynamics_createUniversalJoint, "okj", 1}, {Slot::dynamics_destroyJoint, "oj", 0},
        {Slot::dynamics_setBallJointAnchor, "ojnnns", 0}, {Slot::dynamics_setSliderJointAxis, "ojnnns", 0},
        {Slot::dynamics_setHingeJointAnchor, "ojnnns", 0}, {Slot::dynamics_setHingeJointAxis, "ojnnns", 0},
        {Slot::dynamics_setHinge2JointAnchor, "ojnnns", 0}, {Slot::dynamics_setHinge2JointAxis1, "ojnnns", 0},
        {Slot::dynamics_setHinge2JointAxis2, "ojnnns", 0}, {Slot::dynamics_setUniversalJointAnchor, "ojnnns", 0},
        {Slot::dynamics_setUniversalJointAxis1, "ojnnns", 0}, {Slot::dynamics_setUniversalJointAxis2, "ojnnns", 0},
        {Slot::dynamics_setHingeJointAxisAngleLimitMin, "ojn", 0},
        {Slot::dynamics_setHingeJointAxisAngleLimitMax, "ojn", 0},
        {Slot::dynamics_setHingeJointAxisAngleLimitERP, "ojn", 0},
        {Slot::dynamics_setHingeJointAxisAngleLimitCFM, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitMin, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitMax, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitERP, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis1AngleLimitCFM, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis2MotorSpeedLimit, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis2MotorAcceleration, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis1SuspensionERP, "ojn", 0},
        {Slot::dynamics_setHinge2JointAxis1SuspensionCFM, "ojn", 0},
        {Slot::dynamics_setSliderJointAxisExtensionLimitMin, "ojn", 0},
        {Slot::dynamics_setSliderJointAxisExtensionLimitMax, "ojn", 0},
        {Slot::dynamics_setSliderJointAxisExtensionLimitERP, "ojn", 0},
        {Slot::dynamics_setSliderJointAxisExtensionLimitCFM, "ojn", 0},
        {Slot::dynamics_setSliderJointAxisExtensionLimitBounce, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitMin, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitMax, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitERP, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis1AngleLimitCFM, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitMin, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitMax, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitERP, "ojn", 0},
        {Slot::dynamics_setUniversalJointAxis2AngleLimitCFM, "ojn", 0},
    };
    // 1e30 is finite but overflows a float when squared, and 1e-30 underflows to zero the same
    // way. 1e-40 lies below the smallest normal float. Checks that look only for NaN and infinity
    // let all of these through.
    const float aHostile[] = {kNaN,  kInf,    -kInf,   0.0f,    -0.0f,   -1.0f, -1e30f,
                              1e30f, FLT_MAX, -FLT_MAX, 1e-40f, -1e-40f, 1e-30f, -0.5f};
    std::mt19937 oRandom(132);
    // The solver's own random order too: a run does not depend on the tests
    // before it.
    dRandSetSeed(132);
    // Gives a number from 0 to n - 1; n must not be 0.
    auto Pick = [&](uint32 n) { return (uint32)(oRandom() % n); };
    auto Number = [&]() -> float {
        // Mostly hostile; now and then an ordinary value that moves things.
        if (Pick(5) == 0) return std::uniform_real_distribution<float>(-10.0f, 10.0f)(oRandom);
        return aHostile[Pick(sizeof(aHostile) / sizeof(aHostile[0]))];
    };

    // One NaN or infinity makes the whole sum non-finite, so a single test covers all components;
    // finite values so large that their sum overflows fail as well. A failed assertion here leaves
    // only this lambda, which is why the loop below asks for a fatal failure itself.
    auto CheckFinite = [&](int iStep) {
        for (Object* p : aBodies)
        {
            const Transform& t = p->GetTransform();
            const Vector3 o = t.GetTranslation(Transform::kSpaceGlobal);
            const Quaternion r = t.GetRotation(Transform::kSpaceGlobal);
            ASSERT_TRUE(std::isfinite(o.x + o.y + o.z + r.x + r.y + r.z + r.w)) << "object at step " << iStep;
            dBodyID b = Body(p);
            // An object may have no body in the library at this moment. Its transform has been
            // checked by then, and there is nothing more to read.
            if (!b) continue;
            const dReal* aVectors[] = {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b)};
            for (const dReal* v : aVectors)
                ASSERT_TRUE(std::isfinite(v[0] + v[1] + v[2])) << "body at step " << iStep;
            const dReal* q = dBodyGetQuaternion(b);
            ASSERT_TRUE(std::isfinite(q[0] + q[1] + q[2] + q[3])) << "rotation at step " << iStep;
        }
    };

    int iValues = 0, iCalls = 0, iStep = 0;
    // The run is measured in numbers handed over, not in calls, since many setters take none. The
    // softness call adds one number to each round, so the loop is bound to end.
    while (iValues < 10000)
    {
        // Twenty calls are made before each step, so the library meets combinations of bad
        // settings and not just one at a time.
        pCalls->Run([&] {
            for (int k = 0; k < 20; k++)
            {
                const Setter& o = aSetters[Pick(sizeof(aSetters) / sizeof(aSetters[0]))];
                std::vector<In> a;
                for (const char* c = o.pInputs; *c; c++)
                {
                    switch (*c)
                    {
                    // About one handle in twelve is nil. A joint's other object is nil more often,
                    // one time in six, and may also be the first object itself, so joining a body
                    // to itself is tried too.
                    case 'o': a.push_back(Pick(12) == 0 ? In(ScriptValue()) : In(aBodies[Pick(6)])); break;
                    case 'k': a.push_back(Pick(6) == 0 ? In(ScriptValue()) : In(aBodies[Pick(6)])); break;
                    case 'n': a.push_back(Number()); iValues++; break;
                    // Gives 0 to 3, and 3 lies beyond the global, parent and local spaces used in
                    // the tests above.
                    case 's': a.push_back((int)Pick(4)); break;
                    case 'b': a.push_back(Pick(2) == 0); break;
                    // The name is drawn without regard to the setter, so a hinge's setter often
                    // meets a joint of another kind, or a name its object does not have.
                    case 'j': a.push_back(aNames[Pick(6)]); break;
                    }
                }
                QelTest::SlotWith(*pCalls, o.iSlot, Values(a), o.iResults);
                iCalls++;
            }
            // Softness has no slot and so cannot stand in the table. The braces fix the order of
            // the two random draws from left to right, which keeps the run repeatable.
            Direct(QelX_AIScriptAPI_dynamics_setSoftness, {aBodies[Pick(6)], Number()});
            iValues++;
        });
        Frame(kStep);
        for (Object* p : aBodies) p->Update(false);
        CheckFinite(++iStep);
        // Stops at the first bad step, so the step number in the message is the one where the
        // value went wrong and later rounds do not bury it.
        if (HasFatalFailure()) return;
    }
    // The table averages about one and a half numbers a call, so 10,000 values come to roughly
    // 6,000 calls. The bound sits well below that and only shows that the run really took place.
    EXPECT_GE(iCalls, 2000);
    // Ordinary values bring every body back to work.
    for (Object* p : aBodies)
    {
        // A valid shape comes first, then a mass of 1, which also ends a kinematic state, then
        // dynamics in case the run left them off, and last a finite velocity to replace whatever
        // was there.
        Call(Slot::dynamics_createSphereBody, {p, 0.5f}, 1);
        Call(Slot::dynamics_setMass, {p, 1});
        Call(Slot::dynamics_enableDynamics, {p, true});
        Call(Slot::dynamics_setLinearVelocity, {p, 0, 1, 0, 0});
    }
    Frames(10, kStep);
    CheckFinite(++iStep);
}

} // namespace
