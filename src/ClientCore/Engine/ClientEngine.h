//------------------------------------------------------------------------------
// The root of the client layer: the one object behind the client interface.
//
// It starts the kernel, owns the options, network, game and cache managers,
// and steps the client's start-up road once per frame:
//   0 idle -> [1 loading pack downloading -> 2 loading pack running] ->
//   3 pack awaited -> 4 network environment awaited -> 5 running.
// A host may begin with a small loading pack, whose game launches the main
// pack through the kernel's pack-launch callback; the stand-alone program
// goes straight to state 3. Every pack is fetched through the cache.
//
// Sections, and the file that holds each:
//   construction, start, frame, closing  ClientEngine.cpp
//   pack loading                         ClientEngineLoading.cpp
//   display, graphics, audio, options    ClientEngineDisplay.cpp
//
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{
class GFXDevice;
class Game;
class Kernel;
} // namespace EngineCore

namespace ClientCore
{

using EngineCore::int16;
using EngineCore::int32;
using EngineCore::String;
using EngineCore::uint16;
using EngineCore::uint32;

class CacheManager;
class GameManager;
class NetworkManager;
class OptionsManager;

class ClientEngine
{
public:
    enum State : int32
    {
        kStateIdle = 0,
        kStateLoadingPackDownloading = 1,
        kStateLoadingPackRunning = 2,
        kStatePackAwaited = 3,
        kStateEnvironmentAwaited = 4,
        kStateRunning = 5,
    };

    enum ClientType : int32
    {
        kClientEmbedded = 0,
        kClientStandAlone = 1,
        kClientOptionsScreen = 2,
        kClientAboutScreen = 3,
    };

    // Rendering-error frames (over the whole run) from which the client falls
    // back to a lower render level for the next start.
    static const int32 kRenderFailureLimit = 4;
    // Written as "CurrentVersion" and offered to the options screen.
    static const char* const kVersion;

    // Log categories of the client layer (numbers the log does not register).
    static const int32 kLogPack = 102;
    static const int32 kLogStartUp = 110;
    static const int32 kLogApplication = 113;
    static const int32 kLogGraphics = 114;

    // Host callbacks; the user data is handed back as the last argument.
    typedef void (*StopCallback)(void* pUserData);
    typedef bool (*PlayOverlayMovieCallback)(const char* pMovie, void* pUserData);
    typedef void (*StopOverlayMovieCallback)(void* pUserData);

    // Everything cleared; restart requested (the first frame starts the
    // loading), context menu enabled, cursor owned, stand-alone client.
    ClientEngine();
    // Stops, closes the game, frees the managers (network, game, cache, then
    // options, which saves the configuration) and shuts the kernel down.
    ~ClientEngine();

    //--------------------------------------------------------------------------
    // Start and frame (ClientEngine.cpp)
    //--------------------------------------------------------------------------
    // Starts the kernel in player mode and creates the managers. False when
    // the kernel is already started or a manager cannot be allocated (what
    // was made is freed with the engine).
    bool Init();
    // One step of the client. True after a game frame below the rendering
    // failure limit and while the network environment is awaited.
    bool RunOneFrame();
    // The kernel's frames return at once from now on.
    void Stop();
    bool WantStop() const { return bStopRequested || bGameEnded; }
    // The next frame closes the game (unless idle or awaiting a pack) and
    // starts the loading again.
    void Restart() { bRestartRequested = true; }
    // Back to idle, the game released; the flag goes to GameManager::Reset.
    // Always true.
    bool CloseGame(bool bReset);
    // Requests the loading pack, or waits for the main pack without one.
    // False only without a kernel.
    bool InitLoading();
    // "CurrentVersion" into the configuration, for an embedded client only.
    void LoadRegistryState();
    void SaveRegistryState();

    //--------------------------------------------------------------------------
    // Pack loading (ClientEngineLoading.cpp)
    //--------------------------------------------------------------------------
    // Brings the devices up, mounts the pack the cache holds for the address
    // (with its numbered parts for a stand-alone client) and registers its
    // game. True when a game was created and registered.
    bool LoadPackFile(const String& sAddress);
    // The address of numbered part n (1 and up) of a pack: the address with
    // its last characters overwritten by "s01" .. "s09", "s10" .. "s99",
    // "s100" ...; empty when the address is too short to carry the suffix.
    static String BuildPartAddress(const String& sPackAddress, uint32 iPart);

    //--------------------------------------------------------------------------
    // Display, graphics, audio and options (ClientEngineDisplay.cpp)
    //--------------------------------------------------------------------------
    void SetGraphicContainer(void* pContainer, int32 iTop, int32 iLeft, int32 iBottom, int32 iRight);
    void SetInputContainer(void* pContainer, int32 iTop, int32 iLeft, int32 iBottom, int32 iRight);
    // Creates the graphics device for the window (or resets a started one);
    // null when it cannot be started.
    EngineCore::GFXDevice* InitGraphics(void* pWindow);
    void ApplyGraphicsOptions();
    void ApplyAudioOptions();
    void ApplyCacheOptions();
    // The game options the host stored, handed to the game in ascending order.
    void ApplyGameOptions();
    void SetFullScreenState(bool bFullScreen);
    void ChangeFullScreenState();
    void SetViewportRotation(int32 iRotation);
    // The angle in degrees for rotation codes 0 to 3; false for other codes.
    static bool GetRotationAngle(int32 iRotation, int16& iDegrees);

    //--------------------------------------------------------------------------
    // Fields
    //--------------------------------------------------------------------------
    int32 GetState() const { return iState; }
    int32 GetRenderFailureCount() const { return iRenderFailureCount; }
    void* GetInputContainer() const { return pInputContainer; }
    void* GetGraphicContainer() const { return pGraphicContainer; }
    // Top, left, bottom, right as stored with the input container.
    void GetInputRect(int32& iTop, int32& iLeft, int32& iBottom, int32& iRight) const;
    EngineCore::Kernel* GetCoreKernel() const { return pKernel; }
    EngineCore::Game* GetGame() const { return pGame; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    GameManager* GetGameManager() const { return pGameManager; }
    CacheManager* GetCacheManager() const { return pCacheManager; }
    OptionsManager* GetOptionsManager() const { return pOptionsManager; }
    const String& GetPackURL() const { return sPackURL; }
    const String& GetEnvironmentURL() const { return sEnvironmentURL; }
    const String& GetQuitURL() const { return sQuitURL; }
    void SetQuitURL(const String& s) { sQuitURL = s; }
    int32 GetClientType() const { return iClientType; }
    // Also tells the network manager.
    void SetClientType(int32 iType);
    void SetStartUpEnv(const String& s) { sStartUpEnvironment = s; }
    const String& GetStartUpEnv() const { return sStartUpEnvironment; }
    void SetLoadingData(const String& s) { sLoadingPackURL = s; }
    const String& GetLoadingData() const { return sLoadingPackURL; }
    const String& GetContextMenuLocalization() const { return sContextMenuLocalization; }
    void SetContextMenuLocalization(const String& s) { sContextMenuLocalization = s; }
    void EnableContextMenu(bool b) { bContextMenuEnabled = b; }
    bool IsContextMenuEnabled() const { return bContextMenuEnabled; }
    // The stored work path, or "" when none is stored.
    const char* GetWorkPath() const { return pWorkPath ? pWorkPath : ""; }
    // Keeps a copy of a non-empty path; null or "" leaves none.
    void SetWorkPath(const char* pPath);

    // Nothing to do for the cursor on this platform.
    void InitCursor() {}
    bool UpdateCursor() { return true; }
    void ResetCursor() {}

    //--------------------------------------------------------------------------
    // Host callbacks
    //--------------------------------------------------------------------------
    // Called when the application ends (GameStop). A host whose loop must end
    // then stops the client from it: without that, a game's end still ends
    // the loop, but the rendering-failure fallback runs again every frame.
    void SetClientStopCallback(StopCallback p, void* pUserData);
    void SetClientPlayOverlayMovieCallback(PlayOverlayMovieCallback p, void* pUserData);
    void SetClientStopOverlayMovieCallback(StopOverlayMovieCallback p, void* pUserData);
    void CastClientStopCallback();
    bool CastClientPlayOverlayMovie(const char* pMovie);
    void CastClientStopOverlayMovie();

    //--------------------------------------------------------------------------
    // Adapters the kernel and the game call back, the engine as user data
    //--------------------------------------------------------------------------
    // A game asks for another pack; always true.
    static bool KernelPackLaunch(const String& sPack, const String& sEnvironment, void* pEngine);
    // In state 5 only: full screen off, the quit address opened, then the
    // host's stop callback. It does not stop the client itself: a host that
    // wants to end there stops the client from its stop callback.
    static void GameStop(EngineCore::Game* pGame, void* pEngine);
    static bool GamePlayOverlayMovie(EngineCore::Game* pGame, const String& sMovie, void* pEngine);
    static void GameStopOverlayMovie(EngineCore::Game* pGame, void* pEngine);
    static void GameSetOption(EngineCore::Game* pGame, uint32 iOption, uint32 iValue, void* pEngine);

private:
    ClientEngine(const ClientEngine&) = delete;
    ClientEngine& operator=(const ClientEngine&) = delete;

    // Frame steps (ClientEngine.cpp).
    bool UpdateLoadingPackDownload();
    bool UpdatePackAwaited();
    void SetOptionVariables();
    void HandleOptionMessages();
    bool HandleRenderingError();
    void StampVersion();
    // The game of a loading pack or of a previous launch, stopped and
    // released before the next pack is loaded.
    void ReleaseCurrentGame();
    // A pack that cannot be loaded stops the client.
    bool FailPackLoad();
    bool IsMissingLocalPack() const;
    // Loading (ClientEngineLoading.cpp): one pack or part mounted from the
    // cache's copy; the game name and plug-in folder go in and come back as
    // PakFile::LoadPakFile leaves them.
    bool MountPack(const String& sAddress, const String& sLogName, String& sGameName, String& sPluginFolder);
    void LoadNumberedParts();
    bool StartDevices();
    void RegisterGame(const String& sAddress, const String& sPluginFolder);
    // Display (ClientEngineDisplay.cpp).
    EngineCore::GFXDevice* GetInitializedGFXDevice() const;
    EngineCore::GFXDevice* CreateGraphics(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,
                                          bool bFullScreen, int32 iAALevel, int32 iShadowLevel,
                                          int32 iPostRELevel, void* pWindow);
    void SwitchFullScreen(bool bFullScreen);
    void ApplyViewportRotation(int32 iRotation);
    void EnableShadows();
    void SetInputWindowRect(bool bFullScreen);
    void SetMaxHTTPConnections(int16 iChannel);

    int32 iState;
    String sPackURL;
    String sEnvironmentURL;
    EngineCore::Kernel* pKernel;
    EngineCore::Game* pGame;
    NetworkManager* pNetworkManager;
    GameManager* pGameManager;
    CacheManager* pCacheManager;
    OptionsManager* pOptionsManager;
    void* pInputContainer;
    void* pGraphicContainer;
    int32 iInputTop;
    int32 iInputLeft;
    int32 iInputBottom;
    int32 iInputRight;
    String sLoadingPackURL;
    String sQuitURL;
    String sStartUpEnvironment;
    String sContextMenuLocalization;
    char* pWorkPath;
    bool bStopRequested;
    bool bGameEnded;
    bool bRestartRequested;
    bool bContextMenuEnabled;
    int32 iClientType;
    StopCallback pStopCallback;
    void* pStopUserData;
    int32 iRenderFailureCount;
    // The fallback's configuration change is made once per run.
    bool bRenderLevelLowered;
    PlayOverlayMovieCallback pPlayOverlayMovieCallback;
    void* pPlayOverlayMovieUserData;
    StopOverlayMovieCallback pStopOverlayMovieCallback;
    void* pStopOverlayMovieUserData;
    bool bCursorOwned;
};

} // namespace ClientCore
} // namespace Torvane
