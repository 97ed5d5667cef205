// The end of the lockout after a hit: the next hit counts again.
#include "MainAI/MainAI.h"

int MainAI::onBlitzCheckAgain(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    bBlitzCheckAgain(true);
    return 0;
}
