// The answers of every driver code's versions, as this platform sees them:
// the empty back ends, the dispatchers' own answers for codes without a back
// end, and the constant answers of the OpenGL ES back end. Operations whose
// GLES versions talk to GL are checked in the offscreen context elsewhere.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{
const uint32 kKept = 0xABCD;

struct DriverAnswers
{
    bool bSwapInterval;       // SetSwapInterval(2)
    bool bEndScene;           // the context's EndScene inside a scene
    uint32 iTextureObject;    // handle after CreateRenderToTextureObject
    uint32 iFramebufferObject; // handle after CreateRenderToFramebufferObject
};

// Index: driver code 0 to 9 (8 is unused and answers as none).
const DriverAnswers aAnswers[10] = {
    {false, false, kKept, kKept}, // none
    {false, false, 0, 0},         // GL
    {true, true, 0, 0},           // GLES: the output handle is zeroed before refusing
    {false, false, 0, 0},         // GLES2
    {false, false, kKept, kKept}, // D3D: no framebuffer objects at all
    {false, false, kKept, kKept}, // GX: neither kind, the dispatcher answers
    {false, false, kKept, kKept}, // GU
    {false, false, kKept, kKept}, // PSGL
    {false, false, kKept, kKept}, // unused
    {false, false, kKept, kKept}, // NULL: initialisation and window only
};

class GFXDriverTest : public ::testing::TestWithParam<uint32>
{
protected:
    void SetUp() override
    {
        iSavedDriver = GFXDeviceContext::eDeviceDriver;
        oDevice.eDriver = GetParam();
        GFXDeviceContext::eDeviceDriver = GetParam();
    }
    void TearDown() override { GFXDeviceContext::eDeviceDriver = iSavedDriver; }
    bool IsGLES() const { return GetParam() == GFXDevice::kDriverGLES; }
    uint32 iSavedDriver = 0;
    GFXDevice oDevice;
};
} // namespace

TEST_P(GFXDriverTest, EmptyBackEndsAnswerAsTheTableSays)
{
    const uint32 iDriver = GetParam();
    const DriverAnswers& a = aAnswers[iDriver];
    EXPECT_EQ(GFXDevice::kDriverGLES, GFXDevice::DetectBestDriver(iDriver & 1, iDriver & 2));

    EXPECT_EQ(a.bSwapInterval, oDevice.SetSwapInterval(2));
    EXPECT_EQ(2, oDevice.iSwapInterval) << "stored whatever the driver answers";
    EXPECT_TRUE(oDevice.HandleGraphicContextLoss());
    EXPECT_FALSE(oDevice.DrawBatteryIcon());
    EXPECT_EQ(nullptr, oDevice.CreateWindowRenderTarget(0, 0, 64, 64, false, true, 0, nullptr, false));
    EXPECT_EQ(nullptr, oDevice.GetDirect3DDevice());

    uint32 iHandle = kKept;
    EXPECT_FALSE(oDevice.CreateRenderToTextureObject(nullptr, nullptr, &iHandle));
    EXPECT_EQ(a.iTextureObject, iHandle);
    iHandle = kKept;
    EXPECT_FALSE(oDevice.CreateRenderToFramebufferObject(nullptr, nullptr, &iHandle));
    EXPECT_EQ(a.iFramebufferObject, iHandle);

    // Destroying before initialisation does nothing; once initialised the
    // owner's handle is 0 afterwards on every driver.
    iHandle = 5;
    oDevice.DestroyRenderToTextureObject(&iHandle);
    EXPECT_EQ(5u, iHandle);
    oDevice.bInitialized = true;
    oDevice.DestroyRenderToTextureObject(&iHandle);
    EXPECT_EQ(0u, iHandle);
    iHandle = 6;
    oDevice.DestroyRenderToFramebufferObject(&iHandle);
    EXPECT_EQ(0u, iHandle);

    // No driver here has cube textures, occlusion queries or programs; the
    // handle and result variables stay as they were.
    const void* aFaces[6] = {};
    iHandle = kKept;
    EXPECT_FALSE(oDevice.CreateHardwareTextureCUBE(&iHandle, 3, 64, 1, 0, aFaces));
    EXPECT_FALSE(oDevice.UpdateHardwareTextureCUBE(iHandle, 0, 64, aFaces));
    EXPECT_EQ(kKept, iHandle);
    oDevice.bOcclusionQueries = true;
    EXPECT_FALSE(oDevice.CreateOcclusionQuery(&iHandle));
    EXPECT_FALSE(oDevice.BeginOcclusionQuery(1));
    uint32 iCount = kKept;
    EXPECT_FALSE(oDevice.CheckOcclusionQuery(1, &iCount));
    EXPECT_EQ(kKept, iCount);
    EXPECT_EQ(kKept, iHandle);
    EXPECT_FALSE(oDevice.CreateGenericVertexProgram(1, nullptr));
    EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(2, nullptr));
    EXPECT_FALSE(oDevice.CreateGenericLinkedProgram(uint128()));
    EXPECT_FALSE(oDevice.DestroyLinkedProgram(3));
    EXPECT_TRUE(oDevice.ReloadShaders());

    // A context's scene, as far as the back end answers without GL.
    GFXDeviceContext oContext;
    oContext.iFlags |= GFXDeviceContext::kFlagInScene;
    EXPECT_EQ(a.bEndScene, oContext.EndScene());
    EXPECT_EQ(!a.bEndScene, oContext.IsInScene());
    oDevice.bInitialized = false;
    if (IsGLES()) return;

    // The operations the GLES back end carries out with GL.
    EXPECT_FALSE(oContext.BeginScene());
    EXPECT_FALSE(GFXDeviceContext::SetCurrent(&oContext));
    EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
    oContext.RequestState(GFXDeviceContext::kBlend, true);
    oContext.ApplyChanges();
    EXPECT_EQ(0u, oContext.iDirtyLow) << "applying copies the block whatever the back end";
    EXPECT_EQ(1u, oContext.oApplied.bBlend);
    oContext.Clear(true, true, true, GFXColor(0u), true, true, true, true);
    oContext.Swap();
    oContext.Flush(true);
    oContext.DrawPrimitive(0, 0, 3);
    oContext.SetupStreams();
    oContext.CloseStreams();
    oDevice.bInitialized = true;
    EXPECT_FALSE(oDevice.EnableRenderToTexture(1));
    EXPECT_FALSE(oDevice.DisableRenderToFramebuffer());
    iHandle = kKept;
    EXPECT_FALSE(oDevice.CreateHardwareVertexBuffer(&iHandle, 32, 1024, 0, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareIndexBuffer(1, 0, 4, &iHandle, 0));
    EXPECT_FALSE(oDevice.CreateHardwareTexture2D(&iHandle, 3, 8, 8, 1, 0, 0, nullptr, 3, nullptr, nullptr, 0));
    EXPECT_FALSE(oDevice.CreateHardwareRenderBuffer(&iHandle, 1, 8, 8, nullptr));
    EXPECT_EQ(kKept, iHandle);
    oDevice.DestroyHardwareTexture2D(&iHandle, nullptr, nullptr);
    oDevice.DrawPrimitives();
    oDevice.bInitialized = false;
    EXPECT_TRUE(oDevice.Shutdown()) << "not initialised: true at once";
}

INSTANTIATE_TEST_SUITE_P(DriverCodes, GFXDriverTest, ::testing::Range(0u, 10u));

TEST(GFXDriver, ShutdownOfAnInitialisedDeviceAnswersItsDriver)
{
    const uint32 aDrivers[] = {GFXDevice::kDriverNone, GFXDevice::kDriverGL, GFXDevice::kDriverD3D,
                               GFXDevice::kDriverNULL};
    for (uint32 iDriver : aDrivers)
    {
        SCOPED_TRACE(iDriver);
        GFXDevice oDevice;
        oDevice.eDriver = iDriver;
        oDevice.bInitialized = true;
        // Empty versions answer false and leave the flag; none dispatched
        // for NULL or no driver.
        EXPECT_FALSE(oDevice.Shutdown());
        oDevice.bInitialized = false;
    }
}
