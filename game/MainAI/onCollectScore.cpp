// The bank cashed into the score (the game's content raises this event).
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

using QelX::AIVariable;

int MainAI::onCollectScore(int, const AIVariable*, AIVariable*)
{
    if (bScoreInBank() != true) return 0;
    nScore(nScore() + nScoreInBank());
    nScoreInBank(0);
    nBankCombo(1);
    QelX::hud.callAction(GameCalls::User(), "Game.collectScore");
    updateScoreInBank();
    return 0;
}
