// The real program, played: the binary this build makes runs on a private X
// server with its pack, a data folder of its own and SDL's disk audio, and a
// script of steps plays it through real X input. Each step acts, then waits
// (with a time-out) until the screen, the log or the saved progress shows
// what a player must see; a failing step leaves its last picture beside
// the data folder and says which step it was.
#include "support/ProgramUnderX.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using QelTest::ProgramUnderX;
using QelTest::ScreenPicture;

namespace
{

// What the screens are made of (1024 x 768).
bool IsSplashNavy(int r, int g, int b)
{
    return r < 40 && g < 50 && b > 35 && b < 80;
}
bool IsLoadingYellow(int r, int g, int b)
{
    return r > 200 && g > 200 && b < 160;
}
bool IsTitleWhite(int r, int g, int b)
{
    return r > 220 && g > 220 && b > 220;
}
bool IsButtonBlue(int r, int, int b)
{
    return b > 180 && r < 120;
}

// The splash screen: the navy page with the turning yellow ring.
bool IsSplash(const ScreenPicture& o)
{
    return o.Share(0, 0, 1024, 768, IsSplashNavy) > 0.7 && o.Share(455, 370, 570, 480, IsLoadingYellow) > 0.1;
}

// The main menu: the white title over its scene and the blue GO button in
// the bottom right corner, the splash gone.
bool IsMainMenu(const ScreenPicture& o)
{
    return o.Share(355, 75, 675, 135, IsTitleWhite) > 0.12 && o.Share(920, 697, 986, 763, IsButtonBlue) > 0.5 &&
           o.Share(0, 0, 1024, 768, IsSplashNavy) < 0.3;
}

struct Step
{
    const char* pName;
    std::function<bool(ProgramUnderX&)> fAct;
    std::function<bool(ProgramUnderX&)> fDone;
};

// Runs the steps in order; stops at the first that fails.
void Play(ProgramUnderX& oRun, const std::vector<Step>& aSteps)
{
    for (const Step& o : aSteps)
    {
        SCOPED_TRACE(o.pName);
        ASSERT_TRUE(!o.fAct || o.fAct(oRun)) << o.pName << ": " << oRun.Error();
        ASSERT_TRUE(!o.fDone || o.fDone(oRun)) << o.pName << ": " << oRun.Error();
    }
}

std::function<bool(ProgramUnderX&)> Screen(const char* pName, bool (*fTest)(const ScreenPicture&), double fSeconds)
{
    return [=](ProgramUnderX& oRun) { return oRun.WaitFor(pName, fTest, fSeconds); };
}

} // namespace

TEST(PlayedProgram, StartsToItsMenuQuitsAndComesBackWithTheProgressKept)
{
    ProgramUnderX oRun;
    ASSERT_TRUE(oRun.StartDisplay()) << oRun.Error();

    std::string sIdentifier;
    const std::vector<Step> aSteps = {
        {"the splash screen", [](ProgramUnderX& o) { return o.StartProgram(); },
         Screen("splash", IsSplash, 60)},
        {"the main menu", nullptr, Screen("menu", IsMainMenu, 60)},
        {"a quit", [](ProgramUnderX& o) { return o.Quit(30); },
         [](ProgramUnderX& o) { return o.Log().find("onApplicationWillQuit") != std::string::npos; }},
        {"a new player's record saved",
         nullptr,
         [&](ProgramUnderX& o) {
             sIdentifier = o.StoredValue("uniqueID");
             return o.StoredValue("Credits") == "125000" && o.StoredValue("PlayerName") == "'Player'" &&
                    sIdentifier.size() == 34;
         }},
        {"the splash screen again", [](ProgramUnderX& o) { return o.StartProgram(); },
         Screen("splash-again", IsSplash, 60)},
        {"the main menu again", nullptr, Screen("menu-again", IsMainMenu, 60)},
        {"a second quit", [](ProgramUnderX& o) { return o.Quit(30); }, nullptr},
        {"the same player's record",
         nullptr,
         [&](ProgramUnderX& o) {
             return o.StoredValue("uniqueID") == sIdentifier && o.StoredValue("Credits") == "125000";
         }},
    };
    Play(oRun, aSteps);
}
