// The restart of a run and the reset of its variables, in the whole program:
// a restart in the middle of a Classic run leaves the stage as it was loaded,
// the song mode's pools stay one set however often the run is reset, every
// mode comes back to its start, and nothing an abandoned run had on its way
// reaches the run that follows.
#include "RideRunEnd.h"

#include <gtest/gtest.h>

#include <string>

using QelTest::GameHarness;
using namespace QelTest::RunEndTest;
using QelTest::Ride::InMain;
using QelX::AIVariable;

namespace
{

struct PoolKind
{
    const char* pPrefix;
    const char* pModel;
};
const PoolKind kPoolKinds[] = {{"blue", "diamondBLUE"},     {"red", "diamondRED"}, {"green", "diamondGREEN"},
                               {"yellow", "diamondYELLOW"}, {"mine", "RedStar"},   {"hoploop", "hoploop"}};

// The pool objects of the scene: each tag's object present, hidden, at the
// origin, of the pool's model. Answers how many of the 186 tags were found
// as they should be.
int CheckPools(const GameHarness& oGame)
{
    int n = 0;
    for (const PoolKind& k : kPoolKinds)
        for (int i = 0; i <= 30; i++)
        {
            const std::string sTag = k.pPrefix + std::to_string(i);
            const Torvane::EngineCore::Object* p = oGame.TaggedObject(sTag.c_str());
            if (!p)
            {
                ADD_FAILURE() << sTag << " is missing";
                continue;
            }
            EXPECT_FALSE(p->IsVisible()) << sTag;
            EXPECT_EQ(k.pModel, ModelOf(p)) << sTag;
            n++;
        }
    return n;
}

// Objects whose tag is one of the pools' (a prefix and a number).
size_t PoolTaggedObjects(const GameHarness& oGame)
{
    const Torvane::EngineCore::Scene* s = oGame.UserScene();
    size_t n = 0;
    for (uint32_t i = 0; s && i < s->GetObjectTagCount(); i++)
    {
        const std::string sTag = s->GetObjectTagAt(i).GetBuffer();
        for (const PoolKind& k : kPoolKinds)
        {
            const std::string sPrefix = k.pPrefix;
            if (sTag.size() > sPrefix.size() && sTag.compare(0, sPrefix.size(), sPrefix) == 0 &&
                sTag.find_first_not_of("0123456789", sPrefix.size()) == std::string::npos)
                n++;
        }
    }
    return n;
}

} // namespace

// A Classic run played for a few seconds, then the pause menu's restart:
// once the reset has come the old level's objects are gone (the stage holds
// what its loading put there: the scene and the camera rig) and the run is
// at its start; the stage's document read again, the frame driver starts
// the run afresh without the intro a tenth of a second later.
TEST(RideRestart, AClassicRestartLeavesTheStageAsItWasLoadedAndTheRunAtItsStart)
{
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    ASSERT_TRUE(StartRunFromTheMenu(oGame, "classic", 0));
    // The level's set-up (its start chain) has its second.
    oGame.RunFrames(kFramesPerSecond);
    const size_t iLoaded = ObjectCount(oGame);
    const float fPlayed = oGame.Number("MainAI", "nPlayedGames");

    RideOn(oGame, 12);
    for (int i = 0; i < 3; i++)
    {
        PlaceLevelObjects(oGame, 6);
        oGame.RunFrames(kFramesPerSecond);
    }
    ASSERT_GE(ObjectCount(oGame), iLoaded + 18) << "the run has a level of its own";
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nScore(4321);
               ai.nScoreInBank(55);
               ai.nBankCombo(4);
               QelX::application.setCurrentUserEnvironmentVariable("Item1", "time");
           });

    // The player pauses and restarts from the pause page.
    ASSERT_TRUE(Deliver(oGame, "onSettingsOnOff"));
    oGame.RunFrames(1);
    ASSERT_NE(nullptr, oGame.Component("PauseHUD.Page"));
    ASSERT_TRUE(oGame.Boolean("MainAI", "bGamePaused"));
    oGame.ClearEvents();
    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("PauseHUD.RestartGame"));
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onRestartStage").empty(); }, 5));
    EXPECT_EQ(8.0f, oGame.Number("MainAI", "nSpeed")) << "the restart holds the ship";
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveCamera"));
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onReset").empty(); }, 6));
    oGame.RunFrames(1);

    ASSERT_EQ(1u, oGame.EventsOf("onReset").size());
    EXPECT_TRUE(oGame.EventsOf("onStartClassicMode").empty());
    EXPECT_EQ(iLoaded, ObjectCount(oGame)) << "no runtime object of the old level remains";
    EXPECT_EQ(0.0f, TableSize(oGame, &MainAI::tLevelObjects));
    EXPECT_EQ(0.0f, TableSize(oGame, &MainAI::tZephronModeObj));
    EXPECT_EQ(30.0f, oGame.Number("MainAI", "nTime"));
    EXPECT_EQ(12.0f, oGame.Number("MainAI", "nSpeed"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveCamera"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bGamePaused"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "BgameOveri"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nScore"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nScoreInBank"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nFinalScore"));
    EXPECT_EQ(1.0f, oGame.Number("MainAI", "nBankCombo"));
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nDummyTag"));
    EXPECT_EQ(fPlayed + 1, oGame.Number("MainAI", "nPlayedGames"));
    EXPECT_EQ("''", GameHarness::Describe(oGame.Environment("Item1")));
    EXPECT_EQ("", Label(oGame, "Game.FinalScoreTxt"));
    EXPECT_EQ("0", Label(oGame, "Game.endlScoreTxt"));
    EXPECT_EQ("30", Label(oGame, "Game.timeTxt"));
    EXPECT_EQ("00000000", Label(oGame, "Game.scoreTxt"));
    EXPECT_TRUE(oGame.IsVisible("Game.loading"));
    EXPECT_FALSE(oGame.IsVisible("Game.INGAMEHUD"));
    ASSERT_NE(nullptr, oGame.TaggedObject("putki"));
    EXPECT_TRUE(oGame.TaggedObject("putki")->IsVisible());
    EXPECT_EQ(nullptr, oGame.Component("PauseHUD.Page"));
    const Torvane::EngineCore::AnimController* a = Path(oGame, "obj_helper");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0.0f, a->GetPlaybackSpeed(0));
    EXPECT_EQ(2u, a->GetPlaybackKeyFrameBegin(0));

    // The run starts again, once, without its intro.
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onStartClassicMode").empty(); }, 10));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bMoveCamera"));
    for (const char* p : {"cam_helper", "obj_helper"})
    {
        ASSERT_NE(nullptr, Path(oGame, p)) << p;
        EXPECT_EQ(12.0f, Path(oGame, p)->GetPlaybackSpeed(0)) << p;
    }
    oGame.RunFrames(kFramesPerSecond);
    EXPECT_EQ(1u, oGame.EventsOf("onStartClassicMode").size());
    EXPECT_TRUE(oGame.EventsOf("onLevelIntro").empty());
}

// The song mode's pools: 186 hidden objects tagged by kind and index, one
// set in the scene and in tLevelObjects after one reset and after ten.
TEST(RideRestart, SongModePoolsStayOneSetHoweverOftenTheRunIsReset)
{
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    // The song, as the song menu chooses it (a built-in song of stage 3):
    // the run reads its document.
    oGame.SetVariable("MainAI", "sSongModeLevel", "loworbit.xml");
    ASSERT_TRUE(StartRunFromTheMenu(oGame, "songmode", 2));
    oGame.RunFrames(kFramesPerSecond);
    // Pools the level's own set-up built are the level's and go with it.
    const size_t iLoaded = ObjectCount(oGame) - PoolTaggedObjects(oGame);
    PlaceLevelObjects(oGame, 5);

    for (int iResets = 1; iResets <= 10; iResets++)
    {
        SCOPED_TRACE(iResets);
        ASSERT_TRUE(Deliver(oGame, "onReset"));
        oGame.RunFrames(1);
        if (iResets != 1 && iResets != 10) continue;
        EXPECT_EQ(186, CheckPools(oGame));
        EXPECT_EQ(186u, PoolTaggedObjects(oGame));
        EXPECT_EQ(186.0f, TableSize(oGame, &MainAI::tLevelObjects));
        EXPECT_EQ(iLoaded + 186, ObjectCount(oGame)) << "the previous pools and pieces are gone";
        for (const char* p : {"nRedDiamonds", "nBlueDiamonds", "nGreenDiamonds", "nYellowDiamonds"})
            EXPECT_EQ(1.0f, oGame.Number("MainAI", p)) << p;
    }
}

// Each mode's reset: the frame driver's flag for the mode, the ship's speed,
// the Blitz replay flag, the labels; a Blitz reset destroys the combined
// track pieces when there are some, and only then.
TEST(RideRestart, EachModeIsResetToItsOwnStart)
{
    struct Case
    {
        const char* pMode;
        const char* pStage;
        bool bCombinedPieces;
        float fSpeed;
        bool bClassicReset, bDistanceReset, bPlayAgain;
    };
    const Case aCases[] = {
        {"classic", "stage2", false, 12, true, false, false},
        {"songmode", "stage3", false, 12, true, false, false},
        {"distance", "stage5", true, 14, false, true, true},
        {"distance", "stage5", false, 14, false, true, true},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(std::string(o.pMode) + (o.bCombinedPieces ? " with combined pieces" : ""));
        GameHarness oGame;
        ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
        QelTest::Ride::EnterRun(oGame, o.pStage, o.pMode, 10);
        oGame.RunFrames(kFramesPerSecond);
        const size_t iLoaded = ObjectCount(oGame);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nScore(999);
                   ai.bAllRed(true);
                   ai.BgameOveri(true);
                   if (!o.bCombinedPieces) return;
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   ai.oCombinedObj(QelX::scene.createRuntimeObject(hScene, "diamondRED"));
                   ai.oCombinedObj2(QelX::scene.createRuntimeObject(hScene, "diamondRED"));
               });
        const size_t iStarts = oGame.EventsOf("onStartClassicMode").size();
        ASSERT_TRUE(Deliver(oGame, "onReset"));
        oGame.RunFrames(1);

        if (!o.bClassicReset)
        {
            EXPECT_FALSE(oGame.Boolean("MainAI", "bResetClassicMode"));
        }
        EXPECT_EQ(o.bDistanceReset, oGame.Boolean("MainAI", "bResetDistanceMode"));
        EXPECT_EQ(o.bPlayAgain, oGame.Boolean("MainAI", "bPlayBlitzAgain"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "BgameOveri"));
        EXPECT_EQ(0.0f, oGame.Number("MainAI", "nScore"));
        EXPECT_EQ(30.0f, oGame.Number("MainAI", "nTime"));
        EXPECT_EQ("00000000", Label(oGame, "Game.scoreTxt"));
        EXPECT_EQ("", Label(oGame, "Game.FinalScoreTxt"));
        EXPECT_EQ("0", Label(oGame, "Game.endlScoreTxt"));
        EXPECT_EQ("30", Label(oGame, "Game.timeTxt"));
        EXPECT_TRUE(oGame.IsVisible("Game.loading"));
        if (std::string(o.pMode) == "distance")
        {
            EXPECT_FALSE(oGame.Boolean("MainAI", "bAllRed"));
            InMain(oGame,
                   [](MainAI& ai)
                   {
                       EXPECT_FALSE((bool)ai.oCombinedObj()) << "no handle to a destroyed piece is kept";
                       EXPECT_FALSE((bool)ai.oCombinedObj2());
                   });
        }
        if (std::string(o.pMode) != "songmode")
        {
            EXPECT_EQ(iLoaded, ObjectCount(oGame)) << "the combined pieces are gone, nothing else";
        }
        // The speed holds until the frame driver's own restart changes it.
        EXPECT_EQ(o.fSpeed, oGame.Number("MainAI", "nSpeed"));
        // Classic and song mode: the reset reads the stage's document again,
        // and the frame driver takes it at once and starts the run.
        if (o.bClassicReset)
        {
            EXPECT_TRUE(oGame.RunUntil([&] { return oGame.EventsOf("onStartClassicMode").size() > iStarts; }, 10));
            EXPECT_FALSE(oGame.Boolean("MainAI", "bResetClassicMode"));
        }
    }
}

// The level end shown again and the camera path at its first key frame; a
// scene without a level end only has its path rewound.
TEST(RideRestart, TheAnimationResetShowsTheLevelEndWhenThereIsOne)
{
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    QelTest::Ride::EnterRun(oGame, "stage1", "classic", 12);
    oGame.RunFrames(2 * kFramesPerSecond);
    for (bool bLevelEnd : {false, true})
    {
        SCOPED_TRACE(bLevelEnd);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   QelX::animation.setPlaybackKeyFrameBegin(ai.oCamHelp(), 0, 150);
                   if (!bLevelEnd) return;
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   const AIVariable o = QelX::scene.createRuntimeObject(hScene, "levelEnd");
                   QelX::scene.setRuntimeObjectTag(hScene, o, "LEVELEND");
                   QelX::object.setVisible(o, false);
               });
        const size_t iObjects = ObjectCount(oGame);
        ASSERT_TRUE(Deliver(oGame, "onResetAnimation"));
        EXPECT_EQ(2u, Path(oGame, "cam_helper")->GetPlaybackKeyFrameBegin(0));
        EXPECT_EQ(iObjects, ObjectCount(oGame));
        if (bLevelEnd)
        {
            ASSERT_NE(nullptr, oGame.TaggedObject("LEVELEND"));
            EXPECT_TRUE(oGame.TaggedObject("LEVELEND")->IsVisible());
        }
    }
}

// What a run has on its way when it is restarted does not reach the run
// that follows: the Blitz time-out posted in the second after the clock ran
// out, and the intro's steps.
TEST(RideRestart, ARestartDropsWhatTheAbandonedRunHadOnItsWay)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 100.0f}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));

    // The Blitz clock runs out; the player restarts before the game over.
    QelTest::Ride::EnterRun(oGame, "stage5", "distance", 14);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nTime(0.5f);
               ai.nZephronModeCoins(40);
           });
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Log().Has('M', "TIME OUT"); }, 2 * kFramesPerSecond));
    oGame.RunFrames(10);
    ASSERT_TRUE(Deliver(oGame, "onRestartStage"));
    oGame.RunFrames(4 * kFramesPerSecond);
    EXPECT_EQ(1u, oGame.EventsOf("onDistanceModeGameOver").size()) << "it came";
    EXPECT_TRUE(oGame.EventsOf("onGameOver").empty()) << "and was dropped";
    EXPECT_FALSE(oGame.Boolean("MainAI", "BgameOveri"));
    EXPECT_FALSE(oGame.IsVisible("Game.gameOver"));
    EXPECT_EQ(100.0f, oGame.Environment("Credits")->GetNumberValue());
    EXPECT_EQ(30.0f, oGame.Number("MainAI", "nTime"));

    // A Classic intro, restarted before its count-down: its steps come and
    // do nothing.
    QelTest::Ride::EnterRun(oGame, "stage1", "classic", 12);
    oGame.ClearEvents();
    ASSERT_TRUE(Deliver(oGame, "onLevelIntro"));
    oGame.RunFrames(kFramesPerSecond);
    ASSERT_TRUE(Deliver(oGame, "onRestartStage"));
    oGame.RunFrames(7 * kFramesPerSecond);
    EXPECT_EQ(1u, oGame.EventsOf("onFirstRun").size()) << "it came";
    EXPECT_TRUE(oGame.EventsOf("onLevelIntroMove").empty()) << "and started no count-down";
    // The run moves again as the frame driver restarts it, without the intro.
    EXPECT_EQ(1u, oGame.EventsOf("onStartClassicMode").size());
    EXPECT_FALSE(ActionRunning(oGame, "Game.ReadySteadGoGo"));
}
