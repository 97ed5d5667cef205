// The speed steps of a Classic stage: each speed sensor the ship passes
// raises the speed, at most once in two seconds, and moves the object path
// ahead of the camera by a distance that grows with the speed, in step with
// the stage's tempo. With them the small handlers the content's events
// raise to re-arm the run's sensors and its looping music.
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;

const float kSpeedStepsGap = 2.0f;
const float kMostClassicSpeed = 28.0f;

// The Classic stages' tempos, beats per minute; 0 for a stage without one.
float StageTempo(float fStage)
{
    if (fStage == 1.0f) return 126.0f;
    if (fStage == 2.0f) return 135.0f;
    if (fStage == 3.0f) return 124.0f;
    if (fStage == 4.0f) return 164.0f;
    return 0.0f;
}
} // namespace

int MainAI::onMoreSpeed(int, const AIVariable*, AIVariable*)
{
    if (bMoveCamera() != true || bMenuOn() != false || bGamePaused() != false || bAddMoreSpeed() != true ||
        sGameMode() != "classic")
        return 0;

    float fSpeed = nSpeed().GetNumberValue();
    fSpeed += fSpeed < 15.0f ? 1.0f : 2.0f;
    bAddMoreSpeed(false);
    if (fSpeed > kMostClassicSpeed) fSpeed = kMostClassicSpeed;
    nSpeed(fSpeed);

    const AIVariable hCamPath = oCamHelp();
    QelX::animation.setPlaybackSpeed(hCamPath, 0, fSpeed);
    const float fCursor = QelX::animation.getPlaybackCursor(hCamPath, 0).GetNumberValue();
    // Only the four Classic stages have a tempo to keep the object path in
    // step with; without one the path keeps its place.
    const float fTempo = StageTempo(nStage().GetNumberValue());
    if (fTempo > 0.0f)
    {
        const AIVariable hObjectPath =
            QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "obj_helper");
        QelX::animation.setPlaybackCursor(hObjectPath, 0, fCursor + fSpeed * (60.0f / fTempo / 4.0f) * 16.0f * 2.0f);
        QelX::animation.setPlaybackSpeed(hObjectPath, 0, fSpeed);
    }
    postEvent(kSpeedStepsGap, "onResetMoreSpeed");
    return 0;
}

int MainAI::onResetMoreSpeed(int, const AIVariable*, AIVariable*)
{
    bAddMoreSpeed(true);
    return 0;
}

int MainAI::onResetSensor(int, const AIVariable*, AIVariable*)
{
    QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
    return 0;
}

int MainAI::onResetLoopMusic(int, const AIVariable*, AIVariable*)
{
    bLoopMusic(true);
    bFirstLoop(false);
    return 0;
}
