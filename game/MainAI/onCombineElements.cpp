#include "MainAI/MainAI.h"

// Merges the pieces waiting in the merge tables (reachable by name).
int MainAI::onCombineElements(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    CombineElements();
    return 0;
}
