#include "MainAI/MainAI.h"

int MainAI::onGameOver(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
