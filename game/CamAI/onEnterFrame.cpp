#include "CamAI/CamAI.h"

int CamAI::onEnterFrame(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
