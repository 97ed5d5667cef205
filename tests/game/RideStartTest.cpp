// The road from the main menu to a moving ship, in the whole program (the
// game harness): the loading page and the stage scene set up for each mode,
// a stage that cannot load, the run's start with and without its intro, the
// intro's events and ramp and what becomes of them when the run is left, the
// way back from a pause, the clocks, and the first picture of the intro.
//
// The level is built by the track generator, which sends onLevelCreated
// when it is done; the tests that look at the intro wait for it (a second
// one sent by a test would start a second intro).
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "RideSituation.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace Torvane::EngineCore;

namespace
{

const int kFramesPerSecond = 30;

// Started, through the intro screen, and in the main menu.
bool StartInTheMainMenu(GameHarness& oGame, const GameHarness::Options& oOptions = GameHarness::Options())
{
    if (!oGame.Start(oOptions)) return false;
    // The menu opens with the message feed's fetch, which ends (with a reply
    // or none) back in Idle.
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 6 * kFramesPerSecond) &&
           oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 12 * kFramesPerSecond);
}

using QelTest::Ride::Deliver;
using QelTest::Ride::StartRunFromTheMenu;

// Back to the menu, as the game-over panel's button leads there.
void BackToTheMenu(GameHarness& oGame)
{
    ASSERT_TRUE(Deliver(oGame, "onMainMenu"));
    oGame.RunFrames(1);
}

std::string Label(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

std::string MaterialOf(const Object* p)
{
    const ObjectShapeAttributes* pShape =
        p ? static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape)) : nullptr;
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    const GFXMaterial* pMaterial =
        pInstance && pInstance->GetMaterialCount() ? pInstance->GetMaterial(0) : nullptr;
    return pMaterial ? pMaterial->GetName().GetBuffer() : "<none>";
}

std::string ModelOf(const Object* p)
{
    return p && p->GetModel() ? p->GetModel()->GetName().GetBuffer() : "<none>";
}

float PathSpeed(const GameHarness& oGame, const char* pTag)
{
    const Object* p = oGame.TaggedObject(pTag);
    const AnimController* a = p ? p->GetAnimController() : nullptr;
    return a ? a->GetPlaybackSpeed(0) : -1.0f;
}

float PathCursor(const GameHarness& oGame, const char* pTag)
{
    const Object* p = oGame.TaggedObject(pTag);
    const AnimController* a = p ? p->GetAnimController() : nullptr;
    return a ? a->GetPlaybackCursor(0) : -1.0f;
}

bool SensorsActive(const Object* p)
{
    const ObjectSensorAttributes* s =
        p ? static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor)) : nullptr;
    if (!s || s->GetSensorCount() == 0) return false;
    for (uint32 i = 0; i < s->GetSensorCount(); i++)
        if (!s->IsSensorActiveAt(i)) return false;
    return true;
}

bool ActionRunning(const GameHarness& oGame, const char* pTag)
{
    const HUDAction* p = oGame.Action(pTag);
    return p && p->IsRunning();
}

float Argument(const GameHarness::Event& e, size_t i)
{
    return i < e.aArguments.size() ? std::strtof(e.aArguments[i].c_str(), nullptr) : -1.0f;
}

std::string Joined(const std::vector<std::string>& a)
{
    std::string s;
    for (const std::string& p : a) s += (s.empty() ? "" : " ") + p;
    return s;
}

// A Classic run on stage 1, its level built: the intro begins this frame.
bool StartTheIntro(GameHarness& oGame, const char* pMode = "classic", float fTargetLevel = 0)
{
    oGame.ClearEvents();
    if (!StartRunFromTheMenu(oGame, pMode, fTargetLevel)) return false;
    return oGame.RunUntil([&] { return !oGame.EventsOf("onLevelIntro").empty(); }, 5 * kFramesPerSecond) &&
           oGame.EventsOf("onLevelIntro").size() == 1;
}

} // namespace

//------------------------------------------------------------------------------
// Level loading
//------------------------------------------------------------------------------

// Each mode from the menu: the tip, the states, the stage scene made the
// user's, the camera rig on the camera path, the tube and the mode's
// displays.
TEST(GameLevelLoading, EachModeLoadsItsStageAndSetsUpTheRunInIt)
{
    struct Case
    {
        const char* pMode;
        float fTargetLevel;
        const char* pScene;
        const char* pStates; // the model's state changes from the press on play on
        const char* pTipCounter;
        const char* pTip;
        const char* pPlayTimes; // the statistic counted, or null
        float fSpeed, fOnlineBoard;
        bool bClassicDisplays;
    };
    const Case aCases[] = {
        {"classic", 0, "stage1", "Idle LoadLevel Idle LoadLevelAudioData Idle", "classicTip",
         "Hold the device like streering wheel", "stage1_playtimes", 12, 1, true},
        {"distance", 2, "stage5", "Idle LoadLevel Idle", "blitzTip", "Hold the device like streering wheel",
         "blitz_playtimes", 14, 5, false},
        {"songmode", 2, "stage3", "Idle LoadLevel Idle LoadLevelAudioData Idle", "classicTip",
         "Get score by collecting blue diamonds", nullptr, 12, 5, true},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    // The song of song mode, as the song menu chooses it: the level's
    // document is read, and the state ends in Idle.
    oGame.SetVariable("MainAI", "sSongModeLevel", "loworbit.xml");
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pMode);
        // Back in the menu, its message feed's fetch ends before the run.
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 12 * kFramesPerSecond));
        oGame.ClearEvents();
        const float fPlayed = oGame.Number("MainAI", "nPlayedGames");
        ASSERT_TRUE(StartRunFromTheMenu(oGame, o.pMode, o.fTargetLevel));
        oGame.RunFrames(2);

        EXPECT_EQ(o.pStates, Joined(oGame.StateChanges("MainAI")));
        EXPECT_EQ(o.pTip, Label(oGame, "Game.tipTXT"));
        EXPECT_EQ(o.pTip == std::string("Get score by collecting blue diamonds") ? "3" : "2",
                  GameHarness::Describe(oGame.Environment(o.pTipCounter)));
        EXPECT_EQ(GameHarness::Describe(oGame.Environment(o.pTipCounter)),
                  oGame.StoredValue("kpsave", o.pTipCounter))
            << "the counter is saved";
        if (o.pPlayTimes)
        {
            EXPECT_EQ("1", GameHarness::Describe(oGame.Environment(o.pPlayTimes)));
        }
        EXPECT_EQ(1u, oGame.EventsOf("onCreateLevel").size());
        ASSERT_EQ(1u, oGame.EventsOf("onGetOnlineScores").size());
        EXPECT_EQ("'all'", oGame.EventsOf("onGetOnlineScores")[0].aArguments.at(0));
        EXPECT_EQ(o.fOnlineBoard, oGame.Number("MainAI", "nGetOnlineScore"));

        // The stage scene is the user's, with the camera rig on its path.
        ASSERT_NE(nullptr, oGame.UserScene());
        EXPECT_EQ(oGame.GetGame()->GetReferencedScene(o.pScene), oGame.UserScene());
        const Object* pCamera = oGame.User()->GetActiveCamera();
        ASSERT_NE(nullptr, pCamera);
        const Object* pMover = pCamera->GetParent();
        ASSERT_NE(nullptr, pMover);
        EXPECT_TRUE(pMover->IsRuntime());
        EXPECT_EQ("dummy", ModelOf(pMover));
        EXPECT_EQ(oGame.TaggedObject("cam_helper"), pMover->GetParent());
        const Vector3 v = pCamera->GetTransform().GetTranslation(Transform::kSpaceParent);
        EXPECT_NEAR(0.0f, v.x, 1e-4f);
        EXPECT_NEAR(-0.6f, v.y, 1e-4f);
        EXPECT_NEAR(0.0f, v.z, 1e-4f);
        const auto* pLens =
            static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        ASSERT_NE(nullptr, pLens);
        EXPECT_NEAR(55.0f * 0.017453292f, pLens->fFieldOfView, 1e-5f);
        EXPECT_EQ(350.0f, pLens->fFar);
        EXPECT_TRUE(SensorsActive(pCamera));
        EXPECT_EQ(0.0f, PathSpeed(oGame, "cam_helper"));
        EXPECT_EQ(0.0f, PathSpeed(oGame, "obj_helper"));

        // The tube wears the mode's material.
        const Object* pTube = oGame.TaggedObject("putki");
        ASSERT_NE(nullptr, pTube);
        EXPECT_TRUE(pTube->IsVisible());
        if (std::string(o.pMode) == "classic")
        {
            EXPECT_EQ("SongTube1", MaterialOf(pTube));
        }
        if (std::string(o.pMode) == "distance")
        {
            EXPECT_EQ("blitz", MaterialOf(pTube));
        }
        if (std::string(o.pMode) == "songmode")
        {
            const float c = oGame.Number("MainAI", "nMaterialColor");
            EXPECT_TRUE(c >= 1 && c <= 5 && c == std::floor(c)) << c;
            EXPECT_EQ("SongTube" + std::to_string((int)c), MaterialOf(pTube));
        }

        // The glass before the camera, its panes hidden and named.
        const Object* pGlass = oGame.TaggedObject("glass");
        ASSERT_NE(nullptr, pGlass);
        EXPECT_EQ(pCamera, pGlass->GetParent());
        EXPECT_NEAR(-1.0f, pGlass->GetTransform().GetTranslation(Transform::kSpaceParent).z, 1e-4f);
        const auto* pPanes =
            static_cast<const ObjectGroupAttributes*>(pGlass->GetAttributes(Object::kTypeGroup));
        ASSERT_TRUE(pPanes && pPanes->GetSubObjectCount() > 0);
        for (uint32 i = 0; i < pPanes->GetSubObjectCount(); i++)
        {
            const Object* pPane = pPanes->GetSubObjectAt(i);
            EXPECT_FALSE(pPane->IsVisible()) << i;
            if (!pPane->GetAnimController()) continue;
            EXPECT_EQ(pPane, oGame.TaggedObject(("glass" + std::to_string(i + 1)).c_str())) << i;
            EXPECT_EQ(std::string("glass") + o.pScene[5], MaterialOf(pPane)) << i;
        }

        // The mode's displays and counters.
        EXPECT_EQ(o.fSpeed, oGame.Number("MainAI", "nSpeed"));
        EXPECT_EQ(fPlayed + 1, oGame.Number("MainAI", "nPlayedGames"));
        // The clock's label shows its whole seconds, written when they change:
        // a run whose clock has started may be a fraction past it.
        EXPECT_NEAR(oGame.Number("MainAI", "nTime"), std::atof(Label(oGame, "Game.timeTxt").c_str()), 1.0f)
            << Label(oGame, "Game.timeTxt");
        EXPECT_EQ("00000000", Label(oGame, "Game.scoreTxt"));
        EXPECT_EQ("0", Label(oGame, "Game.endlScoreTxt"));
        EXPECT_EQ(o.bClassicDisplays, oGame.IsVisible("Game.ClassicMode"));
        EXPECT_EQ(!o.bClassicDisplays, oGame.IsVisible("Game.DistanceMode"));
        EXPECT_EQ(!o.bClassicDisplays, oGame.IsVisible("Game.timeTxt"));
        const HUDElement* pPanel = oGame.Component("Game.Component6");
        ASSERT_NE(nullptr, pPanel);
        EXPECT_EQ(o.bClassicDisplays ? 0xFF0000FFu : 0x007FFFFFu, pPanel->cBackgroundColor.iRGBA);
        for (const char* p : {"bMoveCamera", "bMenuOn", "bGamePaused"})
            EXPECT_FALSE(oGame.Boolean("MainAI", p)) << p;
        for (const char* p : {"bFirstLoop", "bCycleColors", "bLevelIntro"})
            EXPECT_TRUE(oGame.Boolean("MainAI", p)) << p;

        // The song mode's beat objects ring the tube, each with a trail
        // turned 50, 95, ... 365 degrees.
        if (std::string(o.pMode) == "songmode")
        {
            for (int i = 1; i <= 8; i++)
            {
                const Object* pBeat = oGame.TaggedObject(("BEAT" + std::to_string(i)).c_str());
                ASSERT_NE(nullptr, pBeat) << i;
                EXPECT_EQ("scene_1_3_6_animation", ModelOf(pBeat));
                EXPECT_EQ(pTube, pBeat->GetParent());
                const auto* pChildren =
                    static_cast<const ObjectGroupAttributes*>(pBeat->GetAttributes(Object::kTypeGroup));
                const Object* pTrail = nullptr;
                for (uint32 k = 0; pChildren && k < pChildren->GetSubObjectCount(); k++)
                    if (ModelOf(pChildren->GetSubObjectAt(k)) == "trail_dummy")
                        pTrail = pChildren->GetSubObjectAt(k);
                ASSERT_NE(nullptr, pTrail) << i;
                const Quaternion q = pTrail->GetTransform().GetRotation(Transform::kSpaceParent);
                const float fHalf = (45.0f * i + 5.0f) * 0.5f * 0.017453292f;
                EXPECT_NEAR(std::fabs(std::cos(fHalf)), std::fabs(q.w), 1e-3f) << i;
                EXPECT_NEAR(std::fabs(std::sin(fHalf)), std::fabs(q.x), 1e-3f) << i;
            }
        }
        BackToTheMenu(oGame);
    }
}

// The tips come in the order of each mode's list and start it again after
// the last; the song mode shares the Classic counter, and a count past its
// own list shows nothing and keeps the counter.
TEST(GameLevelLoading, TipsFollowEachModesListAndStartItAgainAfterTheLast)
{
    struct Run
    {
        const char* pMode;
        const char* pTip;
        const char* pCounter;
        const char* pStored;
    };
    const Run aRuns[] = {
        {"classic", "Colored diamonds award greater scores", "classicTip", "1"},
        {"classic", "Hold the device like streering wheel", "classicTip", "2"},
        {"songmode", "Get score by collecting blue diamonds", "classicTip", "3"},
        {"distance", "Green credits boost awards 100 credits", "blitzTip", "1"},
        {"distance", "Hold the device like streering wheel", "blitzTip", "2"},
    };
    {
        GameHarness oGame;
        oGame.WriteEnvironment("kpsave", {{"classicTip", 7}, {"blitzTip", 10}});
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        // The song of the song-mode run, as the song menu chooses it.
        oGame.SetVariable("MainAI", "sSongModeLevel", "neontube.xml");
        for (const Run& o : aRuns)
        {
            ASSERT_TRUE(StartRunFromTheMenu(oGame, o.pMode, 0));
            EXPECT_EQ(o.pTip, Label(oGame, "Game.tipTXT")) << o.pMode << " " << o.pStored;
            EXPECT_EQ(o.pStored, oGame.StoredValue("kpsave", o.pCounter)) << o.pMode << " " << o.pTip;
            BackToTheMenu(oGame);
        }
    }
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"classicTip", 6}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.SetVariable("MainAI", "sSongModeLevel", "neontube.xml");
    ASSERT_TRUE(StartRunFromTheMenu(oGame, "songmode", 0));
    EXPECT_EQ("", Label(oGame, "Game.tipTXT"));
    EXPECT_EQ("6", oGame.StoredValue("kpsave", "classicTip"));
}

// The Blitz items chosen for the run: each time item gives 5 seconds more,
// and every item bought is counted.
TEST(GameLevelLoading, BlitzItemsAddTheirTimeAndAreCounted)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Item1", "time"}, {"Item2", "shield"}, {"Item3", "time"}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(StartRunFromTheMenu(oGame, "distance", 0));
    oGame.RunFrames(1);
    EXPECT_EQ(40.0f, oGame.Number("MainAI", "nTime"));
    EXPECT_EQ("40", Label(oGame, "Game.timeTxt"));
    EXPECT_EQ("2", GameHarness::Describe(oGame.Environment("time_bought")));
    EXPECT_EQ("1", GameHarness::Describe(oGame.Environment("shield_bought")));
    EXPECT_EQ("0", GameHarness::Describe(oGame.Environment("speed_bought")));
    EXPECT_EQ(5.0f, oGame.Number("MainAI", "nStage"));
}

// A stage scene the pack does not hold: the loading page does not wait for
// ever; the error is logged and the menu is back.
TEST(GameLevelLoading, AStageThatCannotLoadLogsAnErrorAndTheMenuComesBack)
{
    struct Case
    {
        const char* pName;
        std::vector<std::string> aLeftOut;
        float fTargetLevel;
        // Asked for again from inside the stage itself, whose preload then
        // never starts and never completes.
        bool bFromTheStage;
        const char* pError;
        float fAtLeast; // seconds before the menu comes back
    };
    const Case aCases[] = {
        {"scene file missing",
         {"Scenes/stage2.scn"},
         1,
         false,
         "The stage scene 'stage2' cannot be loaded",
         0},
        {"no such stage", {}, 9, false, "The stage scene 'stage9' cannot be loaded", 0},
        {"preload that never completes", {}, 1, true, "The stage scene 'stage2' has not loaded any further in 10", 10},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        GameHarness oGame;
        GameHarness::Options oOptions;
        oOptions.aLeftOutOfPack = o.aLeftOut;
        ASSERT_TRUE(StartInTheMainMenu(oGame, oOptions));
        oGame.RunFrames(2);
        Scene* pMenu = oGame.UserScene();
        if (o.bFromTheStage)
        {
            ASSERT_TRUE(StartRunFromTheMenu(oGame, "classic", o.fTargetLevel));
            oGame.RunFrames(2);
        }
        oGame.ClearEvents();
        oGame.SetVariable("MainAI", "nTargetLevel", o.fTargetLevel);
        ASSERT_TRUE(Deliver(oGame, "onStartGame"));
        const int iStart = oGame.Frame();
        EXPECT_TRUE(
            oGame.RunUntil([&] { return !oGame.EventsOf("onMainMenu").empty(); }, 11 * kFramesPerSecond));
        EXPECT_GE(oGame.Frame() - iStart, (int)(o.fAtLeast * kFramesPerSecond));
        oGame.RunFrames(2);
        EXPECT_NE("LoadLevel", oGame.State("MainAI"));
        EXPECT_EQ("LoadLevel", oGame.StateChanges("MainAI").at(0));
        EXPECT_EQ(pMenu, oGame.UserScene());
        EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION"));
        EXPECT_FALSE(oGame.IsVisible("Game.loading"));
        EXPECT_TRUE(oGame.EventsOf("onCreateLevel").empty()) << "no run is set up";
        bool bLogged = false;
        for (const auto& l : oGame.Log().Lines())
            if (l.cLevel == 'E' && l.sText.find(o.pError) != std::string::npos) bLogged = true;
        EXPECT_TRUE(bLogged) << o.pError;
    }
}

// The level page's PLAY button leads, through the closing curtain and the
// loading page, into the Classic stage.
TEST(GameLevelLoading, ThePlayButtonOfTheLevelPageStartsTheRide)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.SetVariable("MainAI", "nTargetLevel", 1);
    // The level page as the level selection opens it.
    oGame.Component("Game.LEVELSELECTION")->SetVisible(false);
    oGame.Component("Game.MenuContainer")->SetVisible(true);
    oGame.RunFrames(2);
    // What its "PLAY" button does.
    ASSERT_EQ(oGame.Action("Game.PLAYLEVEL"), oGame.Component("Game.PlayButton1")->pPrimaryAction);
    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("Game.PLAYLEVEL"));
    EXPECT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onStartGame").empty(); }, 2 * kFramesPerSecond));
    EXPECT_TRUE(
        oGame.RunUntil([&] { return oGame.State("MainAI") == "LoadLevelAudioData"; }, 60 * kFramesPerSecond));
    EXPECT_EQ(oGame.GetGame()->GetReferencedScene("stage2"), oGame.UserScene());
    EXPECT_EQ(2.0f, oGame.Number("MainAI", "nStage"));
    EXPECT_TRUE(oGame.IsVisible("Game.loading")) << "the loading page stays until the level is built";
}

//------------------------------------------------------------------------------
// The run's start
//------------------------------------------------------------------------------

// The stage follows the level chosen in the menus, and with it the length
// of the intro music; the run's variables start again.
TEST(GameRunStart, TheStageAndItsIntroMusicFollowTheChosenLevel)
{
    struct Case
    {
        float fTargetLevel;
        float fStage;
        float fIntroMusic; // 99: left as it was
    };
    const Case aCases[] = {
        {0, 1, 15.22f}, {1, 2, 15.98f}, {2, 3, 7.73f}, {3, 4, 23.41f},   {4, 5, 99},
        {5, 6, 99},     {6, 6, 99},     {-1, -1, 99},  {2.5f, 2.5f, 99},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const Case& o : aCases)
    {
        oGame.SetVariable("MainAI", "nIntroMusicLenght", 99);
        for (const char* p : {"bUpdateClocks", "bLoopMusic", "bStartGenerating", "bStartGeneratingAudioData"})
            oGame.SetVariable("MainAI", p, true);
        oGame.SetVariable("MainAI", "nZephronModeX", 4);
        oGame.SetVariable("MainAI", "nLevelTime", 12);
        oGame.SetVariable("MainAI", "sGameMode", "songmode");
        oGame.SetVariable("MainAI", "nTargetLevel", o.fTargetLevel);
        ASSERT_TRUE(Deliver(oGame, "onStartGame"));
        EXPECT_EQ(o.fStage, oGame.Number("MainAI", "nStage")) << o.fTargetLevel;
        EXPECT_EQ(o.fIntroMusic, oGame.Number("MainAI", "nIntroMusicLenght")) << o.fTargetLevel;
        for (const char* p :
             {"bUpdateClocks", "bLoopMusic", "bStartGenerating", "bStartGeneratingAudioData", "bMainMenu"})
            EXPECT_FALSE(oGame.Boolean("MainAI", p)) << p;
        EXPECT_TRUE(oGame.Boolean("MainAI", "bLevelIntro"));
        EXPECT_TRUE(oGame.Boolean("MainAI", "bGenerateLevelObject"));
        EXPECT_EQ(1.0f, oGame.Number("MainAI", "nZephronModeX"));
        // The frame driver counts the frame it started in.
        EXPECT_LT(oGame.Number("MainAI", "nLevelTime"), 0.05f);
        EXPECT_EQ("0000000", Label(oGame, "Game.scoreTxt"));
        EXPECT_EQ("false", GameHarness::Describe(oGame.Environment("iPodSong")));
        for (const char* p : {"Item1Value", "Item2Value", "Item3Value"})
            EXPECT_EQ("0", GameHarness::Describe(oGame.Environment(p))) << p;
        oGame.RunUntil([&] { return oGame.State("MainAI") != "LoadLevel"; }, 60 * kFramesPerSecond);
        // A stage that does not load brings the menu back by itself.
        oGame.RunFrames(5);
        BackToTheMenu(oGame);
    }
}

// Blitz goes through its item menu: the mode, the time budget and the run's
// speed are set and the menu's state is asked for.
TEST(GameRunStart, TheBlitzStartOpensTheItemMenu)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const char* p : {"nSelectedTrophy", "nMenuInterpolateFactor", "nTargetTrophy", "nTargetBlitzItem"})
        oGame.SetVariable("MainAI", p, 2);
    oGame.ClearEvents();
    ASSERT_TRUE(Deliver(oGame, "onStartDistanceMode"));
    EXPECT_EQ("distance", oGame.Text("MainAI", "sGameMode"));
    EXPECT_EQ(14.0f, oGame.Number("MainAI", "nSpeed"));
    EXPECT_EQ(30.0f, oGame.Number("MainAI", "nTime"));
    // The item menu's carousel starts over: its targets are cleared, and the
    // menu takes its first step from the cleared selection.
    for (const char* p : {"nTargetTrophy", "nTargetBlitzItem"})
        EXPECT_EQ(0.0f, oGame.Number("MainAI", p)) << p;
    EXPECT_EQ(-1.0f, oGame.Number("MainAI", "nSelectedTrophy"));
    EXPECT_LT(oGame.Number("MainAI", "nMenuInterpolateFactor"), 1.0f);
    EXPECT_EQ("BlitzMenu", Joined(oGame.StateChanges("MainAI")));
    EXPECT_TRUE(oGame.IsVisible("Game.timeTxt"));
    EXPECT_EQ("30", Label(oGame, "Game.timeTxt"));
    ASSERT_EQ(1u, oGame.EventsOf("onFadeMenuMusic").size());
    EXPECT_EQ((std::vector<std::string>{"false", "25"}), oGame.EventsOf("onFadeMenuMusic")[0].aArguments);
    EXPECT_TRUE(ActionRunning(oGame, "Game.FadeOut1") || oGame.IsVisible("Game.INGAMEHUD"));
}

// After a reset and in the song mode the run starts without the intro: the
// paths move at the run's speed, the music comes and the short count-down
// runs. The song's pace follows its tempo.
TEST(GameRunStart, ClassicAndSongRunsStartWithoutTheIntro)
{
    struct Case
    {
        const char* pMode;
        float fPathSpeed, fObjectCursor;
        int iMusicFrame; // frames after the start that onPlayMusics comes in
    };
    const Case aCases[] = {
        {"classic", 12, 45, 0},
        {"songmode", 14.4f, 50, 3 * kFramesPerSecond},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pMode);
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        // The song, as the song menu chooses it; its tempo is set aside, so
        // that the pace is the slowest (the paces are walked below).
        oGame.SetVariable("MainAI", "sSongModeLevel", "neontube.xml");
        ASSERT_TRUE(StartRunFromTheMenu(oGame, o.pMode, 0));
        oGame.RunFrames(1);
        oGame.SetVariable("MainAI", "songModeBMP", 0);
        oGame.SetVariable("MainAI", "bSettingsOnOff", true);
        oGame.ClearEvents();
        ASSERT_TRUE(Deliver(oGame, "onStartClassicMode"));
        const int iStart = oGame.EventsOf("onStartClassicMode").back().iFrame;
        EXPECT_NEAR(o.fPathSpeed, PathSpeed(oGame, "cam_helper"), 1e-4f);
        EXPECT_NEAR(o.fPathSpeed, PathSpeed(oGame, "obj_helper"), 1e-4f);
        EXPECT_NEAR(o.fObjectCursor, PathCursor(oGame, "obj_helper"), 1.0f);
        EXPECT_TRUE(SensorsActive(oGame.User()->GetActiveCamera()));
        EXPECT_TRUE(oGame.Boolean("MainAI", "bMoveCamera"));
        EXPECT_TRUE(oGame.Boolean("MainAI", "bLoopMusic"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bSettingsOnOff"));
        EXPECT_TRUE(ActionRunning(oGame, "Game.ReadySteadGoGo1"));
        EXPECT_EQ(1u, oGame.EventsOf("onFadeMenuMusic").size());
        oGame.RunUntil([&] { return !oGame.EventsOf("onPlayMusics").empty(); }, 4 * kFramesPerSecond);
        ASSERT_EQ(1u, oGame.EventsOf("onPlayMusics").size());
        const GameHarness::Event e = oGame.EventsOf("onPlayMusics")[0];
        EXPECT_EQ((std::vector<std::string>{"0", "false"}), e.aArguments);
        EXPECT_NEAR(iStart + o.iMusicFrame, e.iFrame, 1);
    }

    struct Pace
    {
        float fTempo, fSpeed;
    };
    const Pace aPaces[] = {{0, 16},   {90, 16},  {90.5f, 17}, {100, 17}, {110, 18}, {120, 18.5f}, {121, 19},
                           {130, 19}, {140, 20}, {150, 21},   {160, 22}, {170, 23}, {171, 24},    {400, 24}};
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.SetVariable("MainAI", "sGameMode", "songmode");
    for (const Pace& o : aPaces)
    {
        oGame.SetVariable("MainAI", "songModeBMP", o.fTempo);
        ASSERT_TRUE(Deliver(oGame, "onStartClassicMode"));
        EXPECT_EQ(o.fSpeed, oGame.Number("MainAI", "songModeAverageSpeed")) << o.fTempo;
    }
}

//------------------------------------------------------------------------------
// The intro
//------------------------------------------------------------------------------

// Once the level is built: the start page, the camera still with its
// sensors off, two shakes, the count-down at 6 s and the 39-step ramp of the
// paths up to 9.80, after which the run has its speed.
TEST(GameRunIntro, TheIntroShakesTheCameraThenRampsThePathsUpToTheRunsSpeed)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(StartTheIntro(oGame));
    const int iIntro = oGame.Frame();

    EXPECT_TRUE(ActionRunning(oGame, "Game.FadeOut"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bRollLoader"));
    const HUDElement* pPage = oGame.Component("StartAnimationHud.Page");
    ASSERT_NE(nullptr, pPage);
    EXPECT_EQ(oGame.Component("Game.GameStartAnimation"), pPage->pParent);
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nSpeed"));
    EXPECT_FALSE(SensorsActive(oGame.User()->GetActiveCamera()));
    EXPECT_NEAR(45.714f, PathCursor(oGame, "obj_helper"), 1e-3f);
    EXPECT_EQ(0.0f, PathCursor(oGame, "cam_helper"));
    ASSERT_NE(nullptr, oGame.Component("Game.Settings"));
    EXPECT_FALSE(oGame.Component("Game.Settings")->IsActive());
    EXPECT_EQ(1u, oGame.EventsOf("onPlaySound").size());

    // Every frame until the ramp's last step: the camera path's speed is the
    // last step's value.
    std::vector<float> aSteps;
    const bool bEnded = oGame.RunUntil(
        [&]
        {
            const auto a = oGame.EventsOf("onLevelIntroMove");
            if (a.size() > aSteps.size())
            {
                aSteps.push_back(Argument(a.back(), 0));
                if (aSteps.size() < 40)
                {
                    EXPECT_NEAR(aSteps.back(), PathSpeed(oGame, "cam_helper"), 1e-4f);
                }
            }
            return aSteps.size() >= 40;
        },
        12 * kFramesPerSecond);
    ASSERT_TRUE(bEnded);
    // The first step is sent with the count-down, the 39 others posted.
    ASSERT_EQ(40u, aSteps.size());
    for (size_t i = 0; i < aSteps.size(); i++) EXPECT_NEAR(0.05f + 0.25f * i, aSteps[i], 1e-3f) << i;
    EXPECT_NEAR(9.80f, aSteps.back(), 1e-3f);

    const auto aShakes = oGame.EventsOf("onShakeCamera");
    ASSERT_EQ(2u, aShakes.size());
    EXPECT_EQ(1.0f, Argument(aShakes[0], 0));
    EXPECT_NEAR(iIntro + 2.75f * kFramesPerSecond, aShakes[0].iFrame, 1.0f);
    EXPECT_EQ(4.5f, Argument(aShakes[1], 0));
    EXPECT_NEAR(iIntro + 5 * kFramesPerSecond, aShakes[1].iFrame, 1.0f);
    const auto aFirstRun = oGame.EventsOf("onFirstRun");
    ASSERT_EQ(1u, aFirstRun.size());
    EXPECT_NEAR(iIntro + 6 * kFramesPerSecond, aFirstRun[0].iFrame, 1.0f);
    const auto aMoves = oGame.EventsOf("onLevelIntroMove");
    EXPECT_EQ(aFirstRun[0].iFrame, aMoves.front().iFrame) << "the ramp starts with the count-down";
    EXPECT_NEAR(3.8f * kFramesPerSecond, aMoves.back().iFrame - aMoves.front().iFrame, 3.0f);

    // The run has its speed, the camera is back under the mover.
    EXPECT_EQ(12.0f, oGame.Number("MainAI", "nSpeed"));
    EXPECT_EQ(12.0f, PathSpeed(oGame, "cam_helper"));
    EXPECT_EQ(12.0f, PathSpeed(oGame, "obj_helper"));
    EXPECT_EQ(nullptr, oGame.Component("StartAnimationHud.Page"));
    const Object* pCamera = oGame.User()->GetActiveCamera();
    EXPECT_NEAR(-0.6f, pCamera->GetTransform().GetTranslation(Transform::kSpaceParent).y, 1e-4f);
    EXPECT_EQ("dummy", ModelOf(pCamera->GetParent()));
    EXPECT_TRUE(SensorsActive(pCamera));
    EXPECT_TRUE(oGame.Component("Game.Settings")->IsActive());
    EXPECT_EQ(255, oGame.Component("Game.Settings")->iOpacity);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bCameraShake"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bMoveCamera"));
}

// In the song mode the intro only arms the start the frame driver makes.
TEST(GameRunIntro, TheSongModeIntroOnlyArmsTheRunsStart)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    // The song, as the song menu chooses it: its document is read while the
    // level loads.
    oGame.SetVariable("MainAI", "sSongModeLevel", "neontube.xml");
    ASSERT_TRUE(StartTheIntro(oGame, "songmode", 0));
    oGame.RunFrames(7 * kFramesPerSecond);
    EXPECT_TRUE(oGame.EventsOf("onShakeCamera").empty());
    EXPECT_TRUE(oGame.EventsOf("onFirstRun").empty());
    // The frame driver, the song's document read, starts the run once.
    EXPECT_EQ(1u, oGame.EventsOf("onStartClassicMode").size());
    EXPECT_FALSE(oGame.Boolean("MainAI", "bResetClassicMode"));
    EXPECT_EQ(nullptr, oGame.Component("StartAnimationHud.Page"));
}

// A run left during its intro (for the menu, a game over, a restart or a new
// run) takes none of the intro's later events: no count-down starts and no
// ramp step moves whatever came next.
TEST(GameRunIntro, LeavingARunDuringItsIntroDropsTheIntrosLaterEvents)
{
    struct Case
    {
        const char* pWay;
        float fLeaveAt; // seconds into the intro
    };
    const Case aCases[] = {
        {"menu", 1}, {"menu", 6.5f}, {"game over", 1}, {"restart", 6.5f},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(std::string(o.pWay) + " at " + std::to_string(o.fLeaveAt));
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_TRUE(StartTheIntro(oGame));
        oGame.RunFrames((int)(o.fLeaveAt * kFramesPerSecond));
        const std::string sWay = o.pWay;
        if (sWay == "menu")
            ASSERT_TRUE(Deliver(oGame, "onMainMenu"));
        else if (sWay == "game over")
            oGame.SetVariable("MainAI", "BgameOveri", true);
        else if (sWay == "restart")
            oGame.SetVariable("MainAI", "nPlayedGames", oGame.Number("MainAI", "nPlayedGames") + 1);
        else
        {
            oGame.SetVariable("MainAI", "nTargetLevel", 1);
            ASSERT_TRUE(Deliver(oGame, "onStartGame"));
        }
        // Counted once the run is left: a step may come in the frame that
        // delivers the menu, before it.
        const size_t iStepsBefore = oGame.EventsOf("onLevelIntroMove").size();
        oGame.RunFrames(2);
        if (sWay == "restart") oGame.Hud()->StopActionWithTag("Game.ReadySteadGoGo", false);
        const float fCameraPathSpeed = PathSpeed(oGame, "cam_helper");
        oGame.RunFrames(8 * kFramesPerSecond);

        // Only events already on their way when the run was left arrive, and
        // they change nothing.
        EXPECT_LE(oGame.EventsOf("onLevelIntroMove").size(), iStepsBefore + 1);
        EXPECT_LE(oGame.EventsOf("onFirstRun").size(), 1u);
        EXPECT_FALSE(ActionRunning(oGame, "Game.ReadySteadGoGo"));
        EXPECT_EQ(fCameraPathSpeed, PathSpeed(oGame, "cam_helper"));
        if (sWay != "new run")
        {
            EXPECT_EQ(nullptr, oGame.Component("StartAnimationHud.Page"));
        }
        if (sWay == "menu")
        {
            EXPECT_EQ(6.0f, PathSpeed(oGame, "cam_helper")) << "the menu's camera keeps its pace";
        }
    }
}

//------------------------------------------------------------------------------
// Pause and clocks
//------------------------------------------------------------------------------

// Back from a pause: the button goes, the scene runs, and the count-down
// and the other actions go on from where they stopped.
TEST(GamePauseAndClocks, UnpausingResumesTheSceneAndTheActions)
{
    for (const bool bCountDown : {true, false})
    {
        SCOPED_TRACE(bCountDown ? "during the count-down" : "without a count-down");
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_TRUE(StartRunFromTheMenu(oGame, "classic", 0));
        if (bCountDown)
        {
            ASSERT_TRUE(Deliver(oGame, "onFirstRun"));
        }
        ASSERT_EQ(bCountDown, ActionRunning(oGame, "Game.ReadySteadGoGo"));
        // An action of the HUD that runs on its own (the waiting blink).
        ASSERT_TRUE(oGame.Hud()->CallActionWithTag("Game.aaConnection"));
        oGame.SetVariable("MainAI", "bStartGenerating", true);
        ASSERT_TRUE(Deliver(oGame, "onApplicationWillPause"));
        ASSERT_TRUE(oGame.UserScene()->IsPaused());
        ASSERT_TRUE(oGame.IsVisible("Game.GamePausedButton"));
        ASSERT_TRUE(oGame.Action("Game.aaConnection")->IsPaused());
        if (bCountDown)
        {
            ASSERT_TRUE(oGame.Action("Game.ReadySteadGoGo")->IsPaused());
        }

        ASSERT_TRUE(Deliver(oGame, "onUnPauseGame"));
        EXPECT_FALSE(oGame.UserScene()->IsPaused());
        EXPECT_FALSE(oGame.IsVisible("Game.GamePausedButton"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "mbIsPaused"));
        EXPECT_EQ(bCountDown, ActionRunning(oGame, "Game.ReadySteadGoGo"));
        EXPECT_TRUE(ActionRunning(oGame, "Game.aaConnection"));
        for (const char* p : {"Game.ReadySteadGoGo", "Game.ReadySteadGoGo1", "Game.aaConnection"})
            EXPECT_FALSE(oGame.Action(p) && oGame.Action(p)->IsPaused()) << p;
        if (bCountDown)
        {
            // The count-down reaches its end.
            EXPECT_TRUE(
                oGame.RunUntil([&] { return !oGame.EventsOf("onSetClocks").empty(); }, 5 * kFramesPerSecond));
        }
    }
}

// The clocks start: Classic and Blitz post the colour cycle, the song mode
// starts the song instead; the camera's sensors come on. The settings button
// comes back with onResetClocks.
TEST(GamePauseAndClocks, SettingTheClocksStartsTheModesCycleOrSong)
{
    struct Case
    {
        const char* pMode;
        bool bCycle;
    };
    const Case aCases[] = {{"classic", true}, {"distance", true}, {"songmode", false}};
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(StartRunFromTheMenu(oGame, "classic", 0));
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onLevelIntro").empty(); }, 5 * kFramesPerSecond));
    const Object* pCamera = oGame.User()->GetActiveCamera();
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pMode);
        oGame.SetVariable("MainAI", "sGameMode", o.pMode);
        for (const char* p : {"bMenuOn", "bGamePaused"}) oGame.SetVariable("MainAI", p, true);
        oGame.SetVariable("MainAI", "bUpdateClocks", false);
        // A step of the previous row's colour cycle on its way finds the game
        // paused, and that chain ends.
        oGame.RunFrames(4);
        ASSERT_FALSE(SensorsActive(pCamera)) << "the intro turned them off";
        oGame.ClearEvents();
        ASSERT_TRUE(Deliver(oGame, "onSetClocks"));
        const int iStart = oGame.EventsOf("onSetClocks").back().iFrame;
        oGame.RunFrames(10);
        EXPECT_TRUE(oGame.Boolean("MainAI", "bUpdateClocks"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bMenuOn"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bGamePaused"));
        EXPECT_TRUE(SensorsActive(pCamera));
        const auto aCycles = oGame.EventsOf("onCycleColors");
        const auto aSongs = oGame.EventsOf("iPodPlay");
        // The first cycle comes 0.1 s after the clocks; it goes on by itself.
        EXPECT_EQ(o.bCycle, !aCycles.empty());
        EXPECT_EQ(o.bCycle ? 0u : 1u, aSongs.size());
        if (!aCycles.empty())
        {
            EXPECT_NEAR(iStart + 0.1f * kFramesPerSecond, aCycles[0].iFrame, 1.0f);
        }
        if (!aSongs.empty())
        {
            EXPECT_EQ(iStart, aSongs[0].iFrame);
        }
        // Off again for the next row.
        ASSERT_TRUE(Deliver(oGame, "onLevelIntro"));
        oGame.SetVariable("MainAI", "sGameMode", "classic");
        oGame.RunFrames(1);
    }

    oGame.Component("Game.Settings")->SetActive(false);
    ASSERT_TRUE(Deliver(oGame, "onResetClocks"));
    EXPECT_TRUE(oGame.Component("Game.Settings")->IsActive());
}

//------------------------------------------------------------------------------
// The first picture
//------------------------------------------------------------------------------

// One second into the intro the game's own camera sees the tube from inside:
// its wall all round the view, the background nowhere near the edges; the
// intro page's title is drawn over it.
TEST(GameRideView, OneSecondIntoTheIntroTheTubeSurroundsTheViewUnderTheIntroPage)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(StartTheIntro(oGame));
    oGame.RunFrames(kFramesPerSecond - 1);
    ASSERT_NE(nullptr, oGame.UserScene());
    const uint32 iBackground = oGame.UserScene()->GetBackgroundColor().iRGBA >> 8;
    auto Difference = [](const unsigned char* a, uint32 iRGB)
    {
        return std::abs(a[0] - (int)((iRGB >> 16) & 0xFF)) + std::abs(a[1] - (int)((iRGB >> 8) & 0xFF)) +
               std::abs(a[2] - (int)(iRGB & 0xFF));
    };

    // Points round the view near its edges, clear of the ride's displays.
    const int w = 1024, h = 768;
    const float aPoints[][2] = {{0.06f, 0.3f}, {0.06f, 0.5f}, {0.06f, 0.7f}, {0.94f, 0.3f},
                                {0.94f, 0.5f}, {0.94f, 0.7f}, {0.3f, 0.15f}, {0.5f, 0.15f},
                                {0.7f, 0.15f}, {0.3f, 0.8f},  {0.5f, 0.8f},  {0.7f, 0.8f}};
    int iWall = 0;
    for (const auto& a : aPoints)
    {
        unsigned char aPixel[4];
        oGame.ReadPixel((int)(a[0] * w), (int)(a[1] * h), aPixel);
        // The background, where the view would leave the tube, exactly.
        if (Difference(aPixel, iBackground) > 6) iWall++;
    }
    EXPECT_EQ(12, iWall) << "points round the view that show the tube's wall";

    // The title "GET READY": its box holds warm yellow pixels, which go when
    // the page is hidden.
    auto Yellow = [&]()
    {
        int n = 0;
        for (int y = (int)(h * 0.16f); y < (int)(h * 0.33f); y += 2)
            for (int x = (int)(w * 0.25f); x < (int)(w * 0.75f); x += 2)
            {
                unsigned char p[4];
                oGame.ReadPixel(x, y, p);
                if (p[0] > 200 && p[1] > 150 && p[2] < 130) n++;
            }
        return n;
    };
    const int iWithPage = Yellow();
    HUDElement* pPage = oGame.Component("StartAnimationHud.Page");
    ASSERT_NE(nullptr, pPage);
    EXPECT_EQ(255, pPage->iOpacity);
    pPage->SetVisible(false);
    oGame.RunFrames(1);
    const int iWithoutPage = Yellow();
    EXPECT_GT(iWithPage, 100);
    EXPECT_LT(iWithoutPage * 4, iWithPage);
}
