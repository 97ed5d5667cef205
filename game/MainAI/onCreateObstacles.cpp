// The start chain of a level: two speed sensors on the first stretch of the
// camera path, one where the path starts and one where key frame 200 puts
// it, a tenth of a second apart; then the level is ready (onLevelCreated).
//
// The two sensors are tagged: a level set up again in the same scene (a new
// run of the stage) replaces them instead of piling up more of them at the
// same places, each of which would speed the ship up once more.
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;

const unsigned char kGlobalSpace = 0;
const unsigned char kLocalSpace = 2;

// The contact model turns a touch of this sensor ID into a speed-up.
const float kSpeedSensorID = 20.0f;
const float kStartKeyFrame = 2.0f;
const float kSecondSensorKeyFrame = 200.0f;
const float kStepDelay = 0.1f;

const char* const kSpeedSensorTags[2] = {"speedSensor1", "speedSensor2"};

float Number(const AIVariable& v)
{
    return v.GetNumberValue();
}

// A box sensor across the camera path, where the path is now.
void CreateSpeedSensor(const AIVariable& hPath, int iSensor)
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const char* pTag = kSpeedSensorTags[iSensor];
    const AIVariable hOld = QelX::scene.getTaggedObject(hScene, pTag);
    if (hOld) QelX::scene.destroyRuntimeObject(hScene, hOld);

    const AIVariable hSensor = QelX::scene.createRuntimeObject(hScene, "dummy");
    if (!hSensor)
    {
        QelX::log.error("onCreateObstacles: no model 'dummy', the speed sensor is left out");
        return;
    }
    const AIVariable kBox = QelX::sensor[0];
    QelX::sensor.add(hSensor, kBox);
    QelX::sensor.setIDAt(hSensor, 0, kSpeedSensorID);
    QelX::sensor.setBoxSizeAt(hSensor, 0, 20, 20, 2);
    QelX::sensor.setBoxCenterAt(hSensor, 0, 0, 0, 0, kLocalSpace);
    const auto r = QelX::object.getRotation(hPath, kGlobalSpace);
    QelX::object.setRotation(hSensor, r[0], Number(r[1]) - 90.0f, r[2], kGlobalSpace);
    QelX::object.matchTranslation(hSensor, hPath, kGlobalSpace);
    QelX::scene.setRuntimeObjectTag(hScene, hSensor, pTag);
}
} // namespace

int MainAI::onCreateObstacles(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1) return 0;
    const AIVariable& s = pArguments[0];
    if (s == 1)
    {
        nCamPos(kStartKeyFrame);
        CreateSpeedSensor(oCamHelp(), 0);
        postEvent(kStepDelay, "onCreateObstacles", 2);
    }
    else if (s == 2)
    {
        // The frame driver begins the camera path's animation here.
        nCamPos(kSecondSensorKeyFrame);
        postEvent(kStepDelay, "onCreateObstacles", 3);
    }
    else if (s == 3)
    {
        CreateSpeedSensor(oCamHelp(), 1);
        postEvent(kStepDelay, "onLevelCreated");
    }
    return 0;
}
