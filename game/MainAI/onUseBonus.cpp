// The bonuses the game's content raises: five seconds of the red bonus, or
// more speed.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

using QelX::AIVariable;

namespace
{
const float kAllRedLength = 5.0f;
const float kAddedSpeed = 4.0f;
} // namespace

int MainAI::onUseBonus(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable sBonus = iArgumentCount > 0 && pArguments ? pArguments[0] : AIVariable();
    if (sBonus == "allred")
    {
        // Each use is numbered: the switch-off of an earlier use finds a
        // later one and leaves the bonus on until five seconds after it.
        const AIVariable nUse = nAllRedUses() + 1;
        nAllRedUses(nUse);
        sendEvent("onUseAllRedBonus", true);
        postEvent(kAllRedLength, "onUseAllRedBonus", false, nUse);
    }
    else if (sBonus == "addSpeed")
    {
        nSpeed(nSpeed() + kAddedSpeed);
        updateScoreInBank();
    }
    return 0;
}
