// The ship has reached the level's end: the stage is cleared, the ride
// stops and the game over follows.
#include "MainAI/RunEnd.h"

void MainAI::EndSongMode()
{
    const QelX::AIVariable hUser = GameCalls::User();
    RunEnd::RestartAction(hUser, "Game.ShowGameOver");
    bMoveCamera(false);
    RunEnd::SetText(hUser, "Game.gameoverText", "STAGE CLEAR");
    StopTheRide();
}

int MainAI::onEndSongMode(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    EndSongMode();
    return 0;
}
