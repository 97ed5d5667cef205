#include "CamAI/CamAI.h"

int CamAI::onCheckCollision(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
