// The intro's camera shake: the frame driver shakes the camera for the given
// seconds. A shake posted by an intro that has since been left is dropped.
#include "MainAI/MainAI.h"

int MainAI::onShakeCamera(int iArgumentCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    if (!IsIntroEventCurrent(iArgumentCount, pArguments, 1))
    {
        DropIntroEvent(iArgumentCount, pArguments, 1);
        return 0;
    }
    nShakeTimer(iArgumentCount > 0 ? QelX::AIVariable(pArguments[0].GetNumberValue()) : QelX::AIVariable(0));
    bCameraShake(true);
    return 0;
}
