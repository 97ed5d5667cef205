//------------------------------------------------------------------------------
// The client engine's pack loading: devices brought up on first use, the pack
// the cache holds mounted (with the stand-alone client's numbered parts), and
// the pack's game created and registered with the kernel, the cache and the
// game manager.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheCallbacks.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::FileManager;
using EngineCore::Game;
using EngineCore::GameFactory;
using EngineCore::GFXDevice;
using EngineCore::INPDevice;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::PakFile;
using EngineCore::SNDDevice;

namespace
{
// Loads a pack from the cache and gets its game ready to run. LoadPackFile drives the sequence:
// StartDevices, MountPack, LoadNumberedParts for the stand-alone client, game creation through the
// kernel's factory, then RegisterGame. The game name and plug-in folder travel by reference
// through MountPack, the first into the factory lookup and the second into RegisterGame.
// LoadPackFile tests pKernel once and the helpers rely on that test, so they must not run before
// it.
String Translate(const char* pText)
{
    return LocalizationOptions::GetTranslationFor(String("ClientCore_Error"), String(pText));
}
} // namespace

// The suffix has at least two digits and grows with the number: part 7 gives s07, part 12 gives
// s12 and part 100 gives s100, which takes the place of four characters instead of three.
String ClientEngine::BuildPartAddress(const String& sPackAddress, uint32 iPart)
{
    String sSuffix;
    sSuffix.Format(iPart < 10 ? "s0%u" : "s%u", iPart);
    // An address shorter than the suffix yields an empty string, which LoadNumberedParts takes as
    // the end of the parts.
    if (sPackAddress.GetCharCount() < sSuffix.GetCharCount()) return String();
    String sAddress = sPackAddress;
    sAddress.ReplaceEndChars(sSuffix);
    return sAddress;
}

bool ClientEngine::LoadPackFile(const String& sAddress)
{
    Log::MessageF(kLogPack, "Loading %s", sAddress.GetBuffer());
    if (!pKernel) return false;
    if (pNetworkManager) pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingPackURL);
    if (!StartDevices()) return false;

    GameFactory* pFactory = pKernel->GetGameFactory();
    // Both strings are filled in advance and passed on by reference, so that MountPack can set
    // them from what the pack says.
    String sGameName = pFactory ? pFactory->GetDirectory() : String();
    String sPluginFolder = pKernel->GetWorkPath();
    if (!MountPack(sAddress, sAddress, sGameName, sPluginFolder))
    {
        // After a failed mount the engine is left without a game. The null game also makes the
        // game manager clear its queued script commands and HUD calls.
        ReleaseCurrentGame();
        if (pGameManager) pGameManager->InitGame(nullptr, String());
        return false;
    }
    // The parts are mounted before the factory creates the game, so their files are already in
    // place when GetGame runs.
    if (iClientType == kClientStandAlone) LoadNumberedParts();

    Game* pNewGame = pFactory && !sGameName.IsEmpty() ? pFactory->GetGame(sGameName) : nullptr;
    if (!pNewGame)
    {
        // The mounted packs stay mounted.
        Log::ErrorF(kLogApplication, "%s : %s", Translate("Cannot load Application").GetBuffer(),
                    sGameName.GetBuffer());
        // Unlike a failed mount, this exit leaves pGame as it was, because the old game is
        // released only once the new one exists.
        return false;
    }
    ReleaseCurrentGame();
    // pGame must be set before RegisterGame, which uses it without a test.
    pGame = pNewGame;
    RegisterGame(sAddress, sPluginFolder);
    return true;
}

// Only a graphics failure stops the load. A missing input or sound device is passed over, and the
// pack then loads without it.
bool ClientEngine::StartDevices()
{
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    if (!pDevice || !pDevice->IsInitialized())
    {
        if (!InitGraphics(pGraphicContainer))
        {
            Log::ErrorF(kLogGraphics, "%s[HTTP]VENDOR=%s",
                        Translate("Cannot create Graphics Device").GetBuffer(),
                        GFXDevice::DetectPrimaryDisplayAdapter().GetBuffer());
            return false;
        }
    }
    // Applied on each load, even when the device was already up. The audio options below are
    // applied only when the sound device is first initialised.
    ApplyGraphicsOptions();

    if (INPDevice* pInput = pKernel->GetINPDevice())
    {
        if (!pInput->IsInitialized()) pInput->Init();
        InitCursor();
        // The window and the three handlers are set again on each load. Without an input
        // container, the main render target serves as the window.
        pInput->SetWindow(pInputContainer ? pInputContainer : (void*)pKernel->GetMainRenderTarget());
        pInput->EnableMouseHandling();
        pInput->EnableKeyboardHandling();
        pInput->EnableJoypadHandling();
    }

    SNDDevice* pSound = pKernel->GetSNDDevice();
    if (pSound && !pSound->IsInitialized())
    {
        pSound->Init();
        ApplyAudioOptions();
    }
    return true;
}

// sAddress finds the file in the cache, while sLogName appears only in the log: LoadPackFile
// passes the address for it, LoadNumberedParts the local path.
bool ClientEngine::MountPack(const String& sAddress, const String& sLogName, String& sGameName,
                             String& sPluginFolder)
{
    PakFile* pPak = nullptr;
    if (!QEL_ALLOC(pPak, true, 0)) return false;
    const String sLocalPath = pCacheManager ? pCacheManager->GetCacheFileLocalPath(sAddress) : String();
    const uint32 iHeaderSize = pCacheManager ? pCacheManager->GetCacheFileHeaderSize(sAddress) : 0;
    // The game name and plug-in folder are handed over by address, so this call may change the
    // caller's strings.
    if (!pPak->LoadPakFile(sLocalPath, false, &sGameName, String("gam"), iHeaderSize, &sPluginFolder))
    {
        Log::MessageF(kLogPack, "%s failed to load", sLogName.GetBuffer());
        // No one else holds the pack yet, so it has to be freed here.
        Memory::Free(pPak);
        return false;
    }
    Log::MessageF(kLogPack, "%s loaded", sLogName.GetBuffer());
    pPak->SetUsePakSystem(true);
    // Once mounted the file manager owns the pack; one it cannot take would
    // be lost.
    FileManager* pFileManager = pKernel->GetFileManager();
    if (!pFileManager || !pFileManager->AddPakFile(pPak)) Memory::Free(pPak);
    return true;
}

void ClientEngine::LoadNumberedParts()
{
    // The loop has no upper bound; it ends at the first part that cannot be named, is not in the
    // cache or fails to mount. With parts 1 and 3 cached but not 2, only part 1 is mounted.
    for (uint32 iPart = 1;; iPart++)
    {
        const String sPart = BuildPartAddress(sPackURL, iPart);
        // A status of exactly 1.0 is required, so a part with any lower value ends the search.
        if (sPart.IsEmpty() || CacheGetFileStatus(sPart, pCacheManager) != 1.0f) return;
        // A part's game name and plug-in folder are not used.
        GameFactory* pFactory = pKernel->GetGameFactory();
        String sGameName = pFactory ? pFactory->GetDirectory() : String();
        String sPluginFolder = pKernel->GetWorkPath();
        const String sLocalPath = pCacheManager->GetCacheFileLocalPath(sPart);
        if (!MountPack(sPart, sLocalPath, sGameName, sPluginFolder)) return;
    }
}

void ClientEngine::RegisterGame(const String& sAddress, const String& sPluginFolder)
{
    if (!sPluginFolder.IsEmpty()) pGame->SetPluginDirectory(sPluginFolder);
    ApplyGameOptions();

    String sWorkPath(GetWorkPath());
    if (sWorkPath.IsEmpty() || iClientType == kClientEmbedded) sWorkPath = SystemInfo::GetWorkDirectory();
    // The separator is added only when absent, so "/data" and "/data/" both become "/data/" before
    // the application key is appended.
    if (!sWorkPath.EndsBy(String("/"))) sWorkPath += '/';
    sWorkPath += SystemInfo::GetAppKey();
    // Must come before GameManager::InitGame below, which reads the kernel's work path to build
    // the saves folder.
    pKernel->SetWorkPath(sWorkPath);

    // A loading pack registers its game under no key.
    const String sGameKey = iState == kStateLoadingPackDownloading ? String() : sAddress;
    if (pCacheManager) pCacheManager->InitGame(sGameKey);

    // Stored for the game's own reading, not acted on.
    const bool bEmbedded = iClientType == kClientEmbedded;
    pGame->SetOption(0, pOptionsManager && pOptionsManager->GetFullScreenState() ? 1 : 0, false);
    pGame->SetOption(26, bEmbedded ? 1 : 0, false);
    if (HTTPConnectionManager* pHTTP =
            pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr)
        pHTTP->EnableHostRequestCallbacks(bEmbedded);
    // The engine passes itself as owner to this callback and to those below, so it has to stay
    // alive while the game can still call them.
    pGame->SetOptionCallback(GameSetOption, this);

    // Looked up by address and not by sGameKey, so a loading pack gets its path too.
    pGame->SetPackPath(pCacheManager ? pCacheManager->GetCacheFileLocalPath(sAddress) : String());
    Log::MessageF(kLogApplication, "Application Pack Path : %s (from %s)", pGame->GetPackPath().GetBuffer(),
                  sAddress.GetBuffer());

    // Function and owner are both null when the host gave no movie callback, so the game never
    // calls into the engine for a movie nobody would play.
    pGame->SetPlayOverlayExternalMovieCallback(pPlayOverlayMovieCallback ? GamePlayOverlayMovie : nullptr,
                                               pPlayOverlayMovieCallback ? this : nullptr);
    pGame->SetStopOverlayExternalMovieCallback(pStopOverlayMovieCallback ? GameStopOverlayMovie : nullptr,
                                               pStopOverlayMovieCallback ? this : nullptr);
    ApplyCacheOptions();
    if (pCacheManager) pCacheManager->LoadIncomingPack(iState != kStateLoadingPackDownloading);
    pGame->SetStopCallback(GameStop, this);
    // Stays last: GameManager::InitGame stops and runs the game, so the options, paths and
    // callbacks above must be in place by then.
    if (pGameManager) pGameManager->InitGame(pGame, sGameKey);
}

} // namespace ClientCore
} // namespace Torvane
