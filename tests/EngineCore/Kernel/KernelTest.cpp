/*
 * Runs the kernel singleton through start, one cleared frame, stop and restart, with an offscreen
 * GL context under the graphics device. A log callback copies each message and the allocated size
 * at that moment into one list, which the tests search by prefix. The fixture installs that
 * callback before a test and stops the kernel before removing it. Pixels are checked by reading
 * the render target back, and memory by counts taken around the whole run.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "support/MemoryCheck.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Every message line, with the allocated byte count at the moment it was
// written.
struct LoggedLine
{
    std::string sText;
    int32 iAllocSize;
};
// Filled by the callback and emptied by SetUp and StartAndCheck. Clearing or growing the vector
// ends the life of pointers handed out by FindLine.
std::vector<LoggedLine> aLogged;

// Reads the size while the message is being delivered, so StartAndCheck can compare it with the
// number printed in the line.
void CaptureMessage(int32, const char* pText)
{
    aLogged.push_back({pText, Memory::GetAllocSize()});
}

// Gives the oldest line that starts with the prefix, or null. The result points into aLogged, so
// use it before anything else is logged.
const LoggedLine* FindLine(const std::string& sPrefix)
{
    for (const LoggedLine& o : aLogged)
    {
        // compare() clamps the count to the text's length, so a line shorter than the prefix
        // simply fails to match.
        if (o.sText.compare(0, sPrefix.size(), sPrefix) == 0) return &o;
    }
    return nullptr;
}

// The services of start-up, in the order they are created.
const char* const aServiceOrder[] = {
    "Timer",
    "ObjectFactory",
    "ObjectModelFactory",
    "ResourceFactory",
    "SceneFactory",
    "GameFactory",
    "GFXDevice",
    "INPDevice",
    "SNDDevice",
    "MOVPlayer",
    "VIDDevice",
    "GFXParticleSystemUpdater",
    "SceneOceanUpdater",
    "AIScriptAPI",
    "AINativeAPI",
    "FileManager",
    "LocationManager",
    "Localization",
    "NetworkInfos",
};

class KernelTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        aLogged.clear();
        Log::SetMessageCallback(CaptureMessage);
    }
    void TearDown() override
    {
        // Runs after tests that already stopped the kernel too, so Shutdown has to accept a second
        // call. It comes before the base TearDown, while the fixture's GL set-up still stands.
        Kernel::GetInstance()->Shutdown();
        Log::SetMessageCallback(nullptr);
        QelTest::OffscreenGLTest::TearDown();
    }

    // Starts the kernel and checks its start-up line and its services.
    void StartAndCheck()
    {
        Kernel* pKernel = Kernel::GetInstance();
        // On a restart within one test, the start-up line of the first run would otherwise be
        // found again.
        aLogged.clear();
        // A failing ASSERT returns from this helper only; the calling test continues.
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        EXPECT_TRUE(pKernel->IsInitialized());
        EXPECT_EQ(Kernel::kModePlayer, pKernel->GetMode());

        const LoggedLine* pLine = FindLine("QelKernel initialized");
        ASSERT_NE(nullptr, pLine);
        char aExpected[128];
        // The expected text is rebuilt from the size the callback captured, so the printed count
        // must equal the allocated count at the time of logging. With an 11-character number and
        // an 18-character pointer it takes 84 characters, which fits in 128.
        snprintf(aExpected, sizeof(aExpected), "QelKernel initialized (memory used: %d, main thread ID: %p)",
                 (int)pLine->iAllocSize, (void*)pthread_self());
        EXPECT_EQ(aExpected, pLine->sText);
        EXPECT_GT(pLine->iAllocSize, 0);

        // Must hold before the loop, which indexes aServiceOrder with the kernel's own count.
        ASSERT_EQ(sizeof(aServiceOrder) / sizeof(aServiceOrder[0]), Kernel::GetServiceCount());
        for (uint32 i = 0; i < Kernel::GetServiceCount(); i++)
        {
            EXPECT_STREQ(aServiceOrder[i], Kernel::GetServiceName(i));
            EXPECT_NE(nullptr, pKernel->GetService(i)) << aServiceOrder[i];
        }
        // 6 and 15 are the zero-based places of GFXDevice and FileManager in aServiceOrder. A
        // service inserted ahead of them shifts both numbers.
        EXPECT_EQ(pKernel->GetService(6), pKernel->GetGFXDevice());
        EXPECT_EQ(pKernel->GetService(15), pKernel->GetFileManager());
        EXPECT_EQ(nullptr, pKernel->GetAINativeAPI()->GetSlot(1));
        EXPECT_EQ(nullptr, pKernel->GetAINativeAPI()->GetSlot(AINativeAPI::kSlotCount));
        EXPECT_TRUE(pKernel->GetWorkPath().IsEmpty());
        EXPECT_STREQ("Rendering", Log::GetCategoryName(Log::kCategoryRendering));
        EXPECT_STREQ("Network", Log::GetCategoryName(Log::kCategoryNetwork));
    }
};

// Reads the whole 64 x 64 target back in a pixel format.
std::vector<uint8> ReadBack(GFXRenderTarget* pTarget, uint32 iFormat)
{
    GFXPixelBuffer* pBuffer = nullptr;
    EXPECT_TRUE(GFXPixelBuffer::Create(64 * 64, iFormat, &pBuffer));
    std::vector<uint8> aBytes;
    // The empty result makes the caller's size check fail, so a buffer that was not created is not
    // mistaken for a black one.
    if (!pBuffer) return aBytes;
    EXPECT_TRUE(pTarget->CopyToPixelBuffer(pBuffer, 0, 0, 64, 64));
    if (pBuffer->Lock(GFXPixelBuffer::kLockRead))
    {
        // The bytes are copied out while the lock is held, so the result outlives both the lock
        // and the buffer.
        aBytes.assign(pBuffer->GetLockedPixels(),
                      pBuffer->GetLockedPixels() + 64 * 64 * pBuffer->GetBytesPerPixel());
        pBuffer->Unlock();
    }
    pBuffer->Release();
    return aBytes;
}

} // namespace

TEST_F(KernelTest, StartsDrawsAClearedFrameAndStopsWithNothingLeft)
{
    // Built before the first start, so everything the kernel allocates falls between it and the
    // Expect calls.
    QelTest::MemoryCheck oCheck;
    Kernel* pKernel = Kernel::GetInstance();
    StartAndCheck();

    const void* pFirstDevice = pKernel->GetGFXDevice();
    // Asks for another mode, so the unchanged mode below shows that the call was ignored and not
    // carried out again.
    EXPECT_TRUE(pKernel->Init(Kernel::kModeEditor)) << "a second start changes nothing";
    EXPECT_EQ(pFirstDevice, pKernel->GetGFXDevice());
    EXPECT_EQ(Kernel::kModePlayer, pKernel->GetMode());

    GFXDevice* pDevice = pKernel->GetGFXDevice();
    ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    EXPECT_EQ((uint32)GFXDevice::kDriverGLES, pDevice->eDriver);
    EXPECT_TRUE(pDevice->bHardwareRendering);
    EXPECT_TRUE(pDevice->bFixedFunction);
    EXPECT_FALSE(pDevice->bVertexPrograms);
    EXPECT_NE(nullptr, FindLine("Graphic device initialized !"));
    GFXRenderTarget* pWindow = pDevice->GetMainRenderTarget();
    ASSERT_NE(nullptr, pWindow);
    EXPECT_EQ(64, pWindow->GetWidth());
    EXPECT_EQ(pWindow, pDevice->GetRenderTarget());
    pKernel->SetMainRenderTarget(pWindow);

    // The colour reads as red 0x33, green 0x66, blue 0xCC and a last byte of 0xFF, which the loop
    // below does not compare.
    ASSERT_TRUE(pDevice->Clear(true, true, false, true, GFXColor(0x3366CCFF), true, true, true, true));
    // Every read-back format sees the clear colour in every pixel.
    const struct
    {
        uint32 iFormat;
        // Bytes per pixel, also the loop's stride: 4 gives 64 * 64 * 4 = 16384 bytes, 3 gives
        // 12288.
        uint32 iSize;
        uint8 aPixel[3]; // the colour bytes in the format's order
    } aFormats[] = {
        {GFXPixelBuffer::kPixelFormatRGBA, 4, {0x33, 0x66, 0xCC}},
        {GFXPixelBuffer::kPixelFormatBGRA, 4, {0xCC, 0x66, 0x33}},
        {GFXPixelBuffer::kPixelFormatRGB, 3, {0x33, 0x66, 0xCC}},
    };
    for (const auto& oFormat : aFormats)
    {
        const std::vector<uint8> aBytes = ReadBack(pWindow, oFormat.iFormat);
        ASSERT_EQ(64u * 64u * oFormat.iSize, aBytes.size()) << "format " << oFormat.iFormat;
        uint32 iWrong = 0;
        // Counting mismatches gives one failure per format where a check per pixel could give
        // 4096.
        for (size_t i = 0; i < aBytes.size(); i += oFormat.iSize)
        {
            if (aBytes[i] != oFormat.aPixel[0] || aBytes[i + 1] != oFormat.aPixel[1] ||
                aBytes[i + 2] != oFormat.aPixel[2])
                iWrong++;
        }
        EXPECT_EQ(0u, iWrong) << "format " << oFormat.iFormat;
    }
    EXPECT_TRUE(pDevice->Swap());

    // pDevice and pWindow must not be used from here on; the kernel's own getters answer null.
    pKernel->Shutdown();
    EXPECT_FALSE(pKernel->IsInitialized());
    EXPECT_EQ(nullptr, pKernel->GetGFXDevice());
    EXPECT_EQ(nullptr, pKernel->GetFileManager());
    EXPECT_EQ(nullptr, pKernel->GetMainRenderTarget());
    EXPECT_NE(nullptr, FindLine("Graphic device shut down..."));
    EXPECT_NE(nullptr, FindLine("Dumping Resource Factory :"));
    oCheck.Expect();

    // A stopped kernel starts again, and stops again to the same counts.
    StartAndCheck();
    pKernel->Shutdown();
    oCheck.Expect();
    pKernel->Shutdown();
    oCheck.Expect();
}

// On a 64 x 64 target the fractions give x = 0.25 * 64 = 16, y = 32, width = 32 and height = 16.
TEST_F(KernelTest, ViewportFollowsTheTargetFractions)
{
    Kernel* pKernel = Kernel::GetInstance();
    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    GFXRenderTarget* pWindow = pDevice->GetRenderTarget();

    pWindow->SetViewport(0.25f, 0.5f, 0.5f, 0.25f);
    pDevice->Clear(true, false, false, true, GFXColor(0x000000FF), true, true, true, true);
    EXPECT_EQ(16, pDevice->iViewportX);
    EXPECT_EQ(32, pDevice->iViewportY);
    EXPECT_EQ(32, pDevice->iViewportWidth);
    EXPECT_EQ(16, pDevice->iViewportHeight);
    // The ratio is height over width: 16 / 32.
    EXPECT_FLOAT_EQ(0.5f, pDevice->fViewportAspectRatio);
    EXPECT_FLOAT_EQ(1.0f / 32.0f, pDevice->fViewportInvWidth);

    // GL is queried after ApplyChanges, and its viewport must agree with the device's fields.
    pWindow->GetDeviceContext()->ApplyChanges();
    GLint aViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, aViewport);
    EXPECT_EQ(16, aViewport[0]);
    EXPECT_EQ(32, aViewport[1]);
    EXPECT_EQ(32, aViewport[2]);
    EXPECT_EQ(16, aViewport[3]);

    // The 2D layer turned a quarter sees the reciprocal aspect.
    pDevice->iViewportRotation = 90;
    pDevice->SetupViewport(1.0f);
    // Now 32 / 16, width over height.
    EXPECT_FLOAT_EQ(2.0f, pDevice->fViewportAspectRatio);
}

TEST(KernelLifecycle, StopWithoutStartAndWorkPaths)
{
    // Fetched before the memory check, so whatever the first GetInstance call creates stays out of
    // the counts.
    Kernel* pKernel = Kernel::GetInstance();
    QelTest::MemoryCheck oCheck;
    pKernel->Shutdown();
    EXPECT_FALSE(pKernel->IsInitialized());
    EXPECT_EQ(pKernel, Kernel::GetInstance());
    EXPECT_EQ(nullptr, pKernel->GetTimer());

    // A path ending in neither slash nor backslash gets a slash appended; one that already ends in
    // either is stored as given.
    const struct
    {
        const char* pGiven;
        const char* pStored;
    } aCases[] = {
        {"/data/app", "/data/app/"},
        {"/data/app/", "/data/app/"},
        {"C:\\data\\", "C:\\data\\"},
        {"", ""},
    };
    for (const auto& oCase : aCases)
    {
        pKernel->SetWorkPath(String(oCase.pGiven));
        EXPECT_STREQ(oCase.pStored, pKernel->GetWorkPath().GetBuffer()) << oCase.pGiven;
    }
    oCheck.Expect();
}
