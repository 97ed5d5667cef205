#include "MainAI/MainAI.h"

int MainAI::LoadLevelAudioData_onEnter(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}

int MainAI::LoadLevelAudioData_onLoop(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}

int MainAI::LoadLevelAudioData_onLeave(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
