// The steering's centre: twenty samples of the tilt a tenth of a second
// apart, while the pause screen's light blinks; their average is the rest
// position, kept in the player's environment as "calib".
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <cmath>

namespace
{
using QelX::AIVariable;

const int kSamples = 20;
const float kSampleDelay = 0.1f;
} // namespace

int MainAI::onCalibrate(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1 || !pArguments[0].IsNumber()) return 0;
    const float n = pArguments[0].GetNumberValue();
    if (n != std::floor(n) || n < 1 || n > kSamples) return 0;
    const int i = (int)n;
    const AIVariable hLight = GameCalls::Component(GameCalls::User(), "PauseHUD.Component6");

    if (i == 1)
    {
        nCenter(0);
        nCalibrate(0);
    }
    // The sample is the tilt less the steering's small bias (what the
    // steering value would be with no centre and the controls as they
    // are, taken the right way round), so that the centre it gives leaves
    // no steering at rest. It is the last tilt reported: a device held
    // still reports no move, and a steering value computed before step 1
    // would still hold the old centre.
    const float fBias = 0.001f * fLastTilt / (QelX::math.abs(fLastTilt).GetNumberValue() + 0.0001f);
    nCalibrate(nCalibrate().GetNumberValue() + (fLastTilt - fBias));

    if (i < kSamples)
    {
        QelX::hud.setComponentOpacity(hLight, i % 2 ? 127 : 255);
        postEvent(kSampleDelay, "onCalibrate", i + 1);
        return 0;
    }
    nCenter(nCalibrate().GetNumberValue() / kSamples);
    QelX::hud.setComponentOpacity(hLight, 255);
    GameCalls::Store("calib", nCenter());
    QelX::application.saveCurrentUserEnvironmentVariable("calib");
    return 0;
}
