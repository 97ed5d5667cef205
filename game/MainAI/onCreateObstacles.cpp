#include "MainAI/MainAI.h"

int MainAI::onCreateObstacles(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
