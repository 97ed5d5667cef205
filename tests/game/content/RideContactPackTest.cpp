// The ride's contacts on the shipped pack's stages: the stage camera, built
// into its rig as the level loading builds it, meets what the generators
// place 45 key frames ahead. A diamond placed on the tube's wall at any roll
// is reached by the camera's sensor 0 in the scene's sensor pass (before the
// sweeping sensor 100) when the player has turned the tube to bring it under
// the camera, and missed from the far side of the tube, where the mines
// beside it stay; every wall and barrier carries sensors of ID 1 that the
// camera's frame ray, cast as the contact model casts it, meets at some
// rolls and not at others, each wall at its own rolls; the level end's
// sensor 200 is met at every roll; and what is placed on the line or the
// wall stands inside the tube.
#include "RidePackSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/ShippedTube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Ride::Stage;

namespace
{

// Where the generators place a piece: the camera's path at this key frame,
// the object path 45 ahead.
const float kPlacedAt = 100.0f;
// The camera's path moves this far a frame (a fast ride at 30 frames a
// second).
const float kFrameStep = 0.5f;
// The contact model's frame ray: its length, the distance under which a hit
// counts, and the IDs it reads.
const float kRayLength = 20.0f;
const float kHitDistance = 2.0f;

class RideContactPackTest : public QelTest::SuitePackTest
{
protected:
    void SetUp() override
    {
        SuitePackTest::SetUp();
        if (HasFatalFailure()) return;
        pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
        ASSERT_NE(nullptr, pGame);
        // The sensor pass queues its events to the current game.
        Kernel::GetInstance()->SetCurrentGame(pGame);
    }
    void TearDown() override
    {
        if (pGame)
        {
            Kernel::GetInstance()->SetCurrentGame(nullptr);
            pGame->UnloadAllReferencedScenes();
            pGame->Release();
        }
        SuitePackTest::TearDown();
    }

    // The first of the camera's sensors that meets a sensor of the object
    // while the camera rides from just before the object path's key frame to
    // past it: 0 or 100, or -1 for none.
    static int FirstContact(Stage& o, const Object& oPiece, uint8 iPieceSensor)
    {
        Scene* p = o.GetScene();
        const uint32 iCamera = o.GetCamera()->GetID();
        for (float f = kPlacedAt + QelTest::Ride::kObjectPathLead - 12.0f;
             f <= kPlacedAt + QelTest::Ride::kObjectPathLead + 12.0f; f += kFrameStep)
        {
            o.MoveCamera(f);
            // A frame of the scene, whose last step is the sensor pass.
            p->RunOneFrame(1.0f / 30.0f, Scene::kForceFrame);
            for (const uint8 iOwn : {(uint8)0, (uint8)100})
            {
                const uint128 iKey = Scene::MakeSensorContactKey(iCamera, iOwn, oPiece.GetID(), iPieceSensor);
                for (uint32 i = 0; i < p->GetSensorContactCount(); i++)
                    if (p->GetSensorContactKeyAt(i) == iKey) return iOwn;
            }
        }
        return -1;
    }

    // Whether the contact model's frame ray, cast from the camera along its
    // view while it rides up to and through the piece, hits the piece's
    // sensors of ID 1 or 2 closer than the distance that counts.
    static bool RayHits(Stage& o, const Object& oPiece)
    {
        const float fAt = kPlacedAt + QelTest::Ride::kObjectPathLead;
        for (float f = fAt - 10.0f; f <= fAt + 3.0f; f += 0.25f)
        {
            o.MoveCamera(f);
            const Transform& t = o.GetCamera()->GetTransform();
            Ray3 oRay;
            oRay.oOrigin = t.GetTranslation(Transform::kSpaceGlobal);
            oRay.oEnd = oRay.oOrigin + t.GetDirection(Transform::kSpaceGlobal) * kRayLength;
            Object* pHit = nullptr;
            float fDistance = 0.0f;
            uint8 iID = 0;
            if (o.GetScene()->GetFirstHitSensorObjectWithIDInRange(oRay, pHit, fDistance, iID, 1, 2) &&
                pHit == &oPiece && fDistance < kHitDistance)
                return true;
        }
        return false;
    }

    Game* pGame = nullptr;
};

TEST_F(RideContactPackTest, ADiamondOnTheWallIsReachedAtEveryRollWhenBroughtUnderTheCamera)
{
    for (int iStage = 1; iStage <= 7; iStage++)
    {
        const std::string sStage = "stage" + std::to_string(iStage);
        SCOPED_TRACE(sStage);
        Stage o(*pGame, sStage);
        ASSERT_TRUE(o.IsReady());
        for (int a = 0; a < 360; a += 15)
        {
            SCOPED_TRACE("roll " + std::to_string(a));
            o.MoveTo(kPlacedAt);
            Object* pDiamond = o.Place("diamondBLUE", Vector3(1, 1, 1), (float)a, true);
            ASSERT_NE(nullptr, pDiamond);
            // The player turns the tube to bring the diamond under the camera.
            o.Steer((float)a);
            EXPECT_EQ(0, FirstContact(o, *pDiamond, 6)) << "collected by sensor 0 before sensor 100 sweeps it";
            // From the far side of the tube it is only swept up.
            o.MoveTo(kPlacedAt);
            o.Steer((float)a + 180.0f);
            EXPECT_EQ(100, FirstContact(o, *pDiamond, 6));
            o.GetScene()->RemoveObject(pDiamond, true);
            o.Steer(0.0f);
        }
    }
}

TEST_F(RideContactPackTest, MinesBesideASongDiamondAreMissedWhileTheDiamondIsTaken)
{
    // Song mode flanks a diamond at roll R with mines at R - 30 and R + 30.
    Stage o(*pGame, "stage3");
    ASSERT_TRUE(o.IsReady());
    for (int r = 0; r < 360; r += 45)
    {
        SCOPED_TRACE("roll " + std::to_string(r));
        o.MoveTo(kPlacedAt);
        Object* pLeft = o.Place("RedStar", Vector3(1, 1, 1), (float)r - 30.0f, true);
        Object* pRight = o.Place("RedStar", Vector3(1, 1, 1), (float)r + 30.0f, true);
        Object* pDiamond = o.Place("diamondGREEN", Vector3(1, 1, 1), (float)r, true);
        ASSERT_TRUE(pLeft && pRight && pDiamond);
        o.Steer((float)r);
        EXPECT_EQ(0, FirstContact(o, *pDiamond, 9));
        for (Object* pMine : {pLeft, pRight})
        {
            o.MoveTo(kPlacedAt);
            EXPECT_EQ(100, FirstContact(o, *pMine, 5)) << "only swept up";
        }
        // Turned onto a mine, the camera meets it.
        o.MoveTo(kPlacedAt);
        o.Steer((float)r + 30.0f);
        EXPECT_EQ(0, FirstContact(o, *pRight, 5));
        for (Object* p : {pLeft, pRight, pDiamond}) o.GetScene()->RemoveObject(p, true);
    }
}

TEST_F(RideContactPackTest, EveryWallAndBarrierLeavesAGapOfItsOwnThatTheCameraPassesAtSomeRolls)
{
    struct Piece
    {
        std::string sModel;
        Vector3 vScale;
    };
    std::vector<Piece> aPieces;
    for (int i = 1; i <= 20; i++) aPieces.push_back({"tron_obs" + std::to_string(i), Vector3(9.5f, 9.5f, 10.0f)});
    for (int i = 0; i <= 5; i++) aPieces.push_back({"barrier" + std::to_string(i), Vector3(9.5f, 9.5f, 1.0f)});

    Stage o(*pGame, "stage2");
    ASSERT_TRUE(o.IsReady());
    std::set<std::string> aWallPatterns;
    for (const Piece& e : aPieces)
    {
        SCOPED_TRACE(e.sModel);
        o.MoveTo(kPlacedAt);
        Object* p = o.Place(e.sModel.c_str(), e.vScale, 0.0f, false);
        ASSERT_NE(nullptr, p);
        const ObjectSensorAttributes* s =
            static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
        ASSERT_TRUE(s && s->GetSensorCount() > 0);
        for (uint32 i = 0; i < s->GetSensorCount(); i++) EXPECT_EQ(1, s->GetSensorIDAt(i)) << "a wall to the ray";
        // Which of the rolls, 15 degrees apart, the ray passes.
        std::string sPattern;
        for (int a = 0; a < 360; a += 15)
        {
            o.Steer((float)a);
            sPattern += RayHits(o, *p) ? '#' : '.';
        }
        o.Steer(0.0f);
        EXPECT_NE(std::string::npos, sPattern.find('.')) << "passed at some roll: " << sPattern;
        EXPECT_NE(std::string::npos, sPattern.find('#')) << "hit at some roll: " << sPattern;
        if (e.sModel.rfind("tron_obs", 0) == 0)
        {
            EXPECT_TRUE(aWallPatterns.insert(sPattern).second) << "a gap another wall leaves: " << sPattern;
        }
        o.GetScene()->RemoveObject(p, true);
    }
}

TEST_F(RideContactPackTest, TheLevelEndIsMetAtEveryRoll)
{
    Stage o(*pGame, "stage6");
    ASSERT_TRUE(o.IsReady());
    o.MoveTo(kPlacedAt);
    Object* p = o.Place("levelEnd", Vector3(5, 5, 1), 37.0f, false);
    ASSERT_NE(nullptr, p);
    const ObjectSensorAttributes* s = static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    ASSERT_TRUE(s && s->GetSensorCount() == 1);
    EXPECT_EQ(200, s->GetSensorIDAt(0));
    for (int a = 0; a < 360; a += 30)
    {
        SCOPED_TRACE("roll " + std::to_string(a));
        o.MoveTo(kPlacedAt);
        o.Steer((float)a);
        EXPECT_EQ(0, FirstContact(o, *p, 200));
        EXPECT_FALSE(RayHits(o, *p)) << "not a wall";
    }
}

TEST_F(RideContactPackTest, WhatIsPlacedOnTheLineOrTheWallStandsInsideTheTube)
{
    const struct
    {
        const char* pModel;
        Vector3 vScale;
        bool bOnWall;
    } aPieces[] = {
        {"hoploop", Vector3(11.5f, 11.5f, 2.0f), false},  {"levelEnd", Vector3(5, 5, 1), false},
        {"diamondYELLOW", Vector3(1, 1, 1), true},        {"RedStar", Vector3(1, 1, 1), true},
        {"BlitzCollectCoin", Vector3(1.25f, 1.25f, 1.25f), true},
    };
    Stage o(*pGame, "stage4");
    ASSERT_TRUE(o.IsReady());
    o.MoveTo(kPlacedAt);
    const float fAt = kPlacedAt + QelTest::Ride::kObjectPathLead;
    for (const auto& e : aPieces)
        for (const float a : {0.0f, 100.0f, 250.0f})
        {
            SCOPED_TRACE(std::string(e.pModel) + " at roll " + std::to_string((int)a));
            Object* p = o.Place(e.pModel, e.vScale, a, e.bOnWall);
            ASSERT_NE(nullptr, p);
            const ObjectShapeAttributes* pShape =
                static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
            ASSERT_TRUE(pShape && pShape->GetMeshInstance() && pShape->GetMeshInstance()->GetMesh());
            const GFXMesh& m = *pShape->GetMeshInstance()->GetMesh();
            float fFarthest = 0.0f;
            for (uint32 k = 0; k < m.GetSubsetCount(); k++)
            {
                const GFXVertexBuffer* v = m.GetSubsetAt(k)->GetVB();
                for (uint32 i = 0; i < v->GetVertexCount(); i++)
                {
                    const float* f = reinterpret_cast<const float*>(
                        v->GetVertexData() + i * v->GetStride() +
                        v->GetComponentOffset(GFXVertexBuffer::kComponentPosition));
                    const Vector3 w = p->GetTransform().GetGlobalMatrix().TransformVector34(Vector3(f[0], f[1], f[2]));
                    fFarthest = std::max(fFarthest, QelTest::ShippedTubeDistance(*o.GetScene(), w, fAt));
                }
            }
            // The tube's flat segments come as close as R cos(pi / 24).
            EXPECT_LT(fFarthest, QelTest::kShippedTubeRadius * std::cos(3.14159265f / 24.0f));
            EXPECT_GT(fFarthest, 0.5f * QelTest::kShippedTubeRadius) << "near the wall, where it is seen";
            o.GetScene()->RemoveObject(p, true);
            o.MoveTo(kPlacedAt);
        }
}

} // namespace
