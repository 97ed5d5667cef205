// A started kernel whose graphics device draws into the offscreen context, for
// tests that go through the device's own draw steps.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

namespace QelTest
{

class OffscreenDeviceTest : public OffscreenGLTest
{
protected:
    // The mode the kernel starts in; editor-side fixtures answer editor mode.
    virtual Torvane::EngineCore::Kernel::Mode KernelMode() const
    {
        return Torvane::EngineCore::Kernel::kModePlayer;
    }
    void SetUp() override
    {
        OffscreenGLTest::SetUp();
        if (HasFatalFailure()) return;
        pKernel = Torvane::EngineCore::Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(KernelMode()));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, (uint16_t)iSurfaceWidth, (uint16_t)iSurfaceHeight, false, true, 0, false, &oGL,
                                  false, false));
        pContext = Torvane::EngineCore::GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);
    }
    void TearDown() override
    {
        if (pKernel) pKernel->Shutdown();
        OffscreenGLTest::TearDown();
    }

    Torvane::EngineCore::Kernel* pKernel = nullptr;
    Torvane::EngineCore::GFXDevice* pDevice = nullptr;
    Torvane::EngineCore::GFXDeviceContext* pContext = nullptr;
};

// A quad over the whole 64 x 64 target with red, green, blue and white
// corners, and the pixels that show each corner's colour.
const float kQuadCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
const unsigned char kQuadCornerColors[4][4] = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
const int kQuadCornerProbes[4][2] = {{1, 1}, {62, 1}, {62, 62}, {1, 62}};

} // namespace QelTest
