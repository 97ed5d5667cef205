//------------------------------------------------------------------------------
// Program entry's platform steps.
//------------------------------------------------------------------------------
#include "StartUp.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/QelClient.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "Platform/PDL.h"
#include "Platform/PathMove.h"

#include <SDL/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The folders earlier installations kept beside the program.
const char* const aMovedFolders[] = {"Saves", "Cache"};

volatile sig_atomic_t bQuitSignalled = 0;
bool bQuitSignalPosted = false;
bool bQuitEventSeen = false;

void OnQuitSignal(int)
{
    bQuitSignalled = 1;
}

// Runs as SDL queues each event; keeps every event for the input device.
int NoteQuitEvent(const SDL_Event* pEvent)
{
    if (pEvent->type == SDL_QUIT) bQuitEventSeen = true;
    return 1;
}

bool Fits(int iWritten, size_t iSize)
{
    return iWritten >= 0 && (size_t)iWritten < iSize;
}

} // namespace

void StartUp::GetWorkingDirectory(char* pBuffer, size_t iSize)
{
    if (iSize < 2 || !getcwd(pBuffer, iSize - 1)) snprintf(pBuffer, iSize, ".");
}

void StartUp::SettleDataFolder(char* pDataFolder, size_t iSize)
{
    char aProbe[kPathSize];
    bool bWritable = false;
    if (Fits(snprintf(aProbe, sizeof(aProbe), "%stest.dat", pDataFolder), sizeof(aProbe)))
    {
        if (FILE* pProbe = fopen(aProbe, "wb"))
        {
            fclose(pProbe);
            remove(aProbe);
            bWritable = true;
        }
    }
    if (!bWritable)
    {
        GetWorkingDirectory(pDataFolder, iSize);
        return;
    }

    // Each move is a rename of the whole folder (copied across file
    // systems); a folder the data folder already holds stays as it is, and
    // so does the one in the working directory.
    char aWorking[kPathSize];
    GetWorkingDirectory(aWorking, sizeof(aWorking));
    for (const char* pFolder : aMovedFolders)
    {
        char aSource[kPathSize];
        char aTarget[kPathSize];
        if (Fits(snprintf(aSource, sizeof(aSource), "%s/%s", aWorking, pFolder), sizeof(aSource)) &&
            Fits(snprintf(aTarget, sizeof(aTarget), "%s%s", pDataFolder, pFolder), sizeof(aTarget)))
            PathMove::Move(aSource, aTarget);
    }
}

void StartUp::MapHomeToDataFolder(const char* pDataFolder)
{
    using Torvane::EngineCore::SystemUtils;
    size_t n = strlen(pDataFolder);
    while (n > 1 && pDataFolder[n - 1] == '/') n--;
    // A folder that does not fit leaves the home folder as it was rather
    // than name a shorter, other one.
    if (n >= SystemUtils::kFolderSize) return;
    memcpy(SystemUtils::aUserHomeDirectory, pDataFolder, n);
    SystemUtils::aUserHomeDirectory[n] = 0;
    char aDocuments[kPathSize];
    if (Fits(snprintf(aDocuments, sizeof(aDocuments), "%s/Documents", SystemUtils::aUserHomeDirectory),
             sizeof(aDocuments)))
        mkdir(aDocuments, 0700);
}

void StartUp::BuildPackAddress(char* pBuffer, size_t iSize)
{
    char aWorking[kPathSize];
    GetWorkingDirectory(aWorking, sizeof(aWorking));
    if (!Fits(snprintf(pBuffer, iSize, "file://%s/QelMain.zpk", aWorking), iSize))
        snprintf(pBuffer, iSize, "file://./QelMain.zpk");
}

void StartUp::StopWhenTheGameStops()
{
    Torvane::ClientCore::ClientEngine* pEngine = Torvane::ClientCore::GetQelClientEngine();
    if (pEngine) pEngine->SetClientStopCallback([](void*) { QelClient_Stop(); }, nullptr);
}

void StartUp::OpenURL(const char* pAddress, const char*, void*)
{
    // Only web addresses reach the opener: a script's "file:" address, or one
    // of another scheme, would hand a local file or program to the desktop.
    if (!pAddress) return;
    if (strncasecmp(pAddress, "http://", 7) != 0 && strncasecmp(pAddress, "https://", 8) != 0) return;
    PDL_LaunchBrowser(pAddress);
}

void StartUp::InstallQuitSignals()
{
    struct sigaction oAction;
    memset(&oAction, 0, sizeof(oAction));
    oAction.sa_handler = OnQuitSignal;
    sigemptyset(&oAction.sa_mask);
    oAction.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &oAction, nullptr);
    sigaction(SIGINT, &oAction, nullptr);
}

void StartUp::WatchQuitEvents()
{
    // SDL 1.2 empties its queue when a filter is set: done before the
    // window opens, nothing is lost.
    SDL_SetEventFilter(NoteQuitEvent);
}

bool StartUp::IsQuitRequested()
{
    if (bQuitSignalled && !bQuitSignalPosted)
    {
        // The signal reaches the engine as the same event a closed window
        // gives. The queue may be full; the request stands anyway.
        bQuitSignalPosted = true;
        bQuitEventSeen = true;
        SDL_Event oQuit;
        memset(&oQuit, 0, sizeof(oQuit));
        oQuit.type = SDL_QUIT;
        SDL_PushEvent(&oQuit);
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    return bQuitEventSeen;
}
