// A score server that trickles its reply, a byte a second: the game gives up
// its wait, and every fetch after it (the message feed, the score tables,
// the next run's score) reaches its server and ends within its own wait.
#include "MainAI/MainAI.h"
#include "game/OnlineServersSupport.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

using QelTest::GameHarness;
using QelTest::OnlineServers;
using QelTest::ScriptedServer;

namespace
{

size_t Count(const GameHarness& oGame, char cLevel, const std::string& sLine)
{
    size_t n = 0;
    for (const std::string& s : oGame.Log().Texts(cLevel)) n += s == sLine;
    return n;
}

size_t ParsedReplies(const GameHarness& oGame)
{
    size_t n = 0;
    for (const std::string& s : oGame.Log().Texts('M')) n += s.rfind("weekly_best ", 0) == 0;
    return n;
}

float Credits(const GameHarness& oGame)
{
    const Torvane::EngineCore::AIVariable* p = oGame.Environment("Credits");
    return p ? p->GetNumberValue() : -1.0f;
}

void SendHighScore(GameHarness& oGame)
{
    ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& o) { static_cast<MainAI&>(o).SendHighScore(); }));
}

// The score server: its first score submission trickles, a byte a second,
// until the client lets go; everything after it is answered at once.
struct ScoreServer
{
    std::atomic<int> iSubmissions{0};
    std::atomic<int> iLists{0};
    std::atomic<bool> bTrickleClosed{false};

    ScriptedServer::Handler Handler()
    {
        return [this](ScriptedServer::Connection& c)
        {
            const std::string sRequest = c.ReadRequest();
            if (sRequest.rfind("GET /score/stage_1_2?app=", 0) == 0 && iSubmissions++ == 0)
            {
                bool bSent = c.Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n<");
                while (bSent)
                {
                    c.Pause(1000);
                    bSent = c.Send(" ");
                }
                bTrickleClosed.store(true);
                return;
            }
            std::string sBody;
            if (sRequest.rfind("GET /score/stage_1_2?app=", 0) == 0)
                sBody = "<s weekly_current=\"1\" all_current=\"0\"/>";
            else if (sRequest.rfind("GET /score/stage_1_2/ ", 0) == 0)
            {
                iLists++;
                sBody = "<top><e n=\"Ann\" s=\"1000\"/><e n=\"Bo\" s=\"900\"/></top>";
            }
            c.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(sBody.size()) + "\r\n\r\n" + sBody);
        };
    }
};

} // namespace

TEST(GameOnlineServices, AScoreServerThatTricklesHoldsUpNoLaterFetch)
{
    ScoreServer oScores;
    ScriptedServer oScoreServer;
    ASSERT_TRUE(oScoreServer.Start(oScores.Handler()));
    OnlineServers oOthers;
    ASSERT_TRUE(oOthers.Start()) << oOthers.oServer.GetError();
    ASSERT_TRUE(oOthers.Put("messages/index.xml", "<messages><message><name>a</name><text>one</text></message></messages>"));
    GameHarness oGame;
    OnlineServers::WriteSettings(oGame, "http://127.0.0.1:" + std::to_string(oScoreServer.GetPort()), oOthers.Base());
    oGame.WriteEnvironment("kpsave", {{"Credits", 1000}, {"uniqueID", "abc"}, {"sendscore", "500"}});
    GameHarness::Options o;
    o.fFrameTime = 0.1f;
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame, o));
    ASSERT_EQ(1u, Count(oGame, 'M', "Rss completed."));
    oGame.SetVariable("MainAI", "sGameMode", "classic");
    oGame.SetVariable("MainAI", "nStage", 1);

    // The first run's score: the reply trickles; the game gives up after its
    // ten seconds, and the transfer goes with the wait.
    SendHighScore(oGame);
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlScoreData"; }, 20));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 110));
    EXPECT_EQ(1u, Count(oGame, 'W', "Rss timed out."));
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!oScores.bTrickleClosed.load() && std::chrono::steady_clock::now() < oEnd) oGame.RunFrames(1);
    EXPECT_TRUE(oScores.bTrickleClosed.load()) << "the connection closed when the game gave up";

    // The message feed, from its own server.
    oGame.SendEvent("MainAI", "onMainMenu");
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 20));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 110));
    EXPECT_EQ(2u, Count(oGame, 'M', "Rss completed.")) << "the feed";

    // The score tables, from the score server.
    oGame.SendEvent("MainAI", "onOnlineScores", {true});
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "OnlineScores"; }, 5));
    oGame.RunFrames(62);
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("HighScoresAI") == "Idle"; }, 110));
    EXPECT_GE(oScores.iLists.load(), 1);
    EXPECT_GE(Count(oGame, 'M', "Rss completed."), 3u) << "the tables";
    EXPECT_EQ(1u, Count(oGame, 'W', "Rss timed out.")) << "the tables came within their wait";
    EXPECT_EQ(std::vector<std::string>({"Ann", "Bo"}), QelTest::TableTexts(oGame, "HighScoresAI", "aPlayerNames"));
    oGame.SendEvent("MainAI", "onOnlineScores", {false});
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 5));

    // The next run's score: its reply is read, and its reward paid, once.
    const float fBefore = Credits(oGame);
    SendHighScore(oGame);
    oGame.RunFrames(32);
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 110));
    oGame.RunFrames(100);
    EXPECT_EQ(1u, Count(oGame, 'W', "Rss timed out."));
    EXPECT_EQ(1u, ParsedReplies(oGame));
    EXPECT_EQ(fBefore + 111000.0f, Credits(oGame));
    EXPECT_EQ(2, oScores.iSubmissions.load());
    oGame.Stop();
    oScoreServer.Stop();
}
