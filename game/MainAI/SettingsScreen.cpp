// The settings screen and, opened during a ride, the pause screen: one
// "PauseHUD" instance shown in "Game.PauseMenu". Opening it in a ride freezes
// the ride (the guide and the helper object stop, the sensors sleep, the
// count-down holds); closing it lets the ride go on.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/SettingsImages.h"

#include <initializer_list>
#include <string>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Show;
using GameCalls::Stored;

// Game option 13: the host is told when an edit field wants a keyboard.
const int kOptionVirtualKeyboard = 13;
// Where the game key lies in the player's identifier.
const int kGameKeyStart = 10;
const int kGameKeyLength = 5;
const float kGameKeyTextHeight = 45.0f;
// The colour cycle starts again this long after the screen closes (s).
const float kCycleColorsDelay = 0.1f;

const char* const kCountDowns[] = {"Game.ReadySteadGoGo", "Game.ReadySteadGoGo1"};

bool InSongMode(const MainAI& o)
{
    return o.sGameMode() == "songmode";
}

// The screen pauses a ride rather than a menu.
bool PausesARide(const MainAI& o)
{
    return (bool)o.oCamHelp() && !(bool)o.bMenuOn();
}

void SetRideSpeed(const MainAI& o, const AIVariable& fSpeed)
{
    const AIVariable hHelper = QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "obj_helper");
    QelX::animation.setPlaybackSpeed(o.oCamHelp(), 0, fSpeed);
    QelX::animation.setPlaybackSpeed(hHelper, 0, fSpeed);
}

void Open(MainAI& o)
{
    const AIVariable hUser = o.getUser();
    if (!Component(hUser, "PauseHUD.Page"))
    {
        Show(hUser, "Game.PauseMenu");
        QelX::hud.newTemplateInstance(hUser, "PauseHUD", "PauseHUD");
        QelX::hud.setComponentContainer(Component(hUser, "PauseHUD.Page"), Component(hUser, "Game.PauseMenu"));
        o.ConfigureSettings();
        Hide(hUser, "Game.Settings");
    }
    Hide(hUser, "Game.INGAMEHUD");
    o.bOptionsMenu(false);
    o.bSettingsOnOff(true);

    if (PausesARide(o))
    {
        if (InSongMode(o) && (bool)o.bUpdateClocks())
        {
            o.postEvent(0, "iPodPause");
            o.bPauseIpodGame(true);
        }
        SetRideSpeed(o, 0);
        o.bGamePaused(true);
        o.bMoveCamera(false);
        for (const char* p : kCountDowns)
            if ((bool)QelX::hud.isActionRunning(hUser, p)) QelX::hud.pauseAction(hUser, p);
        QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), false);
    }
    if ((bool)o.bMenuOn()) QelX::hud.callAction(hUser, "Game.FadeLevelSelectionOUT");
}

void Close(MainAI& o)
{
    const AIVariable hUser = o.getUser();
    QelX::hud.destroyTemplateInstance(hUser, "PauseHUD");
    o.bMoveCamera(true);
    Hide(hUser, "Game.PauseMenu");
    o.bSettingsOnOff(false);
    o.bOptionsMenu(false);
    Show(hUser, "Game.GameLogo");

    if (PausesARide(o))
    {
        Show(hUser, "Game.INGAMEHUD");
        Show(hUser, "Game.Settings");
        o.bGamePaused(false);
        Hide(hUser, "Game.GameLogo");
        for (const char* p : kCountDowns)
            if ((bool)QelX::hud.isActionPaused(hUser, p)) QelX::hud.resumeAction(hUser, p);
        QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
        if (InSongMode(o) && (bool)o.bUpdateClocks())
        {
            o.postEvent(0, "iPodPlay");
            o.bPauseIpodGame(false);
        }
    }
    // Also outside a ride: the menu's guide runs at the menu's speed.
    SetRideSpeed(o, o.nSpeed());
    if (!InSongMode(o)) o.postEvent(kCycleColorsDelay, "onCycleColors");
    if ((bool)o.bMenuOn()) QelX::hud.callAction(hUser, "Game.FadeLevelSelectionIN");
}

// The quit and the second button: what they say and do in the menus and in a
// ride.
struct ButtonRole
{
    const char* pQuitLabel;
    const char* pQuitAction;
    const char* pSecondLabel;
    const char* pSecondAction;
    SettingsImages::UV oSecondOffset, oSecondScale;
};
const ButtonRole kInMenus = {"QUIT", "PauseHUD.QuitGame", "CALIBRATE", "PauseHUD.ResetGAMEBUTTON",
                             SettingsImages::kCalibrateOffset, SettingsImages::kCalibrateScale};
const ButtonRole kInRide = {"EXIT", "PauseHUD.QUITinGAME1", "RESTART", "PauseHUD.RestartGame",
                            SettingsImages::kRestartOffset, SettingsImages::kRestartScale};

void SetButtons(const AIVariable& hUser, const ButtonRole& r)
{
    const AIVariable hQuit = Component(hUser, "PauseHUD.ResetGameButton");
    const AIVariable hQuitLabel = Component(hUser, "PauseHUD.quitxt");
    QelX::hud.setComponentVisible(hQuit, true);
    QelX::hud.setComponentVisible(hQuitLabel, true);
    QelX::hud.setLabelText(hQuitLabel, r.pQuitLabel);
    QelX::hud.setButtonOnClickAction(hQuit, QelX::hud.getAction(hUser, r.pQuitAction));

    const AIVariable hSecond = Component(hUser, "PauseHUD.Restart");
    const AIVariable hSecondLabel = Component(hUser, "PauseHUD.Component4");
    QelX::hud.setComponentVisible(hSecond, true);
    QelX::hud.setComponentVisible(hSecondLabel, true);
    QelX::hud.setButtonOnClickAction(hSecond, QelX::hud.getAction(hUser, r.pSecondAction));
    QelX::hud.setLabelText(hSecondLabel, r.pSecondLabel);
    SettingsImages::Set(hSecond, r.oSecondOffset);
    QelX::hud.setComponentBackgroundImageUVScale(hSecond, r.oSecondScale.u, r.oSecondScale.v);
}
} // namespace

int MainAI::onSettingsOnOff(int, const AIVariable*, AIVariable*)
{
    if ((bool)bSettingsOnOff())
        Close(*this);
    else
        Open(*this);
    return 0;
}

void MainAI::ConfigureSettings()
{
    const AIVariable hUser = getUser();
    QelX::hud.setComponentPosition(Component(hUser, "PauseHUD.BUTTONS"), 50, 50);
    SettingsImages::Set(Component(hUser, "PauseHUD.FlipControls"),
                        SettingsImages::FlipControls((bool)bFlipHandleness()));
    SettingsImages::Set(Component(hUser, "PauseHUD.SoundsButton"), SettingsImages::Sound((bool)bSoundOnOff()));
    SettingsImages::SetSensitivity(Component(hUser, "PauseHUD.SensitivityButton"), nTiltSensitivity());
    SettingsImages::Set(Component(hUser, "PauseHUD.MusicsButton"), SettingsImages::Music((bool)bMusicOnOff()));

    // A stored name shorter than three characters is none; a missing one
    // leaves the template's text.
    const AIVariable sName = Stored("PlayerName");
    if (GameCalls::Present(sName))
    {
        const AIVariable hField = Component(hUser, "PauseHUD.PlayerNameTxt");
        const char* pName = sName.GetStringValue();
        if (pName && GameCalls::CharacterCount(pName) > 2)
            QelX::hud.setEditText(hField, sName);
        else
            QelX::hud.setEditText(hField, "enter name");
    }

    if ((bool)bMainMenu())
        SetButtons(hUser, kInMenus);
    else if (Component(hUser, "PauseHUD.ResetGameButton"))
        SetButtons(hUser, kInRide);

    const AIVariable sKey = QelX::string.getSubString(Stored("uniqueID"), kGameKeyStart, kGameKeyLength);
    QelX::log.message("gamekey ", sKey);
    const AIVariable hKey = Component(hUser, "PauseHUD.gamekey");
    QelX::hud.setLabelTextHeight(hKey, kGameKeyTextHeight);
    QelX::hud.setLabelText(hKey, "GAME KEY: " << sKey);
}

// The removal by the quit buttons. The screen counts as closed from here, so
// that the next tap on a settings button opens it again.
int MainAI::onDestroySettingsHUD(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    QelX::hud.destroyTemplateInstance(hUser, "PauseHUD");
    if ((bool)bMenuOn())
        QelX::hud.callAction(hUser, "Game.QUITinGAME");
    else if (InSongMode(*this))
        postEvent(0, "iPodPause");
    Hide(hUser, "Game.PauseMenu");
    bSettingsOnOff(false);
    bOptionsMenu(false);
    return 0;
}

// A number switches the host's keyboard request; a numeric text counts as its
// number, anything else as 0.
int MainAI::onShowVirtualKeyboard(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const float f = iArgumentCount >= 1 ? pArguments[0].GetNumberValue() : 0.0f;
    QelX::application.setOption(kOptionVirtualKeyboard, f);
    return 0;
}
