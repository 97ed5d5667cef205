// The main menu's message box with a fixture feed from a loopback lighttpd:
// the lines and how long each shows under a fixed frame time, repeated visits
// to the menu, and the social buttons' addresses handed to the browser.
#include "game/OnlineServersSupport.h"
#include "launcher/StandInEnvironment.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <string>
#include <vector>

using QelTest::GameHarness;
using QelTest::LabelText;
using QelTest::OnlineServers;
using QelTest::TableTexts;

namespace
{

// Frames of a tenth of a second: a second is ten frames.
const float kFrameTime = 0.1f;

// One text the label showed, from its first frame, for how many frames, and
// whether the game's own news icon showed with it.
struct Shown
{
    std::string sText;
    int iFrames;
    bool bOwnNews;
};

// What the label shows frame after frame, grouped into runs.
std::vector<Shown> Watch(GameHarness& oGame, int iFrames)
{
    std::vector<Shown> a;
    for (int i = 0; i < iFrames; i++)
    {
        oGame.RunFrames(1);
        const std::string s = LabelText(oGame, "Game.messageTXT");
        if (a.empty() || a.back().sText != s)
            a.push_back({s, 0, oGame.IsVisible("Game.messageRSS")});
        a.back().iFrames++;
    }
    return a;
}

std::string Message(const char* pName, const char* pText)
{
    std::string s = "<message>";
    if (pName) s += std::string("<name>") + pName + "</name>";
    return s + "<text>" + pText + "</text><link>ignored</link></message>";
}

const std::string kFeed =
    "<messages>" + Message("Zephron", "hi") +                          // "ZEPHRON: HI", one short line
    Message("ann", "abcdefghij klmnopqrstuvw") +                       // 29 characters: whole
    Message("c", "xxxxxxxxxxxxxxxxxxxxxxxx yy") +                      // 30: breaks at the blank at 27
    Message("d", "0123456789012345678901234567890123456") +            // 40 without a blank
    Message(nullptr, "nameless") + "</messages>";

bool IsNear(int iFrames, float fSeconds)
{
    return std::abs(iFrames - (int)std::lround(fSeconds / kFrameTime)) <= 1;
}

} // namespace

TEST(GameMessageFeed, TheFeedIsShownLineByLineWithItsTimings)
{
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    ASSERT_TRUE(oServers.Put("messages/index.xml", kFeed));
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    GameHarness::Options o;
    o.fFrameTime = kFrameTime;
    ASSERT_TRUE(oGame.Start(o));
    // As the intro's end does: the intro goes, so that it cannot start the
    // game a second time.
    oGame.SendEvent("LoadAI", "onContinue");
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 20));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 100));
    EXPECT_EQ((std::vector<std::string>{"Zephron", "ann", "c", "d", ""}),
              TableTexts(oGame, "MainAI", "MessageNameTable"));

    const std::vector<Shown> aShown = Watch(oGame, 420);
    const struct
    {
        const char* pText;
        float fSeconds;
        bool bOwnNews;
    } aExpected[] = {
        {"", 1, false},
        {"ZEPHRON: HI", 5, true},
        {"", 1, true},
        {"ANN: ABCDEFGHIJ KLMNOPQRSTUVW", 5, false},
        {"", 1, false},
        {"C: XXXXXXXXXXXXXXXXXXXXXXXX", 2.5f, false},
        {"  YY", 5, false},
        {"", 1, false},
        {"D: 0123456789012345678901234567890123456", 2.5f, false},
        {" ", 5, false},
        {"", 1, false},
        {": NAMELESS", 5, false},
    };
    ASSERT_GE(aShown.size(), sizeof(aExpected) / sizeof(aExpected[0]));
    for (size_t i = 0; i < sizeof(aExpected) / sizeof(aExpected[0]); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(aExpected[i].pText, aShown[i].sText);
        // The first gap runs from the fetch's end, a frame or two in.
        if (i > 0)
        {
            EXPECT_TRUE(IsNear(aShown[i].iFrames, aExpected[i].fSeconds)) << aShown[i].iFrames << " frames";
        }
        if (aExpected[i].pText[0])
        {
            EXPECT_EQ(aExpected[i].bOwnNews, aShown[i].bOwnNews);
        }
    }

    // Leaving the menu stops the lines at their next step.
    oGame.SetVariable("MainAI", "bMainMenu", false);
    const std::vector<Shown> aAfter = Watch(oGame, 150);
    EXPECT_LE(aAfter.size(), 2u);
}

TEST(GameMessageFeed, TenVisitsToTheMenuShowEachMessageOnce)
{
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    ASSERT_TRUE(oServers.Put("messages/index.xml",
                             "<messages>" + Message("a", "one") + Message("b", "two") + Message("c", "three") + "</messages>"));
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    GameHarness::Options o;
    o.fFrameTime = kFrameTime;
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame, o));
    for (int i = 0; i < 9; i++)
    {
        oGame.SendEvent("MainAI", "onMainMenu");
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 20));
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 100));
        oGame.RunFrames(3);
    }
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), TableTexts(oGame, "MainAI", "MessageTable"));

    // Two rounds of the three messages, each shown whole and once a round.
    std::vector<std::string> aMessages;
    for (const Shown& s : Watch(oGame, 355))
        if (!s.sText.empty()) aMessages.push_back(s.sText);
    EXPECT_EQ((std::vector<std::string>{"A: ONE", "B: TWO", "C: THREE", "A: ONE", "B: TWO", "C: THREE"}), aMessages);
}

// The social buttons count the visit and hand their page to the browser,
// through the program's own launch of the desktop's opener.
TEST(GameMessageFeed, TheSocialButtonsOpenTheirPagesThroughTheBrowserLaunch)
{
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    QelTest::ScratchFolder oScratch;
    const std::string sLog = oScratch.Path() + "/opened";
    const std::string sOpener = oScratch.Path() + "/xdg-open";
    std::ofstream(sOpener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << sLog << "'\n";
    chmod(sOpener.c_str(), 0700);
    QelTest::ScopedEnv oPath("PATH", (oScratch.Path() + ":/usr/bin:/bin").c_str());

    GameHarness oGame;
    oServers.PointGameAt(oGame);
    oGame.WriteEnvironment("kpsave", {{"twitter", 2}});
    GameHarness::Options o;
    o.bBrowserLaunch = true;
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame, o));
    oGame.SendEvent("MainAI", "onTwitter");
    oGame.RunFrames(2);
    oGame.SendEvent("MainAI", "onFaceBook");
    oGame.RunFrames(2);

    const std::string sExpected = oServers.Base() + "/redirect/zephron-ingame-twitter/\n" + oServers.Base() +
                                  "/redirect/zephron-ingame-fb/\n";
    std::string sOpened;
    for (int i = 0; i < 500 && sOpened != sExpected; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream oIn(sLog);
        sOpened.assign(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(sExpected, sOpened);
    EXPECT_EQ("3", oGame.StoredValue("kpsave", "twitter"));
    EXPECT_EQ("1", oGame.StoredValue("kpsave", "facebook"));
}

// The menu's frame does not grow with the feed: of a long feed the box takes
// its first fifty messages, and a feed past the size the game takes into a
// document (a review's 100,000 messages, over 20 MB) is refused as a failed
// fetch, with an error in the log, and leaves the messages shown before.
TEST(GameMessageFeed, ALongFeedIsBoundedInMessagesAndInSize)
{
    const auto fFeed = [](int n)
    {
        std::string s = "<messages>";
        for (int i = 0; i < n; i++)
            s += Message(("u" + std::to_string(i)).c_str(),
                         ("message number " + std::to_string(i) + " of a feed that goes on and on, and on and on, "
                          "with words enough to make its hundred thousand messages weigh twenty megabytes or more")
                             .c_str());
        return s + "</messages>";
    };
    OnlineServers oServers;
    ASSERT_TRUE(oServers.Start()) << oServers.oServer.GetError();
    ASSERT_TRUE(oServers.Put("messages/index.xml", fFeed(800)));
    GameHarness oGame;
    oServers.PointGameAt(oGame);
    GameHarness::Options o;
    o.fFrameTime = kFrameTime;
    ASSERT_TRUE(QelTest::StartInTheMenu(oGame, o));
    const std::vector<std::string> aTaken = TableTexts(oGame, "MainAI", "MessageNameTable");
    ASSERT_EQ(50u, aTaken.size());
    EXPECT_EQ("u0", aTaken.front());
    EXPECT_EQ("u49", aTaken.back());

    const std::string sHuge = fFeed(100000);
    ASSERT_GT(sHuge.size(), 20u * 1024 * 1024);
    ASSERT_TRUE(oServers.Put("messages/index.xml", sHuge));
    oGame.SendEvent("MainAI", "onMainMenu");
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 20));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 110));
    EXPECT_TRUE(oGame.Log().HasPart('E', "the reply is larger than"));
    EXPECT_TRUE(oGame.Log().Has('W', "Rss URL not found."));
    EXPECT_EQ(aTaken, TableTexts(oGame, "MainAI", "MessageNameTable"));
}
