#include "MainAI/MainAI.h"

int MainAI::onGameOverFadeAnimations(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
