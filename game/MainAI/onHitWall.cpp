#include "MainAI/MainAI.h"

int MainAI::onHitWall(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
