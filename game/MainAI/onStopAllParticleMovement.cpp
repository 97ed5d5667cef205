#include "MainAI/MainAI.h"

int MainAI::onStopAllParticleMovement(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
