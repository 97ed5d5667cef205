// A song run after a hit: once the hit's pause is over the camera's sensors
// take hits again, the red bonus blinking stops and the beat trails run.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

int MainAI::onSongModeSensorsOn(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    if (!(sGameMode() == "songmode")) return 0;
    const QelX::AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
    if (QelX::sensor.isActiveAt(hCamera, 0) == true) return 0;
    QelX::sensor.setAllActive(hCamera, true);
    QelX::hud.stopAction(getUser(), "Game.BlinkRedBonus");
    GameCalls::Hide(GameCalls::User(), "Game.REDBONUS");
    bPauseTrails(false);
    return 0;
}
