// The score submission at a game over, against a loopback lighttpd standing
// for the score server: the request the server sees, the rewards and labels
// each kind of reply gives, the wait's time limit, and the in-run climb
// through the all-time list.
#include "MainAI/MainAI.h"
#include "game/OnlineServersSupport.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QelTest::GameHarness;
using QelTest::LabelText;
using QelTest::OnlineServers;

namespace
{

void SendHighScore(GameHarness& oGame)
{
    ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& o) { static_cast<MainAI&>(o).SendHighScore(); }));
}

float Credits(const GameHarness& oGame)
{
    const Torvane::EngineCore::AIVariable* p = oGame.Environment("Credits");
    return p ? p->GetNumberValue() : -1.0f;
}

// The submission's wait from its start (a second later) to its end (state
// Idle again).
bool SubmitAndWait(GameHarness& oGame)
{
    SendHighScore(oGame);
    oGame.RunFrames(32);
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 400);
}

size_t ParsedReplies(const GameHarness& oGame)
{
    size_t n = 0;
    for (const std::string& s : oGame.Log().Texts('M')) n += s.rfind("weekly_best ", 0) == 0;
    return n;
}

void SetLabel(GameHarness& oGame, const char* pTag, const char* pText)
{
    if (Torvane::EngineCore::HUDElement* p = oGame.Component(pTag)) p->sText = pText;
}

} // namespace

// The request: path board, query order and encoding, and the check value
// worked out here from the same texts.
TEST(GameScoreSubmission, TheRequestCarriesTheBoardTheEncodedNameAndTheCheck)
{
    struct Case
    {
        const char* pMode;
        int iStage;
        const char* pPathBoard;
        const char* pHashedBoard;
    };
    const Case aCases[] = {
        {"classic", 1, "stage_1_2", "stage_1_2"}, {"classic", 2, "stage_2_2", "stage_2_2"},
        {"classic", 3, "stage_3_2", "stage_3_2"}, {"classic", 4, "stage_4_2", "stage_4_2"},
        {"distance", 7, "blits_2", "blits"},
    };
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    oGame.WriteEnvironment("kpsave", {{"PlayerName", "Ann Lee-x"}, {"uniqueID", "abcDEF123"}, {"sendscore", "12345"}});
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    for (const Case& o : aCases)
    {
        ASSERT_TRUE(oServers.Put(std::string("score/") + o.pPathBoard, "<score weekly_best=\"0\"/>"));
        oGame.SetVariable("MainAI", "sGameMode", o.pMode);
        oGame.SetVariable("MainAI", "nStage", o.iStage);
        ASSERT_TRUE(SubmitAndWait(oGame)) << o.pPathBoard;
    }
    // Song mode, and a Classic stage without a board, send nothing.
    oGame.SetVariable("MainAI", "sGameMode", "songmode");
    SendHighScore(oGame);
    oGame.SetVariable("MainAI", "sGameMode", "classic");
    oGame.SetVariable("MainAI", "nStage", 9);
    SendHighScore(oGame);
    oGame.RunFrames(40);
    EXPECT_EQ("Idle", oGame.State("MainAI"));

    std::vector<std::string> aScoreRequests;
    for (const std::string& s : oServers.Requests())
        if (s.find(" /score/") != std::string::npos) aScoreRequests.push_back(s);
    ASSERT_EQ(5u, aScoreRequests.size());
    for (size_t i = 0; i < 5; i++)
    {
        const std::string sCheck =
            QelTest::Sha1Hex(std::string(QelTest::kTestScoreSalt) + aCases[i].pHashedBoard + ":abcDEF123:Ann Lee-x:12345")
                .substr(0, 16);
        EXPECT_EQ(std::string("GET /score/") + aCases[i].pPathBoard + "?app=abcDEF123&name=Ann+Lee%2Dx&score=12345&check=" +
                      sCheck + " HTTP/1.0",
                  aScoreRequests[i]);
    }
}

// Each kind of reply: the credits it earns, the labels it fills, the panels
// it fades in. Labels start as "-" so that an untouched one shows.
TEST(GameScoreSubmission, EachReplyGivesItsRewardsAndLabels)
{
    struct Case
    {
        const char* pName;
        const char* pReply; // null: no file, the server's own 404 page
        float fCredits;
        const char* pWeekRank;
        const char* pWeekScore;
        const char* pRank;
        const char* pAward;
        bool bAwardShown;
    };
    const Case aCases[] = {
        {"weekly 0, all 50", "<s weekly_best=\"4\" weekly_current=\"0\" weekly_score=\"900\" all_current=\"50\"/>", 0,
         "5", "900", "-", "-", false},
        {"weekly 1, all 0", "<s weekly_best=\"0\" weekly_current=\"1\" weekly_score=\"1200\" all_current=\"0\"/>",
         1000 + 110000, "1", "1200", "1", "100,000 CREDITS AWARDED!", true},
        {"weekly 50, all 49", "<s weekly_best=\"49\" weekly_current=\"50\" weekly_score=\"7\" all_current=\"49\"/>",
         1000 + 60000, "50", "7", "50", "50,000 CREDITS AWARDED!", true},
        {"weekly 51, no all_current", "<s weekly_best=\"60\" weekly_current=\"51\" weekly_score=\"5\"/>", 0, "61", "5",
         "-", "-", false},
        {"weekly 1, no all_current", "<s weekly_current=\"1\"/>", 1000, "1", "0", "-", "-", true},
        // Places that are no whole number from 1 earn nothing and show
        // nothing.
        {"negative and fractional places",
         "<s weekly_best=\"-5\" weekly_current=\"0.5\" weekly_score=\"8\" all_current=\"-0.5\"/>", 0, "", "8",
         "-", "-", false},
        {"fractions within the rewarded places",
         "<s weekly_best=\"2.5\" weekly_current=\"1.5\" weekly_score=\"9\" all_current=\"2.5\"/>", 0, "", "9",
         "-", "-", false},
        {"an HTML error page", "<html><head><title>500 Internal Server Error</title></head><body><h1>500</h1></body></html>",
         0, "-", "-", "-", "-", false},
        {"text that is no XML", "Internal Server Error\n", 0, "-", "-", "-", "-", false},
        {"no reply (404)", nullptr, 0, "-", "-", "-", "-", false},
    };
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    oGame.WriteEnvironment("kpsave", {{"Credits", 1000}, {"uniqueID", "abcDEF123"}, {"sendscore", "500"}});
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    oGame.SetVariable("MainAI", "sGameMode", "classic");
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        // The 404 case asks for a board that has no file.
        oGame.SetVariable("MainAI", "nStage", o.pReply ? 1 : 3);
        if (o.pReply)
        {
            ASSERT_TRUE(oServers.Put("score/stage_1_2", o.pReply));
        }
        for (const char* p : {"Game.weekRankTXT", "Game.weekScoreTXT", "Game.rankTXT", "Game.CreditsAward1"})
            SetLabel(oGame, p, "-");
        const float fBefore = Credits(oGame);
        ASSERT_TRUE(SubmitAndWait(oGame));
        EXPECT_EQ(fBefore + o.fCredits, Credits(oGame));
        EXPECT_EQ(o.pWeekRank, LabelText(oGame, "Game.weekRankTXT"));
        EXPECT_EQ(o.pWeekScore, LabelText(oGame, "Game.weekScoreTXT"));
        EXPECT_EQ(o.pRank, LabelText(oGame, "Game.rankTXT"));
        EXPECT_EQ(o.pAward, LabelText(oGame, "Game.CreditsAward1"));
        if (std::string(o.pWeekRank) != "-")
        {
            EXPECT_EQ(o.bAwardShown, oGame.IsVisible("Game.CreditsAward"));
        }
    }
    // Every reward was saved at once.
    EXPECT_EQ(GameHarness::Describe(oGame.Environment("Credits")), oGame.StoredValue("kpsave", "Credits"));

    // A balance that is no number is the player's: a reward leaves it as it
    // is and says why.
    ASSERT_TRUE(oGame.CallInModel(
        "MainAI", [](QelX::AIModel&) { QelX::application.setCurrentUserEnvironmentVariable("Credits", "lots"); }));
    ASSERT_TRUE(oServers.Put("score/stage_1_2", aCases[1].pReply));
    oGame.SetVariable("MainAI", "nStage", 1);
    ASSERT_TRUE(SubmitAndWait(oGame));
    EXPECT_EQ("'lots'", GameHarness::Describe(oGame.Environment("Credits")));
    EXPECT_TRUE(oGame.Log().HasPart('E', "\"Credits\" is not a number"));
}

// The player leaves the game-over screen within the second before the wait
// starts: the menu's own state is left alone, and the reply is not read.
TEST(GameScoreSubmission, AStateEnteredBeforeTheWaitStartsDropsTheWait)
{
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    ASSERT_TRUE(oServers.Put("score/stage_1_2", "<s weekly_current=\"1\" all_current=\"0\"/>"));
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    oGame.WriteEnvironment("kpsave", {{"Credits", 1000}, {"sendscore", "500"}});
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    oGame.SetVariable("MainAI", "sGameMode", "classic");
    oGame.SetVariable("MainAI", "nStage", 1);

    SendHighScore(oGame);
    oGame.RunFrames(10);
    oGame.SendEvent("MainAI", "onMainMenu");
    oGame.RunFrames(90);
    EXPECT_EQ(0u, ParsedReplies(oGame));
    EXPECT_EQ(1000.0f, Credits(oGame));
    EXPECT_TRUE(oGame.Log().Has('M', "The score reply is not awaited: the game has moved on"));

    // Without a change in between, the same submission is read.
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 400));
    ASSERT_TRUE(SubmitAndWait(oGame));
    EXPECT_EQ(1u, ParsedReplies(oGame));
    EXPECT_EQ(1000.0f + 111000.0f, Credits(oGame));
}

// A score server that takes the request and never answers: the wait ends
// after ten seconds of game time.
TEST(GameScoreSubmission, AReplyThatNeverComesEndsTheWaitAfterTenSeconds)
{
    QelTest::ScriptedServer oSilent;
    ASSERT_TRUE(oSilent.Start(
        [](QelTest::ScriptedServer::Connection& c)
        {
            c.ReadRequest();
            c.Pause(60000);
        }));
    QelTest::EngineHTTPLimitsFarOff oLimits;
    GameHarness oGame;
    OnlineServers::WriteSettings(oGame, "http://127.0.0.1:" + std::to_string(oSilent.GetPort()), "http://127.0.0.1:1");
    oGame.WriteEnvironment("kpsave", {{"Credits", 1000}, {"sendscore", "500"}});
    GameHarness::Options o;
    o.fFrameTime = 0.1f;
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame, o));
    oGame.SetVariable("MainAI", "sGameMode", "distance");
    SendHighScore(oGame);
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlScoreData"; }, 20));
    oGame.RunFrames(95);
    EXPECT_EQ("GetXmlScoreData", oGame.State("MainAI")) << "still waiting at 9.5 s";
    EXPECT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 10));
    EXPECT_TRUE(oGame.Log().Has('W', "Rss timed out."));
    EXPECT_EQ(1000.0f, Credits(oGame));
    oGame.Stop();
    oSilent.Stop();
}
