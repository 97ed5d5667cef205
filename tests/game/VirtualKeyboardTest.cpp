// The on-screen keyboard in the whole program (the game harness), driven by
// the window's mouse as a finger: a touch on the settings screen's name field
// brings it up, a key types on lifting, sliding types the key reached, delete
// held down repeats, the pages switch, the layout follows the system's
// language, and OK hands the name to the main model, which saves it.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using QelTest::GameHarness;
using Torvane::EngineCore::HUDElement;

namespace
{

const int kWidth = 1024;
const int kHeight = 768;
const char* const kModel = "Qel_VirtualKeyboardAndroid";
const char* const kBoard = "Qel_VirtualKeyboardAndroidHorizontal.";

// A point of the keyboard's board (percent across, percent up) in window
// pixels: the board is the bottom 45 % of the screen, the full width.
struct Pixel
{
    int x, y;
};
Pixel OnBoard(float fAcross, float fUp)
{
    return {(int)std::lround(fAcross / 100.0f * kWidth), (int)std::lround(kHeight - fUp / 100.0f * 0.45f * kHeight)};
}

// The keys these tests touch, where the template puts them.
const Pixel kTopRow1 = OnBoard(5, 85);  // q, a on Azerty, 1 on numbers, [ on symbols
const Pixel kTopRow2 = OnBoard(15, 85); // w, z on Azerty
const Pixel kTopRow3 = OnBoard(25, 85); // e
const Pixel kTopRow4 = OnBoard(35, 85); // r
const Pixel kBottomRow1 = OnBoard(22, 39); // z (Querty)
const Pixel kNoKey = OnBoard(0.5f, 62);
const Pixel kShift = OnBoard(9, 39);
const Pixel kDelete = OnBoard(93, 39);
const Pixel kNumbers = OnBoard(10, 16);
const Pixel kSymbols = OnBoard(26, 16);
const Pixel kSpace = OnBoard(52, 16);
const Pixel kOK = OnBoard(88, 16);
// The settings screen's name field, down (where the screen opens) and up
// (above the keyboard).
const Pixel kNameField = {kWidth / 2, (int)(kHeight * 0.15f)};

std::string Text(const GameHarness& oGame, const std::string& sTag)
{
    const HUDElement* p = oGame.Component(sTag.c_str());
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

std::string Name(const GameHarness& oGame)
{
    return Text(oGame, "PauseHUD.PlayerNameTxt");
}

void SetName(const GameHarness& oGame, const char* p)
{
    HUDElement* pField = oGame.Component("PauseHUD.PlayerNameTxt");
    ASSERT_NE(nullptr, pField);
    pField->EditSetText(Torvane::EngineCore::String(p));
}

bool Shown(const GameHarness& oGame, const std::string& sPart)
{
    return oGame.IsVisible((kBoard + sPart).c_str());
}

void Press(GameHarness& oGame, Pixel o)
{
    oGame.MouseMove(o.x, o.y);
    oGame.RunFrames(1);
    oGame.MousePress(o.x, o.y);
    oGame.RunFrames(3);
}

void Release(GameHarness& oGame, Pixel o)
{
    oGame.MouseRelease(o.x, o.y);
    oGame.RunFrames(3);
}

void Tap(GameHarness& oGame, Pixel o)
{
    Press(oGame, o);
    Release(oGame, o);
}

// In the main menu with the settings screen open, the keyboard switched on by
// the screen; then a touch on the name field brings the keyboard up.
bool StartWithTheKeyboardUp(GameHarness& oGame, const char* pLanguage)
{
    GameHarness::Options o;
    o.sLanguage = pLanguage;
    if (!oGame.Start(o)) return false;
    oGame.SendEvent("MainAI", "onSetup");
    if (!oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 10)) return false;
    EXPECT_FALSE(oGame.Boolean(kModel, "bVirtualKeyBoardAndAndroid")) << "dormant until the screen wants it";
    EXPECT_EQ("Vertical", oGame.Text(kModel, "sOriantation"));
    oGame.SendEvent("MainAI", "onSettingsOnOff");
    if (!oGame.RunUntil([&] { return oGame.Boolean(kModel, "bVirtualKeyBoardAndAndroid"); }, 20)) return false;
    oGame.RunFrames(15);
    EXPECT_FALSE(Shown(oGame, "Board"));
    Tap(oGame, kNameField);
    oGame.RunFrames(25);
    return Shown(oGame, "Board");
}

::testing::AssertionResult ShowsPicture(const GameHarness& oGame, const std::string& sTag, float u, float v)
{
    const HUDElement* p = oGame.Component(sTag.c_str());
    if (!p) return ::testing::AssertionFailure() << sTag << " is absent";
    if (std::fabs(p->vBackgroundImageUVOffset.x - u) < 1e-5f && std::fabs(p->vBackgroundImageUVOffset.y - v) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sTag << " shows (" << p->vBackgroundImageUVOffset.x << ", "
                                         << p->vBackgroundImageUVOffset.y << "), not (" << u << ", " << v << ")";
}

} // namespace

// Before anything is touched the keyboard is built, in the language's
// layout, and waits; the screen's opening switches it on; a touch on the name
// field shows it and lifts the field above it.
TEST(GameVirtualKeyboard, TheNameFieldBringsUpTheKeyboardInTheLanguagesLayout)
{
    struct Case
    {
        const char* pLanguage;
        const char* pMode;
        const char* pFirstKey;
        const char* pSecondKey;
    };
    for (const Case& c : {Case{"en_US.UTF-8", "Querty", "q", "w"}, Case{"fr_FR.UTF-8", "Azerty", "a", "z"},
                          Case{"de_DE.UTF-8", "Querty", "q", "w"}})
    {
        SCOPED_TRACE(c.pLanguage);
        GameHarness oGame;
        ASSERT_TRUE(StartWithTheKeyboardUp(oGame, c.pLanguage));
        EXPECT_EQ(c.pMode, oGame.Text(kModel, "sMode"));
        EXPECT_EQ("Horizontal", oGame.Text(kModel, "sOriantation"));
        for (const char* pVariant : {"Qel_VirtualKeyboardAndroidHorizontal.", "Qel_VirtualKeyboardAndroidVertical."})
        {
            const std::string sLetters = std::string(pVariant) + "Container" + c.pMode;
            EXPECT_TRUE(oGame.IsVisible((sLetters + "Min").c_str())) << sLetters;
            EXPECT_FALSE(oGame.IsVisible((sLetters + "Maj").c_str())) << sLetters;
        }
        EXPECT_EQ("PauseHUD.PlayerNameTxt", oGame.Text(kModel, "sTagEditComponent"));
        EXPECT_NEAR(62.0f * 0.02f - 1.0f, oGame.Component("PauseHUD.PlayerNameTxt")->vPosition.y, 1e-3f)
            << "the field stands above the keyboard";

        SetName(oGame, "");
        Tap(oGame, kTopRow1);
        Tap(oGame, kTopRow2);
        EXPECT_EQ(std::string(c.pFirstKey) + c.pSecondKey, Name(oGame));
        // Every action the keyboard called was there to call.
        for (const std::string& s : oGame.Log().Texts('W'))
            EXPECT_EQ(std::string::npos, s.find("Qel_VirtualKeyboardAndroid")) << s;
        oGame.Stop();
    }
}

// A key arms on touching (pressed picture, preview with its text) and types
// once, on lifting.
TEST(GameVirtualKeyboard, ATapTypesTheKeyOnLifting)
{
    GameHarness oGame;
    ASSERT_TRUE(StartWithTheKeyboardUp(oGame, "en_US.UTF-8"));
    // The board is drawn: the key's place no longer shows the screen behind.
    unsigned char aKey[4];
    oGame.ReadPixel(kTopRow3.x, kTopRow3.y, aKey);
    EXPECT_GT(aKey[2], aKey[0] + 20) << "the key's blue: " << (int)aKey[0] << "," << (int)aKey[1] << "," << (int)aKey[2];

    SetName(oGame, "Zo");
    Press(oGame, kTopRow3);
    EXPECT_EQ("Zo", Name(oGame)) << "nothing typed on touching";
    EXPECT_EQ("e", oGame.Text(kModel, "sLetter"));
    EXPECT_TRUE(Shown(oGame, "WorkButton"));
    EXPECT_EQ("e", Text(oGame, std::string(kBoard) + "WorkButton"));
    EXPECT_TRUE(ShowsPicture(oGame, std::string(kBoard) + "Button_QuertyMin3", 0.859f, 0.593f));
    Release(oGame, kTopRow3);
    EXPECT_EQ("Zoe", Name(oGame));
    EXPECT_TRUE(ShowsPicture(oGame, std::string(kBoard) + "Button_QuertyMin3", 0.859f, 0.793f));
    EXPECT_FALSE(Shown(oGame, "WorkButton"));
    oGame.RunFrames(10);
    EXPECT_EQ("Zoe", Name(oGame)) << "typed once";

    Tap(oGame, kSpace);
    EXPECT_EQ("Zoe ", Name(oGame));
}

// Sliding from a key to another types the second; sliding from a key onto
// the board where there is no key still types the key.
TEST(GameVirtualKeyboard, SlidingToAnotherKeyTypesThatKey)
{
    GameHarness oGame;
    ASSERT_TRUE(StartWithTheKeyboardUp(oGame, "en_US.UTF-8"));
    SetName(oGame, "");
    Press(oGame, kTopRow2);
    oGame.MouseMove(kTopRow3.x, kTopRow3.y);
    oGame.RunFrames(3);
    EXPECT_EQ("e", oGame.Text(kModel, "sLetter"));
    EXPECT_TRUE(ShowsPicture(oGame, std::string(kBoard) + "Button_QuertyMin2", 0.859f, 0.793f)) << "w let go";
    EXPECT_TRUE(ShowsPicture(oGame, std::string(kBoard) + "Button_QuertyMin3", 0.859f, 0.593f));
    Release(oGame, kTopRow3);
    EXPECT_EQ("e", Name(oGame));

    Press(oGame, kTopRow4);
    oGame.MouseMove(kNoKey.x, kNoKey.y);
    oGame.RunFrames(3);
    Release(oGame, kNoKey);
    EXPECT_EQ("er", Name(oGame));
}

// A tap on delete removes one character, a whole UTF-8 one; held, it removes
// one after a second, then one every tenth of a second, and one more on
// lifting.
TEST(GameVirtualKeyboard, DeleteRemovesWholeCharactersAndRepeatsWhenHeld)
{
    GameHarness oGame;
    ASSERT_TRUE(StartWithTheKeyboardUp(oGame, "en_US.UTF-8"));
    SetName(oGame, "Zoé");
    Tap(oGame, kDelete);
    EXPECT_EQ("Zo", Name(oGame));
    oGame.RunFrames(40);
    EXPECT_EQ("Zo", Name(oGame)) << "the delayed repeat of a tap does nothing";

    // Held 0.5 s: the lift only. Held 1.17 s: the repeats at 1.0 and 1.1 s,
    // then the lift. Held 1.27 s: one more repeat, at 1.2 s.
    struct Case
    {
        int iFrames; // held, at 30 frames a second
        size_t iDeleted;
    };
    for (const Case& c : {Case{15, 1}, Case{35, 3}, Case{38, 4}})
    {
        SCOPED_TRACE(c.iFrames);
        SetName(oGame, "abcdefghij");
        oGame.MouseMove(kDelete.x, kDelete.y);
        oGame.RunFrames(1);
        oGame.MousePress(kDelete.x, kDelete.y);
        oGame.RunFrames(c.iFrames);
        oGame.MouseRelease(kDelete.x, kDelete.y);
        oGame.RunFrames(40);
        EXPECT_EQ(std::string("abcdefghij").substr(0, 10 - c.iDeleted), Name(oGame));
    }

    // Slid off onto the board where there is no key, delete stays armed and
    // goes on repeating: held 1.27 s in all, as the last row above.
    SetName(oGame, "abcdefghij");
    Press(oGame, kDelete);
    oGame.MouseMove(kNoKey.x, kNoKey.y);
    oGame.RunFrames(35);
    Release(oGame, kNoKey);
    oGame.RunFrames(40);
    EXPECT_EQ("abcdef", Name(oGame));

    SetName(oGame, "");
    Tap(oGame, kDelete);
    EXPECT_EQ("", Name(oGame));
}

// Shift, numbers and symbols switch the pages; the shift key shows its state
// when released, whether lifted or slid off.
TEST(GameVirtualKeyboard, TheShiftNumberAndSymbolKeysSwitchPages)
{
    GameHarness oGame;
    ASSERT_TRUE(StartWithTheKeyboardUp(oGame, "en_US.UTF-8"));
    SetName(oGame, "");
    const std::string sShift = std::string(kBoard) + "ButtonMaj";

    Tap(oGame, kShift);
    EXPECT_TRUE(oGame.Boolean(kModel, "bMaj"));
    EXPECT_TRUE(Shown(oGame, "ContainerQuertyMaj"));
    EXPECT_FALSE(Shown(oGame, "ContainerQuertyMin"));
    EXPECT_TRUE(ShowsPicture(oGame, sShift, 0.013f, 0.395f)) << "released as it was before the lift";
    Tap(oGame, kTopRow1);
    EXPECT_EQ("Q", Name(oGame));

    // Touched while on, then slid onto a letter: the shift key goes back to
    // its lit picture, and the letter types.
    Press(oGame, kShift);
    EXPECT_TRUE(ShowsPicture(oGame, sShift, 0.21f, 0.2f));
    oGame.MouseMove(kBottomRow1.x, kBottomRow1.y);
    oGame.RunFrames(3);
    EXPECT_TRUE(ShowsPicture(oGame, sShift, 0.21f, 0.395f));
    Release(oGame, kBottomRow1);
    EXPECT_EQ("QZ", Name(oGame));
    EXPECT_TRUE(oGame.Boolean(kModel, "bMaj"));

    Tap(oGame, kShift);
    EXPECT_FALSE(oGame.Boolean(kModel, "bMaj"));
    EXPECT_TRUE(Shown(oGame, "ContainerQuertyMin"));
    EXPECT_FALSE(Shown(oGame, "ContainerQuertyMaj"));

    Tap(oGame, kNumbers);
    EXPECT_FALSE(oGame.Boolean(kModel, "bAlpha"));
    EXPECT_TRUE(Shown(oGame, "ContainerNumNoAlt"));
    EXPECT_FALSE(Shown(oGame, "ContainerQuertyMin"));
    Tap(oGame, kTopRow1);
    Tap(oGame, kSymbols);
    EXPECT_TRUE(Shown(oGame, "ContainerNumAlt"));
    EXPECT_FALSE(Shown(oGame, "ContainerNumNoAlt"));
    Tap(oGame, kTopRow1);
    EXPECT_EQ("QZ1[", Name(oGame));
    Tap(oGame, kNumbers);
    EXPECT_TRUE(oGame.Boolean(kModel, "bAlpha"));
    EXPECT_TRUE(Shown(oGame, "ContainerQuertyMin"));
    EXPECT_FALSE(Shown(oGame, "ContainerNumAlt"));
    EXPECT_FALSE(Shown(oGame, "ContainerNumNoAlt"));
}

// OK sends the name to the main model, which keeps and saves it; the
// keyboard goes and the field comes back down.
TEST(GameVirtualKeyboard, OKHandsTheNameToTheGameWhichSavesIt)
{
    GameHarness oGame;
    ASSERT_TRUE(StartWithTheKeyboardUp(oGame, "en_US.UTF-8"));
    SetName(oGame, "Keyboard Kid");
    Tap(oGame, kTopRow1);
    Tap(oGame, kOK);
    oGame.RunFrames(30);
    EXPECT_EQ("Keyboard Kidq", Name(oGame));
    EXPECT_EQ("'Keyboard Kidq'", GameHarness::Describe(oGame.Environment("PlayerName")));
    EXPECT_EQ("'Keyboard Kidq'", oGame.StoredValue("kpsave", "PlayerName"));
    EXPECT_FALSE(Shown(oGame, "Board"));
    EXPECT_NEAR(85.0f * 0.02f - 1.0f, oGame.Component("PauseHUD.PlayerNameTxt")->vPosition.y, 1e-3f);

    // A name too short, even none, is refused: the saved one comes back.
    for (const char* p : {"K", ""})
    {
        Tap(oGame, kNameField);
        oGame.RunFrames(25);
        ASSERT_TRUE(Shown(oGame, "Board"));
        SetName(oGame, p);
        Tap(oGame, kOK);
        oGame.RunFrames(30);
        EXPECT_EQ("Keyboard Kidq", Name(oGame)) << "'" << p << "'";
    }
}
