// Render-to-texture objects made from the engine's own textures, rebuilt after
// a lost context; the device's dummy and noise textures.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/OffscreenGL.h"
#include "../TextureTestSupport.h"

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

using namespace Torvane::EngineCore;

namespace
{
// Runs each test against a real engine device on an offscreen GL context. The base fixture goes
// first in SetUp because the device is initialised with the `oGL` it provides, and the kernel must
// be up before it can hand out the device.
class GFXDeviceTextureObjectsGLESTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        pDevice = Kernel::GetInstance()->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    }
    void TearDown() override
    {
        // Reverse of SetUp: the kernel shuts down while the base fixture has not yet torn down its
        // GL context.
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }
    GFXDevice* pDevice = nullptr;
};
} // namespace

TEST_F(GFXDeviceTextureObjectsGLESTest, RenderTargetTexturesMakeACompleteObjectThatSurvivesALostContext)
{
    if (!pDevice->bFramebufferObjects) GTEST_SKIP() << "driver without framebuffer objects";
    GFXTexture* pColor = nullptr;
    GFXTexture* pDepth = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pColor));
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pDepth));
    ASSERT_TRUE(pColor->CreateColor32(32, 32, 2, 0, GFXColor(0u), nullptr, 3, 1));
    ASSERT_TRUE(pDepth->CreateDepth16(32, 32, 3, 0, GFXColor(0u)));
    uint32 iFBO = 0;
    ASSERT_TRUE(pDevice->CreateRenderToTextureObject(pColor, pDepth, &iFBO));
    ASSERT_NE(0u, iFBO);

    ASSERT_TRUE(pDevice->EnableRenderToTexture(iFBO));
    EXPECT_EQ(pColor, pDevice->pTextureObjectColor);
    EXPECT_EQ(pDepth, pDevice->pTextureObjectDepth);
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    // The viewport matches the 32x32 colour and depth textures, not the 64x64 device.
    pContext->SetViewport(0, 0, 32, 32);
    pContext->ApplyChanges();
    // The colour reads as RGBA from the top byte down: 0x11CC3380 gives red 0x11, green 0xCC and
    // alpha 0x80 in the pixel read back below.
    pContext->Clear(true, true, false, GFXColor(0x11CC3380u), true, true, true, true);
    unsigned char a[4];
    QelTest::OffscreenGL::ReadPixel(3, 3, a);
    EXPECT_EQ(0x11, a[0]);
    EXPECT_EQ(0xCC, a[1]);
    EXPECT_EQ(0x80, a[3]) << "alpha is written into a render-to-texture target";
    EXPECT_TRUE(pDevice->DisableRenderToTexture());
    EXPECT_EQ(nullptr, pDevice->pTextureObjectColor);

    // A colour texture alone is refused.
    uint32 iAlone = 7;
    // The handle starts at 7, so reading 0 afterwards proves that the refused call cleared it.
    EXPECT_FALSE(pDevice->CreateRenderToTextureObject(pColor, nullptr, &iAlone));
    EXPECT_EQ(0u, iAlone);

    // After a loss the owner's handle names the re-created object.
    EXPECT_TRUE(pDevice->HandleGraphicContextLoss());
    // The loss handler receives no handle, so the new name has to arrive through the address given
    // at creation; `iFBO` must therefore outlive the object.
    EXPECT_NE(0u, iFBO);
    // One entry means the refused attempt left nothing registered and the rebuild added no
    // duplicate.
    EXPECT_EQ(1u, pDevice->oTextureObjects.GetCount());
    ASSERT_TRUE(pDevice->EnableRenderToTexture(iFBO));
    GLint iBound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iBound);
    EXPECT_EQ((GLint)iFBO, iBound);
    pDevice->DisableRenderToTexture();

    // The object goes before the two textures it was built from are released.
    pDevice->DestroyRenderToTextureObject(&iFBO);
    EXPECT_EQ(0u, iFBO);
    pColor->Release();
    pDepth->Release();
}

TEST_F(GFXDeviceTextureObjectsGLESTest, DummyAndNoiseTextures)
{
    GFXTexture* pTexture = nullptr;
    ASSERT_TRUE(pDevice->GetDummyTexture(&pTexture));
    ASSERT_NE(nullptr, pTexture);
    EXPECT_EQ(8, pTexture->iWidth);
    EXPECT_NE(0u, pTexture->iHandle);
    EXPECT_TRUE(pDevice->CheckNoiseTexture());
    ASSERT_NE(nullptr, pDevice->pNoiseTexture);
    EXPECT_EQ(64, pDevice->pNoiseTexture->iWidth);
    EXPECT_EQ(3, pDevice->pNoiseTexture->iFormat);
    // Each texel is a random direction (cos, sin, cos, sin) around 127 with
    // radius 127: drawn 1:1 and read back, red equals blue and (red, green)
    // lies on that circle; the directions differ.
    const QelTest::Bytes a = QelTest::DrawTexture(pDevice->pNoiseTexture->iHandle, 64, 64);
    int iOffCircle = 0, iRedNotBlue = 0;
    std::set<std::pair<int, int>> oDirections;
    for (size_t i = 0; i < a.size(); i += 4)
    {
        const int c = a[i] - 127, s = a[i + 1] - 127;
        iRedNotBlue += a[i] != a[i + 2];
        // Rounding to bytes moves a texel slightly off the circle, hence the tolerance of 508. At
        // 45 degrees, 89.8 cut to 89 gives 2 * 89 * 89 = 15842, which is 287 short of 16129 and
        // still passes.
        iOffCircle += std::abs(c * c + s * s - 127 * 127) > 2 * 127 * 2;
        oDirections.insert({a[i], a[i + 1]});
    }
    EXPECT_EQ(0, iRedNotBlue);
    EXPECT_EQ(0, iOffCircle);
    // The set merges equal pairs, and nearby angles can round to the same bytes, so the bound sits
    // far below the texel count.
    EXPECT_GT(oDirections.size(), 500u) << "4,096 random directions";

    GFXDevice oFresh;
    // A non-null start value shows that the failing call on a device without Init writes null; the
    // pointer is only compared, never dereferenced.
    pTexture = reinterpret_cast<GFXTexture*>(1);
    EXPECT_FALSE(oFresh.GetDummyTexture(&pTexture));
    EXPECT_EQ(nullptr, pTexture);
}
