// The kernel's frame in the offscreen ES 1.1 context: a pack holding only a
// game file runs and draws its clear colour every frame; an SDL quit event
// stops the game; a focus loss pauses it after one more picture.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "support/GameFileBytes.h"
#include "support/OffscreenGL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Torvane::EngineCore;

namespace
{

// Starts the kernel as a player on a temporary folder that holds one game file, and draws into an
// offscreen target of 64 by 64 pixels. Tests queue SDL events, call RunOneFrame, then look at the
// game's state, the centre pixel and the count of drawn HUD trees.
class KernelFrameTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        // mkdtemp replaces the X characters in place, so it needs a writable array and not a
        // string literal.
        char aTemplate[] = "/tmp/qelframeXXXXXX";
        sRoot = mkdtemp(aTemplate);
        mkdir((sRoot + "/Games").c_str(), 0755);
        const std::string sGame = QelTest::GameFileBytes();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the kernel looks for it.
        std::ofstream(sRoot + "/Games/Main.gam", std::ios::binary)
            .write(sGame.data(), (std::streamsize)sGame.size());

        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        pKernel->SetWorkPath(String(sRoot.c_str()));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
        pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
        SetClearColor(0x3366CCFF);

        // SDL picks its video driver during SDL_Init, so the variable has to be set first. The
        // dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
    }
    void TearDown() override
    {
        SDL_Quit();
        Kernel::GetInstance()->Shutdown();
        // rmdir removes empty folders only, hence the order from the file outwards to the root.
        unlink((sRoot + "/Games/Main.gam").c_str());
        rmdir((sRoot + "/Games").c_str());
        rmdir(sRoot.c_str());
        QelTest::OffscreenGLTest::TearDown();
    }

    // A frame without a scene clears to the renderer's default colour.
    static void SetClearColor(uint32 iRGBA)
    {
        Kernel::GetInstance()->GetMainRenderer()->SetDefaultClearColor(GFXColor(iRGBA));
    }
    // The target's centre pixel as 0xRRGGBB.
    static uint32 Centre()
    {
        unsigned char a[4] = {0, 0, 0, 0};
        QelTest::OffscreenGL::ReadPixel(32, 32, a);
        // Alpha is left out: a clear colour of 0x3366CCFF reads back as 0x3366CC.
        return ((uint32)a[0] << 16) | ((uint32)a[1] << 8) | a[2];
    }
    // A running count, so tests compare it before and after a frame.
    static unsigned HUDTreesDrawn()
    {
        return Kernel::GetInstance()->GetMainRenderer()->GetHUDManager()->GetDrawnTreeCount();
    }
    static void Push(const SDL_Event& oEvent)
    {
        // SDL_PushEvent takes a pointer to a non-const event, so the constant argument is copied.
        SDL_Event o = oEvent;
        ASSERT_EQ(0, SDL_PushEvent(&o));
    }
    // In SDL 1.2 the SDL_APPACTIVE state tells of the application being iconified or restored;
    // gain is 0 for the loss and 1 for the return.
    static SDL_Event Focus(bool bGain)
    {
        SDL_Event o;
        o.type = SDL_ACTIVEEVENT;
        o.active.gain = bGain ? 1 : 0;
        o.active.state = SDL_APPACTIVE;
        return o;
    }

    // The game of the pack, running.
    Game* RunMain()
    {
        // The name matches Games/Main.gam, written in SetUp. Callers check for null and release
        // the game at the end of the test.
        Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
        if (pGame) pGame->Run();
        return pGame;
    }

    std::string sRoot;
    GFXDevice* pDevice = nullptr;
};

} // namespace

TEST_F(KernelFrameTest, AGameFileAloneRunsThreeHundredFramesOfItsClearColour)
{
    Kernel* pKernel = Kernel::GetInstance();
    Game* pGame = RunMain();
    ASSERT_NE(nullptr, pGame);
    EXPECT_EQ(1u, pGame->GetLocalPlayerCount());

    for (int i = 0; i < 300; i++)
    {
        // Something else on the target first: the frame must clear it.
        pDevice->Clear(true, false, false, true, GFXColor(0x000000FF), true, true, true, true);
        ASSERT_TRUE(pKernel->RunOneFrame()) << "frame " << i;
        ASSERT_EQ(0x3366CCu, Centre()) << "frame " << i;
        ASSERT_FALSE(pKernel->GetLastRenderingError()) << "frame " << i;
    }
    // One tree per frame, counted from zero at the start of the test.
    EXPECT_EQ(300u, HUDTreesDrawn());
    // The game is not left as the current one between frames.
    EXPECT_EQ(nullptr, pKernel->GetCurrentGame());
    EXPECT_EQ(pKernel->GetMainRenderTarget(), pDevice->GetRenderTarget());
    EXPECT_FLOAT_EQ(1.0f, pKernel->GetMainRenderTarget()->GetViewportWidth()) << "viewport restored";
    // Gives the game back before TearDown shuts the kernel down.
    pGame->Release();
}

TEST_F(KernelFrameTest, AQuitEventStopsTheGame)
{
    Kernel* pKernel = Kernel::GetInstance();
    Game* pGame = RunMain();
    ASSERT_NE(nullptr, pGame);
    // One normal frame first, so that the stop below can be put down to the event.
    ASSERT_TRUE(pKernel->RunOneFrame());
    EXPECT_TRUE(pGame->IsRunning());

    SDL_Event oQuit;
    oQuit.type = SDL_QUIT;
    Push(oQuit);
    const unsigned iDrawn = HUDTreesDrawn();
    // The event is handled inside the frame. The call still returns true, so a caller learns of
    // the stop from the game and not from this result.
    EXPECT_TRUE(pKernel->RunOneFrame());
    EXPECT_FALSE(pGame->IsRunning());
    EXPECT_FALSE(pGame->IsPaused());
    EXPECT_EQ(iDrawn, HUDTreesDrawn()) << "a stopped game is not drawn";
    pGame->Release();
}

TEST_F(KernelFrameTest, LosingTheFocusPausesAfterOneMorePictureUntilItReturns)
{
    Kernel* pKernel = Kernel::GetInstance();
    Game* pGame = RunMain();
    ASSERT_NE(nullptr, pGame);
    ASSERT_TRUE(pKernel->RunOneFrame());

    // The picture drawn on the way to the pause has the colour of that frame.
    SetClearColor(0x00FF00FF);
    Push(Focus(false));
    const unsigned iDrawn = HUDTreesDrawn();
    EXPECT_TRUE(pKernel->RunOneFrame());
    EXPECT_TRUE(pGame->IsPaused());
    // The frame that handles the loss still draws once, in the green set just before.
    EXPECT_EQ(iDrawn + 1, HUDTreesDrawn());
    EXPECT_EQ(0x00FF00u, Centre());

    // Paused: nothing is drawn, whatever the colour now is.
    SetClearColor(0xFF0000FF);
    for (int i = 0; i < 5; i++) EXPECT_TRUE(pKernel->RunOneFrame());
    EXPECT_EQ(iDrawn + 1, HUDTreesDrawn());
    // Still green although the clear colour is now red: the paused frames did not even clear the
    // target.
    EXPECT_EQ(0x00FF00u, Centre());

    // A draw request while paused draws once more.
    SDL_Event oExpose;
    oExpose.type = SDL_VIDEOEXPOSE;
    Push(oExpose);
    EXPECT_TRUE(pKernel->RunOneFrame());
    EXPECT_EQ(iDrawn + 2, HUDTreesDrawn());
    // The red set during the pause shows up now, and the game stays paused after this single
    // picture.
    EXPECT_EQ(0xFF0000u, Centre());
    EXPECT_TRUE(pGame->IsPaused());

    Push(Focus(true));
    EXPECT_TRUE(pKernel->RunOneFrame());
    EXPECT_FALSE(pGame->IsPaused());
    EXPECT_TRUE(pGame->IsRunning());
    // The frame that receives the return also draws; no extra frame is needed to resume.
    EXPECT_EQ(iDrawn + 3, HUDTreesDrawn());
    pGame->Release();
}

TEST_F(KernelFrameTest, WithoutAGameTheSceneToRenderIsDrawnAndWithoutATargetRenderWarns)
{
    Kernel* pKernel = Kernel::GetInstance();
    std::vector<std::string> aWarnings;
    // The callback is a lambda without captures, which cannot reach a local variable; a static
    // pointer leads it to this test's list.
    static std::vector<std::string>* pWarnings;
    pWarnings = &aWarnings;
    Log::SetWarningCallback([](int32, const char* p) { pWarnings->push_back(p); });

    // No game: the scene to render (none) is drawn in the clear colour.
    pKernel->Render(true);
    EXPECT_EQ(0x3366CCu, Centre());
    EXPECT_FALSE(pKernel->GetLastRenderingError());

    pKernel->SetMainRenderTarget(nullptr);
    pKernel->Render(true);
    // The list holds exactly one entry, which also shows that the earlier Render with a target
    // gave no warning.
    EXPECT_EQ(std::vector<std::string>{"Kernel::Render ( ) failed : main render target not set"}, aWarnings);
    // The callback must go before aWarnings does, or a later warning would write through a
    // dangling pointer.
    Log::SetWarningCallback(nullptr);
}
