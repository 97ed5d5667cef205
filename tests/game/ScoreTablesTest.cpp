// The on-line score tables against a loopback lighttpd serving a list for
// every board: the score screen's list rows and their formatting, the
// all-time list a run climbs, a board change while a slow list is on its
// way, and the platform score service's handlers.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "MainAI/MainAI.h"
#include "game/OnlineServersSupport.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using QelTest::GameHarness;
using QelTest::LabelText;
using QelTest::OnlineServers;
using QelTest::TableTexts;

namespace
{

struct Board
{
    int iNumber;
    const char* pPath;
    const char* pList;
    const char* pTitle;
};
const Board aBoards[] = {
    {1, "score/stage_1_2", "LevelMenu.highscoreslists_stage1", "GLOBAL TOP CLASSIC 01"},
    {2, "score/stage_2_2", "LevelMenu.highscoreslists_stage2", "GLOBAL TOP CLASSIC 02"},
    {3, "score/stage_3_2", "LevelMenu.highscoreslists_stage3", "GLOBAL TOP CLASSIC 03"},
    {4, "score/stage_4_2", "LevelMenu.highscoreslists_stage4", "GLOBAL TOP CLASSIC 04"},
    {5, "score/blits_2", "LevelMenu.highscoreslists_blitz", "GLOBAL TOP BLITZ"},
};

// A list whose entries name their board; the scores show every width of
// the thousands separators.
std::string ListOf(int iBoard)
{
    const std::string b = std::to_string(iBoard);
    return "<top><e n=\"Ann" + b + "\" s=\"1000000\"/><e n=\"Bo" + b + "\" s=\"123456\"/><e n=\"Cy" + b +
           "\" s=\"12345\"/><e n=\"Di" + b + "\" s=\"1234\"/><e n=\"Ed" + b + "\" s=\"999\"/><e n=\"Fy" + b +
           "\" s=\"7\"/><e n=\"Gu" + b + "\"/></top>";
}

// The list component's rows, each as "column 0|column 1|column 2".
std::vector<std::string> Rows(const GameHarness& oGame, const char* pList)
{
    std::vector<std::string> a;
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pList);
    if (!p) return a;
    for (Torvane::EngineCore::uint32 i = 0; i < p->aListItems.GetCount(); i++)
    {
        const auto& oItem = p->aListItems[i];
        std::string s;
        for (Torvane::EngineCore::uint32 k = 0; k < 3; k++)
            s += (k ? "|" : "") + std::string(k < oItem.aTexts.GetCount() ? oItem.aTexts[k].GetBuffer() : "");
        a.push_back(s);
    }
    return a;
}

std::vector<std::string> ExpectedRows(int iBoard)
{
    const std::string b = std::to_string(iBoard);
    return {" ||",          "1 |Ann" + b + "|1,000,000", "2 |Bo" + b + "|123,456", "3 |Cy" + b + "|12,345",
            "4 |Di" + b + "|1,234", "5 |Ed" + b + "|999", "6 |Fy" + b + "|007", "7 |Gu" + b + "|000"};
}

// The bar above the lists marks the board on screen, and is no row of
// buttons: no name in it sits in a box of its own and nothing in it takes a
// tap (its names used to be tab-like boxes that no tap changed).
void ExpectTheBarToMark(const GameHarness& oGame, int iBoard)
{
    using Torvane::EngineCore::HUDElement;
    for (int i = 1; i <= 5; i++)
    {
        const HUDElement* p = oGame.Component(("LevelMenu.stage" + std::to_string(i)).c_str());
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(i == iBoard ? 255u : 127u, p->cBackgroundColor.iRGBA & 0xFFu) << "mark " << i;
    }
    const HUDElement* pBar = oGame.Component("LevelMenu.TabBar");
    ASSERT_NE(nullptr, pBar);
    for (Torvane::EngineCore::uint32 i = 0; i < pBar->aChildren.GetCount(); i++)
    {
        const HUDElement* e = pBar->aChildren[i];
        const char* pTag = oGame.Hud()->GetElementTag(e);
        SCOPED_TRACE(pTag ? pTag : "");
        EXPECT_NE(HUDElement::kTypeButton, e->iType);
        EXPECT_TRUE(e->iFlags & HUDElement::kFlagIgnoredByMouse);
        if (e->sText.GetCharCount() > 0)
        {
            EXPECT_EQ(0u, e->cBackgroundColor.iRGBA & 0xFFu);
        }
    }
}

bool WaitForFetch(GameHarness& oGame)
{
    oGame.RunFrames(2);
    return oGame.RunUntil([&] { return oGame.State("HighScoresAI") == "Idle"; }, 300);
}

} // namespace

TEST(GameScoreTables, EachBoardsScreenShowsItsListFormatted)
{
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    for (const Board& o : aBoards) ASSERT_TRUE(oServers.Put(std::string(o.pPath) + "/index.xml", ListOf(o.iNumber)));
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    for (const Board& o : aBoards)
    {
        SCOPED_TRACE(o.pTitle);
        oGame.SetVariable("MainAI", "nStage", o.iNumber);
        oGame.SendEvent("MainAI", "onOnlineScores", {true});
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "OnlineScores"; }, 5));
        // The carousel's step to the board, then its fetch.
        oGame.RunFrames(60);
        ASSERT_TRUE(WaitForFetch(oGame));
        EXPECT_EQ(o.pTitle, LabelText(oGame, "LevelMenu.SCORETXT"));
        EXPECT_EQ(ExpectedRows(o.iNumber), Rows(oGame, o.pList));
        EXPECT_EQ(o.iNumber - 1, oGame.Number("MainAI", "nSelectedScore"));
        EXPECT_EQ(o.iNumber != 1, oGame.IsVisible("LevelMenu.left"));
        EXPECT_EQ(o.iNumber != 5, oGame.IsVisible("LevelMenu.right"));
        ExpectTheBarToMark(oGame, o.iNumber);
        oGame.SendEvent("MainAI", "onOnlineScores", {false});
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 5));
        EXPECT_EQ(nullptr, oGame.Component("LevelMenu.Page"));
    }
    // The board's default list (no time text), asked at the screen's opening
    // and again at the carousel's arrival (which replaces a fetch still
    // running).
    const std::vector<std::string> aRequests = oServers.Requests();
    for (const Board& o : aBoards)
    {
        const std::string sLine = std::string("GET /") + o.pPath + "/ HTTP/1.0";
        const long n = std::count(aRequests.begin(), aRequests.end(), sLine);
        EXPECT_TRUE(n == 1 || n == 2) << sLine << ": " << n;
    }
    EXPECT_EQ(0, std::count_if(aRequests.begin(), aRequests.end(),
                               [](const std::string& s) { return s.find("/score/") == std::string::npos &&
                                                                 s.find("/messages/") == std::string::npos; }));
}

// The all-time list of a run's board arrives in rank order and replaces the
// one before; the run's score climbs it one place a frame.
TEST(GameScoreTables, TheAllTimeListIsRefilledAndClimbedPlaceByPlace)
{
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    ASSERT_TRUE(oServers.Put("score/stage_3_2/all", "<top><e n=\"a\" s=\"500\"/><e n=\"b\" s=\"400\"/><e n=\"c\" s=\"300\"/></top>"));
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    oGame.SetVariable("MainAI", "nGetOnlineScore", 3);
    for (int i = 0; i < 2; i++)
    {
        oGame.SendEvent("MainAI", "onGetOnlineScores", {"all"});
        ASSERT_TRUE(WaitForFetch(oGame));
        oGame.RunFrames(2);
        EXPECT_EQ((std::vector<std::string>{"500", "400", "300"}), TableTexts(oGame, "MainAI", "aAlltimeRanking"));
    }
    EXPECT_TRUE(oGame.Log().Has('W', "list not found")) << "no score screen is open";

    oGame.SetVariable("MainAI", "sGameMode", "classic");
    oGame.SetVariable("MainAI", "nAllTimeRanking", 3);
    oGame.SetVariable("MainAI", "bShowInGameRank", true);
    auto Check = [&](float fScore)
    {
        oGame.SetVariable("MainAI", "nScore", fScore);
        ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& o) { static_cast<MainAI&>(o).CheckIngameRanking(); }));
    };
    struct Step
    {
        float fScore;
        const char* pLabel;
        float fPlace;
        bool bShow;
    };
    const Step aSteps[] = {
        {300, "", 3, true},  // equal does not climb
        {350, "3", 2, true}, // passes the third
        {1000, "2", 1, true},
        {1000, "1", 1, false}, // the top: stays at 1
        {1000, "1", 1, false},
    };
    if (auto* p = oGame.Component("Game.ingameRankTXT")) p->sText = "";
    for (const Step& o : aSteps)
    {
        Check(o.fScore);
        EXPECT_EQ(o.pLabel, LabelText(oGame, "Game.ingameRankTXT")) << o.fScore;
        EXPECT_EQ(o.fPlace, oGame.Number("MainAI", "nAllTimeRanking")) << o.fScore;
        EXPECT_EQ(o.bShow, oGame.Boolean("MainAI", "bShowInGameRank")) << o.fScore;
    }
}

// The screen opens on board 1, whose list takes three seconds to come; the
// player swipes to board 2 meanwhile. Board 2's list is shown, and board 1's
// late reply is not read.
TEST(GameScoreTables, ASwipeDuringASlowFetchShowsTheNewBoardsList)
{
    // The requests for board 1 are slow: each is answered only once the
    // swipe has been made (at most 30 s), however slowly a loaded machine
    // gets there. A fetch the game replaces is given up, so no reply for
    // board 1 ever reaches a list.
    std::atomic<bool> bSwiped{false};
    QelTest::ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(
        [&](QelTest::ScriptedServer::Connection& c)
        {
            const std::string sRequest = c.ReadRequest();
            const bool bBoardOne = sRequest.find("GET /score/stage_1_2/") == 0;
            if (bBoardOne)
                for (int i = 0; i < 3000 && !bSwiped; i++) c.Pause(10);
            const std::string sBody = ListOf(bBoardOne ? 1 : 2);
            c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(sBody.size()) +
                   "\r\n\r\n" + sBody);
        }));
    GameHarness oGame;
    OnlineServers::WriteSettings(oGame, "http://127.0.0.1:" + std::to_string(oServer.GetPort()), "http://127.0.0.1:1");
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    oGame.SetVariable("MainAI", "nStage", 1);
    oGame.SendEvent("MainAI", "onOnlineScores", {true});
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "OnlineScores"; }, 5));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Number("MainAI", "nSelectedScore") == 0; }, 60));
    oGame.SetVariable("MainAI", "nTargetScore", 1);
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Number("MainAI", "nSelectedScore") == 1; }, 60));
    bSwiped = true;
    // At the pace of the clock until board 2's list is there, then a second
    // more for a late reply to show up if it could.
    for (int i = 0, iAfter = 0; i < 400 && iAfter < 50; i++)
    {
        oGame.RunFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Rows(oGame, "LevelMenu.highscoreslists_stage2").empty()) iAfter++;
    }
    EXPECT_EQ("stage2", oGame.Text("HighScoresAI", "sMode"));
    EXPECT_EQ(ExpectedRows(2), Rows(oGame, "LevelMenu.highscoreslists_stage2"));
    EXPECT_TRUE(Rows(oGame, "LevelMenu.highscoreslists_stage1").empty());
    EXPECT_EQ((std::vector<std::string>{"Ann2", "Bo2", "Cy2", "Di2", "Ed2", "Fy2", "Gu2"}),
              TableTexts(oGame, "HighScoresAI", "aPlayerNames"));
    oGame.Stop();
    oServer.Stop();
}

TEST(GameScoreTables, ThePlatformScoreServiceHandlersKeepOnlyTheSignedInFlag)
{
    GameHarness oGame;
    OnlineServers::WriteSettings(oGame, "http://127.0.0.1:1", "http://127.0.0.1:1");
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    struct Case
    {
        const char* pHandler;
        const char* pGameCenter;
        bool bFriendsActive;
    };
    const Case aCases[] = {{"onGameCenterLogged", "1", true}, {"onGameCenterOut", "0", true}};
    for (const Case& o : aCases)
    {
        oGame.SendEvent("MainAI", o.pHandler);
        oGame.RunFrames(3);
        EXPECT_EQ(o.pGameCenter, GameHarness::Describe(oGame.Environment("gamecenter"))) << o.pHandler;
        EXPECT_TRUE(oGame.Log().Has('M', o.pHandler));
    }
    for (const char* p : {"onSubmitScoresStage1", "onSubmitScoresBlitz", "onShowLeaderboard", "onInitGameCenter",
                          "onLoadGameCenterScores", "onFillMarkersTable"})
        oGame.SendEvent("MainAI", p, {1234});
    oGame.RunFrames(2);
    EXPECT_EQ("Idle", oGame.State("MainAI"));
    // The stored 0 counts as signed in for the friends buttons.
    oGame.SetVariable("MainAI", "nStage", 2);
    oGame.SendEvent("MainAI", "onOnlineScores", {true});
    oGame.RunFrames(2);
    ASSERT_NE(nullptr, oGame.Component("LevelMenu.friendsButtons"));
    EXPECT_TRUE(oGame.Component("LevelMenu.friendsButtons")->IsActive());
}
