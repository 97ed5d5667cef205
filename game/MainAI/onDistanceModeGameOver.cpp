// The Blitz clock has run out: the ride stops and the game over follows.
#include "MainAI/RunEnd.h"

int MainAI::onDistanceModeGameOver(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    // The time-out is posted a second after the clock ran out; a restart in
    // that second has given the run its time back, and the new run goes on.
    if (nTime().GetNumberValue() > 0.0f)
    {
        QelX::log.message("A time-out that comes after a restart is dropped");
        return 0;
    }
    StopTheRide();
    return 0;
}
