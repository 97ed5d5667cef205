//------------------------------------------------------------------------------
// Render maps: the wish, its file, and the textures fitted to it.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Keeps a desired size and flags, which Load and Save move to and from the file, and fits a square
// colour texture to the frame buffer. Load changes only the stored wish; the textures follow at
// the next AdjustSizeToFrameBuffer. On a device with framebuffer objects that call also tries to
// build a depth texture and a render-to-texture object, and the map carries on with colour alone
// if either fails. The map owns a reference on each texture it holds, and the device object is
// destroyed before the textures it was built from are released.
GFXTexture* NewTemporaryTexture()
{
    ResourceFactory* pFactory = Resource::GetFactory();
    return pFactory ? static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
}

// 0 and 1 become 1; a power of two stays; anything else the largest power
// of two below it.
uint32 RoundDownToPowerOfTwo(uint32 i)
{
    // For 800, p doubles up to 512 and stops because 1024 is too large. Callers pass 16-bit sizes,
    // so p * 2 reaches 65536 at most and cannot wrap.
    uint32 p = 1;
    while (p * 2 <= i) p *= 2;
    return p;
}
} // namespace

GFXRenderMap::GFXRenderMap()
    : Resource(kTypeRenderMap), iMapFlags(0), iDesiredWidth(kDefaultSize), iDesiredHeight(kDefaultSize),
      pColorTexture(nullptr), pDepthTexture(nullptr), iRenderToTextureObject(0)
{
    AddFlags(kFlagCanBeSaved);
    pColorTexture = NewTemporaryTexture();
}

GFXRenderMap::~GFXRenderMap()
{
    DestroyRenderToTextureObject();
    if (pColorTexture) pColorTexture->Release();
    if (pDepthTexture) pDepthTexture->Release();
    pColorTexture = pDepthTexture = nullptr;
}

bool GFXRenderMap::Create(GFXRenderMap** ppMap)
{
    *ppMap = nullptr;
    if (!QEL_ALLOC(*ppMap, true, 0) || !*ppMap)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate render map.");
        return false;
    }
    return true;
}

void GFXRenderMap::Release()
{
    if (--iRefCount > 0) return;
    GFXRenderMap* pThis = this;
    Memory::Free(pThis);
}

void GFXRenderMap::DestroyRenderToTextureObject()
{
    if (!iRenderToTextureObject) return;
    if (GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice())
        pDevice->DestroyRenderToTextureObject(&iRenderToTextureObject);
    // Cleared even when there is no device, so a second call does nothing.
    iRenderToTextureObject = 0;
}

bool GFXRenderMap::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;
    oFile >> iMapFlags >> iDesiredWidth >> iDesiredHeight;
    oFile.Close();
    return true;
}

bool GFXRenderMap::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << iMapFlags << iDesiredWidth << iDesiredHeight;
    // The modified mark is cleared only after the file has closed without error.
    if (!oFile.Close()) return false;
    SetModified(false);
    return true;
}

bool GFXRenderMap::AdjustSizeToFrameBuffer(uint16 iFrameBufferWidth, uint16 iFrameBufferHeight)
{
    uint32 w = RoundDownToPowerOfTwo(iFrameBufferWidth), h = RoundDownToPowerOfTwo(iFrameBufferHeight);
    if (w > iDesiredWidth) w = iDesiredWidth;
    if (h > iDesiredHeight) h = iDesiredHeight;
    // The smaller side wins, so the square fits the frame buffer both ways: 1280 x 720 with a
    // desired 1024 x 1024 gives 1024 and 512, hence 512 x 512.
    const uint32 iSide = w < h ? w : h;
    // Only the colour texture is compared, so a depth texture or device object that failed earlier
    // is not tried again until the side changes.
    if (pColorTexture && pColorTexture->iWidth == iSide && pColorTexture->iHeight == iSide) return true;

    DestroyRenderToTextureObject();
    if (pColorTexture) pColorTexture->Release();
    // A refit makes a new texture object instead of resizing the old one, so a pointer taken
    // before this call does not follow the map.
    pColorTexture = NewTemporaryTexture();
    if (!pColorTexture ||
        !pColorTexture->CreateColor32((uint16)iSide, (uint16)iSide, GFXTexture::kUsageRenderTarget, 0, GFXColor(0),
                                      nullptr, 0, 0))
        return false;
    Log::MessageF(Log::kCategoryRendering, "Resized RenderMap : %dx%d (desired : %dx%d)", (int)iSide, (int)iSide,
                  (int)iDesiredWidth, (int)iDesiredHeight);

    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    if (!pDevice || !pDevice->bFramebufferObjects) return true;
    if (pDepthTexture) pDepthTexture->Release();
    pDepthTexture = NewTemporaryTexture();
    // Without depth texture support the depth still gets storage, as a render buffer.
    const uint8 eDepthUsage = pDevice->bDepthTextures ? GFXTexture::kUsageRenderTarget : GFXTexture::kUsageRenderBuffer;
    if (!pDepthTexture ||
        !pDepthTexture->CreateDepth24((uint16)iSide, (uint16)iSide, eDepthUsage, 0, GFXColor(0)))
    {
        if (pDepthTexture) pDepthTexture->Release();
        pDepthTexture = nullptr;
        Log::Warning(Log::kCategoryRendering, "Could not create RenderMap depth texture");
        // Depth is optional: the result is still true, and the object handle stays 0 from the
        // destroy above.
        return true;
    }
    if (!pDevice->CreateRenderToTextureObject(pColorTexture, pDepthTexture, &iRenderToTextureObject))
    {
        // Zero marks the map as having no device object, so DestroyRenderToTextureObject will skip
        // it.
        iRenderToTextureObject = 0;
        pDepthTexture->Release();
        pDepthTexture = nullptr;
        Log::Warning(Log::kCategoryRendering, "Could not create RenderMap RTT object");
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
