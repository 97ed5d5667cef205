//------------------------------------------------------------------------------
// A surface the graphics device draws into: on this platform the window. It
// owns the device context that caches the render state of its surface.
//
// So far the target carries its placement, its viewport and the frame read
// back into a pixel buffer; full-screen effects come with their textures.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

class GFXDeviceContext;
class GFXPixelBuffer;

// Declares the per-driver versions of the target's operations.
#define QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(D)                                                             \
    bool CopyToPixelBuffer_##D(GFXPixelBuffer* pBuffer, uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight);

class GFXRenderTarget : public RefCounter
{
public:
    GFXRenderTarget();
    ~GFXRenderTarget() override;

    // Frees the target, and the context it owns, with the last reference.
    void Release() override;

    // Fractions of the surface: x, y, width, height (0, 0, 1, 1 at first).
    void SetViewport(float fX, float fY, float fWidth, float fHeight);
    float GetViewportX() const { return aViewport[0]; }
    float GetViewportY() const { return aViewport[1]; }
    float GetViewportWidth() const { return aViewport[2]; }
    float GetViewportHeight() const { return aViewport[3]; }

    // The surface in pixels, from the context (0 without one).
    uint16 GetWidth() const;
    uint16 GetHeight() const;

    GFXDeviceContext* GetDeviceContext() const { return pContext; }
    bool GetFullScreen() const { return bFullScreen; }
    bool GetWindow() const { return bWindow; }
    uint16 GetPositionX() const { return iPosX; }
    uint16 GetPositionY() const { return iPosY; }

    // Moves a window target; true.
    bool Reposition(uint16 iX, uint16 iY);
    // Stores a new surface size; false without a context or when the size is
    // unchanged.
    bool Resize(uint16 iWidth, uint16 iHeight);
    // No anti-aliasing resolve exists on this platform.
    void PerformFSAA() {}
    // Whether full-screen effects and anti-aliasing may use this target.
    bool EnableFSFXSupport(bool bEnable)
    {
        bFSFXSupport = bEnable;
        return true;
    }
    bool EnableFSAASupport(bool bEnable)
    {
        bFSAASupport = bEnable;
        return true;
    }
    bool GetFSFXSupport() const { return bFSFXSupport; }

    // Reads the rectangle (clipped to the surface) into the buffer in the
    // buffer's format, bottom row first. False without a buffer, or when the
    // clipped rectangle holds more pixels than the buffer.
    bool CopyToPixelBuffer(GFXPixelBuffer* pBuffer, uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight);

    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GL)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GLES)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GLES2)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(D3D)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GX)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(GU)
    QEL_GFX_RENDER_TARGET_DRIVER_VERSIONS(PSGL)

private:
    friend class GFXDevice;

    float aViewport[4];
    uint16 iPosX;
    uint16 iPosY;
    // Owned: made by the device's back end together with the window target.
    GFXDeviceContext* pContext;
    bool bFullScreen;
    bool bWindow;
    bool bFSFXSupport;
    bool bFSAASupport;
};

} // namespace EngineCore
} // namespace Torvane
