#include "MainAI/MainAI.h"

int MainAI::onBlitzCheckAgain(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
