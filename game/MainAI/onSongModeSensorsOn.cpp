#include "MainAI/MainAI.h"

int MainAI::onSongModeSensorsOn(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
