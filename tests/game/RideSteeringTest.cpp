// Steering in the whole program: the steering value and gain a tilt gives,
// the camera's roll round the tube in a frame of a run for each input a
// player has (the joystick's axes, the arrow keys standing in for it, a
// mouse drag), the calibration of the rest position and what a stored one
// may hold, the camera shake, and the Blitz sparks' burst after a hit.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;
using Torvane::EngineCore::Object;
using Torvane::EngineCore::Transform;
using Torvane::EngineCore::Vector3;

namespace
{

const int kFramesPerSecond = 30;
const float kPi = 3.14159265f;

// The camera follows the run, past the level's first pass (or on it). The
// level's intro, which starts once the track generator has built the level,
// sets both flags its own way: a test sets them again before the frame it
// measures.
void FollowTheRun(GameHarness& oGame, bool bFirstPass = false)
{
    oGame.SetVariable("MainAI", "bMoveCamera", true);
    oGame.SetVariable("MainAI", "bFirstLoop", bFirstPass);
}

// The stage of a run of the mode loaded from the menu's play button, as the
// player starts it: the camera hangs on its mover under the camera path.
// The camera then follows the run (the path stands still until the intro's
// ramp).
bool LoadStage(GameHarness& oGame, const char* pMode, float fTargetLevel)
{
    if (!StartRunFromTheMenu(oGame, pMode, fTargetLevel)) return false;
    FollowTheRun(oGame);
    return true;
}

bool LoadStage1(GameHarness& oGame)
{
    return LoadStage(oGame, "classic", 0);
}

// The camera's roll about its line of sight, in degrees, against the camera
// path it rides on (whose x axis is that line), counted as the pitch of the
// mover between them.
float Roll(const GameHarness& oGame)
{
    const Object* pCamera = oGame.User()->GetActiveCamera();
    const Object* pPath = oGame.TaggedObject("cam_helper");
    if (!pCamera || !pPath) return NAN;
    const Vector3 y = pCamera->GetTransform().GetYAxis(Transform::kSpaceGlobal);
    const Vector3 py = pPath->GetTransform().GetYAxis(Transform::kSpaceGlobal);
    const Vector3 pz = pPath->GetTransform().GetZAxis(Transform::kSpaceGlobal);
    return -std::atan2(y.Dot(pz), y.Dot(py)) * 180.0f / kPi;
}

} // namespace

// The Part's formulas: the steering value of a tilt y (with the centre and
// the flip setting) and the gain of each sensitivity setting.
TEST(RideSteering, TheTiltGivesTheSteeringValueAndTheSensitivityItsGain)
{
    struct Case
    {
        float fCenter;
        bool bFlip;
        float fSensitivity;
        float y;
        float fFactor, fGain;
    };
    // The gain stands at 1.25 before each move.
    const Case aCases[] = {
        {0, false, 2, 0.5f, -(0.5f - 0.001f * 0.5f / 0.5001f), 1.25f}, // about -0.499
        {0, true, 2, 0.5f, 0.5f - 0.001f * 0.5f / 0.5001f, 1.25f},
        {0, false, 2, -0.5f, 0.5f - 0.001f * 0.5f / 0.5001f, 1.25f},
        {0, false, 2, 0.0f, 0.0f, 1.25f},
        {0.2f, false, 2, 0.2f, 0.001f * 0.2f / 0.2001f, 1.25f}, // at rest: only the small bias
        {0.2f, false, 2, 0.7f, -(0.5f - 0.001f * 0.7f / 0.7001f), 1.25f},
        {0, false, 1, 0.5f, -0.499f, 1.0f},
        {0, false, 3, 0.5f, -0.499f, 1.5f},
        {0, false, 4, 0.5f, -0.499f, 2.0f},
        {0, false, 0, 0.5f, -0.499f, 1.25f},
        {0, false, 5, 0.5f, -0.499f, 1.25f},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const Case& o : aCases)
    {
        SCOPED_TRACE("centre " + std::to_string(o.fCenter) + (o.bFlip ? " flipped" : "") + " sensitivity " +
                     std::to_string(o.fSensitivity) + " y " + std::to_string(o.y));
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nCenter(o.fCenter);
                   ai.bFlipControls(o.bFlip);
                   ai.nTiltSensitivity(o.fSensitivity);
                   ai.nShipTilt(1.25f);
                   ai.nRotationFactor(123);
               });
        oGame.SendEvent("MainAI", "onJoypadMove", {0, 0, 0.1f, o.y, -0.8f});
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Number("MainAI", "nRotationFactor") != 123; }, 5));
        EXPECT_NEAR(o.fFactor, oGame.Number("MainAI", "nRotationFactor"), 0.0005f);
        EXPECT_FLOAT_EQ(o.fGain, oGame.Number("MainAI", "nShipTilt"));
    }
}

// The roll a frame gives: steering 0.2 at gain 2 over a frame of 1/30 s
// turns the camera by 0.2 x 5 x 2 x 50 / 30 = 3.33 degrees about its line of
// sight, and the opposite steering the other way; no steering, no roll. The
// level's first pass steers as fast as the passes after it.
TEST(RideSteering, AFrameOfARunRollsTheCameraByTheSteering)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(LoadStage1(oGame));
    // The intro has handed over to the level's music already.
    oGame.SetVariable("MainAI", "bLevelIntro", true);
    for (const bool bFirstPass : {false, true})
        for (const float fFactor : {0.2f, -0.2f, 0.0f})
        {
            SCOPED_TRACE(std::to_string(fFactor) + (bFirstPass ? " on the first pass" : ""));
            InMain(oGame,
                   [&](MainAI& ai)
                   {
                       ai.nRotationFactor(fFactor);
                       ai.nShipTilt(2);
                   });
            FollowTheRun(oGame, bFirstPass);
            const float fBefore = Roll(oGame);
            oGame.RunFrames(1);
            EXPECT_NEAR(fFactor * 5 * 2 * 50 / 30, Roll(oGame) - fBefore, 0.01f);
        }
    // A run that does not move its camera does not roll it.
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nRotationFactor(0.2f);
               ai.bMoveCamera(false);
           });
    const float fBefore = Roll(oGame);
    oGame.RunFrames(1);
    EXPECT_NEAR(0.0f, Roll(oGame) - fBefore, 0.001f);
}

// Each input a player has, in a frame of a run at the highest sensitivity
// (gain 2): a half tilt (y 0.5) steers by -0.499, which rolls the camera by
// 8.32 degrees a frame. With a joystick its axes are the accelerometer;
// without one the arrow keys tilt the device by 30 degrees (README, Controls):
// Up and Down about its x axis, which is the steering; Left and Right about
// its y axis, which the steering does not read. A mouse drag is a finger on
// the screen, not a tilt.
TEST(RideSteering, EachInputRollsTheCameraInTheFrameAfterIt)
{
    const float kHalfTiltRoll = -(0.5f - 0.001f * 0.5f / 0.5001f) * 5 * 2 * 50 / 30;
    struct Case
    {
        const char* pInput;
        float fRoll;
    };
    struct Device
    {
        bool bJoystick;
        std::vector<Case> aCases;
    };
    const Device aDevices[] = {
        {true, {{"joystick y -16384", kHalfTiltRoll}, {"joystick y 16384", -kHalfTiltRoll}, {"mouse drag", 0}}},
        {false, {{"key Up", kHalfTiltRoll}, {"key Down", -kHalfTiltRoll}, {"key Left", 0}, {"key Right", 0}}},
    };
    for (const Device& d : aDevices)
    {
        GameHarness oGame;
        GameHarness::Options oOptions;
        oOptions.bJoystick = d.bJoystick;
        ASSERT_TRUE(StartInTheMainMenu(oGame, oOptions));
        oGame.SetVariable("MainAI", "nTiltSensitivity", 4);
        ASSERT_TRUE(LoadStage1(oGame));
        for (const Case& o : d.aCases)
        {
            SCOPED_TRACE(o.pInput);
            const std::string s = o.pInput;
            oGame.SetVariable("MainAI", "nRotationFactor", 0);
            oGame.RunFrames(1);
            const size_t nMoves = oGame.EventsOf("onJoypadMove").size();
            SDLKey iKey = SDLK_UNKNOWN;
            if (s == "joystick y -16384") oGame.SetJoystickAxes(0, -16384, -28378);
            if (s == "joystick y 16384") oGame.SetJoystickAxes(0, 16384, -28378);
            if (s == "key Up") iKey = SDLK_UP;
            if (s == "key Down") iKey = SDLK_DOWN;
            if (s == "key Left") iKey = SDLK_LEFT;
            if (s == "key Right") iKey = SDLK_RIGHT;
            if (iKey != SDLK_UNKNOWN) oGame.Key(true, iKey);
            if (s == "mouse drag")
            {
                oGame.MousePress(300, 400);
                oGame.RunFrames(1);
                oGame.MouseMove(700, 400);
                oGame.RunFrames(1);
                oGame.MouseRelease(700, 400);
                oGame.RunFrames(2);
            }
            else
                ASSERT_TRUE(
                    oGame.RunUntil([&] { return oGame.EventsOf("onJoypadMove").size() > nMoves; }, 5));
            FollowTheRun(oGame);
            const float fBefore = Roll(oGame);
            oGame.RunFrames(1);
            EXPECT_NEAR(o.fRoll, Roll(oGame) - fBefore, 0.02f);
            // Back to rest.
            if (iKey != SDLK_UNKNOWN) oGame.Key(false, iKey);
            if (d.bJoystick) oGame.SetJoystickAxes(0, 0, -32768);
            oGame.RunFrames(3);
        }
    }
}

// The calibration from the settings screen's button: twenty samples of the
// tilt, the screen's light blinking, then the rest position kept as the
// centre, in the environment and on disk, so that the same tilt no longer
// steers, whichever way the controls are set.
TEST(RideSteering, CalibrationTakesTheRestTiltAsTheCentre)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.SendEvent("MainAI", "onSettingsOnOff");
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Component("PauseHUD.Component6") != nullptr; }, 10));
    // The device lies tilted by y 0.2.
    const float y = 6554.0f / 32768.0f;
    for (const bool bFlip : {false, true})
    {
        SCOPED_TRACE(bFlip ? "flipped" : "not flipped");
        oGame.SetVariable("MainAI", "bFlipControls", bFlip);
        oGame.SetVariable("MainAI", "nCenter", 0.6f);
        oGame.SetJoystickAxes(0, bFlip ? 6555 : 6553, -32000);
        oGame.RunFrames(3);
        oGame.SetJoystickAxes(0, -6554, -32000);
        oGame.RunFrames(3);
        ASSERT_TRUE(oGame.Hud()->CallActionWithTag("PauseHUD.ResetGAMEBUTTON"));
        std::string sBlinks, sExpected = "+";
        for (int i = 0; i < 10; i++) sExpected += "-+";
        for (int i = 0; i < 3 * kFramesPerSecond; i++)
        {
            oGame.RunFrames(1);
            const int iOpacity = oGame.Component("PauseHUD.Component6")->iOpacity;
            const std::string s = iOpacity == 127 ? "-" : (iOpacity == 255 ? "+" : "?");
            if (sBlinks.empty() || sBlinks.back() != s[0]) sBlinks += s;
        }
        // At rest 255; 127 after each odd step, 255 after each even one and
        // at the end.
        EXPECT_EQ(sExpected, sBlinks);
        const float fCentre = y - 0.001f * y / (y + 0.0001f);
        EXPECT_NEAR(fCentre, oGame.Number("MainAI", "nCenter"), 0.0005f);
        const Torvane::EngineCore::AIVariable* pStored = oGame.Environment("calib");
        ASSERT_NE(nullptr, pStored);
        EXPECT_EQ(GameHarness::Describe(oGame.Variable("MainAI", "nCenter")), GameHarness::Describe(pStored));
        EXPECT_EQ(GameHarness::Describe(pStored), oGame.StoredValue("kpsave", "calib"));

        // The same tilt now steers next to nothing.
        oGame.SendEvent("MainAI", "onJoypadMove", {0, 0, 0.0f, y, -0.98f});
        oGame.RunFrames(2);
        EXPECT_NEAR(0.0f, oGame.Number("MainAI", "nRotationFactor"), 0.002f);
    }
}

// A stored centre is a tilt, within the accelerometer's one g either way:
// one beyond is brought back to the range's end, one that is no number is
// no centre; each said in the log.
TEST(RideSteering, AStoredCentreIsKeptWithinTheAccelerometersRange)
{
    struct Case
    {
        GameHarness::Value oStored;
        float fCentre;
        bool bWarned;
    };
    const Case aCases[] = {
        {0.25f, 0.25f, false}, {"-0.5", -0.5f, false}, {5.0f, 1.0f, true},
        {-3.0f, -1.0f, true},  {"tilt", 0.0f, true},   {"nan", 0.0f, true},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.oStored.iType == 2 ? "'" + o.oStored.sText + "'" : std::to_string(o.oStored.fNumber));
        GameHarness oGame;
        oGame.WriteEnvironment("kpsave", {{"calib", o.oStored}});
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        EXPECT_FLOAT_EQ(o.fCentre, oGame.Number("MainAI", "nCenter"));
        size_t nWarnings = 0;
        for (const auto& l : oGame.Log().Lines()) nWarnings += l.sText.find("\"calib\"") != std::string::npos;
        EXPECT_EQ(o.bWarned ? 1u : 0u, nWarnings);
    }
}

// The intro's shakes arm the camera shake; one posted by an intro that has
// been left (its marks no longer the current intro's) is dropped.
TEST(RideSteering, TheIntroShakeArmsTheCameraShakeUnlessItsIntroIsGone)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage1", "classic", 0);
    const float fIntro = oGame.Number("MainAI", "nIntroRun");
    const float fRun = oGame.Number("MainAI", "nPlayedGames");
    struct Case
    {
        std::vector<GameHarness::Value> aArguments;
        bool bArmed;
        float fTimer;
    };
    const Case aCases[] = {
        {{1.5f}, true, 1.5f},
        {{4.5f, fIntro, fRun}, true, 4.5f},
        {{1.0f, fIntro - 1, fRun}, false, 0.0f},
        {{1.0f, fIntro, fRun - 1}, false, 0.0f},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.aArguments.size());
        oGame.SetVariable("MainAI", "bCameraShake", false);
        oGame.SetVariable("MainAI", "nShakeTimer", 0);
        const size_t n = oGame.EventsOf("onShakeCamera").size();
        if (o.aArguments.size() == 1)
            oGame.SendEvent("MainAI", "onShakeCamera", {o.aArguments[0]});
        else
            oGame.SendEvent("MainAI", "onShakeCamera", {o.aArguments[0], o.aArguments[1], o.aArguments[2]});
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.EventsOf("onShakeCamera").size() > n; }, 5));
        EXPECT_EQ(o.bArmed, oGame.Boolean("MainAI", "bCameraShake"));
        // The frame driver may have counted down one frame since.
        EXPECT_NEAR(o.fTimer, oGame.Number("MainAI", "nShakeTimer"), 1.0f / kFramesPerSecond + 0.001f);
    }
}

// A hit in a Blitz run throws the sparks past the camera: its emitters come
// alive, the sparks fly forward for a tenth of a second, drift back for a
// second and rest. Without the sparks' object nothing happens at all.
// The sparks of a hit are drawn: with the stage paused mid-burst (past the
// intro, the clocks and the track generator stopped), the frame drawn with
// them differs from the same frame drawn with them hidden, where two frames
// of the paused stage do not.
TEST(RideSteering, TheSparksOfAHitAreDrawnInTheCamerasView)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(LoadStage(oGame, "distance", 2));
    // Past the intro, the clocks stopped: the HUD stands still.
    oGame.RunFrames(12 * kFramesPerSecond);
    oGame.SetVariable("MainAI", "bUpdateClocks", false);
    oGame.SendEvent("MainAI", "onMoveParticles");
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Boolean("MainAI", "bMoveParticles"); }, 5));
    oGame.RunFrames(2);
    // The scene paused and the track generator stopped: the game's frame
    // handler lays out pieces at the object path whether or not the scene
    // runs, and where the run stands when the test gets here depends on how
    // fast the stage loaded.
    InMain(oGame,
           [](MainAI& ai)
           {
               QelX::scene.setPaused(QelX::application.getCurrentUserScene(), true);
               ai.bStartGenerating(false);
           });
    auto Frame = [&] { return FrameGrid(oGame, 0, 2); };
    auto Different = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
    {
        size_t n = 0;
        for (size_t i = 0; i + 2 < a.size(); i += 3)
            n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
        return n;
    };
    Frame();
    const std::vector<unsigned char> aWith = Frame();
    const std::vector<unsigned char> aWithAgain = Frame();
    InMain(oGame, [](MainAI& ai) { QelX::object.setVisible(ai.hBlitzParticles(), false); });
    const std::vector<unsigned char> aWithout = Frame();
    const std::vector<unsigned char> aWithoutAgain = Frame();
    EXPECT_EQ(0u, Different(aWith, aWithAgain)) << "the paused stage stands still";
    EXPECT_EQ(0u, Different(aWithout, aWithoutAgain));
    // The sparks are small round spots, some of them out of the view, and
    // how many of the grid's pixels they cover varies with the moment the
    // burst is paused at: a few are enough to show them drawn, where the
    // paused stage changes none.
    EXPECT_GT(Different(aWith, aWithout), 4u) << "of " << aWith.size() / 3 << " pixels";
}

TEST(RideSteering, AHitThrowsTheBlitzSparksPastTheCamera)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(LoadStage(oGame, "distance", 2));
    oGame.RunFrames(2);
    auto Alive = [&]
    {
        float n = 0;
        InMain(oGame,
               [&](MainAI& ai)
               {
                   const AIVariable hSparks = ai.hBlitzParticles();
                   for (int i = 0; i < 2; i++)
                   {
                       const AIVariable a[] = {hSparks, AIVariable(i)};
                       AIVariable r;
                       QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::sfx_getParticleEmitterAliveParticleCountAt, 2,
                                               a, &r);
                       n += r.GetNumberValue();
                   }
               });
        return n;
    };
    EXPECT_EQ(0.0f, Alive()) << "no sparks before a hit";

    oGame.ClearEvents();
    oGame.SendEvent("MainAI", "onMoveParticles");
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Boolean("MainAI", "bMoveParticles"); }, 5));
    const int iFirst = oGame.Frame();
    oGame.RunFrames(1);
    int iReverse = oGame.Boolean("MainAI", "bMoveParticlesReverse") ? oGame.Frame() : -1;
    EXPECT_GT(Alive(), 0.0f);
    if (iReverse < 0)
    {
        ASSERT_TRUE(
            oGame.RunUntil([&] { return oGame.Boolean("MainAI", "bMoveParticlesReverse"); }, kFramesPerSecond));
        iReverse = oGame.Frame();
    }
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveParticles"));
    EXPECT_NEAR(0.1f * kFramesPerSecond, iReverse - iFirst, 2);
    ASSERT_TRUE(
        oGame.RunUntil([&] { return !oGame.Boolean("MainAI", "bMoveParticlesReverse"); }, 2 * kFramesPerSecond));
    EXPECT_NEAR(1.1f * kFramesPerSecond, oGame.Frame() - iFirst, 3);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveParticles"));

    // No sparks' object: no flags, no events.
    InMain(oGame, [](MainAI& ai) { ai.hBlitzParticles(AIVariable()); });
    oGame.ClearEvents();
    oGame.SendEvent("MainAI", "onMoveParticles");
    oGame.RunFrames(2 * kFramesPerSecond);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveParticles"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveParticlesReverse"));
    EXPECT_TRUE(oGame.EventsOf("onStopParticleMove").empty());
    EXPECT_TRUE(oGame.EventsOf("onStopAllParticleMovement").empty());
}
