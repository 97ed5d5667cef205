#include "MainAI/MainAI.h"

int MainAI::onResetGenerate(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
