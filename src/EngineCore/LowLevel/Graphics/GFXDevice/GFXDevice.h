//------------------------------------------------------------------------------
// The graphics device: the engine's one facade over the graphics API.
//
// Each operation that reaches the API switches on the driver code and calls
// the version named after the operation and the driver (Init_GLES). This
// platform runs OpenGL ES 1.1 (driver 2); the other drivers exist as empty
// versions with fixed answers. Main thread only; no locks.
//
// So far the device initialises on the GL context the program made current,
// wraps the window in a render target, sets the viewport, clears and
// presents. Draw inputs, resources and the draw passes join it later.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXRenderTarget;

// Declares the per-driver versions of the device's operations. The NULL
// driver has only the first three.
#define QEL_GFX_DEVICE_INIT_VERSIONS(D)                                                                      \
    bool Init_##D(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, bool bFullScreen, bool bWindow,       \
                  uint8 iMultisamplingTaps, bool bFullScreenEffects, void* pGraphicContainer,                \
                  bool bLowRenderLevel, bool bLowestRenderLevel);                                            \
    bool Shutdown_##D();                                                                                     \
    GFXRenderTarget* CreateWindowRenderTarget_##D(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,       \
                                                  bool bFullScreen, bool bWindow, uint8 iMultisamplingTaps,  \
                                                  void* pWindow, bool bLowestRenderLevel);
#define QEL_GFX_DEVICE_DRIVER_VERSIONS(D)                                                                    \
    QEL_GFX_DEVICE_INIT_VERSIONS(D)                                                                          \
    bool SetSwapInterval_##D(uint8 iInterval);                                                               \
    bool HandleGraphicContextLoss_##D();

class GFXDevice
{
public:
    enum Driver : uint32
    {
        kDriverNone = 0,
        kDriverGL = 1,
        kDriverGLES = 2, // OpenGL ES 1.1, the only driver with bodies
        kDriverGLES2 = 3,
        kDriverD3D = 4,
        kDriverGX = 5,
        kDriverGU = 6,
        kDriverPSGL = 7,
        kDriverNULL = 9,
    };

    struct DisplayMode
    {
        uint16 iWidth;
        uint16 iHeight;
    };

    GFXDevice();
    ~GFXDevice();

    //--------------------------------------------------------------------------
    // Start and stop
    //--------------------------------------------------------------------------
    // Logs the device report, picks the driver, wraps the window in the main
    // render target and initialises the back end on the GL context current on
    // this thread. True when the device is initialised afterwards.
    bool Init(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, bool bFullScreen, bool bWindow,
              uint8 iMultisamplingTaps, bool bFullScreenEffects, void* pGraphicContainer,
              bool bLowRenderLevel, bool bLowestRenderLevel);
    // Releases the render targets and shuts the back end down; true at once
    // when not initialised. The object stays until it is destroyed.
    bool Shutdown();
    bool IsInitialized() const { return bInitialized; }
    bool IsSuspended() const { return bSuspended; }
    // Only devices that can be suspended (none on this platform) change.
    void Suspend(bool bSuspend);
    bool Reset();
    bool HandleGraphicContextLoss();

    //--------------------------------------------------------------------------
    // Frame
    //--------------------------------------------------------------------------
    // Clears the current target; with bSetViewport the viewport is set up
    // first. Alpha is written only into render-to-texture targets.
    bool Clear(bool bColor, bool bDepth, bool bStencil, bool bSetViewport, GFXColor cColor, bool bRed,
               bool bGreen, bool bBlue, bool bAlpha);
    // Presents the frame unless suspended.
    bool Swap();
    // Makes the target (or none) the one the following draws go to; the
    // device keeps a reference on it.
    bool SetRenderTarget(GFXRenderTarget* pTarget);
    GFXRenderTarget* GetRenderTarget() const { return pRenderTarget; }
    GFXRenderTarget* GetMainRenderTarget() const { return pMainRenderTarget; }
    // The current target's viewport in pixels, requested on the context.
    void SetupViewport(float fAspect);
    // Stores min(value, 4) as a byte and hands it to the back end.
    bool SetSwapInterval(int32 iInterval);
    void EnableShadersDumping(bool bDump) { bDumpShaders = bDump; }

    //--------------------------------------------------------------------------
    // Display
    //--------------------------------------------------------------------------
    static bool DetectCurrentDisplayMode(DisplayMode& oMode);
    static String DetectPrimaryDisplayAdapter();
    // This platform offers only the current screen size.
    static bool DetectValidDisplayModes(Array<DisplayMode>& aModes);
    static Driver DetectBestDriver(bool bLowRenderLevel, bool bLowestRenderLevel);
    GFXRenderTarget* CreateWindowRenderTarget(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,
                                              bool bFullScreen, bool bWindow, uint8 iMultisamplingTaps,
                                              void* pWindow, bool bLowestRenderLevel);
    bool GetFullScreenState() const;
    bool SwitchToFullScreen(uint16, uint16) { return false; }
    bool SwitchToWindowed() { return false; }
    void* GetDirect3DDevice() const { return nullptr; }

    //--------------------------------------------------------------------------
    // Driver versions
    //--------------------------------------------------------------------------
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GL)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GLES)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GLES2)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(D3D)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GX)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GU)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(PSGL)
    QEL_GFX_DEVICE_INIT_VERSIONS(NULL)
    void Suspend_D3D(bool bSuspend);

    //--------------------------------------------------------------------------
    // The device record: fields the kernel, the client and the game options
    // read and write.
    //--------------------------------------------------------------------------
    uint32 eDriver;

    // Capabilities, filled by the back end's initialisation.
    uint32 iVendor;
    uint32 iAPIVersion;
    uint32 iMaxTextureUnits;
    uint32 iMaxTextureSize;
    uint32 iMaxLights;
    uint32 iMaxAnisotropy;
    float fMaxMipmapBias;
    bool bFixedFunction;
    bool bTextureCombine;
    bool bTextureLODBias;
    bool bTextureAnisotropic;
    bool bFramebufferObjects;
    bool bVertexPrograms;
    bool bFragmentPrograms;
    // False makes the client force software-level settings.
    bool bHardwareRendering;
    // The device can be suspended.
    bool bSuspend;
    uint8 iRedBits;
    uint8 iGreenBits;
    uint8 iBlueBits;
    uint8 iAlphaBits;
    uint8 iDepthBits;
    uint8 iStencilBits;
    char aRenderer[64];
    char aVersion[64];

    bool bInitialized;
    bool bSuspended;

    // The window's render target, held by the back end.
    GFXRenderTarget* pMainRenderTarget;
    Array<DisplayMode> aDisplayModes;

    GFXColor cClearColor;
    uint32 iAnisotropy;
    float fMipmapBias;
    // Rotation of the 2D layer: 0, 90, 180 or -90 degrees.
    int16 iViewportRotation;
    bool bUseVertexPrograms;
    bool bUseFragmentPrograms;
    float fViewportAspectRatio;
    uint16 iViewportX;
    uint16 iViewportY;
    uint16 iViewportWidth;
    uint16 iViewportHeight;
    float fViewportInvWidth;
    float fViewportInvHeight;
    float fViewportWidth;
    float fViewportHeight;
    uint8 iSwapInterval;
    // The current render target, reference counted.
    GFXRenderTarget* pRenderTarget;
    Timer oTimer;
    // Seconds on the device clock at the last Swap.
    float fTime;
    bool bDumpShaders;

private:
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;
    void ClearCapabilities();
};

} // namespace EngineCore
} // namespace Torvane
