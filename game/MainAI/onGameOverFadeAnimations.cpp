// The game-over panel's parts fading in, one step at a time; the song mode's
// panel has no such steps.
#include "MainAI/RunEnd.h"

namespace
{
const char* const kSteps[] = {"Game.FadeAllTimeTop50In", "Game.FadeCreditsIn", "Game.FadeWeeksTopIn",
                              "Game.aaConnection"};
}

int MainAI::onGameOverFadeAnimations(int iArgumentCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    if (!IsRunEndEventCurrent(iArgumentCount, pArguments, 1)) return 0;
    if (sGameMode() == "songmode") return 0;
    const QelX::AIVariable nStep = iArgumentCount > 0 ? pArguments[0] : QelX::AIVariable();
    for (int i = 1; i <= 4; i++)
        if (nStep == i) QelX::hud.callAction(getUser(), kSteps[i - 1]);
    return 0;
}
