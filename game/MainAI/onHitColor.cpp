#include "MainAI/MainAI.h"

int MainAI::onHitColor(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
