// A contact of the camera's sensors with a piece of the track: the camera's
// sensor 0 collects, sensor 100 behind it sweeps up what was passed.
#include "CamAI/CamAI.h"

namespace
{
using QelX::AIVariable;

const unsigned char kGlobalSpace = 0;

const int kCollectingSensor = 0;
const int kSweepingSensor = 100;

const int kLevelEnd = 200;
const int kHideOnly = 300;
const int kSpeedBoost = 20;
const int kTimeBonus = 100;
const int kBlue = 5;

// The collectibles by their sensor ID and the colour the score labels take
// when one is collected.
struct Collectible
{
    // Compared with the other object's sensor ID. The search stops at the first match, so a second
    // row with the same ID would never be reached.
    int iSensor;
    // Sent to MainAI with onHitColor. IDs 6 to 12 share "red" and are told apart by the ID sent
    // along.
    const char* pColour;
    int r, g, b;
};
const Collectible kCollectibles[] = {
    {kBlue, "blue", 125, 125, 125}, {6, "red", 0, 125, 255},  {7, "red", 255, 50, 100},
    {8, "red", 255, 127, 0},        {9, "red", 0, 255, 0},    {10, "red", 255, 125, 0},
    {11, "red", 0, 125, 0},         {12, "red", 125, 125, 125},
};

const int kSoundTimeBonus = 11;
const float kTimeBonusDelay = 0.5f;

void ToMain(const char* pHandler)
{
    QelX::user.sendEvent(QelX::application.getCurrentUser(), "MainAI", pHandler);
}
} // namespace

int CamAI::onSensorCollision(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 3) return 0;
    const AIVariable nOwn = pArguments[0], hOther = pArguments[1], nOtherID = pArguments[2];
    if (!hOther) return 0;
    // IsNewContact also records the contact, so it is called once per event, ahead of both
    // branches. Its key includes nOwn: an object met by sensor 0 and later by sensor 100 makes two
    // contacts, and can be both collected and swept up.
    if (!IsNewContact(nOwn, hOther, nOtherID)) return 0;

    if (nOwn == kCollectingSensor)
    {
        const AIVariable hUser = QelX::application.getCurrentUser();
        const AIVariable hLabel = QelX::hud.getComponent(hUser, "Game.CollectedScore");
        const AIVariable hLabel1 = QelX::hud.getComponent(hUser, "Game.CollectedScore1");
        if (nOtherID == kLevelEnd)
            ToMain("onHitLevelEnd");
        else if (nOtherID == kHideOnly)
            QelX::object.setVisible(hOther, false);
        else if (nOtherID == kSpeedBoost)
            ToMain("onMoreSpeed");
        else if (nOtherID == kTimeBonus)
        {
            // The sound is asked for at once and the bonus follows with a delay of 0.5. Unlike a
            // collectible, the object is not hidden here.
            QelX::user.sendEvent(hUser, "MainAI", "onPlaySound", kSoundTimeBonus, false);
            QelX::user.postEvent(hUser, kTimeBonusDelay, "MainAI", "onHitTimeBonus", hOther);
        }
        else
            for (const Collectible& o : kCollectibles)
            {
                if (nOtherID != o.iSensor) continue;
                QelX::object.setVisible(hOther, false);
                // ID 5 goes out with two arguments and the others with three, so onHitColor is
                // sent in both forms.
                if (o.iSensor == kBlue)
                    QelX::user.sendEvent(hUser, "MainAI", "onHitColor", o.pColour, hOther);
                else
                    QelX::user.sendEvent(hUser, "MainAI", "onHitColor", o.pColour, hOther, nOtherID);
                QelX::hud.setComponentForegroundColor(hLabel, o.r, o.g, o.b, 255);
                QelX::hud.setComponentForegroundColor(hLabel1, o.r, o.g, o.b, 255);
                break;
            }
    }

    // Level end (200) and speed boost (20) stay where they are. Any other ID, such as a missed
    // collectible's 7, is hidden and moved to the global origin.
    if (nOwn == kSweepingSensor && nOtherID != kLevelEnd && nOtherID != kSpeedBoost)
    {
        QelX::object.setVisible(hOther, false);
        QelX::object.setTranslation(hOther, 0, 0, 0, kGlobalSpace);
    }
    return 0;
}
