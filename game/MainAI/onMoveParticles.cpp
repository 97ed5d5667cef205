#include "MainAI/MainAI.h"

int MainAI::onMoveParticles(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
