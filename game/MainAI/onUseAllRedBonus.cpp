// The red bonus switched on or off: while it is on, "blue" contacts do no
// harm, nor do walls outside the Classic mode.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

using QelX::AIVariable;

int MainAI::onUseAllRedBonus(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable bOn = iArgumentCount > 0 && pArguments ? pArguments[0] : AIVariable();
    // The switch-off of a use that a later one has renewed.
    if (iArgumentCount > 1 && pArguments[1] != nAllRedUses()) return 0;

    bAllRed(bOn == true);
    const AIVariable hUser = GameCalls::User();
    if (bOn == true)
    {
        GameCalls::Show(hUser, "Game.REDBONUS");
        GameCalls::Show(hUser, "Game.RedBonusTimerTXT");
        QelX::hud.callAction(hUser, "Game.RedBonusOn");
        return 0;
    }
    QelX::hud.stopAction(hUser, "Game.RedBonusOn");
    QelX::hud.stopAction(hUser, "Game.BlinkRedBonus");
    GameCalls::Hide(hUser, "Game.REDBONUS");
    GameCalls::Hide(hUser, "Game.RedBonusTimerTXT");
    return 0;
}
