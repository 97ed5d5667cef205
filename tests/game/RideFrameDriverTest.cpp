// The frame driver in the whole program with a fixed clock: a Blitz run's
// time budget, countdown and single time-out, the distance score, the power
// bars, the ship's speed and the Zephron mode with its end, the Classic
// score by the frame, the Classic speed steps at most once in two seconds,
// the pause, the rewind before a run, the hand-over to the level's music, and
// a five-minute Blitz run whose objects and memory stay bounded.
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;

namespace
{

std::string Label(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

size_t Count(const GameHarness& oGame, const char* pText)
{
    size_t n = 0;
    for (const auto& o : oGame.Log().Lines()) n += o.sText == pText;
    return n;
}

// A collection of the Blitz mode as the score's part makes it: power up by
// 0.75, then the speed update.
void Collect(GameHarness& oGame)
{
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nBlitzValue(ai.nBlitzValue().GetNumberValue() + 0.75f);
               ai.UpdateSpeed();
           });
}

float Cursor(GameHarness& oGame, const char* pTag)
{
    Torvane::EngineCore::Object* p = oGame.TaggedObject(pTag);
    return p && p->GetAnimController() ? p->GetAnimController()->GetPlaybackCursor(0) : -1.0f;
}

} // namespace

TEST(RideFrameDriver, ABlitzRunOfThirtySecondsTimesOutOnceAndScoresItsDistance)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage5", "distance", 14);
    const float dt = 1.0f / 30.0f;
    int iFrames = 0;
    while (oGame.Boolean("MainAI", "bMoveCamera") && iFrames < 2000)
    {
        oGame.RunFrames(1);
        iFrames++;
    }
    // 30 s of 1/30 s frames, give or take the rounding of the sums.
    EXPECT_NEAR(900, iFrames, 2);
    EXPECT_LE(oGame.Number("MainAI", "nTime"), 0.0f);
    EXPECT_NEAR(30.0f, oGame.Number("MainAI", "nBlitztime"), 2 * dt);
    EXPECT_EQ(1u, Count(oGame, "TIME OUT"));
    EXPECT_EQ("TIME'S UP!", Label(oGame, "Game.gameoverText"));
    EXPECT_FALSE(oGame.IsVisible("Game.RedBonusTimerTXT"));
    EXPECT_FALSE(oGame.IsVisible("Game.Settings"));
    EXPECT_EQ(0, oGame.Component("Game.REDBONUS")->iOpacity);
    EXPECT_EQ(1.0f, oGame.TaggedObject("cam_helper")->GetAnimController()->GetPlaybackSpeed(0));
    // The distance: one step per key frame passed at speed 14, bank 1.
    const float fDistance = oGame.Number("MainAI", "nDistanceMoved");
    EXPECT_GT(fDistance, 100.0f);
    char aScore[16];
    std::snprintf(aScore, sizeof(aScore), "%08d", (int)fDistance);
    EXPECT_EQ(aScore, Label(oGame, "Game.scoreTxt"));
    oGame.RunFrames(1);
    EXPECT_GE(EffectMixerVolume(oGame, 14), 0) << "the time-out's sound";

    oGame.RunFrames(90);
    EXPECT_EQ(1u, Count(oGame, "TIME OUT")) << "once";
    // The game over has come by then: the distance the stopped run made is
    // its final score, and the run's counters are back at their menu values.
    EXPECT_EQ(fDistance, oGame.Number("MainAI", "nFinalScore")) << "the run has stopped";
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nDistanceMoved"));
}

TEST(RideFrameDriver, TheDistanceCountsAtMostOneKeyFrameAFrameTimesTheBankAndPastTheEndOneEveryFrame)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage5", "distance", 0);
    // The camera path stands where each row puts it; the distance gained
    // in the frame that follows.
    const struct
    {
        float fCursor, fBank;
        bool bZephron;
        float fGain;
    } aRows[] = {
        {50.2f, 3, false, 0},    // the first position seen counts nothing
        {52.4f, 3, false, 3},    // two key frames ahead count as one
        {52.4f, 3, false, 0},    // standing still
        {48.0f, 3, false, -12},  // a step back is taken off whole
        {49.0f, 2, true, 4},     // doubled in the Zephron mode
        {199.2f, 1, false, 1},   // past the end of the path...
        {199.2f, 1, false, 1},   // ...one every frame while it stays there
        {199.2f, 4, false, 4},
    };
    for (const auto& r : aRows)
    {
        InMain(oGame,
               [&](MainAI& ai)
               {
                   QelX::animation.setPlaybackCursor(ai.oCamHelp(), 0, r.fCursor);
                   ai.nBankCombo(r.fBank);
                   ai.bMaxiumSpeed(r.bZephron);
               });
        const float fBefore = oGame.Number("MainAI", "nDistanceMoved");
        oGame.RunFrames(1);
        EXPECT_EQ(r.fGain, oGame.Number("MainAI", "nDistanceMoved") - fBefore) << r.fCursor;
        EXPECT_EQ(std::round(r.fCursor), oGame.Number("MainAI", "nLastPostion"));
    }
}

TEST(RideFrameDriver, TheCountdownShowsFromFiveSecondsLeftAndTheClocksFreezeInAMenu)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage5", "distance", 14);
    // In a menu the clocks stand, the countdown still follows the budget.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMenuOn", true));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bShowRemainingTime", false));
    const struct
    {
        float fTime;
        bool bVisible;
        const char* pText;
    } aRows[] = {{8.0f, false, "8"}, {5.01f, false, "5"}, {5.0f, true, "5"}, {1.4f, true, "1"}, {6.0f, false, "6"}};
    for (const auto& r : aRows)
    {
        ASSERT_TRUE(oGame.SetVariable("MainAI", "nTime", r.fTime));
        oGame.RunFrames(1);
        EXPECT_EQ(r.fTime, oGame.Number("MainAI", "nTime")) << "frozen";
        EXPECT_EQ(r.bVisible, oGame.IsVisible("Game.RedBonusTimerTXT")) << r.fTime;
        EXPECT_EQ(r.pText, Label(oGame, "Game.RedBonusTimerTXT")) << r.fTime;
    }
    // Armed within the last ten seconds, the countdown waits one frame.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bShowRemainingTime", true));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nTime", 4.0f));
    oGame.RunFrames(1);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bShowRemainingTime"));
    EXPECT_EQ("6", Label(oGame, "Game.RedBonusTimerTXT")) << "not yet";
    oGame.RunFrames(1);
    EXPECT_EQ("4", Label(oGame, "Game.RedBonusTimerTXT"));

    // Out of the menu, the Zephron mode spends time at half rate.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMenuOn", false));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nTime", 20.0f));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMaxiumSpeed", true));
    oGame.RunFrames(30);
    EXPECT_NEAR(19.5f, oGame.Number("MainAI", "nTime"), 1e-3f);
    EXPECT_EQ("20", Label(oGame, "Game.timeTxt"));
    EXPECT_FALSE(oGame.IsVisible("Game.RedBonusTimerTXT"));
    EXPECT_EQ(0u, Count(oGame, "TIME OUT"));
}

TEST(RideFrameDriver, TenCollectionsSwitchTheZephronModeOnOnceAndAHitSwitchesItOff)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage5", "distance", 14);
    for (int i = 1; i <= 9; i++) Collect(oGame);
    oGame.RunFrames(1);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMaxiumSpeed"));
    EXPECT_EQ(-1, EffectMixerVolume(oGame, 12));
    EXPECT_FLOAT_EQ(14.0f + 6.75f, oGame.Number("MainAI", "nSpeed"));

    Collect(oGame);
    oGame.RunFrames(1);
    EXPECT_TRUE(oGame.Boolean("MainAI", "bMaxiumSpeed"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bBlitzCycleColors"));
    EXPECT_FLOAT_EQ(191.25f, oGame.Number("MainAI", "nBlitzProgress"));
    EXPECT_EQ(191, oGame.Component("Game.CollectProgressLeft")->iProgressValue);
    EXPECT_EQ(191, oGame.Component("Game.CollectProgressRight")->iProgressValue);
    EXPECT_FLOAT_EQ(21.5f, oGame.Number("MainAI", "nSpeed"));
    EXPECT_FLOAT_EQ(21.5f, oGame.TaggedObject("cam_helper")->GetAnimController()->GetPlaybackSpeed(0));
    EXPECT_FLOAT_EQ(21.5f, oGame.TaggedObject("obj_helper")->GetAnimController()->GetPlaybackSpeed(0));
    for (const char* p : {"Game.BlitzMultiplier", "Game.CollectedScore", "Game.CollectedScore1", "Game.REDBONUS"})
        EXPECT_TRUE(oGame.IsVisible(p)) << p;
    Torvane::EngineCore::Object* pPath = oGame.TaggedObject("cam_helper");
    const int32_t iChannel = pPath->GetSoundController()->GetChannel(12);
    ASSERT_GE(iChannel, 0) << "sound 12";
    const uint32_t iSerial = Device()->GetChannelStartSerial(iChannel);
    // Four more collections: the power is capped, the mode stays on and its
    // sound is not played again.
    for (int i = 0; i < 4; i++) Collect(oGame);
    oGame.RunFrames(1);
    EXPECT_EQ(10.0f, oGame.Number("MainAI", "nBlitzValue"));
    EXPECT_EQ(24.0f, oGame.Number("MainAI", "nSpeed"));
    EXPECT_EQ(255.0f, oGame.Number("MainAI", "nBlitzProgress"));
    EXPECT_EQ(iChannel, pPath->GetSoundController()->GetChannel(12));
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(iChannel));

    // Two Zephron objects wait; a hit lowers the power and ends the mode:
    // they become blue diamonds among the level's objects.
    InMain(oGame,
           [](MainAI& ai)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               for (int i = 0; i < 2; i++)
                   QelX::table.add(ai.tZephronModeObj(), QelX::scene.createRuntimeObject(hScene, "diamondBLUE"));
               ai.nDummyTag(7);
               ai.nBlitzValue(3);
               ai.UpdateSpeed();
           });
    const size_t iObjects = oGame.UserScene()->GetObjectCount();
    oGame.RunFrames(1);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMaxiumSpeed"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bBlitzCycleColors"));
    EXPECT_EQ("1X", Label(oGame, "Game.BlitzMultiplier"));
    EXPECT_FALSE(oGame.IsVisible("Game.REDBONUS"));
    EXPECT_EQ(9.0f, oGame.Number("MainAI", "nDummyTag"));
    EXPECT_NE(nullptr, oGame.TaggedObject("dummy7"));
    EXPECT_NE(nullptr, oGame.TaggedObject("dummy8"));
    EXPECT_EQ(iObjects, oGame.UserScene()->GetObjectCount()) << "each replaced";
    float fLevelObjects = -1.0f, fZephronObjects = -1.0f;
    InMain(oGame,
           [&](MainAI& ai)
           {
               fLevelObjects = QelX::table.getSize(ai.tLevelObjects()).GetNumberValue();
               fZephronObjects = QelX::table.getSize(ai.tZephronModeObj()).GetNumberValue();
           });
    EXPECT_EQ(2.0f, fLevelObjects);
    EXPECT_EQ(0.0f, fZephronObjects);

    // The end work runs once per cycle: a second call finds nothing to do.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nDummyTag", 50));
    oGame.SendEvent("MainAI", "onBlitzCycleColors");
    oGame.RunFrames(2);
    EXPECT_EQ(50.0f, oGame.Number("MainAI", "nDummyTag"));
}

TEST(RideFrameDriver, APowerOfExactly190NeitherEntersNorLeavesTheZephronMode)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage5", "distance", 14);
    // A factor whose product with 25.5 is exactly 190 in single precision.
    float fFactor = 190.0f / 25.5f;
    for (int i = 0; i < 64 && fFactor * 25.5f != 190.0f; i++)
        fFactor = std::nextafter(fFactor, fFactor * 25.5f < 190.0f ? 1000.0f : 0.0f);
    ASSERT_EQ(190.0f, fFactor * 25.5f);
    for (bool bOn : {false, true})
    {
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.bMaxiumSpeed(bOn);
                   ai.nBlitzValue(1);
                   ai.nBlitzBonusSpeed(fFactor);
                   ai.UpdateSpeed();
               });
        oGame.RunFrames(1);
        EXPECT_EQ(190.0f, oGame.Number("MainAI", "nBlitzProgress"));
        EXPECT_EQ(bOn, oGame.Boolean("MainAI", "bMaxiumSpeed"));
    }
}

TEST(RideFrameDriver, AClassicRunScoresHalfAPointAFrameAndStepsItsSpeedAtMostOnceInTwoSeconds)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage1", "classic", 10);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nStage(1);
               ai.bAddMoreSpeed(true);
           });
    const std::string sTime = Label(oGame, "Game.timeTxt");
    oGame.RunFrames(100);
    EXPECT_EQ(50.0f, oGame.Number("MainAI", "nScore"));
    EXPECT_EQ("00000050", Label(oGame, "Game.scoreTxt"));
    EXPECT_NEAR(100.0f / 30.0f, oGame.Number("MainAI", "nTime"), 1e-3f);
    EXPECT_EQ(sTime, Label(oGame, "Game.timeTxt")) << "a Classic run leaves the time label alone";

    // Two sensors a second apart: one step. The object path leads the
    // camera by the stage's tempo.
    // The host's events reach the model in the next frame or the one after.
    oGame.SendEvent("MainAI", "onMoreSpeed");
    oGame.RunFrames(2);
    EXPECT_EQ(11.0f, oGame.Number("MainAI", "nSpeed"));
    const float fCursor = Cursor(oGame, "cam_helper");
    EXPECT_NEAR(fCursor + 11.0f * (60.0f / 126.0f / 4.0f) * 32.0f, Cursor(oGame, "obj_helper"), 0.5f);
    EXPECT_FLOAT_EQ(11.0f, oGame.TaggedObject("obj_helper")->GetAnimController()->GetPlaybackSpeed(0));
    oGame.RunFrames(30);
    oGame.SendEvent("MainAI", "onMoreSpeed");
    oGame.RunFrames(2);
    EXPECT_EQ(11.0f, oGame.Number("MainAI", "nSpeed")) << "within two seconds";
    oGame.RunFrames(40);
    EXPECT_TRUE(oGame.Boolean("MainAI", "bAddMoreSpeed"));

    // Steps of 1 below 15, of 2 from there, to at most 28; none in a menu.
    const struct
    {
        float fFrom, fTo;
        bool bMenu;
    } aSteps[] = {{14, 15, false}, {15, 17, false}, {27, 28, false}, {28, 28, false}, {12, 12, true}};
    for (const auto& s : aSteps)
    {
        ASSERT_TRUE(oGame.SetVariable("MainAI", "nSpeed", s.fFrom));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bAddMoreSpeed", true));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bMenuOn", s.bMenu));
        InMain(oGame, [](MainAI& ai) { ai.onMoreSpeed(0, nullptr, nullptr); });
        EXPECT_EQ(s.fTo, oGame.Number("MainAI", "nSpeed")) << s.fFrom;
    }
}

TEST(RideFrameDriver, APausedFrameChangesNothingAndTheRewindStartsABlitzRun)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage5", "distance", 14);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.mbIsPaused(true);
               ai.bRollLoader(true);
               ai.bResetDistanceMode(true);
               ai.nCamPos(0);
               ai.bCameraShake(true);
               ai.nShakeTimer(1);
           });
    oGame.RunFrames(5);
    const std::pair<const char*, float> aUnchanged[] = {{"nTime", 30},         {"nShakeTimer", 1},
                                                        {"nLevelTime", 0},     {"nLoadingRotation", 0},
                                                        {"nCamPos", 0},        {"nDistanceMoved", 0},
                                                        {"nBlitztime", 0},     {"nLastPostion", 0}};
    for (const auto& v : aUnchanged) EXPECT_EQ(v.second, oGame.Number("MainAI", v.first)) << v.first;
    EXPECT_TRUE(oGame.Boolean("MainAI", "bResetDistanceMode"));

    // The rewind: two key frames a frame until past 30, then the run's
    // start is asked for, once.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "mbIsPaused", false));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMoveCamera", false));
    oGame.RunFrames(15);
    EXPECT_EQ(30.0f, oGame.Number("MainAI", "nCamPos"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bResetDistanceMode"));
    oGame.RunFrames(1);
    EXPECT_EQ(32.0f, oGame.Number("MainAI", "nCamPos"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bResetDistanceMode"));
    oGame.RunFrames(3);
    EXPECT_EQ(32.0f, oGame.Number("MainAI", "nCamPos"));
    EXPECT_EQ(19.0f, oGame.Number("MainAI", "nLoadingRotation")) << "the ball turns every frame";
    EXPECT_NEAR(1.0f - 19.0f / 30.0f, oGame.Number("MainAI", "nShakeTimer"), 1e-4f) << "the shake runs down";
    EXPECT_EQ(30.0f, oGame.Number("MainAI", "nTime")) << "no run moved";

    // Before a Classic run the rewind goes on until the stage's analysis is
    // read, whatever the key frame.
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nCamPos(0);
               ai.bResetClassicMode(true);
               ai.bXMLread(false);
           });
    oGame.RunFrames(20);
    EXPECT_EQ(40.0f, oGame.Number("MainAI", "nCamPos"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bResetClassicMode"));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bXMLread", true));
    oGame.RunFrames(1);
    EXPECT_EQ(42.0f, oGame.Number("MainAI", "nCamPos"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bResetClassicMode"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bXMLread"));
}

TEST(RideFrameDriver, TheEndOfTheIntroHandsOverToTheLevelsMusicOnce)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage1", "classic", 10);
    Torvane::EngineCore::SceneSoundManager* pMusics = oGame.UserScene()->GetSoundManager();
    ASSERT_NE(nullptr, pMusics);
    InMain(oGame,
           [](MainAI& ai)
           {
               QelX::music.play(QelX::application.getCurrentUserScene(), 1, 0);
               ai.bFirstLoop(true);
               ai.bLevelIntro(false);
               ai.bStartGeneratingAudioData(false);
           });
    oGame.RunFrames(2);
    EXPECT_TRUE(oGame.Boolean("MainAI", "bLevelIntro"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bStartGeneratingAudioData"));
    EXPECT_EQ(pMusics->GetReferencedMusicAt(0), pMusics->GetCurrentMusic());
    // Not again: the loop's music stays once it is on.
    InMain(oGame, [](MainAI&) { QelX::music.play(QelX::application.getCurrentUserScene(), 1, 0); });
    oGame.RunFrames(2);
    EXPECT_EQ(pMusics->GetReferencedMusicAt(1), pMusics->GetCurrentMusic());

    // The content's loop event: the music loops and the generator keeps on.
    oGame.SendEvent("MainAI", "onResetLoopMusic");
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bStartGeneratingAudioData", false));
    oGame.RunFrames(2);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bFirstLoop"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bLoopMusic"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bStartGeneratingAudioData"));
}

// Five minutes of a Blitz run (with time to spare): each second a piece is
// placed as the generators place them and the level's size checked; the
// power passes through the Zephron mode and back now and then, whose own
// pieces become diamonds at its end. The scene's objects and the engine's
// memory are the same at two and at five minutes within 5 %.
TEST(RideFrameDriver, AFiveMinuteBlitzRunKeepsItsObjectsAndMemoryBounded)
{
    GameHarness oGame;
    GameHarness::Options o;
    o.iWidth = 320;
    o.iHeight = 240;
    o.fFrameTime = 0.1f;
    ASSERT_TRUE(StartInTheMainMenu(oGame, o));
    EnterRun(oGame, "stage5", "distance", 14);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nTime(400);
               ai.bStartGenerating(true);
           });
    struct Sample
    {
        size_t iObjects;
        int iBlocks, iBytes;
    };
    auto Take = [&]
    {
        return Sample{oGame.UserScene()->GetObjectCount(), Torvane::EngineCore::Memory::GetAllocCount(),
                      Torvane::EngineCore::Memory::GetAllocSize()};
    };
    auto Second = [&](int iSecond)
    {
        // In the Zephron mode from 40 s to 60 s of every minute.
        const int iInMinute = iSecond % 60;
        InMain(oGame,
               [&](MainAI& ai)
               {
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   if (iInMinute == 40 || iInMinute == 0)
                   {
                       ai.nBlitzValue(iInMinute == 40 ? 10 : 0);
                       ai.UpdateSpeed();
                   }
                   const bool bZephron = ai.bMaxiumSpeed() == true;
                   QelX::table.add(bZephron ? ai.tZephronModeObj() : ai.tLevelObjects(),
                                   QelX::scene.createRuntimeObject(hScene, "diamondBLUE"));
                   ai.CheckLevelSize();
               });
        oGame.RunFrames(10);
    };
    for (int i = 1; i <= 120; i++) Second(i);
    ASSERT_TRUE(oGame.Boolean("MainAI", "bMoveCamera"));
    const Sample a = Take();
    for (int i = 121; i <= 300; i++) Second(i);
    ASSERT_TRUE(oGame.Boolean("MainAI", "bMoveCamera")) << "still running";
    const Sample b = Take();
    EXPECT_NEAR((double)a.iObjects, (double)b.iObjects, 0.05 * a.iObjects);
    EXPECT_NEAR((double)a.iBlocks, (double)b.iBlocks, 0.05 * a.iBlocks);
    EXPECT_NEAR((double)a.iBytes, (double)b.iBytes, 0.05 * a.iBytes);
    // A fifth of the time went at half rate.
    EXPECT_NEAR(400.0f - 300.0f + 5 * 20 / 2.0f, oGame.Number("MainAI", "nTime"), 0.5f);
    EXPECT_EQ(0u, oGame.Log().Count('E'));
}
