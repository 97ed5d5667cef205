#include "MainAI/MainAI.h"

int MainAI::onHitTimeBonus(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
