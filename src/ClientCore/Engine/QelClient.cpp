//------------------------------------------------------------------------------
// The exported client functions: each checks that the client engine and what
// it needs exist, then forwards to the engine, its managers or the game.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/QelClient.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>
#include <cstring>
#include <new>

using Torvane::ClientCore::ClientEngine;
using Torvane::ClientCore::GameManager;
using Torvane::ClientCore::HTTPConnectionManager;
using Torvane::ClientCore::NetworkManager;
using Torvane::ClientCore::OptionsManager;
using namespace Torvane::EngineCore;

namespace
{

// The one engine behind the functions; null before Init and after Shutdown.
ClientEngine* pClientEngine = nullptr;

// The first game of the kernel's factory, when the kernel runs.
Game* GetCurrentGame()
{
    Kernel* pKernel = Kernel::GetInstance();
    // The result is null while the kernel is not initialized and also when the factory holds no
    // game, so callers test it before use.
    if (!pKernel->IsInitialized() || !pKernel->GetGameFactory()) return nullptr;
    return pKernel->GetGameFactory()->GetGameAt(0);
}

OptionsManager* GetOptionsManager()
{
    // Null stands both for no engine and for an engine without an options manager; callers need
    // only one test.
    return pClientEngine ? pClientEngine->GetOptionsManager() : nullptr;
}

GameManager* GetGameManager()
{
    return pClientEngine ? pClientEngine->GetGameManager() : nullptr;
}

//------------------------------------------------------------------------------
// Addresses
//------------------------------------------------------------------------------
bool HasScheme(const char* pAddress)
{
    // The separator counts anywhere in the text, not only near its start.
    return strstr(pAddress, "://") != nullptr;
}

// "file://" is put before an address that names no scheme.
String WithScheme(const char* pAddress)
{
    if (HasScheme(pAddress)) return String(pAddress);
    return String("file://") + pAddress;
}

// The configuration file beside a local pack: the path up to its last '/'
// or '\' followed by QelClient.cfg, or ./QelClient.cfg without a folder.
String ConfigurationBeside(const char* pPackPath)
{
    const char* pSlash = strrchr(pPackPath, '/');
    const char* pBackslash = strrchr(pPackPath, '\\');
    // A path may mix both separators, so the later one ends the folder: in C:\packs/a it is the
    // '/'.
    const char* pLast = pBackslash > pSlash ? pBackslash : pSlash;
    if (!pLast) return String("./QelClient.cfg");
    String sPath;
    // The 1 added keeps the separator itself. For packs/a the last one is at index 5, so the 6
    // characters packs/ are copied and the result is packs/QelClient.cfg.
    sPath.AddData((uint32)(pLast - pPackPath + 1), pPackPath);
    return sPath + "QelClient.cfg";
}

// The XML text a loading pack's game receives: where the real pack and its
// configuration are. Addresses go in unescaped, as the loading pack reads them.
String BuildStartUpEnvironment(const char* pPack, const char* pConfig)
{
    String sEnvironment("<QelStartUp><VE i=\"0\" n=\"Startup\">");
    sEnvironment += "<V t=\"2\" n=\"QelStartUpOptions.PackURI\">";
    sEnvironment += WithScheme(pPack);
    sEnvironment += "</V><V t=\"2\" n=\"QelStartUpOptions.ConfigURI\">";
    // The word none goes in without a scheme; passing it through WithScheme would turn it into a
    // file address.
    sEnvironment += pConfig ? WithScheme(pConfig) : String("none");
    sEnvironment += "</V></VE></QelStartUp>";
    return sEnvironment;
}

//------------------------------------------------------------------------------
// Options
//------------------------------------------------------------------------------
// SetOption's table: the option's bit value and how the value is stored.
struct DisplayOption
{
    // Compared for equality in QelClient_SetOption, so one call sets one option: 3 does not stand
    // for 1 and 2 together.
    int iBit;
    void (*pSet)(OptionsManager& oOptions, int iValue);
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer of
// the table. Positions and sizes are narrowed to 16 bits, and for the two switches any non-zero
// value means true. The last four go to the application's levels, which count only where the
// user's own level is 0, apart from the anti-aliasing value -1.
const DisplayOption aDisplayOptions[] = {
    {1, [](OptionsManager& o, int i) { o.SetPosX((int16)i); }},
    {2, [](OptionsManager& o, int i) { o.SetPosY((int16)i); }},
    {4, [](OptionsManager& o, int i) { o.SetWidth((uint16)i); }},
    {8, [](OptionsManager& o, int i) { o.SetHeight((uint16)i); }},
    {16, [](OptionsManager& o, int i) { o.SetAllowFullScreen(i != 0); }},
    {32, [](OptionsManager& o, int i) { o.SetForceFailsafe(i != 0); }},
    {256, [](OptionsManager& o, int i) { o.SetAppAALevel((int16)i); }},
    {512, [](OptionsManager& o, int i) { o.SetAppShadowLevel(i); }},
    {1024, [](OptionsManager& o, int i) { o.SetAppPostRELevel(i); }},
    {2048, [](OptionsManager& o, int i) { o.SetAppReflectLevel(i); }},
};

// A host number as a game option word. Out-of-range numbers are held at the
// ends of the range (a plain conversion would be undefined there).
uint32 GameOptionWord(int iOption, float fValue)
{
    // These three options keep the float's bit pattern instead of its numeric value: 1.0 is stored
    // as 0x3F800000. Whoever reads them must copy the bits back into a float. They come before the
    // NaN test, so their bits pass unchanged whatever the number is.
    if (iOption == 24 || iOption == 31 || iOption == 32)
    {
        uint32 iBits;
        memcpy(&iBits, &fValue, sizeof(iBits));
        return iBits;
    }
    // NaN fails every comparison below and would reach the conversion, whose result is undefined
    // for it.
    if (std::isnan(fValue)) return 0;
    // This option is signed: -1.5 is cut to -1 and stored as 0xFFFFFFFF, where the unsigned path
    // below would give 0.
    if (iOption == 10)
    {
        if (fValue <= -2147483648.0f) return 0x80000000u;
        // A float cannot hold 2147483647 exactly, so the test is against 2147483648, the first
        // value too large for an int32.
        if (fValue >= 2147483648.0f) return 0x7FFFFFFFu;
        return (uint32)(int32)fValue;
    }
    // The other options are unsigned: negative numbers become 0, and fractions are cut, so 2.9
    // gives 2.
    if (fValue <= 0.0f) return 0;
    if (fValue >= 4294967296.0f) return 0xFFFFFFFFu;
    return (uint32)fValue;
}

} // namespace

// Lends the engine to other code without giving it away: QelClient_Shutdown deletes it, so the
// pointer must not be deleted by the caller or kept beyond that call.
ClientEngine* Torvane::ClientCore::GetQelClientEngine()
{
    return pClientEngine;
}

//------------------------------------------------------------------------------
// Life cycle and frame
//------------------------------------------------------------------------------
bool QelClient_Init(const char* pWorkPath)
{
    // A second call leaves the first engine as it is: its kernel still runs,
    // so the new engine's Init answers false.
    pClientEngine = new (std::nothrow) ClientEngine();
    // The nothrow form gives null when memory runs out, so the host gets false instead of an
    // exception crossing the exported function.
    if (!pClientEngine) return false;
    pClientEngine->SetWorkPath(pWorkPath);
    // When Init answers false the engine object stays in place, so QelClient_Shutdown is still the
    // call that releases it.
    return pClientEngine->Init();
}

// There are two ways in. A client of type 1 without a loading pack launches the real pack
// directly. Otherwise the loading pack is handed to the engine, and the real pack's address only
// travels in the start-up environment that the loading pack reads.
void QelClient_LoadPack(const char* pLoadingPack, const char* pPack, const char* pConfig)
{
    if (!pClientEngine) return;
    // A null and an empty loading pack mean the same. The type is read now, so
    // QelClient_SetClientType must have been called before this function to have an effect on it.
    const bool bStandAlone = pClientEngine->GetClientType() == 1 && (!pLoadingPack || !pLoadingPack[0]);
    if (bStandAlone)
    {
        // An empty address names no pack to wait for.
        if (!pPack || !pPack[0]) return;
        const String sPack = WithScheme(pPack);
        // A local pack has its configuration file beside it; a plain path is
        // a local pack too. Packs from elsewhere keep the current one.
        OptionsManager* pOptions = pClientEngine->GetOptionsManager();
        // Without an options manager only the choice of configuration file is skipped; the pack is
        // still launched.
        if (pOptions)
        {
            const char* pLocal = strstr(pPack, "file://");
            if (pLocal)
                pOptions->SetSpecifigConfig(ConfigurationBeside(pLocal + 7));
            else if (!HasScheme(pPack))
                pOptions->SetSpecifigConfig(ConfigurationBeside(pPack));
        }
        const String sConfig = pConfig ? WithScheme(pConfig) : String("none");
        // Empty loading data replaces what an earlier call may have set, since this launch uses no
        // loading pack.
        pClientEngine->SetLoadingData(String());
        ClientEngine::KernelPackLaunch(sPack, sConfig, pClientEngine);
        return;
    }

    // Reached by the other client types as well: without a loading pack they do nothing here, even
    // when a real pack is given.
    if (!pLoadingPack || !pLoadingPack[0]) return;
    pClientEngine->SetLoadingData(String(pLoadingPack));
    // The loading pack is already set at this point, so it may be given alone; the start-up
    // environment is then left as it was.
    if (!pPack || !pPack[0]) return;
    pClientEngine->SetStartUpEnv(BuildStartUpEnvironment(pPack, pConfig));
}

bool QelClient_RunOneFrame()
{
    // False stands for a missing engine as well as for the engine's own answer.
    return pClientEngine && pClientEngine->RunOneFrame();
}

bool QelClient_Stopped()
{
    // No engine counts as not stopped, so a host polling before Init or after Shutdown gets false.
    if (!pClientEngine) return false;
    // A stop wanted by the engine is enough by itself, whatever state the game is in.
    if (pClientEngine->WantStop()) return true;
    const Game* pGame = GetCurrentGame();
    // Having no game yet does not count as stopped, and neither does a paused game, so a host loop
    // that ends on true survives loading and pausing.
    return pGame && !pGame->IsRunning() && !pGame->IsPaused();
}

void QelClient_Stop()
{
    if (pClientEngine) pClientEngine->Stop();
}

void QelClient_Shutdown()
{
    // Nothing reaches the engine through these functions while it goes down.
    ClientEngine* pEngine = pClientEngine;
    pClientEngine = nullptr;
    if (!pEngine) return;
    // Stop runs while the engine is still whole, before its destructor. A second call has already
    // returned at the null test.
    pEngine->Stop();
    delete pEngine;
}

void QelClient_Pause(bool bPause)
{
    if (!pClientEngine) return;
    Game* pGame = GetCurrentGame();
    // A request made before a game exists is dropped, not remembered for the game that comes
    // later.
    if (!pGame) return;
    if (bPause)
        pGame->Pause();
    else
        pGame->Resume();
}

void QelClient_SetClientType(int iType)
{
    // Type 1 is the one that lets QelClient_LoadPack launch a pack without a loading pack.
    if (pClientEngine) pClientEngine->SetClientType(iType);
}

void QelClient_DisplayOption(const char* pLoadingPack)
{
    if (!pClientEngine) return;
    // The type stays 2 afterwards, so a later QelClient_LoadPack no longer takes the stand-alone
    // path unless the host sets type 1 again.
    pClientEngine->SetClientType(2);
    pClientEngine->SetLoadingData(String(pLoadingPack));
}

void QelClient_DisplayAbout(const char* pLoadingPack)
{
    if (!pClientEngine) return;
    // Differs from QelClient_DisplayOption only in the type, which likewise stays set after the
    // call.
    pClientEngine->SetClientType(3);
    pClientEngine->SetLoadingData(String(pLoadingPack));
}

//------------------------------------------------------------------------------
// Display, options and platform state
//------------------------------------------------------------------------------
// The engine takes the rectangle as top, left, bottom, right: each side goes
// to its own parameter, so that the position is (left, top) and the size
// (right - left, bottom - top).
void QelClient_SetGraphicContainer(void* pContainer, int iLeft, int iTop, int iRight, int iBottom)
{
    // For left 10, top 20, right 650 and bottom 500 the engine receives 20, 10, 500, 650, which
    // makes a position of (10, 20) and a size of 640 by 480. Passing the sides in this function's
    // own order would swap the axes.
    if (pClientEngine) pClientEngine->SetGraphicContainer(pContainer, iTop, iLeft, iBottom, iRight);
}

void QelClient_SetInputContainer(void* pContainer, int iLeft, int iTop, int iRight, int iBottom)
{
    // The sides are reordered as for the graphic container; the two calls must keep the same
    // order.
    if (pClientEngine) pClientEngine->SetInputContainer(pContainer, iTop, iLeft, iBottom, iRight);
}

void QelClient_SetFullscreen(bool bFullScreen)
{
    // Goes to the engine and not to the options manager, whose SetFullScreenState records the
    // request without switching the device.
    if (pClientEngine) pClientEngine->SetFullScreenState(bFullScreen);
}

bool QelClient_IsFullScreen()
{
    const OptionsManager* pOptions = GetOptionsManager();
    // Answers false while full screen is not allowed, even when it has been requested, because the
    // options manager combines both flags.
    return pOptions && pOptions->GetFullScreenState();
}

void QelClient_SetOption(int iOption, int iValue)
{
    OptionsManager* pOptions = GetOptionsManager();
    if (!pOptions) return;
    for (const DisplayOption& oEntry : aDisplayOptions)
    {
        // An exact match is needed, so a number that is not in the table, such as 64, is ignored
        // without any sign to the host.
        if (oEntry.iBit == iOption)
        {
            oEntry.pSet(*pOptions, iValue);
            return;
        }
    }
}

void QelClient_SetGameOption(int iOption, float fValue)
{
    OptionsManager* pOptions = GetOptionsManager();
    // The value is kept in the options manager and not sent to a running game from here. Setting
    // the same option again replaces the earlier value.
    if (pOptions) pOptions->SetGameOption((uint32)iOption, GameOptionWord(iOption, fValue));
}

void QelClient_SetAudioDisabled()
{
    if (!pClientEngine) return;
    Kernel* pKernel = Kernel::GetInstance();
    // The device belongs to the kernel, so this has an effect only after a successful
    // QelClient_Init.
    if (!pKernel->IsInitialized() || !pKernel->GetSNDDevice()) return;
    // The device takes the no-sound driver only before it starts, that is
    // before the first pack is loaded.
    pKernel->GetSNDDevice()->SetDriver(0);
}

bool QelClient_OnGraphicContextLost()
{
    // The engine is tested first, so the kernel is not asked at all before Init or after Shutdown.
    return pClientEngine && Kernel::GetInstance()->HandleGraphicContextLoss();
}

bool QelClient_GetWakeLock()
{
    return pClientEngine && SystemUtils::GetWakeLock();
}

void QelClient_SetLogCallbacks(QelClient_LogCallback pMessage, QelClient_LogCallback pWarning,
                               QelClient_LogCallback pError)
{
    // The callbacks can be set only once QelClient_Init has created the engine; an earlier call is
    // dropped without notice. All three are replaced together, so a host that changes one must
    // pass the other two again.
    if (!pClientEngine) return;
    Log::SetMessageCallback(pMessage);
    Log::SetWarningCallback(pWarning);
    Log::SetErrorCallback(pError);
}

//------------------------------------------------------------------------------
// Host callbacks
//------------------------------------------------------------------------------
void QelClient_SetOpenURLCallback(QelClient_OpenURLCallback pCallback, void* pUserData)
{
    // Dropped without notice when the engine or its network manager does not exist, so the host
    // must register after QelClient_Init. The user data pointer is handed on as it is, together
    // with the callback.
    if (!pClientEngine || !pClientEngine->GetNetworkManager()) return;
    HTTPConnectionManager* pHTTP = pClientEngine->GetNetworkManager()->GetHTTPConnectionManager();
    if (pHTTP) pHTTP->SetHTTPOpenUrlTargetCallbackEx(pCallback, pUserData);
}

void QelClient_SetWakeUpConnectionCallback(QelClient_WakeUpConnectionCallback pCallback, void* pUserData)
{
    // Unlike the URL callback this one is held by the network manager itself, so no HTTP manager
    // is needed.
    if (!pClientEngine || !pClientEngine->GetNetworkManager()) return;
    pClientEngine->GetNetworkManager()->SetNetwork_WakeUpConnectionCallback(pCallback, pUserData);
}

void QelClient_SetPlayOverlayMovieCallback(QelClient_PlayOverlayMovieCallback pCallback, void* pUserData)
{
    if (pClientEngine) pClientEngine->SetClientPlayOverlayMovieCallback(pCallback, pUserData);
}

void QelClient_SetStopOverlayMovieCallback(QelClient_StopOverlayMovieCallback pCallback, void* pUserData)
{
    if (pClientEngine) pClientEngine->SetClientStopOverlayMovieCallback(pCallback, pUserData);
}

void QelClient_OnOverlayMovieStopped()
{
    if (!pClientEngine) return;
    // The host calls this when its movie has ended; without a game there is nothing to tell and
    // the call does nothing.
    if (Game* pGame = GetCurrentGame()) pGame->StopOverlayMovie();
}

//------------------------------------------------------------------------------
// Events into the game
//------------------------------------------------------------------------------
bool QelClient_SendEventToCurrentUser(const char* pModel, const char* pHandler, uint8_t iCount,
                                      const QelX::AIVariable* pArguments)
{
    GameManager* pManager = GetGameManager();
    // Uses the manager's own game, which is fetched separately from the kernel's first game that
    // GetCurrentGame returns.
    if (!pManager || !pManager->GetGame()) return false;
    // The receiver is the default player at the moment of this call; the ID is not looked up again
    // here.
    return pManager->AddAIMetaMessage(pManager->GetGame()->GetDefaultPlayerID(), pModel, pHandler, iCount,
                                      pArguments);
}

bool QelClient_InstallCurrentUserEventHook(const char* pModel, const char* pHandler,
                                           QelClient_EventHook pHook, void* pUserData)
{
    GameManager* pManager = GetGameManager();
    // False covers a missing engine or manager as well as a refused installation.
    return pManager && pManager->InstallCurrentUserEventHook(pModel, pHandler, pHook, pUserData);
}

bool QelClient_UninstallCurrentUserEventHook(const char* pModel, const char* pHandler)
{
    GameManager* pManager = GetGameManager();
    if (!pManager) return false;
    pManager->RemoveCurrentUserEventHook(pModel, pHandler);
    // True says that a manager was there to ask, not that a hook with these names was installed.
    return true;
}

bool QelClient_CallHUDAction(const char* pAction, uint16_t iCount, const char** pArguments)
{
    GameManager* pManager = GetGameManager();
    // The arguments pass through unchanged, so iCount must match the number of strings in
    // pArguments.
    return pManager && pManager->CallHUDAction(pAction, iCount, pArguments);
}

bool QelClient_FlushEvents()
{
    GameManager* pManager = GetGameManager();
    Game* pGame = GetCurrentGame();
    // The delivery goes to the manager's game, which it needs.
    if (!pManager || !pGame || !pManager->GetGame()) return false;
    Kernel* pKernel = Kernel::GetInstance();
    // The kernel's current game is set only for the length of the delivery and then reset to null,
    // not to an earlier value. A return added between the two calls would leave it set.
    pKernel->SetCurrentGame(pGame);
    // Two deliveries: new events may wait in either of the two buffers.
    pManager->ProcessExternalAIMessage();
    pManager->ProcessExternalAIMessage();
    // Comes after both deliveries, so that messages they put into the game's message manager are
    // flushed by the same call.
    if (pGame->GetMessageManager()) pGame->GetMessageManager()->FlushAIMessages();
    pKernel->SetCurrentGame(nullptr);
    return true;
}

//------------------------------------------------------------------------------
// Virtual keyboard: the host's keyboard edits the focused edit boxes of the
// local players' HUDs.
//------------------------------------------------------------------------------
namespace
{
// The i-th local player's focused edit box; null when the player has no
// focus or another kind holds it.
HUDElement* FocusedEditBox(const Game* pGame, uint32 i)
{
    const GamePlayer* pPlayer = pGame->GetLocalPlayerAt(i);
    const HUDTree* pTree = pPlayer ? pPlayer->GetHUDTree() : nullptr;
    HUDElement* pFocused = pTree ? pTree->GetFocusedElement() : nullptr;
    // IsElementValid must come before iType is read, because the tree may still name a focused
    // element that is no longer valid. The tree is known to be set here, since a focused element
    // was obtained from it.
    if (!pFocused || !pTree->IsElementValid(pFocused) || pFocused->iType != HUDElement::kTypeEdit) return nullptr;
    return pFocused;
}

Game* GetKeyboardGame()
{
    // The game comes from the kernel, but a game manager is required as well, so the keyboard
    // functions do nothing once the engine has gone.
    return GetGameManager() ? GetCurrentGame() : nullptr;
}
} // namespace

bool QelClient_IsVirtualKeyboardNeeded()
{
    const Game* pGame = GetKeyboardGame();
    if (!pGame) return false;
    for (uint32 i = 0; i < pGame->GetLocalPlayerCount(); i++)
    {
        const GamePlayer* pPlayer = pGame->GetLocalPlayerAt(i);
        const HUDTree* pTree = pPlayer ? pPlayer->GetHUDTree() : nullptr;
        // One player's need is enough. The tree itself is asked, not FocusedEditBox, so true does
        // not promise that an edit box will be found for the text.
        if (pTree && pTree->IsVirtualKeyboardNeeded()) return true;
    }
    return false;
}

const char* QelClient_GetVirtualKeyboardText()
{
    const Game* pGame = GetKeyboardGame();
    if (!pGame) return "";
    // The first local player with a focused edit box supplies the text. The pointer leads into
    // that element's own string and not to a copy, so the host should use or copy it before the
    // text changes or the element goes away.
    for (uint32 i = 0; i < pGame->GetLocalPlayerCount(); i++)
        if (const HUDElement* pEdit = FocusedEditBox(pGame, i)) return pEdit->sText.GetBuffer();
    return "";
}

void QelClient_OnVirtualKeyboardTextChanged(const char* pText)
{
    const Game* pGame = GetKeyboardGame();
    if (!pGame) return;
    const String sText(pText);
    // Every local player's focused edit box receives the text, whereas
    // QelClient_GetVirtualKeyboardText reads only the first. With two players editing, both boxes
    // end up with the same text.
    for (uint32 i = 0; i < pGame->GetLocalPlayerCount(); i++)
        if (HUDElement* pEdit = FocusedEditBox(pGame, i)) pEdit->EditSetText(sText);
}

void QelClient_OnVirtualKeyboardValidate()
{
    const Game* pGame = GetKeyboardGame();
    if (!pGame) return;
    // Validating takes the focus away from each edit box. FocusedEditBox then finds nothing for
    // that player, so later text changes are ignored until an edit box gets the focus again.
    for (uint32 i = 0; i < pGame->GetLocalPlayerCount(); i++)
        if (HUDElement* pEdit = FocusedEditBox(pGame, i)) pEdit->pTree->SetFocusedElement(nullptr);
}

//------------------------------------------------------------------------------
// Pixel maps: a handle is the pixel map resource with a reference of the
// host's.
//------------------------------------------------------------------------------
namespace
{
// The handle is an untyped pointer, so it must be one that QelClient_GetPixelMapHandle returned.
// It goes back to the base type Resource first, because the type has to be read before the cast
// down to a pixel map. Null and resources of another kind give null.
GFXPixelMap* PixelMapOf(void* pHandle)
{
    Resource* p = static_cast<Resource*>(pHandle);
    return p && p->GetType() == Resource::kTypePixelMap ? static_cast<GFXPixelMap*>(p) : nullptr;
}
} // namespace

void* QelClient_GetPixelMapHandle(const char* pName)
{
    if (!pClientEngine || !pName) return nullptr;
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel->IsInitialized() ? pKernel->GetResourceFactory() : nullptr;
    if (!pFactory) return nullptr;
    const String sName(pName);
    // Searched first, so that GetResource is called only for a name the factory finds; other names
    // give null.
    if (!pFactory->SearchResource(Resource::kTypePixelMap, sName)) return nullptr;
    // The reference that comes with the handle is the host's, so asking twice for the same name is
    // not the same as asking once.
    return pFactory->GetResource(Resource::kTypePixelMap, sName);
}

unsigned QelClient_GetPixelMapWidth(void* pHandle)
{
    const GFXPixelMap* p = PixelMapOf(pHandle);
    // A width of 0 also stands for a null handle or one that is not a pixel map.
    return p ? p->GetWidth() : 0;
}

unsigned QelClient_GetPixelMapHeight(void* pHandle)
{
    const GFXPixelMap* p = PixelMapOf(pHandle);
    return p ? p->GetHeight() : 0;
}

bool QelClient_LockPixelMap(void* pHandle)
{
    GFXPixelMap* p = PixelMapOf(pHandle);
    // The host must test the result: false means the map is not locked, or that the handle is not
    // a pixel map.
    return p && p->Lock();
}

void QelClient_UnlockPixelMap(void* pHandle)
{
    // Meant to follow a successful QelClient_LockPixelMap on the same handle.
    if (GFXPixelMap* p = PixelMapOf(pHandle)) p->Unlock();
}

void QelClient_GetPixelMapPixel(void* pHandle, uint16_t iX, uint16_t iY, uint8_t* pC1, uint8_t* pC2, uint8_t* pC3,
                                uint8_t* pC4)
{
    // The bytes as stored. A pixel outside the map reads as zeros rather
    // than memory past the pixels.
    uint8_t a[4] = {0, 0, 0, 0};
    const GFXPixelMap* p = PixelMapOf(pHandle);
    // Pixels lie row after row: in a map 64 wide, pixel (3, 2) has index 3 + 2 * 64 = 131. The
    // casts make this unsigned arithmetic, since 16-bit operands would be promoted to int, and the
    // product of two large ones overflows it.
    const uint32_t i = p ? (uint32_t)iX + (uint32_t)iY * p->GetWidth() : 0;
    // Testing the index alone would not do: with a width of 64, x = 64 in row 0 gives index 64,
    // the first pixel of row 1. The count is tested too, for a map whose pixel array is shorter
    // than its size says or empty.
    if (p && iX < p->GetWidth() && iY < p->GetHeight() && i < p->GetPixels().GetCount())
        memcpy(a, &p->GetPixels()[i], 4);
    // Each output may be null when the host does not need that byte. The others are always
    // written, with zeros when no pixel was read.
    if (pC1) *pC1 = a[0];
    if (pC2) *pC2 = a[1];
    if (pC3) *pC3 = a[2];
    if (pC4) *pC4 = a[3];
}

void QelClient_SetPixelMapPixel(void* pHandle, uint16_t iX, uint16_t iY, uint8_t iC1, uint8_t iC2, uint8_t iC3,
                                uint8_t iC4)
{
    // The four bytes are packed into one colour before the call, so a pixel is replaced as a
    // whole; changing a single byte means reading the pixel first.
    if (GFXPixelMap* p = PixelMapOf(pHandle)) p->SetPixel(iX, iY, GFXColor::FromBytes(iC1, iC2, iC3, iC4));
}

//------------------------------------------------------------------------------
// Other platforms' hosts
//------------------------------------------------------------------------------
void QelClient_iPhone_OnMouseMoved(float, float) {}
void QelClient_iPhone_OnMouseButtonPressed(float, float) {}
void QelClient_iPhone_OnMouseButtonReleased(float, float) {}
void QelClient_iPhone_OnDeviceMoved(float, float, float) {}
// A fixed answer that fits the empty QelClient_iPhone_OnTouchesChanged below: touches passed to it
// have no effect.
bool QelClient_iPhone_IsMultiTouchEnabled()
{
    return false;
}
void QelClient_iPhone_OnTouchesChanged(unsigned, const float*) {}
// From here on the callback setters ignore both arguments: nothing is stored, so a host that
// registers a function is not called back through it.
void QelClient_Android_SetSoundDeviceInitializeCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundDeviceShutdownCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundLoadCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundUnloadCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundPlayCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundPauseCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundResumeCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundStopCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundSetVolumeCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundSetPitchCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetSoundSetLoopingCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_InitializeSoundDevice() {}
void QelClient_Android_ShutdownSoundDevice() {}
void QelClient_Android_SetVibrateCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetEnableLocationCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetEnableHeadingCallback(QelClient_HostFunction, void*) {}
// The device facts passed to this and the following setters are dropped, so no other function here
// can return them.
void QelClient_Android_SetLocationSupported(bool) {}
void QelClient_Android_SetHeadingSupported(bool) {}
void QelClient_Android_SetDeviceName(const char*) {}
void QelClient_Android_SetDeviceModel(const char*) {}
void QelClient_Android_SetDeviceIPAddress(const char*) {}
void QelClient_Android_SetDeviceUUID(const char*) {}
void QelClient_Android_SetSystemLanguage(const char*) {}
void QelClient_Android_UpdateLocation(float, float, float, float) {}
void QelClient_Android_UpdateHeading(float, float) {}
void QelClient_Android_OnKeyboardKeyPressed(int, int) {}
void QelClient_Android_OnKeyboardKeyReleased(int, int) {}
void QelClient_Android_SetCameraDeviceCaptureStartCallback(QelClient_HostFunction, void*) {}
void QelClient_Android_SetCameraDeviceCaptureStopCallback(QelClient_HostFunction, void*) {}
// The image pointer is not read or kept, so the host may release its buffer as soon as the call
// returns.
void QelClient_Android_SetCameraDeviceCapturedImage(uint16_t, uint16_t, const uint8_t*) {}
void QelClient_Android_SetCameraDeviceCount(uint8_t) {}
void QelClient_Android_SetCameraDeviceName(uint8_t, const char*) {}
void QelClient_Wii_SetHomeButtonCallback(QelClient_HostFunction, void*) {}
