// Scenes of the pack the build ships, drawn by the camera pass in the
// offscreen ES 1.1 context: the menu under its sky box of the "Sky"
// gradient.
#include "EngineCore/HighLevel/Rendering/PackCameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

using namespace Torvane::EngineCore;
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

} // namespace
