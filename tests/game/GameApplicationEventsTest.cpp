// The game's first screens and the application's pause and resume in the
// whole program (the game harness): the splash screen turns its ball from
// the first frame, the intro hands over to the main HUD after its two
// seconds, and a pause keeps a run still until the player goes on.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "ClientCore/Engine/QelClient.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

using QelTest::GameHarness;
using namespace Torvane::EngineCore;

namespace
{

struct Pixel
{
    unsigned char a[4];
    bool operator==(const Pixel& o) const { return a[0] == o.a[0] && a[1] == o.a[1] && a[2] == o.a[2]; }
    bool operator!=(const Pixel& o) const { return !(*this == o); }
};

Pixel At(GameHarness& oGame, int x, int y)
{
    Pixel p;
    oGame.ReadPixel(x, y, p.a);
    return p;
}

std::ostream& operator<<(std::ostream& s, const Pixel& p)
{
    char a[8];
    snprintf(a, sizeof(a), "%02x%02x%02x", p.a[0], p.a[1], p.a[2]);
    return s << a;
}

} // namespace

// What the player sees from the game's first frame: the splash screen over
// the whole screen, with its ball where the template puts it, turning 15
// degrees a frame whatever the frame lasts, and the intro's clip over it.
TEST(GameSplashScreen, ShowsFromTheFirstFrameAndTurnsItsBallEachFrame)
{
    const std::string sMissing = GameHarness::MissingBindings(
        {"hud.newTemplateInstance", "hud.getComponent", "hud.setComponentRotation"});
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    for (const float fFrameTime : {1.0f / 30.0f, 0.25f})
    {
        SCOPED_TRACE(fFrameTime);
        GameHarness oGame;
        GameHarness::Options o;
        o.fFrameTime = fFrameTime;
        ASSERT_TRUE(oGame.Start(o));
        EXPECT_EQ("StartUp", oGame.State("MainAI"));
        HUDElement* pBall = oGame.Component("SplashScreen.LoadingBall");
        ASSERT_NE(nullptr, pBall);
        oGame.RunFrames(1);

        // One colour from corner to corner that is not the clear colour,
        // and the ball over it at its place (positions are percent of the
        // screen, y from the bottom).
        const Pixel oCorner = At(oGame, 2, 2);
        const Pixel oBlack = {{0, 0, 0, 0}};
        EXPECT_NE(oBlack, oCorner);
        for (const auto& [x, y] : {std::pair<int, int>{1021, 2}, {2, 765}, {1021, 765}, {512, 8}})
            EXPECT_EQ(oCorner, At(oGame, x, y)) << x << "," << y;
        pBall = oGame.Component("SplashScreen.LoadingBall");
        ASSERT_NE(nullptr, pBall);
        // The ball's place on the screen, from the engine's -1 to 1 units
        // of its full-screen parent.
        ASSERT_NE(nullptr, pBall->pParent);
        EXPECT_EQ(nullptr, pBall->pParent->pParent);
        EXPECT_EQ(2.0f, pBall->pParent->vSize.x) << "the parent covers the screen";
        EXPECT_EQ(2.0f, pBall->pParent->vSize.y);
        const int iBallX = (int)((pBall->vPosition.x + 1.0f) / 2.0f * 1024.0f);
        const int iBallY = 767 - (int)((pBall->vPosition.y + 1.0f) / 2.0f * 768.0f);
        const int iHalfWidth = (int)(pBall->vSize.x / 4.0f * 1024.0f);
        const int iHalfHeight = (int)(pBall->vSize.y / 4.0f * 768.0f);
        ASSERT_GT(iHalfWidth, 4);
        ASSERT_GT(iHalfHeight, 4);
        // The ball's picture in its box, nothing of it beyond.
        const auto Drawn = [&](int x0, int y0, int x1, int y1)
        {
            int n = 0;
            for (int y = y0; y <= y1; y += 2)
                for (int x = x0; x <= x1; x += 2) n += At(oGame, x, y) != oCorner;
            return n;
        };
        EXPECT_GT(Drawn(iBallX - iHalfWidth, iBallY - iHalfHeight, iBallX + iHalfWidth, iBallY + iHalfHeight), 20)
            << "the ball at " << iBallX << "," << iBallY;
        EXPECT_EQ(0, Drawn(iBallX - 3 * iHalfWidth, iBallY - 3 * iHalfHeight, iBallX - 2 * iHalfWidth,
                           iBallY - 2 * iHalfHeight));

        // The intro's clip plays over the splash screen, not under it.
        HUDElement* pClip = oGame.Component("Intro.Movie");
        ASSERT_NE(nullptr, pClip);
        const HUDElement* pFrame = pClip->pParent ? pClip->pParent : pClip;
        const int iClipX = (int)((pFrame->vPosition.x + 1.0f) / 2.0f * 1024.0f);
        const int iClipY = 767 - (int)((pFrame->vPosition.y + 1.0f) / 2.0f * 768.0f);
        EXPECT_NE(oCorner, At(oGame, iClipX, iClipY)) << "the clip at " << iClipX << "," << iClipY;

        const float fTurns = oGame.Number("MainAI", "nLoadingRotation");
        oGame.RunFrames(4);
        EXPECT_EQ(fTurns + 4.0f, oGame.Number("MainAI", "nLoadingRotation"));
        const float fRadians = std::fmod((fTurns + 4.0f) * 15.0f * 3.14159265f / 180.0f, 2.0f * 3.14159265f);
        EXPECT_NEAR(fRadians, oGame.Component("SplashScreen.LoadingBall")->fRotation, 1e-3f);
        EXPECT_EQ("StartUp", oGame.State("MainAI"));
    }
}

// The intro plays its time, then start-up runs and the main HUD comes with
// the menu's sounds.
TEST(GameSplashScreen, TheIntroHandsOverToTheMainHUD)
{
    const std::string sMissing =
        GameHarness::MissingBindings({"hud.newTemplateInstance", "hud.destroyTemplateInstance", "hud.getComponent",
                                      "hud.setComponentRotation", "hud.setSoundBank"});
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    GameHarness oGame;
    ASSERT_TRUE(oGame.Start());
    ASSERT_NE(nullptr, oGame.Component("SplashScreen.LoadingBall"));
    EXPECT_NE(nullptr, oGame.Component("Intro.Movie"));

    // The intro plays its clip and a second more (90 frames of 1/30 s).
    int iFrames = 0;
    ASSERT_TRUE(oGame.RunUntil(
        [&]
        {
            iFrames++;
            return oGame.Environment("game_started") != nullptr;
        },
        300));
    EXPECT_GE(iFrames, 90);
    oGame.RunFrames(2);
    EXPECT_EQ(nullptr, oGame.Component("Intro.Movie"));
    EXPECT_NE(nullptr, oGame.Component("Game.GamePausedButton"));
    ASSERT_NE(nullptr, oGame.Hud()->GetSoundBank());
    EXPECT_STREQ("menu", oGame.Hud()->GetSoundBank()->GetName().GetBuffer());
    EXPECT_EQ(125000.0f, oGame.Number("MainAI", "nCredits"));
}

namespace
{

// A started game past start-up, its user in the menu scene, the count-down
// running.
bool StartInTheMenuScene(GameHarness& oGame)
{
    if (!oGame.Start()) return false;
    oGame.SendEvent("MainAI", "onSetup");
    if (!oGame.RunUntil([&] { return oGame.Component("Game.GamePausedButton") != nullptr; }, 10)) return false;
    oGame.User()->SetScene(oGame.GetGame()->GetReferencedScene("menu"));
    QelClient_CallHUDAction("Game.ReadySteadGoGo", 0, nullptr);
    oGame.RunFrames(1);
    return oGame.UserScene() != nullptr;
}

} // namespace

TEST(GameApplicationEvents, APauseKeepsARunStillUntilThePlayerGoesOnAndTheMenusResumeAtOnce)
{
    const std::string sMissing = GameHarness::MissingBindings(
        {"hud.getComponent", "hud.isComponentVisible", "hud.setComponentVisible", "hud.isActionRunning",
         "hud.pauseAction", "hud.pauseAllActions", "hud.resumeAllActions", "scene.setPaused"});
    if (!sMissing.empty()) GTEST_SKIP() << "waits for " << sMissing;
    const struct
    {
        const char* pWhat;
        bool bMainMenu;
        bool bGameOver;
        bool bGenerating;
        bool bGeneratingAudio;
        bool bHeldAfterResume;
    } aSituations[] = {
        {"a Classic run", false, false, true, false, true},
        {"a song run", false, false, false, true, true},
        {"the main menu", true, false, true, false, false},
        {"a run that is over", false, true, true, false, false},
        {"a menu between runs", false, false, false, false, false},
    };
    for (const auto& s : aSituations)
    {
        SCOPED_TRACE(s.pWhat);
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMenuScene(oGame));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bMainMenu", s.bMainMenu));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "BgameOveri", s.bGameOver));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bStartGenerating", s.bGenerating));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bStartGeneratingAudioData", s.bGeneratingAudio));
        HUDAction* pCountDown = oGame.Action("Game.ReadySteadGoGo");
        ASSERT_NE(nullptr, pCountDown);
        ASSERT_TRUE(pCountDown->IsRunning());

        oGame.LoseFocus();
        oGame.RunFrames(2);
        EXPECT_TRUE(oGame.GetGame()->IsPaused());
        EXPECT_TRUE(oGame.UserScene()->IsPaused());
        EXPECT_TRUE(oGame.Boolean("MainAI", "mbIsPaused"));
        EXPECT_TRUE(pCountDown->IsPaused());
        EXPECT_EQ(s.bHeldAfterResume, oGame.IsVisible("Game.GamePausedButton"));

        oGame.GainFocus();
        oGame.RunFrames(3);
        EXPECT_FALSE(oGame.GetGame()->IsPaused());
        EXPECT_EQ(s.bHeldAfterResume, oGame.UserScene()->IsPaused());
        EXPECT_EQ(s.bHeldAfterResume, oGame.Boolean("MainAI", "mbIsPaused"));
        EXPECT_EQ(s.bHeldAfterResume, oGame.IsVisible("Game.GamePausedButton"));
    }
}
