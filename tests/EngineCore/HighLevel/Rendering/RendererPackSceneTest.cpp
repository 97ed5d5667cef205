// Scenes of the pack the build ships, drawn by the camera pass in the
// offscreen ES 1.1 context: the menu under its sky box of the "Sky"
// gradient (its tube hidden), and stage 1's tube fading into its fog.
#include "EngineCore/HighLevel/Rendering/PackCameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "support/ShippedTube.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Channels;
using QelTest::Near;
using QelTest::ReadRGB;
using QelTest::RGB;

namespace
{

class RendererPackSceneTest : public QelTest::PackCameraPassTest
{
protected:
    // The camera turned by the angles in degrees about X, Y and Z.
    static void Turn(Object* pCam, float x, float y, float z)
    {
        Quaternion q;
        q.SetAngles(x * Math::kDegreesToRadians, y * Math::kDegreesToRadians, z * Math::kDegreesToRadians);
        pCam->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    }
};

TEST_F(RendererPackSceneTest, TheMenuIsDrawnUnderItsSkyBoxOfTheSkyGradient)
{
    Scene* pMenu = LoadScene("menu");
    ASSERT_NE(nullptr, pMenu);
    Object* pCam = pMenu->GetActiveCamera();
    ASSERT_NE(nullptr, pCam);
    // The menu rides inside a tube too: hidden, it leaves the sky in view.
    Object* pTube = pMenu->GetTaggedObject(String("putki"));
    ASSERT_NE(nullptr, pTube);
    pTube->RemoveFlags(Object::kFlagVisible);
    const char* aNames[6] = {"Sky", "Sky", "SkyTop", "SkyBottom", "Sky", "Sky"};
    for (uint32 i = 0; i < 6; i++)
    {
        GFXTexture* p = pMenu->GetSkyBoxTexture((SceneRenderSettings::SkyBoxFace)i);
        ASSERT_NE(nullptr, p) << "face " << i;
        EXPECT_STREQ(aNames[i], p->GetName().GetBuffer());
        // A JPEG is decoded in the background.
        for (int iWait = 0; iWait < 500 && !p->FinishLoading(); iWait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(0u, p->iHandle) << aNames[i] << " is on the device";
    }

    // Straight up, the top's colour; straight down, the bottom's; level,
    // the gradient's middle between them, paler above than below.
    struct Case
    {
        const char* pWhat;
        float x, y;
        RGB aColour;
        int iTolerance;
    };
    const Case aCases[] = {
        {"up", -90, 0, RGB{0xC8, 0xE6, 0xFF}, 3},
        {"down", 90, 0, RGB{0x28, 0x5A, 0xC8}, 3},
        {"ahead", 0, 0, RGB{0x78, 0xA0, 0xE4}, 12},
        {"right", 0, 90, RGB{0x78, 0xA0, 0xE4}, 12},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Turn(pCam, c.x, c.y, 0.0f);
        Frame(pMenu);
        EXPECT_TRUE(Near(c.aColour, ReadRGB(32, 32), c.iTolerance));
        if (c.x == 0.0f)
        {
            const RGB aAbove = ReadRGB(32, 56), aBelow = ReadRGB(32, 8);
            EXPECT_GT(aAbove[0], aBelow[0]);
            EXPECT_GT(aAbove[1], aBelow[1]);
        }
    }
}

TEST_F(RendererPackSceneTest, Stage1sTubeFadesIntoItsFogByTheFogFormula)
{
    Scene* pStage = LoadScene("stage1");
    ASSERT_NE(nullptr, pStage);
    Object* pCam = pStage->GetActiveCamera();
    ASSERT_NE(nullptr, pCam);
    const float fDensity = pStage->GetFogDensity();
    ASSERT_LT(0.0f, fDensity);
    ASSERT_NE(0, pStage->GetFogFlags() & 0x01) << "distance fog";
    const RGB aFog = Channels(pStage->GetFogColor().iRGBA >> 8);

    // Inside the tube on its line where the line runs nearly straight (its
    // bends change sides there), looking along it as the ride does: the
    // middle row shows the tube's wall from the far end at the centre
    // outward, nearer and nearer.
    QelTest::TubeFrame oLine;
    ASSERT_TRUE(QelTest::ShippedTubeFrameAt(*pStage, 0.0f, oLine));
    pCam->GetTransform().SetTranslation(oLine.p, Transform::kSpaceGlobal);
    pCam->GetTransform().Target(oLine.p + oLine.x, oLine.y, 1.0f, Transform::kSpaceGlobal);

    // The frame with its fog, then without, along the middle row.
    auto Row = [&]
    {
        Frame(pStage);
        std::vector<RGB> a;
        for (int x = 0; x < 64; x++) a.push_back(ReadRGB(x, 32));
        return a;
    };
    const std::vector<RGB> aFogged = Row();
    pStage->SetFogDensity(0.0f);
    const std::vector<RGB> aPlain = Row();

    // The pixel x of the middle row sees the wall of radius 5 at the depth
    // where its ray meets it; within 11 units the line leaves its tangent by
    // less than 0.02.
    const float fTan = std::tan(Camera(pCam).fFieldOfView);
    for (int x = 42; x < 64; x += 4)
    {
        SCOPED_TRACE(x);
        const float u = (x + 0.5f - 32.0f) / 32.0f, v = 0.5f / 32.0f;
        const float fDepth = QelTest::kShippedTubeRadius / (fTan * std::sqrt(u * u + v * v));
        const float f = std::exp(-fDensity * fDepth);
        RGB aExpected;
        for (int c = 0; c < 3; c++) aExpected[c] = (int)std::lround(aPlain[x][c] * f + aFog[c] * (1.0f - f));
        EXPECT_TRUE(Near(aExpected, aFogged[x], 3)) << "at depth " << fDepth;
        EXPECT_NE(aPlain[x], aFogged[x]) << "the fog shows";
    }
}

} // namespace
