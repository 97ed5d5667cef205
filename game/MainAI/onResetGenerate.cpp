#include "MainAI/MainAI.h"

// A tenth of a second after a Blitz placement the generators may place again.
int MainAI::onResetGenerate(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    bGenerateLevelObject(true);
    return 0;
}
