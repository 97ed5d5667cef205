#include "MainAI/MainAI.h"

int MainAI::onResetAnimation(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
