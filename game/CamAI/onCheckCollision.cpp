// A second look for what lies on the track at the camera, asked for by name.
#include "CamAI/CamAI.h"

namespace
{
using QelX::AIVariable;

const AIVariable kGlobalSpace(0);
const float kRayLength = 50.0f;
const float kReach = 1.0f;
} // namespace

int CamAI::onCheckCollision(int, const AIVariable*, AIVariable*)
{
    const AIVariable hSelf = getObject();
    const auto p = QelX::object.getTranslation(hSelf, kGlobalSpace);
    const auto d = QelX::object.getDirection(hSelf, kGlobalSpace);
    // The ray runs along z alone, against the sign of the direction's z: d[2] = 0.5 gives a ray
    // with z = -0.5. The last two arguments limit the hits to sensor IDs 1 to 20.
    const auto hit = QelX::scene.getFirstHitSensorWithIDInRange(QelX::application.getCurrentUserScene(), p[0], p[1],
                                                                p[2], 0, 0, -d[2].GetNumberValue(), kRayLength, 1,
                                                                20);
    const AIVariable hObject = hit[0], nDistance = hit[1], nID = hit[2];
    // The ray is 50 long, yet a hit counts only below a distance of 1; one at exactly 1 is
    // ignored.
    if (!hObject || !(nDistance < kReach)) return 0;

    // Hiding comes before the ID is looked at, so an object with ID 3, say, disappears without an
    // event to MainAI.
    QelX::object.setVisible(hObject, false);
    const AIVariable hUser = QelX::application.getCurrentUser();
    if (nID == 1)
        QelX::user.sendEvent(hUser, "MainAI", "onHitWall", hObject);
    else if (nID == 2)
        QelX::user.sendEvent(hUser, "MainAI", "onHitTimeBonus");
    else if (nID == 10)
        QelX::user.sendEvent(hUser, "MainAI", "onMoreSpeed");
    else if (nID == 5)
        QelX::user.sendEvent(hUser, "MainAI", "onHitColor", "blue", hObject);
    else if (nID == 6)
        QelX::user.sendEvent(hUser, "MainAI", "onHitColor", "red", hObject);
    return 0;
}
