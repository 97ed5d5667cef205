#include "MainAI/MainAI.h"

// The same switch, at the "GO!" of a run's count-down after its intro.
int MainAI::onStartGeneratingFirstTime(int iArgumentCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    bStartGenerating(iArgumentCount >= 1 && pArguments[0].GetBooleanValue());
    return 0;
}
