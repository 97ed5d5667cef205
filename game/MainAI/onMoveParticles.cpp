// A hit throws the Blitz sparks past the camera: they start in front of it
// and fly forward for a tenth of a second, then drift back.
#include "MainAI/MainAI.h"

namespace
{
const unsigned char kParentSpace = 1;
const float kBurstTime = 0.1f;
} // namespace

int MainAI::onMoveParticles(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    const QelX::AIVariable hParticles = hBlitzParticles();
    if (!hParticles) return 0;
    bMoveParticlesReverse(false);
    QelX::object.setTranslation(hParticles, 0, 0, -3, kParentSpace);
    bMoveParticles(true);
    QelX::sfx.stopAllParticleEmitters(hParticles);
    QelX::sfx.startAllParticleEmitters(hParticles);
    postEvent(kBurstTime, "onStopParticleMove");
    return 0;
}
