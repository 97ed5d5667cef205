// The ride's hits and bonuses in the whole program: a wall reported as the
// contact model reports it ends a Classic run (the game over a second later,
// the glass bursting before the camera) and is a hit in the Blitz and song
// modes, which a shield absorbs or which halves the power and breaks the
// series and the bank, counted once within a tenth of a second; the red
// bonus and its renewal, more speed, the time bonus and a song level's end.
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "MainAI/GameCalls.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;

namespace
{

const unsigned char kGlobalSpace = 0;
const int kFramesPerSecond = 30;

std::string Label(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

bool Running(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDAction* p = oGame.Action(pTag);
    return p && p->IsRunning();
}

// The sound was asked for (onPlaySound with it) since the events were
// cleared.
bool SoundAsked(const GameHarness& oGame, const char* pSound)
{
    for (const GameHarness::Event& e : oGame.EventsOf("onPlaySound"))
        if (!e.aArguments.empty() && e.aArguments[0] == pSound) return true;
    return false;
}

std::string Stored(const GameHarness& oGame, const char* pKey)
{
    return GameHarness::Describe(oGame.Environment(pKey));
}

// A wall met, as the contact model reports it: a new wall piece far from the
// camera (or none at all), sent to the main model; runs until it is handled.
void HitWall(GameHarness& oGame, bool bWithWall = true)
{
    const size_t n = oGame.EventsOf("onHitWall").size();
    InMain(oGame,
           [&](MainAI&)
           {
               const AIVariable hUser = QelX::application.getCurrentUser();
               if (!bWithWall)
               {
                   QelX::user.sendEvent(hUser, "MainAI", "onHitWall");
                   return;
               }
               const AIVariable h =
                   QelX::scene.createRuntimeObject(QelX::application.getCurrentUserScene(), "tron_obs1");
               QelX::object.setTranslation(h, 0, 500, 0, kGlobalSpace);
               QelX::user.sendEvent(hUser, "MainAI", "onHitWall", h);
           });
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.EventsOf("onHitWall").size() > n; }, 5));
}

// A Blitz or song run standing still, clocks stopped, with the power, its
// factor, the series and the bank given.
void StandingRun(GameHarness& oGame, const char* pMode, float fPower = 0, float fBank = 3)
{
    EnterRun(oGame, "stage1", pMode, 0);
    InMain(oGame,
           [&](MainAI& ai)
           {
               ai.bUpdateClocks(false);
               ai.bMoveCamera(false);
               ai.bSoundOnOff(true);
               ai.bAllRed(false);
               ai.nBlitzBonusSpeed(1);
               ai.nBlitzValue(fPower);
               ai.UpdateSpeed();
               ai.nColorsHit(3);
               ai.sLastcolor("red");
               ai.sBankColor("red");
               ai.nBankCombo(fBank);
               QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
           });
}

void SetItems(GameHarness& oGame, const char* p1, const char* p2, const char* p3)
{
    InMain(oGame,
           [&](MainAI&)
           {
               GameCalls::Store("Item1", p1);
               GameCalls::Store("Item2", p2);
               GameCalls::Store("Item3", p3);
               for (const char* p : {"Game.Item1", "Game.Item2", "Game.Item3"})
                   GameCalls::Show(QelX::application.getCurrentUser(), p);
           });
}

class RideHits : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(StartInTheMainMenu(oGame)); }
    GameHarness oGame;
};

} // namespace

// Shields, first match wins, so of neighbouring shields the rightmost goes
// first; each absorbs one hit (the power, the series and the bank stay) and
// the hit after the last is punished.
TEST_F(RideHits, ShieldsAbsorbHitsRightmostOfNeighboursFirst)
{
    const struct
    {
        const char* aItems[3];
        std::vector<int> aSpent; // the slot each hit spends, 0 for the penalty
    } aRows[] = {
        {{"shield", "shield", "speed"}, {2, 1, 0}},
        {{"shield", "time", "shield"}, {1, 3, 0}},
        {{"speed", "shield", "shield"}, {3, 2, 0}},
        {{"time", "speed", "used"}, {0}},
    };
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(std::string(r.aItems[0]) + " " + r.aItems[1] + " " + r.aItems[2]);
        StandingRun(oGame, "distance", 6);
        SetItems(oGame, r.aItems[0], r.aItems[1], r.aItems[2]);
        std::vector<std::string> aExpected = {r.aItems[0], r.aItems[1], r.aItems[2]};
        for (int iSlot : r.aSpent)
        {
            HitWall(oGame);
            oGame.RunFrames(4); // past the lockout
            if (iSlot)
            {
                aExpected[iSlot - 1] = "used";
                EXPECT_FALSE(oGame.IsVisible(("Game.Item" + std::to_string(iSlot)).c_str()));
                EXPECT_EQ(6, oGame.Number("MainAI", "nBlitzValue")) << "absorbed";
                EXPECT_EQ(3, oGame.Number("MainAI", "nColorsHit"));
                EXPECT_EQ(3, oGame.Number("MainAI", "nBankCombo"));
            }
            else
            {
                EXPECT_EQ(2, oGame.Number("MainAI", "nBlitzValue")) << "punished";
                EXPECT_EQ(0, oGame.Number("MainAI", "nColorsHit"));
                EXPECT_EQ(1, oGame.Number("MainAI", "nBankCombo"));
            }
            for (int i = 0; i < 3; i++)
                EXPECT_EQ("'" + aExpected[i] + "'", Stored(oGame, ("Item" + std::to_string(i + 1)).c_str()))
                    << "Item" << i + 1;
        }
    }
}

// The penalty: half the power less its factor, never below none; the bars
// and the speed follow, the Zephron mode ends, and the series and the bank
// are broken.
TEST_F(RideHits, AHitHalvesThePowerAndBreaksTheSeriesAndTheBank)
{
    const struct
    {
        float fPower, fFactor;
        float fPowerAfter, fBars, fSpeed;
    } aRows[] = {
        {8, 1, 3, 76.5f, 17},
        {0, 1, 0, 0, 14}, // the power would be -1
        {1, 1, 0, 0, 14}, // and -0.5
        {10, 2, 3, 153, 17},
    };
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(r.fPower);
        StandingRun(oGame, "distance", r.fPower);
        SetItems(oGame, "speed", "time", "speed");
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nBlitzBonusSpeed(r.fFactor);
                   ai.UpdateSpeed();
                   ai.nSpeed(12);
               });
        const bool bZephron = oGame.Boolean("MainAI", "bMaxiumSpeed");
        InMain(oGame, [](MainAI&) { QelX::hud.stopAction(QelX::application.getCurrentUser(), "Game.moreScore"); });
        oGame.ClearEvents();
        HitWall(oGame);
        oGame.RunFrames(1);
        EXPECT_EQ(r.fPowerAfter, oGame.Number("MainAI", "nBlitzValue"));
        EXPECT_EQ(r.fBars, oGame.Number("MainAI", "nBlitzProgress"));
        EXPECT_EQ((int)r.fBars, oGame.Component("Game.CollectProgressLeft")->iProgressValue);
        EXPECT_EQ(r.fSpeed, oGame.Number("MainAI", "nSpeed"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bMaxiumSpeed"));
        if (r.fPower == 8) { EXPECT_TRUE(bZephron) << "the hit ends the Zephron mode"; }
        EXPECT_EQ(0, oGame.Number("MainAI", "nColorsHit"));
        EXPECT_EQ("", oGame.Text("MainAI", "sLastcolor"));
        EXPECT_EQ("", oGame.Text("MainAI", "sBankColor"));
        EXPECT_EQ(1, oGame.Number("MainAI", "nBankCombo"));
        EXPECT_EQ("1X", Label(oGame, "Game.bankScore"));
        EXPECT_EQ(0x7F7F7FFFu, oGame.Component("Game.bankScore")->cForegroundColor.iRGBA);
        EXPECT_TRUE(Running(oGame, "Game.moreScore"));
        EXPECT_TRUE(SoundAsked(oGame, "10")) << "the hit's sound";
        EXPECT_EQ(1u, oGame.EventsOf("onMoveParticles").size()) << "the sparks";
        oGame.RunFrames(4);
    }
}

// Two contacts within a tenth of a second count once; in the song mode the
// second only ends the red bonus's display. With the red bonus on, a Blitz
// wall does nothing at all.
TEST_F(RideHits, AHitCountsOnceInATenthOfASecondAndNotAtAllDuringTheRedBonus)
{
    StandingRun(oGame, "distance", 8);
    SetItems(oGame, "speed", "speed", "speed");
    HitWall(oGame);
    HitWall(oGame);
    oGame.RunFrames(1);
    EXPECT_EQ(3, oGame.Number("MainAI", "nBlitzValue")) << "halved once";
    EXPECT_FALSE(oGame.Boolean("MainAI", "bBlitzCheckAgain"));
    oGame.RunFrames(4);
    EXPECT_TRUE(oGame.Boolean("MainAI", "bBlitzCheckAgain"));
    HitWall(oGame);
    oGame.RunFrames(1);
    EXPECT_EQ(0.5f, oGame.Number("MainAI", "nBlitzValue")) << "a later hit counts";

    oGame.RunFrames(4);
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bAllRed", true));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nBlitzValue", 8.0f));
    oGame.ClearEvents();
    HitWall(oGame);
    oGame.RunFrames(2);
    EXPECT_EQ(8, oGame.Number("MainAI", "nBlitzValue"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bBlitzCheckAgain"));
    EXPECT_TRUE(oGame.EventsOf("onMoveParticles").empty());

    // The song mode: the first hit freezes the collecting sensor for three
    // seconds and pauses the trails; the second, within the lockout, only
    // hides the red bonus.
    StandingRun(oGame, "songmode", 4);
    SetItems(oGame, "speed", "speed", "speed");
    oGame.RunFrames(4);
    InMain(oGame,
           [](MainAI&)
           {
               const AIVariable hUser = QelX::application.getCurrentUser();
               GameCalls::Show(hUser, "Game.REDBONUS");
           });
    oGame.ClearEvents();
    HitWall(oGame);
    oGame.RunFrames(1);
    EXPECT_EQ(1, oGame.Number("MainAI", "nBlitzValue"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bPauseTrails"));
    EXPECT_TRUE(Running(oGame, "Game.blinkRed"));
    EXPECT_FALSE(oGame.IsVisible("Game.REDBONUS"));
    bool bSensor = true;
    InMain(oGame,
           [&](MainAI&)
           { bSensor = (bool)QelX::sensor.isActiveAt(QelX::application.getCurrentUserActiveCamera(), 0); });
    EXPECT_FALSE(bSensor);
    InMain(oGame, [](MainAI&) { GameCalls::Show(QelX::application.getCurrentUser(), "Game.REDBONUS"); });
    HitWall(oGame);
    oGame.RunFrames(1);
    EXPECT_EQ(1, oGame.Number("MainAI", "nBlitzValue"));
    EXPECT_FALSE(oGame.IsVisible("Game.REDBONUS"));
    EXPECT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onSongModeSensorsOn").empty(); }, 4 * kFramesPerSecond));
    EXPECT_EQ(1u, oGame.EventsOf("onSongModeSensorsOn").size());
}

// The red bonus: on at once, off five seconds after the last use; a second
// use within the five seconds renews it. More speed adds 4.
TEST_F(RideHits, TheRedBonusLastsFiveSecondsAfterItsLastUse)
{
    StandingRun(oGame, "distance", 2);
    oGame.SendEvent("MainAI", "onUseBonus", {"allred"});
    oGame.RunFrames(2);
    EXPECT_TRUE(oGame.Boolean("MainAI", "bAllRed"));
    EXPECT_TRUE(oGame.IsVisible("Game.REDBONUS"));
    EXPECT_TRUE(oGame.IsVisible("Game.RedBonusTimerTXT"));
    EXPECT_TRUE(Running(oGame, "Game.RedBonusOn"));

    oGame.RunFrames(3 * kFramesPerSecond);
    oGame.SendEvent("MainAI", "onUseBonus", {"allred"});
    oGame.RunFrames(3 * kFramesPerSecond);
    EXPECT_TRUE(oGame.Boolean("MainAI", "bAllRed")) << "six seconds after the first use, three after the second";
    oGame.RunFrames(2 * kFramesPerSecond + 3);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bAllRed"));
    EXPECT_FALSE(oGame.IsVisible("Game.REDBONUS"));
    EXPECT_FALSE(oGame.IsVisible("Game.RedBonusTimerTXT"));
    EXPECT_FALSE(Running(oGame, "Game.RedBonusOn"));

    ASSERT_TRUE(oGame.SetVariable("MainAI", "nSpeed", 15.0f));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nBankCombo", 6.0f));
    oGame.SendEvent("MainAI", "onUseBonus", {"addSpeed"});
    oGame.RunFrames(2);
    EXPECT_EQ(19, oGame.Number("MainAI", "nSpeed"));
    EXPECT_EQ("4X", Label(oGame, "Game.bankScore"));
    oGame.SendEvent("MainAI", "onUseBonus", {"something else"});
    oGame.RunFrames(2);
    EXPECT_EQ(19, oGame.Number("MainAI", "nSpeed"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bAllRed"));
}

// A time-bonus object goes out of sight to the origin; a song level's end
// fades the music, slows the camera to a crawl and ends the level a second
// later.
TEST_F(RideHits, TheTimeBonusGoesAndTheSongLevelEnds)
{
    StandingRun(oGame, "songmode");
    InMain(oGame,
           [](MainAI&)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               const AIVariable h = QelX::scene.createRuntimeObject(hScene, "BlitzCollectTime");
               QelX::scene.setRuntimeObjectTag(hScene, h, "time item");
               QelX::object.setTranslation(h, 3, 4, 5, kGlobalSpace);
               QelX::user.postEvent(QelX::application.getCurrentUser(), 0, "MainAI", "onHitTimeBonus", h);
           });
    oGame.RunFrames(3);
    Torvane::EngineCore::Object* pItem = oGame.TaggedObject("time item");
    ASSERT_NE(nullptr, pItem);
    EXPECT_FALSE(pItem->IsVisible());
    InMain(oGame,
           [](MainAI&)
           {
               const auto v = QelX::object.getTranslation(
                   QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "time item"), kGlobalSpace);
               EXPECT_EQ(0, v[0].GetNumberValue());
               EXPECT_EQ(0, v[1].GetNumberValue());
               EXPECT_EQ(0, v[2].GetNumberValue());
           });

    InMain(oGame, [](MainAI& ai) { ai.bMoveCamera(true); });
    oGame.ClearEvents();
    oGame.SendEvent("MainAI", "onHitLevelEnd");
    oGame.RunFrames(2);
    const int iFrame = oGame.Frame();
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveCamera"));
    EXPECT_EQ(2.0f, oGame.TaggedObject("cam_helper")->GetAnimController()->GetPlaybackSpeed(0));
    EXPECT_GE(EffectMixerVolume(oGame, 14), 0);
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onEndSongMode").empty(); }, 2 * kFramesPerSecond));
    EXPECT_NEAR(iFrame + kFramesPerSecond, oGame.EventsOf("onEndSongMode")[0].iFrame, 3);
}

namespace
{
struct Pixel
{
    int r, g, b;
};

Pixel Read(GameHarness& oGame, int x, int y)
{
    unsigned char a[4];
    oGame.ReadPixel(x, y, a);
    return {a[0], a[1], a[2]};
}

int Distance(const Pixel& a, const Pixel& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The view on a grid of 32 x 24 points.
std::vector<Pixel> Grid(GameHarness& oGame)
{
    std::vector<Pixel> a;
    for (int y = 16; y < 768; y += 32)
        for (int x = 16; x < 1024; x += 32) a.push_back(Read(oGame, x, y));
    return a;
}

int Differing(const std::vector<Pixel>& a, const std::vector<Pixel>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += Distance(a[i], b[i]) > 30;
    return n;
}

// The shards of the glass before the camera (tagged "glass1" on when the run
// was set up) that show and play over their key frames.
int FlyingShards(const GameHarness& oGame)
{
    int n = 0;
    for (int i = 1; i <= 8; i++)
    {
        const Torvane::EngineCore::Object* p = oGame.TaggedObject(("glass" + std::to_string(i)).c_str());
        const Torvane::EngineCore::AnimController* a = p ? p->GetAnimController() : nullptr;
        n += a && p->IsVisible() && a->GetPlaybackSpeed(0) == 200.0f && a->GetPlaybackKeyFrameEnd(0) == 240;
    }
    return n;
}
} // namespace

// A Classic run into a wall, set up from the menu as a run is: the level is
// cleared, the ride stops, the game over comes once a second later, and with
// the wall the glass bursts before the camera: right after the hit the
// shards cover part of the view where, without a wall, the background shows;
// a second and a half later they have flown past the camera.
TEST(RideHitsClassic, AWallEndsTheRunAndTheGlassBurstsBeforeTheCamera)
{
    std::vector<Pixel> aAfterHitGrid[2], aLaterGrid[2];
    for (int iRow = 0; iRow < 2; iRow++)
    {
        const bool bWithWall = iRow == 1;
        SCOPED_TRACE(bWithWall ? "with the wall" : "without a wall");
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_TRUE(StartRunFromTheMenu(oGame, "classic"));
        oGame.RunFrames(2);
        InMain(oGame,
               [](MainAI& ai)
               {
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   for (const char* p : {"level piece 1", "level piece 2"})
                   {
                       const AIVariable h = QelX::scene.createRuntimeObject(hScene, "diamondRED");
                       QelX::scene.setRuntimeObjectTag(hScene, h, p);
                       QelX::table.add(ai.tLevelObjects(), h);
                   }
                   ai.bMoveCamera(true);
                   // The loading page goes, as the run's intro takes it away.
                   GameCalls::Hide(QelX::application.getCurrentUser(), "Game.loading");
               });
        ASSERT_NE(nullptr, oGame.TaggedObject("level piece 1"));
        oGame.RunFrames(1);
        ASSERT_EQ(0, FlyingShards(oGame)) << "the glass is whole before the hit";
        oGame.ClearEvents();

        HitWall(oGame, bWithWall);
        const int iHitFrame = oGame.Frame();
        oGame.RunFrames(1);
        aAfterHitGrid[iRow] = Grid(oGame);
        EXPECT_EQ(bWithWall ? 4 : 0, FlyingShards(oGame));
        EXPECT_EQ("GAME OVER", Label(oGame, "Game.gameoverText"));
        EXPECT_TRUE(oGame.Log().Has('M', "CLEAR LEVEL"));
        EXPECT_EQ(nullptr, oGame.TaggedObject("level piece 1"));
        EXPECT_EQ(nullptr, oGame.TaggedObject("level piece 2"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveCamera"));
        EXPECT_FALSE(oGame.TaggedObject("putki")->IsVisible());
        for (const char* p : {"cam_helper", "obj_helper"})
            EXPECT_EQ(0.0f, oGame.TaggedObject(p)->GetAnimController()->GetPlaybackSpeed(0)) << p;
        for (const char* p : {"Game.scoreTxt", "Game.ClassicMode", "Game.Settings"}) EXPECT_FALSE(oGame.IsVisible(p)) << p;
        EXPECT_TRUE(oGame.IsVisible("Game.gameOver"));
        EXPECT_TRUE(Running(oGame, "Game.ShowGameOver"));
        EXPECT_EQ(bWithWall, SoundAsked(oGame, "2")) << "the crash";

        ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onGameOver").empty(); }, 2 * kFramesPerSecond));
        EXPECT_NEAR(iHitFrame + kFramesPerSecond, oGame.EventsOf("onGameOver")[0].iFrame, 2);
        oGame.RunFrames(kFramesPerSecond / 2);
        aLaterGrid[iRow] = Grid(oGame);
        EXPECT_EQ(1u, oGame.EventsOf("onGameOver").size());
    }
    // Over the whole view: the shards cover part of it right after the hit,
    // and none of it a second and a half later.
    EXPECT_GT(Differing(aAfterHitGrid[0], aAfterHitGrid[1]), 20);
    EXPECT_EQ(0, Differing(aLaterGrid[0], aLaterGrid[1]));
}

// The game over a wall posts belongs to its run: the player restarts from
// the pause page within the second, and the game over that then comes is
// dropped; the restarted run is not ended by it.
TEST(RideHitsClassic, AWallsGameOverDoesNotReachTheRunARestartBegan)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(StartRunFromTheMenu(oGame, "classic"));
    oGame.RunFrames(2);
    InMain(oGame, [](MainAI& ai) { ai.bMoveCamera(true); });
    oGame.ClearEvents();
    HitWall(oGame);
    oGame.RunFrames(kFramesPerSecond / 3);
    oGame.SendEvent("MainAI", "onRestartStage");
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onGameOver").empty(); }, 2 * kFramesPerSecond))
        << "it came";
    oGame.RunFrames(kFramesPerSecond / 2);
    EXPECT_FALSE(oGame.Boolean("MainAI", "BgameOveri")) << "and was dropped";
    for (const GameHarness::Event& e : oGame.EventsOf("onCollectData"))
        for (const std::string& a : e.aArguments)
            EXPECT_EQ(std::string::npos, a.find("stage1_average")) << "no play time counted";
    EXPECT_EQ(1u, oGame.EventsOf("onStartClassicMode").size()) << "the restarted run goes on";
}
