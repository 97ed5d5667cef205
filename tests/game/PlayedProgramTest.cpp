// The real program, played: the binary this build makes runs on a private X
// server with its pack, a data folder of its own and SDL's disk audio, and a
// script of steps plays it through real X input. Each step acts, then waits
// (with a time-out) until the screen, the log or the saved progress shows
// what a player must see; a failing step leaves its last picture beside
// the data folder and says which step it was.
#include "support/ProgramUnderX.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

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

bool IsPageYellow(int r, int g, int b)
{
    return r > 200 && g > 160 && b < 130;
}
bool IsCardWhite(int r, int g, int b)
{
    return r > 225 && g > 225 && b > 225;
}
bool IsInactiveGrey(int r, int g, int b)
{
    return r > 100 && r < 170 && std::abs(r - g) < 16 && std::abs(g - b) < 16;
}
bool IsPlayGreen(int r, int g, int b)
{
    return g > 180 && r < 140 && b < 160 && g > r + 60;
}
// Under the song list's half-transparent navy nothing is bright (the
// menu's buttons and the pages' cards are).
bool IsUnderTheList(int r, int g, int b)
{
    return r < 215 && g < 215 && b < 215;
}

// The left ends of the CLASSIC and TROPHIES buttons, clear of their text.
bool HasMenuButtons(const ScreenPicture& o)
{
    return o.Share(140, 280, 220, 335, IsButtonBlue) > 0.8 && o.Share(550, 372, 630, 428, IsButtonBlue) > 0.8;
}
// Every page covers the menu's buttons; its yellow title stands at the top
// (the Blitz shop's credits at the top right) and its BACK button at the top
// left.
bool IsPageOverTheMenu(const ScreenPicture& o)
{
    return o.Share(140, 280, 220, 335, IsButtonBlue) < 0.1 && o.Share(550, 372, 630, 428, IsButtonBlue) < 0.1 &&
           o.Share(52, 32, 72, 90, IsButtonBlue) > 0.6;
}
// The trophy room: the white card of the first trophy in the middle, the
// OK button below, still inactive grey.
bool IsTrophyRoom(const ScreenPicture& o)
{
    return IsPageOverTheMenu(o) && o.Share(400, 40, 624, 82, IsPageYellow) > 0.05 &&
           o.Share(400, 255, 620, 290, IsCardWhite) > 0.8 && o.Share(398, 628, 470, 694, IsInactiveGrey) > 0.8;
}
// The Blitz shop: the credits, the three BUY buttons and the green PLAY.
bool IsBlitzShop(const ScreenPicture& o)
{
    return IsPageOverTheMenu(o) && o.Share(730, 45, 830, 80, IsPageYellow) > 0.05 &&
           o.Share(222, 570, 262, 628, IsButtonBlue) > 0.8 && o.Share(632, 570, 672, 628, IsButtonBlue) > 0.8 &&
           o.Share(755, 660, 790, 724, IsPlayGreen) > 0.8;
}
// The song list: the dark list down the left half with the songs' white
// names in it, the yellow title.
bool IsSongList(const ScreenPicture& o)
{
    return IsPageOverTheMenu(o) && o.Share(400, 40, 624, 82, IsPageYellow) > 0.05 &&
           o.Share(400, 160, 530, 640, IsUnderTheList) > 0.97 && o.Share(150, 240, 380, 620, IsCardWhite) > 0.02;
}
// Back in the main menu with its buttons at full strength, the page gone.
bool IsMenuAgainAfterTrophies(const ScreenPicture& o)
{
    return IsMainMenu(o) && HasMenuButtons(o) && o.Share(398, 628, 470, 694, IsInactiveGrey) < 0.1;
}
bool IsMenuAgainAfterBlitz(const ScreenPicture& o)
{
    return IsMainMenu(o) && HasMenuButtons(o) && o.Share(755, 660, 790, 724, IsPlayGreen) < 0.1;
}
bool IsMenuAgain(const ScreenPicture& o)
{
    return IsMainMenu(o) && HasMenuButtons(o);
}

// Where the buttons are tapped: the main menu's (x 30 % or 70 %, rows 60 %
// and 48 % up) and every page's BACK (10 %, 92 % up).
const int kBlitzX = 716, kBlitzY = 307;
const int kTrophiesX = 716, kTrophiesY = 399;
const int kSongsX = 307, kSongsY = 399;
const int kBackX = 102, kBackY = 61;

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


// A player's round of the menus with real taps: each page opens from its
// button and BACK brings the main menu back.
TEST(PlayedProgram, TapsOpenTheTrophyRoomTheBlitzShopAndTheSongListAndBackReturnsToTheMenu)
{
    ProgramUnderX oRun;
    ASSERT_TRUE(oRun.StartDisplay()) << oRun.Error();
    auto TapAt = [](int x, int y) { return [=](ProgramUnderX& o) { return o.Tap(x, y); }; };
    const std::vector<Step> aSteps = {
        {"the main menu", [](ProgramUnderX& o) { return o.StartProgram(); }, Screen("menu", IsMenuAgain, 60)},
        {"the trophy room", TapAt(kTrophiesX, kTrophiesY), Screen("trophy-room", IsTrophyRoom, 20)},
        {"back from the trophy room", TapAt(kBackX, kBackY),
         Screen("menu-after-trophies", IsMenuAgainAfterTrophies, 20)},
        {"the Blitz shop", TapAt(kBlitzX, kBlitzY), Screen("blitz-shop", IsBlitzShop, 20)},
        {"back from the Blitz shop", TapAt(kBackX, kBackY), Screen("menu-after-blitz", IsMenuAgainAfterBlitz, 20)},
        {"the song list", TapAt(kSongsX, kSongsY), Screen("song-list", IsSongList, 20)},
        {"back from the song list", TapAt(kBackX, kBackY), Screen("menu-after-songs", IsMenuAgain, 20)},
        {"a quit", [](ProgramUnderX& o) { return o.Quit(30); }, nullptr},
        {"the credits untouched by the visits", nullptr,
         [](ProgramUnderX& o) { return o.StoredValue("Credits") == "125000"; }},
    };
    Play(oRun, aSteps);
}

//------------------------------------------------------------------------------
// The ride, played
//------------------------------------------------------------------------------
namespace
{

// More of the main menu's buttons and the pages' (screen pixels, 1024 x 768).
const int kClassicX = 307, kClassicY = 307;
const int kSettingsX = 716, kSettingsY = 492;
// The level page's PLAY below the cards.
const int kPlayLevelX = 512, kPlayLevelY = 691;
// The Blitz shop's PLAY.
const int kPlayBlitzX = 840, kPlayBlitzY = 691;
// The settings screen's sensitivity button and its close button.
const int kSensitivityX = 512, kSensitivityY = 269;
const int kCloseSettingsX = 860, kCloseSettingsY = 61;
// The game-over panel's MENU, once slid in.
const int kGameOverMenuX = 102, kGameOverMenuY = 77;
// The settings screen's flip; on the pause screen its close button (the
// settings' one), RESTART and EXIT.
const int kFlipX = 881, kFlipY = 269;
const int kRestartX = 358, kRestartY = 476;
const int kExitX = 666, kExitY = 476;
// The first song's row in the song list, and the PLAY of its page.
const int kFirstSongX = 250, kFirstSongY = 275;
const int kPlaySongX = 788, kPlaySongY = 618;

// The pale yellow of "GAME OVER" (255, 255, 128 at its core).
bool IsGameOverYellow(int r, int g, int b)
{
    return r > 200 && g > 200 && b < 170 && r - b > 80;
}
bool IsDarkPanel(int r, int g, int b)
{
    return r < 70 && g < 80 && b < 110;
}
bool IsScoreWhite(int r, int g, int b)
{
    return r > 200 && g > 200 && b > 200;
}

// The level page: its BACK button at the top left, the card at rest in the
// middle and the PLAY button below the stage buttons, the menu's buttons
// gone.
bool IsLevelPage(const ScreenPicture& o)
{
    return o.Share(140, 300, 220, 335, IsButtonBlue) < 0.1 && o.Share(52, 32, 72, 90, IsButtonBlue) > 0.6 &&
           o.Share(400, 280, 620, 480, IsCardWhite) > 0.8 && o.Share(370, 660, 650, 720, IsCardWhite) > 0.8;
}
bool IsWaitingCardGrey(int r, int g, int b)
{
    return r > 150 && r < 215 && std::abs(r - g) < 10 && std::abs(g - b) < 10;
}
// Stage 1's card at rest in the middle: the first card, so the next one
// waits on its right and none on its left.
bool IsStage1AtRest(const ScreenPicture& o)
{
    return IsLevelPage(o) && o.Share(820, 330, 930, 440, IsWaitingCardGrey) > 0.6 &&
           o.Share(90, 330, 200, 440, IsWaitingCardGrey) < 0.05;
}
// The settings screen over the menu: the row of blue setting buttons (the
// sounds' at the left, the sensitivity's in the middle) and the blue close
// button at the top right, the menu's buttons gone.
bool IsSettingsScreen(const ScreenPicture& o)
{
    return o.Share(140, 300, 220, 335, IsButtonBlue) < 0.1 && o.Share(118, 248, 168, 292, IsButtonBlue) > 0.4 &&
           o.Share(490, 248, 535, 292, IsButtonBlue) > 0.4 && o.Share(800, 35, 920, 90, IsButtonBlue) > 0.4;
}
// The ride from its own camera: the tube's wall fills the view round its
// edges (no menu, no page, no splash), and the score label stands at the
// top left in white. The first stage's tube has the splash's navy on its
// shaded side, which fills a third of the view or more when the ride is
// steered towards it; the splash and the loading page are navy all over.
bool IsRide(const ScreenPicture& o)
{
    return !IsMainMenu(o) && o.Share(0, 0, 1024, 768, IsSplashNavy) < 0.85 &&
           o.Share(440, 665, 480, 720, IsPlayGreen) < 0.1 && o.Share(20, 20, 380, 75, IsScoreWhite) > 0.01;
}
// The game-over panel: dark over the whole screen, "GAME OVER" in yellow at
// the top, the MENU button at the top left.
bool IsGameOver(const ScreenPicture& o)
{
    // The white rule under the title, straight across most of the screen,
    // tells the panel from a ride whose tube and pieces happen to have its
    // colours where it has them (a green tube with a yellow piece at the top
    // and a blue one at the top left passed for it).
    bool bRule = false;
    for (int y = 150; y < 330 && !bRule; y++) bRule = o.Share(160, y, 860, y + 1, IsTitleWhite) > 0.9;
    return bRule && o.Share(310, 90, 714, 155, IsGameOverYellow) > 0.05 && o.Share(0, 200, 1024, 600, IsDarkPanel) > 0.5 &&
           o.Share(80, 55, 124, 99, IsButtonBlue) > 0.5;
}

// How wide the panel's yellow title is, in pixels: "STAGE CLEAR" at a
// song's level end is wider than "GAME OVER".
int TitleWidth(const ScreenPicture& o)
{
    int x0 = -1, x1 = -1;
    for (int x = 150; x < 874; x++)
        for (int y = 90; y < 155; y++)
        {
            int r, g, b;
            o.Pixel(x, y, r, g, b);
            if (!IsGameOverYellow(r, g, b)) continue;
            if (x0 < 0) x0 = x;
            x1 = x;
            break;
        }
    return x0 < 0 ? 0 : x1 - x0 + 1;
}

// The white of the score label's digits: a changed score changes them.
std::vector<bool> ScoreDigits(const ScreenPicture& o)
{
    std::vector<bool> a;
    for (int y = 20; y < 75; y++)
        for (int x = 20; x < 380; x++)
        {
            int r, g, b;
            o.Pixel(x, y, r, g, b);
            a.push_back(IsScoreWhite(r, g, b));
        }
    return a;
}
double ChangedShare(const std::vector<bool>& a, const std::vector<bool>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
    return a.empty() ? 0.0 : (double)n / a.size();
}

// The picture turned half a turn, as a player holding the device upside
// down sees it.
ScreenPicture HalfTurned(const ScreenPicture& o)
{
    ScreenPicture t = o;
    const size_t n = (size_t)o.iWidth * o.iHeight;
    for (size_t i = 0; i < n; i++)
        for (int c = 0; c < 3; c++) t.aRGB[i * 3 + c] = o.aRGB[(n - 1 - i) * 3 + c];
    return t;
}
// The settings screen upside down, the menu's buttons nowhere.
bool IsSettingsScreenUpsideDown(const ScreenPicture& o)
{
    return IsSettingsScreen(HalfTurned(o)) && !IsSettingsScreen(o);
}
bool IsSettingsScreenUpright(const ScreenPicture& o)
{
    return IsSettingsScreen(o) && !IsSettingsScreen(HalfTurned(o));
}
// The pause screen over a ride: the settings' buttons and, in a ride, its
// RESTART and EXIT buttons' pictures; the score label gone.
bool IsPauseScreen(const ScreenPicture& o)
{
    return IsSettingsScreen(o) && o.Share(20, 20, 380, 75, IsScoreWhite) < 0.01;
}
// The song's page beside the list: the green PLAY below its scores.
bool IsSongPageWithPlay(const ScreenPicture& o)
{
    return IsSongList(o) && o.Share(730, 600, 850, 635, IsPlayGreen) > 0.6;
}

// The II button shows, and takes taps, once the ride's intro is over, some
// seconds after the score has started: taps until the screen comes.
bool TapPauseUntil(ProgramUnderX& o, const char* pName, bool (*fScreen)(const ScreenPicture&))
{
    for (int i = 0; i < 10; i++)
        if (o.Tap(952, 60) && o.WaitFor(pName, fScreen, 4)) return true;
    return false;
}

int Count(const std::string& s, const std::string& sPart)
{
    int n = 0;
    for (size_t i = s.find(sPart); i != std::string::npos; i = s.find(sPart, i + 1)) n++;
    return n;
}

} // namespace

// A player's session: a setting changed, the screen flipped and back, Classic
// stage 1 chosen on the level page, paused and resumed, restarted from the
// pause screen, steered with the arrow keys until a wall ends it, the
// game-over panel, the menu; a built-in song chosen on the song list,
// played, left from the pause screen, then chosen and played again to its
// level's end; a Blitz ride until its clock runs out, the menu; a quit, and a
// second start that finds the best scores, the credits and the setting kept.
TEST(PlayedProgram, ClassicStage1ToItsGameOverThenBlitzToItsTimeOutAndTheRecordKeptAfterAQuit)
{
    ProgramUnderX oRun;
    ASSERT_TRUE(oRun.StartDisplay()) << oRun.Error();
    auto TapAt = [](int x, int y) { return [=](ProgramUnderX& o) { return o.Tap(x, y); }; };
    auto Stored = [](const char* p) { return [=](ProgramUnderX& o) { return o.StoredValue(p); }; };
    // The game-over panel's buttons take taps once its buttons have slid in,
    // within two seconds of its coming.
    auto TapMenuOfThePanel = [](ProgramUnderX& o)
    {
        sleep(2);
        return o.Tap(kGameOverMenuX, kGameOverMenuY);
    };
    std::vector<bool> aScoreAtStart;
    std::string sSensitivity, sBest, sCredits, sGames;
    int iGameKeys = 0;
    int iDocumentReads = 0;
    int iGameOverWidth = 0;
    const std::vector<Step> aSteps = {
        {"the main menu", [](ProgramUnderX& o) { return o.StartProgram(); }, Screen("menu", IsMenuAgain, 60)},
        // A setting changed and kept: the steering's sensitivity goes up one.
        {"the settings screen", TapAt(kSettingsX, kSettingsY), Screen("settings", IsSettingsScreen, 20)},
        {"the sensitivity raised",
         [](ProgramUnderX& o)
         {
             // A second for the screen to settle, as a player's eye takes.
             sleep(1);
             return o.Tap(kSensitivityX, kSensitivityY);
         },
         [&](ProgramUnderX& o)
         {
             // Saved once the program has taken the tap, within a few frames
             // (seconds on a loaded machine).
             for (int i = 0; i < 100 && sSensitivity != "2"; i++)
             {
                 if (i > 0) usleep(100000);
                 sSensitivity = Stored("nTiltSens")(o);
             }
             return sSensitivity == "2";
         }},
        // The flip turns the picture upside down, and a second tap upright
        // again.
        {"the screen flipped", TapAt(kFlipX, kFlipY), Screen("settings-flipped", IsSettingsScreenUpsideDown, 20)},
        {"the screen flipped back",
         // Taps turn with the picture: the flip's place, half a turn round.
         TapAt(1023 - kFlipX, 767 - kFlipY), Screen("settings-upright", IsSettingsScreenUpright, 20)},
        {"the flip kept as upright", nullptr, [&](ProgramUnderX& o) { return Stored("bFlipScreen")(o) == "false"; }},
        {"back from the settings", TapAt(kCloseSettingsX, kCloseSettingsY), Screen("menu-after-settings", IsMenuAgain, 20)},
        // Classic stage 1.
        {"the level page", TapAt(kClassicX, kClassicY), Screen("level-page", IsLevelPage, 20)},
        {"stage 1's card at rest in the middle", nullptr, Screen("level-page-stage-1", IsStage1AtRest, 10)},
        {"the ride from inside the tube", TapAt(kPlayLevelX, kPlayLevelY),
         [&](ProgramUnderX& o)
         {
             // The intro ends before the score counts.
             if (!o.WaitFor("ride", IsRide, 90)) return false;
             aScoreAtStart = ScoreDigits(o.LastPicture());
             return true;
         }},
        {"the arrow keys steer",
         [](ProgramUnderX& o)
         {
             bool b = o.KeyDown("Up");
             usleep(400000);
             b = o.KeyUp("Up") && b;
             b = o.KeyDown("Down") && b;
             usleep(400000);
             return o.KeyUp("Down") && b;
         },
         Screen("ride-steered", IsRide, 10)},
        {"the score label changing", nullptr,
         [&](ProgramUnderX& o)
         {
             return o.WaitFor(
                 "score", [&](const ScreenPicture& p) { return IsRide(p) && ChangedShare(aScoreAtStart, ScoreDigits(p)) > 0.003; },
                 60);
         }},
        // II pauses the ride: the pause screen, the score held.
        {"the pause screen",
         [&](ProgramUnderX& o)
         {
             iGameKeys = Count(o.Log(), "gamekey ");
             return TapPauseUntil(o, "pause", IsPauseScreen);
         },
         [&](ProgramUnderX& o)
         {
             // The screen fills itself in as it opens, and says so in the log.
             for (int i = 0; i < 100 && Count(o.Log(), "gamekey ") == iGameKeys; i++) usleep(50000);
             return Count(o.Log(), "gamekey ") == iGameKeys + 1;
         }},
        {"the ride resumed", TapAt(kCloseSettingsX, kCloseSettingsY),
         [&](ProgramUnderX& o)
         {
             if (!o.WaitFor("resumed", IsRide, 20)) return false;
             aScoreAtStart = ScoreDigits(o.LastPicture());
             return o.WaitFor(
                 "resumed-score",
                 [&](const ScreenPicture& p) { return IsRide(p) && ChangedShare(aScoreAtStart, ScoreDigits(p)) > 0.003; },
                 30);
         }},
        // RESTART from the pause screen: the stage starts again, which reads
        // its document again (the log says so), and the ride comes back.
        // The loading page between the two rides is too short to be caught
        // for sure on a busy machine, where one capture takes a good part of
        // a second; waiting for it let the test miss it and take the
        // restarted ride's game over for it.
        {"the pause screen again",
         [&](ProgramUnderX& o)
         {
             iDocumentReads = Count(o.Log(), "PARSE SOUND XML");
             return TapPauseUntil(o, "pause-again", IsPauseScreen);
         },
         nullptr},
        {"the stage restarted", TapAt(kRestartX, kRestartY),
         [&](ProgramUnderX& o)
         {
             auto IsReadAgain = [&](const ScreenPicture&) { return Count(o.Log(), "PARSE SOUND XML") > iDocumentReads; };
             return o.WaitFor("restart-read", IsReadAgain, 30) && o.WaitFor("restarted", IsRide, 90);
         }},
        {"the wall's game over", nullptr,
         [&](ProgramUnderX& o)
         {
             if (!o.WaitFor("game-over", IsGameOver, 240)) return false;
             iGameOverWidth = TitleWidth(o.LastPicture());
             return iGameOverWidth > 0;
         }},
        {"the menu after the game over", TapMenuOfThePanel, Screen("menu-after-classic", IsMenuAgain, 30)},
        // A built-in song chosen by a tap on its row, played from its page's
        // PLAY, then left by EXIT on the pause screen.
        {"the song list", TapAt(kSongsX, kSongsY), Screen("song-list", IsSongList, 20)},
        {"the song's page with PLAY", TapAt(kFirstSongX, kFirstSongY), Screen("song-page", IsSongPageWithPlay, 20)},
        {"the song's ride", TapAt(kPlaySongX, kPlaySongY), Screen("song-ride", IsRide, 90)},
        {"the song's pause screen", [](ProgramUnderX& o) { return TapPauseUntil(o, "song-pause", IsPauseScreen); },
         nullptr},
        {"the menu after EXIT", TapAt(kExitX, kExitY), Screen("menu-after-song", IsMenuAgain, 30)},
        // The song chosen and played again, and ridden without a stop to
        // its level's end: the panel comes with "STAGE CLEAR".
        {"the song list again", TapAt(kSongsX, kSongsY), Screen("song-list-again", IsSongList, 20)},
        {"the song's page again", TapAt(kFirstSongX, kFirstSongY), Screen("song-page-again", IsSongPageWithPlay, 20)},
        {"the song's ride again", TapAt(kPlaySongX, kPlaySongY), Screen("song-ride-again", IsRide, 90)},
        {"the song's level end", nullptr,
         [&](ProgramUnderX& o)
         {
             return o.WaitFor(
                 "song-stage-clear",
                 [&](const ScreenPicture& p) { return IsGameOver(p) && TitleWidth(p) > iGameOverWidth + 20; }, 300);
         }},
        // The game over follows the level's end a second later, and the
        // panel's buttons slide in after it: taps until the panel goes, then
        // the menu comes as soon as its scene is loaded.
        {"the menu after the song's end", nullptr,
         [](ProgramUnderX& o)
         {
             auto IsPanelGone = [](const ScreenPicture& p) { return !IsGameOver(p); };
             for (int i = 0; i < 10; i++)
                 if (o.Tap(kGameOverMenuX, kGameOverMenuY) && o.WaitFor("panel-left-after-song-end", IsPanelGone, 3))
                     return o.WaitFor("menu-after-song-end", IsMenuAgain, 60);
             return false;
         }},
        // Blitz until its clock runs out.
        {"the Blitz shop", TapAt(kBlitzX, kBlitzY), Screen("blitz-shop", IsBlitzShop, 20)},
        {"the Blitz ride", TapAt(kPlayBlitzX, kPlayBlitzY), Screen("blitz-ride", IsRide, 90)},
        {"the Blitz time-out", nullptr, Screen("blitz-time-out", IsGameOver, 240)},
        {"the menu after the Blitz ride", TapMenuOfThePanel, Screen("menu-after-blitz-ride", IsMenuAgain, 30)},
        {"a quit", [](ProgramUnderX& o) { return o.Quit(30); }, nullptr},
        {"the record saved",
         nullptr,
         [&](ProgramUnderX& o)
         {
             sBest = Stored("stage1")(o);
             sCredits = Stored("Credits")(o);
             sGames = Stored("nGamesPlayed")(o);
             // Each level load counts a game: the Classic stage, its restart,
             // the song's two rides and the Blitz ride.
             return sBest != "nil" && sBest != "0" && sCredits != "nil" && sGames == "5" && Stored("nTiltSens")(o) == "2" &&
                    Stored("neontube.xml")(o) != "nil";
         }},
        {"the menu after a second start", [](ProgramUnderX& o) { return o.StartProgram(); },
         Screen("menu-second-start", IsMenuAgain, 60)},
        {"a second quit", [](ProgramUnderX& o) { return o.Quit(30); }, nullptr},
        {"the record kept",
         nullptr,
         [&](ProgramUnderX& o)
         {
             return Stored("stage1")(o) == sBest && Stored("Credits")(o) == sCredits &&
                    Stored("nGamesPlayed")(o) == sGames && Stored("nTiltSens")(o) == sSensitivity;
         }},
    };
    Play(oRun, aSteps);
}
