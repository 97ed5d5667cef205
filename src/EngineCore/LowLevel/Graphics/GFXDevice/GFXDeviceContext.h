//------------------------------------------------------------------------------
// The render-state cache of one render target. Exactly one context is current
// at a time. The device writes what it wants as requested state with a dirty
// bit; ApplyChanges hands only the dirty fields to the back end.
//
// So far the cached state is the viewport; the context clears, flushes and
// presents its surface through the back end of the current driver.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXDevice;

// Declares the per-driver versions of the context's operations.
#define QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(D)                                                            \
    static bool SetCurrent_##D(GFXDeviceContext* pContext);                                                  \
    void Clear_##D(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed, bool bGreen,         \
                   bool bBlue, bool bAlpha);                                                                 \
    void Swap_##D();                                                                                         \
    void Flush_##D(bool bWait);                                                                              \
    void ApplyChanges_##D();

class GFXDeviceContext
{
public:
    // Render-state words the context holds so far, with the dirty bits they
    // take in the high dirty mask (the fields after the first 32 words).
    struct RenderState
    {
        uint32 iViewportX;
        uint32 iViewportY;
        uint32 iViewportWidth;
        uint32 iViewportHeight;
    };
    static const uint32 kDirtyViewportX = 0x200;
    static const uint32 kDirtyViewportY = 0x400;
    static const uint32 kDirtyViewportWidth = 0x800;
    static const uint32 kDirtyViewportHeight = 0x1000;
    static const uint32 kDirtyViewport = 0x1E00;

    GFXDeviceContext();

    // Makes the context (or none) current: the context left behind is flushed,
    // the new one sends its whole state. False when the driver cannot.
    static bool SetCurrent(GFXDeviceContext* pContext);
    static GFXDeviceContext* GetCurrent() { return pCurrent; }

    void Clear(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed, bool bGreen, bool bBlue,
               bool bAlpha);
    void Swap();
    void Flush(bool bWait);
    void ApplyChanges();
    // Marks every field dirty so that the next application sends it all.
    void Reset();

    void SetViewport(uint32 iX, uint32 iY, uint32 iWidth, uint32 iHeight);
    const RenderState& GetRequested() const { return oRequested; }

    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GL)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GLES)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GLES2)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(D3D)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GX)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(GU)
    QEL_GFX_DEVICE_CONTEXT_DRIVER_VERSIONS(PSGL)

    // The driver every context dispatches on; the back end sets it when it
    // makes the window's context.
    static uint32 eDeviceDriver;

    // Owning device; without one the back end neither applies nor clears.
    GFXDevice* pDevice;
    // Size of the target's surface in pixels.
    uint16 iWidth;
    uint16 iHeight;
    uint32 iDirtyHigh;
    RenderState oRequested;
    RenderState oApplied;

private:
    static GFXDeviceContext* pCurrent;
};

} // namespace EngineCore
} // namespace Torvane
