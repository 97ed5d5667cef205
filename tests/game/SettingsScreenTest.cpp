// The settings and pause screen in the whole program (the game harness): what
// opening it from the menu or from a ride shows and freezes, each setting's
// button (variable, saved key, picture, feedback line, the file on disk), the
// player's name by characters, the removal by the quit buttons, and the
// host's keyboard switch.
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using QelTest::GameHarness;
using Torvane::EngineCore::HUDElement;
using Torvane::EngineCore::Object;

namespace
{

// Started, set up and in the main menu.
bool StartInTheMainMenu(GameHarness& oGame)
{
    if (!oGame.Start()) return false;
    oGame.SendEvent("MainAI", "onSetup");
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 10);
}

// Events to MainAI reach their handler two frames after they are sent.
void Send(GameHarness& oGame, const char* pHandler, std::initializer_list<GameHarness::Value> a = {})
{
    oGame.SendEvent("MainAI", pHandler, a);
    oGame.RunFrames(3);
}

bool OpenSettings(GameHarness& oGame)
{
    Send(oGame, "onSettingsOnOff");
    return oGame.Component("PauseHUD.Page") != nullptr && oGame.Boolean("MainAI", "bSettingsOnOff");
}

std::string Text(const GameHarness& oGame, const char* pTag)
{
    const HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

void SetText(const GameHarness& oGame, const char* pTag, const char* pText)
{
    HUDElement* p = oGame.Component(pTag);
    ASSERT_NE(nullptr, p) << pTag;
    p->EditSetText(Torvane::EngineCore::String(pText));
}

// The component's background-image offset equals (u, v).
::testing::AssertionResult ShowsPicture(const GameHarness& oGame, const char* pTag, float u, float v)
{
    const HUDElement* p = oGame.Component(pTag);
    if (!p) return ::testing::AssertionFailure() << pTag << " is absent";
    if (std::fabs(p->vBackgroundImageUVOffset.x - u) < 1e-5f && std::fabs(p->vBackgroundImageUVOffset.y - v) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << pTag << " shows (" << p->vBackgroundImageUVOffset.x << ", "
                                         << p->vBackgroundImageUVOffset.y << "), not (" << u << ", " << v << ")";
}

float LayerSpeed(const Object* p)
{
    if (!p || !p->HasFlags(Object::kFlagHasAnimController)) return -1.0f;
    return p->GetAnimController()->GetPlaybackSpeed(0);
}

std::string Environment(const GameHarness& oGame, const char* pKey)
{
    return GameHarness::Describe(oGame.Environment(pKey));
}

} // namespace

// Opened from the main menu: the page in its host, the menu's buttons, the
// game key; closed: gone, and the menu's guide back at the menu's speed.
TEST(GameSettingsScreen, OpensFromTheMenuFilledFromTheSettingsAndCloses)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"PlayerName", "Zoé Martin"},
                                      {"uniqueID", "0123456789Wq3Zxabcdefghijklmnopq"},
                                      {"bSounds", false},
                                      {"bMusics", true},
                                      {"bFlipControls", true},
                                      {"nTiltSens", 3}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    oGame.RunFrames(10);

    const HUDElement* pPage = oGame.Component("PauseHUD.Page");
    ASSERT_NE(nullptr, pPage);
    EXPECT_EQ(oGame.Component("Game.PauseMenu"), pPage->pParent);
    EXPECT_TRUE(oGame.IsVisible("Game.PauseMenu"));
    EXPECT_FALSE(oGame.IsVisible("Game.Settings"));
    EXPECT_FALSE(oGame.IsVisible("Game.INGAMEHUD"));
    EXPECT_FALSE(oGame.IsVisible("Game.LEVELSELECTION")) << "the menu made way";
    EXPECT_FALSE(oGame.Boolean("MainAI", "bOptionsMenu"));

    EXPECT_TRUE(ShowsPicture(oGame, "PauseHUD.SoundsButton", 0.211f, 0.8f));
    EXPECT_TRUE(ShowsPicture(oGame, "PauseHUD.MusicsButton", 0.422f, 0.8f));
    EXPECT_TRUE(ShowsPicture(oGame, "PauseHUD.FlipControls", 0.439f, 0.239f));
    EXPECT_TRUE(ShowsPicture(oGame, "PauseHUD.SensitivityButton", 0.422f, 0.599f));
    EXPECT_EQ("Zoé Martin", Text(oGame, "PauseHUD.PlayerNameTxt"));

    for (const char* p : {"PauseHUD.ResetGameButton", "PauseHUD.quitxt", "PauseHUD.Restart", "PauseHUD.Component4"})
        EXPECT_TRUE(oGame.IsVisible(p)) << p;
    EXPECT_EQ("QUIT", Text(oGame, "PauseHUD.quitxt"));
    EXPECT_EQ("CALIBRATE", Text(oGame, "PauseHUD.Component4"));
    EXPECT_TRUE(ShowsPicture(oGame, "PauseHUD.Restart", 0.828f, 0.604f));
    EXPECT_NEAR(0.169f, oGame.Component("PauseHUD.Restart")->vBackgroundImageUVScale.x, 1e-5f);
    EXPECT_EQ(oGame.Action("PauseHUD.QuitGame"), oGame.Component("PauseHUD.ResetGameButton")->pPrimaryAction);
    EXPECT_EQ(oGame.Action("PauseHUD.ResetGAMEBUTTON"), oGame.Component("PauseHUD.Restart")->pPrimaryAction);

    EXPECT_EQ("GAME KEY: Wq3Zx", Text(oGame, "PauseHUD.gamekey"));
    EXPECT_NEAR(0.45f, oGame.Component("PauseHUD.gamekey")->fTextHeight, 1e-5f);
    EXPECT_TRUE(oGame.Log().Has('M', "gamekey Wq3Zx"));

    // Closing: the instance goes, the menu comes back.
    oGame.SetVariable("MainAI", "nSpeed", 7);
    Send(oGame, "onSettingsOnOff");
    oGame.RunFrames(5);
    EXPECT_EQ(nullptr, oGame.Component("PauseHUD.Page"));
    EXPECT_FALSE(oGame.IsVisible("Game.PauseMenu"));
    EXPECT_TRUE(oGame.IsVisible("Game.GameLogo"));
    EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bSettingsOnOff"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bMoveCamera"));
    EXPECT_EQ(7.0f, LayerSpeed(oGame.TaggedObject("obj_helper")));
    EXPECT_EQ(7.0f, LayerSpeed(oGame.TaggedObject("cam_helper")));
}

// A stored name of two characters or fewer shows "enter name"; none at all
// leaves the template's text.
TEST(GameSettingsScreen, AShortOrMissingStoredNameIsNotShown)
{
    struct Case
    {
        bool bStored;
        const char* pStored;
        const char* pShown;
    };
    for (const Case& c : {Case{true, "Al", "enter name"}, Case{true, "éé", "enter name"}, Case{true, "Ann", "Ann"},
                          Case{false, "", "Player"}})
    {
        GameHarness oGame;
        if (c.bStored)
            oGame.WriteEnvironment("kpsave", {{"PlayerName", c.pStored}});
        else
            oGame.WriteEnvironment("kpsave", {{"Credits", 5.0f}});
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        ASSERT_TRUE(OpenSettings(oGame));
        EXPECT_EQ(c.pShown, Text(oGame, "PauseHUD.PlayerNameTxt")) << c.pStored;
    }
}

// A second opening while the instance is there reuses it as it is.
TEST(GameSettingsScreen, OpeningAgainReusesTheScreenAsItIs)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    SetText(oGame, "PauseHUD.PlayerNameTxt", "typed, not saved");
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bSettingsOnOff", false));
    ASSERT_TRUE(OpenSettings(oGame));
    EXPECT_EQ("typed, not saved", Text(oGame, "PauseHUD.PlayerNameTxt")) << "neither made nor filled again";
}

// During a ride (a guide set, no menu on screen) the screen freezes the ride
// and closing it lets the ride go on at its speed; the buttons are the
// ride's.
TEST(GameSettingsScreen, DuringARideItFreezesTheRideAndClosingRestoresIt)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMenuOn", false));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMainMenu", false));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "nSpeed", 9));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "sGameMode", "songmode"));
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bUpdateClocks", true));
    ASSERT_NE(nullptr, oGame.Variable("MainAI", "oCamHelp"));
    Torvane::EngineCore::HUDAction* pCountDown = oGame.Action("Game.ReadySteadGoGo");
    ASSERT_NE(nullptr, pCountDown);
    ASSERT_TRUE(oGame.Hud()->CallAction(pCountDown));
    oGame.RunFrames(1);
    ASSERT_TRUE(pCountDown->IsRunning());
    const Object* pHelper = oGame.TaggedObject("obj_helper");
    ASSERT_NE(nullptr, pHelper);
    ASSERT_NE(0.0f, LayerSpeed(pHelper));

    ASSERT_TRUE(OpenSettings(oGame));
    EXPECT_EQ(0.0f, LayerSpeed(pHelper));
    EXPECT_EQ(0.0f, LayerSpeed(oGame.TaggedObject("cam_helper")));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bGamePaused"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMoveCamera"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bPauseIpodGame"));
    EXPECT_TRUE(pCountDown->IsPaused());
    EXPECT_EQ("EXIT", Text(oGame, "PauseHUD.quitxt"));
    EXPECT_EQ("RESTART", Text(oGame, "PauseHUD.Component4"));
    EXPECT_TRUE(ShowsPicture(oGame, "PauseHUD.Restart", 0.005f, 0.396f));
    EXPECT_NEAR(0.2f, oGame.Component("PauseHUD.Restart")->vBackgroundImageUVScale.x, 1e-5f);
    EXPECT_EQ(oGame.Action("PauseHUD.QUITinGAME1"), oGame.Component("PauseHUD.ResetGameButton")->pPrimaryAction);
    EXPECT_EQ(oGame.Action("PauseHUD.RestartGame"), oGame.Component("PauseHUD.Restart")->pPrimaryAction);

    Send(oGame, "onSettingsOnOff");
    EXPECT_EQ(9.0f, LayerSpeed(oGame.TaggedObject("obj_helper")));
    EXPECT_EQ(9.0f, LayerSpeed(oGame.TaggedObject("cam_helper")));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bGamePaused"));
    EXPECT_FALSE(oGame.Boolean("MainAI", "bPauseIpodGame"));
    EXPECT_TRUE(oGame.IsVisible("Game.INGAMEHUD"));
    EXPECT_TRUE(oGame.IsVisible("Game.Settings"));
    EXPECT_FALSE(oGame.IsVisible("Game.GameLogo"));
    EXPECT_FALSE(pCountDown->IsPaused());
    EXPECT_TRUE(pCountDown->IsRunning());
    oGame.Hud()->StopAction(pCountDown, false);
}

// Each toggle, twice: the variable, the saved key in memory and in the file,
// the picture and the feedback line follow.
TEST(GameSettingsScreen, EachToggleFlipsItsVariableKeyAndPictureAndSaves)
{
    struct Case
    {
        const char* pHandler;
        const char* pVariable;
        const char* pKey;
        const char* pButton; // null: no picture
        float aOn[2], aOff[2];
        const char* pOnText;
        const char* pOffText; // null: no feedback
        int iOnRotation, iOffRotation; // game option 12, -1: not checked
    };
    const Case aCases[] = {
        {"onSoundOnOff", "bSoundOnOff", "bSounds", "PauseHUD.SoundsButton", {0.0f, 0.8f}, {0.211f, 0.8f},
         "SOUND ON", "SOUND OFF", -1, -1},
        {"onMusicOnOff", "bMusicOnOff", "bMusics", "PauseHUD.MusicsButton", {0.422f, 0.8f}, {0.629f, 0.8f},
         "MUSIC ON", "MUSIC OFF", -1, -1},
        {"onFlipControls", "bFlipHandleness", "bFlipControls", "PauseHUD.FlipControls", {0.439f, 0.239f},
         {0.215f, 0.239f}, "INVERT CONTROLS ON", "INVERT CONTROLS OFF", -1, -1},
        // Upside down and upright again: the window stays landscape.
        {"onFlipScreen", "bFlipScreen", "bFlipScreen", nullptr, {0, 0}, {0, 0}, nullptr, nullptr, 2, 0},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    for (const Case& c : aCases)
    {
        const bool bFirst = oGame.Boolean("MainAI", c.pVariable);
        for (int iStep = 0; iStep < 2; iStep++)
        {
            const bool bOn = iStep == 0 ? !bFirst : bFirst;
            SCOPED_TRACE(std::string(c.pHandler) + (bOn ? " on" : " off"));
            SetText(oGame, "PauseHUD.PauseTxt", "");
            Send(oGame, c.pHandler);
            EXPECT_EQ(bOn, oGame.Boolean("MainAI", c.pVariable));
            if (std::string(c.pVariable) == "bFlipHandleness")
            {
                EXPECT_EQ(bOn, oGame.Boolean("MainAI", "bFlipControls"));
            }
            const std::string sValue = bOn ? "true" : "false";
            EXPECT_EQ(sValue, Environment(oGame, c.pKey));
            EXPECT_EQ(sValue, oGame.StoredValue("kpsave", c.pKey)) << "the file holds it";
            if (c.pButton)
            {
                const float* a = bOn ? c.aOn : c.aOff;
                EXPECT_TRUE(ShowsPicture(oGame, c.pButton, a[0], a[1]));
            }
            if (c.pOnText)
            {
                EXPECT_EQ(bOn ? c.pOnText : c.pOffText, Text(oGame, "PauseHUD.PauseTxt"));
                ASSERT_NE(nullptr, oGame.Action("PauseHUD.FadeTxtInOUT"));
                EXPECT_TRUE(oGame.Action("PauseHUD.FadeTxtInOUT")->IsRunning());
            }
            if (c.iOnRotation >= 0)
            {
                EXPECT_EQ((Torvane::EngineCore::uint32)(bOn ? c.iOnRotation : c.iOffRotation),
                          oGame.GetGame()->GetOption(12));
            }
        }
    }
}

// Steps 1 to 4 go round; a step out of range (a damaged record, a negative
// step) comes back into it.
TEST(GameSettingsScreen, SensitivityStepsGoRoundWithinOneToFour)
{
    struct Case
    {
        float fFrom, fStep, fTo;
    };
    const Case aCases[] = {{1, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 1, 1}, {3, 3, 1}, {1, -1, 4},
                           {2, -1, 1}, {7, 1, 1}, {0, 1, 1}, {-3, 1, 4}, {2, 0, 2}};
    const float aPictures[4] = {0.0f, 0.211f, 0.422f, 0.629f};
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.fFrom) + " + " + std::to_string(c.fStep));
        oGame.SetVariable("MainAI", "nTiltSensitivity", c.fFrom);
        Send(oGame, "onSensitivity", {c.fStep});
        EXPECT_EQ(c.fTo, oGame.Number("MainAI", "nTiltSensitivity"));
        const int i = (int)c.fTo;
        EXPECT_EQ("TILT SENSITIVITY " + std::to_string(i), Text(oGame, "PauseHUD.PauseTxt"));
        EXPECT_TRUE(ShowsPicture(oGame, "PauseHUD.SensitivityButton", aPictures[i - 1], 0.599f));
        EXPECT_EQ(std::to_string(i), oGame.StoredValue("kpsave", "nTiltSens"));
    }
}

// Names are taken from three characters and cut at fifteen characters, UTF-8
// ones counted as one; a refused name brings back the stored one.
TEST(GameSettingsScreen, ThePlayerNameIsCountedAndCutInCharacters)
{
    std::string sTwentyAccents, sFifteenAccents;
    for (int i = 0; i < 20; i++) sTwentyAccents += "é";
    for (int i = 0; i < 15; i++) sFifteenAccents += "é";
    struct Case
    {
        std::string sTyped, sShown, sStored;
    };
    const std::vector<Case> aCases = {
        {"Al", "Player", "'Player'"},
        {"Bob", "Bob", "'Bob'"},
        {"éé", "Bob", "'Bob'"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", "'ABCDEFGHIJKLMNO'"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO", "'ABCDEFGHIJKLMNO'"},
        {sTwentyAccents, sFifteenAccents, "'" + sFifteenAccents + "'"},
        {"", sFifteenAccents, "'" + sFifteenAccents + "'"},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.sTyped);
        SetText(oGame, "PauseHUD.PlayerNameTxt", c.sTyped.c_str());
        Send(oGame, "onPlayerName");
        EXPECT_EQ(c.sShown, Text(oGame, "PauseHUD.PlayerNameTxt"));
        EXPECT_EQ(c.sStored, Environment(oGame, "PlayerName"));
        EXPECT_EQ(c.sStored, oGame.StoredValue("kpsave", "PlayerName"));
    }
}

TEST(GameSettingsScreen, ARefusedNameWithNoneStoredAsksForOne)
{
    GameHarness oGame;
    oGame.WriteEnvironment("kpsave", {{"Credits", 5.0f}});
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    SetText(oGame, "PauseHUD.PlayerNameTxt", "Al");
    Send(oGame, "onPlayerName");
    EXPECT_EQ("ENTER NAME", Text(oGame, "PauseHUD.PlayerNameTxt"));
    EXPECT_EQ("nil", Environment(oGame, "PlayerName"));
}

// The quit button's removal counts as a close: the next tap on a settings
// button opens the screen again.
TEST(GameSettingsScreen, AfterTheQuitButtonsRemovalTheNextTapOpensTheScreen)
{
    for (const bool bMenu : {true, false})
    {
        SCOPED_TRACE(bMenu ? "in the menus" : "in a ride");
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        if (!bMenu) oGame.SetVariable("MainAI", "bMenuOn", false);
        ASSERT_TRUE(OpenSettings(oGame));
        oGame.SetVariable("MainAI", "bOptionsMenu", true);
        Send(oGame, "onDestroySettingsHUD");
        EXPECT_EQ(nullptr, oGame.Component("PauseHUD.Page"));
        EXPECT_FALSE(oGame.IsVisible("Game.PauseMenu"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bSettingsOnOff"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bOptionsMenu"));
        oGame.RunFrames(10);
        EXPECT_TRUE(OpenSettings(oGame)) << "opened again";
        EXPECT_TRUE(oGame.IsVisible("Game.PauseMenu"));
    }
}

// Option 13 takes the argument as a number: numeric texts count, booleans
// and other texts are 0.
TEST(GameSettingsScreen, TheHostKeyboardSwitchTakesANumber)
{
    struct Case
    {
        GameHarness::Value oArgument;
        unsigned iOption;
    };
    const Case aCases[] = {{1, 1}, {0, 0}, {"1", 1}, {true, 0}, {"yes", 0}, {2, 2}};
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const Case& c : aCases)
    {
        oGame.GetGame()->SetOption(13, 7, true);
        Send(oGame, "onShowVirtualKeyboard", {c.oArgument});
        EXPECT_EQ(c.iOption, oGame.GetGame()->GetOption(13)) << "row " << (&c - aCases);
    }
}

// The quit buttons as the screen wires them: in the menus the screen goes and
// the main menu comes back; in a ride the ride's pause is undone first, and
// the screen does not come back either way.
TEST(GameSettingsScreen, TheQuitButtonsCloseTheScreenForGood)
{
    for (const bool bMenu : {true, false})
    {
        SCOPED_TRACE(bMenu ? "in the menus" : "in a ride");
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        if (!bMenu)
        {
            oGame.SetVariable("MainAI", "bMenuOn", false);
            oGame.SetVariable("MainAI", "bMainMenu", false);
        }
        ASSERT_TRUE(OpenSettings(oGame));
        oGame.RunFrames(15);
        const HUDElement* pQuit = oGame.Component("PauseHUD.ResetGameButton");
        ASSERT_NE(nullptr, pQuit);
        ASSERT_NE(nullptr, pQuit->pPrimaryAction);
        ASSERT_TRUE(oGame.Hud()->CallAction(pQuit->pPrimaryAction));
        oGame.RunFrames(20);
        EXPECT_EQ(nullptr, oGame.Component("PauseHUD.Page"));
        EXPECT_FALSE(oGame.IsVisible("Game.PauseMenu"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bSettingsOnOff"));
        EXPECT_FALSE(oGame.Boolean("MainAI", "bGamePaused"));
        EXPECT_TRUE(oGame.Boolean("MainAI", "bMenuOn")) << "back in the main menu";
        EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION"));
    }
}

// As drawn: the sound button shows its red cross once sound is off, and its
// plain picture again once it is on.
TEST(GameSettingsScreen, TheSoundButtonIsDrawnWithTheSetting)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    oGame.RunFrames(15);
    // The button's centre: 14 % across, 65 % up (the row at 75 % of the
    // button group, which spans 20 % to 80 % up); the cross crosses at 0.71
    // of its width, 0.5 of its height, and the button is 16 % of 60 % of the
    // height wide.
    const float fSide = 0.16f * 0.6f * 768.0f;
    const int x = (int)(0.14f * 1024.0f + 0.21f * fSide), y = (int)(768.0f * 0.35f);
    for (const bool bOn : {false, true})
    {
        Send(oGame, "onSoundOnOff");
        oGame.RunFrames(2);
        ASSERT_EQ(bOn, oGame.Boolean("MainAI", "bSoundOnOff"));
        unsigned char a[4];
        oGame.ReadPixel(x, y, a);
        const std::string sPixel = std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]);
        if (bOn)
            EXPECT_GT(a[2], a[0] + 40) << "blue, no cross: " << sPixel;
        else
            EXPECT_GT(a[0], a[2] + 60) << "the red cross: " << sPixel;
    }
}

// Music off and on stops and plays the scene's music, except in song mode,
// where the song is the player's and only the setting changes.
TEST(GameSettingsScreen, TheMusicButtonLeavesASongAlone)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    ASSERT_TRUE(OpenSettings(oGame));
    Torvane::EngineCore::SceneSoundManager* pMusic = oGame.UserScene()->GetSoundManager();
    ASSERT_NE(nullptr, pMusic);
    ASSERT_GT(pMusic->GetReferencedMusicCount(), 0u);
    const auto* pMenuMusic = pMusic->GetReferencedMusicAt(0);
    ASSERT_TRUE(oGame.Boolean("MainAI", "bMusicOnOff"));

    oGame.SetVariable("MainAI", "sGameMode", "songmode");
    pMusic->SetNextMusic(0, 0.0f, 0.0f);
    oGame.RunFrames(2);
    ASSERT_EQ(pMenuMusic, pMusic->GetCurrentMusic());
    for (const bool bOn : {false, true})
    {
        Send(oGame, "onMusicOnOff");
        oGame.RunFrames(40);
        EXPECT_EQ(bOn, oGame.Boolean("MainAI", "bMusicOnOff"));
        EXPECT_EQ(pMenuMusic, pMusic->GetCurrentMusic()) << "song mode, music " << (bOn ? "on" : "off");
    }

    oGame.SetVariable("MainAI", "sGameMode", "classic");
    for (const bool bOn : {false, true})
    {
        Send(oGame, "onMusicOnOff");
        oGame.RunFrames(40);
        EXPECT_EQ(bOn ? pMenuMusic : nullptr, pMusic->GetCurrentMusic()) << "music " << (bOn ? "on" : "off");
    }
}
