#include "MainAI/MainAI.h"

int MainAI::onUseBonus(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
