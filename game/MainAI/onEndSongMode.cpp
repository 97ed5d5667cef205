#include "MainAI/MainAI.h"

int MainAI::onEndSongMode(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
