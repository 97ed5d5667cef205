// The exported client functions over a real client engine in a scratch work
// path: the pack address and its configuration file, the start-up
// environment of a loading pack, the option conversions, the stopped flag,
// the virtual keyboard on a running game's edit box, and the functions'
// silence without an engine.
#include "ClientCore/Engine/QelClient.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "ClientCore/Engine/GameManagerTestSupport.h"
#include "launcher/StandInEnvironment.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using QelTest::ScopedEnv;
using QelTest::ScratchFolder;
using Torvane::ClientCore::ClientEngine;
using Torvane::ClientCore::OptionsManager;
using Torvane::EngineCore::Game;
using Torvane::EngineCore::GFXColor;
using Torvane::EngineCore::GFXPixelMap;
using Torvane::EngineCore::HUDAction;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::Log;
using Torvane::EngineCore::Resource;
using Torvane::EngineCore::ResourceFactory;
using Torvane::EngineCore::SNDDevice;
using Torvane::EngineCore::String;

namespace
{

// Gives each test a freshly started client whose home and work folders lie in a scratch folder.
// The engine is reached through one global function, so a test must not leave it running for the
// next: TearDown shuts it down and checks that the kernel went with it.
class QelClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine looks for its own configuration in the home folder.
        pHome.reset(new ScopedEnv("HOME", oScratch.Path().c_str()));
        sWork = oScratch.Path() + "/work/";
        ASSERT_TRUE(QelClient_Init(sWork.c_str()));
    }
    void TearDown() override
    {
        QelClient_Shutdown();
        // The kernel object can still be asked after the shut-down; it is its initialized flag
        // that has to be down.
        EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
    }

    // The engine is asked for on each use and not kept, because it is null after a Shutdown.
    // Options() goes through it, so it must not be called then.
    static ClientEngine* Engine() { return Torvane::ClientCore::GetQelClientEngine(); }
    static OptionsManager* Options() { return Engine()->GetOptionsManager(); }

    // Members are destroyed in reverse order, so the HOME override declared below ends before the
    // folder it points to.
    ScratchFolder oScratch;
    std::unique_ptr<ScopedEnv> pHome;
    std::string sWork;
};

} // namespace

//------------------------------------------------------------------------------
// Loading a pack
//------------------------------------------------------------------------------
// A stand-alone client without a loading pack reads the QelClient.cfg beside
// a local pack at once and waits for the pack.
TEST_F(QelClientTest, StandAlonePackReadsTheConfigurationBesideItAndIsAwaited)
{
    const std::string sFolder = oScratch.Path() + "/a/b/";
    std::filesystem::create_directories(sFolder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the load reads it.
    std::ofstream(sFolder + "QelClient.cfg") << "AALevel=3\nSoundLevel=40\n";

    // The type is set before the load, because LoadPack chooses its road by it.
    QelClient_SetClientType(1);
    QelClient_LoadPack(nullptr, ("file://" + sFolder + "QelMain.zpk").c_str(), nullptr);

    EXPECT_EQ(sFolder + "QelClient.cfg", std::string(Options()->GetConfigFileName().GetBuffer()));
    // No frame has run yet, so 3 and 40 can only come from a file read inside LoadPack itself.
    EXPECT_EQ(3, Options()->GetAALevel());
    EXPECT_EQ(40, Options()->GetSoundLevel());
    EXPECT_EQ("file://" + sFolder + "QelMain.zpk", std::string(Engine()->GetPackURL().GetBuffer()));
    // "none" reaches the pack launch, which keeps no environment address.
    EXPECT_EQ("", std::string(Engine()->GetEnvironmentURL().GetBuffer()));
    EXPECT_EQ("", std::string(Engine()->GetLoadingData().GetBuffer()));
    EXPECT_EQ(ClientEngine::kStatePackAwaited, Engine()->GetState());
}

// Which configuration file and addresses each kind of pack address gives.
TEST_F(QelClientTest, PackAddressesAndTheirConfigurationPaths)
{
    struct Case
    {
        const char* pPack;
        const char* pConfig;
        const char* pPackURL;
        const char* pConfigFile; // null: the one read before stays
        const char* pEnvironment;
    };
    const Case aCases[] = {
        {"file://QelMain.zpk", nullptr, "file://QelMain.zpk", "./QelClient.cfg", ""},
        {"QelMain.zpk", nullptr, "file://QelMain.zpk", "./QelClient.cfg", ""},
        {"/opt/qel/QelMain.zpk", "/opt/qel/env.xml", "file:///opt/qel/QelMain.zpk", "/opt/qel/QelClient.cfg",
         "file:///opt/qel/env.xml"},
        {"file://C:\\Games\\Qel\\QelMain.zpk", "http://example.com/env.xml",
         "file://C:\\Games\\Qel\\QelMain.zpk", "C:\\Games\\Qel\\QelClient.cfg", "http://example.com/env.xml"},
        {"file:///a/b\\c/QelMain.zpk", nullptr, "file:///a/b\\c/QelMain.zpk", "/a/b\\c/QelClient.cfg", ""},
        {"http://example.com/QelMain.zpk", nullptr, "http://example.com/QelMain.zpk", nullptr, ""},
    };
    // The rows run on one engine, each load replacing the one before. No client type is set, so
    // they rest on the type a fresh client has.
    for (const Case& o : aCases)
    {
        const std::string sBefore = Options()->GetConfigFileName().GetBuffer();
        QelClient_LoadPack("", o.pPack, o.pConfig);
        EXPECT_EQ(o.pPackURL, std::string(Engine()->GetPackURL().GetBuffer())) << o.pPack;
        EXPECT_EQ(o.pConfigFile ? o.pConfigFile : sBefore,
                  std::string(Options()->GetConfigFileName().GetBuffer()))
            << o.pPack;
        EXPECT_EQ(o.pEnvironment, std::string(Engine()->GetEnvironmentURL().GetBuffer())) << o.pPack;
        EXPECT_EQ(ClientEngine::kStatePackAwaited, Engine()->GetState()) << o.pPack;
    }
}

TEST_F(QelClientTest, LoadingPackReceivesTheStartUpEnvironment)
{
    QelClient_SetClientType(2);
    QelClient_LoadPack("http://example.com/Loading.zpk", "pack.zpk", nullptr);
    EXPECT_EQ("http://example.com/Loading.zpk", std::string(Engine()->GetLoadingData().GetBuffer()));
    EXPECT_EQ("<QelStartUp><VE i=\"0\" n=\"Startup\">"
              "<V t=\"2\" n=\"QelStartUpOptions.PackURI\">file://pack.zpk</V>"
              "<V t=\"2\" n=\"QelStartUpOptions.ConfigURI\">none</V></VE></QelStartUp>",
              std::string(Engine()->GetStartUpEnv().GetBuffer()));
    // The loading pack launches the real pack itself.
    EXPECT_EQ("", std::string(Engine()->GetPackURL().GetBuffer()));

    // A stand-alone client with a loading pack takes the same road; both
    // addresses keep a scheme they have.
    QelClient_SetClientType(1);
    QelClient_LoadPack("Loading.zpk", "http://example.com/QelMain.zpk", "/etc/qel.cfg");
    EXPECT_EQ("Loading.zpk", std::string(Engine()->GetLoadingData().GetBuffer()));
    EXPECT_EQ("<QelStartUp><VE i=\"0\" n=\"Startup\">"
              "<V t=\"2\" n=\"QelStartUpOptions.PackURI\">http://example.com/QelMain.zpk</V>"
              "<V t=\"2\" n=\"QelStartUpOptions.ConfigURI\">file:///etc/qel.cfg</V></VE></QelStartUp>",
              std::string(Engine()->GetStartUpEnv().GetBuffer()));

    // Without a pack only the loading pack is noted; without a loading pack
    // (and not stand-alone) nothing happens.
    QelClient_DisplayOption("Options.zpk");
    // DisplayOption has changed the type from 1 to 2. The calls below depend on it: as a
    // stand-alone client, the loads without a loading pack would go ahead.
    EXPECT_EQ(2, Engine()->GetClientType());
    QelClient_LoadPack("Other.zpk", nullptr, nullptr);
    EXPECT_EQ("Other.zpk", std::string(Engine()->GetLoadingData().GetBuffer()));
    QelClient_LoadPack("", "pack2.zpk", nullptr);
    QelClient_LoadPack(nullptr, "pack2.zpk", nullptr);
    EXPECT_EQ("Other.zpk", std::string(Engine()->GetLoadingData().GetBuffer()));
    // The environment would name "pack2" if either of the two ignored calls had rewritten it.
    EXPECT_EQ(std::string::npos, std::string(Engine()->GetStartUpEnv().GetBuffer()).find("pack2"));
    QelClient_DisplayAbout("About.zpk");
    EXPECT_EQ(3, Engine()->GetClientType());
    EXPECT_EQ("About.zpk", std::string(Engine()->GetLoadingData().GetBuffer()));
}

//------------------------------------------------------------------------------
// Options
//------------------------------------------------------------------------------
TEST_F(QelClientTest, GameOptionsKeepTheirConversion)
{
    uint32_t iMinusOne;
    const float fMinusOne = -1.0f;
    // Copying the bytes gives the float's bit pattern without a numeric conversion, which would
    // turn -1.0 into a different number.
    memcpy(&iMinusOne, &fMinusOne, 4);
    struct Case
    {
        int iOption;
        float fValue;
        uint32_t iStored;
    };
    // The fraction is cut off, so 7.9 gives 7, and numbers out of range stop at the nearest limit:
    // 1e20 gives 0x7FFFFFFF as signed and 0xFFFFFFFF as unsigned. In C++ a plain cast of such a
    // float, or of a NaN, to an integer is undefined, so the limits have to be applied before the
    // cast.
    const Case aCases[] = {
        {10, -3.0f, 0xFFFFFFFDu}, // signed
        {10, 7.9f, 7u},
        {10, -1e20f, 0x80000000u},
        {10, 1e20f, 0x7FFFFFFFu},
        {14, -3.0f, 0u}, // unsigned: negative numbers give 0
        {14, 3.7f, 3u},
        {14, 1e20f, 0xFFFFFFFFu},
        {14, std::numeric_limits<float>::quiet_NaN(), 0u},
        {24, -1.0f, iMinusOne}, // the float's own bits
        {31, 1.5f, 0x3FC00000u},
        {32, 0.0f, 0u},
        {27, 512.0f, 512u},
    };
    for (const Case& o : aCases)
    {
        QelClient_SetGameOption(o.iOption, o.fValue);
        // None of the rows expects this start value, so a getter that returns true without writing
        // would be noticed.
        uint32_t iValue = 0xDEADBEEF;
        ASSERT_TRUE(Options()->GetGameOption((uint32_t)o.iOption, iValue)) << o.iOption;
        EXPECT_EQ(o.iStored, iValue) << o.iOption << " " << o.fValue;
    }
}

TEST_F(QelClientTest, DisplayOptionsByBitValue)
{
    QelClient_SetOption(1, 70000); // signed 16 bits: 4464
    QelClient_SetOption(2, -12);
    QelClient_SetOption(4, -1); // unsigned 16 bits
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345. In the same way the -1 above reads
    // back as 65535.
    QelClient_SetOption(8, 0x12345);
    QelClient_SetOption(16, 0);
    QelClient_SetOption(32, 7);
    QelClient_SetOption(256, 0x18003);
    QelClient_SetOption(512, 70000); // unchanged
    QelClient_SetOption(1024, -5);
    QelClient_SetOption(2048, 3);
    EXPECT_EQ(4464, Options()->GetPosX());
    EXPECT_EQ(-12, Options()->GetPosY());
    EXPECT_EQ(65535, Options()->GetWidth());
    EXPECT_EQ(0x2345, Options()->GetHeight());
    EXPECT_FALSE(Options()->GetFullScreenAllow());
    EXPECT_TRUE(Options()->GetFailsafe());

    // Values that are not one option bit change nothing.
    QelClient_SetOption(3, 99);
    QelClient_SetOption(64, 99);
    QelClient_SetOption(0, 99);
    EXPECT_EQ(4464, Options()->GetPosX());
    EXPECT_EQ(-12, Options()->GetPosY());

    // The host's rectangle becomes position and size.
    QelClient_SetGraphicContainer(this, 10, 20, 110, 220);
    EXPECT_EQ(10, Options()->GetPosX());
    EXPECT_EQ(20, Options()->GetPosY());
    EXPECT_EQ(100, Options()->GetWidth());
    EXPECT_EQ(200, Options()->GetHeight());

    // Full screen needs both the permission, option 16, and the request. Withdrawing the
    // permission is enough to make the answer false, without a second call to SetFullscreen.
    QelClient_SetOption(16, 1);
    QelClient_SetFullscreen(true);
    EXPECT_TRUE(QelClient_IsFullScreen());
    QelClient_SetOption(16, 0);
    EXPECT_FALSE(QelClient_IsFullScreen());
}

//------------------------------------------------------------------------------
// Stopped flag and shut-down
//------------------------------------------------------------------------------
TEST_F(QelClientTest, StoppedOnlyOnRequestBeforeAGameExists)
{
    EXPECT_FALSE(QelClient_Stopped());
    // No such file is ever created, so no game can come about and the flag depends on the requests
    // alone.
    QelClient_LoadPack(nullptr, ("file://" + oScratch.Path() + "/QelMain.zpk").c_str(), nullptr);
    EXPECT_FALSE(QelClient_Stopped());
    QelClient_Stop();
    EXPECT_TRUE(QelClient_Stopped());
    // The first frame starts the loading, which clears an earlier request:
    // a host asks again after it.
    EXPECT_FALSE(QelClient_RunOneFrame());
    EXPECT_FALSE(QelClient_Stopped());
    // This request comes after loading has started, so the next frame no longer clears it and the
    // flag stays up.
    QelClient_Stop();
    EXPECT_TRUE(QelClient_Stopped());
    EXPECT_FALSE(QelClient_RunOneFrame());
    EXPECT_TRUE(QelClient_Stopped());
}

// After Shutdown every function finds no engine and does nothing.
TEST_F(QelClientTest, WithoutAnEngineEveryFunctionIsInert)
{
    // The engine from SetUp is ended here, and the second call below finds none.
    QelClient_Shutdown();
    EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
    QelClient_Shutdown();

    EXPECT_FALSE(QelClient_RunOneFrame());
    EXPECT_FALSE(QelClient_Stopped());
    EXPECT_FALSE(QelClient_IsFullScreen());
    EXPECT_FALSE(QelClient_OnGraphicContextLost());
    EXPECT_FALSE(QelClient_GetWakeLock());
    EXPECT_FALSE(QelClient_SendEventToCurrentUser("Model", "onEvent", 0, nullptr));
    EXPECT_FALSE(QelClient_InstallCurrentUserEventHook("Model", "onEvent", nullptr, nullptr));
    EXPECT_FALSE(QelClient_UninstallCurrentUserEventHook("Model", "onEvent"));
    EXPECT_FALSE(QelClient_CallHUDAction("Action", 0, nullptr));
    EXPECT_FALSE(QelClient_FlushEvents());
    EXPECT_FALSE(QelClient_IsVirtualKeyboardNeeded());
    // The text is an empty string and not null, so a host can read it without a check.
    EXPECT_STREQ("", QelClient_GetVirtualKeyboardText());
    EXPECT_EQ(nullptr, QelClient_GetPixelMapHandle("Map"));
    EXPECT_EQ(0u, QelClient_GetPixelMapWidth(nullptr));
    EXPECT_FALSE(QelClient_LockPixelMap(nullptr));
    // These functions return nothing to compare. They only have to come back, and the checks after
    // them show that none of them brought an engine or a kernel into being.
    QelClient_Stop();
    QelClient_Pause(true);
    QelClient_LoadPack(nullptr, "file:///a/QelMain.zpk", nullptr);
    QelClient_SetOption(1, 5);
    QelClient_SetGameOption(10, 1.0f);
    QelClient_SetAudioDisabled();
    QelClient_SetLogCallbacks(nullptr, nullptr, nullptr);
    QelClient_OnVirtualKeyboardTextChanged("text");
    QelClient_OnVirtualKeyboardValidate();
    QelClient_OnOverlayMovieStopped();
    EXPECT_EQ(nullptr, Torvane::ClientCore::GetQelClientEngine());
    EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());

    // TearDown shuts down once more: a third time is as harmless.
    ASSERT_TRUE(QelClient_Init(sWork.c_str()));
}

//------------------------------------------------------------------------------
// Host callbacks
//------------------------------------------------------------------------------
namespace
{
// Collects what the host callbacks hear, in order of arrival. The message callback has no user
// data to carry a target, so the list stands at namespace scope, and a test has to clear it before
// use.
std::vector<std::string> aHostCalls;

// The user data is read as text, so whoever installs this callback must pass a null-terminated
// string.
void RecordOpenURL(const char* pURL, const char* pTarget, void* pUserData)
{
    aHostCalls.push_back(std::string("open ") + pURL + " " + pTarget + " " + (const char*)pUserData);
}
// Never called in these tests; only its address is compared.
bool WakeUp(void*)
{
    return true;
}
void RecordMessage(int iCategory, const char* pText)
{
    aHostCalls.push_back("message " + std::to_string(iCategory) + " " + pText);
}
} // namespace

TEST_F(QelClientTest, HostCallbacksReachTheirManagers)
{
    aHostCalls.clear();
    // Static, because the client keeps this pointer until TearDown, when the test function's own
    // locals are already gone.
    static const char aUser[] = "user";
    QelClient_SetOpenURLCallback(RecordOpenURL, (void*)aUser);
    // The empty target reaches the callback as "_self", as the expected list below shows.
    Engine()->GetNetworkManager()->GetHTTPConnectionManager()->OpenURL(String("http://example.com/"),
                                                                       String());

    QelClient_SetWakeUpConnectionCallback(WakeUp, (void*)aUser);
    EXPECT_EQ(&WakeUp, Engine()->GetNetworkManager()->GetWakeUpConnectionCallback());
    EXPECT_EQ(aUser, Engine()->GetNetworkManager()->GetWakeUpConnectionUserData());

    // Passing null takes the callback off again, so the second message must leave no entry.
    QelClient_SetLogCallbacks(RecordMessage, nullptr, nullptr);
    Log::Message(7, "heard");
    QelClient_SetLogCallbacks(nullptr, nullptr, nullptr);
    Log::Message(7, "not heard");

    const std::vector<std::string> aExpected = {"open http://example.com/ _self user", "message 7 heard"};
    EXPECT_EQ(aExpected, aHostCalls);

    // Before the first pack starts the sound device it takes the no-sound
    // driver, with which it never starts.
    SNDDevice* pSound = Kernel::GetInstance()->GetSNDDevice();
    ASSERT_FALSE(pSound->IsInitialized());
    QelClient_SetAudioDisabled();
    EXPECT_EQ(SNDDevice::kDriverNone, pSound->GetDriver());
    // Init has to fail outright and not fall back to another driver, which is why the driver is
    // asked for once more afterwards.
    EXPECT_FALSE(pSound->Init());
    EXPECT_FALSE(pSound->IsInitialized());
    EXPECT_EQ(SNDDevice::kDriverNone, pSound->GetDriver());
}

//------------------------------------------------------------------------------
// With the shipped pack's game running
//------------------------------------------------------------------------------
namespace
{

// The stand-alone road of the program over an offscreen context, with the
// pack the build makes.
class QelClientGameTest : public QelClientTest
{
protected:
    // Brings the client to a running game before each test. The context is opened before the
    // client starts, since the client is given its address as the container.
    void SetUp() override
    {
        ASSERT_TRUE(oGL.Open(64, 64)) << "no offscreen OpenGL ES 1.1 context";
        QelClientTest::SetUp();
        const std::string sPack = oScratch.Path() + "/QelMain.zpk";
        // LoadPack looks for QelClient.cfg beside a local pack. Copying the pack makes that the
        // scratch folder, so a configuration lying in the build's folder has no influence.
        std::filesystem::copy_file(std::string(QEL_BINARY_DIR) + "/bin/QelMain.zpk", sPack);
        QelClient_SetGraphicContainer(&oGL, 0, 0, 64, 64);
        QelClient_SetClientType(1);
        QelClient_LoadPack(nullptr, ("file://" + sPack).c_str(), nullptr);
        // Loading is spread over frames. Ten are allowed, and the loop leaves early on a running
        // game or a stopped client, so the check after it also catches a load that gave up.
        for (int i = 0; i < 10 && Engine()->GetState() != ClientEngine::kStateRunning && !QelClient_Stopped();
             i++)
            QelClient_RunOneFrame();
        ASSERT_EQ(ClientEngine::kStateRunning, Engine()->GetState());
        pGame = Engine()->GetGame();
        ASSERT_NE(nullptr, pGame);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the client is shut down while its context is still open.
        QelClientTest::TearDown();
        oGL.Close();
    }

    QelTest::OffscreenGL oGL;
    // Taken from the engine and not owned here; it must not be used after the client is shut down.
    Game* pGame = nullptr;
};

// Both counters outlive a test, so a test that installs the hook sets them to zero first.
int iHookCalls = 0;
int iHookArguments = 0;
// Adds up the calls but keeps only the argument count of the latest one.
void CountHook(uint8_t iCount, const QelX::AIVariable*, void*)
{
    iHookCalls++;
    iHookArguments = iCount;
}

} // namespace

TEST_F(QelClientGameTest, PauseAndTheGamesOwnStopDecideStopped)
{
    EXPECT_TRUE(QelClient_RunOneFrame());
    EXPECT_FALSE(QelClient_Stopped());
    QelClient_Pause(true);
    EXPECT_TRUE(pGame->IsPaused());
    // A paused game is not a stopped one, so a host that leaves its loop on Stopped keeps going
    // through a pause.
    EXPECT_FALSE(QelClient_Stopped());
    QelClient_Pause(false);
    EXPECT_FALSE(pGame->IsPaused());
    EXPECT_TRUE(pGame->IsRunning());

    // A game that stops itself is seen at once, before the client notices.
    pGame->Stop();
    // WantStop is still false, so the true answer below can only come from the game's own state.
    EXPECT_FALSE(Engine()->WantStop());
    EXPECT_TRUE(QelClient_Stopped());
}

// Between frames the host's events reach the game, and so its hooks.
TEST_F(QelClientGameTest, FlushedEventsReachTheCurrentUsersHooks)
{
    iHookCalls = 0;
    iHookArguments = 0;
    // One model and event take one hook. The second installation is refused, and the event below
    // is then counted once.
    ASSERT_TRUE(QelClient_InstallCurrentUserEventHook("Model", "onEvent", CountHook, nullptr));
    EXPECT_FALSE(QelClient_InstallCurrentUserEventHook("Model", "onEvent", CountHook, nullptr));
    // Seventy is more than the 64 a hook can hear. Even places hold numbers and odd ones text, so
    // both kinds are carried along.
    QelX::AIVariable aArguments[70];
    for (int i = 0; i < 70; i++)
    {
        if (i % 2)
            aArguments[i].SetString("text");
        else
            aArguments[i].SetNumber((float)i);
    }
    // Sending only queues the event: the counter stays at 0 until FlushEvents delivers it.
    EXPECT_TRUE(QelClient_SendEventToCurrentUser("Model", "onEvent", 2, aArguments));
    EXPECT_EQ(0, iHookCalls);
    EXPECT_TRUE(QelClient_FlushEvents());
    EXPECT_EQ(1, iHookCalls);
    EXPECT_EQ(2, iHookArguments);
    // A hook hears at most 64 of an event's arguments.
    EXPECT_TRUE(QelClient_SendEventToCurrentUser("Model", "onEvent", 70, aArguments));
    EXPECT_TRUE(QelClient_FlushEvents());
    EXPECT_EQ(2, iHookCalls);
    EXPECT_EQ(64, iHookArguments);
    // The flush ran outside a frame and must not leave a current game set behind it.
    EXPECT_EQ(nullptr, Kernel::GetInstance()->GetCurrentGame());

    // Without the hook the next event is delivered unheard.
    EXPECT_TRUE(QelClient_UninstallCurrentUserEventHook("Model", "onEvent"));
    EXPECT_TRUE(QelClient_SendEventToCurrentUser("Model", "onEvent", 0, nullptr));
    EXPECT_TRUE(QelClient_FlushEvents());
    // The count is still 2, so the event sent after the removal was delivered without reaching the
    // hook.
    EXPECT_EQ(2, iHookCalls);

    // A HUD call's arguments are typed by their text on the next frame.
    HUDAction* pAction = pGame->GetDefaultPlayer()->GetHUDTree()->CreateAction("Action");
    ASSERT_NE(nullptr, pAction);
    // Quotes make a text, so "12" in quotes arrives as the string 12, the bare 12 as a number and
    // true as a boolean.
    const char* aTexts[] = {"\"12\"", "12", "true"};
    // An empty action name is refused at once, so only the call below can fill the action's
    // registers.
    EXPECT_FALSE(QelClient_CallHUDAction("", 3, aTexts));
    EXPECT_TRUE(QelClient_CallHUDAction("Action", 3, aTexts));
    EXPECT_TRUE(QelClient_RunOneFrame());
    EXPECT_EQ((std::vector<std::string>{"s:12", "n:12", "b:1"}),
              QelTest::GameManagerSupport::Registers(pAction));
    QelClient_OnOverlayMovieStopped();
    EXPECT_TRUE(QelClient_OnGraphicContextLost());
    EXPECT_EQ(nullptr, QelClient_GetPixelMapHandle("Missing"));
    // Losing the graphic context must not end the game: the next frame still runs and the client
    // is not stopped.
    EXPECT_TRUE(QelClient_RunOneFrame());
    EXPECT_FALSE(QelClient_Stopped());

    // A pixel map the factory holds: the host reads its size, writes pixels
    // while it is locked and reads them back in the order it wrote them.
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    GFXPixelMap* pMap =
        static_cast<GFXPixelMap*>(pFactory->CreatePersistantResource(Resource::kTypePixelMap, String("Canvas")));
    ASSERT_NE(nullptr, pMap);
    // Eight by four pixels: x runs from 0 to 7 and y from 0 to 3, which puts (8, 4) below just
    // outside.
    ASSERT_TRUE(pMap->Resize(8, 4));
    void* pHandle = QelClient_GetPixelMapHandle("Canvas");
    // The handle is a void pointer made from the Resource base, so the comparison converts to that
    // base first. Code that turns the handle back must go through Resource* as well, since a base
    // and its derived class need not share an address.
    ASSERT_EQ(static_cast<Resource*>(pMap), pHandle);
    // One reference belongs to the creation above and one to the handle, hence the two Release
    // calls at the end.
    EXPECT_EQ(2, pMap->GetRefCount()) << "the handle holds a reference";
    EXPECT_EQ(8u, QelClient_GetPixelMapWidth(pHandle));
    EXPECT_EQ(4u, QelClient_GetPixelMapHeight(pHandle));
    QelClient_SetPixelMapPixel(pHandle, 3, 2, 10, 20, 30, 40);
    uint8_t c[4] = {};
    QelClient_GetPixelMapPixel(pHandle, 3, 2, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(c, c + 4)) << "written only while locked";
    ASSERT_TRUE(QelClient_LockPixelMap(pHandle));
    QelClient_SetPixelMapPixel(pHandle, 3, 2, 10, 20, 30, 40);
    QelClient_UnlockPixelMap(pHandle);
    EXPECT_FALSE(pMap->IsLocked());
    QelClient_GetPixelMapPixel(pHandle, 3, 2, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 40}), std::vector<uint8_t>(c, c + 4));
    // Reading through the map itself as well would reveal a channel order swapped alike in the
    // writing and the reading function. Four different values make such a swap visible.
    EXPECT_EQ(GFXColor::FromBytes(10, 20, 30, 40), pMap->GetPixel(3, 2));
    // c still holds 10, 20, 30 and 40 from the last read, so the zeros show that the function
    // writes its outputs even outside the map.
    QelClient_GetPixelMapPixel(pHandle, 8, 4, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(c, c + 4)) << "outside the map";
    // The caller has to give back the handle's reference itself; the creator's follows.
    static_cast<Resource*>(pHandle)->Release();
    pMap->Release();
}

// The host's keyboard edits the focused edit box of the local player's HUD
// while the game asks for it (its option 13).
TEST_F(QelClientGameTest, TheVirtualKeyboardEditsTheFocusedEditBox)
{
    using Torvane::EngineCore::HUDElement;
    using Torvane::EngineCore::HUDTree;
    ASSERT_GT(pGame->GetLocalPlayerCount(), 0u);
    HUDTree* pTree = pGame->GetLocalPlayerAt(0)->GetHUDTree();
    ASSERT_NE(nullptr, pTree);
    HUDElement* pEdit = pTree->CreateElement(HUDElement::kTypeEdit, "name");
    HUDElement* pButton = pTree->CreateElement(HUDElement::kTypeButton, "ok");
    ASSERT_TRUE(pEdit && pButton);
    pEdit->EditSetText(String("Ann"));
    // Switched on before the first question, so the negative answers that follow are due to the
    // focus alone.
    pGame->SetOption(13, 1, false);

    EXPECT_FALSE(QelClient_IsVirtualKeyboardNeeded()) << "nothing focused";
    EXPECT_STREQ("", QelClient_GetVirtualKeyboardText());
    ASSERT_TRUE(pTree->SetFocusedElement(pButton));
    EXPECT_FALSE(QelClient_IsVirtualKeyboardNeeded()) << "a button has the focus";
    // With a button focused the text has nowhere to go, and the edit box keeps "Ann".
    QelClient_OnVirtualKeyboardTextChanged("Bob");
    EXPECT_STREQ("Ann", pEdit->sText.GetBuffer());
    QelClient_OnVirtualKeyboardValidate();
    EXPECT_EQ(pButton, pTree->GetFocusedElement()) << "only an edit box loses the focus";

    ASSERT_TRUE(pTree->SetFocusedElement(pEdit));
    EXPECT_TRUE(QelClient_IsVirtualKeyboardNeeded());
    EXPECT_STREQ("Ann", QelClient_GetVirtualKeyboardText());
    // The host sends the whole text and not single keys, so "Bob" replaces "Ann" and the cursor
    // goes behind its third character.
    QelClient_OnVirtualKeyboardTextChanged("Bob");
    EXPECT_STREQ("Bob", pEdit->sText.GetBuffer());
    EXPECT_EQ(3, pEdit->iEditCursorPos);
    EXPECT_STREQ("Bob", QelClient_GetVirtualKeyboardText());
    pGame->SetOption(13, 0, false);
    EXPECT_FALSE(QelClient_IsVirtualKeyboardNeeded()) << "the game does not ask";
    // Switched on again so that the last negative answer comes from the lost focus and not from
    // this option.
    pGame->SetOption(13, 1, false);

    // Validating takes the focus from the edit box, and with it both the need for a keyboard and
    // the text to show.
    QelClient_OnVirtualKeyboardValidate();
    EXPECT_EQ(nullptr, pTree->GetFocusedElement());
    EXPECT_FALSE(QelClient_IsVirtualKeyboardNeeded());
    EXPECT_STREQ("", QelClient_GetVirtualKeyboardText());
    EXPECT_TRUE(QelClient_RunOneFrame());
}

