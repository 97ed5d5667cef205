// The main menu in the whole program (the game harness): what the return to
// the menu leaves on screen and in the model, its two panels, the scene's
// objects over many returns, and the swipes that move the menu's carousels,
// from the model's events and from the window's mouse.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using QelTest::GameHarness;

namespace
{

const char* const kMenuBindings[] = {"hud.getComponent",       "hud.setComponentVisible",  "hud.isComponentVisible",
                                     "hud.setComponentOpacity", "hud.setLabelText",         "hud.setComponentActive",
                                     "application.setCurrentUserScene", "application.getCurrentUserScene",
                                     "scene.getTaggedObject",   "scene.createRuntimeObject", "scene.destroyRuntimeObject",
                                     "group.getSubObjectCount", "group.getSubObjectAt"};

std::string MissingMenuBindings()
{
    std::string s;
    for (const char* p : kMenuBindings)
    {
        const std::string sOne = GameHarness::MissingBindings({p});
        if (!sOne.empty()) s += (s.empty() ? "" : " ") + sOne;
    }
    return s;
}

// Started, set up and in the main menu; the menu is shown once the model has
// left start-up for the message feed's state.
bool StartInTheMainMenu(GameHarness& oGame)
{
    if (!oGame.Start()) return false;
    oGame.SendEvent("MainAI", "onSetup");
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 10);
}

// Started and in the main menu the way the program gets there: the intro's
// end sets the game up (a test that sends the set-up itself meets the
// intro's own one a few seconds later, which opens the menu again).
bool StartAtTheIntrosEnd(GameHarness& oGame)
{
    if (!oGame.Start()) return false;
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 300);
}

std::string Label(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

} // namespace

TEST(GameMainMenu, AfterStartUpTheMenuShowsTheLevelSelectionAndTheStoredBestScore)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"stage1", 1234.6f}, {"Credits", 500.0f}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.RunFrames(1);

    EXPECT_EQ(nullptr, oGame.Component("SplashScreen.LoadingBall")) << "the splash screen is gone";
    EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION"));
    EXPECT_TRUE(oGame.IsVisible("Game.GameLogo"));
    for (const char* p : {"Game.MenuContainer", "Game.TrophiesContainer", "Game.Settings", "Game.INGAMEHUD",
                          "Game.OFFLINE", "Game.REDBONUS", "Game.RedBonusTimerTXT"})
        EXPECT_FALSE(oGame.IsVisible(p)) << p;
    EXPECT_EQ("BEST 1235", Label(oGame, "Game.LevelHighScoreTxt"));
    EXPECT_EQ("1X", Label(oGame, "Game.bankScore"));
    EXPECT_EQ("", Label(oGame, "Game.messageTXT"));
    ASSERT_NE(nullptr, oGame.Component("Game.Settings"));
    EXPECT_FALSE(oGame.Component("Game.Settings")->IsActive());
    EXPECT_EQ(255, oGame.Component("Game.LEVELSELECTION")->iOpacity);

    EXPECT_EQ("classic", oGame.Text("MainAI", "sGameMode"));
    for (const char* p : {"bMainMenu", "bMoveCamera", "bMenuOn"}) EXPECT_TRUE(oGame.Boolean("MainAI", p)) << p;
    for (const char* p : {"BgameOveri", "bPlayBlitzAgain", "bMaxiumSpeed", "bCycleColorsInMenu"})
        EXPECT_FALSE(oGame.Boolean("MainAI", p)) << p;
    for (const auto& o : std::initializer_list<std::pair<const char*, float>>{
             {"nPattern", 1}, {"nPatteri", 1}, {"nBlitzValue", 0}, {"nSpeed", 6}, {"nBankCombo", 1}, {"nColorsHit", 0},
             {"nRotationFactor", 0}})
        EXPECT_EQ(o.second, oGame.Number("MainAI", o.first)) << o.first;

    // The user is in the menu scene, the guide is the camera's, and a mover
    // model stands in the scene.
    ASSERT_NE(nullptr, oGame.UserScene());
    EXPECT_EQ(oGame.GetGame()->GetReferencedScene("menu"), oGame.UserScene());
    EXPECT_NE(nullptr, oGame.TaggedObject("cam_helper"));
}

// The menu as drawn: the menu scene shows where no component covers it, and
// the level selection's buttons stand where the template puts them.
TEST(GameMainMenu, TheMenuFrameShowsTheSceneBehindTheLevelSelection)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.RunFrames(3);

    // The top left corner is left by every shown component; the same corner
    // without a scene is the clear colour.
    unsigned char aScene[4], aClear[4], aButton[4], aBetween[4];
    oGame.ReadPixel(8, 8, aScene);
    // The "CLASSIC" button: centre at 30 % across, 60 % up, 34 % wide; its
    // left part, clear of its text.
    oGame.ReadPixel(160, 307, aButton);
    // Between the two top rows of buttons (60 % and 48 % up, 9 % high).
    oGame.ReadPixel(160, 768 - (int)(0.54f * 768), aBetween);
    oGame.User()->SetScene(nullptr);
    oGame.RunFrames(2);
    oGame.ReadPixel(8, 8, aClear);

    const int iSceneDifference =
        std::abs(aScene[0] - aClear[0]) + std::abs(aScene[1] - aClear[1]) + std::abs(aScene[2] - aClear[2]);
    EXPECT_GT(iSceneDifference, 12) << "scene " << (int)aScene[0] << "," << (int)aScene[1] << "," << (int)aScene[2]
                                    << " clear " << (int)aClear[0] << "," << (int)aClear[1] << "," << (int)aClear[2];
    // The button's blue: blue well above green, green above red.
    EXPECT_GT(aButton[2], aButton[1] + 40) << (int)aButton[0] << "," << (int)aButton[1] << "," << (int)aButton[2];
    EXPECT_GT(aButton[1], aButton[0] + 30) << (int)aButton[0] << "," << (int)aButton[1] << "," << (int)aButton[2];
    const int iButtonDifference = std::abs(aButton[0] - aBetween[0]) + std::abs(aButton[1] - aBetween[1]) +
                                  std::abs(aButton[2] - aBetween[2]);
    EXPECT_GT(iButtonDifference, 40) << "no button between the rows";
}

TEST(GameMainMenu, ReturnsToTheMenuLeaveTheScenesObjectsAsTheFirstLeftThem)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.RunFrames(2);
    ASSERT_NE(nullptr, oGame.UserScene());
    const unsigned iFirst = oGame.UserScene()->GetObjectCount();
    for (int i = 0; i < 20; i++)
    {
        oGame.SendEvent("MainAI", "onMainMenu");
        oGame.RunFrames(1);
    }
    oGame.RunFrames(2);
    EXPECT_EQ(iFirst, oGame.UserScene()->GetObjectCount());
    EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION"));
}

// The menu's camera rides a mover hung from the guide "cam_helper": 0.6
// below it, turned a quarter to the side, 55 degrees wide, seeing 1000 far.
TEST(GameMainMenu, TheCameraRidesAMoverOnTheGuide)
{
    const std::string sMissing = GameHarness::MissingBindings(
        {"object.setParent", "object.getTranslation", "object.setTranslation", "object.getRotation",
         "object.setRotation", "object.setScale", "camera.setFieldOfView", "camera.setMaxViewDistance"});
    if (!sMissing.empty() || !MissingMenuBindings().empty())
        GTEST_SKIP() << "waits for " << sMissing << " " << MissingMenuBindings();
    using Torvane::EngineCore::Object;
    using Torvane::EngineCore::Transform;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (int iReturn = 0; iReturn < 2; iReturn++)
    {
        oGame.RunFrames(1);
        const Object* pCamera = oGame.User()->GetActiveCamera();
        ASSERT_NE(nullptr, pCamera);
        const Object* pMover = pCamera->GetParent();
        ASSERT_NE(nullptr, pMover) << "return " << iReturn;
        EXPECT_TRUE(pMover->IsRuntime());
        EXPECT_EQ(oGame.TaggedObject("cam_helper"), pMover->GetParent()) << "return " << iReturn;
        const auto v = pCamera->GetTransform().GetTranslation(Transform::kSpaceParent);
        EXPECT_NEAR(0.0f, v.x, 1e-4f);
        EXPECT_NEAR(-0.6f, v.y, 1e-4f);
        EXPECT_NEAR(0.0f, v.z, 1e-4f);
        const auto* pAttributes =
            static_cast<const Torvane::EngineCore::ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        ASSERT_NE(nullptr, pAttributes);
        EXPECT_NEAR(55.0f * 0.017453292f, pAttributes->fFieldOfView, 1e-5f);
        EXPECT_EQ(1000.0f, pAttributes->fFar);
        oGame.SendEvent("MainAI", "onMainMenu");
        oGame.RunFrames(1);
    }
}

// Each row: the events sent one frame apart, then what is open.
TEST(GameMainMenu, TheOptionsAndAboutPanelsToggleAndCloseEachOther)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    struct Case
    {
        std::vector<const char*> aEvents;
        bool bOptions, bAbout;
    };
    const Case aCases[] = {
        {{"onOptions"}, true, false},
        {{"onOptions", "onOptions"}, false, false},
        {{"onAboutMenu"}, false, true},
        {{"onAboutMenu", "onAboutMenu"}, false, false},
        {{"onOptions", "onAboutMenu"}, false, true},
        {{"onAboutMenu", "onOptions"}, true, false},
        {{"onOptions", "onAboutMenu", "onOptions"}, true, false},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const Case& o : aCases)
    {
        std::string sName;
        for (const char* p : o.aEvents)
        {
            sName += std::string(p) + " ";
            oGame.SendEvent("MainAI", p);
            oGame.RunFrames(2);
        }
        EXPECT_EQ(o.bOptions, oGame.IsVisible("Game.OptionsContainer")) << sName;
        EXPECT_EQ(o.bOptions, oGame.Boolean("MainAI", "bOptionsMenu")) << sName;
        EXPECT_EQ(o.bAbout, oGame.IsVisible("Game.AboutContainer")) << sName;
        EXPECT_EQ(o.bAbout, oGame.Boolean("MainAI", "bAboutMenu")) << sName;
        // Back to both closed for the next row.
        if (o.bOptions) oGame.SendEvent("MainAI", "onOptions");
        if (o.bAbout) oGame.SendEvent("MainAI", "onAboutMenu");
        oGame.RunFrames(2);
        ASSERT_FALSE(oGame.IsVisible("Game.OptionsContainer") || oGame.IsVisible("Game.AboutContainer")) << sName;
    }

    // Opened from a paused ride: the paused notice hides while the panel is
    // open and shows when it closes, even when it was hidden before.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMenuOn", false));
    oGame.SendEvent("MainAI", "onOptions");
    oGame.RunFrames(2);
    EXPECT_FALSE(oGame.IsVisible("Game.gamePausedTxt"));
    oGame.SendEvent("MainAI", "onOptions");
    oGame.RunFrames(2);
    EXPECT_TRUE(oGame.IsVisible("Game.gamePausedTxt"));
}

// A gesture: a press at x, y, moves by dx, dy (one event each), a release
// after some frames of 1/30 s at the last place.
TEST(GameMenuInput, SwipesMoveEveryCarouselByTheirLength)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    struct Case
    {
        const char* pName;
        float x, y, dx;
        int iFrames;
        bool bScoreTables;
        float fStart;
        float fTarget; // every carousel's target after the release
        bool bTracked;
    };
    const Case aCases[] = {
        {"left swipe moves forward", 0.5f, 0.0f, -0.3f, 3, false, 1, 2, false},
        {"right swipe moves back", -0.5f, 0.0f, 0.3f, 3, false, 1, 0, false},
        {"a swipe of 0.1 exactly moves nothing", 0.0f, 0.0f, -0.1f, 3, false, 1, 1, false},
        {"0.3 with the score tables moves nothing", 0.5f, 0.0f, -0.3f, 3, true, 1, 1, false},
        {"0.5 with the score tables moves", 0.5f, 0.0f, -0.5f, 3, true, 1, 2, false},
        {"no carousel goes below 0", -0.5f, 0.0f, 0.4f, 3, false, 0, 0, false},
        {"no carousel goes past its last item", 0.5f, 0.0f, -0.4f, 3, false, 2, 2, false},
        {"a press above the band is no swipe", 0.5f, 0.8f, -0.4f, 3, false, 1, 1, false},
        {"a press below the band is no swipe", 0.5f, -0.7f, -0.4f, 3, false, 1, 1, false},
        {"a slow tap moves nothing", 0.2f, 0.0f, 0.0f, 12, false, 1, 1, false},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const char* p : {"nTrophyCount", "nLevelCount", "nScoreCount", "nBlitzItemCount"})
        ASSERT_TRUE(oGame.SetVariable("MainAI", p, 3));
    for (const Case& o : aCases)
    {
        for (const char* p : {"nTargetTrophy", "nTargetLevel", "nTargetScore", "nTargetBlitzItem"})
            oGame.SetVariable("MainAI", p, o.fStart);
        oGame.SetVariable("MainAI", "bOnlineScoreOn", o.bScoreTables);
        oGame.SendEvent("MainAI", "onMouseButtonDown", {0, o.x, o.y, 0, 0, 0, 0, 0, 0});
        oGame.RunFrames(1);
        oGame.SendEvent("MainAI", "onMouseMove", {o.x + o.dx, o.y, o.dx, 0.0f, 0, 0, 0, 0, 0, 0});
        oGame.RunFrames(o.iFrames);
        oGame.SendEvent("MainAI", "onMouseButtonUp", {0, o.x + o.dx, o.y, 0, 0, 0, 0, 0, 0});
        oGame.RunFrames(2);
        for (const char* p : {"nTargetTrophy", "nTargetLevel", "nTargetScore", "nTargetBlitzItem"})
            EXPECT_EQ(o.fTarget, oGame.Number("MainAI", p)) << o.pName << ": " << p;
        EXPECT_EQ(o.bTracked, oGame.Boolean("MainAI", "bMouseTrack")) << o.pName;
    }

    // A release in the band without a press in it ends a swipe from the last
    // tracked press (x 0.2 above).
    oGame.SetVariable("MainAI", "bOnlineScoreOn", false);
    oGame.SetVariable("MainAI", "nTargetLevel", 1);
    oGame.SendEvent("MainAI", "onMouseButtonDown", {0, -0.9f, 0.9f, 0, 0, 0, 0, 0, 0});
    oGame.RunFrames(1);
    oGame.SendEvent("MainAI", "onMouseButtonUp", {0, -0.2f, 0.0f, 0, 0, 0, 0, 0, 0});
    oGame.RunFrames(2);
    EXPECT_EQ(2.0f, oGame.Number("MainAI", "nTargetLevel"));

    // Keys of the window change nothing.
    for (SDLKey i : {SDLK_LEFT, SDLK_RIGHT, SDLK_RETURN, SDLK_a})
    {
        oGame.Key(true, i);
        oGame.RunFrames(1);
        oGame.Key(false, i);
        oGame.RunFrames(1);
    }
    oGame.RunFrames(2);
    EXPECT_EQ(2.0f, oGame.Number("MainAI", "nTargetLevel"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMouseTrack"));

    // onMoveMouse sets the protection.
    oGame.SendEvent("MainAI", "onMoveMouse", {true});
    oGame.RunFrames(2);
    EXPECT_TRUE(oGame.Boolean("MainAI", "bMoveMouse"));

    // A held press drags the song list by dy x 5 x the drag speed, wherever
    // it is; once released, moves drag nothing.
    oGame.SetVariable("MainAI", "bSonglistScroll", true);
    oGame.SetVariable("MainAI", "nScrollFactor", 2);
    oGame.SetVariable("MainAI", "nSonglistScroll", 3);
    oGame.SendEvent("MainAI", "onMouseButtonDown", {0, 0.0f, 0.9f, 0, 0, 0, 0, 0, 0});
    oGame.SendEvent("MainAI", "onMouseMove", {0.0f, 0.8f, 0.0f, -0.25f, 0, 0, 0, 0, 0, 0});
    oGame.SendEvent("MainAI", "onMouseButtonUp", {0, 0.0f, 0.8f, 0, 0, 0, 0, 0, 0});
    oGame.SendEvent("MainAI", "onMouseMove", {0.0f, 0.7f, 0.0f, -0.25f, 0, 0, 0, 0, 0, 0});
    oGame.RunFrames(2);
    EXPECT_EQ(0.5f, oGame.Number("MainAI", "nSonglistScroll"));
}

TEST(GameMenuInput, ASwipeOfTheWindowsMouseMovesTheCarousels)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    oGame.SetVariable("MainAI", "nLevelCount", 4);
    oGame.SetVariable("MainAI", "nTargetLevel", 1);
    // From 3/4 of the width to 1/4, at mid height: x from 0.5 to -0.5.
    oGame.MousePress(768, 384);
    oGame.RunFrames(1);
    for (int x = 700; x >= 256; x -= 111)
    {
        oGame.MouseMove(x, 384);
        oGame.RunFrames(1);
    }
    oGame.MouseRelease(256, 384);
    oGame.RunFrames(3);
    EXPECT_EQ(2.0f, oGame.Number("MainAI", "nTargetLevel"));
    EXPECT_NEAR(0.5f, oGame.Number("MainAI", "nMouseDelta"), 0.01f);
}

// A component the game made inactive stays inactive under a tap in the
// menu band: press and release give activity back only to what a swipe took
// it from.
TEST(GameMenuInput, ATapInTheBandLeavesAComponentTheGameMadeInactiveInactive)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    // Over the "CLASSIC" button (30 % across, 60 % up: pointer y 0.2, in the
    // band); what the HUD finds under the cursor there is made inactive.
    oGame.MouseMove(307, 307);
    oGame.RunFrames(2);
    Torvane::EngineCore::HUDElement* pUnder = oGame.Hud()->GetInputElements().pHovered;
    ASSERT_NE(nullptr, pUnder);
    pUnder->SetActive(false);
    oGame.MousePress(307, 307);
    oGame.RunFrames(2);
    oGame.MouseRelease(307, 307);
    oGame.RunFrames(3);
    pUnder = oGame.Hud()->GetInputElements().pHovered;
    ASSERT_NE(nullptr, pUnder);
    EXPECT_FALSE(pUnder->IsActive());
    EXPECT_NEAR(-0.4f, oGame.Number("MainAI", "nMouseDelta"), 0.01f) << "the press was tracked";
}

// A sideways swipe holds the button under the finger: the button the finger
// reaches is inactive while the finger is on it and active again after the
// release, unless the game had made it inactive before. (Buttons fire on the
// press, so the swipe starts in the gap between the two columns.)
TEST(GameMenuInput, ASwipeOverTheLevelMenuHoldsTheComponentUnderTheFingerUntilTheRelease)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    // The row of SONGS (13 % to 47 % across) and TROPHIES (53 % to 87 %),
    // 48 % up; the press at the middle, the release over SONGS.
    const int y = 768 - (int)(0.48f * 768);
    const int xGap = 512, xSongs = (int)(0.30f * 1024);
    for (const bool bInactiveBefore : {false, true})
    {
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        // A level menu page is shown (the swipe protection works only then).
        ASSERT_NE(nullptr, oGame.Hud()->CreateElement(Torvane::EngineCore::HUDElement::kTypeContainer,
                                                      "LevelMenu.Page"));
        ASSERT_TRUE(oGame.IsVisible("LevelMenu.Page"));
        oGame.SendEvent("MainAI", "onMoveMouse", {true});
        oGame.RunFrames(2);
        Torvane::EngineCore::HUDElement* pSongs = oGame.Component("Game.SongsButton");
        ASSERT_NE(nullptr, pSongs);
        if (bInactiveBefore) pSongs->SetActive(false);
        auto Under = [&] { return oGame.Hud()->GetInputElements().pHovered; };

        oGame.MouseMove(xGap, y);
        oGame.RunFrames(1);
        oGame.MousePress(xGap, y);
        oGame.RunFrames(2);
        ASSERT_NE(pSongs, Under());
        for (int x = xGap - 70; x > xSongs; x -= 70)
        {
            oGame.MouseMove(x, y);
            oGame.RunFrames(1);
        }
        oGame.MouseMove(xSongs, y);
        oGame.RunFrames(2);
        ASSERT_EQ(pSongs, Under()) << "a real button under the finger";
        EXPECT_FALSE(pSongs->IsActive()) << "during the swipe, inactive before: " << bInactiveBefore;
        oGame.MouseRelease(xSongs, y);
        oGame.RunFrames(3);
        EXPECT_EQ(!bInactiveBefore, pSongs->IsActive()) << "after the release, inactive before: " << bInactiveBefore;
        EXPECT_TRUE(oGame.Component("Game.LevelContainer")->IsActive()) << "crossed on the way";
        EXPECT_NE("SongMenu", oGame.State("MainAI")) << "the button under the release fired";
        oGame.Stop();
    }
}

namespace
{
// Whether the model's handler has its code in this build (a row still to be
// written is called and does nothing).
bool HandlerWritten(const char* pHandler)
{
    static const struct
    {
        const char* pName;
        bool bWritten;
    } aRows[] = {
#define QEL_MODEL_BEGIN(model, initial)
#define QEL_MODEL_STATE(name, body)
#define QEL_MODEL_HANDLER(name, body) {#name, std::string(#body) != "Pending"},
#define QEL_MODEL_NUMBER(name, value)
#define QEL_MODEL_STRING(name, value)
#define QEL_MODEL_BOOLEAN(name, value)
#define QEL_MODEL_TABLE(name)
#define QEL_MODEL_OBJECT(name)
#define QEL_MODEL_XML(name, document)
#define QEL_MODEL_REPEAT(name, type)
#define QEL_MODEL_END(model)
#include "models/MainAI.def"
#undef QEL_MODEL_BEGIN
#undef QEL_MODEL_STATE
#undef QEL_MODEL_HANDLER
#undef QEL_MODEL_NUMBER
#undef QEL_MODEL_STRING
#undef QEL_MODEL_BOOLEAN
#undef QEL_MODEL_TABLE
#undef QEL_MODEL_OBJECT
#undef QEL_MODEL_XML
#undef QEL_MODEL_REPEAT
#undef QEL_MODEL_END
    };
    for (const auto& o : aRows)
        if (std::string(o.pName) == pHandler) return o.bWritten;
    return false;
}
} // namespace

// A real tap (press and release of the window's mouse) on each main-menu
// button that opens a page runs the button's handler: nothing lying over the
// menu takes the tap. Where the handler's code is still to come in this
// build, the tap is seen to reach the button itself.
TEST(GameMenuInput, ATapOnEachMainMenuButtonOpensItsPage)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    struct Case
    {
        const char* pButton;
        float fAcross, fUp; // the button's centre, % of the window from the bottom left
        const char* pHandler;
        std::function<bool(const GameHarness&)> fOpened;
    };
    const char* const kUrl = "http://127.0.0.1/news";
    auto InState = [](const char* p) { return [p](const GameHarness& o) { return o.State("MainAI") == p; }; };
    const Case aCases[] = {
        {"Game.ClassicButton", 30, 60, "onLevelSelection",
         [](const GameHarness& o) {
             return o.State("MainAI") == "LevelSelection" && o.Text("MainAI", "sGameMode") == "classic";
         }},
        {"Game.BlitzButton", 70, 60, "onBlitzMode", InState("BlitzMenu")},
        {"Game.SongsButton", 30, 48, "onMusicMode", InState("SongMenu")},
        {"Game.TrophiesButton", 70, 48, "onTrophyRoom",
         [](const GameHarness& o) {
             return o.State("MainAI") == "TrophyRoom" && o.IsVisible("Game.TrophiesContainer");
         }},
        {"Game.ScoresButton", 30, 36, "onOnlineScores",
         [](const GameHarness& o) {
             return o.State("MainAI") == "OnlineScores" && o.Boolean("MainAI", "bOnlineScoreOn");
         }},
        {"Game.SettingsButton", 70, 36, "onSettingsOnOff",
         [](const GameHarness& o) { return o.Boolean("MainAI", "bSettingsOnOff"); }},
        {"Game.OptionsButton", 30, 24, "onOptions",
         [](const GameHarness& o) {
             return o.Boolean("MainAI", "bOptionsMenu") && o.IsVisible("Game.OptionsContainer");
         }},
        {"Game.AboutButton", 70, 24, "onAboutMenu",
         [](const GameHarness& o) { return o.Boolean("MainAI", "bAboutMenu") && o.IsVisible("Game.AboutContainer"); }},
        // The message feed's GO, made usable as a fetched message makes it.
        {"Game.MessageButton", 93, 5, "onOpenUrl",
         [kUrl](const GameHarness& o) {
             for (const std::string& s : o.OpenedURLs())
                 if (s == kUrl) return true;
             return false;
         }},
    };
    for (const Case& o : aCases)
    {
        GameHarness oGame;
        oGame.WriteEnvironment("kpsave", {{"hUrl", kUrl}});
        ASSERT_TRUE(StartAtTheIntrosEnd(oGame)) << o.pButton;
        oGame.RunFrames(2);
        Torvane::EngineCore::HUDElement* pButton = oGame.Component(o.pButton);
        ASSERT_NE(nullptr, pButton) << o.pButton;
        pButton->SetActive(true);
        const int x = (int)(o.fAcross * 1024 / 100), y = 768 - (int)(o.fUp * 768 / 100);
        oGame.MouseMove(x, y);
        oGame.RunFrames(1);
        oGame.MousePress(x, y);
        oGame.RunFrames(2);
        EXPECT_EQ(pButton, oGame.Hud()->GetInputElements().pPressed) << o.pButton << " takes the press";
        oGame.MouseRelease(x, y);
        if (HandlerWritten(o.pHandler))
            EXPECT_TRUE(oGame.RunUntil([&] { return o.fOpened(oGame); }, 30)) << o.pButton << ": " << o.pHandler;
        else
            oGame.RunFrames(2);
        oGame.Stop();
    }
}
// Each page's own way back (BACK, CLOSE) by real taps leaves the main menu
// as taps find it: its buttons shown and opaque, so that the next tap on a
// button opens its page again.
TEST(GameMenuInput, AfterATappedWayBackFromEachPageTheMenuButtonsTakeTapsAgain)
{
    const std::string sMissing = MissingMenuBindings();
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    struct Case
    {
        const char* pPage;
        int xOpen, yOpen;  // the menu button, window pixels
        const char* pOpenState;
        int xBack, yBack;  // the page's way back
    };
    const int xBack = 102, yBack = 61;       // BACK, 10 % across, 92 % up
    const int xClose = 512, yClose = 614;    // CLOSE, 50 % across, 20 % up
    const Case aCases[] = {
        {"trophy room", 716, 399, "TrophyRoom", xBack, yBack},
        {"Blitz shop", 716, 307, "BlitzMenu", xBack, yBack},
        {"song list", 307, 399, "SongMenu", xBack, yBack},
        {"options", 307, 584, nullptr, xClose, yClose},
        {"about", 716, 584, nullptr, xClose, yClose},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartAtTheIntrosEnd(oGame));
    auto Tap = [&](int x, int y) {
        oGame.MouseMove(x, y);
        oGame.RunFrames(1);
        oGame.MousePress(x, y);
        oGame.RunFrames(2);
        oGame.MouseRelease(x, y);
        oGame.RunFrames(30);
    };
    for (int iRound = 0; iRound < 2; iRound++)
        for (const Case& o : aCases)
        {
            Tap(o.xOpen, o.yOpen);
            if (o.pOpenState)
                EXPECT_EQ(o.pOpenState, oGame.State("MainAI")) << o.pPage << ", round " << iRound;
            else
                EXPECT_FALSE(oGame.IsVisible("Game.LevelContainer")) << o.pPage << ", round " << iRound;
            Tap(o.xBack, o.yBack);
            // The menu's own states: idle, or fetching the message feed.
            const std::string sState = oGame.State("MainAI");
            EXPECT_TRUE(sState == "Idle" || sState == "GetXmlMessage") << sState << ", " << o.pPage << ", round " << iRound;
            EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION") && oGame.IsVisible("Game.LevelContainer"))
                << o.pPage << ", round " << iRound;
            EXPECT_EQ(255, oGame.Component("Game.LevelContainer")->iOpacity) << o.pPage << ", round " << iRound;
            EXPECT_FALSE(oGame.Boolean("MainAI", "bOptionsMenu") || oGame.Boolean("MainAI", "bAboutMenu")) << o.pPage;
        }
}
