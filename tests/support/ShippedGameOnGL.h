// A fixture for drawing the shipped content: the suite's pack mounted on a
// started kernel whose graphics device draws into a real offscreen OpenGL
// ES 1.1 context of the fixture's size, with the main renderer on it and the
// game "Main" from the pack.
#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "support/OffscreenGL.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

namespace QelTest
{

class ShippedGameOnGLTest : public ::testing::Test
{
protected:
    ShippedGameOnGLTest(int iWidth, int iHeight) : iWidth(iWidth), iHeight(iHeight) {}

    static void SetUpTestSuite() { SuitePack::Build(); }
    static void TearDownTestSuite() { SuitePack::Drop(); }

    void SetUp() override
    {
        using namespace Torvane::EngineCore;
        ASSERT_TRUE(SuitePack::Built());
        ASSERT_TRUE(oGL.Open(iWidth, iHeight)) << "no offscreen OpenGL ES 1.1 context";
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        bStarted = true;
        ASSERT_TRUE(SuitePack::Mount());
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, iWidth, iHeight, false, true, 0, false, &oGL, false, false));
        pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
        pRenderer = pKernel->GetMainRenderer();
        ASSERT_NE(nullptr, pRenderer);
        pGame = pKernel->GetGameFactory()->GetGame(Torvane::EngineCore::String("Main"));
        ASSERT_NE(nullptr, pGame);
    }
    void TearDown() override
    {
        using namespace Torvane::EngineCore;
        if (pGame)
        {
            pGame->UnloadAllReferencedScenes();
            pGame->Release();
        }
        if (bStarted)
        {
            Kernel::GetInstance()->SetMainRenderTarget(nullptr);
            Kernel::GetInstance()->Shutdown();
        }
        oGL.Close();
    }

    OffscreenGL oGL;
    bool bStarted = false;
    Torvane::EngineCore::GFXDevice* pDevice = nullptr;
    Torvane::EngineCore::Renderer* pRenderer = nullptr;
    Torvane::EngineCore::Game* pGame = nullptr;

private:
    int iWidth;
    int iHeight;
};

} // namespace QelTest
