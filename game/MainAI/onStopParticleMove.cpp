// The Blitz sparks' burst ends: they drift back for a second.
#include "MainAI/MainAI.h"

int MainAI::onStopParticleMove(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    postEvent(1, "onStopAllParticleMovement");
    bMoveParticles(false);
    bMoveParticlesReverse(true);
    return 0;
}
