#include "MainAI/MainAI.h"

int MainAI::onHitEffects(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
