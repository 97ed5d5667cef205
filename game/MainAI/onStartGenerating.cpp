#include "MainAI/MainAI.h"

int MainAI::onStartGenerating(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
