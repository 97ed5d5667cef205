// A scene's dynamics frame: whole fixed steps of the time accumulated, the
// frames without one, the clamp of long frames, the stepping settings, and
// the contact surfaces made of both controllers' values (recorded as the
// physics library receives them).
#include "EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"

#include <vector>

using namespace Torvane::EngineCore;
using QelTest::DynamicsSupport::DynamicsTest;

namespace
{
bool bRecordContacts = false;
std::vector<dSurfaceParameters> aSurfaces;
} // namespace

extern "C" dJointID __real_dJointCreateContact(dWorldID w, dJointGroupID g, const dContact* p);
extern "C" dJointID __wrap_dJointCreateContact(dWorldID w, dJointGroupID g, const dContact* p)
{
    if (bRecordContacts) aSurfaces.push_back(p->surface);
    return __real_dJointCreateContact(w, g, p);
}

namespace
{

class SceneDynamicsManagerTest : public DynamicsTest
{
protected:
    void TearDown() override
    {
        bRecordContacts = false;
        aSurfaces.clear();
        DynamicsTest::TearDown();
    }
    // The body's vertical speed after n steps of free fall from rest.
    static double FallSpeed(int n) { return -9.81 * n * (double)kStep; }
};

TEST_F(SceneDynamicsManagerTest, FramesTakeWholeStepsAndCarryTheRest)
{
    DYNController* c = NewSphere(Vector3(0, 100, 0));
    Frame(0.02f);
    EXPECT_NEAR(FallSpeed(2), BodyVelocity(c).y, 1e-4) << "two steps";
    EXPECT_NEAR(0.02f - 2 * kStep, Manager()->GetAccumulatedTime(), 1e-6f);

    DYNController* d = NewSphere(Vector3(10, 100, 0));
    Frame(0.004f); // 0.00733: no step for either
    EXPECT_EQ(1, d->GetFramesWithoutStep());
    EXPECT_EQ(1, c->GetFramesWithoutStep());
    EXPECT_EQ(nullptr, d->GetBody()) << "nothing is built in a frame without a step";
    Frame(0.005f); // 0.01233: one step
    EXPECT_EQ(0, c->GetFramesWithoutStep());
    EXPECT_NEAR(FallSpeed(3), BodyVelocity(c).y, 1e-4);
    EXPECT_NEAR(FallSpeed(1), BodyVelocity(d).y, 1e-4);
}

TEST_F(SceneDynamicsManagerTest, LongFramesCountAsOneSecondAndTinyOnesAsNothing)
{
    DYNController* c = NewSphere(Vector3(0, 1000, 0));
    Frame(5.0f);
    const double fSteps = BodyVelocity(c).y / FallSpeed(1);
    EXPECT_GE(fSteps, 119.0 - 1e-3) << "one second of steps, less what rounding leaves over";
    EXPECT_LE(fSteps, 120.0 + 1e-3);
    const float fLeft = Manager()->GetAccumulatedTime();
    Frame(1e-5f);
    Frame(0.0f);
    Frame(-1.0f);
    Frame(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(fLeft, Manager()->GetAccumulatedTime());
    EXPECT_EQ(0, c->GetFramesWithoutStep());
}

TEST_F(SceneDynamicsManagerTest, WithoutActiveControllersNoTimeIsKept)
{
    Frame(0.004f);
    EXPECT_EQ(0.0f, Manager()->GetAccumulatedTime()) << "no controller";
    DYNController* c = NewSphere(Vector3());
    Frame(0.02f);
    c->EnableDynamics(false);
    c->EnableCollisions(false);
    Frame(0.02f); // pushes the change
    Frame(0.004f);
    EXPECT_EQ(0.0f, Manager()->GetAccumulatedTime()) << "a controller with nothing to do";
    EXPECT_EQ(0, c->GetFramesWithoutStep()) << "not visited";
}

TEST_F(SceneDynamicsManagerTest, SteppingSettings)
{
    SceneDynamicsManager& m = *Manager();
    const struct
    {
        uint32 iGiven, iKept;
    } aIterations[] = {{0, 1}, {1, 1}, {99, 99}, {100, 100}, {250, 100}};
    for (const auto& o : aIterations)
    {
        m.SetIterationsPerStep(o.iGiven);
        EXPECT_EQ(o.iKept, m.GetIterationsPerStep()) << o.iGiven;
    }
    for (float f : {0.0f, -0.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        m.SetFixedTimeStep(f);
    EXPECT_EQ(kStep, m.GetFixedTimeStep()) << "a step that would never end the frame is refused";
    m.SetFixedTimeStep(0.01f);
    EXPECT_EQ(0.01f, m.GetFixedTimeStep());

    dVector3 g;
    m.SetGlobalGravity(Vector3(0, -2, 0));
    dWorldGetGravity(m.GetWorld(), g);
    EXPECT_EQ(-2.0, g[1]);
    dWorldSetGravity(m.GetWorld(), 0, -5, 0);
    m.SetGlobalGravity(Vector3(0, -2, 0));
    dWorldGetGravity(m.GetWorld(), g);
    EXPECT_EQ(-5.0, g[1]) << "the same gravity again reaches nothing";

    m.Reinit();
    EXPECT_EQ(kStep, m.GetFixedTimeStep());
    EXPECT_EQ(10u, m.GetIterationsPerStep());
    dWorldGetGravity(m.GetWorld(), g);
    EXPECT_NEAR(-9.81, g[1], 1e-6) << "the world takes the default gravity back";
}

TEST_F(SceneDynamicsManagerTest, ContactSurfacesTakeTheWeakerGripAndTheStrongerBounce)
{
    NoGravity();
    DYNController* a = NewSphere(Vector3(0, 0, 0));
    DYNController* b = NewSphere(Vector3(0.9f, 0, 0));
    a->SetFriction(0.5f);
    b->SetFriction(1.0f);
    a->SetBounce(0.2f);
    b->SetBounce(0.7f);
    a->SetBounceThreshold(1.0f);
    b->SetBounceThreshold(2.0f);
    a->SetSoftness(0.0f);
    b->SetSoftness(0.01f);
    bRecordContacts = true;
    Frame(kStep);
    ASSERT_FALSE(aSurfaces.empty());
    const dSurfaceParameters& s = aSurfaces[0];
    EXPECT_EQ(0x3014, s.mode);
    EXPECT_NEAR(0.5, s.mu, 1e-7);
    EXPECT_EQ(0.0, s.mu2);
    EXPECT_NEAR(0.7, s.bounce, 1e-7);
    EXPECT_NEAR(1.0, s.bounce_vel, 1e-7);
    EXPECT_NEAR(0.01, s.soft_cfm, 1e-7);

    // A body against static geometry: its own values.
    aSurfaces.clear();
    pScene->RemoveObject(b->GetOwner(), true);
    AddGround();
    a->GetOwner()->GetTransform().SetTranslation(Vector3(0, 0.45f, 0), Transform::kSpaceGlobal);
    Frame(kStep);
    ASSERT_FALSE(aSurfaces.empty());
    EXPECT_NEAR(0.5, aSurfaces[0].mu, 1e-7);
    EXPECT_NEAR(0.2, aSurfaces[0].bounce, 1e-7);
    ASSERT_GT(a->GetLastContactCount(), 0u);
    EXPECT_EQ(nullptr, a->GetLastContactAt(0).pOtherObject) << "the ground is no object";
}

} // namespace
