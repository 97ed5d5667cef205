/*
 * Checks how the client engine carries options, window areas and configuration over to the
 * graphics, input, sound and network parts. Settings often arrive before the device they are meant
 * for, so the tests set them, call InitGraphics where it matters, and then read the result from
 * the kernel's devices. The options hold what was asked for and the devices what is in use;
 * several tests rely on the two being different for a while. The last two tests also run a pack,
 * to see the options from inside a game.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngineTestSupport.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>

using namespace QelTest;
using Torvane::ClientCore::HTTPConnectionManager;
using Torvane::ClientCore::OptionsManager;
using Torvane::EngineCore::AIVariable;
using Torvane::EngineCore::GamePlayer;
using Torvane::EngineCore::GFXDevice;
using Torvane::EngineCore::GFXRenderTarget;
using Torvane::EngineCore::INPDevice;
using Torvane::EngineCore::SNDDevice;

namespace
{

// Asked for anew at each call, because a test may destroy the engine and start another, and a kept
// pointer could then be out of date.
GFXDevice* Device()
{
    return Kernel::GetInstance()->GetGFXDevice();
}

INPDevice* Input()
{
    return Kernel::GetInstance()->GetINPDevice();
}

// Gives the device's form of the area: left, top, width, height.
std::string InputRect()
{
    std::string s;
    for (uint32_t i = 0; i < 4; i++) s += (i ? "," : "") + std::to_string(Input()->GetWindowRect(i));
    return s;
}

// Gives the engine's form of the area: top, left, bottom, right. The same area therefore reads
// differently here and in InputRect: "1,2,11,22" is "2,1,20,10" there.
std::string EngineInputRect(const ClientEngine& o)
{
    int32_t t, l, b, r;
    o.GetInputRect(t, l, b, r);
    return std::to_string(t) + "," + std::to_string(l) + "," + std::to_string(b) + "," + std::to_string(r);
}

bool HasMessage(const LogCapture& oLog, const std::string& sText)
{
    return oLog.Has('M', sText);
}

} // namespace

// Codes 0 to 3 have an angle; for others the lookup returns false and leaves the output as it was.
// The option itself takes whatever code it is given, so it can hold one that the devices never
// followed.
TEST_F(ClientEngineTest, RotationCodesGiveTheirAngles)
{
    const struct
    {
        int32_t iCode;
        bool bKnown;
        int16_t iDegrees;
    } aCases[] = {{0, true, 0}, {1, true, -90}, {2, true, 180}, {3, true, 90}, {4, false, 0}, {-1, false, 0}};
    for (const auto& c : aCases)
    {
        // 7 is none of the angles, so finding it afterwards shows that an unknown code wrote
        // nothing.
        int16_t iDegrees = 7;
        EXPECT_EQ(c.bKnown, ClientEngine::GetRotationAngle(c.iCode, iDegrees)) << c.iCode;
        EXPECT_EQ(c.bKnown ? c.iDegrees : 7, iDegrees) << c.iCode;
    }

    // Without the device only the option changes; with it both devices turn.
    Start();
    pEngine->SetViewportRotation(1);
    EXPECT_EQ(1, pEngine->GetOptionsManager()->GetViewportRotation());
    // The option has already changed while the input device still reads 0: the code waits there
    // for InitGraphics.
    EXPECT_EQ(0, Input()->GetViewportRotation());
    ASSERT_NE(nullptr, pEngine->InitGraphics(&oGL));
    EXPECT_EQ(-90, Device()->iViewportRotation) << "the device is made turned";
    pEngine->SetViewportRotation(2);
    EXPECT_EQ(180, Device()->iViewportRotation);
    EXPECT_EQ(180, Input()->GetViewportRotation());
    pEngine->SetViewportRotation(5);
    EXPECT_EQ(5, pEngine->GetOptionsManager()->GetViewportRotation());
    EXPECT_EQ(180, Device()->iViewportRotation) << "an unknown code turns nothing";
}

// Levels 2 and 3 ask for 2 and 4 taps, and level 1 for none. ShadowLevel=1 switches the shadows
// off; without that line they stay on.
TEST_F(ClientEngineTest, GraphicsDeviceIsMadeWithTheConfiguredLevels)
{
    const struct
    {
        const char* pConfig;
        int iTaps;
        bool bShadows;
    } aCases[] = {
        {"AALevel=2\n", 2, true},
        {"AALevel=3\nShadowLevel=1\n", 4, false},
        {"AALevel=1\n", 0, true},
        // No level of its own: the application's (1) gives none.
        {"", 0, true},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pConfig);
        // The file has to be in place before the engine starts, so each case writes it first and
        // then makes an engine of its own.
        WriteConfig(std::string("ShowLog=0\n") + c.pConfig);
        Start();
        // Made after the start, so that it holds only what InitGraphics logs.
        LogCapture oLog;
        ASSERT_EQ(Device(), pEngine->InitGraphics(&oGL));
        EXPECT_TRUE(HasMessage(oLog, "Desired multisampling taps : " + std::to_string(c.iTaps)));
        EXPECT_TRUE(HasMessage(oLog, "Desired display mode : 64 x 64"));
        EXPECT_EQ(Device()->GetMainRenderTarget(), Kernel::GetInstance()->GetMainRenderTarget());
        EXPECT_EQ(c.bShadows, Kernel::GetInstance()->GetMainRenderer()->GetShadowManager()->IsEnabled());
        EXPECT_FALSE(pEngine->GetOptionsManager()->GetForceSoftRender())
            << "the ES back end renders in hardware";

        // Asked again, the started device is only reset.
        oLog.Clear();
        // The same device comes back, and the mode message, which was logged when the device was
        // made, must not appear again.
        EXPECT_EQ(Device(), pEngine->InitGraphics(&oGL));
        EXPECT_FALSE(HasMessage(oLog, "Desired display mode : 64 x 64"));
        // Ends the engine within the case, so that the next one starts from its own configuration
        // and not from a running device.
        pEngine.reset();
    }
}

// Areas come in as top, left, bottom, right and are held by the devices as position and size: 5,
// 10, 69, 74 becomes position 10, 5 with 74 - 10 = 64 by 69 - 5 = 64. The test follows such areas
// before the device exists, in the window, in full screen and back.
TEST_F(ClientEngineTest, WindowAndInputAreaBeforeAndAfterTheDevice)
{
    Start();
    // An input area given before the first pack: the input device starts
    // with the kernel, so the area is kept and reaches the device.
    int iInputWindow = 0;
    // The address of a local integer serves as the window handle; what matters here is that it
    // differs from the graphics window.
    pEngine->SetInputContainer(&iInputWindow, 5, 10, 69, 74);
    EXPECT_EQ(&iInputWindow, pEngine->GetInputContainer());
    EXPECT_EQ("5,10,69,74", EngineInputRect(*pEngine));
    EXPECT_EQ("10,5,64,64", InputRect());
    pEngine->SetGraphicContainer(&oGL, 5, 10, 69, 74);
    OptionsManager* pOptions = pEngine->GetOptionsManager();
    EXPECT_EQ(10, pOptions->GetPosX());
    EXPECT_EQ(5, pOptions->GetPosY());
    EXPECT_EQ(64, pOptions->GetWidth());
    ASSERT_NE(nullptr, pEngine->InitGraphics(&oGL));
    // Making the graphics device must leave the input area as it was.
    EXPECT_EQ("10,5,64,64", InputRect());

    // The same window with a new area moves and resizes the window's target.
    GFXRenderTarget* pTarget = Device()->GetMainRenderTarget();
    pEngine->SetGraphicContainer(&oGL, 10, 20, 42, 52);
    // Left 20 and top 10 become the position, 52 - 20 and 42 - 10 the size of 32 by 32.
    EXPECT_EQ(20, pTarget->GetPositionX());
    EXPECT_EQ(10, pTarget->GetPositionY());
    EXPECT_EQ(32, pTarget->GetWidth());
    EXPECT_EQ(32, pTarget->GetHeight());
    // Another window only changes the options.
    int iOther = 0;
    pEngine->SetGraphicContainer(&iOther, 0, 0, 16, 16);
    EXPECT_EQ(&iOther, pEngine->GetGraphicContainer());
    EXPECT_EQ(16, pOptions->GetWidth());
    // The target still has the size of the first window while the options already hold 16.
    EXPECT_EQ(32, pTarget->GetWidth());

    // A new area reaches the running device and is kept.
    pEngine->SetInputContainer(&iInputWindow, 1, 2, 11, 22);
    EXPECT_EQ("2,1,20,10", InputRect());
    EXPECT_EQ("1,2,11,22", EngineInputRect(*pEngine));
    EXPECT_TRUE(Input()->IsMouseHandled() && Input()->IsKeyboardHandled());
    // No joystick here: the keyboard stands in for the accelerometer.
    EXPECT_TRUE(Input()->IsJoypadHandled() || Input()->IsAccelerometerStandInOn());

    // Full screen: the input covers the screen; a new area is only kept.
    pEngine->SetFullScreenState(true);
    // Four zeros are how the device is told to cover the whole screen.
    EXPECT_EQ("0,0,0,0", InputRect());
    EXPECT_TRUE(Input()->HasFocus());
    pEngine->SetInputContainer(&iInputWindow, 3, 4, 13, 24);
    // The device must not take the new area now, or the input would shrink to a part of the
    // screen. The engine holds on to it until the window is back.
    EXPECT_EQ("0,0,0,0", InputRect());
    EXPECT_EQ("3,4,13,24", EngineInputRect(*pEngine));
    // Back to the window: its input area and the window's place come back.
    pEngine->SetFullScreenState(false);
    // This is the area given during full screen, 3, 4, 13, 24, turned into position and size.
    EXPECT_EQ("4,3,20,10", InputRect());
    // The place comes from the options, which the other window set to 0, 0 and 16 by 16. That is
    // why the target changes from 32 to 16 only here.
    EXPECT_EQ(0, pTarget->GetPositionX());
    EXPECT_EQ(16, pTarget->GetWidth());
}

// A request for full screen can come before there is a device to switch. It is then kept in the
// options, and the device is made as a window of the full-screen size with the input already
// covering the screen.
TEST_F(ClientEngineTest, FullScreenBeforeTheFirstPackMakesAWindowOfTheScreenSize)
{
    Start();
    OptionsManager* pOptions = pEngine->GetOptionsManager();
    // Set before InitGraphics, which takes the size of the new device from here.
    pOptions->SetFullWidth(320);
    pOptions->SetFullHeight(240);
    pEngine->SetFullScreenState(true);
    EXPECT_TRUE(pOptions->GetFullScreenState());
    LogCapture oLog;
    ASSERT_NE(nullptr, pEngine->InitGraphics(&oGL));
    EXPECT_TRUE(HasMessage(oLog, "Desired display mode : 320 x 240"));
    EXPECT_FALSE(Device()->GetFullScreenState()) << "made as a window";
    EXPECT_EQ("0,0,0,0", InputRect());
    EXPECT_TRUE(Input()->HasFocus());
}

// A level is a percentage, so 75 becomes 0.75, and a negative one counts as 0. When both levels
// are 0 the master volume alone goes to 0 and the other two are left as they are.
TEST_F(ClientEngineTest, SoundLevelsBecomeVolumes)
{
    const struct
    {
        int iSound, iMusic;
        float fMaster, fSounds, fMusic;
    } aCases[] = {
        {0, 50, 1.0f, 0.0f, 0.5f},
        {0, 0, 0.0f, 0.9f, 0.9f}, // only the master volume changes
        {-5, 20, 1.0f, 0.0f, 0.2f},
        {100, 75, 1.0f, 1.0f, 0.75f},
    };
    Start();
    SNDDevice* pSound = Kernel::GetInstance()->GetSNDDevice();
    pSound->Init();
    for (const auto& c : aCases)
    {
        // 0.9 belongs to no level in the table, so reading it back means that the volume was not
        // touched.
        pSound->SetSoundsVolume(0.9f);
        pSound->SetMusicsVolume(0.9f);
        pEngine->GetOptionsManager()->SetSoundLevel(c.iSound);
        pEngine->GetOptionsManager()->SetMusicLevel(c.iMusic);
        pEngine->ApplyAudioOptions();
        EXPECT_FLOAT_EQ(c.fMaster, pSound->GetMasterVolume()) << c.iSound << "/" << c.iMusic;
        EXPECT_FLOAT_EQ(c.fSounds, pSound->GetSoundsVolume()) << c.iSound << "/" << c.iMusic;
        EXPECT_FLOAT_EQ(c.fMusic, pSound->GetMusicsVolume()) << c.iSound << "/" << c.iMusic;
    }
}

// The low 16 bits are read as a signed number whose size gives the connections, held between 1 and
// 8: 65533 is -3 and gives 3, 0 gives 1 and 12 gives 8. The two ways in differ for negative
// values: as a channel -3 turns validation on, as game option 10 it does not.
TEST_F(ClientEngineTest, DownloadChannelAndGameOptionTenSetConnectionsAndValidation)
{
    Start();
    HTTPConnectionManager* pHTTP = pEngine->GetNetworkManager()->GetHTTPConnectionManager();
    const struct
    {
        uint16_t iChannel;
        uint16_t iConnections;
        bool bValidation;
    } aChannels[] = {{65533, 3, true}, {0, 1, false}, {12, 8, true}, {5, 5, true}};
    for (const auto& c : aChannels)
    {
        pEngine->GetOptionsManager()->SetDownloadChannel(c.iChannel);
        pEngine->ApplyCacheOptions();
        EXPECT_EQ(c.iConnections, pHTTP->GetMaxConnections()) << c.iChannel;
        EXPECT_EQ(c.bValidation, pEngine->GetCacheManager()->GetW3CValidation()) << c.iChannel;
    }

    // Game option 10 takes the low 16 bits; only a positive count validates.
    const struct
    {
        uint32_t iValue;
        uint16_t iConnections;
        bool bValidation;
    } aOptions[] = {{65536, 1, false}, {65533, 3, false}, {4, 4, true}, {0x7FFF, 8, true}};
    for (const auto& c : aOptions)
    {
        // No game runs, so the first argument is null; the engine comes in as the last one. The
        // value 65536 has only zeros in its low 16 bits and so acts like 0, while 0x7FFF is 32767
        // and is held at 8.
        ClientEngine::GameSetOption(nullptr, 10, c.iValue, pEngine.get());
        EXPECT_EQ(c.iConnections, pHTTP->GetMaxConnections()) << c.iValue;
        EXPECT_EQ(c.bValidation, pEngine->GetCacheManager()->GetW3CValidation()) << c.iValue;
    }
}

// Options travel both ways. First a game's options are handed to the client, then options stored
// on the host side are handed to a game as it starts, and at last a change made while the game
// runs reaches it at once.
TEST_F(ClientEngineTest, GameOptionsReachTheClient)
{
    Start();
    OptionsManager* pOptions = pEngine->GetOptionsManager();
    HTTPConnectionManager* pHTTP = pEngine->GetNetworkManager()->GetHTTPConnectionManager();
    ClientEngine::GameSetOption(nullptr, 12, 3, pEngine.get());
    EXPECT_EQ(3, pOptions->GetViewportRotation());
    ClientEngine::GameSetOption(nullptr, 14, 0x10320, pEngine.get());
    ClientEngine::GameSetOption(nullptr, 15, 0x20258, pEngine.get());
    // Only the low 16 bits count: 0x10320 leaves 0x0320, which is 800, and 0x20258 leaves 0x0258,
    // which is 600.
    EXPECT_EQ(800, pOptions->GetFullWidth());
    EXPECT_EQ(600, pOptions->GetFullHeight());
    ClientEngine::GameSetOption(nullptr, 26, 1, pEngine.get());
    EXPECT_TRUE(pHTTP->IsHostRequestCallbacksEnabled());
    ClientEngine::GameSetOption(nullptr, 26, 0, pEngine.get());
    EXPECT_FALSE(pHTTP->IsHostRequestCallbacksEnabled());
    ClientEngine::GameSetOption(nullptr, 0, 1, pEngine.get());
    EXPECT_TRUE(pOptions->GetFullScreenState());
    // Options of the game's own and a missing engine change nothing.
    ClientEngine::GameSetOption(nullptr, 22, 5, pEngine.get());
    ClientEngine::GameSetOption(nullptr, 12, 1, nullptr);
    EXPECT_EQ(3, pOptions->GetViewportRotation());

    // Options the host stored reach the next game in ascending order; full
    // screen and the host request switch are stored without being applied.
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    // Option 0 switched full screen on above. It is taken back here so that the new game starts
    // with its option 0 at 0.
    pOptions->SetFullScreenState(false);
    pOptions->SetGameOption(22, 40);
    pOptions->SetGameOption(4, 1);
    LaunchPack(sPack);
    // The options can be read from the game only once the pack is loaded and running.
    RunUntilRunning(3);
    Game* pGame = pEngine->GetGame();
    ASSERT_NE(nullptr, pGame);
    EXPECT_EQ(40u, pGame->GetOption(22));
    EXPECT_EQ(1u, pGame->GetOption(4));
    EXPECT_EQ(0u, pGame->GetOption(0));
    EXPECT_EQ(0u, pGame->GetOption(26));
    EXPECT_FALSE(pHTTP->IsHostRequestCallbacksEnabled()) << "a stand-alone client does its own requests";

    // The full-screen request reaches the running game's option 0 unapplied:
    // the device keeps its window until the engine switches it.
    const bool bDeviceFullScreen = Device()->GetFullScreenState();
    pOptions->SetFullScreenState(true);
    EXPECT_EQ(1u, pGame->GetOption(0));
    // Compared with the state read before the request and not with a fixed value, since the point
    // is that the device did not change.
    EXPECT_EQ(bDeviceFullScreen, Device()->GetFullScreenState());
    pOptions->SetFullScreenState(false);
    EXPECT_EQ(0u, pGame->GetOption(0));
}

// The options screen is itself a pack with a game, and it exchanges values with the engine through
// the environment variables of its default player. The engine fills them in when the screen is
// loaded and reads them back when the screen sets Message_QuitOnOK.
TEST_F(ClientEngineTest, OptionsScreenGetsTheOptionsAndSavesWhatItConfirms)
{
    WriteConfig("ShowLog=0\nRenderLevel=2\nSoundLevel=80\n");
    const std::string sScreen = BuildPack("options/Options.zpk", {{"Games/Options.gam", GameFileBytes()}});
    Start(ClientEngine::kClientOptionsScreen);
    pEngine->SetLoadingData(S("file://" + sScreen));
    RunUntilStopped(2);
    ASSERT_EQ(ClientEngine::kStateLoadingPackRunning, pEngine->GetState());
    GamePlayer* pPlayer = pEngine->GetGame()->GetDefaultPlayer();
    ASSERT_NE(nullptr, pPlayer);
    // Looks the variable up by name at each use. The result is a pointer, so the first name is
    // checked for null before any value is read.
    auto Variable = [&](const char* pName) { return pPlayer->GetEnvironmentVariables().Get(String(pName)); };
    ASSERT_NE(nullptr, Variable("QelOption.Mode"));
    EXPECT_STREQ("options", Variable("QelOption.Mode")->GetStringValue());
    EXPECT_STREQ("2.1.9.4", Variable("QelOption.Engine")->GetStringValue());
    EXPECT_STREQ("US", Variable("QelOption.Language")->GetStringValue());
    // The file calls this option RenderLevel and the screen calls it RenderType; the 2 from the
    // configuration has to arrive under the other name. Levels travel as floating-point numbers.
    EXPECT_FLOAT_EQ(2.0f, Variable("QelOption.RenderType")->GetNumberValue());
    EXPECT_FLOAT_EQ(80.0f, Variable("QelOption.SoundLevel")->GetNumberValue());
    EXPECT_EQ(AIVariable::kTypeBoolean, Variable("QelOption.Message_QuitOnOK")->GetType());
    // The flag starts as false, so the screen has confirmed nothing yet.
    EXPECT_FALSE(Variable("QelOption.Message_QuitOnOK")->GetBooleanValue());
    EXPECT_FALSE(Variable("QelOption.FailSafeForced")->GetBooleanValue());

    // The screen confirms new levels: they are taken and saved at once.
    Variable("QelOption.SoundLevel")->SetNumberValue(30.0f);
    Variable("QelOption.RenderType")->SetNumberValue(1.0f);
    Variable("QelOption.FullWidth")->SetNumberValue(1024.0f);
    // Numbers no integer holds are taken saturated, not as whatever the
    // conversion happens to give.
    Variable("QelOption.AALevel")->SetNumberValue(std::nanf(""));
    // -1e20 lies far below the range of 32 bits and ends at INT32_MIN, while the not-a-number
    // becomes 0. In C++ a plain cast of either to an integer is undefined.
    Variable("QelOption.ShadowLevel")->SetNumberValue(-1e20f);
    // Set last, since this flag is what makes the engine take the other values in its next frame.
    Variable("QelOption.Message_QuitOnOK")->SetBooleanValue(true);
    pEngine->RunOneFrame();
    // The engine puts the flag back, so that one confirmation is handled once and the screen can
    // confirm again.
    EXPECT_FALSE(Variable("QelOption.Message_QuitOnOK")->GetBooleanValue());
    EXPECT_EQ(30, pEngine->GetOptionsManager()->GetSoundLevel());
    EXPECT_EQ(1024, pEngine->GetOptionsManager()->GetFullWidth());
    EXPECT_EQ(0, pEngine->GetOptionsManager()->GetAALevel());
    EXPECT_EQ(INT32_MIN, pEngine->GetOptionsManager()->GetShadowLevel());
    // Checked while the engine is still running: the new levels are written with the confirmation
    // and not first when the client ends.
    EXPECT_EQ("30", ConfigValue("SoundLevel"));
    EXPECT_EQ("1", ConfigValue("RenderLevel"));
}
