// The game harness itself, which the game's tests stand on: SDL events in
// pixels reach the engine's input device as the program's window would
// give them, the joystick's axes become the accelerometer, every frame lasts
// the fixed time, and two runs with one seed draw the same numbers.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

using QelTest::GameHarness;
using namespace Torvane::EngineCore;

// Each input is sent first and the device read only after a frame has run, since the events are
// taken in during a frame.
TEST(GameHarness, PixelsKeysAndAxesReachTheEngineAsTheWindowGivesThem)
{
    GameHarness oGame;
    ASSERT_TRUE(oGame.Start());
    INPDevice* pInput = Kernel::GetInstance()->GetINPDevice();
    ASSERT_NE(nullptr, pInput);

    // Pixel y runs down and the engine's y runs up, on a screen of 1024 by 768: x 768 gives 768 /
    // 1024 * 2 - 1 = 0.5, and y 192 gives 1 - 192 / 768 * 2 = 0.5.
    const struct
    {
        int x, y;
        float fX, fY;
    } aPoints[] = {{768, 192, 0.5f, 0.5f}, {256, 576, -0.5f, -0.5f}, {0, 0, -1.0f, 1.0f}, {512, 384, 0.0f, 0.0f}};
    for (const auto& p : aPoints)
    {
        oGame.MousePress(p.x, p.y);
        oGame.RunFrames(1);
        EXPECT_NEAR(p.fX, pInput->GetMousePos().x, 1e-3f) << p.x << "," << p.y;
        EXPECT_NEAR(p.fY, pInput->GetMousePos().y, 1e-3f) << p.x << "," << p.y;
        EXPECT_TRUE(pInput->IsMouseButtonDown(0));
        oGame.MouseRelease(p.x, p.y);
        oGame.RunFrames(1);
        EXPECT_FALSE(pInput->IsMouseButtonDown(0));
    }
    // The position must follow a move with no button held as well.
    oGame.MouseMove(768, 576);
    oGame.RunFrames(1);
    EXPECT_NEAR(0.5f, pInput->GetMousePos().x, 1e-3f);
    EXPECT_NEAR(-0.5f, pInput->GetMousePos().y, 1e-3f);

    const INPDevice::Key iQ = INPDevice::MapSDLKeyToKey(SDLK_q, 'q');
    oGame.Key(true, SDLK_q, 'q');
    oGame.RunFrames(2);
    EXPECT_TRUE(pInput->IsKeyDown(iQ));
    oGame.Key(false, SDLK_q);
    oGame.RunFrames(2);
    EXPECT_FALSE(pInput->IsKeyDown(iQ));

    // Axes are signed 16-bit values: 16384 / 32768 = 0.5. The second axis changes sign on the way,
    // so -8192 arrives as 0.25.
    oGame.SetJoystickAxes(16384, -8192, 0);
    oGame.RunFrames(1);
    EXPECT_NEAR(0.5f, pInput->GetJoypadAxis(0, 0).x, 1e-3f);
    EXPECT_NEAR(0.25f, pInput->GetJoypadAxis(0, 0).y, 1e-3f);
}

TEST(GameHarness, FramesLastTheFixedTimeAndOneSeedDrawsOneSequence)
{
    float aFirstDraws[2] = {0.0f, 0.0f};
    // The loop variable is a reference, so each run leaves its draw in the array for the
    // comparison after the loop.
    for (float& fDraw : aFirstDraws)
    {
        GameHarness oGame;
        GameHarness::Options o;
        o.fFrameTime = 0.05f;
        o.iRandomSeed = 1234;
        ASSERT_TRUE(oGame.Start(o));
        // Taken after the start, so that only the ten frames count: 10 * 0.05 = 0.5 seconds more.
        const float fTotal = oGame.GetGame()->GetTotalFrameTime();
        oGame.RunFrames(10);
        EXPECT_NEAR(fTotal + 0.5f, oGame.GetGame()->GetTotalFrameTime(), 1e-4f);
        EXPECT_FLOAT_EQ(0.05f, oGame.GetGame()->GetFrameTime());
        fDraw = Math::Rand();
    }
    EXPECT_EQ(aFirstDraws[0], aFirstDraws[1]);
    // Both harnesses have gone out of scope by here.
    EXPECT_EQ(0.0f, Game::GetFixedFrameTime()) << "the clock is back once the harness stops";
}
