// Sensor parts in a scene: the frame lists the active objects whose sensor
// part may have an active sensor, for the scene's sensor pass.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"

using namespace Torvane::EngineCore;

namespace
{

using ObjectSensorSceneTest = QelTest::SceneSupport::SceneTest;

TEST_F(ObjectSensorSceneTest, TheFrameListsActiveObjectsWithAnActiveSensor)
{
    AddObject(Object::kTypeSensor, Vector3(0, 0, 0));
    Object* pActive = AddObject(Object::kTypeSensor, Vector3(1, 0, 0));
    Object* pOff = AddObject(Object::kTypeSensor, Vector3(2, 0, 0));
    AddObject(0, Vector3(3, 0, 0));
    uint32 i = 0;
    auto Sensors = [](Object* p)
    { return static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor)); };
    ASSERT_TRUE(Sensors(pActive)->CreateSensor(i));
    ASSERT_TRUE(Sensors(pOff)->CreateSensor(i));
    Sensors(pOff)->SetSensorActiveAt(i, false);

    pScene->RunOneFrame(0.1f, 1);
    ASSERT_EQ(1u, pScene->GetSensorObjectCount());
    EXPECT_EQ(pActive, pScene->GetSensorObjectAt(0));

    // Switched on again it joins the next frame's list; removing its only
    // sensor keeps the object listed, as the part still says it may have an
    // active sensor.
    Sensors(pOff)->SetSensorActiveAt(0, true);
    Sensors(pActive)->DestroySensorAt(0);
    pScene->RunOneFrame(0.1f, 2);
    EXPECT_EQ(2u, pScene->GetSensorObjectCount());
}

} // namespace
