#include "MainAI/MainAI.h"

int MainAI::onReset(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
