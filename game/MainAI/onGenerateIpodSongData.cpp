#include "MainAI/MainAI.h"

int MainAI::onGenerateIpodSongData(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
