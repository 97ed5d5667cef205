#include "MainAI/MainAI.h"

// Switches the Blitz track generator on or off (a HUD action calls it by
// name when a run starts again without its intro).
int MainAI::onStartGenerating(int iArgumentCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    bStartGenerating(iArgumentCount >= 1 && pArguments[0].GetBooleanValue());
    return 0;
}
