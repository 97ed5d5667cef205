#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "support/MemoryCheck.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

std::vector<std::string> aWarnings;
void CaptureWarning(int32, const char* pText)
{
    aWarnings.push_back(pText);
}

class GFXDeviceTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        aWarnings.clear();
        Log::SetWarningCallback(CaptureWarning);
    }
    void TearDown() override
    {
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
        EXPECT_FALSE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, nullptr, false, false));
        EXPECT_FALSE(oDevice.IsInitialized());
        EXPECT_EQ(std::vector<std::string>{"Could not create 3D window"}, aWarnings);
    }
    aWarnings.clear();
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
    EXPECT_TRUE(oDevice.SetSwapInterval(7));
    EXPECT_EQ(4, oDevice.iSwapInterval);
    EXPECT_TRUE(oDevice.SetSwapInterval(-1));
    EXPECT_EQ(255, oDevice.iSwapInterval);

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
    EXPECT_FALSE(pWindow->Resize(64, 64)) << "same size";
    EXPECT_TRUE(pWindow->Resize(32, 48));
    EXPECT_EQ(48, pWindow->GetHeight());

    Array<GFXDevice::DisplayMode> aModes;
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
        ASSERT_TRUE(GFXPixelBuffer::Create(16, GFXPixelBuffer::kPixelFormatRGBA, &pSmall));
        EXPECT_FALSE(pTarget->CopyToPixelBuffer(pSmall, 0, 0, 64, 64)) << "more pixels than the buffer holds";
        // 8 x 8 asked at (60, 62) is 4 x 2 on the surface.
        EXPECT_TRUE(pTarget->CopyToPixelBuffer(pSmall, 60, 62, 8, 8));
        ASSERT_TRUE(pSmall->Lock(GFXPixelBuffer::kLockRead, 7, 1));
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
    ASSERT_TRUE(p->Lock(GFXPixelBuffer::kLockWrite, 2, 3));
    EXPECT_EQ(p->GetPixelData() + 8, p->GetLockedPixels());
    p->Unlock();
    EXPECT_FALSE(p->Lock(GFXPixelBuffer::kLockRead, 8, 3)) << "past the end";
    EXPECT_FALSE(p->Lock(GFXPixelBuffer::kLockRead, 11, 0));
    p->Release();

    ASSERT_TRUE(GFXPixelBuffer::Create(10, 7, &p)) << "an unknown format holds no data";
    EXPECT_EQ(0, p->GetBytesPerPixel());
    EXPECT_EQ(nullptr, p->GetPixelData());
    EXPECT_FALSE(p->Lock(GFXPixelBuffer::kLockRead));
    p->Release();
    oCheck.Expect();
}
