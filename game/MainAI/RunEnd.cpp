// The end of a run: its delayed events tied to the run that posted them, and
// the ride frozen before the game over.
//
// A restart counts the intro on (so that the abandoned run's intro steps are
// dropped) and a reset counts the runs on; an event marked with both counts
// belongs to its run only while neither has moved, so that a game over or a
// panel's fade posted by one run never reaches the next.
#include "MainAI/RunEnd.h"

using QelX::AIVariable;

bool MainAI::IsRunEndEventCurrent(int iArgumentCount, const AIVariable* pArguments, int iFirst) const
{
    // Sent by name without the marks: nothing to check.
    if (iArgumentCount < iFirst + 2) return true;
    return pArguments[iFirst] == nIntroRun() && pArguments[iFirst + 1] == nPlayedGames();
}

void MainAI::PostRunEndEvent(float fDelay, const char* pHandler)
{
    postEvent(fDelay, pHandler, nIntroRun(), nPlayedGames());
}

void MainAI::PostRunEndEvent(float fDelay, const char* pHandler, const AIVariable& v)
{
    postEvent(fDelay, pHandler, v, nIntroRun(), nPlayedGames());
}

namespace
{
void DestroyAll(const AIVariable& hScene, const AIVariable& hTable)
{
    const float fSize = QelX::table.getSize(hTable).GetNumberValue();
    for (float i = 1.0f; i <= fSize; i += 1.0f)
    {
        const AIVariable o = QelX::table.getAt(hTable, i - 1.0f);
        if (o) QelX::scene.destroyRuntimeObject(hScene, o);
    }
}
} // namespace

void MainAI::StopTheRide()
{
    const AIVariable hUser = GameCalls::User();
    PostRunEndEvent(1.0f, "onGameOver");

    const AIVariable hPanel = GameCalls::Component(hUser, "Game.gameOver");
    QelX::hud.setComponentVisible(hPanel, true);
    QelX::hud.setComponentOpacity(hPanel, 0);

    const AIVariable hCameraPath = RunEnd::Tagged("cam_helper");
    if ((bool)QelX::object.hasController(hCameraPath, RunEnd::kSoundController)) QelX::sound.stop(hCameraPath, 0);
    QelX::animation.setPlaybackSpeed(hCameraPath, 0, 0);
    QelX::animation.setPlaybackSpeed(RunEnd::Tagged("obj_helper"), 0, 0);

    RunEnd::RestartAction(hUser, "Game.ShowGameOver");

    const AIVariable hScene = RunEnd::Scene();
    DestroyAll(hScene, tZephronModeObj());
    DestroyAll(hScene, tLevelObjects());
    QelX::table.empty(tLevelObjects());
    QelX::table.empty(tZephronModeObj());
    QelX::table.empty(tDummys());
    bMoveCamera(false);
}
