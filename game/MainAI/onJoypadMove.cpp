#include "MainAI/MainAI.h"

int MainAI::onJoypadMove(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
