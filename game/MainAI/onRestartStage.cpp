// The player's restart from the pause menu: the run in progress torn down
// (pause page, level objects, music, paths) and the reset posted for the next
// frames. Whatever the abandoned run still has on its way (its intro's steps,
// its game over) is marked with a run that is no longer the current one and
// is dropped when it comes.
#include "MainAI/RunEnd.h"

using GameCalls::Component;
using QelX::AIVariable;

int MainAI::onRestartStage(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = getUser();
    nIntroRun(nIntroRun() + 1);

    QelX::hud.destroyTemplateInstance(hUser, "PauseHUD");
    GameCalls::Hide(hUser, "Game.Settings");

    ClearLevel();
    if (sGameMode() == "classic") ParseAudioXml();

    GameCalls::Hide(hUser, "Game.RedBonusTimerTXT");
    const AIVariable hCameraPath = RunEnd::Tagged("cam_helper");
    const AIVariable hObjectPath = RunEnd::Tagged("obj_helper");
    QelX::object.setVisible(RunEnd::Tagged("putki"), false);
    QelX::music.stop(RunEnd::Scene(), 0);
    QelX::animation.setPlaybackSpeed(hCameraPath, 0, 0);
    QelX::animation.setPlaybackSpeed(hObjectPath, 0, 0);

    CreateCollectableTable();
    ResetCollectColors();

    bMoveCamera(false);
    bStartGenerating(false);
    bStartGeneratingAudioData(false);
    bCycleColors(false);
    nBankCombo(1);
    nColorsHit(0);
    bGenerateLevelObject(true);
    RunEnd::GreyBank(*this, hUser);
    bMaxiumSpeed(false);
    nDummyTag(0);
    nSpeed(8);
    nTime(30);
    nDistanceMoved(0);
    nLastPostion(0);
    bShowRemainingTime(true);

    postEvent(0.1f, "onReset");
    bGamePaused(false);

    GameCalls::Hide(hUser, "Game.REDBONUS");
    QelX::hud.setComponentOpacity(Component(hUser, "Game.REDBONUS"), 0);
    RunEnd::StopActions(hUser, {"Game.BlinkRedBonus", "Game.blinkRed", "Game.blinkBlue", "Game.ReadySteadGoGo1",
                                "Game.ReadySteadGoGo"});
    RunEnd::HideAll(hUser, {"Game.timeFREEZE", "Game.timeFREEZE1"});
    return 0;
}
