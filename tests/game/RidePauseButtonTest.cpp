// The ride's pause button, tapped as a player taps it (mouse events at its
// place on a 1024 x 768 screen), in a run of each mode started from the
// menu's play button: the pause screen opens and freezes the run, its close
// button lets the run go on, its RESTART starts the stage again and its EXIT
// leaves for the main menu.
#include "RideRunEnd.h"

#include <gtest/gtest.h>

#include <string>

using QelTest::GameHarness;
using namespace QelTest::RunEndTest;

namespace
{

// Where a player taps (screen pixels, origin top left): the ride's II button,
// and on the pause screen its close button, RESTART and EXIT.
struct Place
{
    int x, y;
};
const Place kPauseButton = {952, 60};
const Place kCloseButton = {860, 61};
const Place kRestartButton = {358, 476};
const Place kExitButton = {666, 476};
// The Blitz shop's PLAY.
const Place kBlitzPlayButton = {840, 691};

// A press and its release a few frames later, as a finger gives them.
void Tap(GameHarness& oGame, Place o)
{
    oGame.MousePress(o.x, o.y);
    oGame.RunFrames(3);
    oGame.MouseRelease(o.x, o.y);
    oGame.RunFrames(2);
}

// The intro is over and the pause button is there to be tapped.
bool PauseButtonReady(const GameHarness& oGame)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component("Game.Settings");
    return oGame.IsVisible("Game.Settings") && p->iOpacity == 255 && p->IsActive() &&
           oGame.Boolean("MainAI", "bMoveCamera") && oGame.Boolean("MainAI", "bUpdateClocks");
}

bool PauseScreenOpen(const GameHarness& oGame)
{
    return oGame.Component("PauseHUD.Page") != nullptr && oGame.IsVisible("Game.PauseMenu");
}

// What counts in the mode: the distance in Blitz, the score otherwise.
float Count(const GameHarness& oGame, const std::string& sMode)
{
    return oGame.Number("MainAI", sMode == "distance" ? "nDistanceMoved" : "nScore");
}

} // namespace

TEST(RidePauseButton, PausesTheRideOfEachModeAndItsScreenResumesRestartsAndLeaves)
{
    struct Case
    {
        const char* pMode;
        float fTargetLevel;
        const char* pSong; // the song mode's built-in song
    };
    const Case aCases[] = {{"classic", 0, ""}, {"distance", 0, ""}, {"songmode", 2, "loworbit.xml"}};
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pMode);
        const std::string sMode = o.pMode;
        if (*o.pSong) oGame.SetVariable("MainAI", "sSongModeLevel", o.pSong);
        ASSERT_TRUE(StartRunFromTheMenu(oGame, o.pMode, o.fTargetLevel));
        ASSERT_TRUE(oGame.RunUntil([&] { return PauseButtonReady(oGame); }, 20 * kFramesPerSecond));
        oGame.RunFrames(kFramesPerSecond);

        // The pause: the screen opens, the paths stand still, the count holds.
        Tap(oGame, kPauseButton);
        ASSERT_TRUE(PauseScreenOpen(oGame)) << "the II button opens the pause screen";
        EXPECT_TRUE(oGame.Boolean("MainAI", "bGamePaused"));
        EXPECT_TRUE(oGame.Log().HasPart('M', "gamekey "));
        for (const char* p : {"cam_helper", "obj_helper"})
        {
            ASSERT_NE(nullptr, Path(oGame, p)) << p;
            EXPECT_EQ(0.0f, Path(oGame, p)->GetPlaybackSpeed(0)) << p;
        }
        const float fPaused = Count(oGame, sMode);
        oGame.RunFrames(kFramesPerSecond);
        EXPECT_EQ(fPaused, Count(oGame, sMode)) << "the count holds while paused";

        // Closed: the run goes on.
        Tap(oGame, kCloseButton);
        EXPECT_FALSE(PauseScreenOpen(oGame));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bGamePaused"));
        EXPECT_TRUE(oGame.IsVisible("Game.Settings"));
        oGame.RunFrames(kFramesPerSecond);
        EXPECT_GT(Count(oGame, sMode), fPaused) << "the count goes on";

        // RESTART: the stage starts again and its run comes back.
        Tap(oGame, kPauseButton);
        ASSERT_TRUE(PauseScreenOpen(oGame));
        oGame.ClearEvents();
        Tap(oGame, kRestartButton);
        EXPECT_EQ(1u, oGame.EventsOf("onRestartStage").size());
        EXPECT_FALSE(PauseScreenOpen(oGame));
        oGame.RunFrames(kFramesPerSecond);
        if (sMode == "distance")
        {
            // A Blitz run starts again from the Blitz shop, where the items
            // for it are bought: its PLAY.
            ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "BlitzMenu"; }, 30 * kFramesPerSecond));
            oGame.RunFrames(kFramesPerSecond);
            Tap(oGame, kBlitzPlayButton);
        }
        ASSERT_TRUE(oGame.RunUntil([&] { return PauseButtonReady(oGame); }, 30 * kFramesPerSecond))
            << "the restarted run moves";
        const float fRestarted = Count(oGame, sMode);
        oGame.RunFrames(kFramesPerSecond);
        EXPECT_GT(Count(oGame, sMode), fRestarted);

        // EXIT: back in the main menu.
        Tap(oGame, kPauseButton);
        ASSERT_TRUE(PauseScreenOpen(oGame));
        Tap(oGame, kExitButton);
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Boolean("MainAI", "bMainMenu"); }, 5 * kFramesPerSecond));
        oGame.RunFrames(kFramesPerSecond);
        EXPECT_FALSE(PauseScreenOpen(oGame));
        EXPECT_FALSE(oGame.IsVisible("Game.Settings"));
        EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION"));
        EXPECT_FALSE(oGame.IsVisible("Game.INGAMEHUD"));
    }
}
