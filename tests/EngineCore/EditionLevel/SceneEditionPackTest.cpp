// The scene editor's pick on the pack the build ships, in the editor's mode:
// from the axis of "stage1"'s tube "putki", the stage's own camera looking
// 30 degrees off the axis picks the tube where its wall is, within the
// chord error of the tube's segments, with the tube's own material.
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionRays.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Torvane::EngineCore;

namespace
{

class SceneEditionPackTest : public QelTest::TextureKernelTest
{
protected:
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }
    void SetUp() override
    {
        TextureKernelTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::SuitePack::Built());
        ASSERT_TRUE(QelTest::SuitePack::Mount());
        pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
        ASSERT_NE(nullptr, pGame);
        ASSERT_TRUE(QEL_ALLOC(pManager, true, 0));
    }
    void TearDown() override
    {
        if (pStage) pStage->SetEditionManager(nullptr);
        Memory::Free(pManager);
        if (pGame)
        {
            pGame->UnloadAllReferencedScenes();
            pGame->Release();
        }
        TextureKernelTest::TearDown();
    }

    Game* pGame = nullptr;
    Scene* pStage = nullptr;
    SceneEditionManager* pManager = nullptr;
};

TEST_F(SceneEditionPackTest, FromTheTubesAxisThePickMeetsItsWallWithinTheChordError)
{
    pStage = pGame->GetReferencedScene(String("stage1"));
    ASSERT_NE(nullptr, pStage);
    ASSERT_TRUE(pStage->Load());
    pManager->SetScene(pStage);
    pStage->SetEditionManager(pManager);
    Object* pTube = pStage->GetTaggedObject(String("putki"));
    Object* pCamera = pStage->GetActiveCamera();
    ASSERT_TRUE(pTube && pCamera);
    ASSERT_NE(nullptr, pTube->GetEditionData()) << "the editor's objects carry edition data";

    // The tube's axis from its mesh's box: the cylinder stands along its
    // own Y, R wide, in 24 segments whose flat walls come as close to the
    // axis as R cos(pi / 24).
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(pTube->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(pShape && pShape->GetMeshInstance() && pShape->GetMeshInstance()->GetMesh());
    const Box& oLocal = pShape->GetMeshInstance()->GetMesh()->GetBoundingBox();
    const float R = oLocal.oMax.x;
    ASSERT_NEAR(5.0f, R, 0.01f);
    const float fInner = R * std::cos(3.14159265f / 24.0f);
    Vector3 vNear(0, oLocal.oMin.y, 0), vFar(0, oLocal.oMax.y, 0);
    pTube->GetTransform().LocalToGlobal(vNear, true, true, true, true);
    pTube->GetTransform().LocalToGlobal(vFar, true, true, true, true);
    const Vector3 vAxis = (vFar - vNear).GetNormalized();
    const Vector3 vAcross = vAxis.Cross(std::fabs(vAxis.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0)).Normalize();
    const Vector3 vSide = vAxis.Cross(vAcross);
    const Vector3 vEye = vNear + (vFar - vNear) * 0.25f;

    // Eight headings round the axis, each 30 degrees off it.
    for (int k = 0; k < 8; k++)
    {
        const float a = (float)k * 0.7853982f + 0.1f;
        const Vector3 vOut = vAcross * std::cos(a) + vSide * std::sin(a);
        const Vector3 vHeading = vAxis * std::cos(0.5235988f) + vOut * std::sin(0.5235988f);
        QelTest::EditionSupport::LookAt(pCamera, vEye, vEye + vHeading * 10.0f);
        const Ray3 oRay = QelTest::EditionSupport::MouseRay(pCamera, 0.0f, 0.0f);
        ASSERT_GT(oRay.GetLength(), 2.0f * R);
        pManager->SetMouseRay(oRay);
        pManager->ComputePickedObject();
        ASSERT_EQ(pTube, pManager->GetPickedObject()) << k;

        // On the wall: between the segments' flats and their corners.
        const Vector3 vHit = pManager->GetPickedPoint();
        const float fAlong = (vHit - vEye).Dot(vAxis);
        const float fOff = ((vHit - vEye) - vAxis * fAlong).GetLength();
        EXPECT_GE(fOff, fInner - 1e-3f) << k;
        EXPECT_LE(fOff, R + 1e-3f) << k;
        // Along the ray, at twice that distance (30 degrees off the axis).
        EXPECT_NEAR(2.0f * fOff, (vHit - vEye).GetLength(), 1e-2f) << k;
        ASSERT_NE(nullptr, pManager->GetPickedMaterial());
        EXPECT_STREQ("SongTube1", pManager->GetPickedMaterial()->GetName().GetBuffer());
    }
}

} // namespace
