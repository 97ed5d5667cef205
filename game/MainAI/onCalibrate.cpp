#include "MainAI/MainAI.h"

int MainAI::onCalibrate(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
