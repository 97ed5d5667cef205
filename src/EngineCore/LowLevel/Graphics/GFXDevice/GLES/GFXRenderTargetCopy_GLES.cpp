//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the render target: the frame copied into a
// texture (reflections, render maps, shadows and the full-screen effects'
// copies).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GFXDeviceGL_GLES.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <GLES/gl.h>

namespace Torvane
{
namespace EngineCore
{

bool GFXRenderTarget::CopyToTexture_GLES(GFXTexture* pTexture)
{
    if (!pTexture || (pTexture->iFormat >= 14 && pTexture->iFormat <= 17)) return false;
    GFXDeviceContext* pPrevious = GFXDeviceContext::GetCurrent();
    if (pContext && !GFXDeviceContext::SetCurrent(pContext)) return false;
    GFXDevice* pDevice = pContext ? pContext->pDevice : nullptr;
    if (pTexture->IsPowerOfTwo() || (pDevice && pDevice->bTextureNPOT))
    {
        // Bound behind the context's back: its stage-0 texture is bound
        // back below.
        GLES::BindTexture(0, pTexture->iHandle);
        const uint16 w = GetWidth(), h = GetHeight();
        if (pTexture->iWidth == w && pTexture->iHeight == h)
        {
            const bool bAlpha = GFXTexture::FormatHasAlpha(pTexture->iFormat);
            if (pTexture->iFormat != 0) glCopyTexImage2D(GL_TEXTURE_2D, 0, bAlpha ? GL_RGBA : GL_RGB, 0, 0, w, h, 0);
        }
        else
        {
            const uint16 cw = pTexture->iWidth < w ? pTexture->iWidth : w;
            const uint16 ch = pTexture->iHeight < h ? pTexture->iHeight : h;
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, cw, ch);
        }
        GLES::RestoreStage0Texture();
    }
    if (pPrevious != GFXDeviceContext::GetCurrent()) GFXDeviceContext::SetCurrent(pPrevious);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
