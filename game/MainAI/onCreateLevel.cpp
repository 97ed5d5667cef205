#include "MainAI/MainAI.h"

int MainAI::onCreateLevel(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
