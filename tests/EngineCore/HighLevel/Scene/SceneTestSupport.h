// A game test with one scene of its own, made by the kernel's scene factory,
// and real objects from the kernel's object factory placed where a test
// wants them.
#pragma once

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

namespace QelTest
{
namespace SceneSupport
{

using namespace Torvane::EngineCore;

class SceneTest : public GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        OneGameTest::SetUp();
        iObjectsBefore = Objects().GetObjectCount();
        pScene = Scenes().GetScene(String("SceneTest"));
        ASSERT_NE(nullptr, pScene);
    }
    void TearDown() override
    {
        if (pScene) pScene->Release();
        pScene = nullptr;
        OneGameTest::TearDown();
    }
    // With the scene gone, the factory holds no object of the test's.
    void CheckLeftovers() override { EXPECT_EQ(iObjectsBefore, Objects().GetObjectCount()); }

    // A new object with the kinds of the mask at the global position; the
    // caller holds the factory's reference.
    static Object* NewObject(uint32 iType, const Vector3& oAt = Vector3(0.0f, 0.0f, 0.0f), uint32 iID = 0)
    {
        Object* p = Objects().CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        if (iID) p->SetID(iID);
        p->GetTransform().SetTranslation(oAt, Transform::kSpaceGlobal);
        p->Update(true);
        return p;
    }

    // An object added to the scene whose membership alone keeps it.
    Object* AddObject(uint32 iType, const Vector3& oAt = Vector3(0.0f, 0.0f, 0.0f))
    {
        Object* p = NewObject(iType, oAt);
        EXPECT_TRUE(pScene->AddObject(p, true));
        p->Release();
        return p;
    }

    // A camera at the position looking down -z with a square view, made the
    // scene's active camera.
    Object* AddCamera(const Vector3& oAt)
    {
        Object* p = AddObject(Object::kTypeCamera, oAt);
        static_cast<ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera))->ComputeMatrices(1.0f, 0.0f);
        pScene->SetActiveCamera(p);
        return p;
    }

    static void MoveTo(Object* p, const Vector3& oAt)
    {
        p->GetTransform().SetTranslation(oAt, Transform::kSpaceGlobal);
        p->Update(true);
    }

    Scene* pScene = nullptr;
    uint32 iObjectsBefore = 0;
};

} // namespace SceneSupport
} // namespace QelTest
