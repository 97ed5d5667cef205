// Placing a piece on the track through the bindings, as the ride does it, on
// the object path "obj_helper" of the shipped "stage1": the path's rotation
// read in the scene, the piece turned to it and a quarter turn about Y,
// rolled about its axis, put on the path's position and moved 4 units down
// in its own frame. The piece must stand 4 units from the path, in the
// direction the roll gives about the path's forward (X) axis, worked out
// here from the path's rotation quaternion.
#include "EngineCore/HighLevel/AI/API/ScriptBindingTestSupport.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "support/ShippedPack.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

using ObjectTrackTest = SuitePackTest;

// The columns of a rotation's matrix: X = (1 - s(y² + z²), s(xy - wz),
// s(xz + wy)) and so on, with s = 2 / |q|².
void AxesOf(const Quaternion& q, Vector3& oX, Vector3& oY, Vector3& oZ)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w, s = 2.0 / (x * x + y * y + z * z + w * w);
    oX =
        Vector3((float)(1 - s * (y * y + z * z)), (float)(s * (x * y - w * z)), (float)(s * (x * z + w * y)));
    oY =
        Vector3((float)(s * (x * y + w * z)), (float)(1 - s * (x * x + z * z)), (float)(s * (y * z - w * x)));
    oZ =
        Vector3((float)(s * (x * z - w * y)), (float)(s * (y * z + w * x)), (float)(1 - s * (x * x + y * y)));
}

} // namespace

TEST_F(ObjectTrackTest, APieceOnTheWallStandsFourUnitsFromThePathAtItsRoll)
{
    Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
    ASSERT_NE(nullptr, pGame);
    Scene* pScene = pGame->GetReferencedScene(String("stage1"));
    ASSERT_NE(nullptr, pScene);
    ASSERT_TRUE(pScene->Load());
    Object* pPath = pScene->GetTaggedObject(String("obj_helper"));
    ASSERT_NE(nullptr, pPath);
    AnimController* pAnimation = pPath->GetAnimController();
    ASSERT_NE(nullptr, pAnimation);
    Object* pPiece = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
    {
        ScriptCalls oCalls(pGame);
        // The frames and where the clip puts the path on them.
        const std::pair<float, Vector3> aFrames[] = {
            {0.0f, Vector3(0, 0, 0)}, {100.0f, Vector3(100, 0, 8)}, {300.0f, Vector3(300, 0, -8)}};
        for (const auto& [fFrame, oOnClip] : aFrames)
        {
            // The path stands on the key frame.
            oCalls.Run(
                [&]
                {
                    const ScriptValue o = oCalls.HandleTo(pPath);
                    oCalls.Slot0(Slot::animation_setPlaybackSpeed, {o, ScriptNumber(0), ScriptNumber(0)});
                    oCalls.Slot0(Slot::animation_setPlaybackCursor,
                                 {o, ScriptNumber(0), ScriptNumber(fFrame)});
                });
            pAnimation->RunOneFrame(0.0f, nullptr, true);
            pPath->Update(false);
            const Vector3 oAt = pPath->GetTransform().GetTranslation(Transform::kSpaceGlobal);
            ExpectVectorNear(oOnClip, oAt, 1e-3f, "the path at frame " + std::to_string((int)fFrame));
            Vector3 oForward, oUp, oSide;
            AxesOf(pPath->GetTransform().GetRotation(Transform::kSpaceGlobal), oForward, oUp, oSide);

            for (float fRoll : {0.0f, 90.0f, 215.0f})
            {
                const std::string sWhat =
                    "frame " + std::to_string((int)fFrame) + ", roll " + std::to_string((int)fRoll);
                oCalls.Run(
                    [&]
                    {
                        const ScriptValue oPath = oCalls.HandleTo(pPath), oPiece = oCalls.HandleTo(pPiece);
                        const auto r = oCalls.Slot(Slot::object_getRotation, {oPath, ScriptNumber(0)}, 3);
                        oCalls.Slot0(
                            Slot::object_setRotation,
                            {oPiece, r[0], ScriptNumber(r[1].fNumber - 90.0f), r[2], ScriptNumber(0)});
                        oCalls.Slot0(Slot::object_setRotation, {oPiece, ScriptNumber(0), ScriptNumber(0),
                                                                ScriptNumber(fRoll), ScriptNumber(2)});
                        oCalls.Slot0(Slot::object_matchTranslation, {oPiece, oPath, ScriptNumber(0)});
                        oCalls.Slot0(Slot::object_translate, {oPiece, ScriptNumber(0), ScriptNumber(-4),
                                                              ScriptNumber(0), ScriptNumber(2)});
                        const Vector3 oPlaced =
                            ToVector(oCalls.Slot(Slot::object_getTranslation, {oPiece, ScriptNumber(0)}, 3));

                        // Down the path's Y axis at roll 0, turning toward its Z
                        // axis as the roll grows.
                        const double a = fRoll * M_PI / 180.0;
                        const Vector3 oExpected =
                            oAt + oUp * (float)(-4.0 * std::cos(a)) + oSide * (float)(4.0 * std::sin(a));
                        ExpectVectorNear(oExpected, oPlaced, 1e-3f, sWhat);
                        EXPECT_NEAR(4.0f, (oPlaced - oAt).GetLength(), 1e-3f) << sWhat;
                        EXPECT_NEAR(0.0f, (oPlaced - oAt).Dot(oForward), 1e-3f)
                            << sWhat << ": square to the path";
                        // The piece looks along the path.
                        ExpectVectorNear(
                            oForward,
                            ToVector(oCalls.Slot(Slot::object_getDirection, {oPiece, ScriptNumber(0)}, 3)),
                            1e-3f, sWhat + ", looking along the path");
                    });
            }
        }
    }
    pPiece->Release();
    pGame->UnloadAllReferencedScenes();
    pGame->Release();
}
