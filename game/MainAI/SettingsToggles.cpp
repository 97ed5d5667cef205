// The settings screen's buttons and the player's name. Each setting lives in a
// model variable, which the ride reads, and in the saved environment, which
// every change writes at once.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/SettingsImages.h"

#include <cmath>
#include <string>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Store;
using GameCalls::Stored;

// Controller kind 5: the object plays sounds.
const int kSoundController = 5;
const float kMusicFade = 1.0f;
// Game option 12, the viewport rotation: 0 none, 2 half a turn. The flip
// turns the picture upside down and back, as start-up does with a saved flip:
// the quarter turns (1 and 3) of a device that stands upright would lay this
// landscape window on its side.
const int kOptionViewportRotation = 12;
const int kRotationNone = 0;
const int kRotationHalfTurn = 2;
const int kSensitivitySteps = 4;
const size_t kNameLeast = 3;
const size_t kNameMost = 15;

// The feedback line shows the text and fades.
void Feedback(const AIVariable& hUser, const AIVariable& hLine, const char* pText)
{
    QelX::hud.setLabelText(hLine, pText);
    QelX::hud.callAction(hUser, "PauseHUD.FadeTxtInOUT");
}

bool InSongMode(const MainAI& o)
{
    return o.sGameMode() == "songmode";
}
} // namespace

int MainAI::onSoundOnOff(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    const AIVariable hButton = Component(hUser, "PauseHUD.SoundsButton");
    const AIVariable hLine = Component(hUser, "PauseHUD.PauseTxt");
    const bool bOn = !(bool)bSoundOnOff();
    Feedback(hUser, hLine, bOn ? "SOUND ON" : "SOUND OFF");
    if (!bOn && (bool)QelX::object.hasController(oCamHelp(), kSoundController)) QelX::sound.stop(oCamHelp(), 0);
    SettingsImages::Set(hButton, SettingsImages::Sound(bOn));
    bSoundOnOff(bOn);
    Store("bSounds", bOn);
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}

// In song mode the song is the player's, and only the setting changes.
int MainAI::onMusicOnOff(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    const AIVariable hLine = Component(hUser, "PauseHUD.PauseTxt");
    const AIVariable hButton = Component(hUser, "PauseHUD.MusicsButton");
    const bool bOn = !(bool)bMusicOnOff();
    Feedback(hUser, hLine, bOn ? "MUSIC ON" : "MUSIC OFF");
    SettingsImages::Set(hButton, SettingsImages::Music(bOn));
    bMusicOnOff(bOn);
    Store("bMusics", bOn);
    if (!InSongMode(*this))
    {
        const AIVariable hScene = QelX::application.getCurrentUserScene();
        if (bOn)
            QelX::music.play(hScene, 0, kMusicFade);
        else
            QelX::music.stop(hScene, kMusicFade);
    }
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}

// Steps 1 to 4, going round both ways; a step that is not a finite number
// leaves the setting where it is.
int MainAI::onSensitivity(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    float fStep = iArgumentCount >= 1 ? pArguments[0].GetNumberValue() : 0.0f;
    if (!std::isfinite(fStep)) fStep = 0.0f;
    float f = nTiltSensitivity().GetNumberValue() + fStep;
    if (!std::isfinite(f) || f > (float)kSensitivitySteps)
        f = 1.0f;
    else if (f < 1.0f)
        f = (float)kSensitivitySteps;
    nTiltSensitivity(f);

    const AIVariable hUser = getUser();
    const int i = SettingsImages::SensitivityIndex(f);
    if (i >= 0)
    {
        const std::string s = "TILT SENSITIVITY " + std::to_string(i + 1);
        Feedback(hUser, Component(hUser, "PauseHUD.PauseTxt"), s.c_str());
        SettingsImages::Set(Component(hUser, "PauseHUD.SensitivityButton"), SettingsImages::kSensitivity[i]);
    }
    Store("nTiltSens", nTiltSensitivity());
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}

int MainAI::onFlipControls(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    const bool bInverted = !(bool)bFlipHandleness();
    Feedback(hUser, Component(hUser, "PauseHUD.PauseTxt"), bInverted ? "INVERT CONTROLS ON" : "INVERT CONTROLS OFF");
    bFlipControls(bInverted);
    bFlipHandleness(bInverted);
    Store("bFlipControls", bInverted);
    SettingsImages::Set(Component(hUser, "PauseHUD.FlipControls"), SettingsImages::FlipControls(bInverted));
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}

int MainAI::onFlipScreen(int, const AIVariable*, AIVariable*)
{
    const bool bFlipped = !(bool)bFlipScreen();
    QelX::application.setOption(kOptionViewportRotation, bFlipped ? kRotationHalfTurn : kRotationNone);
    bFlipScreen(bFlipped);
    Store("bFlipScreen", bFlipped);
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}

// Names are counted in characters, so that a name in any script keeps whole
// characters and as many of them as a plain one.
int MainAI::onPlayerName(int, const AIVariable*, AIVariable*)
{
    const AIVariable hField = Component(getUser(), "PauseHUD.PlayerNameTxt");
    const AIVariable sText = QelX::hud.getEditText(hField);
    const char* pText = sText.IsString() ? sText.GetStringValue() : nullptr;
    if (!pText) return 0;
    if (GameCalls::CharacterCount(pText) >= kNameLeast)
    {
        const std::string sName = GameCalls::FirstCharacters(pText, kNameMost);
        QelX::hud.setEditText(hField, sName.c_str());
        Store("PlayerName", sName.c_str());
        QelX::application.saveCurrentUserEnvironmentVariable("PlayerName");
        return 0;
    }
    const AIVariable sStored = Stored("PlayerName");
    QelX::hud.setEditText(hField, GameCalls::Present(sStored) ? sStored : AIVariable("ENTER NAME"));
    return 0;
}
