#include "MainAI/MainAI.h"

int MainAI::onStartGeneratingFirstTime(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
