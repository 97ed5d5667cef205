#include "MainAI/MainAI.h"

int MainAI::onLoadLevelAudioData(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
