//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the render target: reading the frame back.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <GLES/gl.h>

namespace Torvane
{
namespace EngineCore
{

// Reads part of the frame into the buffer in three steps: the rectangle is cut to the surface, its
// size is checked against the buffer, and the pixels are read as RGBA and reordered if the buffer
// needs it. OpenGL ES counts iY from the bottom edge, so the bottom row comes first. A rectangle
// that starts outside the surface or is empty, or a BGR buffer, returns true with the buffer
// untouched.
bool GFXRenderTarget::CopyToPixelBuffer_GLES(GFXPixelBuffer* pBuffer, uint16 iX, uint16 iY, uint16 iWidth,
                                             uint16 iHeight)
{
    if (!pBuffer) return false;
    const uint16 iSurfaceWidth = GetWidth();
    const uint16 iSurfaceHeight = GetHeight();
    if (iX >= iSurfaceWidth || iY >= iSurfaceHeight) return true;
    // The test above keeps iX below the width, so the subtraction can't go negative. On a surface
    // 480 wide, iX 400 with iWidth 200 leaves 80.
    if (iWidth > iSurfaceWidth - iX) iWidth = (uint16)(iSurfaceWidth - iX);
    if (iHeight > iSurfaceHeight - iY) iHeight = (uint16)(iSurfaceHeight - iY);
    const uint32 iFormat = pBuffer->GetPixelFormat();
    if (iFormat == GFXPixelBuffer::kPixelFormatBGR || iWidth == 0 || iHeight == 0) return true;
    // Widened before multiplying: 65535 x 65535 fits in a uint32 but would overflow a signed int.
    const uint32 iPixels = (uint32)iWidth * iHeight;
    // The rows go into the buffer one after the other: a rectangle larger
    // than the buffer would be written past its end.
    if (iPixels > pBuffer->GetPixelCount() || !pBuffer->GetPixelData())
    {
        Log::ErrorF(Log::kCategoryRendering, "Pixel buffer too small for %dx%d pixels", iWidth, iHeight);
        return false;
    }

    GFXDeviceContext* pPrevious = GFXDeviceContext::GetCurrent();
    // glReadPixels reads from the current context, so the target's own has to be current first.
    // Without one, the read uses whatever context is current.
    if (pContext && !GFXDeviceContext::SetCurrent(pContext)) return false;
    // Rows must follow each other without padding, since the loop below finds pixel i at byte i *
    // 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    uint8* pOut = pBuffer->GetPixelData();
    bool bOk = true;
    if (iFormat == GFXPixelBuffer::kPixelFormatRGBA)
    {
        glReadPixels(iX, iY, iWidth, iHeight, GL_RGBA, GL_UNSIGNED_BYTE, pOut);
    }
    else
    {
        // OpenGL ES reads RGBA bytes everywhere; other layouts are converted.
        uint8* pRGBA = nullptr;
        if (QEL_ALLOC_ARRAY(pRGBA, iPixels * 4, false, 0))
        {
            glReadPixels(iX, iY, iWidth, iHeight, GL_RGBA, GL_UNSIGNED_BYTE, pRGBA);
            const bool bBGRA = iFormat == GFXPixelBuffer::kPixelFormatBGRA;
            // Pixel 5 is read at byte 20. BGRA writes it at byte 20 with red and blue swapped; the
            // three-byte layout writes it at byte 15 and drops alpha.
            for (uint32 i = 0; i < iPixels; i++)
            {
                const uint8* s = pRGBA + i * 4;
                if (bBGRA)
                {
                    uint8* d = pOut + i * 4;
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = s[3];
                }
                else
                {
                    uint8* d = pOut + i * 3;
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
            Memory::FreeArray(pRGBA);
        }
        else
        {
            Log::Error(Log::kCategoryRendering, "Not enougth memory to read the frame back");
            bOk = false;
        }
    }
    // Reached after a failed allocation too, so the caller gets its context back in both cases.
    if (pPrevious != GFXDeviceContext::GetCurrent()) GFXDeviceContext::SetCurrent(pPrevious);
    return bOk;
}

} // namespace EngineCore
} // namespace Torvane
