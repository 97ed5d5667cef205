//------------------------------------------------------------------------------
// Where each state of a settings button lies in the pause screen's sprite
// sheet: the offset of the button's background image. The screen's filling
// and the toggles both set them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

namespace SettingsImages
{
struct UV
{
    float u, v;
};

inline UV Sound(bool bOn)
{
    return bOn ? UV{0.0f, 0.8f} : UV{0.211f, 0.8f};
}

inline UV Music(bool bOn)
{
    return bOn ? UV{0.422f, 0.8f} : UV{0.629f, 0.8f};
}

inline UV FlipControls(bool bInverted)
{
    return bInverted ? UV{0.439f, 0.239f} : UV{0.215f, 0.239f};
}

// Tilt sensitivity steps 1 to 4.
const UV kSensitivity[4] = {{0.0f, 0.599f}, {0.211f, 0.599f}, {0.422f, 0.599f}, {0.629f, 0.599f}};

// The second button: calibrate in the menus, restart in a ride.
const UV kCalibrateOffset = {0.828f, 0.604f};
const UV kCalibrateScale = {0.169f, 0.169f};
const UV kRestartOffset = {0.005f, 0.396f};
const UV kRestartScale = {0.2f, 0.2f};

inline void Set(const QelX::AIVariable& hButton, const UV& o)
{
    QelX::hud.setComponentBackgroundImageUVOffset(hButton, o.u, o.v);
}

// The step's index 0 to 3, or -1 for a value that is no step.
inline int SensitivityIndex(const QelX::AIVariable& nStep)
{
    const float f = nStep.GetNumberValue();
    for (int i = 0; i < 4; i++)
        if (f == (float)(i + 1)) return i;
    return -1;
}

// A value that is no step leaves the picture as it is.
inline void SetSensitivity(const QelX::AIVariable& hButton, const QelX::AIVariable& nStep)
{
    const int i = SensitivityIndex(nStep);
    if (i >= 0) Set(hButton, kSensitivity[i]);
}
} // namespace SettingsImages
