#include "MainAI/MainAI.h"

int MainAI::onRestartStage(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
