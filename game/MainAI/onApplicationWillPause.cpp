// The application loses the foreground: the scene and the HUD's actions stop
// where they are. During a run the pause button shows, so that the run goes
// on only when the player touches it, not as soon as the application is back.
#include "MainAI/MainAI.h"

#include <initializer_list>

int MainAI::onApplicationWillPause(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    const QelX::AIVariable hUser = QelX::application.getCurrentUser();
    QelX::scene.setPaused(QelX::application.getCurrentUserScene(), true);
    mbIsPaused(true);
    // The count-down's own pause lets the run's un-pause resume just these.
    for (const char* p : {"Game.ReadySteadGoGo", "Game.ReadySteadGoGo1"})
        if (QelX::hud.isActionRunning(hUser, p)) QelX::hud.pauseAction(hUser, p);
    QelX::hud.pauseAllActions(hUser);

    const bool bInRun = bMainMenu() != true && BgameOveri() != true &&
                        (bStartGenerating() == true || bStartGeneratingAudioData() == true);
    if (bInRun) QelX::hud.setComponentVisible(QelX::hud.getComponent(hUser, "Game.GamePausedButton"), true);
    return 0;
}
