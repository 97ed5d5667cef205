//------------------------------------------------------------------------------
// Graphics device: the viewport of the current target in pixels and the 2D
// aspect factor that 2D drawing scales its x by.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Viewport fractions outside 0..1 must not turn into undefined conversions:
// a pixel value is clamped to the 16-bit range first.
uint16 ToPixels(float f)
{
    if (!(f > 0.0f)) return 0;
    if (f >= 65535.0f) return 65535;
    return (uint16)(uint32)f;
}

} // namespace

void GFXDevice::SetupViewport(float fAspect)
{
    // An active render-to-texture object sizes the viewport by its texture;
    // a render-to-framebuffer object only when it has both attachments,
    // otherwise the target's own surface does.
    float fSurfaceWidth = 0.0f, fSurfaceHeight = 0.0f;
    const GFXTexture* pSurface = pTextureObjectColor    ? pTextureObjectColor
                                 : pTextureObjectDepth ? pTextureObjectDepth
                                 : (pFramebufferObjectColor && pFramebufferObjectDepth) ? pFramebufferObjectColor
                                                                                          : nullptr;
    if (pSurface)
    {
        fSurfaceWidth = (float)pSurface->iWidth;
        fSurfaceHeight = (float)pSurface->iHeight;
    }
    else if (const GFXDeviceContext* pContext = pRenderTarget ? pRenderTarget->GetDeviceContext() : nullptr)
    {
        fSurfaceWidth = (float)pContext->iWidth;
        fSurfaceHeight = (float)pContext->iHeight;
    }
    const float fX = pRenderTarget ? fSurfaceWidth * pRenderTarget->GetViewportX() : 0.0f;
    const float fY = pRenderTarget ? fSurfaceHeight * pRenderTarget->GetViewportY() : 0.0f;
    float fW = pRenderTarget ? fSurfaceWidth * pRenderTarget->GetViewportWidth() : 0.0f;
    float fH = pRenderTarget ? fSurfaceHeight * pRenderTarget->GetViewportHeight() : 0.0f;
    if (pRenderTarget && !pSurface)
    {
        fW *= pRenderTarget->GetViewportScaleX();
        fH *= pRenderTarget->GetViewportScaleY();
    }

    iViewportX = ToPixels(fX);
    iViewportY = ToPixels(fY);
    iViewportWidth = ToPixels(fW);
    iViewportHeight = ToPixels(fH);
    fViewportWidth = (float)iViewportWidth;
    fViewportHeight = (float)iViewportHeight;
    fViewportInvWidth = std::fabs(fViewportWidth) < Math::kEpsilon ? 0.0f : 1.0f / fViewportWidth;
    fViewportInvHeight = std::fabs(fViewportHeight) < Math::kEpsilon ? 0.0f : 1.0f / fViewportHeight;

    if (GFXDeviceContext* pCurrent = GFXDeviceContext::GetCurrent())
    {
        // Back ends whose window origin is at the top get y counted from
        // there; the device keeps the bottom-up value.
        const uint32 iY =
            bFlipViewportY ? (uint32)(uint16)Math::ToInt32(fSurfaceHeight - (float)iViewportHeight - (float)iViewportY)
                           : iViewportY;
        pCurrent->SetViewport(iViewportX, iY, iViewportWidth, iViewportHeight);
    }

    // From the unrounded products, so that the factor is the target's and not
    // its pixel grid's.
    const float fInvW = std::fabs(fW) < Math::kEpsilon ? 0.0f : 1.0f / fW;
    fViewportAspectRatio = fAspect * fH * fInvW;
    if (fViewportAspectRatio < 0.01f)
        fViewportAspectRatio = 1.0f;
    else if (iViewportRotation == 90 || iViewportRotation == -90)
        fViewportAspectRatio = 1.0f / fViewportAspectRatio;
}

} // namespace EngineCore
} // namespace Torvane
