#include "MainAI/MainAI.h"

int MainAI::onPlayBlitzModeAgain(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
