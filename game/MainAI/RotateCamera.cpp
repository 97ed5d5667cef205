// The camera rolls round the tube: every frame of a run the mover between
// the camera's path and the camera turns by the steering value. The camera
// hangs from the mover turned a quarter about its up axis, so the mover's
// pitch is the camera's roll about its line of sight.
#include "MainAI/MainAI.h"

#include <cmath>

namespace
{
const QelX::AIVariable kLocalSpace(2);
// Degrees per second for a steering value of 1 at gain 1.
const float kRollRate = 5.0f * 50.0f;
} // namespace

void MainAI::RotateCamera()
{
    if (!oCamHelp() || bMoveCamera() != true) return;
    const QelX::AIVariable nFactor = nRotationFactor(), nTilt = nShipTilt();
    if (nFactor.IsNil() || nTilt.IsNil()) return;
    const float dt = QelX::application.getLastFrameTime().GetNumberValue();
    const float fPitch = nFactor.GetNumberValue() * kRollRate * nTilt.GetNumberValue() * dt;
    if (!std::isfinite(fPitch)) return;
    QelX::object.setRotationYPR(oCamMover(), 0, fPitch, 0, kLocalSpace);
}
