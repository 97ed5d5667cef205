// Every frame: a ray ahead of the camera finds the walls it is about to
// touch.
#include "CamAI/CamAI.h"

namespace
{
using QelX::AIVariable;

const AIVariable kGlobalSpace(0);
const float kRayLength = 20.0f;
const float kReach = 2.0f;
const int kWall = 1;
const int kLastObstacleID = 2;
} // namespace

int CamAI::onEnterFrame(int, const AIVariable*, AIVariable*)
{
    // Runs before the bCheck test: the contact sets must turn even while the ray is off, or an old
    // contact would stay remembered and its return would go unreported.
    TurnContactFrame();
    if (bCheck() != true) return 0;

    const AIVariable hSelf = getObject();
    const auto p = QelX::object.getTranslation(hSelf, kGlobalSpace);
    const auto d = QelX::object.getDirection(hSelf, kGlobalSpace);
    const auto hit = QelX::scene.getFirstHitSensorWithIDInRange(QelX::application.getCurrentUserScene(), p[0], p[1],
                                                                p[2], d[0], d[1], d[2], kRayLength, kWall,
                                                                kLastObstacleID);
    const AIVariable hObject = hit[0], nDistance = hit[1], nID = hit[2];
    if (!hObject || !(nDistance < kReach))
    {
        NoWallAhead();
        return 0;
    }
    QelX::object.setVisible(hObject, false);
    // An object with ID 2 is hidden without an event, and the remembered wall stays as it is
    // because IsNewWall is not called for it.
    if (nID == kWall && IsNewWall(hObject))
    {
        QelX::user.sendEvent(QelX::application.getCurrentUser(), "MainAI", "onHitWall", hObject);
        // Cleared before the event, because onResetCollision sets it to true again; clearing it
        // afterwards could leave the ray off.
        bCheck(false);
        sendEvent("onResetCollision");
    }
    return 0;
}
