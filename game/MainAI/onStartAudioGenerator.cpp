#include "MainAI/MainAI.h"

int MainAI::onStartAudioGenerator(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
