// The device's tilt steers: the accelerometer's y axis, less its rest
// position, is the ship's steering value, and the player's sensitivity
// setting its gain.
#include "MainAI/MainAI.h"

#include <cmath>

namespace
{
using QelX::AIVariable;

// Below this the tilt is taken as no tilt at all.
const float kDeadZone = 0.001f;
} // namespace

int MainAI::onJoypadMove(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 4) return 0;
    const float y = pArguments[3].GetNumberValue();
    if (!std::isfinite(y)) return 0;
    fLastTilt = y;
    const float d = y - nCenter().GetNumberValue();
    const float b = kDeadZone * y / (QelX::math.abs(y).GetNumberValue() + 0.0001f);
    const float r = d - b;
    if (bFlipControls() == false)
        nRotationFactor(-r);
    else if (bFlipControls() == true)
        nRotationFactor(r);

    const AIVariable nSensitivity = nTiltSensitivity();
    if (nSensitivity == 1)
        nShipTilt(1);
    else if (nSensitivity == 2)
        nShipTilt(1.25f);
    else if (nSensitivity == 3)
        nShipTilt(1.5f);
    else if (nSensitivity == 4)
        nShipTilt(2);
    return 0;
}
