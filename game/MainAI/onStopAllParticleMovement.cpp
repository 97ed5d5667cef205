// The Blitz sparks come to rest.
#include "MainAI/MainAI.h"

int MainAI::onStopAllParticleMovement(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    bMoveParticles(false);
    bMoveParticlesReverse(false);
    return 0;
}
