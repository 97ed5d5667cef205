// The ride's tests put the game where a level loading and a run start leave
// it (a stage as the user's scene, the camera path riding, the clocks on)
// through the model itself, so that the frame driver, the clocks and the
// sounds run as they do in a run.
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "MainAI/MainAI.h"
#include "support/GameHarness.h"

#include <SDL/SDL_mixer.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace QelTest
{
namespace Ride
{

inline MainAI& Main(QelX::AIModel& m)
{
    return static_cast<MainAI&>(m);
}

// Calls into the user's MainAI, as its handlers run.
inline void InMain(GameHarness& oGame, const std::function<void(MainAI&)>& f)
{
    EXPECT_TRUE(oGame.CallInModel("MainAI", [&](QelX::AIModel& m) { f(Main(m)); }));
}

// The event, sent as the host sends it, has been handled (host events come
// in the next frame or the one after).
inline bool Deliver(GameHarness& oGame, const char* pHandler,
                    std::initializer_list<GameHarness::Value> aArguments = {})
{
    const size_t n = oGame.EventsOf(pHandler).size();
    oGame.SendEvent("MainAI", pHandler, aArguments);
    return oGame.RunUntil([&] { return oGame.EventsOf(pHandler).size() > n; }, 5);
}

// Started, set up and in the main menu, once the menu's message feed fetch
// has ended. The intro is ended as its own end does (it then sets the game
// up), so that it cannot set the game up a second time later on.
inline bool StartInTheMainMenu(GameHarness& oGame, const GameHarness::Options& o = GameHarness::Options())
{
    if (!oGame.Start(o)) return false;
    oGame.SendEvent("LoadAI", "onContinue");
    const int iSecond = (int)(1.0f / o.fFrameTime) + 1;
    if (!oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 2 * iSecond)) return false;
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 12 * iSecond);
}

// A run of the mode on the stage: the stage is the user's scene, its camera
// path rides at the speed from its start, the clocks count, nothing pauses.
// A Blitz run has its 30 seconds.
inline void EnterRun(GameHarness& oGame, const char* pStage, const char* pMode, float fSpeed)
{
    InMain(oGame,
           [&](MainAI& ai)
           {
               QelX::application.setCurrentUserScene(pStage);
               const QelX::AIVariable hScene = QelX::application.getCurrentUserScene();
               const QelX::AIVariable hPath = QelX::scene.getTaggedObject(hScene, "cam_helper");
               ai.oCamHelp(hPath);
               for (const QelX::AIVariable& h : {hPath, QelX::scene.getTaggedObject(hScene, "obj_helper")})
               {
                   QelX::animation.setPlaybackKeyFrameBegin(h, 0, 2);
                   QelX::animation.setPlaybackSpeed(h, 0, fSpeed);
               }
               ai.sGameMode(pMode);
               ai.nSpeed(fSpeed);
               ai.bMainMenu(false);
               ai.bMenuOn(false);
               ai.bGamePaused(false);
               ai.bMoveCamera(true);
               ai.bUpdateClocks(true);
               ai.nBankCombo(1);
               ai.nBlitzBonusSpeed(1);
               ai.nBlitzValue(0);
               ai.nScore(0);
               ai.nDistanceMoved(0);
               ai.nLastPostion(0);
               ai.nTime(std::string(pMode) == "distance" ? 30 : 0);
               ai.bShowRemainingTime(true);
           });
    ASSERT_NE(nullptr, oGame.UserScene());
}

// A Classic run of stage 1 that the wall has just stopped: the ride and its
// clocks no longer move, the score is the one given.
inline void StoppedClassicRun(GameHarness& oGame, float fScore)
{
    EnterRun(oGame, "stage1", "classic", 12);
    InMain(oGame,
           [&](MainAI& ai)
           {
               ai.bMoveCamera(false);
               ai.bUpdateClocks(false);
               ai.nStage(1);
               ai.nScore(fScore);
           });
}

inline Torvane::EngineCore::SNDDevice* Device()
{
    return Torvane::EngineCore::Kernel::GetInstance()->GetSNDDevice();
}

// The mixer's volume of an effect of the camera path, 0 to 128; -1 when the
// effect holds no channel.
inline int EffectMixerVolume(GameHarness& oGame, unsigned iIndex)
{
    Torvane::EngineCore::Object* p = oGame.TaggedObject("cam_helper");
    Torvane::EngineCore::SoundController* c = p ? p->GetSoundController() : nullptr;
    const int iChannel = c ? c->GetChannel(iIndex) : -1;
    return iChannel >= 0 ? Mix_Volume(iChannel, -1) : -1;
}

// The next frame's picture at 1024 x 768, its red, green and blue every
// iStep pixels from iFirst across and down.
inline std::vector<unsigned char> FrameGrid(GameHarness& oGame, int iFirst, int iStep)
{
    oGame.RunFrames(1);
    std::vector<unsigned char> a;
    for (int y = iFirst; y < 768; y += iStep)
        for (int x = iFirst; x < 1024; x += iStep)
        {
            unsigned char p[4];
            oGame.ReadPixel(x, y, p);
            a.insert(a.end(), p, p + 3);
        }
    return a;
}

// What the mixer makes of a gain (the device's own rounding).
inline int MixerVolume(float fGain)
{
    if (!(fGain > 0.0f)) return 0;
    return fGain >= 1.0f ? 128 : (int)(fGain * 128.0f);
}

// The track's pieces away from the ship: the object path 45 key frames
// ahead of the camera's as a level starts, and the camera's sensors off, so
// that no piece is hit (and taken away) while a test reads it.
inline void AwayFromTheShip()
{
    const QelX::AIVariable hScene = QelX::application.getCurrentUserScene();
    QelX::animation.setPlaybackCursor(QelX::scene.getTaggedObject(hScene, "obj_helper"), 0, 45);
    QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), false);
}

} // namespace Ride
} // namespace QelTest

namespace QelTest
{
namespace Ride
{

// A run of the mode started from the main menu as its play button starts it
// (the menu closes, the loading page shows, the stage loads and the run is
// set up in it: the camera rig, the glass, the displays); true once the
// loading state is over.
inline bool StartRunFromTheMenu(GameHarness& oGame, const char* pMode, float fTargetLevel = 0)
{
    oGame.SetVariable("MainAI", "sGameMode", pMode);
    oGame.SetVariable("MainAI", "nTargetLevel", fTargetLevel);
    auto Entered = [&]
    {
        size_t n = 0;
        for (const std::string& p : oGame.StateChanges("MainAI")) n += p == "LoadLevel";
        return n;
    };
    const size_t n = Entered();
    if (!oGame.Hud()->CallActionWithTag("Game.PLAYLEVEL") || !oGame.RunUntil([&] { return Entered() > n; }, 60))
        return false;
    return oGame.RunUntil([&] { return oGame.State("MainAI") != "LoadLevel"; }, 1800);
}

} // namespace Ride
} // namespace QelTest
