#include "MainAI/MainAI.h"

int MainAI::onCycleColors(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
