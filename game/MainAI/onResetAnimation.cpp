// The level-end marker shown again and the camera path back to its first key
// frame, for a run played again from the game-over panel.
#include "MainAI/RunEnd.h"

int MainAI::onResetAnimation(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    const QelX::AIVariable hLevelEnd = RunEnd::Tagged("LEVELEND");
    if (hLevelEnd) QelX::object.setVisible(hLevelEnd, true);
    QelX::animation.setPlaybackKeyFrameBegin(oCamHelp(), 0, 2);
    return 0;
}
