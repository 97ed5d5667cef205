// The main menu's ways out: the fade-in into it, the page that closes it and
// the loading screen before a ride, and its two overlay panels (options and
// about), each of which closes the other.
#include "MainAI/MainAI.h"

#include <initializer_list>

using QelX::AIVariable;

int MainAI::onFadeIn(int, const AIVariable*, AIVariable*)
{
    QelX::hud.callAction(QelX::application.getCurrentUser(), "Game.AAfadeIn");
    postEvent(0.1f, "onMainMenu");
    return 0;
}

int MainAI::onMenuAnimation(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1) return 0;
    const AIVariable hUser = QelX::application.getCurrentUser();
    if (pArguments[0] == "gogo")
    {
        QelX::hud.newTemplateInstance(hUser, "MenuCloseAnimation", "MenuCloseAnimation");
        QelX::hud.setComponentContainer(QelX::hud.getComponent(hUser, "MenuCloseAnimation.Page"),
                                        QelX::hud.getComponent(hUser, "Game.GameStartAnimation"));
    }
    else if (pArguments[0] == "nogo")
    {
        QelX::hud.setComponentVisible(QelX::hud.getComponent(hUser, "Game.loading"), true);
        QelX::hud.destroyTemplateInstance(hUser, "MenuCloseAnimation");
    }
    return 0;
}

int MainAI::onShowLoadAnimation(int, const AIVariable*, AIVariable*)
{
    Idle();
    // The ride turns the loading ball while it builds the track.
    bRollLoader(true);
    const AIVariable hUser = QelX::application.getCurrentUser();
    for (const char* p : {"Game.Settings", "Game.GameLogo", "Game.MenuContainer", "Game.TrophiesContainer",
                          "Game.LEVELSELECTION"})
        QelX::hud.setComponentVisible(QelX::hud.getComponent(hUser, p), false);
    return 0;
}

namespace
{
// The two panels and the flags that remember which is open.
struct Panel
{
    const char* pTag;
    AIVariable (MainAI::*pIsOpen)() const;
    void (MainAI::*pSetOpen)(const AIVariable&) const;
};

const Panel kOptionsPanel = {"Game.OptionsContainer", &MainAI::bOptionsMenu, &MainAI::bOptionsMenu};
const Panel kAboutPanel = {"Game.AboutContainer", &MainAI::bAboutMenu, &MainAI::bAboutMenu};

// Opens the panel when it was closed, closes it when it was open; the other
// panel closes either way. A panel opened from a paused ride hides the paused
// notice while it is open and brings it back when it closes.
void TogglePanel(const MainAI& oModel, const Panel& oPanel, const Panel& oOther)
{
    const AIVariable hUser = QelX::application.getCurrentUser();
    const AIVariable hPanel = QelX::hud.getComponent(hUser, oPanel.pTag);
    const AIVariable hOther = QelX::hud.getComponent(hUser, oOther.pTag);
    const AIVariable hPaused = QelX::hud.getComponent(hUser, "Game.gamePausedTxt");
    QelX::hud.setComponentVisible(hPanel, false);
    const bool bPausedShown = (bool)QelX::hud.isComponentVisible(hPaused);
    if ((bool)QelX::hud.isComponentVisible(hOther))
    {
        QelX::hud.setComponentVisible(hOther, false);
        (oModel.*oOther.pSetOpen)(false);
    }
    if ((bool)(oModel.*oPanel.pIsOpen)())
    {
        (oModel.*oPanel.pSetOpen)(false);
        if (!(bool)oModel.bMenuOn()) QelX::hud.setComponentVisible(hPaused, true);
    }
    else
    {
        QelX::hud.setComponentVisible(hPanel, true);
        (oModel.*oPanel.pSetOpen)(true);
        if (bPausedShown) QelX::hud.setComponentVisible(hPaused, false);
    }
}
} // namespace

int MainAI::onOptions(int, const AIVariable*, AIVariable*)
{
    TogglePanel(*this, kOptionsPanel, kAboutPanel);
    return 0;
}

int MainAI::onAboutMenu(int, const AIVariable*, AIVariable*)
{
    sendEvent("onFlurry", "AboutMenu");
    TogglePanel(*this, kAboutPanel, kOptionsPanel);
    return 0;
}
