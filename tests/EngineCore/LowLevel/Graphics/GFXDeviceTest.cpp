/*
 * Runs the graphics device and its pixel buffers against a small offscreen GL surface. The fixture
 * supplies the context and collects warning texts; tests then build a device on the stack,
 * initialise it with the offscreen window and drive it through scenes, swaps, lights, render
 * targets and fonts. Results are read from the device's public fields, from the requested and
 * applied state of the current context, and from pixels read back. Tests that count memory keep
 * the device in an inner block, so that it is destroyed before the count is compared.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/LogCapture.h"
#include "support/MemoryCheck.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Shared by the callback, which has no parameter for a test object, and by the tests, which
// compare the whole list in order.
std::vector<std::string> aWarnings;
void CaptureWarning(int32, const char* pText)
{
    // Copies the text, so the later comparison does not depend on how long the logger keeps its
    // buffer.
    aWarnings.push_back(pText);
}

class GFXDeviceTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        // The kernel's registry of context-loss objects keeps the capacity
        // that the device's unit quad gives it: grow it before any count.
        GFXVertexBuffer* pBuffer = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPT, 0, 0, 5, &pBuffer));
        pBuffer->Release();
        // The list outlives a single test, so it is emptied here before the callback is installed;
        // otherwise texts from an earlier test would be compared too.
        aWarnings.clear();
        Log::SetWarningCallback(CaptureWarning);
    }
    void TearDown() override
    {
        // Detached before the base class tears down, so that warnings logged during teardown are
        // not collected.
        Log::SetWarningCallback(nullptr);
        QelTest::OffscreenGLTest::TearDown();
    }
};

} // namespace

TEST_F(GFXDeviceTest, StartNeedsAWindowAndACurrentContext)
{
    QelTest::MemoryCheck oCheck;
    {
        GFXDevice oDevice;
        EXPECT_TRUE(oDevice.Shutdown()) << "never started";
        // With no window passed in, start-up fails with one warning and leaves the device
        // uninitialised.
        EXPECT_FALSE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, nullptr, false, false));
        EXPECT_FALSE(oDevice.IsInitialized());
        EXPECT_EQ(std::vector<std::string>{"Could not create 3D window"}, aWarnings);
    }
    aWarnings.clear();
    // The window pointer passed below is still valid, but its context is closed. Init therefore
    // fails one step later, and the cause is logged before the general message.
    oGL.Close();
    {
        GFXDevice oDevice;
        EXPECT_FALSE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
        EXPECT_EQ((std::vector<std::string>{"eglMakeCurrent failed", "Could not create 3D window"}),
                  aWarnings);
        EXPECT_EQ(nullptr, oDevice.GetRenderTarget());
    }
    oCheck.Expect();
}

TEST_F(GFXDeviceTest, SwapIntervalSuspensionAndDisplayModes)
{
    GFXDevice oDevice;
    ASSERT_TRUE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    EXPECT_TRUE(oDevice.SetSwapInterval(2));
    EXPECT_EQ(2, oDevice.iSwapInterval);
    // Requests are limited to the range 0 to 4 and still succeed: 2 is kept, 7 becomes 4 and -1
    // becomes 0.
    EXPECT_TRUE(oDevice.SetSwapInterval(7));
    EXPECT_EQ(4, oDevice.iSwapInterval);
    EXPECT_TRUE(oDevice.SetSwapInterval(-1));
    EXPECT_EQ(0, oDevice.iSwapInterval) << "a negative interval is not 255 frames";

    // This device cannot be suspended.
    oDevice.Suspend(true);
    EXPECT_FALSE(oDevice.IsSuspended());
    EXPECT_FALSE(oDevice.GetFullScreenState());
    EXPECT_FALSE(oDevice.SwitchToWindowed());
    EXPECT_EQ(nullptr, oDevice.GetDirect3DDevice());
    EXPECT_TRUE(oDevice.HandleGraphicContextLoss());
    EXPECT_STREQ("Unknown", GFXDevice::DetectPrimaryDisplayAdapter().GetBuffer());
    EXPECT_EQ(GFXDevice::kDriverGLES, GFXDevice::DetectBestDriver(true, true));

    GFXRenderTarget* pWindow = oDevice.GetMainRenderTarget();
    EXPECT_TRUE(pWindow->Reposition(10, 20));
    EXPECT_EQ(10, pWindow->GetPositionX());
    // The result of Resize tells whether the size changed, so false here is not an error.
    EXPECT_FALSE(pWindow->Resize(64, 64)) << "same size";
    EXPECT_TRUE(pWindow->Resize(32, 48));
    EXPECT_EQ(48, pWindow->GetHeight());

    Array<GFXDevice::DisplayMode> aModes;
    // Three entries are put in first to show that detection replaces the list: the count ends at
    // 1, not at 4.
    aModes.AddEmpty(3);
    EXPECT_TRUE(GFXDevice::DetectValidDisplayModes(aModes));
    EXPECT_EQ(1u, aModes.GetCount());
    EXPECT_TRUE(oDevice.Shutdown());
    EXPECT_FALSE(oDevice.IsInitialized());
}

TEST_F(GFXDeviceTest, ReadBackClipsToTheSurfaceAndTheBuffer)
{
    QelTest::MemoryCheck oCheck;
    {
        GFXDevice oDevice;
        ASSERT_TRUE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
        oDevice.Clear(true, false, false, true, GFXColor(0x10203040), true, true, true, true);
        GFXRenderTarget* pTarget = oDevice.GetRenderTarget();

        GFXPixelBuffer* pSmall = nullptr;
        // Room for 16 pixels: too few for the 64 x 64 request, which is 4096 pixels, but enough
        // for the 8 pixels left of the clipped one.
        ASSERT_TRUE(GFXPixelBuffer::Create(16, GFXPixelBuffer::kPixelFormatRGBA, &pSmall));
        EXPECT_FALSE(pTarget->CopyToPixelBuffer(pSmall, 0, 0, 64, 64)) << "more pixels than the buffer holds";
        // 8 x 8 asked at (60, 62) is 4 x 2 on the surface.
        EXPECT_TRUE(pTarget->CopyToPixelBuffer(pSmall, 60, 62, 8, 8));
        // Locks one pixel starting at index 7, the last of the 4 x 2 copied. It is only filled if
        // rows are packed at the clipped width: with rows 8 pixels apart, the second would start
        // at index 8 and leave 7 unwritten.
        ASSERT_TRUE(pSmall->Lock(GFXPixelBuffer::kLockRead, 7, 1));
        // The colour constant holds red in its highest byte, so 0x10203040 reads back as 0x10 in
        // byte 0 and 0x30, its blue, in byte 2.
        EXPECT_EQ(0x10, pSmall->GetLockedPixels()[0]);
        EXPECT_EQ(0x30, pSmall->GetLockedPixels()[2]);
        pSmall->Unlock();
        EXPECT_TRUE(pTarget->CopyToPixelBuffer(pSmall, 64, 0, 8, 8)) << "outside: nothing read";
        EXPECT_FALSE(pTarget->CopyToPixelBuffer(nullptr, 0, 0, 1, 1));
        pSmall->Release();
    }
    oCheck.Expect();
}

TEST(GFXPixelBuffer, SizesLocksAndUnknownFormats)
{
    QelTest::MemoryCheck oCheck;
    GFXPixelBuffer* p = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(10, GFXPixelBuffer::kPixelFormatBGRA, &p));
    EXPECT_EQ(4, p->GetBytesPerPixel());
    // Lock takes a first pixel and a count. Starting at pixel 2 with 4 bytes per pixel puts the
    // locked pointer 8 bytes into the data.
    ASSERT_TRUE(p->Lock(GFXPixelBuffer::kLockWrite, 2, 3));
    EXPECT_EQ(p->GetPixelData() + 8, p->GetLockedPixels());
    p->Unlock();
    // Pixels 8, 9 and 10 are asked for, but the last index is 9. The next call shows that a start
    // beyond the buffer is refused even with a count of 0.
    EXPECT_FALSE(p->Lock(GFXPixelBuffer::kLockRead, 8, 3)) << "past the end";
    EXPECT_FALSE(p->Lock(GFXPixelBuffer::kLockRead, 11, 0));
    p->Release();

    // Creation succeeds for a format it does not know, so callers cannot take success as proof of
    // storage; Lock is what refuses. The object still has to be released.
    ASSERT_TRUE(GFXPixelBuffer::Create(10, 7, &p)) << "an unknown format holds no data";
    EXPECT_EQ(0, p->GetBytesPerPixel());
    EXPECT_EQ(nullptr, p->GetPixelData());
    EXPECT_FALSE(p->Lock(GFXPixelBuffer::kLockRead));
    p->Release();
    oCheck.Expect();
}

namespace
{
const char* const kSeparator = "--------------------------------------------";

// Takes the size from the offscreen surface. The tests below expect 64 in the log and in the
// viewport, so a different surface size would break them.
bool Init(GFXDevice& oDevice, QelTest::OffscreenGL& oGL)
{
    return oDevice.Init(0, 0, (uint16)oGL.GetWidth(), (uint16)oGL.GetHeight(), false, true, 0, false, &oGL, false,
                        false);
}

// True when the pixel is the colour within one step per channel.
::testing::AssertionResult PixelIs(int x, int y, int r, int g, int b)
{
    unsigned char a[4];
    QelTest::OffscreenGL::ReadPixel(x, y, a);
    // The bytes are promoted to int before the subtraction, so a negative difference is handled:
    // for an expected 40, the values 39 to 41 pass. Alpha is read but not compared.
    if (std::abs(a[0] - r) <= 1 && std::abs(a[1] - g) <= 1 && std::abs(a[2] - b) <= 1)
        return ::testing::AssertionSuccess();
    // The casts make the stream print numbers; an unsigned char would come out as a character.
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << (int)a[0] << ", "
                                         << (int)a[1] << ", " << (int)a[2] << "; expected " << r << ", " << g
                                         << ", " << b;
}
} // namespace

TEST_F(GFXDeviceTest, InitLogsTheStartUpBlock)
{
    // Has to exist before Init, which writes the lines under test.
    QelTest::LogCapture oLog;
    GFXDevice oDevice;
    ASSERT_TRUE(Init(oDevice, oGL));
    for (const QelTest::LogLine& o : oLog.Lines()) EXPECT_EQ(Log::kCategoryRendering, o.iCategory) << o.sText;
    const std::vector<std::string> aLines = oLog.Texts('M');
    GFXDevice::DisplayMode oMode;
    // The current mode depends on the machine, so the expected text is built from the detected
    // size instead of a fixed one.
    GFXDevice::DetectCurrentDisplayMode(oMode);
    char aMode[64];
    snprintf(aMode, sizeof(aMode), "Current display mode : %d x %d", oMode.iWidth, oMode.iHeight);
    char aValid[64];
    snprintf(aValid, sizeof(aValid), "00) %d x %d", oMode.iWidth, oMode.iHeight);
    // The opening lines in their exact order. Whatever Init logs after them is not compared,
    // except for the final line.
    const std::vector<std::string> aExpected = {
        kSeparator,
        std::string("Engine build    : ") + SystemUtils::GetEngineBuildString(),
        kSeparator,
        "Size of bool    : 1",
        "Size of float   : 4",
        "Size of uint8   : 1",
        "Size of uint16  : 2",
        "Size of uint32  : 4",
        "Size of uint64  : 8",
        "Size of uintptr : 8",
        kSeparator,
        "Support SSE     : 0",
        std::string("Support VFP     : ") + (Math::DetectVFP() ? "1" : "0"),
        "Support VFPU    : 0",
        "Support NEON    : 0",
        kSeparator,
        "Primary display adapter : Unknown",
        aMode,
        "Desired display mode : 64 x 64",
        "Desired multisampling taps : 0",
        kSeparator,
        "Valid display modes :",
        aValid,
    };
    // Stops the test when lines are missing, since the loop below would otherwise index past the
    // end of aLines.
    ASSERT_GE(aLines.size(), aExpected.size());
    for (size_t i = 0; i < aExpected.size(); i++) EXPECT_EQ(aExpected[i], aLines[i]) << i;
    EXPECT_EQ("Graphic device initialized !", aLines.back());
    EXPECT_EQ(GFXDevice::kDriverGLES, oDevice.eDriver);
    EXPECT_EQ(GFXDevice::kDriverGLES, GFXDeviceContext::eDeviceDriver);
    EXPECT_TRUE(oDevice.GetMainRenderTarget()->GetFSFXSupport() == false);

    // Capabilities are read from the driver, not assumed.
    GLint iUnits = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &iUnits);
    EXPECT_EQ((uint32)iUnits, oDevice.iMaxTextureUnits);
    EXPECT_TRUE(oDevice.bFixedFunction);
    EXPECT_EQ(oDevice.bTextureCombine, oDevice.bCombineForColors);
    EXPECT_EQ(3u, oDevice.iColorFormat32);

    // Emptied so that the first captured line is the one Shutdown writes.
    oLog.Clear();
    EXPECT_TRUE(oDevice.Shutdown());
    EXPECT_EQ("Graphic device shutting down...", oLog.Texts('M').front());
    oLog.Clear();
    EXPECT_TRUE(oDevice.Shutdown());
    EXPECT_TRUE(oLog.Lines().empty()) << "not initialised any more: nothing to say";
}

TEST_F(GFXDeviceTest, ScenesClearToTheClearColour)
{
    QelTest::MemoryCheck oCheck;
    {
        GFXDevice oDevice;
        ASSERT_TRUE(Init(oDevice, oGL));
        GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);

        // Set before BeginScene, because the clear happens there and uses the colour held at that
        // moment.
        oDevice.cClearColor = GFXColor::FromBytes(40, 80, 120, 255);
        ASSERT_TRUE(oDevice.BeginScene(true, true, false));
        EXPECT_TRUE(oDevice.bInScene);
        EXPECT_TRUE(pContext->IsInScene());
        EXPECT_FALSE(oDevice.BeginScene(true, false, false)) << "already inside a scene";
        // Opposite corners are read to show that the clear covers the whole surface.
        EXPECT_TRUE(PixelIs(0, 0, 40, 80, 120));
        EXPECT_TRUE(PixelIs(63, 63, 40, 80, 120));
        // iDirtyLow has one bit for each state whose requested value differs from the applied one,
        // so 0 means the two agree.
        EXPECT_EQ(0u, pContext->iDirtyLow) << "the scene starts from an applied reset";

        // What BlendColor draws needs the resource factory's dummy texture:
        // the 2D tests, which start a kernel, check it.

        EXPECT_TRUE(oDevice.EndScene());
        EXPECT_FALSE(oDevice.bInScene);
        EXPECT_FALSE(pContext->IsInScene());
        EXPECT_FALSE(oDevice.EndScene()) << "outside a scene the context refuses";

        // No clear at all still sets the viewport and resets the context.
        oDevice.cClearColor = GFXColor::FromBytes(200, 0, 0, 255);
        // Requested but never applied. The reset in BeginScene drops it, which is why the applied
        // blend flag is still 0 afterwards.
        pContext->RequestState(GFXDeviceContext::kBlend, true);
        ASSERT_TRUE(oDevice.BeginScene(false, false, false));
        EXPECT_EQ(0u, pContext->oApplied.bBlend);
        EXPECT_EQ(64, oDevice.iViewportWidth);
        EXPECT_FALSE(PixelIs(10, 10, 200, 0, 0));
        EXPECT_TRUE(oDevice.EndScene());
        EXPECT_TRUE(oDevice.Shutdown());
    }
    oCheck.Expect();
}

TEST_F(GFXDeviceTest, SwapRollsTheFrameCountersUnlessSuspended)
{
    GFXDevice oDevice;
    ASSERT_TRUE(Init(oDevice, oGL));
    // Counters are set by hand, as nothing is drawn here; Swap has to move them to the last-frame
    // fields and zero them.
    oDevice.iDrawCalls = 12;
    oDevice.iTriangles = 30;
    oDevice.iVertices = 90;
    oDevice.iCompiledShaders = 2;
    oDevice.fShaderLinkTime = 0.25f;
    ASSERT_TRUE(oDevice.Swap());
    EXPECT_EQ(12u, oDevice.iLastDrawCalls);
    EXPECT_EQ(30u, oDevice.iLastTriangles);
    EXPECT_EQ(90u, oDevice.iLastVertices);
    EXPECT_EQ(2u, oDevice.iLastCompiledShaders);
    // Exact comparison works because 0.25 has an exact float representation and the value is only
    // copied.
    EXPECT_EQ(0.25f, oDevice.fLastShaderLinkTime);
    EXPECT_EQ(0u, oDevice.iDrawCalls);
    EXPECT_EQ(0u, oDevice.iTriangles);
    EXPECT_EQ(0.0f, oDevice.fShaderLinkTime);
    const float fFirst = oDevice.fTime;
    EXPECT_GE(fFirst, 0.0f);
    ASSERT_TRUE(oDevice.Swap());
    // The second frame counted nothing, so the earlier 12 must be replaced by 0 and not added to.
    EXPECT_EQ(0u, oDevice.iLastDrawCalls);
    EXPECT_GE(oDevice.fTime, fFirst);

    // A device that can be suspended presents and counts nothing meanwhile.
    oDevice.bSuspend = true;
    // Suspend takes effect only while bSuspend is set. The counters then get different values, 5
    // and 7, so that both a roll and a reset would show.
    oDevice.Suspend(true);
    ASSERT_TRUE(oDevice.IsSuspended());
    oDevice.iDrawCalls = 5;
    oDevice.iLastDrawCalls = 7;
    EXPECT_TRUE(oDevice.Swap());
    EXPECT_EQ(5u, oDevice.iDrawCalls);
    EXPECT_EQ(7u, oDevice.iLastDrawCalls);
    oDevice.Suspend(false);
    EXPECT_TRUE(oDevice.Swap());
    // The 5 draw calls left pending during suspension are rolled by the first swap after resuming.
    EXPECT_EQ(5u, oDevice.iLastDrawCalls);
}

TEST(GFXDeviceLights, AddLightFilesByKindAndColour)
{
    struct LightCase
    {
        const char* pName;
        uint16 eType;
        uint16 iFlags;
        uint32 iColor;
        // Expected number of lights in the directional, point and marked point lists.
        uint32 iDir, iPoint, iMarked;
    };
    // Colour is tested first, without alpha: 0x000000FF has no red, green or blue and is dropped,
    // while 0x00000100 has blue 1 and is kept although its alpha is 0. The directional type then
    // wins over flag 0x100, which only separates marked lights from other point lights.
    const LightCase aCases[] = {
        {"black with alpha is ignored", GFXLight::kTypePoint, 0, 0x000000FFu, 0, 0, 0},
        {"a little blue is a light", GFXLight::kTypePoint, 0, 0x00000100u, 0, 1, 0},
        {"directional", GFXLight::kTypeDirectional, 0, 0xFF0000FFu, 1, 0, 0},
        {"marked point", GFXLight::kTypePoint, 0x100, 0x00FF00FFu, 0, 0, 1},
        {"marked directional stays directional", GFXLight::kTypeDirectional, 0x100, 0x00FF00FFu, 1, 0, 0},
        {"unknown type is a point light", 7, 0, 0x10101000u, 0, 1, 0},
    };
    for (const LightCase& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        // A new device for each case, so every count starts at 0.
        GFXDevice oDevice;
        GFXLight oLight;
        // The cast lets the table hold 7, which is not one of the named types.
        oLight.eType = (GFXLight::LightType)o.eType;
        oLight.iFlags = o.iFlags;
        oLight.cColor = GFXColor(o.iColor);
        oDevice.AddLight(&oLight);
        EXPECT_EQ(o.iDir, oDevice.aDirLights.GetCount());
        EXPECT_EQ(o.iPoint, oDevice.aPointLights.GetCount());
        EXPECT_EQ(o.iMarked, oDevice.aMarkedPointLights.GetCount());
    }

    GFXDevice oDevice;
    oDevice.RemoveAllLights();
    GFXLight aLights[3];
    for (GFXLight& o : aLights) o.cColor = GFXColor(0xFFFFFFFFu);
    for (GFXLight& o : aLights) oDevice.AddLight(&o);
    oDevice.aPassPointLights.Add(&aLights[0]);
    ASSERT_EQ(3u, oDevice.aPointLights.GetCount());
    // The list holds the caller's pointers, not copies of the lights.
    EXPECT_EQ(&aLights[1], oDevice.aPointLights[1]) << "in the order received";
    oDevice.RemoveAllLights();
    EXPECT_EQ(0u, oDevice.aPointLights.GetCount());
    EXPECT_EQ(0u, oDevice.aPassPointLights.GetCount());
}

TEST_F(GFXDeviceTest, RenderTargetsStateShortcutsAndBlendPresets)
{
    QelTest::MemoryCheck oCheck;
    {
        GFXDevice oDevice;
        ASSERT_TRUE(Init(oDevice, oGL));
        GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
        GFXLight oLight;
        // Without a colour, AddLight would ignore the light and the count below would be 0.
        oLight.cColor = GFXColor(0xFFFFFFFFu);
        oDevice.AddLight(&oLight);
        GFXVertexBuffer* pSource = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPT, 0, 0, 4, &pSource));
        oDevice.SetVertexSource(pSource);
        pSource->Release();
        EXPECT_TRUE(oDevice.SetRenderTarget(oDevice.GetRenderTarget()));
        EXPECT_EQ(pSource, oDevice.pVertexSource) << "the same target keeps the inputs";
        EXPECT_EQ(1u, oDevice.aPointLights.GetCount());

        GFXRenderTarget* pOther = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pOther, true, 0));
        EXPECT_TRUE(oDevice.SetRenderTarget(pOther)) << "a target without a context";
        // Switching to a different target drops the vertex source and the collected lights, so
        // callers have to set them again afterwards.
        EXPECT_EQ(nullptr, oDevice.pVertexSource);
        EXPECT_EQ(0u, oDevice.aPointLights.GetCount());
        EXPECT_EQ(pContext, GFXDeviceContext::GetCurrent()) << "no context to switch to";
        pOther->Release();
        EXPECT_TRUE(oDevice.SetRenderTarget(oDevice.GetMainRenderTarget()));

        // Brings requested and applied state together, so the dirty bits checked next come only
        // from the calls under test.
        pContext->Reset();
        pContext->ApplyChanges();
        EXPECT_TRUE(oDevice.SetColorBufferAcces(true, false, true, false));
        // Red is bit 0 and blue is bit 2, so red and blue without green and alpha give 1 + 4 = 5.
        EXPECT_EQ(5u, pContext->oRequested.iColorWriteMask);
        EXPECT_EQ(1u << GFXDeviceContext::kColorWriteMask, pContext->iDirtyLow);
        EXPECT_TRUE(oDevice.bWriteBlue);
        EXPECT_TRUE(oDevice.SetColorBufferAcces(true));
        // Requesting the applied value again clears the dirty bit, so no state change is left to
        // send.
        EXPECT_EQ(0u, pContext->iDirtyLow) << "back to the applied mask";
        EXPECT_TRUE(oDevice.SetDepthBufferAcces(true, true));
        EXPECT_EQ((1u << 9) | (1u << 10), pContext->iDirtyLow);

        struct Preset
        {
            uint32 iKind, iSource, iDestination;
        };
        const Preset aPresets[] = {{0, 0x100, 0x200}, {1, 0x10, 0x40}, {2, 0x100, 0x20}, {3, 0x100, 0x20}};
        for (const Preset& o : aPresets)
        {
            SCOPED_TRACE(o.iKind);
            // Takes no context argument: it changes the current one, which is why pContext shows
            // the result.
            GFXDevice_Draw2D_SetupAlphaBlending(o.iKind);
            EXPECT_EQ(o.iSource, pContext->oRequested.eBlendSource);
            EXPECT_EQ(o.iDestination, pContext->oRequested.eBlendDestination);
        }

        EXPECT_TRUE(oDevice.SetOutputRoute(GFXDevice::kOutputRouteDefault));
        EXPECT_FALSE(oDevice.DrawProfilerStatistics());
        // The default font is held by reference until replaced or shut down.
        GFXFont* pFont = nullptr;
        GFXFont* pSecond = nullptr;
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &pFont));
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &pSecond));
        EXPECT_TRUE(oDevice.SetDefaultFont(pFont));
        // One reference from Create and one held by the device.
        EXPECT_EQ(2, pFont->GetRefCount());
        EXPECT_TRUE(oDevice.SetDefaultFont(pFont));
        EXPECT_EQ(2, pFont->GetRefCount()) << "set twice, held once";
        GFXFont* pOut = nullptr;
        // Hands out the pointer without adding a reference, so pOut must not be released. The
        // count of 1 after the font is replaced below depends on this.
        EXPECT_TRUE(oDevice.GetDefaultFont(&pOut));
        EXPECT_EQ(pFont, pOut);
        EXPECT_TRUE(oDevice.SetDefaultFont(pSecond));
        EXPECT_EQ(1, pFont->GetRefCount());
        pFont->Release();
        pSecond->Release();
        EXPECT_EQ(1, pSecond->GetRefCount()) << "the device's reference keeps it";
        // Drops the last reference to pSecond, so the pointer must not be used after this line.
        EXPECT_TRUE(oDevice.Shutdown());
        EXPECT_EQ(nullptr, oDevice.pDefaultFont);
    }
    oCheck.Expect();
}
