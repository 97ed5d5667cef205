//------------------------------------------------------------------------------
// The client engine: construction, start, the frame's state machine, closing
// a game, the option screens' variables and the rendering-failure fallback.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheCallbacks.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <csignal>
#include <cstring>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::AIVariable;
using EngineCore::File;
using EngineCore::FileManager;
using EngineCore::FileUtils;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::GFXDevice;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;

// The same string goes to the start-up log, to the QelOption.Engine variable and, for an embedded
// client, to the configuration as CurrentVersion, so one change here reaches all three.
const char* const ClientEngine::kVersion = "2.1.9.4";

namespace
{
// Every manager the engine owns is allocated under this tag.
const char kSourceTag[] = "src/ClientCore/Engine/ClientEngine";

// Leaves the pointer null when the allocation fails, whatever Memory::Alloc did to it. The
// destructor decides by these pointers what to free, so Init can give up halfway and leave the
// clean-up to it.
template <typename T>
bool AllocManager(T*& p, uint32 iLine)
{
    if (!Memory::Alloc(p, true, kSourceTag, iLine, 0)) p = nullptr;
    return p != nullptr;
}

// A pack on a web server: the cache downloads it, the engine opens it.
bool IsWebAddress(const String& sURL)
{
    return sURL.BeginsBy(String("http://")) || sURL.BeginsBy(String("https://"));
}

// Null counts as not running, so callers can pass pGame without a test of their own.
bool IsRunningOrPaused(const Game* pGame)
{
    return pGame && (pGame->IsRunning() || pGame->IsPaused());
}

bool IsOptionScreen(int32 iClientType)
{
    return iClientType == ClientEngine::kClientOptionsScreen ||
           iClientType == ClientEngine::kClientAboutScreen;
}

// The three setters add the variable if they can and set its value in one go; when
// AddEnvironmentVariable gives null the value is dropped without a message.
void SetStringVariable(GamePlayer* pPlayer, const char* pName, const String& sValue)
{
    if (AIVariable* p = pPlayer->AddEnvironmentVariable(String(pName))) p->SetStringValue(sValue);
}

void SetNumberVariable(GamePlayer* pPlayer, const char* pName, float fValue)
{
    if (AIVariable* p = pPlayer->AddEnvironmentVariable(String(pName))) p->SetNumberValue(fValue);
}

void SetBooleanVariable(GamePlayer* pPlayer, const char* pName, bool bValue)
{
    if (AIVariable* p = pPlayer->AddEnvironmentVariable(String(pName))) p->SetBooleanValue(bValue);
}

// A script number as an integer: the float-to-integer conversion, saturated
// (and NaN as 0), since the numbers come from a game's scripts.
int32 NumberToInt(float f)
{
    // NaN is the only value that differs from itself. It has to go first, because both range tests
    // below are false for it and it would reach the cast.
    if (!(f == f)) return 0;
    // As a float this limit rounds up to 2147483648, the first value that no longer fits. The
    // largest float below it is 2147483520, which the cast can still hold.
    if (f >= 2147483647.0f) return 2147483647;
    if (f <= -2147483648.0f) return (-2147483647 - 1);
    return (int32)f;
}

// The options screen's levels: the variable, how the options manager gives
// it, and how a confirmed screen gives it back.
struct LevelVariable
{
    const char* pName;
    int32 (OptionsManager::*pGet)() const;
    void (OptionsManager::*pSet)(int32);
};

// SetOptionVariables and HandleOptionMessages both walk this table, so a new row is published and
// read back without further code. Getter and setter of a row must use the same scale, since a
// number the screen leaves alone is handed back as it came.
const LevelVariable aLevelVariables[] = {
    {"QelOption.RenderType", &OptionsManager::GetRenderLevel, &OptionsManager::SetRenderLevel},
    {"QelOption.AALevel", &OptionsManager::GetAALevel, &OptionsManager::SetAALevel},
    {"QelOption.ShadowLevel", &OptionsManager::GetShadowLevel, &OptionsManager::SetShadowLevel},
    {"QelOption.PostRELevel", &OptionsManager::GetPostRELevel, &OptionsManager::SetPostRELevel},
    {"QelOption.ReflectLevel", &OptionsManager::GetReflectLevel, &OptionsManager::SetReflectLevel},
    {"QelOption.MusicLevel", &OptionsManager::GetMusicLevel, &OptionsManager::SetMusicLevel},
    {"QelOption.SoundLevel", &OptionsManager::GetSoundLevel, &OptionsManager::SetSoundLevel},
};
} // namespace

//------------------------------------------------------------------------------
// Construction and destruction
//------------------------------------------------------------------------------
ClientEngine::ClientEngine()
    : iState(kStateIdle), pKernel(nullptr), pGame(nullptr), pNetworkManager(nullptr), pGameManager(nullptr),
      pCacheManager(nullptr), pOptionsManager(nullptr), pInputContainer(nullptr), pGraphicContainer(nullptr),
      iInputTop(0), iInputLeft(0), iInputBottom(0), iInputRight(0), pWorkPath(nullptr), bStopRequested(false),
      bGameEnded(false), bRestartRequested(true), bContextMenuEnabled(true), iClientType(kClientStandAlone),
      pStopCallback(nullptr), pStopUserData(nullptr), iRenderFailureCount(0), bRenderLevelLowered(false),
      pPlayOverlayMovieCallback(nullptr), pPlayOverlayMovieUserData(nullptr),
      pStopOverlayMovieCallback(nullptr), pStopOverlayMovieUserData(nullptr), bCursorOwned(true)
{
}

ClientEngine::~ClientEngine()
{
    Stop();
    // CloseGame still calls the game manager and the cache manager, so it has to run before either
    // is freed.
    if (pGame) CloseGame(false);
    SystemInfo::SetAppKey("");

    // The game manager detaches itself from the network manager as it goes.
    if (pGameManager) Memory::Free(pGameManager);
    if (pNetworkManager) Memory::Free(pNetworkManager);
    if (pCacheManager) Memory::Free(pCacheManager);
    if (pOptionsManager)
    {
        // The stamp takes its file name from the options manager and asks the kernel for its mode,
        // so it must be written before the one is freed and the other shut down.
        SaveRegistryState();
        Memory::Free(pOptionsManager);
    }

    // The kernel outlasts the managers because the cache manager takes its callbacks out of it
    // while being destroyed. When Init refused a kernel that was already set up, the pointer is
    // null here and that kernel is left running.
    if (pKernel)
    {
        sLoadingPackURL.Empty();
        sPackURL.Empty();
        sEnvironmentURL.Empty();
        sQuitURL.Empty();
        sStartUpEnvironment.Empty();
        sContextMenuLocalization.Empty();
        if (pKernel->IsInitialized())
        {
            // Nothing of ours stays installed in a kernel that outlives us.
            pKernel->SetPackLaunchCallback(nullptr, nullptr);
            pKernel->Shutdown();
        }
    }
    if (!bCursorOwned) ResetCursor();
    SetWorkPath(nullptr);
}

void ClientEngine::SetWorkPath(const char* pPath)
{
    if (pWorkPath) Memory::FreeArray(pWorkPath);
    pWorkPath = nullptr;
    // A null or empty path only clears the stored one, which is how the destructor frees it.
    // Otherwise the size counts the terminator: "abc" takes 4 bytes.
    if (!pPath || !pPath[0]) return;
    const uint32 iSize = (uint32)strlen(pPath) + 1;
    if (QEL_ALLOC_ARRAY(pWorkPath, iSize, false, 0)) memcpy(pWorkPath, pPath, iSize);
}

void ClientEngine::SetClientType(int32 iType)
{
    // The type is stored even when there is no network manager yet; Init hands it over later. Init
    // also picks the work path by it, so a change after Init does not move the folder.
    iClientType = iType;
    if (pNetworkManager) pNetworkManager->SetClientType((uint32)iType);
}

void ClientEngine::GetInputRect(int32& iTop, int32& iLeft, int32& iBottom, int32& iRight) const
{
    iTop = iInputTop;
    iLeft = iInputLeft;
    iBottom = iInputBottom;
    iRight = iInputRight;
}

//------------------------------------------------------------------------------
// Start
//------------------------------------------------------------------------------
bool ClientEngine::Init()
{
    pKernel = Kernel::GetInstance();
    // The engine only takes a kernel nobody has initialized. Clearing the pointer on refusal keeps
    // the destructor from shutting down a kernel that belongs to someone else.
    if (!pKernel || pKernel->IsInitialized())
    {
        pKernel = nullptr;
        return false;
    }
    pKernel->Init(Kernel::kModePlayer);
    iRenderFailureCount = 0;
    // A broken network connection must not end the program.
    signal(SIGPIPE, SIG_IGN);

    // An embedded client always works in the engine directory, taken exactly as given, even if the
    // host set a path. Others get a closing slash, since file names are simply appended:
    // "/srv/game" becomes "/srv/game/", with its log at "/srv/game/QelClient.log" and its cache
    // under "/srv/game/Cache/".
    String sWorkPath(GetWorkPath());
    if (sWorkPath.IsEmpty() || iClientType == kClientEmbedded) sWorkPath = SystemInfo::GetEngineDirectory();
    if (iClientType != kClientEmbedded && !sWorkPath.EndsBy(String("/"))) sWorkPath += '/';
    FileUtils::CreateDirectory(FileUtils::kPoolEngine, sWorkPath);
    pKernel->SetWorkPath(sWorkPath);

    // This must stay ahead of the cache manager's Init further down, which installs its own open
    // and close callbacks; cleared after it, files would no longer be opened through the cache.
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    File::SetCloseCacheFileCallback(nullptr, nullptr);
    pKernel->SetPackLaunchCallback(KernelPackLaunch, this);

    // The options manager comes first because the cache set-up below reads the empty-cache option
    // from it.
    if (!AllocManager(pOptionsManager, __LINE__)) return false;
    pOptionsManager->SetSpecifigConfig(SystemInfo::GetEngineDirectory() + "QelClient.cfg");
    pOptionsManager->SetLogPath(pKernel->GetWorkPath() + "QelClient.log");
    pOptionsManager->SetShowLog(true);
    pOptionsManager->Init(pKernel);

    // Both managers are allocated before either is initialized, since each Init is given the
    // other's pointer.
    if (!AllocManager(pNetworkManager, __LINE__)) return false;
    if (!AllocManager(pGameManager, __LINE__)) return false;
    pNetworkManager->Init(pKernel, pGameManager);
    pGameManager->Init(pNetworkManager);
    pNetworkManager->SetClientType((uint32)iClientType);

    if (!AllocManager(pCacheManager, __LINE__)) return false;
    pCacheManager->Init(pNetworkManager, pKernel);
    pCacheManager->SetCachePath(pKernel->GetWorkPath() + "Cache");
    // Clear on quit is still off at this point and is set only on the next line, so this call
    // starts an empty table without deleting what earlier runs left in the folder.
    pCacheManager->SetGameKey(String());
    pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());

    LoadRegistryState();

    const uint32 iProcessors = SystemInfo::GetNumberOfProcessors();
    for (uint32 i = 0; i < iProcessors; i++)
    {
        Log::MessageF(kLogStartUp, "Processor %i :", (int)i);
        Log::MessageF(kLogStartUp, "Processor Type : %s", SystemInfo::GetProcessorType(i).GetBuffer());
        Log::MessageF(kLogStartUp, "Processor Speed : %s", SystemInfo::GetProcessorSpeed(i).GetBuffer());
    }
    Log::MessageF(kLogStartUp, "Display Settings : %s", SystemInfo::GetDisplaySettings().GetBuffer());
    Log::MessageF(kLogStartUp, "OSVersion : %s", SystemInfo::GetOSVersion().GetBuffer());
    Log::MessageF(kLogStartUp, "Plugin Version release : %s", kVersion);
    return true;
}

// Loading writes too: the version stamp is all that either registry call handles, so both end in
// StampVersion.
void ClientEngine::LoadRegistryState()
{
    StampVersion();
}

void ClientEngine::SaveRegistryState()
{
    StampVersion();
}

void ClientEngine::StampVersion()
{
    // Only an embedded client keeps the version in the configuration, at
    // start and at exit alike.
    if (!pKernel || pKernel->GetMode() == Kernel::kModeEditor || iClientType != kClientEmbedded) return;
    if (!pOptionsManager) return;
    Config oConfig(true, pOptionsManager->GetConfigFileName());
    oConfig.SetStringValue("CurrentVersion", String(kVersion));
    oConfig.Save();
}

//------------------------------------------------------------------------------
// Stop, restart, close
//------------------------------------------------------------------------------
void ClientEngine::Stop()
{
    // Only marks the request and warns the kernel; no game is closed here. RunOneFrame closes it
    // once WantStop holds, and InitLoading clears the flag for the next start.
    bStopRequested = true;
    if (pKernel) pKernel->SetWillShutdown();
}

bool ClientEngine::CloseGame(bool bReset)
{
    // The game is kept in a local and the members are reset first, so whatever runs below sees an
    // idle engine without a game. GameStop acts only in the running state, so if stopping the game
    // calls it, the quit address is not opened and the host is not called.
    Game* pClosed = pGame;
    iState = kStateIdle;
    pGame = nullptr;

    if (pGameManager)
    {
        pGameManager->Reset(bReset);
        // Clear on quit takes effect here: InitGame sets the empty key, which drops the HTTP
        // client's requests and empties the folder if the option is on and a game key was set.
        if (pCacheManager) pCacheManager->InitGame(String());
        pGameManager->InitGame(nullptr, String());
    }
    else if (pCacheManager)
        pCacheManager->InitGame(String());

    if (pClosed)
    {
        if (IsRunningOrPaused(pClosed))
        {
            pClosed->Stop();
            pClosed->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
            pClosed->SetStopOverlayExternalMovieCallback(nullptr, nullptr);
        }
        pClosed->Release();
    }
    // The loading pack's address is kept, so that a restart can fetch it again after CloseGame.
    sPackURL.Empty();
    sEnvironmentURL.Empty();
    return true;
}

bool ClientEngine::InitLoading()
{
    // Clearing the restart flag makes RunOneFrame take its restart branch once per request. The
    // constructor sets that flag, so the first frame of a new engine comes through here.
    bStopRequested = false;
    bGameEnded = false;
    bRestartRequested = false;
    if (!pKernel) return false;

    if (iClientType == kClientStandAlone)
        pKernel->SetClientKind(0);
    else if (iClientType == kClientEmbedded)
        pKernel->SetClientKind(1);

    // Without a loading pack there is nothing to show meanwhile, so the engine goes straight to
    // waiting for the real pack.
    if (sLoadingPackURL.IsEmpty())
    {
        Log::Message(kLogPack, "No Loading Pack");
        iState = kStatePackAwaited;
        return true;
    }
    if (pCacheManager && pNetworkManager)
    {
        pCacheManager->LoadIncomingPack(false);
        pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingPackURL);
        const String sRequest = pNetworkManager->BuildValidUrl(sLoadingPackURL, String());
        // The cache entry is named by the pack's own address, not by the built request, and
        // UpdateLoadingPackDownload must ask under that same name. The data callback and first
        // user value stay null because either one would make the request bypass the cache.
        pCacheManager->SendFileRequest(sLoadingPackURL, sRequest, String(), String(), nullptr, nullptr,
                                       nullptr, false, false);
    }
    iState = kStateLoadingPackDownloading;
    return true;
}

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool ClientEngine::RunOneFrame()
{
    UpdateCursor();

    if (bRestartRequested)
    {
        // CloseGame empties the pack address. Skipping it while idle or awaiting a pack keeps an
        // address that was set before this start.
        if (iState != kStateIdle && iState != kStatePackAwaited) CloseGame(true);
        InitLoading();
        return false;
    }
    if (WantStop())
    {
        CloseGame(false);
        return false;
    }

    if (pNetworkManager)
    {
        // Replies are taken in before the states below ask for progress, so a finished download
        // can be acted on within the same frame.
        pNetworkManager->RunOneFrame();
        if (FileManager* pFileManager = pKernel ? pKernel->GetFileManager() : nullptr) pFileManager->Update();
    }

    // These are separate tests rather than a chain, so one frame can pass through several states.
    // With a ready pack and no environment, it goes from pack awaited to environment awaited to
    // running and then runs the kernel.
    if (iState == kStateLoadingPackDownloading && !UpdateLoadingPackDownload()) return false;
    if (iState == kStatePackAwaited && !UpdatePackAwaited()) return false;

    if (iState == kStateEnvironmentAwaited)
    {
        if (!sEnvironmentURL.IsEmpty())
        {
            if (pGameManager && pGameManager->IsEmpty())
            {
                // The environment is on its way while the HTTP client still
                // has requests; without any, it is not coming, and the game
                // starts without it rather than waiting for good.
                HTTPConnectionManager* pHTTP =
                    pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
                if (pHTTP && pHTTP->GetRequestCount() != 0) return true;
                Log::WarningF(Log::kCategoryNetwork, "Network environment %s cannot be fetched",
                              sEnvironmentURL.GetBuffer());
                sEnvironmentURL.Empty();
                iState = kStateRunning;
                return true;
            }
            if (!pGameManager) return true;
            // Something has arrived, so the game manager alone runs, one step a frame, until it is
            // empty again. Every path with an address returns early, so the kernel does not run
            // before the frame after the switch to running.
            pGameManager->RunOneFrame();
            if (pGameManager->IsEmpty())
            {
                sEnvironmentURL.Empty();
                iState = kStateRunning;
            }
            return true;
        }
        iState = kStateRunning;
    }

    if (!pGame) return false;
    if (pGameManager) pGameManager->RunOneFrame();
    // The step just done may have asked for a stop, so the request is tested after each one. The
    // frame merely ends here; the closing is left to the test at the top of the next frame,
    // outside the game's own calls.
    if (WantStop()) return false;

    if (IsRunningOrPaused(pGame) && pKernel) pKernel->RunOneFrame();
    // Taken only in the running state, so a loading pack that finishes by itself does not count as
    // the end of the game.
    if (iState == kStateRunning) bGameEnded = !IsRunningOrPaused(pGame);
    if (WantStop()) return false;

    if (IsOptionScreen(iClientType) && pCacheManager && pGame && pGame->GetDefaultPlayer())
        HandleOptionMessages();
    if (WantStop()) return false;

    return HandleRenderingError();
}

bool ClientEngine::UpdateLoadingPackDownload()
{
    if (!pCacheManager || pCacheManager->GetCacheFileProgress(sLoadingPackURL, false) != 1.0f) return true;
    if (!LoadPackFile(sLoadingPackURL)) return FailPackLoad();

    // This needs the default player of the pack just opened, and it comes before the kernel's turn
    // in this frame, so the variables are set when the pack first runs. Other clients create their
    // start-up environment instead, once, as the text is emptied after use.
    if (IsOptionScreen(iClientType) && pGame && pGame->GetDefaultPlayer())
        SetOptionVariables();
    else if (!sStartUpEnvironment.IsEmpty())
    {
        Log::Message(kLogApplication, sStartUpEnvironment.GetBuffer());
        if (pGameManager) pGameManager->CreateFromString(sStartUpEnvironment.GetBuffer());
        sStartUpEnvironment.Empty();
    }
    iState = kStateLoadingPackRunning;
    return true;
}

bool ClientEngine::UpdatePackAwaited()
{
    // A downloaded pack is opened by the engine below, not mounted by the
    // cache: its game would make the cache refuse it.
    const bool bRemote = IsWebAddress(sPackURL);
    const float fStatus = bRemote && pCacheManager ? pCacheManager->GetCacheFileProgress(sPackURL, false)
                                                   : CacheGetFileStatus(sPackURL, pCacheManager);
    // Ready is exactly 1. A pack at 0.4, or at -1 because it has not been asked for, returns true
    // and the frame goes on, so the loading pack's game keeps playing; -2 ends the wait.
    if (fStatus != 1.0f)
    {
        // Nothing more will come: a failed download, or a local pack that is
        // not there. Waiting would hold the host in its loop for good.
        if (fStatus == -2.0f || IsMissingLocalPack())
        {
            Log::ErrorF(kLogPack, "%s failed to load", sPackURL.GetBuffer());
            return FailPackLoad();
        }
        return true;
    }

    // The previous game, such as the loading pack's, is let go only now that its successor is
    // ready to open.
    ReleaseCurrentGame();
    // Either word means no environment. With the address empty, RunOneFrame moves on to running in
    // this same frame.
    if (sEnvironmentURL == "LOCAL" || sEnvironmentURL == "none") sEnvironmentURL.Empty();
    if (!LoadPackFile(sPackURL)) return FailPackLoad();

    if (!sEnvironmentURL.IsEmpty() && pGameManager)
    {
        // A value starting with "<Env>" is the environment's own text and is read directly;
        // anything else is an address to fetch. The address is dropped only when the fetch is
        // refused and the game manager holds nothing, which spares RunOneFrame the wait.
        if (sEnvironmentURL.BeginsBy(String("<Env>")))
            pGameManager->CreateFromString(sEnvironmentURL.GetBuffer());
        else if (!pGameManager->GetEnvironnementConfig(sEnvironmentURL) && pGameManager->IsEmpty())
            sEnvironmentURL.Empty();
    }
    iState = kStateEnvironmentAwaited;
    return true;
}

bool ClientEngine::IsMissingLocalPack() const
{
    if (!pCacheManager || !sPackURL.BeginsBy(String("file://"))) return false;
    return !FileUtils::FileExists(pCacheManager->GetCacheFileLocalPath(sPackURL));
}

void ClientEngine::ReleaseCurrentGame()
{
    // Unlike CloseGame, this keeps the addresses, the cache table and the network requests,
    // because the next pack is about to use them. The game manager drops its pointer before the
    // release, so it is not left with a game that is gone.
    if (!pGame) return;
    if (IsRunningOrPaused(pGame)) pGame->Stop();
    if (pGameManager) pGameManager->SetGame(nullptr);
    Game* pReleased = pGame;
    pGame = nullptr;
    pReleased->Release();
}

bool ClientEngine::FailPackLoad()
{
    Stop();
    GameStop(nullptr, this);
    return false;
}

//------------------------------------------------------------------------------
// Option screens
//------------------------------------------------------------------------------
void ClientEngine::SetOptionVariables()
{
    // The caller has already checked that the game and its default player exist; neither is tested
    // again here.
    GamePlayer* pPlayer = pGame->GetDefaultPlayer();
    SetStringVariable(pPlayer, "QelOption.OS", SystemInfo::GetOSVersion());
    SetStringVariable(pPlayer, "QelOption.Language", String("US"));
    SetStringVariable(pPlayer, "QelOption.Mode",
                      String(iClientType == kClientAboutScreen ? "about" : "options"));
    if (pKernel && pKernel->GetGFXDevice())
        SetStringVariable(pPlayer, "QelOption.Video", GFXDevice::DetectPrimaryDisplayAdapter());
    SetStringVariable(pPlayer, "QelOption.Engine", String(kVersion));
    SetStringVariable(pPlayer, "QelOption.Memory", SystemInfo::GetTotalRAM());
    String sProcessor = SystemInfo::GetProcessorType(0);
    sProcessor.TrimLeft(" \t");
    sProcessor.TrimRight(" \t");
    SetStringVariable(pPlayer, "QelOption.Processor", sProcessor);

    if (pOptionsManager)
    {
        const GFXDevice* pDevice = pKernel ? pKernel->GetGFXDevice() : nullptr;
        // The driver the options screen reports as a forced failsafe.
        const bool bFailSafe =
            (pDevice && pDevice->eDriver == GFXDevice::kDriverD3D) || pOptionsManager->GetForceSoftRender();
        SetBooleanVariable(pPlayer, "QelOption.FailSafeForced", bFailSafe);
        for (const LevelVariable& o : aLevelVariables)
            SetNumberVariable(pPlayer, o.pName, (float)(pOptionsManager->*o.pGet)());
        SetNumberVariable(pPlayer, "QelOption.FullWidth", (float)pOptionsManager->GetFullWidth());
        SetNumberVariable(pPlayer, "QelOption.FullHeight", (float)pOptionsManager->GetFullHeight());
        const EngineCore::Array<GFXDevice::DisplayMode>& aModes = pOptionsManager->GetDisplayModes();
        // One variable per display mode, numbered from 0 without gaps: a first mode of 1024 by 768
        // becomes QelOption.Res0 with the value "1024x768".
        for (uint32 i = 0; i < aModes.GetCount(); i++)
        {
            String sName, sValue;
            sName.Format("QelOption.Res%i", (int)i);
            sValue.Format("%ix%i", (int)aModes[i].iWidth, (int)aModes[i].iHeight);
            SetStringVariable(pPlayer, sName.GetBuffer(), sValue);
        }
        SetBooleanVariable(pPlayer, "QelOption.EmptyCacheOnQuit", pOptionsManager->GetEmptyCacheOnQuit());
    }
    // Both messages start as false, so that HandleOptionMessages does nothing until the screen
    // raises one.
    SetBooleanVariable(pPlayer, "QelOption.Message_QuitOnOK", false);
    SetBooleanVariable(pPlayer, "QelOption.Message_ClearCacheNow", false);
}

void ClientEngine::HandleOptionMessages()
{
    GamePlayer* pPlayer = pGame->GetDefaultPlayer();
    AIVariable* pClear = pPlayer->GetEnvironmentVariable(String("QelOption.Message_ClearCacheNow"));
    if (pClear && pClear->GetBooleanValue())
    {
        // The flag is lowered before the work, so one click cleans once and not on every frame.
        // The cache is emptied at once, whether or not the screen is confirmed later.
        pClear->SetBooleanValue(false);
        pCacheManager->CleanCache(true);
    }

    AIVariable* pQuit = pPlayer->GetEnvironmentVariable(String("QelOption.Message_QuitOnOK"));
    if (!pQuit || !pQuit->GetBooleanValue()) return;
    pQuit->SetBooleanValue(false);
    if (!pOptionsManager) return;

    // A variable the screen does not have leaves its option as it was. Sizes from 0 to 65535 pass
    // unchanged: 1920.0 becomes 1920.
    if (const AIVariable* p = pPlayer->GetEnvironmentVariable(String("QelOption.FullWidth")))
        pOptionsManager->SetFullWidth((uint16)NumberToInt(p->GetNumberValue()));
    if (const AIVariable* p = pPlayer->GetEnvironmentVariable(String("QelOption.FullHeight")))
        pOptionsManager->SetFullHeight((uint16)NumberToInt(p->GetNumberValue()));
    for (const LevelVariable& o : aLevelVariables)
    {
        if (const AIVariable* p = pPlayer->GetEnvironmentVariable(String(o.pName)))
            (pOptionsManager->*o.pSet)(NumberToInt(p->GetNumberValue()));
    }
    if (const AIVariable* p = pPlayer->GetEnvironmentVariable(String("QelOption.EmptyCacheOnQuit")))
        pOptionsManager->SetEmptyCacheOnQuit(p->GetBooleanValue());
    // Saved once, after all the setters, so the file gets the complete set of choices.
    pOptionsManager->SaveRegistryState(String(), true);
}

//------------------------------------------------------------------------------
// Rendering failures
//------------------------------------------------------------------------------
bool ClientEngine::HandleRenderingError()
{
    // The count adds up over the whole run and only Init resets it: failures in frames 3 and 50
    // make two, even with good frames between them.
    if (pKernel && pKernel->GetLastRenderingError()) iRenderFailureCount++;
    if (iRenderFailureCount < kRenderFailureLimit) return true;

    // The lower level is for the next start. It is written once: the options
    // manager takes it too, or its own save at exit would put the old level
    // back into the same file, and a second write would lower it again.
    if (!bRenderLevelLowered && pOptionsManager)
    {
        bRenderLevelLowered = true;
        const int32 iLevel = pOptionsManager->GetRenderLevel();
        // Level 0 is the lowest and has nothing below it, so the configuration stays untouched.
        // From level 3, the file gets RenderLevel 2 and ForcedFailsafe 1.
        if (iLevel > 0)
        {
            Config oConfig(true, String());
            oConfig.SetIntValue("RenderLevel", iLevel - 1);
            oConfig.SetIntValue("ForcedFailsafe", 1);
            oConfig.Save();
            pOptionsManager->SetRenderLevel(iLevel - 1);
        }
    }
    GameStop(pGame, this);
    return false;
}

//------------------------------------------------------------------------------
// Host callbacks and adapters
//------------------------------------------------------------------------------
void ClientEngine::SetClientStopCallback(StopCallback p, void* pUserData)
{
    pStopCallback = p;
    pStopUserData = pUserData;
}

void ClientEngine::SetClientPlayOverlayMovieCallback(PlayOverlayMovieCallback p, void* pUserData)
{
    pPlayOverlayMovieCallback = p;
    pPlayOverlayMovieUserData = pUserData;
}

void ClientEngine::SetClientStopOverlayMovieCallback(StopOverlayMovieCallback p, void* pUserData)
{
    pStopOverlayMovieCallback = p;
    pStopOverlayMovieUserData = pUserData;
}

void ClientEngine::CastClientStopCallback()
{
    if (pStopCallback) pStopCallback(pStopUserData);
}

bool ClientEngine::CastClientPlayOverlayMovie(const char* pMovie)
{
    // Without a host callback the answer is false, the same as when the host declines the movie.
    return pPlayOverlayMovieCallback && pPlayOverlayMovieCallback(pMovie, pPlayOverlayMovieUserData);
}

void ClientEngine::CastClientStopOverlayMovie()
{
    if (pStopOverlayMovieCallback) pStopOverlayMovieCallback(pStopOverlayMovieUserData);
}

bool ClientEngine::KernelPackLaunch(const String& sPack, const String& sEnvironment, void* pEngine)
{
    ClientEngine* pThis = static_cast<ClientEngine*>(pEngine);
    if (!pThis) return true;
    // Only the addresses and the state change here. The current game stays alive until
    // UpdatePackAwaited finds the new pack ready, so a launch asked for by that game does not
    // release it in the middle of its own call.
    pThis->sPackURL = sPack;
    if (sEnvironment == "none")
        pThis->sEnvironmentURL.Empty();
    else
        pThis->sEnvironmentURL = sEnvironment;
    // The pack-awaited state only asks the cache how far the pack is; a pack
    // on a server has to be asked for, or it never comes.
    if (IsWebAddress(sPack) && pThis->pCacheManager && pThis->pNetworkManager)
    {
        pThis->pNetworkManager->SetHTTPRootURLIfEmpty(sPack);
        const String sRequest = pThis->pNetworkManager->BuildValidUrl(sPack, String());
        // The entry carries the name stored in sPackURL, which is the one UpdatePackAwaited asks
        // about; the built request is just where the bytes come from.
        pThis->pCacheManager->SendFileRequest(sPack, sRequest, String(), String(), nullptr, nullptr, nullptr,
                                              false, false);
    }
    pThis->iState = kStatePackAwaited;
    return true;
}

void ClientEngine::GameStop(Game*, void* pEngine)
{
    ClientEngine* pThis = static_cast<ClientEngine*>(pEngine);
    // Outside the running state this does nothing, so a loading pack that stops neither opens the
    // quit address nor reaches the host.
    if (!pThis || pThis->iState != kStateRunning) return;
    pThis->SetFullScreenState(false);
    if (!pThis->sQuitURL.IsEmpty() && pThis->pNetworkManager)
    {
        if (HTTPConnectionManager* pHTTP = pThis->pNetworkManager->GetHTTPConnectionManager())
            pHTTP->OpenURL(pThis->sQuitURL, String("_self"));
    }
    // The host is called last, after full screen is left and the quit address is opened, and the
    // engine is not touched here afterwards.
    pThis->CastClientStopCallback();
}

bool ClientEngine::GamePlayOverlayMovie(Game*, const String& sMovie, void* pEngine)
{
    ClientEngine* pThis = static_cast<ClientEngine*>(pEngine);
    return pThis && pThis->CastClientPlayOverlayMovie(sMovie.GetBuffer());
}

void ClientEngine::GameStopOverlayMovie(Game*, void* pEngine)
{
    if (ClientEngine* pThis = static_cast<ClientEngine*>(pEngine)) pThis->CastClientStopOverlayMovie();
}

} // namespace ClientCore
} // namespace Torvane
