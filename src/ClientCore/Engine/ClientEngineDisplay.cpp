//------------------------------------------------------------------------------
// The client engine between the options and the devices: the host's window
// and input area, the graphics device's creation with the configured levels,
// full screen and window, the view's rotation, the sound volumes, the
// download settings and the game options the host stored.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Game;
using EngineCore::GFXColor;
using EngineCore::GFXDevice;
using EngineCore::GFXRenderTarget;
using EngineCore::INPDevice;
using EngineCore::Renderer;
using EngineCore::RendererShadowManager;
using EngineCore::SNDDevice;
using EngineCore::uint8;

namespace
{
// Rotation code -> degrees given to the graphics and input devices.
const int16 aRotationAngles[] = {0, -90, 180, 90};

// Anti-aliasing level -> multisampling taps.
uint8 MultisamplingTaps(int32 iAALevel)
{
    // Levels 2 and 3 give 2 and 4 taps; any other level, negative ones included, gives 0.
    if (iAALevel == 2) return 2;
    if (iAALevel == 3) return 4;
    return 0;
}

// Simultaneous HTTP connections for a download channel: its size as a signed
// 16-bit number, 1 for none, at most 8.
uint16 ConnectionsForChannel(int16 iChannel)
{
    if (iChannel == 0) return 1;
    // Widened to 32 bits before the sign is dropped, so -32768 becomes 32768 instead of
    // overflowing. A channel of 5 gives 5 connections, -3 gives 3, and -16 gives 16, which is cut
    // to 8.
    const int32 iCount = iChannel < 0 ? -(int32)iChannel : (int32)iChannel;
    return (uint16)(iCount > 8 ? 8 : iCount);
}

// The main renderer's shadow manager, when both exist.
RendererShadowManager* ShadowManager(EngineCore::Kernel* pKernel)
{
    // The kernel is not checked here: callers come only after finding a graphics device through
    // it, which proves it exists.
    Renderer* pRenderer = pKernel->GetMainRenderer();
    return pRenderer ? pRenderer->GetShadowManager() : nullptr;
}
} // namespace

bool ClientEngine::GetRotationAngle(int32 iRotation, int16& iDegrees)
{
    // Guards the table index. On false iDegrees keeps its old value, so callers must test the
    // result before using the angle.
    if (iRotation < 0 || iRotation > 3) return false;
    iDegrees = aRotationAngles[iRotation];
    return true;
}

GFXDevice* ClientEngine::GetInitializedGFXDevice() const
{
    GFXDevice* pDevice = pKernel ? pKernel->GetGFXDevice() : nullptr;
    // A device that exists but is not started counts as none. A non-null result also proves that
    // pKernel is set, which ApplyViewportRotation and ApplyGraphicsOptions depend on.
    return pDevice && pDevice->IsInitialized() ? pDevice : nullptr;
}

//------------------------------------------------------------------------------
// The host's window and input area
//------------------------------------------------------------------------------
void ClientEngine::SetGraphicContainer(void* pContainer, int32 iTop, int32 iLeft, int32 iBottom, int32 iRight)
{
    if (!pOptionsManager) return;
    // The arguments are edges, while the options hold a corner and a size: top 10, left 20, bottom
    // 490, right 660 becomes x 20, y 10, 640 by 480. Narrowing first lets the comparison below use
    // the values as they will be stored.
    const int16 iX = (int16)iLeft;
    const int16 iY = (int16)iTop;
    const uint16 iWidth = (uint16)(iRight - iLeft);
    const uint16 iHeight = (uint16)(iBottom - iTop);
    // Must be worked out before the setters below overwrite the old rectangle.
    const bool bChanged = iX != pOptionsManager->GetPosX() || iY != pOptionsManager->GetPosY() ||
                          iWidth != pOptionsManager->GetWidth() || iHeight != pOptionsManager->GetHeight();
    pOptionsManager->SetPosX(iX);
    pOptionsManager->SetPosY(iY);
    pOptionsManager->SetWidth(iWidth);
    pOptionsManager->SetHeight(iHeight);
    // A new container is only remembered, with its rectangle already in the options; the render
    // target is left alone in this call. Moving and resizing happen when a later call brings the
    // same container with a different rectangle.
    if (pContainer != pGraphicContainer)
    {
        pGraphicContainer = pContainer;
        return;
    }

    GFXDevice* pDevice = GetInitializedGFXDevice();
    // In full screen the target must not shrink to the window's size. The stored rectangle is
    // applied by SwitchFullScreen on the way back to a window.
    if (!bChanged || !pDevice || pOptionsManager->GetFullScreenState()) return;
    if (GFXRenderTarget* pTarget = pDevice->GetMainRenderTarget())
    {
        pTarget->Reposition((uint16)iX, (uint16)iY);
        pTarget->Resize(iWidth, iHeight);
    }
}

void ClientEngine::SetInputContainer(void* pContainer, int32 iTop, int32 iLeft, int32 iBottom, int32 iRight)
{
    if (!pOptionsManager) return;
    pInputContainer = pContainer;
    // While in full screen the input device keeps its full-screen area, so the new one is only
    // saved; SetInputWindowRect(false) hands it over when the window returns.
    if (GetInitializedGFXDevice() && pOptionsManager->GetFullScreenState())
    {
        iInputTop = iTop;
        iInputLeft = iLeft;
        iInputBottom = iBottom;
        iInputRight = iRight;
        return;
    }
    INPDevice* pInput = pKernel ? pKernel->GetINPDevice() : nullptr;
    // An input device that is not started does not take the area, and it is
    // not kept then.
    if (!pInput || !pInput->IsInitialized()) return;
    pInput->SetWindow(pContainer);
    // The device takes left, top, width and height, whereas this method receives top, left, bottom
    // and right: 10, 20, 490, 660 is passed on as 20, 10, 640, 480.
    pInput->SetWindowRect((uint16)iLeft, (uint16)iTop, (uint16)(iRight - iLeft), (uint16)(iBottom - iTop));
    pInput->EnableMouseHandling();
    pInput->EnableKeyboardHandling();
    pInput->EnableJoypadHandling();
    iInputTop = iTop;
    iInputLeft = iLeft;
    iInputBottom = iBottom;
    iInputRight = iRight;
}

void ClientEngine::SetInputWindowRect(bool bFullScreen)
{
    INPDevice* pInput = pKernel ? pKernel->GetINPDevice() : nullptr;
    if (!pInput) return;
    if (bFullScreen)
    {
        // Full screen is given as an all-zero rectangle. The saved iInput edges are not touched,
        // so the window's area can be restored from them later.
        pInput->SetWindowRect(0, 0, 0, 0);
        pInput->SetFocus(true);
    }
    else
        pInput->SetWindowRect((uint16)iInputLeft, (uint16)iInputTop, (uint16)(iInputRight - iInputLeft),
                              (uint16)(iInputBottom - iInputTop));
}

//------------------------------------------------------------------------------
// Graphics device
//------------------------------------------------------------------------------
GFXDevice* ClientEngine::InitGraphics(void* pWindow)
{
    if (!pOptionsManager) return nullptr;
    const int32 iAA = pOptionsManager->GetAppAALevel();
    const int32 iShadow = pOptionsManager->GetAppShadowLevel();
    const int32 iPostRE = pOptionsManager->GetAppPostRELevel();
    // Always made as a window: full screen follows in ApplyGraphicsOptions.
    if (pOptionsManager->GetFullScreenState())
    {
        // The input area is set before the graphics device is made, and stays set even when the
        // creation fails and null is returned.
        SetInputWindowRect(true);
        return CreateGraphics(0, 0, pOptionsManager->GetFullWidth(), pOptionsManager->GetFullHeight(), false,
                              iAA, iShadow, iPostRE, pWindow);
    }
    SetInputWindowRect(false);
    return CreateGraphics((uint16)pOptionsManager->GetPosX(), (uint16)pOptionsManager->GetPosY(),
                          pOptionsManager->GetWidth(), pOptionsManager->GetHeight(), false, iAA, iShadow,
                          iPostRE, pWindow);
}

GFXDevice* ClientEngine::CreateGraphics(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, bool bFullScreen,
                                        int32 iAALevel, int32 iShadowLevel, int32 iPostRELevel, void* pWindow)
{
    GFXDevice* pDevice = pKernel ? pKernel->GetGFXDevice() : nullptr;
    if (!pDevice) return nullptr;
    // A device already started is only reset: the position, size, levels and window passed in have
    // no effect on it.
    if (pDevice->IsInitialized())
    {
        pDevice->Reset();
        return pDevice;
    }

    // Set after the check for a started device, so a changed clear colour in the options is picked
    // up only when the device is first started.
    pDevice->cClearColor = GFXColor(pOptionsManager->GetClearColor());
    const int32 iRenderLevel = pOptionsManager->GetRenderLevel();
    // Level 0 turns the post effect flag on, just as shadow level 0 enables shadows below. When
    // the start fails, the method leaves before the kernel's render target, the shadows or the
    // options are changed.
    if (!pDevice->Init(iX, iY, iWidth, iHeight, bFullScreen, true, MultisamplingTaps(iAALevel),
                       iPostRELevel == 0, pWindow, iRenderLevel == GraphicOptions::kRenderFailsafe,
                       iRenderLevel == GraphicOptions::kRenderSoftware))
        return nullptr;

    // The device came up without hardware rendering though software was not chosen. Recording that
    // here, before the test below, lets the smaller full-screen size apply in this same start.
    if (!pDevice->bHardwareRendering && pOptionsManager->GetRenderLevel() != GraphicOptions::kRenderSoftware)
        pOptionsManager->SetForceSoftRender(true);
    const EngineCore::Array<GFXDevice::DisplayMode>& aModes = pOptionsManager->GetDisplayModes();
    // Index 1 needs at least two modes, and a width of 640 or less is kept. With a full width of
    // 1920 and 800 by 600 as the second mode, the options end at 800 by 600. The device just made
    // keeps its size; the new one counts from the next switch to full screen.
    if (pOptionsManager->GetForceSoftRender() && pOptionsManager->GetFullWidth() > 640 &&
        aModes.GetCount() > 1)
    {
        pOptionsManager->SetFullWidth(aModes[1].iWidth);
        pOptionsManager->SetFullHeight(aModes[1].iHeight);
    }

    pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
    if (RendererShadowManager* pShadows = ShadowManager(pKernel)) pShadows->Enable(iShadowLevel == 0);
    // Only the graphics device gets the angle here; ApplyViewportRotation is what also passes it
    // to the input device.
    int16 iDegrees = 0;
    if (GetRotationAngle(pOptionsManager->GetViewportRotation(), iDegrees))
        pDevice->iViewportRotation = iDegrees;
    return pDevice;
}

void ClientEngine::ApplyGraphicsOptions()
{
    GFXDevice* pDevice = GetInitializedGFXDevice();
    if (!pDevice || !pOptionsManager) return;
    const bool bFullScreen = pOptionsManager->GetFullScreenState();
    // While the loading pack downloads, the switch runs even when the mode already matches, so the
    // window rectangle, input area and rotation are all set once from the options. In other states
    // a matching mode leaves only the shadows to refresh.
    if (iState == kStateLoadingPackDownloading || bFullScreen != pDevice->GetFullScreenState())
    {
        SwitchFullScreen(bFullScreen);
        ApplyViewportRotation(pOptionsManager->GetViewportRotation());
    }
    EnableShadows();
}

void ClientEngine::EnableShadows()
{
    if (RendererShadowManager* pShadows = ShadowManager(pKernel))
        pShadows->Enable(pOptionsManager->GetAppShadowLevel() == 0);
}

void ClientEngine::SwitchFullScreen(bool bFullScreen)
{
    GFXDevice* pDevice = GetInitializedGFXDevice();
    if (!pDevice) return;
    if (bFullScreen)
    {
        pDevice->SwitchToFullScreen(pOptionsManager->GetFullWidth(), pOptionsManager->GetFullHeight());
        SetInputWindowRect(true);
        return;
    }
    pDevice->SwitchToWindowed();
    SetInputWindowRect(false);
    if (GFXRenderTarget* pTarget = pDevice->GetMainRenderTarget())
    {
        // The options hold the newest window rectangle, including one the host sent during full
        // screen, so the target is placed from them after the device has left full screen.
        pTarget->Reposition((uint16)pOptionsManager->GetPosX(), (uint16)pOptionsManager->GetPosY());
        pTarget->Resize(pOptionsManager->GetWidth(), pOptionsManager->GetHeight());
    }
}

void ClientEngine::ApplyViewportRotation(int32 iRotation)
{
    int16 iDegrees = 0;
    GFXDevice* pDevice = GetInitializedGFXDevice();
    // A code outside 0 to 3 leaves both devices at their former angle. Code 1 gives both -90, code
    // 3 gives both 90.
    if (!pDevice || !GetRotationAngle(iRotation, iDegrees)) return;
    pDevice->iViewportRotation = iDegrees;
    if (INPDevice* pInput = pKernel->GetINPDevice()) pInput->SetViewportRotation(iDegrees);
}

void ClientEngine::SetFullScreenState(bool bFullScreen)
{
    if (!pOptionsManager) return;
    // With no started device the choice is only stored; InitGraphics and ApplyGraphicsOptions read
    // it later.
    if (!GetInitializedGFXDevice())
    {
        pOptionsManager->SetFullScreenState(bFullScreen);
        return;
    }
    const bool bBefore = pOptionsManager->GetFullScreenState();
    pOptionsManager->SetFullScreenState(bFullScreen);
    // Read back instead of trusting the argument: the switch follows what the options manager now
    // reports, and a request that leaves its state unchanged costs no mode change.
    const bool bAfter = pOptionsManager->GetFullScreenState();
    if (bAfter != bBefore) SwitchFullScreen(bAfter);
}

void ClientEngine::ChangeFullScreenState()
{
    GFXDevice* pDevice = GetInitializedGFXDevice();
    if (!pDevice || !pOptionsManager) return;
    // Toggles from the mode the device is really in, not from the stored option.
    SetFullScreenState(!pDevice->GetFullScreenState());
}

void ClientEngine::SetViewportRotation(int32 iRotation)
{
    if (!pOptionsManager) return;
    const int32 iBefore = pOptionsManager->GetViewportRotation();
    pOptionsManager->SetViewportRotation(iRotation);
    // An unchanged code is not sent to the devices again. Before the graphics device is started
    // the call does nothing, and CreateGraphics reads the stored code instead.
    if (iRotation != iBefore) ApplyViewportRotation(iRotation);
}

//------------------------------------------------------------------------------
// Sound, downloads, game options
//------------------------------------------------------------------------------
void ClientEngine::ApplyAudioOptions()
{
    SNDDevice* pSound = pKernel ? pKernel->GetSNDDevice() : nullptr;
    if (!pSound || !pOptionsManager) return;
    const int32 iSound = pOptionsManager->GetSoundLevel();
    const int32 iMusic = pOptionsManager->GetMusicLevel();
    // Silence is made with the master volume alone; the separate sound and music volumes keep
    // their last values.
    if (iSound <= 0 && iMusic <= 0)
    {
        pSound->SetMasterVolume(0.0f);
        return;
    }
    // Needed on each audible pass, since an earlier silent one may have left the master volume at
    // 0.
    pSound->SetMasterVolume(1.0f);
    // Percent to fraction: 75 gives 0.75. A negative level counts as 0, which matters when only
    // the other level is above 0; values over 100 are not cut here.
    pSound->SetSoundsVolume(iSound < 0 ? 0.0f : (float)iSound / 100.0f);
    pSound->SetMusicsVolume(iMusic < 0 ? 0.0f : (float)iMusic / 100.0f);
}

void ClientEngine::SetMaxHTTPConnections(int16 iChannel)
{
    HTTPConnectionManager* pHTTP = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (pHTTP) pHTTP->SetMaxConnections(ConnectionsForChannel(iChannel));
}

void ClientEngine::ApplyCacheOptions()
{
    if (!pOptionsManager) return;
    // The same 16 bits are read in two ways: unsigned for the validation test, signed for the
    // connection count. Channel 0 means no validation and one connection; 4 means validation and
    // four connections.
    const uint16 iChannel = pOptionsManager->GetDownloadChannel();
    if (pCacheManager)
    {
        pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());
        pCacheManager->UseW3CValidation(iChannel != 0);
    }
    SetMaxHTTPConnections((int16)iChannel);
}

void ClientEngine::ApplyGameOptions()
{
    if (!pGame || !pOptionsManager) return;
    // Without stored options the game is not called. The count is read again on each pass, so the
    // loop follows the list if it changes length meanwhile.
    for (uint32 i = 0; i < pOptionsManager->GetGameOptionCount(); i++)
        pGame->SetOption(pOptionsManager->GetGameOptionKeyAt(i), pOptionsManager->GetGameOptionValueAt(i),
                         true);
}

void ClientEngine::GameSetOption(Game*, uint32 iOption, uint32 iValue, void* pEngine)
{
    // The user data must be the engine itself, since the cast cannot check it; null is ignored.
    ClientEngine* pThis = static_cast<ClientEngine*>(pEngine);
    if (!pThis) return;
    OptionsManager* pOptions = pThis->pOptionsManager;
    switch (iOption)
    {
    case 0:
        pThis->SetFullScreenState(iValue != 0);
        break;
    case 10:
    {
        // Only the low 16 bits count, so 0x10004 is channel 4. The value takes effect at once but
        // is not written to the options, so the next ApplyCacheOptions returns to the stored
        // channel.
        const int16 iChannel = (int16)(iValue & 0xFFFF);
        pThis->SetMaxHTTPConnections(iChannel);
        if (pThis->pCacheManager) pThis->pCacheManager->UseW3CValidation(iChannel > 0);
        break;
    }
    case 12:
        // Stored only: the devices are not turned here. The code is read when the graphics device
        // is created or when ApplyGraphicsOptions switches the mode.
        if (pOptions) pOptions->SetViewportRotation((int32)iValue);
        break;
    case 14:
        // This width and the height below keep their low 16 bits and leave the current mode alone;
        // the next switch to full screen uses them.
        if (pOptions) pOptions->SetFullWidth((uint16)(iValue & 0xFFFF));
        break;
    case 15:
        if (pOptions) pOptions->SetFullHeight((uint16)(iValue & 0xFFFF));
        break;
    case 26:
        // Zero turns the callbacks off, any other value on; without a network or HTTP manager the
        // request is dropped and not remembered.
        if (HTTPConnectionManager* pHTTP =
                pThis->pNetworkManager ? pThis->pNetworkManager->GetHTTPConnectionManager() : nullptr)
            pHTTP->EnableHostRequestCallbacks(iValue != 0);
        break;
    default:
        // The game's own business.
        break;
    }
}

} // namespace ClientCore
} // namespace Torvane
