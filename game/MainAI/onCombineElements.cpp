#include "MainAI/MainAI.h"

int MainAI::onCombineElements(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
