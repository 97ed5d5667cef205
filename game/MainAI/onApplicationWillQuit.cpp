// Nothing to do when the application stops: every change of the saved
// progress was saved when it was made.
#include "MainAI/MainAI.h"

int MainAI::onApplicationWillQuit(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
