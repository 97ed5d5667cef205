//------------------------------------------------------------------------------
// Render targets: placement, viewport and the read-back entry.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

namespace Torvane
{
namespace EngineCore
{

GFXRenderTarget::GFXRenderTarget()
    : aViewport{0.0f, 0.0f, 1.0f, 1.0f}, iPosX(0), iPosY(0), pContext(nullptr), bFullScreen(false),
      bWindow(false), bFSFXSupport(false), bFSAASupport(false)
{
}

GFXRenderTarget::~GFXRenderTarget()
{
    // A context that dies while current would leave the device drawing
    // through freed memory.
    if (pContext && GFXDeviceContext::GetCurrent() == pContext) GFXDeviceContext::SetCurrent(nullptr);
    if (pContext) Memory::Free(pContext);
}

void GFXRenderTarget::Release()
{
    if (--iRefCount > 0) return;
    GFXRenderTarget* p = this;
    Memory::Free(p);
}

void GFXRenderTarget::SetViewport(float fX, float fY, float fWidth, float fHeight)
{
    aViewport[0] = fX;
    aViewport[1] = fY;
    aViewport[2] = fWidth;
    aViewport[3] = fHeight;
}

uint16 GFXRenderTarget::GetWidth() const
{
    return pContext ? pContext->iWidth : 0;
}
uint16 GFXRenderTarget::GetHeight() const
{
    return pContext ? pContext->iHeight : 0;
}

bool GFXRenderTarget::Reposition(uint16 iX, uint16 iY)
{
    if (bWindow && pContext)
    {
        iPosX = iX;
        iPosY = iY;
    }
    return true;
}

bool GFXRenderTarget::Resize(uint16 iWidth, uint16 iHeight)
{
    if (!pContext || (pContext->iWidth == iWidth && pContext->iHeight == iHeight)) return false;
    pContext->iWidth = iWidth;
    pContext->iHeight = iHeight;
    return true;
}

bool GFXRenderTarget::CopyToPixelBuffer(GFXPixelBuffer* pBuffer, uint16 iX, uint16 iY, uint16 iWidth,
                                        uint16 iHeight)
{
    switch (GFXDeviceContext::eDeviceDriver)
    {
    case GFXDevice::kDriverGL:
        return CopyToPixelBuffer_GL(pBuffer, iX, iY, iWidth, iHeight);
    case GFXDevice::kDriverGLES:
        return CopyToPixelBuffer_GLES(pBuffer, iX, iY, iWidth, iHeight);
    case GFXDevice::kDriverGLES2:
        return CopyToPixelBuffer_GLES2(pBuffer, iX, iY, iWidth, iHeight);
    case GFXDevice::kDriverD3D:
        return CopyToPixelBuffer_D3D(pBuffer, iX, iY, iWidth, iHeight);
    case GFXDevice::kDriverGX:
        return CopyToPixelBuffer_GX(pBuffer, iX, iY, iWidth, iHeight);
    case GFXDevice::kDriverGU:
        return CopyToPixelBuffer_GU(pBuffer, iX, iY, iWidth, iHeight);
    case GFXDevice::kDriverPSGL:
        return CopyToPixelBuffer_PSGL(pBuffer, iX, iY, iWidth, iHeight);
    default:
        return false;
    }
}

} // namespace EngineCore
} // namespace Torvane
