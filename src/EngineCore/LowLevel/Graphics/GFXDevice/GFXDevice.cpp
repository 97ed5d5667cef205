//------------------------------------------------------------------------------
// Graphics device: record, start-up report, frame operations and the dispatch
// to the current driver.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <SDL/SDL.h>

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kSeparator = "--------------------------------------------";
const int32 kLog = Log::kCategoryRendering;
} // namespace

// Stores the result of the current driver's version in Result; other codes
// give Fallback.
#define QEL_GFX_DEVICE_CALL(Operation, Arguments, Result, Fallback)                                          \
    switch (eDriver)                                                                                         \
    {                                                                                                        \
    case kDriverGL:                                                                                          \
        Result = Operation##_GL Arguments;                                                                   \
        break;                                                                                               \
    case kDriverGLES:                                                                                        \
        Result = Operation##_GLES Arguments;                                                                 \
        break;                                                                                               \
    case kDriverGLES2:                                                                                       \
        Result = Operation##_GLES2 Arguments;                                                                \
        break;                                                                                               \
    case kDriverD3D:                                                                                         \
        Result = Operation##_D3D Arguments;                                                                  \
        break;                                                                                               \
    case kDriverGX:                                                                                          \
        Result = Operation##_GX Arguments;                                                                   \
        break;                                                                                               \
    case kDriverGU:                                                                                          \
        Result = Operation##_GU Arguments;                                                                   \
        break;                                                                                               \
    case kDriverPSGL:                                                                                        \
        Result = Operation##_PSGL Arguments;                                                                 \
        break;                                                                                               \
    default:                                                                                                 \
        Result = Fallback;                                                                                   \
        break;                                                                                               \
    }

// The same for the three operations the NULL driver has too.
#define QEL_GFX_DEVICE_CALL_WITH_NULL(Operation, Arguments, Result, Fallback)                                \
    if (eDriver == kDriverNULL)                                                                              \
        Result = Operation##_NULL Arguments;                                                                 \
    else                                                                                                     \
    {                                                                                                        \
        QEL_GFX_DEVICE_CALL(Operation, Arguments, Result, Fallback)                                          \
    }

GFXDevice::GFXDevice()
    : eDriver(kDriverNone), bInitialized(false), bSuspended(false), pMainRenderTarget(nullptr),
      cClearColor(0x000000FF), iAnisotropy(1), fMipmapBias(0.0f), iViewportRotation(0),
      bUseVertexPrograms(false), bUseFragmentPrograms(false), fViewportAspectRatio(1.0f), iViewportX(0),
      iViewportY(0), iViewportWidth(0), iViewportHeight(0), fViewportInvWidth(0.0f), fViewportInvHeight(0.0f),
      fViewportWidth(0.0f), fViewportHeight(0.0f), iSwapInterval(1), pRenderTarget(nullptr), fTime(0.0f),
      bDumpShaders(false)
{
    ClearCapabilities();
    oTimer.Reset();
}

GFXDevice::~GFXDevice()
{
    if (bInitialized) Shutdown();
    // A target set while the device never started is still held here.
    SetRenderTarget(nullptr);
}

void GFXDevice::ClearCapabilities()
{
    iVendor = iAPIVersion = iMaxTextureUnits = iMaxTextureSize = iMaxLights = iMaxAnisotropy = 0;
    fMaxMipmapBias = 0.0f;
    bFixedFunction = bTextureCombine = bTextureLODBias = bTextureAnisotropic = bFramebufferObjects = false;
    bVertexPrograms = bFragmentPrograms = bHardwareRendering = bSuspend = false;
    iRedBits = iGreenBits = iBlueBits = iAlphaBits = iDepthBits = iStencilBits = 0;
    aRenderer[0] = aVersion[0] = 0;
}

//------------------------------------------------------------------------------
// Start and stop
//------------------------------------------------------------------------------
bool GFXDevice::Init(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, bool bFullScreen, bool bWindow,
                     uint8 iMultisamplingTaps, bool bFullScreenEffects, void* pGraphicContainer,
                     bool bLowRenderLevel, bool bLowestRenderLevel)
{
    if (bInitialized) return true;

    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "Engine build    : %s", SystemUtils::GetEngineBuildString());
    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "Size of bool    : %d", (int)sizeof(bool));
    Log::MessageF(kLog, "Size of float   : %d", (int)sizeof(float));
    Log::MessageF(kLog, "Size of uint8   : %d", (int)sizeof(uint8));
    Log::MessageF(kLog, "Size of uint16  : %d", (int)sizeof(uint16));
    Log::MessageF(kLog, "Size of uint32  : %d", (int)sizeof(uint32));
    Log::MessageF(kLog, "Size of uint64  : %d", (int)sizeof(uint64));
    Log::MessageF(kLog, "Size of uintptr : %d", (int)sizeof(uintptr_t));
    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "Support SSE     : %d", 0);
    Log::MessageF(kLog, "Support VFP     : %d", Math::DetectVFP() ? 1 : 0);
    Log::MessageF(kLog, "Support VFPU    : %d", 0);
    Log::MessageF(kLog, "Support NEON    : %d", 0);
    Log::Message(kLog, kSeparator);

    Log::MessageF(kLog, "Primary display adapter : %s", DetectPrimaryDisplayAdapter().GetBuffer());
    const char* pDriverInfo = SystemUtils::GetDeviceVideoDriverVersionString();
    if (pDriverInfo && pDriverInfo[0])
        Log::MessageF(kLog, "Primary display adapter driver infos : %s", pDriverInfo);
    if (const uint32 iVideoMemory = SystemUtils::GetDeviceVideoMemorySize())
        Log::MessageF(kLog, "Primary display adapter memory size : %dMb", (int)iVideoMemory);

    DisplayMode oCurrent;
    if (DetectCurrentDisplayMode(oCurrent))
        Log::MessageF(kLog, "Current display mode : %d x %d", oCurrent.iWidth, oCurrent.iHeight);
    Log::MessageF(kLog, "Desired display mode : %d x %d", iWidth, iHeight);
    Log::MessageF(kLog, "Desired multisampling taps : %d", iMultisamplingTaps);

    if (DetectValidDisplayModes(aDisplayModes))
    {
        Log::Message(kLog, kSeparator);
        Log::Message(kLog, "Valid display modes :");
        for (uint32 i = 0; i < aDisplayModes.GetCount(); i++)
            Log::MessageF(kLog, "%.2d) %d x %d", (int)i, aDisplayModes[i].iWidth, aDisplayModes[i].iHeight);
    }

    eDriver = DetectBestDriver(bLowRenderLevel, bLowestRenderLevel);
    if (eDriver == kDriverNone)
    {
        Log::Warning(kLog, "Could not find a suitable 3D driver");
        return false;
    }

    GFXRenderTarget* pWindowTarget = CreateWindowRenderTarget(iX, iY, iWidth, iHeight, bFullScreen, bWindow,
                                                              bLowRenderLevel ? 0 : iMultisamplingTaps,
                                                              pGraphicContainer, bLowestRenderLevel);
    if (!pWindowTarget)
    {
        Log::Warning(kLog, "Could not create 3D window");
        return false;
    }
    // The back end starts on the window's target as the current one; the
    // reference the creation gave is the current target's.
    if (pRenderTarget) pRenderTarget->Release();
    pRenderTarget = pWindowTarget;

    // The back end sets the initialised flag; its answer adds nothing.
    bool bBackEnd;
    QEL_GFX_DEVICE_CALL_WITH_NULL(Init,
                                  (iX, iY, iWidth, iHeight, bFullScreen, bWindow, iMultisamplingTaps,
                                   bFullScreenEffects, pGraphicContainer, bLowRenderLevel,
                                   bLowestRenderLevel),
                                  bBackEnd, false)
    (void)bBackEnd;

    if (bInitialized) Log::Message(kLog, "Graphic device initialized !");
    return bInitialized;
}

bool GFXDevice::Shutdown()
{
    if (!bInitialized) return true;
    Log::Message(kLog, "Graphic device shutting down...");
    if (GetFullScreenState()) SwitchToWindowed();
    Reset();
    SetRenderTarget(pMainRenderTarget);
    bool bResult;
    QEL_GFX_DEVICE_CALL(Shutdown, (), bResult, false)
    return bResult;
}

void GFXDevice::Suspend(bool bValue)
{
    if (!bSuspend || bSuspended == bValue) return;
    if (eDriver == kDriverD3D) Suspend_D3D(bValue);
    bSuspended = bValue;
}

bool GFXDevice::Reset()
{
    return true;
}

bool GFXDevice::HandleGraphicContextLoss()
{
    // The device keeps no framebuffer objects or programs yet: only the
    // driver's own recovery remains.
    bool bDriver;
    QEL_GFX_DEVICE_CALL(HandleGraphicContextLoss, (), bDriver, false)
    (void)bDriver;
    return true;
}

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool GFXDevice::Clear(bool bColor, bool bDepth, bool bStencil, bool bSetViewport, GFXColor cColor, bool bRed,
                      bool bGreen, bool bBlue, bool bAlpha)
{
    if (bSetViewport) SetupViewport(1.0f);
    if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent())
        pContext->Clear(bColor, bDepth, bStencil, cColor, bRed, bGreen, bBlue, bAlpha);
    return true;
}

bool GFXDevice::Swap()
{
    if (bSuspended) return true;
    if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent()) pContext->Swap();
    oTimer.Update();
    fTime = oTimer.GetElapsed();
    return true;
}

bool GFXDevice::SetRenderTarget(GFXRenderTarget* pTarget)
{
    if (pTarget == pRenderTarget) return true;
    if (pRenderTarget) pRenderTarget->Release();
    pRenderTarget = pTarget;
    if (!pTarget) return GFXDeviceContext::SetCurrent(nullptr);
    pTarget->AddRef();
    if (!pTarget->GetDeviceContext()) return true;
    return GFXDeviceContext::SetCurrent(pTarget->GetDeviceContext());
}

void GFXDevice::SetupViewport(float fAspect)
{
    const GFXDeviceContext* pContext = pRenderTarget ? pRenderTarget->GetDeviceContext() : nullptr;
    const float fSurfaceWidth = pContext ? (float)pContext->iWidth : 0.0f;
    const float fSurfaceHeight = pContext ? (float)pContext->iHeight : 0.0f;
    const float fX = pRenderTarget ? fSurfaceWidth * pRenderTarget->GetViewportX() : 0.0f;
    const float fY = pRenderTarget ? fSurfaceHeight * pRenderTarget->GetViewportY() : 0.0f;
    const float fW = pRenderTarget ? fSurfaceWidth * pRenderTarget->GetViewportWidth() : 0.0f;
    const float fH = pRenderTarget ? fSurfaceHeight * pRenderTarget->GetViewportHeight() : 0.0f;

    // Viewport fractions outside 0..1 must not turn into undefined
    // conversions: a pixel value is clamped to the 16-bit range first.
    auto ToPixels = [](float f) -> uint16
    {
        if (!(f > 0.0f)) return 0;
        if (f >= 65535.0f) return 65535;
        return (uint16)(uint32)f;
    };
    iViewportX = ToPixels(fX);
    iViewportY = ToPixels(fY);
    iViewportWidth = ToPixels(fW);
    iViewportHeight = ToPixels(fH);
    fViewportWidth = (float)iViewportWidth;
    fViewportHeight = (float)iViewportHeight;
    fViewportInvWidth = std::fabs(fViewportWidth) < Math::kEpsilon ? 0.0f : 1.0f / fViewportWidth;
    fViewportInvHeight = std::fabs(fViewportHeight) < Math::kEpsilon ? 0.0f : 1.0f / fViewportHeight;

    if (GFXDeviceContext* pCurrent = GFXDeviceContext::GetCurrent())
        pCurrent->SetViewport(iViewportX, iViewportY, iViewportWidth, iViewportHeight);

    const float fInvW = std::fabs(fW) < Math::kEpsilon ? 0.0f : 1.0f / fW;
    fViewportAspectRatio = fAspect * fH * fInvW;
    if (fViewportAspectRatio < 0.01f)
        fViewportAspectRatio = 1.0f;
    else if (iViewportRotation == 90 || iViewportRotation == -90)
        fViewportAspectRatio = 1.0f / fViewportAspectRatio;
}

bool GFXDevice::SetSwapInterval(int32 iInterval)
{
    iSwapInterval = (uint8)(iInterval < 4 ? iInterval : 4);
    bool bResult;
    QEL_GFX_DEVICE_CALL(SetSwapInterval, (iSwapInterval), bResult, false)
    return bResult;
}

//------------------------------------------------------------------------------
// Display
//------------------------------------------------------------------------------
bool GFXDevice::DetectCurrentDisplayMode(DisplayMode& oMode)
{
    // Before the program opens its window SDL knows no screen: 0 x 0.
    const SDL_VideoInfo* pInfo = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetVideoInfo() : nullptr;
    oMode.iWidth = pInfo ? (uint16)pInfo->current_w : 0;
    oMode.iHeight = pInfo ? (uint16)pInfo->current_h : 0;
    return true;
}

String GFXDevice::DetectPrimaryDisplayAdapter()
{
    return String("Unknown");
}

bool GFXDevice::DetectValidDisplayModes(Array<DisplayMode>& aModes)
{
    aModes.RemoveAll(false);
    DisplayMode oMode;
    DetectCurrentDisplayMode(oMode);
    aModes.Add(oMode);
    return true;
}

GFXDevice::Driver GFXDevice::DetectBestDriver(bool, bool)
{
    return kDriverGLES;
}

GFXRenderTarget* GFXDevice::CreateWindowRenderTarget(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,
                                                     bool bFullScreen, bool bWindow, uint8 iMultisamplingTaps,
                                                     void* pWindow, bool bLowestRenderLevel)
{
    GFXRenderTarget* pTarget;
    QEL_GFX_DEVICE_CALL_WITH_NULL(
        CreateWindowRenderTarget,
        (iX, iY, iWidth, iHeight, bFullScreen, bWindow, iMultisamplingTaps, pWindow, bLowestRenderLevel),
        pTarget, nullptr)
    return pTarget;
}

bool GFXDevice::GetFullScreenState() const
{
    return pMainRenderTarget && pMainRenderTarget->GetFullScreen();
}

#undef QEL_GFX_DEVICE_CALL_WITH_NULL
#undef QEL_GFX_DEVICE_CALL

} // namespace EngineCore
} // namespace Torvane
