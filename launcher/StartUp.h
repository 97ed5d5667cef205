//------------------------------------------------------------------------------
// The program entry's platform steps: the data folder and the folders that
// earlier installations kept in the working directory, the main pack's
// address, the open-URL callback, and the quit requests that end the frame
// loop (a closed window, SIGTERM or SIGINT).
//
// Text buffers have the sizes of the start-up (kPathSize); paths that do not
// fit are not supported, and a step whose path would be cut does nothing
// rather than act on another path.
//------------------------------------------------------------------------------
#pragma once

#include <cstddef>

class StartUp
{
public:
    static const size_t kPathSize = 1024;

    // The working directory, or "." when it cannot be had.
    static void GetWorkingDirectory(char* pBuffer, size_t iSize);

    // Given the data folder (ending with '/'): when a file can be written in
    // it, moves "Saves" and "Cache" from the working directory into it;
    // otherwise the working directory becomes the data folder.
    static void SettleDataFolder(char* pDataFolder, size_t iSize);

    // The game's home folder (system.getHomeDirectory) becomes the data
    // folder, and its "Documents" folder is made: the song list and the
    // player's songs live there, inside the data folder, whoever runs the
    // program.
    static void MapHomeToDataFolder(const char* pDataFolder);

    // "file://<working directory>/QelMain.zpk".
    static void BuildPackAddress(char* pBuffer, size_t iSize);

    // The client's open-URL callback: http and https addresses go to the
    // browser; every other address ("mailto:", "file:", none) is ignored.
    static void OpenURL(const char* pAddress, const char* pTarget, void* pUserData);

    // After QelClient_Init: the client's game-stop hook stops the client, so
    // a game that ends, or rendering that keeps failing (the client then
    // lowers the render level for the next start and calls the hook every
    // frame), ends the program instead of running on.
    static void StopWhenTheGameStops();

    //--------------------------------------------------------------------------
    // Quit requests
    //--------------------------------------------------------------------------
    // SIGTERM and SIGINT become a request. Installed before SDL starts, which
    // then leaves them alone. A second signal ends the program at once.
    static void InstallQuitSignals();
    // After SDL_Init: notes SDL_QUIT events (the window closed) as they are
    // queued, whoever reads the queue later.
    static void WatchQuitEvents();
    // Pumps the window's events; a signal is turned into an SDL_QUIT event.
    // True from the first request on.
    static bool IsQuitRequested();
};
