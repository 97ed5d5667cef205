//------------------------------------------------------------------------------
// Render targets: placement, viewport, the read-back entries and the
// resources and passes of the full-screen effects.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

// A new target has no context, so its width and height read 0 until one is attached. All effects
// start disabled with zeroed parameters, and both history bits start set because no earlier frame
// exists to blend with.
GFXRenderTarget::GFXRenderTarget()
    : aViewport{0.0f, 0.0f, 1.0f, 1.0f}, iPosX(0), iPosY(0), pContext(nullptr), bFullScreen(false),
      bWindow(false), bFSFXSupport(false), iFSFXState(kFSFXMotionHistoryEmpty | kFSFXBloomHistoryEmpty),
      pColorCopy(nullptr), pDepthCopy(nullptr), aIntermediates{}, pDistortionMap(nullptr),
      pDistortionGrid(nullptr), pDistortionMesh(nullptr), pMotionBlurTexture(nullptr), aRenderToTextureObjects{},
      aFSFXSupported{}, aFSFXEnabled{}, aFSFXParameters{}
{
    // These two draw a plain colour without programs or copy textures, so they count as supported
    // even before EnableFSFXSupport runs, and that call leaves their flags alone.
    aFSFXSupported[kFSFXLevels] = aFSFXSupported[kFSFXSaturation] = true;
}

GFXRenderTarget::~GFXRenderTarget()
{
    // Must come before the context is freed: ReleaseFSFXResources finds its device through
    // pContext.
    ReleaseFSFXResources();
    // A context that dies while current would leave the device drawing
    // through freed memory.
    if (pContext && GFXDeviceContext::GetCurrent() == pContext) GFXDeviceContext::SetCurrent(nullptr);
    if (pContext) Memory::Free(pContext);
}

void GFXRenderTarget::Release()
{
    // Callers other than the last only lower the count. After the last call the object is gone, so
    // no member may be touched past the free.
    if (--iRefCount > 0) return;
    GFXRenderTarget* p = this;
    Memory::Free(p);
}

// Stores the fractions as given, with no clamping or check against the surface.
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

// A target that is no window, or has no context, ignores the move and still answers true, so the
// result doesn't tell whether the position changed.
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
    // An unchanged size returns early, which spares a full rebuild of the effect textures.
    if (!pContext || (pContext->iWidth == iWidth && pContext->iHeight == iHeight)) return false;
    pContext->iWidth = iWidth;
    pContext->iHeight = iHeight;
    // The effect resources follow the surface; a size they cannot have
    // leaves them dropped, and the resize itself stands.
    EnableFSFXSupport(false);
    // The rebuild clears the enable flags of all effects but Levels and Saturation and releases
    // the distortion map and mesh, so callers have to set these again after a resize.
    EnableFSFXSupport(true);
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

bool GFXRenderTarget::CopyToTexture(GFXTexture* pTexture)
{
    switch (GFXDeviceContext::eDeviceDriver)
    {
    case GFXDevice::kDriverGLES:
        return CopyToTexture_GLES(pTexture);
    default:
        return false;
    }
}

//------------------------------------------------------------------------------
// Full-screen effect resources
//------------------------------------------------------------------------------
namespace
{
// A temporary texture resource (a plain texture without the factory).
GFXTexture* NewTexture()
{
    // With a factory the texture is made as a temporary resource; without one it is created
    // directly. Either way the result may be null, which MakeTexture checks.
    if (ResourceFactory* pFactory = Resource::GetFactory())
        return static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(Resource::kTypeTexture));
    GFXTexture* p = nullptr;
    return GFXTexture::CreateEmpty(&p) ? p : nullptr;
}

// Nulls the caller's own pointer through the reference, so dropping the same slot twice is
// harmless.
void Drop(GFXTexture*& p)
{
    if (p) p->Release();
    p = nullptr;
}

// Keeps the texture only when its creation succeeded.
template <typename F>
GFXTexture* MakeTexture(F fCreate)
{
    // A null result covers both a missing texture object and a failed fCreate, so callers test
    // just the pointer.
    GFXTexture* p = NewTexture();
    if (p && !fCreate(*p)) Drop(p);
    return p;
}
} // namespace

// Prefers the device its context belongs to and falls back to the kernel's. The result can be
// null, and callers check for that.
GFXDevice* GFXRenderTarget::Device() const
{
    if (pContext && pContext->pDevice) return pContext->pDevice;
    return Kernel::GetInstance()->GetGFXDevice();
}

// Safe to repeat, since every handle and pointer is cleared once released. The render-to-texture
// objects go first, while the textures they were created from still exist. The caller-set
// distortion map, grid and mesh are released here too.
void GFXRenderTarget::ReleaseFSFXResources()
{
    GFXDevice* pDevice = Device();
    for (uint32& iObject : aRenderToTextureObjects)
    {
        if (iObject && pDevice) pDevice->DestroyRenderToTextureObject(&iObject);
        iObject = 0;
    }
    Drop(pColorCopy);
    Drop(pDepthCopy);
    for (GFXTexture*& p : aIntermediates) Drop(p);
    Drop(pMotionBlurTexture);
    Drop(pDistortionMap);
    if (pDistortionGrid) pDistortionGrid->Release();
    if (pDistortionMesh) pDistortionMesh->Release();
    pDistortionGrid = nullptr;
    pDistortionMesh = nullptr;
}

void GFXRenderTarget::SetFSFXDistortionMapTexture(GFXTexture* pTexture)
{
    // The new reference is taken before the old one is dropped. Setting the texture already held,
    // with a count of 1, goes 1, 2, 1; the other order would reach 0 and free it.
    if (pTexture) pTexture->AddRef();
    Drop(pDistortionMap);
    pDistortionMap = pTexture;
}

void GFXRenderTarget::SetFSFXDistortionMesh(GFXMesh* pMesh)
{
    // Same order as for the map: reference first, release second, so passing the current mesh
    // again keeps it alive.
    if (pMesh) pMesh->AddRef();
    if (pDistortionMesh) pDistortionMesh->Release();
    pDistortionMesh = pMesh;
}

// Starts from the unsupported state and sets bFSFXSupport only at the very end, so each early
// return leaves it false. Passing false answers true once the resources are dropped, provided the
// device has the needed features and the surface is large enough.
bool GFXRenderTarget::EnableFSFXSupport(bool bEnable)
{
    bFSFXSupport = false;
    iFSFXState = kFSFXMotionHistoryEmpty | kFSFXBloomHistoryEmpty;
    for (uint32 i = 0; i < kFSFXTypeCount; i++)
        if (i != kFSFXLevels && i != kFSFXSaturation) aFSFXSupported[i] = aFSFXEnabled[i] = false;

    GFXDevice* pDevice = Device();
    if (!pDevice || !pDevice->bTextureCombine || !(pDevice->bTextureNPOT || pDevice->bTextureRectangle) ||
        !pDevice->bFramebufferObjects)
        return false;
    ReleaseFSFXResources();
    const uint16 w = GetWidth(), h = GetHeight();
    // The smallest intermediates are the sides shifted right by 4: a side of 16 gives 1 pixel,
    // while 15 would give 0. Without a context the sides are 0 and this also returns.
    if (w < kMinFSFXSide || h < kMinFSFXSide) return false;
    if (!bEnable) return true;

    const GFXColor cNone;
    // A frame of 5, 6 and 5 bits sums to 16 and gets a 16-bit colour copy; other depths get a
    // 32-bit one.
    const bool b16 = pDevice->iRedBits + pDevice->iGreenBits + pDevice->iBlueBits == 16;
    pColorCopy = MakeTexture(
        [&](GFXTexture& o)
        {
            return b16 ? o.CreateColor16(w, h, GFXTexture::kUsageRenderTarget, 0, cNone, nullptr, 0, 0)
                       : o.CreateColor32(w, h, GFXTexture::kUsageRenderTarget, 0, cNone, nullptr, 0, 0);
        });
    if (pColorCopy && pDevice->bDepthTextures && pDevice->bTextureDepth24)
        pDepthCopy = MakeTexture([&](GFXTexture& o)
                                 { return o.CreateDepth24(w, h, GFXTexture::kUsageRenderTarget, 0, cNone); });
    pMotionBlurTexture = MakeTexture(
        [&](GFXTexture& o) { return o.CreateColor32(w, h, GFXTexture::kUsageRenderTarget, 0, cNone, nullptr, 0, 0); });

    bool bChain = false;
    if (pColorCopy)
    {
        // Half, quarter and sixteenth of the surface, halving by shifts.
        const uint32 aShifts[3] = {1, 2, 4};
        for (uint32 k = 0; k < 3; k++)
        {
            // A 480 x 320 surface gives 240 x 160, 120 x 80 and 30 x 20. Each step k fills colour
            // slots k * 2 and k * 2 + 1 plus one depth slot, so k = 1 fills kQuarterA, kQuarterB
            // and kQuarterDepth.
            const uint16 sw = (uint16)(w >> aShifts[k]), sh = (uint16)(h >> aShifts[k]);
            for (uint32 j = 0; j < 2; j++)
                aIntermediates[k * 2 + j] = MakeTexture(
                    [&](GFXTexture& o)
                    { return o.CreateColor32(sw, sh, GFXTexture::kUsageRenderTarget, 0, cNone, nullptr, 0, 0); });
            aIntermediates[kHalfDepth + k] = MakeTexture(
                [&](GFXTexture& o) { return o.CreateDepth24(sw, sh, GFXTexture::kUsageRenderBuffer, 0, cNone); });
        }
        // Objects pair with colour textures by index, and the A and B textures of one size share a
        // depth buffer: i / 2 maps 0 and 1 to half, 2 and 3 to quarter, 4 and 5 to sixteenth.
        for (uint32 i = 0; i < kRenderToTextureObjectCount; i++)
        {
            GFXTexture* pColor = aIntermediates[i];
            GFXTexture* pDepth = aIntermediates[kHalfDepth + i / 2];
            if (pColor && pDevice->CreateRenderToTextureObject(pColor, pDepth, &aRenderToTextureObjects[i]))
                bChain = true;
            else
                aRenderToTextureObjects[i] = 0;
        }
        // One working object is enough to keep the chain. With none, the intermediates serve no
        // purpose and are dropped, but the colour, depth and motion blur textures stay.
        if (!bChain)
            for (uint32 i = 0; i < kIntermediateCount; i++) Drop(aIntermediates[i]);
    }

    // Support follows from what could actually be created, so a failed texture turns off just the
    // effects that need it. Without a depth copy, for example, Bloom can stay while SSAO and Depth
    // Blur go.
    const bool bColor = pColorCopy != nullptr, bDepth = pDepthCopy != nullptr;
    aFSFXSupported[kFSFXBloom] = bColor && bChain;
    aFSFXSupported[kFSFXSSAO] = bDepth && bChain;
    aFSFXSupported[kFSFXDepthBlur] = aFSFXSupported[kFSFXVelocityBlur] = bColor && bDepth && bChain;
    aFSFXSupported[kFSFXMotionBlur] = pMotionBlurTexture != nullptr;
    aFSFXSupported[kFSFXMonochrome] = aFSFXSupported[kFSFXDistortion] = aFSFXSupported[kFSFXContrast] =
        aFSFXSupported[kFSFXDistortionMap] = aFSFXSupported[kFSFXDistortionGrid] =
            aFSFXSupported[kFSFXDistortionMesh] = bColor;
    aFSFXSupported[kFSFXDepthOutline] = bDepth;
    bFSFXSupport = true;
    return true;
}

void GFXRenderTarget::EnableFSFX(uint8 eType, bool bEnable)
{
    // Enabling an unsupported type stores false, so the request isn't remembered. Enable effects
    // after EnableFSFXSupport, not before.
    if (eType < kFSFXTypeCount) aFSFXEnabled[eType] = bEnable && aFSFXSupported[eType];
}

void GFXRenderTarget::SetFSFXParameter(uint8 eParameter, float f)
{
    if (eParameter < kFSFXParameterCount) aFSFXParameters[eParameter] = f;
}

GFXTexture* GFXRenderTarget::GetFSFXColorCopyTexture(bool bForce)
{
    if (!pColorCopy) return nullptr;
    // The taken bit lets several effects of one pass share a single copy. The Perform functions
    // clear it at their start and end, so a later pass copies the frame afresh.
    if (bForce || !(iFSFXState & kFSFXColorCopyTaken))
    {
        CopyToTexture(pColorCopy);
        iFSFXState |= kFSFXColorCopyTaken;
    }
    return pColorCopy;
}

GFXTexture* GFXRenderTarget::GetFSFXDepthCopyTexture(bool bForce)
{
    if (!pDepthCopy) return nullptr;
    // Same once-per-pass rule as for the colour copy, with its own bit.
    if (bForce || !(iFSFXState & kFSFXDepthCopyTaken))
    {
        CopyToTexture(pDepthCopy);
        iFSFXState |= kFSFXDepthCopyTaken;
    }
    return pDepthCopy;
}

// Drawing the copies back is a program draw, which no device of this
// platform has.
bool GFXRenderTarget::RestoreFramebufferFromCopyTextures()
{
    return false;
}
bool GFXRenderTarget::RestoreFramebufferColorFromCopyTexture()
{
    return RestoreFramebufferFromCopyTextures();
}
bool GFXRenderTarget::RestoreFramebufferDepthFromCopyTexture()
{
    return RestoreFramebufferFromCopyTextures();
}

GFXColor GFXRenderTarget::ComputeLevelsColor() const
{
    // Blends from 1 towards the level by the strength, then halves because the draw multiplies by
    // twice the colour. Strength 0.5 and red 0.8 give (0.5 + 0.4) / 2 = 0.45, which scales red by
    // 0.9. Strength 0 gives 0.5, which leaves the frame unchanged.
    const float s = aFSFXParameters[kFSFXLevelsStrength];
    return GFXColor((1.0f - s + s * aFSFXParameters[kFSFXLevelsRed]) / 2.0f,
                    (1.0f - s + s * aFSFXParameters[kFSFXLevelsGreen]) / 2.0f,
                    (1.0f - s + s * aFSFXParameters[kFSFXLevelsBlue]) / 2.0f, 1.0f);
}

GFXColor GFXRenderTarget::ComputeSaturationColor() const
{
    // The colour is added to the frame, so strength 0 gives black and changes nothing; strength
    // 0.5 with red 0.4 adds 0.2.
    const float s = aFSFXParameters[kFSFXSaturationStrength];
    return GFXColor(s * aFSFXParameters[kFSFXSaturationRed], s * aFSFXParameters[kFSFXSaturationGreen],
                    s * aFSFXParameters[kFSFXSaturationBlue], 1.0f);
}

//------------------------------------------------------------------------------
// Full-screen effect passes
//------------------------------------------------------------------------------
bool GFXRenderTarget::PerformFSFX(uint8 eType)
{
    GFXDevice* pDevice = Device();
    if (!pDevice) return false;
    const bool bPrograms = pDevice->bVertexPrograms && pDevice->bFragmentPrograms;
    switch (eType)
    {
    case kFSFXLevels:
    case kFSFXSaturation:
    {
        // A full-frame colour: levels multiply by twice it, saturation adds
        // it. Both draw without programs.
        if (!pDevice->DrawSfxBegin()) return false;
        const bool bOk =
            eType == kFSFXLevels
                ? pDevice->DrawSfxColor(ComputeLevelsColor(), GFXDevice::kSfxBlendMultiply2, 1.0f)
                : pDevice->DrawSfxColor(ComputeSaturationColor(), GFXDevice::kSfxBlendAdd, 1.0f);
        // Runs even when the draw failed, so that each successful DrawSfxBegin is matched; the
        // result is kept aside for that.
        pDevice->DrawSfxEnd();
        return bOk;
    }
    case kFSFXMotionBlur:
        if (!bPrograms) return false;
        CopyToTexture(pMotionBlurTexture);
        // The texture now stands for an earlier frame, so the history no longer counts as empty.
        iFSFXState &= ~kFSFXMotionHistoryEmpty;
        return true;
    case kFSFXVelocityBlur:
        if (!bPrograms) return false;
        // Keeps this frame's matrix for comparison in the next one; PerformColorBasedFSFX
        // overwrites the current matrix at its start.
        mPreviousViewProjection = mCurrentViewProjection;
        return true;
    default:
        // Every other effect draws through programs only.
        if (!bPrograms) return false;
        // SSAO and the depth outline don't ask for the colour copy; the remaining effects here do.
        if (eType != kFSFXSSAO && eType != kFSFXDepthOutline) GetFSFXColorCopyTexture(false);
        return true;
    }
}

bool GFXRenderTarget::PerformColorBasedFSFX()
{
    if (!pContext) return true;
    GFXDevice* pDevice = Device();
    if (!pDevice) return true;
    // Taken by value so that the device's matrices can be put back after the effects, whatever the
    // passes set.
    const Matrix44 mView = pDevice->mView, mViewInverse = pDevice->mViewInverse, mProjection = pDevice->mProjection;
    mCurrentViewProjection = mView * mProjection;
    iFSFXState &= ~(kFSFXColorCopyTaken | kFSFXDepthCopyTaken | kFSFXCopyFlag10);
    // The order affects the picture: Levels multiplies before Saturation adds. A value of 0.5 with
    // factor 0.9 and addend 0.2 becomes 0.65; the other way round it would be 0.63.
    static const uint8 aOrder[] = {kFSFXDepthBlur, kFSFXVelocityBlur, kFSFXDistortion, kFSFXDistortionMap,
                                   kFSFXBloom,     kFSFXLevels,       kFSFXSaturation, kFSFXContrast,
                                   kFSFXMonochrome, kFSFXMotionBlur,  kFSFXDistortionGrid, kFSFXDistortionMesh};
    // An effect that fails doesn't stop those after it. A disabled Bloom or Motion Blur marks its
    // history empty, so that switching it back on later doesn't count an old frame as its history.
    for (uint8 eType : aOrder)
    {
        if (aFSFXEnabled[eType])
            PerformFSFX(eType);
        else if (eType == kFSFXBloom)
            iFSFXState |= kFSFXBloomHistoryEmpty;
        else if (eType == kFSFXMotionBlur)
            iFSFXState |= kFSFXMotionHistoryEmpty;
    }
    iFSFXState &= ~(kFSFXColorCopyTaken | kFSFXDepthCopyTaken | kFSFXCopyFlag10);
    pDevice->mView = mView;
    pDevice->mViewInverse = mViewInverse;
    pDevice->mProjection = mProjection;
    return true;
}

bool GFXRenderTarget::PerformDepthBasedFSFX()
{
    if (!pContext) return true;
    GFXDevice* pDevice = Device();
    if (!pDevice) return true;
    const Matrix44 mView = pDevice->mView, mViewInverse = pDevice->mViewInverse, mProjection = pDevice->mProjection;
    // Unlike the colour pass, this one leaves the view-projection and the history bits alone and
    // resets just the copy bits.
    iFSFXState &= ~(kFSFXColorCopyTaken | kFSFXDepthCopyTaken | kFSFXCopyFlag10);
    static const uint8 aOrder[] = {kFSFXSSAO, kFSFXDepthOutline};
    for (uint8 eType : aOrder)
        if (aFSFXEnabled[eType]) PerformFSFX(eType);
    iFSFXState &= ~(kFSFXColorCopyTaken | kFSFXDepthCopyTaken | kFSFXCopyFlag10);
    pDevice->mView = mView;
    pDevice->mViewInverse = mViewInverse;
    pDevice->mProjection = mProjection;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
