#include "CamAI/CamAI.h"

int CamAI::onSensorCollision(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 0;
}
