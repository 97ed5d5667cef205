#include "MainAI/MainAI.h"

// Kept reachable by name; the track generators start on their own switches,
// so there is nothing left for it to do.
int MainAI::onStartAudioGenerator(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
