#include "MainAI/MainAI.h"

int MainAI::onDistanceModeGameOver(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
