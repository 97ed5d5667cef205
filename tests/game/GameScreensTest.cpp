// What the player sees on the game's screens, drawn offscreen from the
// game's own cameras and HUD: every text of the menu pages stands out from
// what lies under it; a button that takes no tap does not look like one that
// does; the score server's notice shows on the game-over panel, stops, and
// stays away from the menus; the game-over panel has the ride's displays
// gone and never shows the previous ride's result; the count-down's digit
// keeps clear of "GET READY"; the intro clip shows a picture; the Blitz
// sparks leave the track to be seen.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "RideSituation.h"
#include "support/LabelInk.h"
#include "support/MenuPageRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using QelTest::GameHarness;
using QelTest::Ride::Deliver;
using QelTest::Ride::InMain;
using Torvane::EngineCore::HUDElement;
using Torvane::EngineCore::MOVMovie;

namespace
{

const int kFramesPerSecond = 30;

bool StartInTheMenu(GameHarness& oGame)
{
    if (!QelTest::Ride::StartInTheMainMenu(oGame)) return false;
    oGame.RunFrames(kFramesPerSecond);
    return true;
}

// Each button shown now, by whether it takes taps, with its look (its
// background and text colours).
struct ButtonLook
{
    std::string sTag;
    bool bLive;
    uint32_t iBackground, iForeground;
};
std::vector<ButtonLook> ShownButtons(GameHarness& oGame)
{
    std::vector<ButtonLook> a;
    Torvane::EngineCore::HUDTree* pTree = oGame.Hud();
    std::vector<HUDElement*> aWalk;
    for (uint32_t i = 0; i < pTree->GetTopLevelElements().GetCount(); i++)
        aWalk.push_back(pTree->GetTopLevelElements()[i]);
    while (!aWalk.empty())
    {
        HUDElement* e = aWalk.back();
        aWalk.pop_back();
        if (!e->IsVisible() || e->iOpacity == 0) continue;
        for (uint32_t i = 0; i < e->aChildren.GetCount(); i++) aWalk.push_back(e->aChildren[i]);
        if (e->iType != HUDElement::kTypeButton || e->sText.GetCharCount() == 0 || e->pBackgroundImage) continue;
        const char* pTag = pTree->GetElementTag(e);
        a.push_back({pTag ? pTag : "", e->IsActive(), e->cBackgroundColor.iRGBA, e->cForegroundColor.iRGBA});
    }
    return a;
}

} // namespace

// Each page of the menus as a player opens it with taps: every label, live
// button and edit field shown there reads against what is under it (white
// names on the white cards of the Blitz shop and the trophy room, and the
// score tables' chosen tab, did not).
TEST(GameScreens, EveryTextOfTheMenuPagesStandsOutFromWhatIsUnderIt)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMenu(oGame));
    QelTest::VisitMenuPages(oGame, 3 * kFramesPerSecond, 2 * kFramesPerSecond,
                            [&](const QelTest::MenuPageRoute& o)
                            {
                                SCOPED_TRACE(o.pName);
                                const QelTest::ScreenRGB oFrame = QelTest::ReadFrame(oGame);
                                const std::vector<QelTest::LabelInk> aInk = QelTest::ReadLabelInk(oGame);
                                EXPECT_GE(aInk.size(), 2u);
                                for (const QelTest::LabelInk& i : aInk)
                                    EXPECT_GE(QelTest::InkContrast(i, oFrame), QelTest::kReadableContrast) << i.sTag;
                            });
}

// On the main menu, the level page and the Blitz shop at rest on their first
// card, no button that takes no tap has the look of one that does: the BUY
// buttons of the items not at rest, the stage buttons of the stages not in
// the middle and the message feed's GO (which nothing makes live) looked as
// live as the rest.
TEST(GameScreens, AButtonThatTakesNoTapDoesNotLookLikeOneThatDoes)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMenu(oGame));
    QelTest::VisitMenuPages(oGame, 2 * kFramesPerSecond, kFramesPerSecond + kFramesPerSecond / 2,
                            [&](const QelTest::MenuPageRoute& o)
                            {
                                const std::string sName = o.pName;
                                if (sName != "main menu" && sName != "level page" && sName != "Blitz shop") return;
                                SCOPED_TRACE(o.pName);
                                const std::vector<ButtonLook> a = ShownButtons(oGame);
                                std::set<std::pair<uint32_t, uint32_t>> aLiveLooks;
                                size_t iOff = 0;
                                for (const ButtonLook& b : a)
                                    if (b.bLive) aLiveLooks.insert({b.iBackground, b.iForeground});
                                for (const ButtonLook& b : a)
                                {
                                    if (b.bLive) continue;
                                    iOff++;
                                    EXPECT_EQ(0u, aLiveLooks.count({b.iBackground, b.iForeground}))
                                        << b.sTag << " takes no tap";
                                }
                                EXPECT_GE(iOff, 1u);
                                EXPECT_FALSE(aLiveLooks.empty());
                            });
}

// Offline, the score server's notice comes on the game-over panel (above
// it), pulses and stops there; back in the menu it stays away, as it does in
// the next ride (it used to pulse on for ever, over every menu and ride).
TEST(GameScreens, TheOfflineNoticeShowsOnTheGameOverPanelStopsAndStaysOutOfTheMenus)
{
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    QelTest::Ride::StoppedClassicRun(oGame, 600);
    ASSERT_TRUE(Deliver(oGame, "onGameOver"));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.IsVisible("Game.OFFLINE"); }, 3 * kFramesPerSecond));
    EXPECT_GT(oGame.Component("Game.OFFLINE")->iZOrder, oGame.Component("Game.gameOver")->iZOrder);
    oGame.RunFrames(5 * kFramesPerSecond);
    EXPECT_TRUE(oGame.IsVisible("Game.OFFLINE"));
    EXPECT_FALSE(oGame.Action("Game.aaConnection")->IsRunning()) << "the notice still pulses";

    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("Game.QUITinGame"));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Boolean("MainAI", "bMainMenu"); }, 2 * kFramesPerSecond));
    for (int i = 0; i < 5 * kFramesPerSecond; i++)
    {
        oGame.RunFrames(1);
        ASSERT_FALSE(oGame.IsVisible("Game.OFFLINE")) << "frame " << i << " of the menu";
    }
}

// A second Blitz ride's time-out: from the moment the panel comes, the
// ride's displays (score, bank, its button) are gone from under it, and the
// panel never shows the first ride's result before the game over fills in
// this ride's.
TEST(GameScreens, TheGameOverPanelHasTheRidesDisplaysGoneAndNeverShowsTheLastRidesResult)
{
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    auto RideToItsTimeOut = [&](float fDistance)
    {
        QelTest::Ride::EnterRun(oGame, "stage5", "distance", 14);
        InMain(oGame, [&](MainAI& ai) { ai.BgameOveri(false); });
        oGame.Hud()->CallActionWithTag("Game.FadeOut");
        oGame.RunFrames(kFramesPerSecond);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nTime(0.5f);
                   ai.nDistanceMoved(fDistance);
               });
    };
    RideToItsTimeOut(1234);
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onGameOver").empty(); }, 5 * kFramesPerSecond));
    oGame.RunFrames(2 * kFramesPerSecond);
    const std::string sFirst = oGame.Component("Game.labelis")->sText.GetBuffer();
    ASSERT_EQ(0u, sFirst.find("SCORE  12")) << sFirst;

    const size_t n = oGame.EventsOf("onGameOver").size();
    const size_t iStops = oGame.EventsOf("onDistanceModeGameOver").size();
    RideToItsTimeOut(50);
    ASSERT_TRUE(oGame.IsVisible("Game.INGAMEHUD"));
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.EventsOf("onDistanceModeGameOver").size() > iStops; },
                               5 * kFramesPerSecond));
    int iPanelFrames = 0, iOverTheRide = 0, iLastResult = 0;
    while (oGame.EventsOf("onGameOver").size() == n && iPanelFrames < 3 * kFramesPerSecond)
    {
        if (oGame.IsVisible("Game.gameOver"))
        {
            iPanelFrames++;
            iOverTheRide += oGame.IsVisible("Game.INGAMEHUD");
            iLastResult += sFirst == oGame.Component("Game.labelis")->sText.GetBuffer();
        }
        oGame.RunFrames(1);
    }
    EXPECT_GT(iPanelFrames, kFramesPerSecond / 2);
    EXPECT_EQ(0, iOverTheRide) << "frames of the panel over the ride's displays";
    EXPECT_EQ(0, iLastResult) << "frames of the panel with the first ride's result";
    const std::string sSecond = oGame.Component("Game.labelis")->sText.GetBuffer();
    EXPECT_EQ(0u, sSecond.find("SCORE  5")) << sSecond;
}

// The count-down's digit and "GET READY" stand apart while both show: their
// glyphs, as the renderer places them, are at least a few pixels apart.
TEST(GameScreens, TheCountDownsDigitKeepsClearOfGetReady)
{
    GameHarness oGame;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame));
    QelTest::Ride::EnterRun(oGame, "stage1", "classic", 12);
    ASSERT_TRUE(Deliver(oGame, "onLevelIntro"));
    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("Game.ReadySteadGoGo"));
    oGame.RunFrames(kFramesPerSecond + 5);
    ASSERT_NE(nullptr, oGame.Component("StartAnimationHud.Title"));
    const std::string sDigit = oGame.Component("Game.ReadySteadyGo")->sText.GetBuffer();
    ASSERT_TRUE(sDigit == "3" || sDigit == "2") << sDigit;
    const QelTest::LabelInk a = QelTest::InkOfComponent(oGame, "StartAnimationHud.Title");
    const QelTest::LabelInk b = QelTest::InkOfComponent(oGame, "Game.ReadySteadyGo");
    ASSERT_FALSE(a.aText.empty());
    ASSERT_FALSE(b.aText.empty());
    auto Box = [](const QelTest::LabelInk& o, int aOut[4])
    {
        aOut[0] = aOut[1] = 1 << 30;
        aOut[2] = aOut[3] = -1;
        for (int i : o.aText)
        {
            const int x = i % o.iWidth, y = i / o.iWidth;
            aOut[0] = std::min(aOut[0], x), aOut[1] = std::min(aOut[1], y);
            aOut[2] = std::max(aOut[2], x), aOut[3] = std::max(aOut[3], y);
        }
    };
    int ra[4], rb[4];
    Box(a, ra);
    Box(b, rb);
    const int iGap = 4;
    const bool bApart = ra[2] + iGap < rb[0] || rb[2] + iGap < ra[0] || ra[3] + iGap < rb[1] || rb[3] + iGap < ra[1];
    EXPECT_TRUE(bApart) << "GET READY spans rows " << ra[1] << ".." << ra[3] << ", the digit " << rb[1] << ".."
                        << rb[3];
}

// The intro's clip, while it plays in its frame above the splash screen,
// shows a picture that moves (it used to show a blank white rectangle): in
// the middle of its frame the pixels take many colours, and change from one
// half second to the next.
TEST(GameScreens, TheIntroShowsItsClipsMovingPicture)
{
    GameHarness oGame;
    ASSERT_TRUE(oGame.Start());
    const HUDElement* pClip = oGame.Component("Intro.Movie");
    ASSERT_NE(nullptr, pClip);
    const MOVMovie* pMovie = pClip->pMovie;
    ASSERT_NE(nullptr, pMovie);
    // The clip plays on the movie worker by the real clock, while each game
    // frame lasts the fixed frame time: before each frame the clip is given
    // (up to two seconds, on a loaded machine) to play, and its worker to
    // decode, as long as a frame lasts, so that half a second of frames is
    // half a second of the clip however fast the frames and the worker run.
    auto RunWithTheClip = [&](int n)
    {
        for (int i = 0; i < n; i++)
        {
            const float fTo = pMovie->GetPlaybackTime() + 1.0f / kFramesPerSecond;
            auto Behind = [&]
            {
                return pMovie->GetPlaybackTime() < fTo ||
                       pMovie->GetVideoCursor() < (double)fTo - (double)pMovie->GetFrameDuration();
            };
            for (int k = 0; k < 2000 && Behind(); k++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            oGame.RunFrames(1);
        }
    };
    RunWithTheClip(kFramesPerSecond / 2);
    // The frame's middle: a quarter of the clip's box each way.
    const int x0 = 512 - 60, x1 = 512 + 60, y0 = 184 - 45, y1 = 184 + 45;
    auto Region = [&]
    {
        const QelTest::ScreenRGB o = QelTest::ReadFrame(oGame);
        std::vector<int> a;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int c = 0; c < 3; c++) a.push_back(o.aRGB[((size_t)y * o.iWidth + x) * 3 + c]);
        return a;
    };
    const std::vector<int> a = Region();
    RunWithTheClip(kFramesPerSecond / 2);
    const std::vector<int> b = Region();
    std::set<int> aColours;
    size_t iChanged = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
    {
        aColours.insert((a[i] / 32) << 16 | (a[i + 1] / 32) << 8 | (a[i + 2] / 32));
        iChanged += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 48;
    }
    EXPECT_GE(aColours.size(), 6u) << "colours in the clip's frame";
    EXPECT_GT(iChanged, a.size() / 3 / 10) << "pixels that changed in half a second";
}
