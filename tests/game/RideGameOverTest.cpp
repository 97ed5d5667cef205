// The end of a run in the whole program: the Blitz time-out pays the run's
// credits and keeps the best distance in the saved environment, a Classic
// end keeps a stage's best only when it is beaten, the song mode's stars and
// best, the score request reaching a loopback score server, a game over that
// comes twice, the panel's fade steps, and a Blitz run played again from the
// game-over panel, which ends and pays like the first.
#include "RideRunEnd.h"
#include "game/OnlineServersSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::RunEndTest;
using QelTest::Ride::InMain;
using QelX::AIVariable;

namespace
{

// The Blitz run ridden until its clock has run out and its game over has
// come: the time-out, a second, the ride stopped, a second, the game over.
bool RideBlitzToItsTimeOut(GameHarness& oGame, float fCoins)
{
    const size_t n = oGame.EventsOf("onGameOver").size();
    InMain(oGame,
           [&](MainAI& ai)
           {
               ai.nTime(1.0f);
               ai.nZephronModeCoins(fCoins);
           });
    return oGame.RunUntil([&] { return oGame.EventsOf("onGameOver").size() > n; }, 5 * kFramesPerSecond);
}

// A Blitz run started over the stored values, ridden a second and then to
// its time-out with 40 coins: true once its game over has come.
bool BlitzRunToItsTimeOut(GameHarness& oGame,
                          const std::vector<std::pair<std::string, GameHarness::Value>>& aSaved)
{
    oGame.WriteEnvironment("kpsave", aSaved);
    if (!QelTest::Ride::StartInTheMainMenu(oGame)) return false;
    QelTest::Ride::EnterRun(oGame, "stage5", "distance", 14);
    oGame.RunFrames(kFramesPerSecond);
    oGame.ClearEvents();
    if (!RideBlitzToItsTimeOut(oGame, 40)) return false;
    oGame.RunFrames(1);
    return true;
}

std::vector<std::string> Shown(const GameHarness& oGame, const std::vector<const char*>& aTags)
{
    std::vector<std::string> a;
    for (const char* p : aTags)
        if (oGame.IsVisible(p)) a.push_back(p);
    return a;
}

const std::vector<const char*> kStars = {"Game.star1",      "Game.star2",      "Game.star3",      "Game.star4",
                                         "Game.star5",      "Game.starEmpty1", "Game.starEmpty2", "Game.starEmpty3",
                                         "Game.starEmpty4", "Game.starEmpty5"};

} // namespace

// A Blitz run to its time-out: the credits it collected are added to the
// stored balance and saved, the distance is kept as the best when it beats
// the stored one, the panel says what the run made, and the run's
// variables are back at their menu values.
TEST(RideGameOver, ABlitzTimeOutPaysTheCreditsAndKeepsTheBestDistance)
{
    struct Case
    {
        const char* pCase;
        bool bStoredDistance;
        float fStoredDistance;
        bool bBest; // the run's distance becomes the best
    };
    const Case aCases[] = {
        {"no best yet", false, 0, true},
        {"a shorter best", true, 1, true},
        {"a longer best", true, 1e6f, false},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pCase);
        GameHarness oGame;
        std::vector<std::pair<std::string, GameHarness::Value>> aSaved = {{"Credits", 250.0f},
                                                                          {"uniqueID", "storedIdentifier"}};
        if (o.bStoredDistance) aSaved.push_back({"distance", o.fStoredDistance});
        ASSERT_TRUE(BlitzRunToItsTimeOut(oGame, aSaved));

        EXPECT_EQ("290", StoredOnDisk(oGame, "Credits")) << "the reloaded save holds old + coins";
        EXPECT_EQ(290.0f, oGame.Number("MainAI", "nCredits"));
        const float fDistance = oGame.Number("MainAI", "nFinalScore");
        ASSERT_GT(fDistance, 1.0f) << "the run went some way";
        char aDistance[32];
        std::snprintf(aDistance, sizeof(aDistance), "%g", o.bBest ? fDistance : o.fStoredDistance);
        EXPECT_EQ(aDistance, StoredOnDisk(oGame, "distance"));
        EXPECT_EQ(o.bBest ? fDistance : o.fStoredDistance, oGame.Number("MainAI", "nHighScore"));
        std::snprintf(aDistance, sizeof(aDistance), "%d", (int)fDistance);
        EXPECT_EQ(std::string("SCORE  ") + aDistance, Label(oGame, "Game.labelis"));
        EXPECT_EQ(std::string("'") + aDistance + "'", GameHarness::Describe(oGame.Environment("sendscore")));
        EXPECT_EQ("40", Label(oGame, "Game.creditsTXT"));
        EXPECT_TRUE(oGame.IsVisible("Game.gameOver"));
        EXPECT_TRUE(oGame.Boolean("MainAI", "BgameOveri"));
        EXPECT_EQ(30.0f, oGame.Number("MainAI", "nTime"));
        EXPECT_EQ(12.0f, oGame.Number("MainAI", "nSpeed"));
        EXPECT_EQ(0.0f, oGame.Number("MainAI", "nDistanceMoved"));
        EXPECT_EQ(GameHarness::Describe(oGame.Variable("MainAI", "nPlayedGames")),
                  StoredOnDisk(oGame, "nGamesPlayed"));
        // The statistics: the first Blitz time is its best; the average
        // always counts.
        const std::string sPlayed = StoredOnDisk(oGame, "blitz_best");
        EXPECT_NE("0", sPlayed);
        EXPECT_EQ(sPlayed, StoredOnDisk(oGame, "blitz_average"));

        // The panel's fade steps come at 2.5 s and 4 s, the menu music at 1 s.
        oGame.RunFrames(5 * kFramesPerSecond);
        std::vector<std::string> aSteps;
        for (const GameHarness::Event& e : oGame.EventsOf("onGameOverFadeAnimations"))
            aSteps.push_back(e.aArguments.empty() ? "" : e.aArguments[0]);
        EXPECT_EQ((std::vector<std::string>{"2", "4"}), aSteps);
        ASSERT_EQ(1u, oGame.EventsOf("onPlayMusics").size());
        EXPECT_EQ((std::vector<std::string>{"0", "true", "true", "0"}), oGame.EventsOf("onPlayMusics")[0].aArguments);
    }
}

// A balance that is no number is the player's: the time-out's credits leave
// it as it is, and the log says why.
TEST(RideGameOver, ABlitzTimeOutKeepsABalanceThatIsNoNumber)
{
    GameHarness oGame;
    ASSERT_TRUE(BlitzRunToItsTimeOut(oGame, {{"Credits", "lots"}, {"uniqueID", "storedIdentifier"}}));
    EXPECT_EQ("'lots'", StoredOnDisk(oGame, "Credits"));
    EXPECT_EQ("'lots'", GameHarness::Describe(oGame.Environment("Credits")));
    EXPECT_TRUE(oGame.Log().HasPart('E', "\"Credits\" is not a number"));
    EXPECT_EQ("40", Label(oGame, "Game.creditsTXT")) << "the panel still says what the run collected";
}

// A Classic end (the wall hit posts the game over): the stage's best is
// replaced and saved only when the score beats it; an equal score leaves it.
TEST(RideGameOver, AClassicEndKeepsTheStagesBestOnlyWhenBeaten)
{
    struct Case
    {
        const char* pCase;
        const char* pStored; // "" when none is stored
        float fScore;
        const char* pOnDisk;
        float fHighScore;
    };
    const Case aCases[] = {
        {"no best yet", "", 10, "10", 10},
        {"beaten", "500", 600, "600", 600},
        {"equal", "600", 600, "600", 600},
        {"not beaten", "700", 600, "700", 700},
        {"zero score against the first start's 0", "", 0, "0", 0},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pCase);
        GameHarness oGame;
        std::vector<std::pair<std::string, GameHarness::Value>> aSaved = {{"uniqueID", "storedIdentifier"}};
        if (*o.pStored) aSaved.push_back({"stage1", std::stof(o.pStored)});
        oGame.WriteEnvironment("kpsave", aSaved);
        ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
        QelTest::Ride::StoppedClassicRun(oGame, o.fScore);
        InMain(oGame, [&](MainAI& ai) { ai.nAudioTime(12.5f); });
        oGame.RunFrames(2);
        oGame.ClearEvents();
        ASSERT_TRUE(Deliver(oGame, "onGameOver"));
        oGame.RunFrames(1);
        EXPECT_EQ(o.pOnDisk, StoredOnDisk(oGame, "stage1"));
        EXPECT_EQ(o.fHighScore, oGame.Number("MainAI", "nHighScore"));
        EXPECT_EQ(o.fScore, oGame.Number("MainAI", "nFinalScore"));
        char aLabel[32];
        std::snprintf(aLabel, sizeof(aLabel), "SCORE  %d", (int)o.fScore);
        EXPECT_EQ(aLabel, Label(oGame, "Game.labelis"));
        const Torvane::EngineCore::HUDElement* pBack = oGame.Component("Game.gameoverBackToMainMenuB");
        ASSERT_NE(nullptr, pBack);
        EXPECT_EQ("12.5", StoredOnDisk(oGame, "stage1_best"));
        EXPECT_EQ("12.5", StoredOnDisk(oGame, "stage1_average"));
    }
}

// The song's stars by the score against the song's maximum M: each row the
// score passes shows its stars over what a lower row showed (M/4 passes two
// rows: three full stars); the song's best is kept and saved.
TEST(RideGameOver, TheSongsStarsFollowTheShareOfItsMaximum)
{
    struct Case
    {
        float fScore;
        int iFullStars;
        std::vector<std::string> aEmptyShown;
    };
    const Case aCases[] = {
        {0, 1, {"Game.starEmpty2", "Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
        {99, 1, {"Game.starEmpty2", "Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
        {100, 2, {"Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
        {200, 3, {"Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
        {399, 3, {"Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
        {400, 4, {"Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
        {800, 5, {"Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
    };
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"uniqueID", "storedIdentifier"}, {"song7", 150.0f}});
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    QelTest::Ride::EnterRun(oGame, "stage3", "songmode", 12);
    float fBest = 150;
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.fScore);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.BgameOveri(false);
                   ai.sSongModeLevel("song7");
                   ai.songModeCurrentMaxScores(800);
                   ai.nScore(o.fScore);
               });
        ASSERT_TRUE(Deliver(oGame, "onGameOver"));
        oGame.RunFrames(1);
        std::vector<std::string> aExpected;
        for (int i = 1; i <= o.iFullStars; i++) aExpected.push_back("Game.star" + std::to_string(i));
        for (const std::string& s : o.aEmptyShown) aExpected.push_back(s);
        // An empty star a lower row showed stays under a full one.
        std::vector<std::string> aShown = Shown(oGame, kStars);
        EXPECT_EQ(aExpected, aShown);
        fBest = std::max(fBest, o.fScore);
        char aBest[32];
        std::snprintf(aBest, sizeof(aBest), "%g", fBest);
        EXPECT_EQ(aBest, StoredOnDisk(oGame, "song7")) << "the song's best is saved";
    }
    EXPECT_TRUE(oGame.EventsOf("onCheckXmlScoreData").empty()) << "no score goes to the server";
}

// The ship at the song level's end: the stage is cleared, the ride stops
// with the level's objects gone and the panel on its way in, and the game
// over comes a second later.
TEST(RideGameOver, TheSongLevelsEndClearsTheStageAndEndsTheRunASecondLater)
{
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    QelTest::Ride::EnterRun(oGame, "stage3", "songmode", 14.4f);
    oGame.RunFrames(kFramesPerSecond);
    const size_t iLoaded = ObjectCount(oGame);
    PlaceLevelObjects(oGame, 9);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.sSongModeLevel("song3");
               ai.songModeCurrentMaxScores(1000);
               ai.nScore(120);
           });
    oGame.RunFrames(1);
    ASSERT_EQ(iLoaded + 9, ObjectCount(oGame));
    oGame.ClearEvents();

    ASSERT_TRUE(Deliver(oGame, "onEndSongMode"));
    oGame.RunFrames(1);
    EXPECT_EQ("STAGE CLEAR", Label(oGame, "Game.gameoverText"));
    EXPECT_TRUE(oGame.IsVisible("Game.gameOver"));
    EXPECT_TRUE(ActionRunning(oGame, "Game.ShowGameOver"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveCamera"));
    EXPECT_EQ(iLoaded, ObjectCount(oGame));
    EXPECT_EQ(0.0f, TableSize(oGame, &MainAI::tLevelObjects));
    EXPECT_EQ(0.0f, TableSize(oGame, &MainAI::tZephronModeObj));
    for (const char* p : {"cam_helper", "obj_helper"})
    {
        ASSERT_NE(nullptr, Path(oGame, p));
        EXPECT_EQ(0.0f, Path(oGame, p)->GetPlaybackSpeed(0)) << p;
    }
    EXPECT_TRUE(oGame.EventsOf("onGameOver").empty());

    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onGameOver").empty(); }, 2 * kFramesPerSecond));
    const int iFrames = oGame.EventsOf("onGameOver")[0].iFrame - oGame.EventsOf("onEndSongMode")[0].iFrame;
    EXPECT_NEAR(kFramesPerSecond, iFrames, 2) << "a second later";
    oGame.RunFrames(1);
    EXPECT_TRUE(oGame.Boolean("MainAI", "BgameOveri"));
    // The ride counted on up to the level end.
    const float fScore = oGame.Number("MainAI", "nFinalScore");
    EXPECT_GE(fScore, 120.0f);
    char aText[32];
    std::snprintf(aText, sizeof(aText), "SCORE  %d", (int)fScore);
    EXPECT_EQ(aText, Label(oGame, "Game.labelis"));
    std::snprintf(aText, sizeof(aText), "%g", fScore);
    EXPECT_EQ(aText, StoredOnDisk(oGame, "song3")) << "the song's first best is saved";
}

// The score of a Classic and of a Blitz end reaches the score server on
// loopback, on the board of its mode, and the statistics upload that goes
// with it carries the play time of that run.
TEST(RideGameOver, TheScoreRequestAtGameOverReachesTheLoopbackScoreServer)
{
    QelTest::OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    ASSERT_TRUE(oServers.Put("score/stage_1_2", "<score weekly_best=\"0\"/>"));
    ASSERT_TRUE(oServers.Put("score/blits_2", "<score weekly_best=\"0\"/>"));
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    // Each run counted once, as its level's load counts it.
    oGame.WriteEnvironment("kpsave", {{"PlayerName", "Ann"},
                                      {"uniqueID", "abcDEF123"},
                                      {"stage1_playtimes", 1},
                                      {"blitz_playtimes", 1}});
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));

    QelTest::Ride::EnterRun(oGame, "stage1", "classic", 12);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.nStage(1);
               ai.nScore(4242);
               ai.nAudioTime(20.5f);
           });
    ASSERT_TRUE(Deliver(oGame, "onGameOver"));
    oGame.RunFrames(4 * kFramesPerSecond);

    QelTest::Ride::EnterRun(oGame, "stage5", "distance", 14);
    InMain(oGame, [](MainAI& ai) { ai.BgameOveri(false); });
    oGame.RunFrames(kFramesPerSecond);
    ASSERT_TRUE(RideBlitzToItsTimeOut(oGame, 0));
    oGame.RunFrames(4 * kFramesPerSecond);
    const std::string sDistance = GameHarness::Describe(oGame.Environment("sendscore"));
    const std::string sBlitzTime = StoredOnDisk(oGame, "blitz_best");
    ASSERT_NE("0", sBlitzTime);

    std::vector<std::string> aScores;
    for (const std::string& s : oServers.Requests())
        if (s.find(" /score/") != std::string::npos) aScores.push_back(s);
    ASSERT_EQ(2u, aScores.size());
    EXPECT_EQ(0u, aScores[0].rfind("GET /score/stage_1_2?app=abcDEF123&name=Ann&score=4242&check=", 0))
        << aScores[0];
    EXPECT_EQ(0u, aScores[1].rfind("GET /score/blits_2?app=abcDEF123&name=Ann&score=" +
                                       sDistance.substr(1, sDistance.size() - 2) + "&check=",
                                   0))
        << aScores[1];

    // Each run's own play time is its first best and its average.
    auto Encoded = [](std::string s)
    {
        for (size_t i = s.find('.'); i != std::string::npos; i = s.find('.', i)) s.replace(i, 1, "%2E");
        return s;
    };
    std::vector<std::string> aStatistics;
    for (const std::string& s : oServers.Requests())
        if (s.find(" /stats/") != std::string::npos) aStatistics.push_back(s);
    ASSERT_EQ(2u, aStatistics.size());
    EXPECT_NE(std::string::npos,
              aStatistics[0].find("?app=abcDEF123&stage1_best=20%2E5&stage1_average=20%2E5&stage1_playtimes=1&"))
        << aStatistics[0];
    EXPECT_NE(std::string::npos, aStatistics[1].find("?app=abcDEF123&blitz_best=" + Encoded(sBlitzTime) +
                                                     "&blitz_average=" + Encoded(sBlitzTime) + "&blitz_playtimes=1&"))
        << aStatistics[1];
}

// The panel's fade steps run their actions outside the song mode only; a
// second game over in the same run (a wall hit after the time-out) changes
// nothing but the level-end flag.
TEST(RideGameOver, ASecondGameOverChangesNothingAndTheSongPanelHasNoFadeSteps)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 10.0f}, {"uniqueID", "storedIdentifier"}});
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    QelTest::Ride::EnterRun(oGame, "stage5", "distance", 14);

    struct Case
    {
        const char* pMode;
        float fStep;
        const char* pAction; // the action the step runs, or null
    };
    const Case aCases[] = {
        {"songmode", 2, nullptr},
        {"songmode", 3, nullptr},
        {"classic", 5, nullptr},
        {"classic", 1, "Game.FadeAllTimeTop50In"},
        {"distance", 2, "Game.FadeCreditsIn"},
        {"classic", 3, "Game.FadeWeeksTopIn"},
    };
    const char* const aSteps[] = {"Game.FadeAllTimeTop50In", "Game.FadeCreditsIn", "Game.FadeWeeksTopIn"};
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(std::string(o.pMode) + " step " + std::to_string((int)o.fStep));
        ASSERT_TRUE(oGame.SetVariable("MainAI", "sGameMode", o.pMode));
        ASSERT_TRUE(Deliver(oGame, "onGameOverFadeAnimations", {o.fStep}));
        for (const char* p : aSteps)
            EXPECT_EQ(o.pAction && std::string(o.pAction) == p, ActionRunning(oGame, p)) << p;
        oGame.RunFrames(kFramesPerSecond);
    }

    ASSERT_TRUE(oGame.SetVariable("MainAI", "sGameMode", "distance"));
    ASSERT_TRUE(RideBlitzToItsTimeOut(oGame, 5));
    oGame.RunFrames(2 * kFramesPerSecond);
    ASSERT_EQ("15", StoredOnDisk(oGame, "Credits"));
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.bLevelEndCreated(true);
               ai.nSpeed(3);
               ai.nZephronModeCoins(5);
           });
    oGame.ClearEvents();
    ASSERT_TRUE(Deliver(oGame, "onGameOver"));
    oGame.RunFrames(3 * kFramesPerSecond);
    EXPECT_FALSE(oGame.Boolean("MainAI", "bLevelEndCreated"));
    EXPECT_EQ(3.0f, oGame.Number("MainAI", "nSpeed"));
    EXPECT_EQ("15", StoredOnDisk(oGame, "Credits"));
    EXPECT_TRUE(oGame.EventsOf("onPlayMusics").empty());
    EXPECT_TRUE(oGame.EventsOf("onCollectData").empty());
}

// The Blitz run played again from the game-over panel: the panel's replay
// resets the run, the Blitz menu offers the replay, the run starts with the
// bought time, and its own end comes and pays its credits as the first did.
TEST(RideGameOver, ABlitzRunPlayedAgainEndsAndPaysItsCreditsToo)
{
    GameHarness oGame;
    ASSERT_TRUE(BlitzRunToItsTimeOut(oGame, {{"Credits", 250.0f}, {"uniqueID", "storedIdentifier"}}));
    ASSERT_EQ("290", StoredOnDisk(oGame, "Credits"));
    oGame.RunFrames(5 * kFramesPerSecond);

    // The panel's play-again button.
    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("Game.PlayAgain"));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "BlitzMenu"; }, 5 * kFramesPerSecond));
    EXPECT_FALSE(oGame.Boolean("MainAI", "BgameOveri"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bPlayBlitzAgain"));
    // Two time items bought in the menu.
    Store(oGame, "Item1", "time");
    Store(oGame, "Item2", "time");
    Store(oGame, "Item3", "shield");
    oGame.ClearEvents();
    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("LevelMenu.PLAYAGAIN"));
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onPlayBlitzModeAgain").empty(); }, 5));
    oGame.RunFrames(1);
    EXPECT_EQ((std::vector<std::string>{"'write' 'time_bought' 1", "'write' 'time_bought' 1",
                                        "'write' 'shield_bought' 1"}),
              CollectedData(oGame));
    EXPECT_NEAR(40.0f, oGame.Number("MainAI", "nTime"), 0.2f) << "30 and two bought five seconds";
    EXPECT_EQ("Idle", oGame.State("MainAI"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bMoveCamera"));
    ASSERT_NE(nullptr, Path(oGame, "cam_helper"));
    EXPECT_EQ(oGame.Number("MainAI", "nSpeed"), Path(oGame, "cam_helper")->GetPlaybackSpeed(0));

    oGame.RunFrames(kFramesPerSecond);
    ASSERT_TRUE(RideBlitzToItsTimeOut(oGame, 25));
    oGame.RunFrames(1);
    EXPECT_EQ("315", StoredOnDisk(oGame, "Credits")) << "the replayed run pays its credits too";
    EXPECT_TRUE(oGame.IsVisible("Game.gameOver"));
}
