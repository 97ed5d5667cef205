// The scene package's terrain settings and physics world through their
// slots: the terrain's filtering, threshold and vegetation layers, and the
// dynamics manager's step, iterations and gravity, read back from the
// physics library's bodies.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <ode/ode.h>

#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptBoolean;
using QelTest::ScriptNumber;
using QelTest::ScriptValue;
using QelTest::SceneScripts::CallSlot;
using QelTest::SceneScripts::ResultsAre;

namespace
{

// Sends terrain and physics settings through the scene's slots and checks them on the Terrain
// object, the dynamics manager and the bodies of ODE. Call puts the scene's handle before the
// numbers, AddBall prepares an undamped sphere, and Frames advances the dynamics manager directly,
// without a game frame. A ball has no body until a first frame has run, so the tests that use one
// run Frames once and then assert the body before touching it.
class ScenePhysicsScriptTest : public QelTest::SceneScripts::SceneScriptTest
{
protected:
    std::vector<ScriptValue> Call(uint32 iSlot, std::vector<float> a, int iResults)
    {
        std::vector<ScriptValue> aIn{SceneHandle(pScene)};
        for (float f : a) aIn.push_back(ScriptNumber(f));
        return CallSlot(iSlot, aIn, iResults);
    }
    // A sphere body of the scene at the position, built by the first frame.
    DYNController* AddBall(const Vector3& vAt)
    {
        Object* p = AddObject(0, vAt);
        EXPECT_TRUE(p->CreateDYNController());
        DYNController* c = p->GetDYNController();
        c->EnableDynamics(true);
        // Without damping, gravity alone changes the ball's speed, which the exact position check
        // and the step count below rely on.
        c->SetLinearDamping(0, 0, 0);
        c->CreateSphereBody(0.5f);
        c->SetMass(1.0f);
        return c;
    }
    // ODE can be built with doubles, so each component is cast. Its vectors have a fourth element
    // for padding, which is left out.
    static Vector3 FromODE(const dReal* p) { return Vector3((float)p[0], (float)p[1], (float)p[2]); }
    void Frames(int n, float fDt)
    {
        for (int i = 0; i < n; i++) pScene->GetDynamicsManager()->RunOneFrame(fDt);
    }

    QelTest::GameSupport::GameLog oLog;
};

TEST_F(ScenePhysicsScriptTest, TerrainSettingsReachTheTerrainAndItsExistingLayersOnly)
{
    // With no terrain yet, the setters must pass without effect and the layer count must answer 0.
    Run([&] {
        Call(scene_setTerrainTextureFilteringMode, {2}, 0);
        Call(scene_setTerrainVegetationLayerVisible, {0, 0}, 0);
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainVegetationLayerCount, {}, 1), "0")) << "no terrain";
    });
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& o = *pScene->GetTerrain();
    for (int i = 0; i < 2; i++)
    {
        uint32 k = 0;
        ASSERT_TRUE(o.AddVegetationLayer(k));
    }
    // Kept from before the setters, so the end of the test can show that the hidden flag is the
    // only one they may have touched.
    const uint8 iFlags1 = o.GetVegetationLayerAt(1)->GetFlags();
    Run([&] {
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainVegetationLayerCount, {}, 1), "2"));
        // 258 is 256 plus 2 and is stored as 2: only the low eight bits are kept.
        Call(scene_setTerrainTextureFilteringMode, {258}, 0);
        Call(scene_setTerrainLODSwitchThreshold, {0.125f}, 0);
        // The fraction is cut, not rounded: 500.7 gives 500.
        Call(scene_setTerrainVegetationLayerMaxVisibleInstances, {1, 500.7f}, 0);
        Call(scene_setTerrainVegetationLayerTextureFilteringMode, {1, 3}, 0);
        CallSlot(scene_setTerrainVegetationLayerVisible, {SceneHandle(pScene), ScriptNumber(0), ScriptBoolean(false)},
                 0);
        // Nil hides; any value but nil and false shows, the number 0 too.
        CallSlot(scene_setTerrainVegetationLayerVisible, {SceneHandle(pScene), ScriptNumber(1), QelTest::ScriptNil()},
                 0);
        // Checked in the middle of the call, because the next line shows the layer again and would
        // hide a nil that did nothing.
        EXPECT_NE(0, o.GetVegetationLayerAt(1)->GetFlags() & TerrainVegetationLayer::kFlagHidden);
        Call(scene_setTerrainVegetationLayerVisible, {1, 0}, 0);
        // Layer 2 is one past the last: nothing changes.
        Call(scene_setTerrainVegetationLayerMaxVisibleInstances, {2, 9}, 0);
        Call(scene_setTerrainVegetationLayerVisible, {2, 0}, 0);
        Call(scene_setTerrainVegetationLayerTextureFilteringMode, {2, 1}, 0);
    });
    EXPECT_EQ(2, o.GetTextureFilteringMode());
    EXPECT_EQ(0.125f, o.GetNodeScreenSizeThreshold());
    EXPECT_EQ(500u, o.GetVegetationLayerAt(1)->GetMaxDrawnInstances());
    EXPECT_EQ(3, o.GetVegetationLayerAt(1)->GetGrassTextureFilteringMode());
    EXPECT_EQ(TerrainVegetationLayer::kFlagHidden,
              o.GetVegetationLayerAt(0)->GetFlags() & TerrainVegetationLayer::kFlagHidden);
    // Layer 1 ends up shown, with all its other flags as they were at the start.
    EXPECT_EQ(iFlags1 & ~TerrainVegetationLayer::kFlagHidden, o.GetVegetationLayerAt(1)->GetFlags());
    EXPECT_EQ(2u, o.GetVegetationLayerCount());
}

// Iterations outside 1 to 100 are brought to the nearest limit without the time step's warning,
// while a time step that cannot be used is refused with it and the old one stays.
TEST_F(ScenePhysicsScriptTest, TheStepAndIterationsKeepTheirRangesWithANewScenesDefaults)
{
    const float fNaN = std::nanf("");
    // An iSetter of 0 makes a row that only reads; iWarnings counts refusals of the time step and
    // nothing else.
    struct Step
    {
        const char* pWhat;
        uint32 iSetter;
        float fValue;
        uint32 iGetter;
        int iResults;
        const char* pExpected;
        int iWarnings;
    };
    // The first three rows must come before any setter, since they read the defaults; the step
    // among them is 1/120 of a second. The three refused steps expect the 0.01 set by the row
    // before them.
    const Step aSteps[] = {
        {"a new scene's gravity", 0, 0, scene_getDynamicsGravity, 3, "0 -9.81 0", 0},
        {"a new scene's step", 0, 0, scene_getDynamicsTimeStep, 1, "0.008333334", 0},
        {"a new scene's iterations", 0, 0, scene_getDynamicsIterationsPerStep, 1, "10", 0},
        {"iterations 0 to 1", scene_setDynamicsIterationsPerStep, 0, scene_getDynamicsIterationsPerStep, 1, "1", 0},
        {"iterations -3 to 1", scene_setDynamicsIterationsPerStep, -3, scene_getDynamicsIterationsPerStep, 1, "1", 0},
        {"iterations 250 to 100", scene_setDynamicsIterationsPerStep, 250, scene_getDynamicsIterationsPerStep, 1, "100",
         0},
        {"iterations 37.9 to 37", scene_setDynamicsIterationsPerStep, 37.9f, scene_getDynamicsIterationsPerStep, 1,
         "37", 0},
        {"step 0.01", scene_setDynamicsTimeStep, 0.01f, scene_getDynamicsTimeStep, 1, "0.01", 0},
        {"step 0 keeps the old", scene_setDynamicsTimeStep, 0, scene_getDynamicsTimeStep, 1, "0.01", 1},
        {"a negative step keeps the old", scene_setDynamicsTimeStep, -1, scene_getDynamicsTimeStep, 1, "0.01", 1},
        {"not-a-number keeps the old", scene_setDynamicsTimeStep, fNaN, scene_getDynamicsTimeStep, 1, "0.01", 1},
    };
    Run([&] {
        for (const Step& s : aSteps)
        {
            SCOPED_TRACE(s.pWhat);
            // Cleared for each row, so a refusal is counted only where it happened.
            oLog.Clear();
            if (s.iSetter) Call(s.iSetter, {s.fValue}, 0);
            EXPECT_TRUE(ResultsAre(Call(s.iGetter, {}, s.iResults), s.pExpected, 1e-6f));
            EXPECT_EQ(s.iWarnings, oLog.CountContaining("Refused dynamics time step"));
        }
    });
}

TEST_F(ScenePhysicsScriptTest, WithoutGravityABodyStaysAndWithItBackItFalls)
{
    DYNController* c = AddBall(Vector3(0, 10, 0));
    // Gravity is turned off before the first frame, so the ball has not gained any speed when its
    // body appears.
    Run([&] { Call(scene_setDynamicsGravity, {0, 0, 0}, 0); });
    Frames(1, 1.0f / 60.0f);
    ASSERT_NE(nullptr, c->GetBody());
    for (int i = 0; i < 100; i++)
    {
        Frames(1, 1.0f / 60.0f);
        // Compared exactly: with no gravity, damping or starting speed, nothing may move the ball
        // even by a rounding error.
        ASSERT_EQ(Vector3(0, 10, 0), FromODE(dBodyGetPosition(c->GetBody()))) << "frame " << i;
    }
    dVector3 g;
    // Asks ODE's world itself, so the slot is shown to reach the library and not just a stored
    // copy.
    dWorldGetGravity(pScene->GetDynamicsManager()->GetWorld(), g);
    EXPECT_EQ(Vector3(0, 0, 0), FromODE(g));
    Run([&] {
        Call(scene_setDynamicsGravity, {0, -9.81f, 0}, 0);
        EXPECT_TRUE(ResultsAre(Call(scene_getDynamicsGravity, {}, 3), "0 -9.81 0", 1e-6f));
    });
    // Sixty frames make one second, and 0.5 times 9.81 is a fall of 4.905, from 10 to about 5.095.
    // Stepping at 1/120 falls about 0.04 further than the exact formula, which the tolerance of
    // 0.1 covers.
    Frames(60, 1.0f / 60.0f);
    // A second of free fall: about half of g below.
    EXPECT_NEAR(10.0f - 0.5f * 9.81f, FromODE(dBodyGetPosition(c->GetBody())).y, 0.1f);
}

// The number of steps cannot be read directly, so it is worked out from the speed that the ball
// gains in one long frame.
TEST_F(ScenePhysicsScriptTest, AVeryShortStepRunsNoMoreStepsInAFrameThanTheCap)
{
    DYNController* c = AddBall(Vector3(0, 100, 0));
    Run([&] { Call(scene_setDynamicsTimeStep, {1e-4f}, 0); });
    // A short frame, worth about ten steps, is enough to build the body.
    Frames(1, 1e-3f);
    ASSERT_NE(nullptr, c->GetBody());
    // Removes the speed gained while the body was built, so only the long frame's steps are
    // measured.
    dBodySetLinearVel(c->GetBody(), 0, 0, 0);
    // A frame of a second would take 10,000 such steps: it takes the cap's.
    Frames(1, 1.0f);
    // Each step adds 9.81 times 0.0001, or 0.000981, to the downward speed, so dividing by that
    // gives the number of steps. The sign is turned because the ball falls along negative y.
    const float fSteps = -FromODE(dBodyGetLinearVel(c->GetBody())).y / (9.81f * 1e-4f);
    // Half a step of tolerance absorbs float rounding and still tells neighbouring step counts
    // apart.
    EXPECT_NEAR((float)SceneDynamicsManager::kMaxStepsPerFrame, fSteps, 0.5f);
    // Less than one step of time may be left over; otherwise the frames after a long one would go
    // on catching up.
    EXPECT_LT(pScene->GetDynamicsManager()->GetAccumulatedTime(), 1e-4f) << "the rest is dropped";
}

} // namespace
