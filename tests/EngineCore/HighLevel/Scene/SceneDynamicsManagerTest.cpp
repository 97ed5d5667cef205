// A scene's dynamics frame: whole fixed steps of the time accumulated, the
// frames without one, the clamp of long frames, the left-over fraction, the
// stepping settings, the contact surfaces made of both controllers' values
// (recorded as the physics library receives them), and the library's memory.
#include "EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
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

// A force added on every frame is averaged over the frames since the last
// step. After 300 frames without a step the count stays at its top (255)
// instead of starting again from 0: the force that holds the sphere up is
// applied at most about a fifth too strongly, not almost seven times.
TEST_F(SceneDynamicsManagerTest, ManyFramesWithoutAStepDoNotMultiplyTheForcesAddedInThem)
{
    NoGravity();
    DYNController* c = NewSphere(Vector3(0, 100, 0));
    Frame(0.02f); // two steps; 0.00333 s carried
    const float fBefore = BodyVelocity(c).y;
    for (int i = 0; i < 300; i++)
    {
        c->AddForce(Vector3(0, 1, 0));
        Frame(1.5e-5f);
    }
    EXPECT_EQ(255, c->GetFramesWithoutStep());
    c->AddForce(Vector3(0, 1, 0));
    Frame(0.002f); // one step
    EXPECT_EQ(0, c->GetFramesWithoutStep());
    // A force of 1 on a mass of 1 for one step.
    EXPECT_NEAR(kStep, BodyVelocity(c).y - fBefore, 0.25f * kStep);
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
    // Below 1e-4 s a step may leave the accumulated time unchanged when
    // taken from it, and a second would take ten thousand steps.
    for (float f : {0.0f, -0.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    1e-8f, 9.9e-5f})
    {
        m.SetFixedTimeStep(f);
        EXPECT_EQ(kStep, m.GetFixedTimeStep()) << f << ": a step that would never end the frame is refused";
    }
    for (float f : {1e-4f, 0.01f})
    {
        m.SetFixedTimeStep(f);
        EXPECT_EQ(f, m.GetFixedTimeStep());
    }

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

TEST_F(SceneDynamicsManagerTest, TheConfigurationIsLoggedWordByWordAndNoResourceIsReferenced)
{
    {
        QelTest::GameSupport::GameLog oLog;
        SceneDynamicsManager::PrintODEConfiguration();
        // The library's own text, cut at each space.
        std::vector<std::string> aExpected = {"M1 ODE Configuration :"};
        std::string sWord;
        for (const char* p = dGetConfiguration(); *p; p++)
        {
            if (*p != ' ')
            {
                sWord += *p;
                continue;
            }
            aExpected.push_back("M1 " + sWord);
            sWord.clear();
        }
        if (!sWord.empty()) aExpected.push_back("M1 " + sWord);
        EXPECT_GT(aExpected.size(), 2u);
        EXPECT_EQ(aExpected, oLog.aLines);
    }
    Array<ResourceRef> aReferences;
    EXPECT_FALSE(Manager()->SearchReferencedResources(Resource::kTypeAll, aReferences, false));
    EXPECT_EQ(0u, aReferences.GetCount());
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
    EXPECT_EQ(nullptr, a->GetLastContactObjectAt(0)) << "the ground is no object";
}

TEST_F(SceneDynamicsManagerTest, TheLeftOverFractionPlacesTheObjectBetweenTheLastTwoSteps)
{
    NoGravity();
    DYNController* c = NewSphere(Vector3(0, 0, 0));
    c->SetLinearVelocity(Vector3(1, 0, 0));
    Frame(0.02f); // two steps, 0.4 of a step left
    EXPECT_NEAR(2 * kStep, BodyPosition(c).x, 1e-6f);
    EXPECT_NEAR(1.4f * kStep, Position(c).x, 1e-6f) << "0.4 of the way from the first step to the second";
    Frame(0.006f); // one step, 0.001 left: 0.12 of a step
    EXPECT_NEAR(3 * kStep, BodyPosition(c).x, 1e-6f);
    EXPECT_NEAR(2.12f * kStep, Position(c).x, 1e-5f);

    // From nothing accumulated, 0.005 twice: no step, then one.
    Manager()->Reinit();
    NoGravity();
    Frame(0.005f);
    EXPECT_EQ(1, c->GetFramesWithoutStep());
    EXPECT_NEAR(3 * kStep, BodyPosition(c).x, 1e-6f);
    Frame(0.005f);
    EXPECT_NEAR(4 * kStep, BodyPosition(c).x, 1e-6f);
    EXPECT_NEAR(0.01f - kStep, Manager()->GetAccumulatedTime(), 1e-6f);
}

// Two spheres meeting at an angle, then the same two again carrying the
// combined values on both sides: they move alike, step for step.
TEST_F(SceneDynamicsManagerTest, ContactsMoveBodiesByTheCombinedValuesOfBoth)
{
    struct Values
    {
        float fBounce, fFriction, fThreshold, fSoftness;
    };
    typedef std::vector<Vector3> Track;
    auto Run = [this](const Values& a, const Values& b, bool& bTouched)
    {
        Manager()->Reinit();
        NoGravity();
        DYNController* c[2];
        const Values* v[2] = {&a, &b};
        for (int i = 0; i < 2; i++)
        {
            c[i] = NewSphere(Vector3(i * 1.2f, i * 0.5f, 0), 0.5f);
            c[i]->SetBounce(v[i]->fBounce);
            c[i]->SetFriction(v[i]->fFriction);
            c[i]->SetBounceThreshold(v[i]->fThreshold);
            c[i]->SetSoftness(v[i]->fSoftness);
        }
        c[0]->SetLinearVelocity(Vector3(3, 0, 1));
        c[0]->SetAngularVelocity(Vector3(0, 5, 0));
        Track o;
        for (int f = 0; f < 30; f++)
        {
            Frame(kStep);
            bTouched = bTouched || c[0]->GetLastContactCount() > 0;
            for (int i = 0; i < 2; i++)
            {
                o.push_back(BodyPosition(c[i]));
                o.push_back(BodyVelocity(c[i]));
            }
        }
        for (int i = 0; i < 2; i++) pScene->RemoveObject(c[i]->GetOwner(), true);
        return o;
    };
    bool bTouchedMixed = false, bTouchedCombined = false;
    const Track a = Run({0.2f, 0.5f, 1.0f, 0.0f}, {0.7f, 1.0f, 2.0f, 0.01f}, bTouchedMixed);
    const Track b = Run({0.7f, 0.5f, 1.0f, 0.01f}, {0.7f, 0.5f, 1.0f, 0.01f}, bTouchedCombined);
    EXPECT_TRUE(bTouchedMixed);
    EXPECT_TRUE(bTouchedCombined);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        for (int k = 0; k < 3; k++) ASSERT_EQ(a[i][k], b[i][k]) << "record " << i << " axis " << k;
    EXPECT_GT(a.back().x, 0.5f) << "the struck body moves off";
    // The values matter: the first body's own on both sides move otherwise.
    bool bTouched = false;
    const Track c = Run({0.2f, 0.5f, 1.0f, 0.0f}, {0.2f, 0.5f, 1.0f, 0.0f}, bTouched);
    bool bDiffers = false;
    for (size_t i = 0; i < a.size(); i++) bDiffers = bDiffers || !(a[i] == c[i]);
    EXPECT_TRUE(bDiffers);
}

// Controllers that cannot reach one another take a frame's hooks one
// controller at a time; a controller under a parent object makes the frame
// take them pass by pass over all controllers. Both ways move the bodies and
// place the objects alike, bit for bit, through frames of one step, several
// and none, with forces, impulses, damping, a speed limit, a guard box and
// contacts.
TEST_F(SceneDynamicsManagerTest, BodiesMoveAlikeWhetherTheHooksRunPerControllerOrPassByPass)
{
    typedef std::vector<Vector3> Track;
    // The solver shuffles its constraints with the library's one random
    // sequence: both runs start it alike.
    const unsigned long iSeed = dRandGetSeed();
    auto Run = [this, iSeed](bool bWithChild, uint32& iContacts)
    {
        Manager()->Reinit();
        dRandSetSeed(iSeed);
        DYNController* c[4];
        c[0] = NewSphere(Vector3(0, 0.6f, 0));
        c[1] = NewBox(Vector3(1.2f, 1.5f, 0), Vector3(1, 1, 1));
        c[1]->SetLinearDamping(0.5f, 0.1f, 0.5f);
        c[1]->SetAngularDamping(0.3f, 0.3f, 0.3f);
        c[1]->SetAngularVelocity(Vector3(0, 4, 1));
        c[2] = NewSphere(Vector3(-1.2f, 2, 0.3f));
        c[2]->EnableRotations(false);
        c[2]->SetLinearSpeedLimit(1.5f);
        c[3] = NewSphere(Vector3(0, 0.6f, 1.5f));
        c[3]->SetGuardBox(Vector3(-1, 0, 1), Vector3(0.5f, 5, 3));
        c[3]->EnableGuardBox(true);
        c[3]->SetLinearVelocity(Vector3(4, 0, -1));
        // A controller with nothing to move, under a parent.
        Object* pParent = nullptr;
        Object* pChild = nullptr;
        if (bWithChild)
        {
            pParent = Objects().CreateObject(0u, 0u);
            aOwned.push_back(pParent);
            pChild = NewObject(Vector3(50, 0, 0));
            pChild->SetParent(pParent, true);
        }
        const float aFrames[] = {kStep, 0.02f, 0.004f, 0.005f, 0.03f, kStep * 1.5f};
        Track o;
        iContacts = 0;
        for (int f = 0; f < 60; f++)
        {
            c[0]->AddForce(Vector3(3, 0, 0));
            if (f % 7 == 0) c[0]->AddLinearImpulse(Vector3(0, 0.05f, -0.02f));
            if (f % 5 == 0) c[2]->AddTorque(Vector3(0, 1, 0));
            if (f % 9 == 0) c[1]->AddAngularImpulse(Vector3(0.1f, 0, 0));
            Frame(aFrames[f % 6]);
            for (DYNController* p : c)
            {
                o.push_back(BodyPosition(p));
                o.push_back(BodyVelocity(p));
                o.push_back(Position(p));
                const Quaternion q = p->GetOwner()->GetTransform().GetRotation(Transform::kSpaceGlobal);
                o.push_back(Vector3(q.x, q.y, q.z) * q.w);
                iContacts += p->GetLastContactCount();
            }
        }
        if (pChild) pChild->SetParent(nullptr, true);
        for (DYNController* p : c) pScene->RemoveObject(p->GetOwner(), true);
        if (pChild) pScene->RemoveObject(pChild, true);
        return o;
    };
    AddGround();
    uint32 iContactsApart = 0, iContactsTogether = 0;
    const Track a = Run(false, iContactsApart);
    const Track b = Run(true, iContactsTogether);
    EXPECT_GT(iContactsApart, 0u);
    EXPECT_EQ(iContactsApart, iContactsTogether);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        for (int k = 0; k < 3; k++) ASSERT_EQ(a[i][k], b[i][k]) << "record " << i << " axis " << k;
}

// The library's blocks come from the engine's allocator, sized in a header of
// their own that keeps them aligned for any type.
TEST_F(SceneDynamicsManagerTest, TheLibrarysMemoryIsCountedAndAligned)
{
    const int32 iCount = Memory::GetAllocCount(), iSize = Memory::GetAllocSize();
    void* p = dAlloc(24);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, (uintptr_t)p % 16) << "aligned as malloc's blocks are";
    EXPECT_EQ(iCount + 1, Memory::GetAllocCount());
    EXPECT_GE(Memory::GetAllocSize(), iSize + 24);
    memset(p, 0x5A, 24);
    void* q = dRealloc(p, 24, 4000);
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(0u, (uintptr_t)q % 16);
    EXPECT_EQ(0x5A, static_cast<uint8*>(q)[23]) << "the contents move";
    EXPECT_EQ(iCount + 1, Memory::GetAllocCount());
    q = dRealloc(q, 4000, 8);
    EXPECT_EQ(0x5A, static_cast<uint8*>(q)[7]);
    dFree(q, 8);
    EXPECT_EQ(iCount, Memory::GetAllocCount());
    EXPECT_EQ(iSize, Memory::GetAllocSize());
    EXPECT_EQ(nullptr, dAlloc(0));
    EXPECT_EQ(nullptr, dAlloc((dsizeint)5 << 30)) << "beyond what the allocator counts";
    EXPECT_EQ(iCount, Memory::GetAllocCount());
}

} // namespace
