#include "StartUp.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/QelClient.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "launcher/StandInEnvironment.h"
#include "support/FileContents.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using QelTest::ReadFile;
using QelTest::ScopedEnv;
using QelTest::ScratchFolder;
namespace fs = std::filesystem;

namespace
{

// Runs the body with the working directory changed, and changes it back.
class ScopedWorkingDirectory
{
public:
    explicit ScopedWorkingDirectory(const std::string& sPath)
    {
        char aOld[4096];
        EXPECT_NE(nullptr, getcwd(aOld, sizeof(aOld)));
        sOld = aOld;
        EXPECT_EQ(0, chdir(sPath.c_str())) << sPath;
    }
    ~ScopedWorkingDirectory() { EXPECT_EQ(0, chdir(sOld.c_str())); }

private:
    std::string sOld;
};

// A working directory as an earlier installation left it, and a data folder
// whose path a shell would have split and run.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sWorking = oScratch.Path() + "/program";
        sData = oScratch.Path() + "/data it's \"quoted\"; touch " + oScratch.Path() + "/ran $(id)/";
        fs::create_directories(sWorking + "/Saves/Player");
        fs::create_directories(sWorking + "/Cache");
        std::ofstream(sWorking + "/Saves/Player/kpsave") << "level=3\n";
        std::ofstream(sWorking + "/Cache/0123456789abcdef1") << "cached";
        fs::create_directories(sData);
    }

    std::string Settle(const std::string& sGiven)
    {
        char aFolder[StartUp::kPathSize];
        snprintf(aFolder, sizeof(aFolder), "%s", sGiven.c_str());
        ScopedWorkingDirectory oIn(sWorking);
        StartUp::SettleDataFolder(aFolder, sizeof(aFolder));
        return aFolder;
    }

    ScratchFolder oScratch;
    std::string sWorking;
    std::string sData;
};

} // namespace

//------------------------------------------------------------------------------
// Data folder and the start-up moves
//------------------------------------------------------------------------------
TEST_F(DataFolderTest, WritableFolderReceivesSavesAndCache)
{
    EXPECT_EQ(sData, Settle(sData));
    EXPECT_EQ("level=3\n", ReadFile(sData + "Saves/Player/kpsave"));
    EXPECT_EQ("cached", ReadFile(sData + "Cache/0123456789abcdef1"));
    EXPECT_FALSE(fs::exists(sWorking + "/Saves"));
    EXPECT_FALSE(fs::exists(sWorking + "/Cache"));
    // The probe is gone and no word of the path ran as a command.
    EXPECT_FALSE(fs::exists(sData + "test.dat"));
    EXPECT_FALSE(fs::exists(oScratch.Path() + "/ran"));
}

TEST_F(DataFolderTest, FoldersTheDataFolderHoldsStayAndMissingOnesAreNoFailure)
{
    fs::create_directories(sData + "Saves");
    std::ofstream(sData + "Saves/kpsave") << "newer";
    fs::remove_all(sWorking + "/Cache");

    EXPECT_EQ(sData, Settle(sData));
    EXPECT_EQ("newer", ReadFile(sData + "Saves/kpsave"));
    EXPECT_EQ("level=3\n", ReadFile(sWorking + "/Saves/Player/kpsave"));
    EXPECT_FALSE(fs::exists(sData + "Cache"));
}

// Tests may run as root, which writes into read-only folders: a data folder
// below a plain file cannot be written by anyone.
TEST_F(DataFolderTest, UnwritableFolderGivesTheWorkingDirectoryAndMovesNothing)
{
    std::ofstream(oScratch.Path() + "/plain") << "x";
    EXPECT_EQ(sWorking, Settle(oScratch.Path() + "/plain/data/"));
    EXPECT_TRUE(fs::exists(sWorking + "/Saves/Player/kpsave"));
    EXPECT_TRUE(fs::exists(sWorking + "/Cache/0123456789abcdef1"));
}

// The game's home folder is the data folder, with its songs folder made;
// a data folder too long for the engine's home leaves the home as it was.
TEST_F(DataFolderTest, TheDataFolderBecomesTheGamesHomeWithItsDocuments)
{
    using Torvane::EngineCore::String;
    using Torvane::EngineCore::SystemUtils;
    const std::string sBefore = SystemUtils::aUserHomeDirectory;
    StartUp::MapHomeToDataFolder(sData.c_str());
    String sHome;
    EXPECT_TRUE(SystemUtils::GetCurrentUserHomeDirectory(sHome));
    EXPECT_EQ(sData.substr(0, sData.size() - 1), sHome.GetBuffer()) << "no trailing '/'";
    EXPECT_TRUE(fs::is_directory(sData + "Documents"));
    EXPECT_FALSE(fs::exists(oScratch.Path() + "/ran"));

    const std::string sLong = "/" + std::string(SystemUtils::kFolderSize, 'x') + "/";
    StartUp::MapHomeToDataFolder(sLong.c_str());
    EXPECT_TRUE(SystemUtils::GetCurrentUserHomeDirectory(sHome));
    EXPECT_EQ(sData.substr(0, sData.size() - 1), sHome.GetBuffer());
    snprintf(SystemUtils::aUserHomeDirectory, SystemUtils::kFolderSize, "%s", sBefore.c_str());
}

TEST(StartUp, PackAddressAndWorkingDirectoryFallBackToTheCurrentFolder)
{
    ScratchFolder oScratch;
    const std::string sGone = oScratch.Path() + "/gone";
    fs::create_directories(sGone);
    char aAddress[StartUp::kPathSize];
    char aWorking[StartUp::kPathSize];
    {
        ScopedWorkingDirectory oIn(sGone);
        StartUp::BuildPackAddress(aAddress, sizeof(aAddress));
        EXPECT_EQ("file://" + sGone + "/QelMain.zpk", std::string(aAddress));

        // getcwd fails once the folder is gone.
        ASSERT_EQ(0, rmdir(sGone.c_str()));
        StartUp::GetWorkingDirectory(aWorking, sizeof(aWorking));
        StartUp::BuildPackAddress(aAddress, sizeof(aAddress));
        fs::create_directories(sGone);
    }
    EXPECT_STREQ(".", aWorking);
    EXPECT_STREQ("file://./QelMain.zpk", aAddress);
}

// The program stops when the client calls its game-stop hook (a game that
// ended, or the rendering-failure fallback); without the hook it would run on.
TEST(StartUp, GameStopHookStopsTheClient)
{
    ScratchFolder oScratch;
    ScopedEnv oHome("HOME", oScratch.Path().c_str());
    ASSERT_TRUE(QelClient_Init((oScratch.Path() + "/work/").c_str()));
    Torvane::ClientCore::ClientEngine* pEngine = Torvane::ClientCore::GetQelClientEngine();
    ASSERT_NE(nullptr, pEngine);
    pEngine->CastClientStopCallback();
    EXPECT_FALSE(QelClient_Stopped()) << "no hook installed yet";
    StartUp::StopWhenTheGameStops();
    pEngine->CastClientStopCallback();
    EXPECT_TRUE(QelClient_Stopped());
    QelClient_Shutdown();
}

//------------------------------------------------------------------------------
// Open-URL callback
//------------------------------------------------------------------------------
TEST(StartUp, OpenURLSendsOnlyWebAddressesToTheBrowser)
{
    ScratchFolder oScratch;
    const std::string sLog = oScratch.Path() + "/opened";
    const std::string sOpener = oScratch.Path() + "/xdg-open";
    std::ofstream(sOpener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << sLog << "'\n";
    chmod(sOpener.c_str(), 0700);
    ScopedEnv oPath("PATH", (oScratch.Path() + ":/usr/bin:/bin").c_str());

    StartUp::OpenURL(nullptr, "_self", nullptr);
    StartUp::OpenURL("", "_blank", nullptr);
    StartUp::OpenURL("mailto:team@example.com?subject=hi", "_blank", nullptr);
    StartUp::OpenURL("mailto:", nullptr, nullptr);
    StartUp::OpenURL("https://example.com/scores?a=1&b=2", "_self", nullptr);

    const std::string sExpected = "https://example.com/scores?a=1&b=2\n";
    for (int i = 0; i < 500 && ReadFile(sLog) != sExpected; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sExpected, ReadFile(sLog));
}

//------------------------------------------------------------------------------
// Quit requests. The request lives as long as the process, so each road runs
// in a child process of its own.
//------------------------------------------------------------------------------
namespace
{

// Exits 0 when the road worked, else prints what failed.
[[noreturn]] void Finish(const char* pFailure)
{
    if (pFailure) fprintf(stderr, "%s\n", pFailure);
    SDL_Quit();
    _exit(pFailure ? 1 : 0);
}

int CountQueuedQuitEvents()
{
    SDL_Event aEvents[4];
    return SDL_PeepEvents(aEvents, 4, SDL_GETEVENT, SDL_QUITMASK);
}

// A termination signal becomes one SDL_QUIT for the engine's input device,
// and a second signal would end the program: the handler is gone.
void TerminationSignalRoad()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    StartUp::InstallQuitSignals();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) Finish("SDL_Init failed");
    StartUp::WatchQuitEvents();
    if (StartUp::IsQuitRequested()) Finish("a request before any signal");
    raise(SIGTERM);
    if (!StartUp::IsQuitRequested() || !StartUp::IsQuitRequested()) Finish("the signal made no request");
    if (CountQueuedQuitEvents() != 1) Finish("not one SDL_QUIT queued");
    struct sigaction oNow;
    sigaction(SIGTERM, nullptr, &oNow);
    if (oNow.sa_handler != SIG_DFL) Finish("the handler stayed");
    Finish(nullptr);
}

// SDL posts SDL_QUIT itself when the window is closed; here its own signal
// handler (installed when nobody else has one) takes the same road.
void SDLQuitEventRoad()
{
    // A shell that started the tests in the background left SIGINT ignored,
    // and SDL then keeps its hands off it.
    signal(SIGINT, SIG_DFL);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) Finish("SDL_Init failed");
    StartUp::WatchQuitEvents();
    if (StartUp::IsQuitRequested()) Finish("a request before any event");
    raise(SIGINT);
    if (!StartUp::IsQuitRequested()) Finish("the event made no request");
    if (CountQueuedQuitEvents() != 1) Finish("the event did not stay queued");
    Finish(nullptr);
}

} // namespace

TEST(StartUpDeathTest, QuitRequestsFromSignalsAndFromSDL)
{
    EXPECT_EXIT(TerminationSignalRoad(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(SDLQuitEventRoad(), ::testing::ExitedWithCode(0), "");
}
