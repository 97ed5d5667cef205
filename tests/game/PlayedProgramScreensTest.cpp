// The real program's pages, read as a player reads them: the texts of each
// page of the menus, found where the game's own HUD places them (the game
// harness takes the same taps and draws each text alone), must stand out
// from what is under them in the capture of the program's window.
#include "support/GameHarness.h"
#include "support/LabelInk.h"
#include "support/MenuPageRoute.h"
#include "support/ProgramUnderX.h"
#include "game/RideSituation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using QelTest::GameHarness;
using QelTest::LabelInk;
using QelTest::ProgramUnderX;
using QelTest::ScreenPicture;

namespace
{

const int kFramesPerSecond = 30;

// Each page's texts, in the order of the routes.
bool ReadEveryPagesInk(std::vector<std::vector<LabelInk>>& aPages)
{
    GameHarness oGame;
    if (!QelTest::Ride::StartInTheMainMenu(oGame)) return false;
    oGame.RunFrames(kFramesPerSecond);
    QelTest::VisitMenuPages(oGame, kFramesPerSecond + kFramesPerSecond / 2, kFramesPerSecond,
                            [&](const QelTest::MenuPageRoute&)
                            {
                                // The game key is the installation's own: the program's differs
                                // from the harness's, so its glyphs are not where the harness
                                // has them.
                                std::vector<LabelInk> aInk = QelTest::ReadLabelInk(oGame);
                                aInk.erase(std::remove_if(aInk.begin(), aInk.end(), [](const LabelInk& i)
                                                          { return i.sTag == "PauseHUD.gamekey"; }),
                                           aInk.end());
                                aPages.push_back(aInk);
                            });
    return true;
}

QelTest::ScreenRGB AsRGB(const ScreenPicture& o)
{
    QelTest::ScreenRGB r;
    r.iWidth = o.iWidth;
    r.iHeight = o.iHeight;
    r.aRGB = o.aRGB;
    return r;
}

// The texts that do not read against the capture, with their contrast.
std::string Unreadable(const std::vector<LabelInk>& aInk, const ScreenPicture& oPicture)
{
    const QelTest::ScreenRGB o = AsRGB(oPicture);
    std::string s;
    for (const LabelInk& i : aInk)
    {
        const double f = QelTest::InkContrast(i, o);
        if (f < QelTest::kReadableContrast) s += " " + i.sTag + " (" + std::to_string(f).substr(0, 4) + ")";
    }
    return s;
}

} // namespace

// The main menu, the level page, the Blitz shop, the song list, the trophy
// room, the score tables, the settings and the options and about panels,
// each opened with a tap and closed again: on each, every label, live button
// and edit field reads against what is under it in the window.
TEST(PlayedProgram, EveryPagesTextsReadAgainstWhatIsUnderThemInTheWindow)
{
    std::vector<std::vector<LabelInk>> aPages;
    ASSERT_TRUE(ReadEveryPagesInk(aPages));
    ASSERT_EQ(sizeof(QelTest::kMenuPageRoutes) / sizeof(QelTest::kMenuPageRoutes[0]), aPages.size());

    ProgramUnderX oRun;
    ASSERT_TRUE(oRun.StartDisplay()) << oRun.Error();
    ASSERT_TRUE(oRun.StartProgram()) << oRun.Error();
    auto Readable = [](const std::vector<LabelInk>& aInk)
    { return [&aInk](const ScreenPicture& p) { return !p.IsEmpty() && Unreadable(aInk, p).empty(); }; };
    const std::vector<LabelInk>& aMenu = aPages[0];
    ASSERT_GE(aMenu.size(), 4u);
    ASSERT_TRUE(oRun.WaitFor("readable-main-menu", Readable(aMenu), 90))
        << "main menu:" << Unreadable(aMenu, oRun.LastPicture());
    for (size_t i = 1; i < aPages.size(); i++)
    {
        const QelTest::MenuPageRoute& o = QelTest::kMenuPageRoutes[i];
        SCOPED_TRACE(o.pName);
        ASSERT_GE(aPages[i].size(), 2u);
        ASSERT_TRUE(oRun.Tap(o.iOpenX, o.iOpenY)) << oRun.Error();
        EXPECT_TRUE(oRun.WaitFor(std::string("readable-") + o.pName, Readable(aPages[i]), 20))
            << o.pName << ":" << Unreadable(aPages[i], oRun.LastPicture());
        ASSERT_TRUE(oRun.Tap(o.iCloseX, o.iCloseY)) << oRun.Error();
        ASSERT_TRUE(oRun.WaitFor(std::string("back-from-") + o.pName, Readable(aMenu), 20))
            << "main menu after " << o.pName << ":" << Unreadable(aMenu, oRun.LastPicture());
    }
    EXPECT_TRUE(oRun.Quit(30)) << oRun.Error();
}
