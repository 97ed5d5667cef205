// The way back from a pause, and the run's clocks: the count-down's last step
// starts them, and the settings button comes back with them.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>

using QelX::AIVariable;

int MainAI::onUnPauseGame(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = GameCalls::User();
    GameCalls::Hide(hUser, "Game.GamePausedButton");
    QelX::scene.setPaused(QelX::application.getCurrentUserScene(), false);
    mbIsPaused(false);
    for (const char* p : {"Game.ReadySteadGoGo", "Game.ReadySteadGoGo1"})
        if ((bool)QelX::hud.isActionPaused(hUser, p)) QelX::hud.resumeAction(hUser, p);
    QelX::hud.resumeAllActions(hUser);
    return 0;
}

int MainAI::onSetClocks(int, const AIVariable*, AIVariable*)
{
    bUpdateClocks(true);
    bMenuOn(false);
    bGamePaused(false);
    if (sGameMode() == "songmode")
        sendEvent("iPodPlay");
    else
        postEvent(0.1, "onCycleColors");
    QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
    return 0;
}

int MainAI::onResetClocks(int, const AIVariable*, AIVariable*)
{
    QelX::hud.setComponentActive(GameCalls::Component(GameCalls::User(), "Game.Settings"), true);
    return 0;
}

int MainAI::onShowShip(int, const AIVariable*, AIVariable*)
{
    return 0;
}
