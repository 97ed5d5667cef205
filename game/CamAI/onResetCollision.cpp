// The ray ahead is armed again after a wall.
#include "CamAI/CamAI.h"

int CamAI::onResetCollision(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    bCheck(true);
    return 0;
}
