// After start-up: the main HUD with the menu sounds, the main menu, the
// balance into the model, and the score service's sign-in.
#include "MainAI/MainAI.h"

int MainAI::onGameLoaded(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    const QelX::AIVariable hUser = QelX::application.getCurrentUser();
    QelX::hud.newTemplateInstance(hUser, "Game", "Game");
    QelX::hud.setSoundBank(hUser, "menu");
    sendEvent("onMainMenu");
    nCredits(QelX::application.getCurrentUserEnvironmentVariable("Credits"));
    // Stage 5 is the menu's own scene.
    nStage(5);
    QelX::user.postEvent(hUser, 0, "MainAI", "onInitGameCenter");
    return 0;
}
