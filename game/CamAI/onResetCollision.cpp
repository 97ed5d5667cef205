#include "CamAI/CamAI.h"

int CamAI::onResetCollision(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
