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
#include "support/ShippedTube.h"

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

    // The tube's line where it runs nearly straight (the path's bends
    // change sides there): the tube lies R round it, in 24 segments whose
    // flat walls come as close to the line as R cos(pi / 24).
    const float R = QelTest::kShippedTubeRadius;
    const float fInner = R * std::cos(3.14159265f / (float)QelTest::kShippedTubeSegments);
    const float fAt = 200.0f;
    QelTest::TubeFrame oLine;
    ASSERT_TRUE(QelTest::ShippedTubeFrameAt(*pStage, fAt, oLine));
    const Vector3 vAxis = oLine.x, vAcross = oLine.y, vSide = oLine.z;
    const Vector3 vEye = oLine.p;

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

        // On the wall: between the segments' flats and their corners, off
        // the line where it passes the hit.
        const Vector3 vHit = pManager->GetPickedPoint();
        const float fOff = QelTest::ShippedTubeDistance(*pStage, vHit, fAt);
        EXPECT_GE(fOff, fInner - 1e-3f) << k;
        EXPECT_LE(fOff, R + 1e-3f) << k;
        // Along the ray, at about twice that distance (30 degrees off the
        // axis; the line bends by a hundredth of a unit over the way).
        EXPECT_NEAR(2.0f * fOff, (vHit - vEye).GetLength(), 3e-2f) << k;
        ASSERT_NE(nullptr, pManager->GetPickedMaterial());
        EXPECT_STREQ("SongTube1", pManager->GetPickedMaterial()->GetName().GetBuffer());
    }
}

} // namespace
