#include "MainAI/MainAI.h"

int MainAI::onShakeCamera(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
