// The settings screen's reset: sound, music, screen and tilt back to their
// defaults and the best results cleared. Saved at once, so that a reset is
// not lost when the player quits before the next save.
#include "MainAI/MainAI.h"

#include <initializer_list>

int MainAI::onResetGame(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    QelX::application.setCurrentUserEnvironmentName("kpsave");
    QelX::application.setCurrentUserEnvironmentVariable("bSounds", true);
    QelX::application.setCurrentUserEnvironmentVariable("bMusics", true);
    QelX::application.setCurrentUserEnvironmentVariable("bFlipScreen", false);
    QelX::application.setCurrentUserEnvironmentVariable("nTiltSens", 1);
    for (const char* p : {"stage1", "stage2", "stage3", "stage4", "distance"})
        QelX::application.setCurrentUserEnvironmentVariable(p, 0);
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}
