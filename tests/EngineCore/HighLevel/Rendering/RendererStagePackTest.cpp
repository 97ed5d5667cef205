// The first picture of a stage from the pack the build ships: "stage1"
// drawn by the main renderer at 128 x 128 from a camera on the tube's line
// near its far end shows the tube's wall all round a disc of the background
// colour, the far opening; and every stage wears its own song tube under
// one dynamic directional light.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "support/ShippedGameOnGL.h"
#include "support/ShippedPack.h"
#include "support/ShippedTube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace Torvane::EngineCore;

namespace
{

const int kSide = 128;

class RendererStagePackTest : public QelTest::ShippedGameOnGLTest
{
protected:
    RendererStagePackTest() : ShippedGameOnGLTest(kSide, kSide) {}

    Scene* Stage(const char* pName)
    {
        Scene* p = pGame->GetReferencedScene(String(pName));
        EXPECT_NE(nullptr, p);
        if (p && !p->IsLoaded())
        {
            EXPECT_TRUE(p->Load());
        }
        return p;
    }
    static uint32 Pixel(int x, int y)
    {
        unsigned char a[4];
        QelTest::OffscreenGL::ReadPixel(x, y, a);
        return ((uint32)a[0] << 16) | ((uint32)a[1] << 8) | a[2];
    }
    static int Distance(uint32 a, uint32 b)
    {
        int d = 0;
        for (int s = 0; s < 24; s += 8)
            d = std::max(d, std::abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF)));
        return d;
    }
    // The matrix applied to the column (x, y, z, 1): element c x 4 + r is
    // row r, column c.
    static void Apply(const Matrix44& m, const float p[4], float o[4])
    {
        for (int r = 0; r < 4; r++) o[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
    }
    // Where a world point lands on the target, in pixels from its lower left.
    static Vector2 OnScreen(const ObjectCameraAttributes& c, const Vector3& v)
    {
        const float p[4] = {v.x, v.y, v.z, 1.0f};
        float e[4], q[4];
        Apply(c.GetViewMatrix(), p, e);
        Apply(c.GetProjectionMatrix(), e, q);
        return Vector2((q[0] / q[3] + 1.0f) * 0.5f * kSide, (q[1] / q[3] + 1.0f) * 0.5f * kSide);
    }
};

TEST_F(RendererStagePackTest, TheFirstStageShowsItsTubeAllRoundADiscOfTheBackgroundAtItsFarOpening)
{
    Scene* pStage = Stage("stage1");
    ASSERT_NE(nullptr, pStage);
    ASSERT_TRUE(pStage->IsLoaded());
    pStage->SetFogDensity(0.0f);
    Object* pTube = pStage->GetTaggedObject(String("putki"));
    Object* pCamera = pStage->GetActiveCamera();
    ASSERT_TRUE(pTube && pCamera);

    // The tube's far end, where its line runs nearly straight: the last
    // ring stands 400 key frames past the line's last one.
    const float R = QelTest::kShippedTubeRadius;
    QelTest::TubeFrame oEnd, oEye;
    ASSERT_TRUE(QelTest::ShippedTubeFrameAt(*pStage, 800.0f, oEnd));
    ASSERT_TRUE(QelTest::ShippedTubeFrameAt(*pStage, 770.0f, oEye));
    const Vector3 vFar = oEnd.p;

    // On the line 30 units back from the far opening, looking at it.
    pCamera->GetTransform().SetTranslation(oEye.p, Transform::kSpaceGlobal);
    pCamera->GetTransform().Target(vFar, oEye.y, 1.0f, Transform::kSpaceGlobal);
    pCamera->Update(true);
    ASSERT_TRUE(pRenderer->Draw(pStage, true));

    const ObjectCameraAttributes& oCamera =
        *static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    const Vector2 c = OnScreen(oCamera, vFar);
    // The opening's rim, seen square on: any point of it gives the radius.
    const Vector2 e = OnScreen(oCamera, vFar + oEnd.y * R);
    const float r = std::sqrt((e.x - c.x) * (e.x - c.x) + (e.y - c.y) * (e.y - c.y));
    ASSERT_NEAR(kSide / 2.0f, c.x, 0.5f);
    ASSERT_NEAR(kSide / 2.0f, c.y, 0.5f);
    ASSERT_GT(r, 5.0f);
    ASSERT_LT(r, kSide / 2.0f - 2.0f);

    const uint32 iBackground = pStage->GetBackgroundColor().iRGBA >> 8;
    int iInside = 0, iOutside = 0, iWrongInside = 0, iWrongOutside = 0;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
        {
            const float d = std::sqrt((x + 0.5f - c.x) * (x + 0.5f - c.x) + (y + 0.5f - c.y) * (y + 0.5f - c.y));
            const bool bBackground = Distance(Pixel(x, y), iBackground) <= 1;
            if (d < r - 1.0f)
            {
                iInside++;
                if (!bBackground) iWrongInside++;
            }
            else if (d > r + 1.0f)
            {
                iOutside++;
                if (bBackground) iWrongOutside++;
            }
        }
    EXPECT_GT(iInside, 50);
    EXPECT_GT(iOutside, kSide * kSide / 2);
    EXPECT_EQ(0, iWrongInside) << "pixels of the disc that are not the background";
    EXPECT_EQ(0, iWrongOutside) << "pixels outside the disc that show the background";
}

TEST_F(RendererStagePackTest, EachStageWearsItsOwnSongTubeUnderOneDynamicDirectionalLight)
{
    for (int i = 1; i <= 5; i++)
    {
        const std::string sStage = "stage" + std::to_string(i);
        SCOPED_TRACE(sStage);
        Scene* pStage = Stage(sStage.c_str());
        ASSERT_NE(nullptr, pStage);
        const Object* pTube = pStage->GetTaggedObject(String("putki"));
        ASSERT_NE(nullptr, pTube);
        const GFXMeshInstance* pInstance =
            static_cast<const ObjectShapeAttributes*>(pTube->GetAttributes(Object::kTypeShape))->GetMeshInstance();
        ASSERT_TRUE(pInstance && pInstance->GetMaterialCount() > 0);
        const GFXMaterial* pMaterial = pInstance->GetMaterial(0);
        ASSERT_NE(nullptr, pMaterial);
        EXPECT_STREQ(("SongTube" + std::to_string(i)).c_str(), pMaterial->GetName().GetBuffer());
        const uint32 iSeenFromWithin =
            GFXMaterial::kFlagDoubleSided | GFXMaterial::kFlagFog | GFXMaterial::kFlagDynLightingReceiver;
        EXPECT_EQ(iSeenFromWithin, pMaterial->GetMaterialFlags() & iSeenFromWithin);
        EXPECT_TRUE(pMaterial->HasEffectMap0Texture());

        int iLights = 0;
        for (uint32 k = 0; k < pStage->GetObjectCount(); k++)
        {
            const Object* p = pStage->GetObjectAt(k);
            const ObjectLightAttributes* pLight =
                static_cast<const ObjectLightAttributes*>(p->GetAttributes(Object::kTypeLight));
            if (!pLight) continue;
            iLights++;
            EXPECT_EQ(GFXLight::kTypeDirectional, pLight->GetType());
            const uint32 iLive = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
            EXPECT_EQ(iLive, pLight->GetFlags() & iLive);
        }
        EXPECT_EQ(1, iLights);
    }
}

} // namespace
