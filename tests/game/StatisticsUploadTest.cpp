// The statistics upload that goes with a score submission, as a loopback
// lighttpd sees it; the installation's identifier and the outside provider's
// replacement; the beta feed check.
#include "MainAI/MainAI.h"
#include "game/OnlineServersSupport.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using QelTest::GameHarness;
using QelTest::OnlineServers;

namespace
{

// Splits on runs of whitespace. A raw space left in a query would therefore yield a fourth word,
// which is how the upload test notices bad encoding.
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> a;
    std::istringstream o(s);
    for (std::string w; o >> w;) a.push_back(w);
    return a;
}

} // namespace

// Sends one upload per case from a single running game, then looks at what the server received
// only once all of them are done.
TEST(GameStatisticsUpload, TheRequestLineCarriesTheGroupsValuesEncoded)
{
    struct Case
    {
        const char* pGroup;
        const char* pMode;
        int iStage;
        const char* pQuery;
    };
    // The order matters: upload i is compared with case i. The identifier "id+/ x" must arrive as
    // "id%2B%2F+x", so a plus and a slash are escaped, a space becomes a plus, and the dot in
    // 120.5 becomes %2E.
    const Case aCases[] = {
        {"stage3", "classic", 3,
         "?app=id%2B%2F+x&stage3_best=120%2E5&stage3_average=37%2E5&stage3_playtimes=2&OS=webOS&version=2%2E0%2E0+TouchPad"},
        // No play counted: the average is 0.
        {"stage1", "classic", 1,
         "?app=id%2B%2F+x&stage1_best=0&stage1_average=0&stage1_playtimes=0&OS=webOS&version=2%2E0%2E0+TouchPad"},
        {"blitz", "distance", 1,
         "?app=id%2B%2F+x&blitz_best=61&blitz_average=40&blitz_playtimes=3&shield_bought=2&time_bought=0&speed_bought=1"
         "&OS=webOS&version=2%2E0%2E0+TouchPad"},
    };
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    // The stored average is a running sum that the upload divides by the play count: 75 over 2
    // plays gives 37.5, and 120 over 3 gives 40. No stage1 values and no time_bought are stored,
    // so those must go out as 0.
    oGame.WriteEnvironment("kpsave", {{"uniqueID", "id+/ x"},
                                      {"sendscore", "10"},
                                      {"stage3_best", 120.5f},
                                      {"stage3_average", 75},
                                      {"stage3_playtimes", 2},
                                      {"blitz_best", 61},
                                      {"blitz_average", 120},
                                      {"blitz_playtimes", 3},
                                      {"shield_bought", 2},
                                      {"speed_bought", 1}});
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    for (const Case& o : aCases)
    {
        oGame.SetVariable("MainAI", "sLastStats", o.pGroup);
        oGame.SetVariable("MainAI", "sGameMode", o.pMode);
        oGame.SetVariable("MainAI", "nStage", o.iStage);
        ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& m) { static_cast<MainAI&>(m).SendHighScore(); }));
        // These frames come before the wait because the state may still read Idle right after the
        // call, and the wait would then end at once.
        oGame.RunFrames(60);
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 400));
    }
    // A group that uploads nothing.
    oGame.SetVariable("MainAI", "sLastStats", "");
    // The empty group has no case of its own; the count of exactly three uploads below shows that
    // it sent nothing.
    ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& m) { static_cast<MainAI&>(m).SendHighScore(); }));
    oGame.RunFrames(60);

    std::vector<std::string> aUploads;
    // The leading space ties the match to the start of the request's path, so other requests to
    // the same server are passed over.
    for (const std::string& s : oServers.Requests())
        if (s.find(" /stats/") != std::string::npos) aUploads.push_back(s);
    // Fatal on a mismatch, because the loop below indexes three entries.
    ASSERT_EQ(3u, aUploads.size());
    for (size_t i = 0; i < 3; i++)
    {
        const std::vector<std::string> aWords = Words(aUploads[i]);
        ASSERT_EQ(3u, aWords.size()) << "a well-formed request line: " << aUploads[i];
        EXPECT_EQ("HTTP/1.0", aWords[2]);
        EXPECT_EQ(std::string("/stats/") + aCases[i].pQuery, aWords[1]);
    }
}

TEST(GameStatisticsUpload, EachInstallationMakesItsOwnIdentifier)
{
    std::vector<std::string> aIdentifiers;
    for (int i = 0; i < 2; i++)
    {
        GameHarness oGame;
        // No server is started in this test; both addresses point at a loopback port.
        OnlineServers::WriteSettings(oGame, "http://127.0.0.1:1", "http://127.0.0.1:1");
        ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
        std::string s = oGame.StoredValue("kpsave", "uniqueID");
        // The stored text carries a quote at each end, so 34 characters hold an identifier of 32.
        // The size check keeps the subtraction below from wrapping around.
        ASSERT_GE(s.size(), 2u);
        s = s.substr(1, s.size() - 2);
        EXPECT_EQ(32u, s.size()) << s;
        // The cast is needed because isalnum is undefined for negative char values.
        for (char c : s) EXPECT_TRUE(isalnum((unsigned char)c)) << s;
        aIdentifiers.push_back(s);

        // An identifier of 30 characters gets two more; one of 32 stays.
        for (const std::string& sStart : {std::string(30, 'a'), std::string(32, 'b')})
        {
            // CreateID builds on what the variable already holds, so each start value is put there
            // first.
            oGame.SetVariable("MainAI", "sUniqueID", sStart.c_str());
            ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& m) { static_cast<MainAI&>(m).CreateID(); }));
            const std::string sMade = oGame.Text("MainAI", "sUniqueID");
            EXPECT_EQ(32u, sMade.size());
            // For the start value of 32 characters this compares the whole identifier, so it
            // proves that nothing changed.
            EXPECT_EQ(sStart, sMade.substr(0, sStart.size()));
        }

        // The outside provider's identifier replaces it when longer than 10.
        oGame.SendEvent("MainAI", "onDeviceUDID", {"0123456789"});
        oGame.RunFrames(2);
        // Ten characters are not enough. The stored value is still the one from the start,
        // although the loop above has overwritten the variable in the model.
        EXPECT_EQ("'" + aIdentifiers.back() + "'", oGame.StoredValue("kpsave", "uniqueID"));
        // One character more, eleven in all, crosses the limit and is stored.
        oGame.SendEvent("MainAI", "onDeviceUDID", {"0123456789A"});
        oGame.RunFrames(2);
        EXPECT_EQ("'0123456789A'", oGame.StoredValue("kpsave", "uniqueID"));
    }
    EXPECT_NE(aIdentifiers[0], aIdentifiers[1]) << "the same fixed random seed, two installations";
}

TEST(GameStatisticsUpload, TheBetaFeedCheckRecordsWhetherTheFeedCame)
{
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    // The absent feed has to come first, since the file stays on the server once it is put there.
    for (bool bFeed : {false, true})
    {
        if (bFeed)
        {
            ASSERT_TRUE(oServers.Put("beta.xml", "<beta/>"));
        }
        ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& m) { static_cast<MainAI&>(m).Ping(); }));
        oGame.RunFrames(2);
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 300));
        // The result is checked twice, in the model's variable and in the saved environment.
        EXPECT_EQ(bFeed, oGame.Boolean("MainAI", "bEnableBeta"));
        EXPECT_EQ(bFeed ? "true" : "false", oGame.StoredValue("kpsave", "beta"));
    }
}

// Servers that take a request and never answer: every fetch of the services
// gives up after ten seconds of game time and its state goes on.
TEST(GameStatisticsUpload, EveryFetchGivesUpAfterTenSeconds)
{
    // Declared before the game so that it outlives it.
    QelTest::ScriptedServer oSilent;
    ASSERT_TRUE(oSilent.Start(
        [](QelTest::ScriptedServer::Connection& c)
        {
            c.ReadRequest();
            c.Pause(120000);
        }));
    const std::string sSilent = "http://127.0.0.1:" + std::to_string(oSilent.GetPort());
    QelTest::EngineHTTPLimitsFarOff oLimits;
    GameHarness oGame;
    OnlineServers::WriteSettings(oGame, sSilent, sSilent);
    GameHarness::Options o;
    // At 0.1 seconds a frame, ten seconds take about 100 frames. Each fetch below must still be
    // waiting after 95 frames (9.5 seconds) and be over within 10 more.
    o.fFrameTime = 0.1f;
    ASSERT_TRUE(oGame.Start(o));
    oGame.SendEvent("LoadAI", "onContinue");
    // The menu's feed.
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 20));
    oGame.RunFrames(95);
    EXPECT_EQ("GetXmlMessage", oGame.State("MainAI"));
    EXPECT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 10));
    // A board's list.
    oGame.SetVariable("MainAI", "nGetOnlineScore", 2);
    // The event goes to MainAI, but the fetch it sets off is followed in the state of
    // HighScoresAI.
    oGame.SendEvent("MainAI", "onGetOnlineScores", {"all"});
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("HighScoresAI") == "getXML"; }, 5));
    oGame.RunFrames(95);
    EXPECT_EQ("getXML", oGame.State("HighScoresAI"));
    EXPECT_TRUE(oGame.RunUntil([&] { return oGame.State("HighScoresAI") == "Idle"; }, 10));
    // The beta feed, which then counts as absent.
    ASSERT_TRUE(oGame.CallInModel("MainAI", [](QelX::AIModel& m) { static_cast<MainAI&>(m).Ping(); }));
    // Seeing the state entered first matters; otherwise the later wait for Idle could pass without
    // any fetch.
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Ping"; }, 5));
    oGame.RunFrames(95);
    EXPECT_EQ("Ping", oGame.State("MainAI"));
    EXPECT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 10));
    EXPECT_EQ("false", oGame.StoredValue("kpsave", "beta"));
    size_t iTimeOuts = 0;
    // The comparison adds 1 for each warning with exactly this text. Three fetches must give
    // three, so a repeated attempt that also timed out would show.
    for (const std::string& s : oGame.Log().Texts('W')) iTimeOuts += s == "Rss timed out.";
    EXPECT_EQ(3u, iTimeOuts);
    oGame.Stop();
    oSilent.Stop();
}

// Settings that would send the game elsewhere than a plain http host are
// refused with a logged error; the default stays.
TEST(GameStatisticsUpload, UnusableServerSettingsKeepTheDefaults)
{
    GameHarness oGame;
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the game starts.
    std::ofstream(oGame.PackFolder() + "/QelServers.cfg")
        << "ScoreServer=file:///etc\nMessageServer=http://127.0.0.1:1/messages?x=1\nWebSite=http://a b\n"
        << "ScoreSalt=\nBetaServer = http://127.0.0.1:1/ \n";
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame));
    oGame.SendEvent("MainAI", "onTwitter");
    oGame.RunFrames(2);
    // Fatal on a mismatch, because the next line reads the first entry.
    ASSERT_EQ(1u, oGame.OpenedURLs().size());
    EXPECT_EQ("http://127.0.0.1/redirect/zephron-ingame-twitter/", oGame.OpenedURLs()[0]);
    // One value has a query string, the other a space in its host; each must be logged under its
    // own name.
    for (const char* p : {"MessageServer", "WebSite"})
        EXPECT_TRUE(oGame.Log().Has('E', std::string("The setting ") + p + " of QelServers.cfg is not usable; the default stays"))
            << p;
}
