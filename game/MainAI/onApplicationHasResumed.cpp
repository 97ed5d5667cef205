// The application is back: the menus go on at once; a run whose pause button
// shows stays paused until the player touches it.
#include "MainAI/MainAI.h"

int MainAI::onApplicationHasResumed(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    const QelX::AIVariable hUser = QelX::application.getCurrentUser();
    if (QelX::hud.isComponentVisible(QelX::hud.getComponent(hUser, "Game.GamePausedButton"))) return 0;
    QelX::scene.setPaused(QelX::application.getCurrentUserScene(), false);
    mbIsPaused(false);
    QelX::hud.resumeAllActions(hUser);
    return 0;
}
