/*
 * Drives a whole client engine one RunOneFrame at a time and checks its state, its log lines and
 * the mounted packs on the way from launch to running game, restart, stop or failure. A test
 * usually writes packs, starts the engine, launches a pack address and runs frames until a state
 * is reached or a limit runs out. Engine and tests share the kernel singleton, and Init refuses
 * one that is already started, so a test that loops over cases resets pEngine before the next
 * Start. Host callbacks receive a pointer to a local counter or record, which therefore has to
 * outlive the engine's use of it.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngineTestSupport.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "support/HTTPTestServers.h"
#include "support/MemoryCheck.h"

#include <EGL/egl.h>

using namespace QelTest;
using Torvane::ClientCore::CacheManager;
using Torvane::ClientCore::HTTPConnectionManager;
using Torvane::EngineCore::FileManager;
using Torvane::EngineCore::GFXDevice;

namespace
{

// Asks the kernel on each call instead of keeping the pointer, because the tests tear engines down
// and start new ones. ReadFromPacks allows for a null result.
FileManager* Files()
{
    return Kernel::GetInstance()->GetFileManager();
}

// The bytes of a file as the mounted packs give it, or "<absent>".
std::string ReadFromPacks(const std::string& sPath)
{
    // A missing file manager and a failed open both give the marker, so an absent file cannot be
    // confused with one that is present but empty, which gives an empty string.
    String s = S(sPath);
    Buffer oBytes;
    uint32_t iSize = 0;
    if (!Files() || !Files()->OpenFileInPackFile(s, &oBytes, iSize, nullptr, 0, 0)) return "<absent>";
    return std::string(reinterpret_cast<const char*>(oBytes.GetData()), oBytes.GetSize());
}

// Level, category and text must all match within the same line. The text is compared whole, so a
// message that merely contains the wanted words does not count.
bool HasLine(const LogCapture& oLog, char cLevel, int32_t iCategory, const std::string& sText)
{
    for (const LogLine& o : oLog.Lines())
        if (o.cLevel == cLevel && o.iCategory == iCategory && o.sText == sText) return true;
    return false;
}

// Serves as the user pointer of the client-stop hook and counts its calls. The engine pointer is
// followed only when bStopEngine is set, so a test that just counts may leave it null.
struct StopCounter
{
    ClientEngine* pEngine = nullptr;
    bool bStopEngine = false;
    int iCalls = 0;
    static void Call(void* p)
    {
        // The hook is a plain function pointer, so the object comes back through the untyped
        // argument. It must be registered with the address of a StopCounter and nothing else.
        StopCounter* pThis = static_cast<StopCounter*>(p);
        pThis->iCalls++;
        // What the stand-alone program's hook does: QelClient_Stop.
        if (pThis->bStopEngine) pThis->pEngine->Stop();
    }
};

} // namespace

//------------------------------------------------------------------------------
// Start-up road
//------------------------------------------------------------------------------
TEST_F(ClientEngineTest, StandAlonePackIsAwaitedThenLoadedWithItsPartsAndRuns)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 2);
    const std::string sAddress = "file://" + sPack;
    LogCapture oLog;
    Start();
    EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogStartUp, "Plugin Version release : 2.1.9.4"));
    LaunchPack(sPack);

    // Frame 1 only starts the loading: no loading pack, the pack is awaited.
    EXPECT_FALSE(pEngine->RunOneFrame());
    EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogPack, "No Loading Pack"));
    EXPECT_EQ(ClientEngine::kStatePackAwaited, pEngine->GetState());
    // The false result above means only that no game ran in this frame. Stopped() is what
    // separates this waiting from the end of the client.
    EXPECT_EQ(nullptr, pEngine->GetGame());
    EXPECT_FALSE(Stopped());

    // The cache reports the local pack complete at once: loaded, mounted with
    // its two parts, through states 4 and 5 in the same frame.
    EXPECT_TRUE(pEngine->RunOneFrame());
    EXPECT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogPack, "Loading " + sAddress));
    EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogPack, sAddress + " loaded"));
    EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogPack, oTree.Path("app/QelMain.s01") + " loaded"));
    EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogPack, oTree.Path("app/QelMain.s02") + " loaded"));
    EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogApplication,
                        "Application Pack Path : " + sPack + " (from " + sAddress + ")"));
    // One main pack plus the two parts asked of BuildMainPack makes three mounted files.
    ASSERT_EQ(3u, Files()->GetPakFileCount());
    EXPECT_EQ("part 1", ReadFromPacks("Resources/part1.txt"));
    EXPECT_EQ("part 2", ReadFromPacks("Resources/part2.txt"));

    Game* pGame = pEngine->GetGame();
    ASSERT_NE(nullptr, pGame);
    EXPECT_EQ("Test", Text(pGame->GetName()));
    EXPECT_TRUE(pGame->IsRunning());
    EXPECT_EQ(sPack, Text(pGame->GetPackPath()));
    EXPECT_EQ(pGame, pEngine->GetGameManager()->GetGame());
    EXPECT_EQ(sAddress, Text(pEngine->GetCacheManager()->GetGameKey())) << "the main pack keys the cache";
    EXPECT_TRUE(Kernel::GetInstance()->GetGFXDevice()->IsInitialized());
    EXPECT_EQ(0, Kernel::GetInstance()->GetClientKind());

    // It goes on running.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(pEngine->RunOneFrame());
    EXPECT_FALSE(Stopped());
}

// Parts are looked for in rising number and the search ends at the first failure. With parts 1 and
// 3 on disk only 1 is mounted, as the missing 2 ends the search before 3 is tried. The main pack
// runs in each of these cases.
TEST_F(ClientEngineTest, NumberedPartsEndAtTheFirstOneMissingOrBroken)
{
    const struct
    {
        const char* pCase;
        std::vector<int> aPresent; // parts written
        int iBroken;               // a present part whose bytes are damaged (0: none)
        std::string sMounted;      // parts whose file is read back
    } aCases[] = {
        {"none", {}, 0, ""},
        {"three of them", {1, 2, 3}, 0, "123"},
        {"a gap after the first", {1, 3}, 0, "1"},
        {"the second broken", {1, 2, 3}, 2, "1"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pCase);
        // Clears the parts of the previous case. Otherwise part 2 of "three of them" would still
        // be there to fill the gap that the next case depends on.
        std::filesystem::remove_all(oTree.Path("app"));
        const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
        for (int i : c.aPresent)
        {
            // The engine's own naming is applied to a path relative to the test tree, so part 1 is
            // written as app/QelMain.s01, right beside the main pack where the engine looks for
            // it.
            const std::string sPart = Text(ClientEngine::BuildPartAddress(S("app/QelMain.zpk"), (uint32_t)i));
            BuildPack(sPart, {{"Resources/part" + std::to_string(i) + ".txt", "x"}});
            if (i == c.iBroken)
            {
                std::string sBytes = ReadFileBytes(oTree.Path(sPart));
                // Exclusive-or with a non-zero value is sure to change a byte, whatever it held
                // before. The file has to be longer than 30 bytes for the second index to be
                // valid.
                sBytes[sBytes.size() / 2] ^= 0x5A;
                sBytes[30] ^= 0x5A;
                WriteFileBytes(oTree.Path(sPart), sBytes);
            }
        }
        Start();
        LogCapture oLog;
        LaunchPack(sPack);
        RunUntilRunning(5);
        EXPECT_EQ(ClientEngine::kStateRunning, pEngine->GetState()) << "a part is no failure";
        // Collects the numbers of the parts that can be read back. With part 2 broken, part 1
        // gives "x" while 2 and 3 give the absent marker, so the result is "1".
        std::string sMounted;
        for (int i = 1; i <= 3; i++)
            if (ReadFromPacks("Resources/part" + std::to_string(i) + ".txt") == "x")
                sMounted += std::to_string(i);
        EXPECT_EQ(c.sMounted, sMounted);
        if (c.iBroken != 0)
        {
            const std::string sPart = oTree.Path("app/QelMain.s0" + std::to_string(c.iBroken));
            EXPECT_TRUE(HasLine(oLog, 'M', ClientEngine::kLogPack, sPart + " failed to load"));
            EXPECT_GT(oLog.Count('E'), 0u) << "the pack says what is wrong";
        }
        // Ends this engine before the next case, whose Start needs a kernel that is not yet
        // running.
        pEngine.reset();
    }
}

// The suffix replaces as many characters as it has itself, so the length of the address never
// changes. Part 1 puts "s01" over "zpk" and the dot survives; part 100 needs four characters,
// "s100", and takes the dot as well. An address shorter than the suffix, such as "ab", gives an
// empty string.
TEST_F(ClientEngineTest, PartAddressesOverwriteTheEndOfThePackAddress)
{
    const struct
    {
        const char* pPack;
        uint32_t iPart;
        const char* pExpected;
    } aCases[] = {
        {"file:///a/QelMain.zpk", 1, "file:///a/QelMain.s01"},
        {"file:///a/QelMain.zpk", 9, "file:///a/QelMain.s09"},
        {"file:///a/QelMain.zpk", 10, "file:///a/QelMain.s10"},
        {"file:///a/QelMain.zpk", 99, "file:///a/QelMain.s99"},
        {"file:///a/QelMain.zpk", 100, "file:///a/QelMains100"},
        {"http://h/p.zpk", 12, "http://h/p.s12"},
        {"ab", 1, ""},
        {"", 1, ""},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(c.pExpected, Text(ClientEngine::BuildPartAddress(String(c.pPack), c.iPart)))
            << c.pPack << " part " << c.iPart;
}

// Follows two launches in one engine: the loading pack named before the first frame, then the main
// pack that replaces its game. The cache key and the incoming-pack flag are checked in both phases
// because they differ between them: empty and false for the loading pack, the main address and
// true afterwards.
TEST_F(ClientEngineTest, LoadingPackRunsFirstThenLaunchesTheMainPack)
{
    const std::string sLoading = BuildPack("loading/Loading.zpk", {{"Games/Loading.gam", GameFileBytes()}});
    const std::string sMain = BuildMainPack("app/QelMain.zpk", 0);
    Start(ClientEngine::kClientOptionsScreen);
    pEngine->SetLoadingData(S("file://" + sLoading));
    pEngine->SetStartUpEnv(String("<QelStartUp><VE i=\"0\" n=\"Startup\"/></QelStartUp>"));
    LogCapture oLog;

    EXPECT_FALSE(pEngine->RunOneFrame());
    EXPECT_EQ(ClientEngine::kStateLoadingPackDownloading, pEngine->GetState());
    EXPECT_FALSE(pEngine->GetCacheManager()->GetLoadIncomingPack());

    RunUntilStopped(1);
    EXPECT_EQ(ClientEngine::kStateLoadingPackRunning, pEngine->GetState());
    Game* pLoading = pEngine->GetGame();
    ASSERT_NE(nullptr, pLoading);
    EXPECT_EQ("Loading", Text(pLoading->GetName()));
    EXPECT_EQ("", Text(pEngine->GetCacheManager()->GetGameKey())) << "a loading pack has no key";
    EXPECT_FALSE(pEngine->GetCacheManager()->GetLoadIncomingPack());

    // The loading pack's game stays until it launches the main pack.
    for (int i = 0; i < 3; i++) pEngine->RunOneFrame();
    EXPECT_EQ(ClientEngine::kStateLoadingPackRunning, pEngine->GetState());
    // Calls the launch entry point directly, with the engine as its last argument, in place of a
    // script in the loading game. The state changes within the call, before another frame is run.
    ClientEngine::KernelPackLaunch(S("file://" + sMain), String("LOCAL"), pEngine.get());
    EXPECT_EQ(ClientEngine::kStatePackAwaited, pEngine->GetState());
    EXPECT_EQ("LOCAL", Text(pEngine->GetEnvironmentURL()));

    RunUntilRunning(3);
    EXPECT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    ASSERT_NE(nullptr, pEngine->GetGame());
    EXPECT_EQ("Test", Text(pEngine->GetGame()->GetName()));
    // The address "LOCAL" was still stored right after the launch. It is emptied by the time the
    // game runs, so it cannot carry over to a later launch.
    EXPECT_EQ("", Text(pEngine->GetEnvironmentURL()));
    EXPECT_EQ("file://" + sMain, Text(pEngine->GetCacheManager()->GetGameKey()));
    EXPECT_TRUE(pEngine->GetCacheManager()->GetLoadIncomingPack());
    // Both packs stay mounted, the newest searched first.
    EXPECT_EQ(2u, Files()->GetPakFileCount());
}

TEST_F(ClientEngineTest, EnvironmentGivenAsTextIsAppliedBeforeTheGameRuns)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    Start();
    // Empty loading data means that there is no loading pack, so the engine goes straight to
    // awaiting the main one.
    pEngine->SetLoadingData(String());
    ClientEngine::KernelPackLaunch(S("file://" + sPack), String("<Env><VE i=\"0\" n=\"x\"/></Env>"),
                                   pEngine.get());
    pEngine->RunOneFrame();
    // Loaded; the description itself is parsed into the game manager's
    // document, which the game manager applies and empties; then the game
    // runs.
    EXPECT_TRUE(pEngine->RunOneFrame());
    ASSERT_NE(nullptr, pEngine->GetGame());
    // The number of frames needed to apply the environment is left open, up to three more. Each
    // must return true, since the game already exists at this point.
    for (int i = 0; i < 3 && pEngine->GetState() != ClientEngine::kStateRunning; i++)
        EXPECT_TRUE(pEngine->RunOneFrame()) << "waiting is no failure";
    EXPECT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    EXPECT_TRUE(pEngine->GetGameManager()->IsEmpty());
    EXPECT_FALSE(Stopped());
}

// Covers an empty address, the word LOCAL and a server that refuses the connection. All three end
// in a running game with the environment address emptied; only the refused one leaves a warning in
// the log.
TEST_F(ClientEngineTest, EnvironmentAddressesThatAreNotAwaited)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    // An address whose server is not there: the fetch fails and the game
    // starts without the environment.
    const std::string sRefused = "http://127.0.0.1:" + std::to_string(QelTest::FreeLoopbackPort()) + "/env.xml";
    const struct
    {
        const char* pAddress;
        const char* pAfterLaunch;
        bool bWarning;
        // Frames expected until the game runs, or 0 where the count depends on how long a network
        // attempt takes and the test has to poll instead.
        int iFrames;
    } aCases[] = {
        {"none", "", false, 2},
        {"LOCAL", "LOCAL", false, 2},
        {sRefused.c_str(), sRefused.c_str(), true, 0},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pAddress);
        Start();
        LogCapture oLog;
        pEngine->SetLoadingData(String());
        ClientEngine::KernelPackLaunch(S("file://" + sPack), String(c.pAddress), pEngine.get());
        EXPECT_EQ(c.pAfterLaunch, Text(pEngine->GetEnvironmentURL()));
        // Two frames is the ordinary road: the first starts the loading, the second loads the pack
        // and runs the game. An empty address or LOCAL adds no frame to it.
        if (c.iFrames)
            EXPECT_EQ(c.iFrames, RunUntilRunning(5));
        else
        {
            // Gives the connection attempt real time to fail. With 5000 rounds of at least one
            // millisecond each, the loop waits some five seconds before the state check below
            // reports a failure.
            for (int i = 0; i < 5000 && pEngine->GetState() != ClientEngine::kStateRunning; i++)
            {
                pEngine->RunOneFrame();
                usleep(1000);
            }
        }
        EXPECT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
        EXPECT_EQ("", Text(pEngine->GetEnvironmentURL()));
        EXPECT_EQ(c.bWarning,
                  oLog.Has('W', std::string("Network environment ") + c.pAddress + " cannot be fetched"));
        pEngine.reset();
    }
}

TEST_F(ClientEngineTest, RestartClosesTheGameAndAwaitsAPackAgain)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 1);
    Start();
    LaunchPack(sPack);
    RunUntilRunning(3);
    ASSERT_EQ(ClientEngine::kStateRunning, pEngine->GetState());

    // The effect is checked after one more frame. That frame returns false because the game is
    // gone, yet the client itself has not stopped and can take another launch.
    pEngine->Restart();
    EXPECT_FALSE(pEngine->RunOneFrame());
    EXPECT_EQ(ClientEngine::kStatePackAwaited, pEngine->GetState());
    EXPECT_EQ(nullptr, pEngine->GetGame());
    EXPECT_EQ("", Text(pEngine->GetPackURL()));
    EXPECT_EQ(0u, Files()->GetPakFileCount()) << "closing a game unmounts the packs";
    EXPECT_FALSE(Stopped());

    // The same pack launched again runs again.
    LaunchPack(sPack);
    RunUntilRunning(3);
    EXPECT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    // The main pack and its single part are mounted afresh. A higher count would mean that packs
    // of the first run had been left behind.
    EXPECT_EQ(2u, Files()->GetPakFileCount());
}

//------------------------------------------------------------------------------
// Failures
//------------------------------------------------------------------------------
TEST_F(ClientEngineTest, PackThatCannotGiveAGameStopsTheClient)
{
    const struct
    {
        const char* pCase;
        int iDamage; // 0 no game inside, 1 damaged bytes, 2 no file
        int iLevel;
        int iCategory;
        std::string sLine;
    } aCases[] = {
        {"no game", 0, 'E', ClientEngine::kLogApplication, "Cannot load Application : "},
        {"damaged", 1, 'M', ClientEngine::kLogPack, "failed to load"},
        {"missing", 2, 'E', ClientEngine::kLogPack, "failed to load"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pCase);
        std::filesystem::remove_all(oTree.Path("app"));
        std::string sPack = BuildPack("app/QelMain.zpk", {{"Resources/a.txt", "a"}});
        // Keeps only the first 20 bytes, so the file exists and can be opened but is no complete
        // pack.
        if (c.iDamage == 1) WriteFileBytes(sPack, ReadFileBytes(sPack).substr(0, 20));
        if (c.iDamage == 2) sPack = oTree.Path("app/Absent.zpk");
        const std::string sAddress = "file://" + sPack;
        Start();
        LogCapture oLog;
        int iStops = 0;
        // A lambda without captures converts to the plain function pointer the engine takes, so
        // the counter has to travel as the user pointer.
        pEngine->SetClientStopCallback([](void* p) { ++*static_cast<int*>(p); }, &iStops);
        LaunchPack(sPack);

        EXPECT_EQ(2, RunUntilStopped(10)) << "stopped on the frame after the start";
        EXPECT_TRUE(Stopped());
        EXPECT_TRUE(pEngine->WantStop());
        EXPECT_EQ(nullptr, pEngine->GetGame());
        EXPECT_EQ(0, iStops) << "the game-stop hook acts in state 5 only";
        // HasLine compares whole lines, so the pack address is put in front for the damaged and
        // missing cases. The line for a pack without a game ends after the colon, with no name
        // following.
        const std::string sExpected = c.iDamage ? sAddress + " " + c.sLine : c.sLine;
        EXPECT_TRUE(HasLine(oLog, (char)c.iLevel, c.iCategory, sExpected)) << sExpected;
        if (c.iDamage == 1)
        {
            EXPECT_GT(oLog.Count('E'), 0u) << "the pack says what is wrong";
        }
        if (c.iDamage == 0)
        {
            // The pack itself was sound and had been mounted before the search for a game in it
            // failed.
            EXPECT_EQ(1u, Files()->GetPakFileCount()) << "the pack stays mounted";
        }

        // The next frame closes what is left.
        EXPECT_FALSE(pEngine->RunOneFrame());
        EXPECT_EQ(ClientEngine::kStateIdle, pEngine->GetState());
        pEngine.reset();
    }
}

TEST_F(ClientEngineTest, InitRefusesAKernelAlreadyStarted)
{
    ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
    {
        // The inner block makes the engine's destructor run before the kernel is checked again, so
        // the test covers both the refused Init and the clean-up after it.
        ClientEngine oEngine;
        EXPECT_FALSE(oEngine.Init());
        EXPECT_EQ(nullptr, oEngine.GetCoreKernel());
        EXPECT_EQ(nullptr, oEngine.GetOptionsManager());
    }
    EXPECT_TRUE(Kernel::GetInstance()->IsInitialized()) << "someone else's kernel is left alone";
    // The test started this kernel itself, so it must also shut it down; left running, it would
    // make the Init of a following test fail.
    Kernel::GetInstance()->Shutdown();
}

//------------------------------------------------------------------------------
// Stopping
//------------------------------------------------------------------------------
TEST_F(ClientEngineTest, GameThatStopsItselfEndsTheHostLoopOnTheNextFrame)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    // Created before Start and asked only after pEngine.reset(), so that the whole life of the
    // engine lies between the two points.
    QelTest::MemoryCheck oMemory;
    Start();
    StopCounter oStop;
    oStop.pEngine = pEngine.get();
    pEngine->SetClientStopCallback(StopCounter::Call, &oStop);
    int iOpened = 0;
    HTTPConnectionManager* pHTTP = pEngine->GetNetworkManager()->GetHTTPConnectionManager();
    pHTTP->SetHTTPOpenUrlTargetCallbackEx(
        [](const char* pURL, const char* pTarget, void* p)
        {
            EXPECT_STREQ("http://example.invalid/bye", pURL);
            EXPECT_STREQ("_self", pTarget);
            ++*static_cast<int*>(p);
        },
        &iOpened);
    pEngine->SetQuitURL(String("http://example.invalid/bye"));
    LaunchPack(sPack);
    RunUntilRunning(3);
    ASSERT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    for (int i = 0; i < 2; i++) ASSERT_TRUE(pEngine->RunOneFrame());

    // Only a request: the game ends during the following frame, which is why one frame is counted
    // below.
    pEngine->GetGame()->StopNextFrame();
    EXPECT_EQ(1, RunUntilStopped(10));
    EXPECT_TRUE(pEngine->WantStop());
    EXPECT_GE(oStop.iCalls, 1) << "the host hears of the end";
    // The exact number of end calls is left open, but hook and quit address must go together: two
    // calls of the hook would require two openings.
    EXPECT_EQ(oStop.iCalls, iOpened) << "the quit address opens with each end";

    // The host's next call closes the game.
    EXPECT_FALSE(pEngine->RunOneFrame());
    EXPECT_EQ(ClientEngine::kStateIdle, pEngine->GetState());
    EXPECT_EQ(nullptr, pEngine->GetGame());
    pEngine.reset();
    oMemory.Expect();
}

//------------------------------------------------------------------------------
// Rendering failures
//------------------------------------------------------------------------------
namespace
{
// Makes every following render fail as a lost context does: the device's
// current target is let go and no GL context stays current.
void LoseGraphicContext()
{
    // The device is taken from the kernel, so an engine must be running. Releasing the context
    // affects the calling thread and outlasts the engine, so callers make oGL current again once
    // they have reset pEngine.
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    pDevice->SetRenderTarget(nullptr);
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
} // namespace

// Three failing frames are tolerated and the fourth triggers the fallback, which lowers
// RenderLevel by one: 2 becomes 1 and 1 becomes 0. At 0 there is nothing lower, so the
// configuration file must stay byte for byte as it was.
TEST_F(ClientEngineTest, FourthRenderingErrorLowersTheRenderLevelOnceAndStopsTheProgram)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    const struct
    {
        const char* pCase;
        int iLevel;
        const char* pWritten; // RenderLevel afterwards; null: file untouched
    } aCases[] = {
        {"full", 2, "1"},
        {"failsafe", 1, "0"},
        {"software", 0, nullptr},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pCase);
        const std::string sConfig = "ShowLog=0\nRenderLevel=" + std::to_string(c.iLevel) + "\n";
        // Written before Start so that the engine comes up with the render level of this case.
        WriteConfig(sConfig);
        Start();
        // The stand-alone program's hook: the end of the application stops it.
        StopCounter oStop;
        oStop.pEngine = pEngine.get();
        oStop.bStopEngine = true;
        pEngine->SetClientStopCallback(StopCounter::Call, &oStop);
        LaunchPack(sPack);
        RunUntilRunning(3);
        ASSERT_EQ(ClientEngine::kStateRunning, pEngine->GetState());

        LoseGraphicContext();
        EXPECT_EQ(4, RunUntilStopped(20)) << "four failing frames, then the program stops";
        EXPECT_EQ(4, pEngine->GetRenderFailureCount());
        EXPECT_EQ(1, oStop.iCalls);
        if (c.pWritten)
        {
            EXPECT_EQ(c.pWritten, ConfigValue("RenderLevel"));
            EXPECT_EQ("1", ConfigValue("ForcedFailsafe"));
        }
        else
            EXPECT_EQ(sConfig, ReadFileBytes(ConfigPath())) << "nothing written at the lowest level";

        // Shutting down keeps what the fallback wrote.
        pEngine.reset();
        EXPECT_EQ(c.pWritten ? c.pWritten : "0", ConfigValue("RenderLevel"));
        EXPECT_EQ(c.pWritten ? "1" : "<none>", ConfigValue("ForcedFailsafe"));
        // The next case needs a current context again, as LoseGraphicContext left this thread
        // without one.
        ASSERT_TRUE(oGL.MakeCurrent());
    }
}

// The hook here only counts and does not stop the engine. Of the seven frames run, the first three
// return true and the last four return false, which gives four calls of the hook but a single step
// from level 2 to 1.
TEST_F(ClientEngineTest, WithoutTheHookTheFallbackKeepsCallingItButWritesOnce)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    WriteConfig("ShowLog=0\nRenderLevel=2\n");
    Start();
    StopCounter oStop;
    pEngine->SetClientStopCallback(StopCounter::Call, &oStop);
    LaunchPack(sPack);
    RunUntilRunning(3);
    LoseGraphicContext();

    for (int i = 0; i < 3; i++) EXPECT_TRUE(pEngine->RunOneFrame()) << "below the limit";
    for (int i = 0; i < 4; i++) EXPECT_FALSE(pEngine->RunOneFrame());
    EXPECT_FALSE(Stopped()) << "the client does not stop by itself";
    EXPECT_EQ(4, oStop.iCalls) << "the hook runs on every frame from the fourth on";
    EXPECT_EQ("1", ConfigValue("RenderLevel")) << "lowered once, not once per frame";
    pEngine.reset();
    ASSERT_TRUE(oGL.MakeCurrent());
}

//------------------------------------------------------------------------------
// Client types and host callbacks
//------------------------------------------------------------------------------
namespace
{
// Points HOME somewhere else for the length of a scope.
class HomeOverride
{
public:
    // The old value is copied before setenv, since the pointer from getenv may no longer be valid
    // after the change. bHad keeps an unset HOME apart from an empty one.
    explicit HomeOverride(const std::string& sHome)
    {
        const char* p = getenv("HOME");
        bHad = p != nullptr;
        if (p) sPrevious = p;
        setenv("HOME", sHome.c_str(), 1);
    }
    ~HomeOverride()
    {
        // A variable that was not set before is removed again, because setting it to an empty
        // string would leave a different environment behind.
        if (bHad)
            setenv("HOME", sPrevious.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    bool bHad = false;
    std::string sPrevious;
};
} // namespace

TEST_F(ClientEngineTest, EmbeddedClientWorksInTheEngineDirectoryAndKeepsTheVersion)
{
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 1);
    // Has to stand before Init, which settles the work path and the configuration file. It lasts
    // to the end of the test and so also covers the write made when the engine is destroyed.
    HomeOverride oHome(oTree.Path());
    pEngine.reset(new ClientEngine);
    // A decoy: the embedded client must ignore this path and work under HOME, as the check after
    // Init shows.
    pEngine->SetWorkPath(oTree.Path("elsewhere").c_str());
    pEngine->SetClientType(ClientEngine::kClientEmbedded);
    ASSERT_TRUE(pEngine->Init());
    pEngine->SetGraphicContainer(&oGL, 0, 0, 64, 64);
    EXPECT_EQ(oTree.Path() + "/", Text(Kernel::GetInstance()->GetWorkPath())) << "the given path is not used";
    EXPECT_EQ(ConfigPath(), Text(pEngine->GetOptionsManager()->GetConfigFileName()));
    EXPECT_EQ("2.1.9.4", ConfigValue("CurrentVersion"));

    LaunchPack(sPack);
    RunUntilRunning(3);
    ASSERT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    EXPECT_EQ(1, Kernel::GetInstance()->GetClientKind());
    EXPECT_EQ(1u, pEngine->GetGame()->GetOption(26)) << "stored for the game";
    EXPECT_TRUE(pEngine->GetNetworkManager()->GetHTTPConnectionManager()->IsHostRequestCallbacksEnabled());
    // The part was written next to the main pack by BuildMainPack, so its absence shows that the
    // client type kept it out and not a missing file.
    EXPECT_EQ("<absent>", ReadFromPacks("Resources/part1.txt")) << "only a stand-alone client loads parts";

    // The version is stamped again at exit.
    WriteConfig("ShowLog=0\n");
    pEngine.reset();
    EXPECT_EQ("2.1.9.4", ConfigValue("CurrentVersion"));
}

// The same game calls are made with and without host callbacks. With them the movie name reaches
// the host and its true is handed back to the caller; without them playing reports false and
// stopping does nothing to the record.
TEST_F(ClientEngineTest, OverlayMoviesGoToTheHostOnlyWhenItPlaysThem)
{
    struct Host
    {
        std::string sPlayed;
        int iStopped = 0;
    } oHost;
    const std::string sPack = BuildMainPack("app/QelMain.zpk", 0);
    for (bool bWithHost : {true, false})
    {
        SCOPED_TRACE(bWithHost ? "host player" : "no host player");
        Start();
        if (bWithHost)
        {
            pEngine->SetClientPlayOverlayMovieCallback(
                [](const char* pMovie, void* p)
                {
                    static_cast<Host*>(p)->sPlayed = pMovie;
                    return true;
                },
                &oHost);
            pEngine->SetClientStopOverlayMovieCallback([](void* p) { static_cast<Host*>(p)->iStopped++; },
                                                       &oHost);
        }
        LaunchPack(sPack);
        RunUntilRunning(3);
        ASSERT_NE(nullptr, pEngine->GetGame());
        // Clears what the start of the game may have recorded. Assigning to the same object keeps
        // the address that was given to the engine valid.
        oHost = Host();
        const bool bPlaying = pEngine->GetGame()->PlayOverlayExternalMovie(String("intro.mp4"));
        EXPECT_EQ(bWithHost, bPlaying);
        EXPECT_EQ(bWithHost ? "intro.mp4" : "", oHost.sPlayed);
        // The count is taken after playing, so only the stop call below is measured, whatever
        // playing itself may have added.
        const int iBefore = oHost.iStopped;
        pEngine->GetGame()->StopOverlayMovie();
        EXPECT_EQ(bWithHost ? iBefore + 1 : 0, oHost.iStopped);
        pEngine.reset();
    }
}
