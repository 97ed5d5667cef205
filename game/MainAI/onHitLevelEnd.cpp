#include "MainAI/MainAI.h"

int MainAI::onHitLevelEnd(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
