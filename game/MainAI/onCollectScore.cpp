#include "MainAI/MainAI.h"

int MainAI::onCollectScore(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
