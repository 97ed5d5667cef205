#include "MainAI/MainAI.h"

int MainAI::onStopParticleMove(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
