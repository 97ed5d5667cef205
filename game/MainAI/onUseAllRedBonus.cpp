#include "MainAI/MainAI.h"

int MainAI::onUseAllRedBonus(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
