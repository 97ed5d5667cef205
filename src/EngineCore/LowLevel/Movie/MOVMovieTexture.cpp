//------------------------------------------------------------------------------
// Movie resource: the texture that receives the frames.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

// The members are set only once everything has succeeded, so a failure leaves them unchanged. An
// earlier pTexture would be overwritten without a release, so call ReleaseTexture first.
bool MOVMovie::CreateTexture()
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    if (!pFactory) return false;
    GFXTexture* pNew = static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(kTypeTexture));
    if (!pNew) return false;
    // If creation fails, the format is not looked at; a format with texel size 0 is refused too,
    // because the frame conversion needs that size.
    if (!pNew->CreateColor32(iTextureWidth, iTextureHeight, GFXTexture::kUsageDynamic, 0, GFXColor(0), nullptr, 3,
                             1) ||
        GFXTexture::GetTexelSize(pNew->iFormat) == 0)
    {
        pNew->Release();
        return false;
    }
    pTexture = pNew;
    iTextureFormat = pNew->iFormat;
    iTexelSize = GFXTexture::GetTexelSize(pNew->iFormat);
    return true;
}

void MOVMovie::UploadFrame()
{
    // Call this only while frame decoded is set, since the worker may write the buffer while it is
    // clear.
    if (pTexture && pFrameBuffer) pTexture->UpdateData(pFrameBuffer, 0, 0, 0, 0, 1);
}

void MOVMovie::ReleaseTexture()
{
    if (!pTexture) return;
    pTexture->Release();
    // Null turns a second release, or a later UploadFrame, into a no-op.
    pTexture = nullptr;
}

} // namespace EngineCore
} // namespace Torvane
