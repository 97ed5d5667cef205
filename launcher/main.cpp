//------------------------------------------------------------------------------
// The program entry: prepares the platform (device services, data folder,
// SDL window with its OpenGL ES 1.1 context), hands the rest to the client
// interface, steps frames until the client has stopped, then shuts the
// client and the platform down. No arguments, everything on the main thread.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/QelClient.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Platform/EGLWindow.h"
#include "Platform/PDL.h"
#include "StartUp.h"

#include <GLES/gl.h>
#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Kept for the whole run: the client draws into it and reads input from it.
SDL_Surface* pScreen = nullptr;

// QEL_SAVE_LOOP=<n>: once the game has named its player's record "kpsave",
// every frame saves it n times, the whole record and its key "saveLoop"
// alone in turn. That key counts the saves on from the stored count, and each
// save is announced in the log ("Save loop <count>") before it starts, so
// that a test that kills the program at a random moment knows which counts
// the record may hold.
void RunSaveLoop(Torvane::EngineCore::Game* pGame, int iSaves)
{
    using namespace Torvane::EngineCore;
    GamePlayer* pPlayer = pGame ? pGame->GetDefaultPlayer() : nullptr;
    if (!pPlayer || strcmp(pPlayer->GetEnvironmentName().GetBuffer(), "kpsave") != 0) return;
    const String sKey("saveLoop");
    for (int i = 0; i < iSaves; i++)
    {
        const AIVariable* pCount = pPlayer->GetEnvironmentVariable(sKey);
        AIVariable oCount;
        oCount.SetNumberValue(pCount && pCount->GetType() == AIVariable::kTypeNumber ? pCount->GetNumberValue() + 1 : 1);
        pPlayer->SetEnvironmentVariable(sKey, oCount);
        Log::MessageF(Log::kCategoryGame, "Save loop %.0f", oCount.GetNumberValue());
        if (i % 2 == 0)
            pPlayer->SaveEnvironment();
        else
            pPlayer->SaveEnvironmentVariable(sKey);
    }
}

// Nothing is logged before the client opens its log; the reason goes to the
// terminal, and the status tells the caller the program could not start.
int StartUpFailure(const char* pWhat)
{
    fprintf(stderr, "qel: %s\n", pWhat);
    return 1;
}

} // namespace

int main(int, char**)
{
    StartUp::InstallQuitSignals();
    // QEL_LOG_INPUT=1: the keys and clicks the engine takes go to its log, so
    // that a test can see a running program's input.
    const char* pLogInput = getenv("QEL_LOG_INPUT");
    Torvane::EngineCore::INPDevice::SetEventLogging(pLogInput && pLogInput[0] == '1');

    if (PDL_Init(0) != PDL_NOERROR) return StartUpFailure("the device services did not start");
    char aDataFolder[StartUp::kPathSize];
    if (PDL_GetDataFilePath("", aDataFolder, (int)sizeof(aDataFolder) - 1) != PDL_NOERROR)
        return StartUpFailure("no data folder");
    StartUp::SettleDataFolder(aDataFolder, sizeof(aDataFolder));
    StartUp::MapHomeToDataFolder(aDataFolder);

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_NOPARACHUTE) != 0)
        return StartUpFailure(SDL_GetError());
    StartUp::WatchQuitEvents();

    // The screen's own size; EGL makes the ES 1.1 context on the window.
    EGLWindow oWindow;
    if (!oWindow.Open(0, 0))
    {
        StartUpFailure(oWindow.GetError());
        SDL_Quit();
        return 1;
    }
    pScreen = oWindow.GetSurface();

    // Black until the client draws its first frame.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    oWindow.Swap();

    if (!QelClient_Init(aDataFolder))
    {
        StartUpFailure("the client did not start");
        oWindow.Close();
        SDL_Quit();
        return 1;
    }

    StartUp::StopWhenTheGameStops();

    // The main pack beside the program; its QelClient.cfg is read from there.
    char aPackAddress[StartUp::kPathSize];
    StartUp::BuildPackAddress(aPackAddress, sizeof(aPackAddress));
    const SDL_VideoInfo* pInfo = SDL_GetVideoInfo();
    const int iWidth = pInfo ? pInfo->current_w : oWindow.GetWidth();
    const int iHeight = pInfo ? pInfo->current_h : oWindow.GetHeight();
    QelClient_SetGraphicContainer(pScreen, 0, 0, iWidth, iHeight);
    QelClient_SetInputContainer(pScreen, 0, 0, iWidth, iHeight);
    QelClient_SetFullscreen(false);
    QelClient_SetClientType(1);
    QelClient_SetOpenURLCallback(StartUp::OpenURL, nullptr);
    QelClient_LoadPack(nullptr, aPackAddress, nullptr);

    // No pacing here: the engine's buffer swap sets the frame rate. A quit
    // request is repeated on every frame, as the client's first frame
    // clears a stop asked before it.
    // QEL_OVERLAY_MOVIE=<path>: once the game runs, it plays that overlay
    // movie, so that a test sees the overlay player in the real program.
    const char* pOverlayMovie = getenv("QEL_OVERLAY_MOVIE");
    bool bOverlayMovieAsked = !pOverlayMovie || !pOverlayMovie[0];
    const char* pSaveLoop = getenv("QEL_SAVE_LOOP");
    const int iSaveLoop = pSaveLoop ? atoi(pSaveLoop) : 0;
    int iGameFrames = 0;
    while (!QelClient_Stopped())
    {
        QelClient_RunOneFrame();
        Torvane::ClientCore::ClientEngine* pEngine = Torvane::ClientCore::GetQelClientEngine();
        Torvane::EngineCore::Game* pGame = pEngine ? pEngine->GetGame() : nullptr;
        if (pGame) iGameFrames++;
        if (!bOverlayMovieAsked && iGameFrames > 10)
        {
            bOverlayMovieAsked = true;
            Torvane::EngineCore::Log::MessageF(Torvane::EngineCore::Log::kCategoryGame, "Overlay movie '%s' starts",
                                               pOverlayMovie);
            const bool bPlayed = pGame->PlayOverlayExternalMovie(Torvane::EngineCore::String(pOverlayMovie));
            Torvane::EngineCore::Log::MessageF(Torvane::EngineCore::Log::kCategoryGame,
                                               "Overlay movie '%s' returned: %s", pOverlayMovie,
                                               bPlayed ? "played" : "not played");
        }
        if (iSaveLoop > 0) RunSaveLoop(pGame, iSaveLoop);
        if (StartUp::IsQuitRequested()) QelClient_Stop();
    }

    QelClient_Shutdown();
    oWindow.Close();
    pScreen = nullptr;
    PDL_Quit();
    SDL_Quit();
    return 0;
}
