#include "MainAI/MainAI.h"

int MainAI::onCreateLevelEnd(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
