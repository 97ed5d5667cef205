//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end: the texture forms of the framebuffer objects, which
// read the attachments' hardware names and usages from their textures.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
GFXDevice::AttachmentInfo Attachment(GFXTexture* pTexture)
{
    GFXDevice::AttachmentInfo o = {pTexture, 0, 0, pTexture != nullptr};
    if (pTexture)
    {
        o.iName = pTexture->iHandle;
        o.iUsage = pTexture->iUsage;
    }
    return o;
}
} // namespace

bool GFXDevice::CreateRenderToTextureObject_GLES(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer)
{
    return CreateFramebufferObject_GLES(Attachment(pColor), Attachment(pDepth), false, pFramebuffer);
}

bool GFXDevice::CreateRenderToFramebufferObject_GLES(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer)
{
    return CreateFramebufferObject_GLES(Attachment(pColor), Attachment(pDepth), true, pFramebuffer);
}

} // namespace EngineCore
} // namespace Torvane
