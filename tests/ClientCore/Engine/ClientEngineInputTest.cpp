// The client engine's frames with the input device in the background: the
// game pauses, the frames keep coming at the device's wait, and a quit that
// arrives meanwhile ends the host loop as the stand-alone program runs it.
#include "ClientCore/Engine/ClientEngineTestSupport.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

using namespace QelTest;
using Torvane::EngineCore::INPDevice;

namespace
{

class ClientEngineInputTest : public ClientEngineTest
{
protected:
    void SetUp() override
    {
        ClientEngineTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE));
    }
    void TearDown() override
    {
        ClientEngineTest::TearDown();
        SDL_Quit();
    }
    static void Push(uint8_t iType, uint8_t iGain = 0)
    {
        SDL_Event o;
        memset(&o, 0, sizeof(o));
        o.type = iType;
        o.active.gain = iGain;
        o.active.state = SDL_APPACTIVE;
        ASSERT_EQ(0, SDL_PushEvent(&o));
    }
};

} // namespace

TEST_F(ClientEngineInputTest, AQuitWhileInTheBackgroundEndsTheHostLoop)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    Start();
    LaunchPack(sPack);
    RunUntilRunning(3);
    ASSERT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    INPDevice* pInput = Kernel::GetInstance()->GetINPDevice();

    Push(SDL_ACTIVEEVENT, 0);
    ASSERT_TRUE(pEngine->RunOneFrame());
    ASSERT_FALSE(pInput->HasFocus());
    ASSERT_TRUE(pEngine->GetGame()->IsPaused());
    // Nothing comes: each frame gives up after the device's wait.
    for (int i = 0; i < 2; i++) ASSERT_TRUE(pEngine->RunOneFrame());
    EXPECT_FALSE(Stopped());

    Push(SDL_QUIT);
    EXPECT_EQ(1, RunUntilStopped(5));
    EXPECT_TRUE(Stopped());
    EXPECT_FALSE(pEngine->GetGame()->IsRunning());
    EXPECT_FALSE(pEngine->RunOneFrame());
    EXPECT_EQ(ClientEngine::kStateIdle, pEngine->GetState());
}
