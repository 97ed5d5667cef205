// Raised by the intro screen's action when it has played: the game proper
// starts in MainAI, and the intro screen goes.
#include "LoadAI/LoadAI.h"

int LoadAI::onContinue(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    QelX::user.sendEvent(getUser(), "MainAI", "onSetup");
    QelX::hud.destroyTemplateInstance(getUser(), "Intro");
    return 0;
}
