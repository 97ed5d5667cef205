// Another Blitz run straight from the Blitz menu after a game over, with the
// items chosen for it: the paths move, the music starts, the count-down
// plays.
#include "MainAI/RunEnd.h"

using GameCalls::Component;
using QelX::AIVariable;

int MainAI::onPlayBlitzModeAgain(int, const AIVariable*, AIVariable*)
{
    TakeBlitzItems();

    // A new run: its end is a game over of its own.
    BgameOveri(false);

    const AIVariable hUser = getUser();
    nBlitzValue(0);
    Idle();
    bSettingsOnOff(false);
    GameCalls::Hide(hUser, "Game.TrophiesContainer");
    GameCalls::Show(hUser, "Game.PauseMenu");
    RunEnd::SetText(hUser, "Game.timeTxt", "" << QelX::math.roundToNearestInteger(nTime()));
    QelX::hud.callAction(hUser, "Game.aaConnectionStop");
    GameCalls::Hide(hUser, "Game.BlitzMultiplier");
    QelX::hud.callAction(hUser, "Game.FadeOut");

    const AIVariable hCameraPath = oCamHelp();
    const AIVariable hObjectPath = RunEnd::Tagged("obj_helper");
    QelX::animation.setPlaybackSpeed(hCameraPath, 0, nSpeed());
    QelX::animation.setPlaybackSpeed(hObjectPath, 0, nSpeed());
    QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
    bMoveCamera(true);
    QelX::animation.setPlaybackKeyFrameBegin(hCameraPath, 0, 2);
    QelX::animation.setPlaybackKeyFrameBegin(hObjectPath, 0, 2);
    QelX::animation.setPlaybackCursor(hObjectPath, 0, 45);

    sendEvent("onPlayMusics", 0, false);
    bLoopMusic(true);
    QelX::hud.callAction(hUser, "Game.ReadySteadGoGo1");
    bMaxiumSpeed(false);
    CheckLevelSize();
    return 0;
}
