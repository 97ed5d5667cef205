//------------------------------------------------------------------------------
// The shadow manager: settings, method choice and its resources, shadow
// sources with their casters and receivers, and the shadow pass.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Capsule.h"
#include "EngineCore/LowLevel/Core/Clipper.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

const int32 kLogCategory = 2;
// Opacity at or below this counts as invisible for casters. Receivers are kept from exactly this
// value upward.
const float kNearZero = 0.000001f;
// The start of a box union: any real box replaces it.
const float kBoxStart = 999999.0f;
// How far a shadow is followed from its caster.
const float kShadowLength = 1000.0f;
const GFXColor kOpaqueWhite(0xFFFFFFFFu);
const GFXColor kOpaqueBlack(0x000000FFu);

// Null comes back both for a null object and for one without camera attributes, so callers test
// the result alone and fall back to a screen size or depth of 0.
const ObjectCameraAttributes* CameraOf(const Object* p)
{
    return p ? static_cast<const ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// Any missing link, whether the object or its shape attributes, ends in null. Callers can
// therefore pass an unchecked object and test only the instance.
GFXMeshInstance* InstanceOf(const Object* p)
{
    const ObjectShapeAttributes* pShape =
        p ? static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape)) : nullptr;
    return pShape ? pShape->GetMeshInstance() : nullptr;
}

bool IsDriver(uint32 eDriver, uint32 a, uint32 b)
{
    return eDriver == a || eDriver == b;
}

// The box is inside out, with its minimum above its maximum. Extending it by a box from 2 to 5
// takes the smaller minimum, 2, and the larger maximum, 5. If nothing is added it stays inside
// out, so users must check that their list had entries.
Box StartBox()
{
    return Box(Vector3(kBoxStart, kBoxStart, kBoxStart), Vector3(-kBoxStart, -kBoxStart, -kBoxStart));
}

// True when the sphere lies wholly behind one of the planes.
bool SphereOutside(const Frustum& f, const Sphere& s)
{
    // Distances count as positive on the inner side of a plane. With radius 2, a centre at
    // distance -2 is rejected and one at -1.9 is kept. A sphere near a corner can pass this test
    // and still be outside, which is why callers follow it with a box test.
    for (uint32 i = 0; i < Frustum::kPlaneCount; i++)
        if (f.aPlanes[i].GetDistance(s.oCenter) <= -s.fRadius) return true;
    return false;
}

// A 0 to 1 value as a byte; not a number counts as 0.
uint8 UnitToByte(float f)
{
    // The negated comparison matters: comparing with not-a-number gives false, so the negation
    // sends it here and it never reaches the integer cast.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    // The cast drops the fraction, so 0.5 becomes 127.5 and then 127.
    return (uint8)(f * 255.0f);
}

float Clamp01(float f)
{
    if (!(f > 0.0f)) return 0.0f;
    return f < 1.0f ? f : 1.0f;
}

const GFXMeshInstance::OverriddenParams* OverrideOf(const GFXMeshInstance* pInstance, uint32 iSubset)
{
    // The overrides are read only when the instance's flag says it has them. Null tells the caller
    // to use the material's values unchanged.
    if (!(pInstance->GetFlags() & GFXMeshInstance::kFlagOverrides)) return nullptr;
    return pInstance->GetOverriddenParams(iSubset);
}

// Pixel formats whose alpha a caster's alpha test can use.
bool IsAlphaTestFormat(uint8 eFormat)
{
    // These values are compared with GFXTexture::iFormat. A caster whose texture format is not
    // listed is drawn without its alpha test, so its shadow has no cut-outs.
    static const uint8 aFormats[] = {3, 5, 7, 9, 12, 13, 20, 21, 26};
    for (uint8 f : aFormats)
        if (f == eFormat) return true;
    return false;
}

// What a device transform save covers.
struct SavedMatrices
{
    Matrix44 mView;
    Matrix44 mViewInverse;
    Matrix44 mProjection;

    // The matrices are copied by value, so later changes on the device do not reach them. Nothing
    // is restored on destruction: each user must call Restore on its way out. The model matrix is
    // not covered.
    explicit SavedMatrices(const GFXDevice* d) : mView(d->mView), mViewInverse(d->mViewInverse), mProjection(d->mProjection)
    {
    }
    void Restore(GFXDevice* d) const
    {
        d->SetViewMatrix(&mView, &mViewInverse);
        d->mProjection = mProjection;
    }
};

// Remembers a target's viewport, which is given in fractions of the target from 0 to 1. The target
// is not owned and must outlive the save. With a null target Restore does nothing.
struct SavedViewport
{
    GFXRenderTarget* pTarget;
    float x, y, w, h;

    explicit SavedViewport(GFXRenderTarget* p)
        : pTarget(p), x(p ? p->GetViewportX() : 0.0f), y(p ? p->GetViewportY() : 0.0f),
          w(p ? p->GetViewportWidth() : 1.0f), h(p ? p->GetViewportHeight() : 1.0f)
    {
    }
    void Restore() const
    {
        if (pTarget) pTarget->SetViewport(x, y, w, h);
    }
};

// The device keeps its sources between draws. The shadow draws set only vertices and indices, so
// colour, tangent and light map sources left by an earlier mesh have to be removed.
void ClearDrawSources(GFXDevice* d)
{
    d->SetColorSource(nullptr);
    d->SetTangentSource(nullptr);
    d->SetLightMapSource(nullptr);
    d->SetLightMap(nullptr);
}

// The pointer is taken by reference and cleared, so releasing the same member twice does no harm.
void ReleaseTexture(GFXTexture*& p)
{
    if (p) p->Release();
    p = nullptr;
}

// Null means there is no resource factory or it made nothing. The caller owns the result and gives
// it back through ReleaseTexture.
GFXTexture* NewTemporaryTexture()
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    return pFactory ? static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
}

} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
RendererShadowManager::ShadowSource::ShadowSource()
    : iKind(0), iMapCount(0), fRange(0.0f), aSplitDistances{0.0f, 0.0f, 0.0f, 0.0f}, fShadowNear(0.0f),
      fShadowFar(0.0f)
{
    // A new record's frustums are all zero planes.
}

RendererShadowManager::RendererShadowManager() : oCastersBox(StartBox()), oReceiversBox(StartBox())
{
    // Cutting a convex polygon by a plane adds at most one corner, so the four-cornered sides
    // clipped in IsShadowInsideFrustum grow by no more than one corner for each frustum plane.
    aClipBufferA.Reserve(32);
    aClipBufferB.Reserve(32);
}

// The buffer and soft-texture clean-up reaches the device through pRenderer, so the renderer must
// still be alive here, or pRenderer must be null.
RendererShadowManager::~RendererShadowManager()
{
    DestroyShadowCasterMaterial();
    DestroyShadowBuffers();
    DestroySoftShadowTextures();
}

bool RendererShadowManager::SetRenderer(Renderer* p)
{
    // A null or unchanged renderer alters nothing. The return value still reports whether the
    // caster material exists.
    if (p && p != pRenderer)
    {
        pRenderer = p;
        CreateShadowCasterMaterial();
        const GFXDevice* d = p->GetDevice();
        // Depth runs 0 to 1 on driver 4, -1 to 1 elsewhere.
        mTextureBias.SetIdentity();
        // Scale and offset of one half turn clip coordinates into texture coordinates: -1 becomes
        // -0.5 + 0.5 = 0, and 1 becomes 0.5 + 0.5 = 1. Elements 12 and 13 hold the translation.
        // Depth gets the same treatment below only where it starts at -1.
        mTextureBias[0] = 0.5f;
        mTextureBias[5] = 0.5f;
        mTextureBias[12] = 0.5f;
        mTextureBias[13] = 0.5f;
        if (!d || d->eDriver != GFXDevice::kDriverD3D)
        {
            mTextureBias[10] = 0.5f;
            mTextureBias[14] = 0.5f;
        }
        fDepthBias = d ? d->fDefaultShadowDepthBias : 0.0f;
    }
    return pCasterMaterial != nullptr;
}

void RendererShadowManager::Enable(bool b)
{
    bEnabled = b;
    // Emptying the lists makes sure that objects gathered before the switch-off are not drawn, or
    // reached through old pointers, once shadows are enabled again.
    if (!b) EmptyLists();
}

// Drops the gathered objects only. Receiver records and the count of prepared sources stay, unlike
// in Reset.
void RendererShadowManager::EmptyLists()
{
    aCasters.RemoveAll(false);
    aReceivers.RemoveAll(false);
    aLights.RemoveAll(false);
}

// Must run before objects are gathered for a pass, because it also drops whatever was already
// added. The records in aSources are kept for reuse; setting the prepared count to 0 is what
// retires them.
void RendererShadowManager::Reset()
{
    aLights.RemoveAll(false);
    aCasters.RemoveAll(false);
    aReceivers.RemoveAll(false);
    oReceiverInfos.RemoveAll(false);
    iPreparedSourceCount = 0;
}

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
namespace
{
// Without a renderer or device the answer is kDriverNone, so the setters below fall back to the
// limits for drivers they do not list.
uint32 DriverOf(const Renderer* p)
{
    const GFXDevice* d = p ? p->GetDevice() : nullptr;
    return d ? d->eDriver : GFXDevice::kDriverNone;
}
} // namespace

// Records a wish only; SetupBestShadowingMethod puts it into effect at the next Draw. A size of 64
// becomes 128, and 2048 becomes 1024 on the two drivers tested. The driver is the one known at the
// time of the call.
void RendererShadowManager::SetShadowMapSize(uint16 n)
{
    if (n < 128) n = 128;
    if (IsDriver(DriverOf(pRenderer), GFXDevice::kDriverD3D, GFXDevice::kDriverPSGL) && n > 1024) n = 1024;
    iWantedMapSize = n;
}

// Keeps the wish from 1 to 4 on two drivers and from 1 to 2 otherwise, so the cast to a byte loses
// nothing. CheckCapabilities may later allow fewer cascades than are wished for here.
void RendererShadowManager::SetShadowCascadeCount(uint16 n)
{
    const uint16 iMax = IsDriver(DriverOf(pRenderer), GFXDevice::kDriverGL, GFXDevice::kDriverPSGL) ? 4 : 2;
    if (n == 0) n = 1;
    if (n > iMax) n = iMax;
    iWantedCascadeCount = (uint8)n;
}

void RendererShadowManager::SetShadowPCFSampleCount(uint16 n)
{
    // Counts snap down to a supported step: 0 to 3 give 0, 4 to 7 give 4, and 8 or more give 8.
    iWantedPCFSampleCount = n > 7 ? 8 : (n >= 4 ? 4 : 0);
}

void RendererShadowManager::SetShadowScreenSpaceBlurPassCount(uint8 n)
{
    iWantedBlurPassCount = n > 8 ? 8 : n;
}

// The value is a right shift of the window width, not a divisor: 1 halves it and 3, the largest
// allowed, leaves an eighth.
void RendererShadowManager::SetShadowScreenSpaceBlurBufferDownScaleU(uint8 n)
{
    iWantedBlurShiftU = n > 3 ? 3 : n;
}

void RendererShadowManager::SetShadowScreenSpaceBlurBufferDownScaleV(uint8 n)
{
    iWantedBlurShiftV = n > 3 ? 3 : n;
}

//------------------------------------------------------------------------------
// Capabilities and method choice
//------------------------------------------------------------------------------
bool RendererShadowManager::CheckCapabilities()
{
    const GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    if (!d || !d->IsInitialized())
    {
        // Without a working device soft shadows are also marked unsupported, so an older answer is
        // not left standing.
        bSoftShadowsSupported = false;
        return false;
    }
    const uint32 e = d->eDriver;
    // The soft textures take the window's size shifted down, which is seldom a power of two, so
    // textures of free size are needed besides offscreen targets, depth rendering and shader
    // programs.
    bSoftShadowsSupported = d->bFramebufferObjects && (d->bTextureNPOT || d->bTextureRectangle) && d->bDepthRender &&
                            d->bUseVertexPrograms && d->bUseFragmentPrograms &&
                            IsDriver(e, GFXDevice::kDriverGL, GFXDevice::kDriverPSGL);
    iMaxPCFSampleCount =
        IsDriver(e, GFXDevice::kDriverGL, GFXDevice::kDriverPSGL) || IsDriver(e, GFXDevice::kDriverGLES2, GFXDevice::kDriverD3D)
            ? 8
            : 0;
    // This limit is applied to the wish, not written into it. On a driver with a limit of 1, a
    // wish for 2 cascades is kept but 1 is used.
    iMaxCascadeCount = IsDriver(e, GFXDevice::kDriverGL, GFXDevice::kDriverPSGL) ? 4 : 1;
    return true;
}

namespace
{
// What a changed setting becomes: the wanted value when below the limit,
// else the limit. False when the value in use stays.
bool TakeWanted(uint32 iInUse, uint32 iWanted, uint32 iLimit, uint32& iNew)
{
    // Equal values end here, before the limit is applied, so a value already in use is kept even
    // if it lies above the limit.
    if (iInUse == iWanted) return false;
    iNew = iWanted < iLimit ? iWanted : iLimit;
    // A wish above the limit must not look like a change at each Draw: with 1024 in use, 2048
    // wanted and a limit of 1024, iNew equals the value in use and nothing is rebuilt. iNew is
    // written even then, so callers read it only after true.
    return iNew != iInUse;
}
} // namespace

// Draw calls this each time, and it compares the wishes with the values in use so that resources
// are remade only after a change. Soft or hard is settled first, then sizes and counts, then the
// resources. False means Draw must not go on.
bool RendererShadowManager::SetupBestShadowingMethod()
{
    if (!CheckCapabilities()) return false;
    const GFXDevice* d = pRenderer->GetDevice();

    // The two kinds of change are noted separately because soft textures and shadow buffers are
    // made by different calls at the end.
    bool bSoftChanged = false;
    bool bBuffersChanged = false;
    if (bSoftShadowsInUse && (!bSoftShadowsSupported || !bSoftShadowsWanted))
    {
        Log::Message(kLogCategory, "Switching to hard shadows");
        bSoftShadowsInUse = false;
        bSoftChanged = true;
    }
    else if (!bSoftShadowsInUse && bSoftShadowsSupported && bSoftShadowsWanted)
    {
        Log::Message(kLogCategory, "Switching to soft shadows");
        bSoftShadowsInUse = true;
        bSoftChanged = true;
    }

    if (bSoftShadowsInUse)
    {
        // The shifts count only while soft shadows are in use. A change also marks the shadow
        // buffers for rebuilding; the soft textures themselves are resized later, by
        // AdjustSoftShadowTextureSize.
        if (iWantedBlurShiftU != iBlurShiftU || iWantedBlurShiftV != iBlurShiftV)
        {
            const uint8 u = iWantedBlurShiftU > 3 ? 3 : iWantedBlurShiftU;
            const uint8 v = iWantedBlurShiftV > 3 ? 3 : iWantedBlurShiftV;
            if (u != iBlurShiftU || v != iBlurShiftV)
            {
                Log::MessageF(kLogCategory, "Switching to %d-%d shadow blur downscale factors", u, v);
                iBlurShiftU = u;
                iBlurShiftV = v;
                bBuffersChanged = true;
            }
        }
        // The blur pass count follows its setting as the shifts do.
        iBlurPassCount = iWantedBlurPassCount;
    }

    uint32 n = 0;
    // More than one wanted cascade caps each buffer at 1024, so a wish for 4096 with 4 cascades
    // gives 1024. The wanted count is read because the count in use is updated only after this
    // step.
    if (TakeWanted(iBufferSize, iWantedMapSize, iWantedCascadeCount > 1 ? 1024u : d->iMaxTextureSize, n))
    {
        Log::MessageF(kLogCategory, "Switching to %dx%d shadow buffers", (int)n, (int)n);
        iBufferSize = (uint16)n;
        bBuffersChanged = true;
    }
    if (TakeWanted(iCascadeCount, iWantedCascadeCount, iMaxCascadeCount, n))
    {
        Log::MessageF(kLogCategory, "Switching to %d shadow cascades", (int)n);
        iCascadeCount = (uint8)n;
        bBuffersChanged = true;
    }
    // The sample count is only handed to the device when receivers are drawn, so changing it does
    // not call for new buffers.
    if (TakeWanted(iPCFSampleCount, iWantedPCFSampleCount, iMaxPCFSampleCount, n))
    {
        Log::MessageF(kLogCategory, "Switching to PCF%d shadows", (int)n);
        iPCFSampleCount = (uint8)n;
    }

    // Buffers a failed set-up left missing are made again: without them
    // the pass would draw into the frame instead.
    const bool bBuffersMissing = iCascadeCount > 0 && !aBufferTextures[0];
    if ((bBuffersChanged || bBuffersMissing) && !SetupShadowBuffers()) return false;
    // Reached only with the buffers in place. Turning soft shadows on creates the textures here
    // and turning them off releases them.
    if (bSoftChanged) return SetupSoftShadowTextures();
    return true;
}

//------------------------------------------------------------------------------
// Shadow buffers
//------------------------------------------------------------------------------
bool RendererShadowManager::CreateShadowBuffer(uint8 iSlot)
{
    GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    if (iSlot >= kMaxMaps || !d || !d->bFramebufferObjects || !d->bDepthRender) return false;
    // Whatever the slot held is released first, so remaking a buffer does not leak the old texture
    // or render object.
    DestroyShadowBuffer(iSlot);
    GFXTexture* t = NewTemporaryTexture();
    if (!t) return false;
    // The texture goes into its slot before it is filled, so that DestroyShadowBuffer can clean up
    // after a failure in either of the next two steps.
    aBufferTextures[iSlot] = t;
    const bool bDone = t->CreateDepth16(iBufferSize, iBufferSize, GFXTexture::kUsageRenderTarget, 2, kOpaqueWhite) &&
                       d->CreateRenderToTextureObject(nullptr, t, &aBufferObjects[iSlot]);
    if (bDone)
        Log::MessageF(kLogCategory, "Created Depth Shadow Texture : %dx%d", iBufferSize, iBufferSize);
    else
        DestroyShadowBuffer(iSlot);
    // A failure above has emptied the slot again, so a texture still in it is the sign of success.
    return aBufferTextures[iSlot] != nullptr;
}

// All or nothing: if one slot fails, the ones made before it are destroyed too. That is why other
// methods can test aBufferTextures[0] to learn whether the whole set exists.
bool RendererShadowManager::CreateShadowBuffers()
{
    for (uint8 i = 0; i < iCascadeCount && i < kMaxMaps; i++)
    {
        if (!CreateShadowBuffer(i))
        {
            DestroyShadowBuffers();
            return false;
        }
    }
    return true;
}

void RendererShadowManager::DestroyShadowBuffer(uint8 iSlot)
{
    if (iSlot >= kMaxMaps) return;
    GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    // The render object refers to the texture, so it goes before the texture is released. An id of
    // 0 stands for no object, and an empty slot passes through unharmed.
    if (aBufferObjects[iSlot] && d) d->DestroyRenderToTextureObject(&aBufferObjects[iSlot]);
    aBufferObjects[iSlot] = 0;
    ReleaseTexture(aBufferTextures[iSlot]);
}

void RendererShadowManager::DestroyShadowBuffers()
{
    for (uint8 i = 0; i < kMaxMaps; i++) DestroyShadowBuffer(i);
}

// The clean-up covers kMaxMaps slots, not just those in use, so going from 4 cascades to 2 leaves
// no buffers behind in slots 2 and 3.
bool RendererShadowManager::SetupShadowBuffers()
{
    DestroyShadowBuffers();
    return CreateShadowBuffers();
}

//------------------------------------------------------------------------------
// Soft-shadow textures
//------------------------------------------------------------------------------
bool RendererShadowManager::CreateSoftShadowTexturesOfSize(uint16 w, uint16 h)
{
    // On failure this method can return with only some of the textures made. Its callers must then
    // call DestroySoftShadowTextures, as both do.
    DestroySoftShadowTextures();
    GFXDevice* d = pRenderer->GetDevice();
    pSoftTextureA = NewTemporaryTexture();
    pSoftTextureB = NewTemporaryTexture();
    pSoftTextureDepth = NewTemporaryTexture();
    if (!pSoftTextureA || !pSoftTextureB || !pSoftTextureDepth) return false;
    const GFXColor cNone(0u);
    // The two colour textures take turns as source and target of the blur. They share one depth
    // buffer, so all three need the same size.
    if (!pSoftTextureA->CreateColor32(w, h, GFXTexture::kUsageRenderTarget, 0, cNone, nullptr, 0, 1) ||
        !pSoftTextureB->CreateColor32(w, h, GFXTexture::kUsageRenderTarget, 0, cNone, nullptr, 0, 1) ||
        !pSoftTextureDepth->CreateDepth24(w, h, GFXTexture::kUsageRenderBuffer, 0, cNone))
        return false;
    const bool bA = d->CreateRenderToTextureObject(pSoftTextureA, pSoftTextureDepth, &iSoftObjectA);
    const bool bB = d->CreateRenderToTextureObject(pSoftTextureB, pSoftTextureDepth, &iSoftObjectB);
    return bA && bB;
}

bool RendererShadowManager::CreateSoftShadowTextures()
{
    GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    GFXRenderTarget* pWindow = d ? d->GetMainRenderTarget() : nullptr;
    if (!bSoftShadowsInUse || !pWindow) return false;
    // True here means that there was nothing to create, not that the textures exist.
    if (!d->bFramebufferObjects || !d->bDepthRender) return true;
    // Half the window is only a starting size. PrepareSoftShadows has it corrected to the blur
    // shifts before the textures are drawn to.
    const uint16 w = pWindow->GetWidth() / 2;
    const uint16 h = pWindow->GetHeight() / 2;
    if (!CreateSoftShadowTexturesOfSize(w, h))
    {
        DestroySoftShadowTextures();
        return false;
    }
    Log::MessageF(kLogCategory, "Created Soft Shadow Textures : %dx%d", w, h);
    return true;
}

// Runs in each soft-shadow pass, so a resized window or a changed blur shift is picked up here.
// False means the textures are missing or could not be remade, and the caller then goes over to
// hard shadows.
bool RendererShadowManager::AdjustSoftShadowTextureSize()
{
    GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    GFXRenderTarget* pWindow = d ? d->GetMainRenderTarget() : nullptr;
    if (!pSoftTextureA || !pSoftTextureB || !pSoftTextureDepth || !pWindow) return false;
    // A window of 1920 by 1080 with shifts 1 and 2 gives 960 by 270.
    const uint16 w = pWindow->GetWidth() >> iBlurShiftU;
    const uint16 h = pWindow->GetHeight() >> iBlurShiftV;
    // Looking at one texture is enough, because the three are created together at the same size.
    if (pSoftTextureA->iWidth == w && pSoftTextureA->iHeight == h) return true;
    if (!CreateSoftShadowTexturesOfSize(w, h))
    {
        DestroySoftShadowTextures();
        return false;
    }
    Log::MessageF(kLogCategory, "Adjusted Soft Shadow Textures : %dx%d", w, h);
    return true;
}

// Brings the textures in line with bSoftShadowsInUse. If any of the three is missing the whole set
// is made again; when soft shadows are off the set is released.
bool RendererShadowManager::SetupSoftShadowTextures()
{
    if (bSoftShadowsInUse)
    {
        if (!pSoftTextureA || !pSoftTextureB || !pSoftTextureDepth) return CreateSoftShadowTextures();
        return true;
    }
    DestroySoftShadowTextures();
    return true;
}

void RendererShadowManager::DestroySoftShadowTextures()
{
    GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    if (d)
    {
        // The render objects go first, since they refer to the textures released below. Ids and
        // pointers end up cleared, so this can be called again on a set that is gone or only
        // partly made.
        if (iSoftObjectA) d->DestroyRenderToTextureObject(&iSoftObjectA);
        if (iSoftObjectB) d->DestroyRenderToTextureObject(&iSoftObjectB);
    }
    iSoftObjectA = iSoftObjectB = 0;
    ReleaseTexture(pSoftTextureA);
    ReleaseTexture(pSoftTextureB);
    ReleaseTexture(pSoftTextureDepth);
}

//------------------------------------------------------------------------------
// Caster material
//------------------------------------------------------------------------------
bool RendererShadowManager::CreateShadowCasterMaterial()
{
    // An existing material is kept, so a change of renderer does not replace it.
    if (pCasterMaterial) return true;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    pCasterMaterial =
        pFactory ? static_cast<GFXMaterial*>(pFactory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
    if (!pCasterMaterial) return false;
    // Only depth is wanted from casters and colour writing is off while they are drawn, so
    // lighting colours are plain black and fog is off.
    pCasterMaterial->cEmissive = pCasterMaterial->cAmbient = kOpaqueBlack;
    pCasterMaterial->cDiffuse = pCasterMaterial->cSpecular = kOpaqueBlack;
    pCasterMaterial->SetUseDepthWrite(true);
    pCasterMaterial->iOpacity = 255;
    pCasterMaterial->SetUseFog(false);
    return true;
}

void RendererShadowManager::DestroyShadowCasterMaterial()
{
    if (pCasterMaterial) pCasterMaterial->Release();
    pCasterMaterial = nullptr;
}

float RendererShadowManager::ComputeSubsetOpacity(const GFXMeshInstance* pInstance, uint32 iSubset,
                                                  const GFXMaterial* pMaterial)
{
    float f = pMaterial->iOpacity / 255.0f;
    const GFXMeshInstance::OverriddenParams* o = OverrideOf(pInstance, iSubset);
    // The blend factor weighs the override against the material. An opaque material with override
    // opacity 0.2 and blend 0.5 gives 0.2 * 0.5 + 1.0 * 0.5 = 0.6. A blend of 0 leaves the
    // material's own value.
    if (o) f = o->fOpacity * o->fOpacityBlend + f * (1.0f - o->fOpacityBlend);
    return f;
}

// One shared material is set up afresh for each caster subset, so every property that differs
// between subsets must be written here or the previous subset's value shows through. The result
// tells whether the alpha test is on; the subset can be drawn either way.
bool RendererShadowManager::SetupShadowCasterMaterial(const GFXMeshInstance* pInstance, uint32 iSubset,
                                                      const GFXMaterial* pMaterial)
{
    if (!pCasterMaterial) return false;
    const GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    const float fTime = d ? d->fTime : 0.0f;
    const uint32 iFlags = pMaterial->GetMaterialFlags();
    const uint32 iFlags2 = pMaterial->GetMaterialFlags2();
    const GFXMeshInstance::OverriddenParams* o = OverrideOf(pInstance, iSubset);

    // An overriding base map wins over the material's texture. The material is asked for its own
    // only when its flags name a source for effect map 0.
    GFXTexture* pTexture = pInstance->GetOverriddenBaseMapTexture(iSubset, fTime);
    const uint32 iEffectSources =
        GFXMaterial::kFlagEffectMap0Texture | GFXMaterial::kFlagEffectMap0TextureClip |
        GFXMaterial::kFlagEffectMap0RenderMap | GFXMaterial::kFlagEffectMap0Movie;
    const uint32 iEffectSources2 = GFXMaterial::kFlag2EffectMap0PixelMap | GFXMaterial::kFlag2EffectMap0Framebuffer;
    if (!pTexture && ((iFlags & iEffectSources) || (iFlags2 & iEffectSources2)))
        pTexture = pMaterial->GetEffectMap0Texture(fTime);
    const uint32 iBlendMode = (iFlags & GFXMaterial::kFlagEffectMap0AlphaModeMask) >> GFXMaterial::kFlagEffectMap0AlphaModeShift;
    // Cut-outs in the shadow need four things at once: a threshold other than 0, a texture, a
    // format from the list above and one of the two lowest alpha modes. Otherwise the subset is
    // drawn solid.
    const bool bAlphaTest =
        pMaterial->iOpacityThreshold != 0 && pTexture && IsAlphaTestFormat(pTexture->iFormat) && iBlendMode <= 1;

    // The threshold is brought to the range 0 to 1 so it can be mixed with the override. A
    // threshold of 51 is 0.2; with an override of 0.6 and a blend of 0.5 the reference becomes 0.3
    // + 0.1 = 0.4.
    float fReference = pMaterial->iOpacityThreshold / 255.0f;
    if (bAlphaTest && o && o->fAlphaRefBlend > 0.0f)
        fReference = o->fAlphaRef * o->fAlphaRefBlend + fReference * (1.0f - o->fAlphaRefBlend);

    GFXMaterial* c = pCasterMaterial;
    c->iOpacityThreshold = UnitToByte(Clamp01(fReference));
    // Follows the source material, so that a surface visible from both sides also casts from both.
    c->SetDoubleSided((iFlags & GFXMaterial::kFlagDoubleSided) != 0);
    c->SetEffectMap0Texture(bAlphaTest ? pTexture : nullptr);
    c->SetTextureEffectType(bAlphaTest ? 1 : 0);
    c->SetTextureFilteringMode(pMaterial->GetTextureFilteringMode());
    const GFXMaterial::TextureMappingModifier* pModifier = pMaterial->GetEffectMap0Modifier();
    if (bAlphaTest && pModifier)
    {
        // The texture mapping is copied so that holes in the shadow line up with those on the
        // visible surface. A modifier is created only the first time; if that fails the subset is
        // drawn without one.
        if (c->GetEffectMap0Modifier() || c->CreateEffectMap0Modifier()) *c->GetEffectMap0Modifier() = *pModifier;
    }
    else if (c->GetEffectMap0Modifier())
    {
        // A modifier left from an earlier subset is made neutral instead of being freed, so the
        // next subset that needs it can use it again.
        c->GetEffectMap0Modifier()->iMappingKind = 0;
        c->GetEffectMap0Modifier()->iAnimatedComponents = 0;
    }
    return bAlphaTest;
}

//------------------------------------------------------------------------------
// Sources
//------------------------------------------------------------------------------
void RendererShadowManager::SetCurrentCamera(Object* p)
{
    pCamera = p;
    const ObjectCameraAttributes* c = CameraOf(p);
    // The frustum is copied, so culling works on the state at this moment. An object without
    // camera attributes leaves the earlier frustum in place.
    if (c) oCameraFrustum = c->GetFrustum();
    if (p)
    {
        vCameraPosition = p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        vCameraDirection = p->GetTransform().GetDirection(Transform::kSpaceGlobal);
    }
}

// Writes the values that come straight from the light. Records in aSources are reused, so old
// values must be overwritten here. False means the object has no light attributes and the record
// is untouched.
bool RendererShadowManager::FillSource(ShadowSource& o, const Object* pLight, uint8 iKind) const
{
    const ObjectLightAttributes* pAttributes =
        static_cast<const ObjectLightAttributes*>(pLight->GetAttributes(Object::kTypeLight));
    if (!pAttributes) return false;
    const ObjectCameraAttributes* c = CameraOf(pCamera);
    const Matrix44 mView = c ? c->GetViewMatrix() : Matrix44();
    const Transform& t = pLight->GetTransform();
    o.iKind = iKind;
    o.iMapCount = 1;
    o.fRange = pAttributes->GetRange();
    o.vPosition = t.GetTranslation(Transform::kSpaceGlobal);
    // The position is transformed with the view's translation, the direction further down without
    // it, since moving the camera must not turn a direction. DrawShadowReceiver hands these
    // view-space values to the device.
    o.vViewSpacePosition = mView.TransformVector34(o.vPosition);
    o.qRotation = t.GetRotation(Transform::kSpaceGlobal);
    o.vDirection = t.GetDirection(Transform::kSpaceGlobal);
    o.vViewSpaceDirection = mView.TransformVector33(o.vDirection).GetNormalized();
    return true;
}

// Turns the gathered lights into prepared sources, packed at the front of aSources, and then
// matches them with receivers. It needs the current camera to be set. False means there is no
// source, no visible receiver or no memory.
bool RendererShadowManager::PrepareShadowSources()
{
    const uint32 iLights = aLights.GetCount();
    // A point light can need six records, one per face, so 3 lights call for 18. The product is
    // formed in 64 bits so that it cannot wrap. All growth happens before the loop, which holds
    // references into the array.
    if ((uint64)aSources.GetCount() < 6ull * iLights)
    {
        if (6ull * iLights > 0xFFFFFFFFull || aSources.AddEmpty(6 * iLights) < 0) return false;
    }
    iPreparedSourceCount = 0;
    const uint32 eDriver = DriverOf(pRenderer);
    for (uint32 i = 0; i < iLights; i++)
    {
        const Object* pLight = aLights[i];
        const ObjectLightAttributes* pAttributes =
            pLight ? static_cast<const ObjectLightAttributes*>(pLight->GetAttributes(Object::kTypeLight)) : nullptr;
        if (!pAttributes) continue;
        // Only point and directional lights lead to a source; a light of another type passes
        // through without one.
        if (pAttributes->GetType() == GFXLight::kTypePoint)
        {
            if (!IsDriver(eDriver, GFXDevice::kDriverGL, GFXDevice::kDriverPSGL)) continue;
            const Transform& t = pLight->GetTransform();
            Vector3 d = t.GetDirection(Transform::kSpaceGlobal);
            Quaternion R = t.GetRotation(Transform::kSpaceGlobal);
            for (uint32 f = 0; f < 6; f++)
            {
                // Faces 0 to 3 turn a quarter about Y each; 4 and 5 turn
                // from there about X.
                Quaternion S;
                if (f >= 1 && f <= 3) S.SetAngles(0.0f, Math::kPi / 2.0f, 0.0f);
                else if (f == 4) S.SetAngles(Math::kPi / 2.0f, 0.0f, 0.0f);
                else if (f == 5) S.SetAngles(Math::kPi, 0.0f, 0.0f);
                // Direction and rotation carry over from face to face, so both are turned before
                // PSM_Prepare can reject the face. Face 5 makes a half turn from face 4 and so
                // looks the opposite way.
                d = S.TransformVector(d);
                R = S * R;
                const uint32 n = iPreparedSourceCount;
                ShadowSource& o = aSources[n];
                // This writes the light's own direction and rotation, so the face's values have to
                // be set after it and before PSM_Prepare reads the record.
                FillSource(o, pLight, ShadowSource::kKindPointFace);
                o.vDirection = d;
                o.qRotation = R;
                // The count moves on only when the face is accepted. A rejected face leaves its
                // record to be overwritten by the next one, which keeps the accepted ones without
                // gaps.
                if (PSM_Prepare(n)) iPreparedSourceCount++;
            }
        }
        else if (pAttributes->GetType() == GFXLight::kTypeDirectional)
        {
            const uint32 n = iPreparedSourceCount;
            FillSource(aSources[n], pLight, ShadowSource::kKindDirectional);
            if (CSM_Prepare(n)) iPreparedSourceCount++;
        }
    }
    if (iPreparedSourceCount == 0) return false;
    return BuildShadowReceiversRenderInfos();
}

// Picks the casters for one source, leaving out objects that look too small and those whose shadow
// cannot reach the view. False means the source has nothing to cast.
bool RendererShadowManager::BuildShadowCasterList(uint32 iSource)
{
    ShadowSource& s = aSources[iSource];
    s.aCasters.RemoveAll(false);
    const ObjectCameraAttributes* c = CameraOf(pCamera);
    for (uint32 i = 0; i < aCasters.GetCount(); i++)
    {
        Object* p = aCasters[i];
        // Without a camera the size is 0, and the comparison below is strict, so a minimum of 0
        // then admits no caster.
        const float fSize = c ? c->ComputeScreenSize(p) : 0.0f;
        if (fSize > fCasterMinScreenSize && IsShadowInsideFrustum(iSource, p)) s.aCasters.Add(p);
    }
    return s.aCasters.GetCount() > 0;
}

// Asks whether the object or its shadow may be seen, so an object outside the view can still
// count. Cheap tests come first; the shadow volume is built only when they do not settle it.
bool RendererShadowManager::IsShadowInsideFrustum(uint32 iSource, const Object* pObject)
{
    const ShadowSource& s = aSources[iSource];
    const Box& b = pObject->GetBoundingBox();
    const Vector3 vCenter = b.GetCenter();
    bool bCenterInside = true;
    for (uint32 i = 0; i < Frustum::kPlaneCount && bCenterInside; i++)
        bCenterInside = oCameraFrustum.aPlanes[i].GetDistance(vCenter) >= 0.0f;
    // A large box can surround the camera while its centre lies behind it, so the camera's
    // position is tested as well.
    if (bCenterInside || b.IsInside(vCameraPosition)) return true;

    if (s.iKind == ShadowSource::kKindDirectional)
    {
        const Sphere& oSphere = pObject->GetBoundingSphere();
        // A directional shadow is the bounding sphere swept along the light. A sphere of radius 2
        // at the origin under a light pointing straight down gives a capsule of radius 2 from the
        // origin to 1000 units below it.
        const Capsule oCapsule(oSphere.oCenter, oSphere.oCenter + s.vDirection * kShadowLength, oSphere.fRadius);
        return oCameraFrustum.IntersectFast(oCapsule);
    }
    if (s.iKind != ShadowSource::kKindPointFace) return false;

    // The shadow volume's sides: each box edge pushed away from the light.
    auto Extrude = [&s](const Vector3& p) { return p + (p - s.vPosition).SetLength(kShadowLength); };
    // Bits 0, 1 and 2 of the index choose the maximum in x, y and z. Corner 5, binary 101, has the
    // largest x and z and the smallest y.
    Vector3 aCorners[8];
    for (uint32 i = 0; i < 8; i++)
        aCorners[i] = Vector3((i & 1) ? b.oMax.x : b.oMin.x, (i & 2) ? b.oMax.y : b.oMin.y,
                              (i & 4) ? b.oMax.z : b.oMin.z);
    for (uint32 i = 0; i < 8; i++)
    {
        for (uint32 k = 1; k < 8; k <<= 1)
        {
            // Two corners share an edge when their indices differ in one bit. Starting only from
            // the end where that bit is clear visits each of the 12 edges once, for example 1 to 3
            // but not 3 to 1.
            if (i & k) continue;
            const Vector3& A = aCorners[i];
            const Vector3& B = aCorners[i | k];
            aClipPolygon.RemoveAll(false);
            // The corners go round the side in order: near A, far A, far B, near B. Another order
            // could make the polygon cross itself, and the clipper would be given a wrong shape.
            aClipPolygon.Add(A);
            aClipPolygon.Add(Extrude(A));
            aClipPolygon.Add(Extrude(B));
            aClipPolygon.Add(B);
            const Array<Vector3>* pIn = &aClipPolygon;
            Array<Vector3>* pOut = &aClipBufferA;
            bool bSurvives = true;
            for (uint32 j = 0; j < Frustum::kPlaneCount && bSurvives; j++)
            {
                // Each plane cuts what the previous one left. Input and output swap between the
                // two buffers, so a polygon is never written over while it is being read.
                bSurvives = Clipper::ClipPolygon(oCameraFrustum.aPlanes[j], *pIn, *pOut);
                pIn = pOut;
                pOut = pOut == &aClipBufferA ? &aClipBufferB : &aClipBufferA;
            }
            // Something left after all the planes lies inside the view, so one surviving side is
            // enough.
            if (bSurvives) return true;
        }
    }
    return false;
}

// The box is one member shared by all sources, so it holds only until the next call. With no
// casters it stays inside out and the result is false.
bool RendererShadowManager::ComputeShadowCastersBoundingBox(uint32 iSource)
{
    const ShadowSource& s = aSources[iSource];
    oCastersBox = StartBox();
    for (uint32 i = 0; i < s.aCasters.GetCount(); i++) oCastersBox.Extend(s.aCasters[i]->GetBoundingBox());
    return s.aCasters.GetCount() > 0;
}

// Covers all gathered receivers whatever the source. Draw calls it before the sources are
// prepared.
bool RendererShadowManager::ComputeShadowReceiversBoundingBox()
{
    oReceiversBox = StartBox();
    for (uint32 i = 0; i < aReceivers.GetCount(); i++) oReceiversBox.Extend(aReceivers[i]->GetBoundingBox());
    return aReceivers.GetCount() > 0;
}

void RendererShadowManager::ComputeViewFrustumBoundingBox(uint32 iSource, uint32 iCascade)
{
    ShadowSource& s = aSources[iSource];
    Box& b = s.aSliceBoxes[iCascade];
    // Starting from corner 0 avoids the inside-out start box. The eight slice corners must have
    // been filled in before this.
    b = Box(s.aSliceCorners[iCascade][0], s.aSliceCorners[iCascade][0]);
    for (uint32 i = 1; i < 8; i++) b.Extend(s.aSliceCorners[iCascade][i]);
}

// Builds one shared table of receiver subsets and, for each source, the list of keys it reaches. A
// subset lit by two sources gets the same key and the same contents both times.
bool RendererShadowManager::BuildShadowReceiversRenderInfos()
{
    oReceiverInfos.RemoveAll(false);
    const ObjectCameraAttributes* c = CameraOf(pCamera);
    for (uint32 i = 0; i < iPreparedSourceCount; i++)
    {
        ShadowSource& s = aSources[i];
        s.aReceiverKeys.RemoveAll(false);
        // A directional source reaches whatever lies in its shadowed range, while a point-light
        // face reaches only what its single light frustum holds.
        const Frustum& f = s.iKind == ShadowSource::kKindDirectional ? s.oShadowedRangeFrustum : s.aLightFrustums[0];
        for (uint32 j = 0; j < aReceivers.GetCount(); j++)
        {
            Object* p = aReceivers[j];
            if (SphereOutside(f, p->GetBoundingSphere()) || !f.IntersectFast(p->GetBoundingBox())) continue;
            GFXMeshInstance* pInstance = InstanceOf(p);
            const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
            if (!pMesh) continue;
            // A key holds 16 bits of each index: a larger one would take
            // the place of another receiver's subset.
            if (j > kMaxKeyIndex)
            {
                Log::ErrorF(kLogCategory, "Shadow receiver %u not drawn: at most %u receivers are keyed", j,
                            kMaxKeyIndex + 1);
                continue;
            }
            // Kept in the record so that drawing can later choose an index buffer for this size
            // without the camera.
            const float fScreenSize = c ? c->ComputeScreenSize(p) : 0.0f;
            for (uint32 l = 0; l < pMesh->GetSubsetCount(); l++)
            {
                const GFXMaterial* pMaterial = pInstance->GetMaterial(l);
                if (!pRenderer->IsInFrustum(pMesh->GetSubsetAt(l), p->GetTransform()) || !pMaterial) continue;
                const uint32 iFlags = pMaterial->GetMaterialFlags();
                // The subset must accept shadows and be visible. The negated comparison also drops
                // an opacity that is not a number. While there are no shadow buffers, subsets that
                // cast are left out as well.
                if (!(iFlags & GFXMaterial::kFlagDynLightingShadowReceiver) ||
                    !(ComputeSubsetOpacity(pInstance, l, pMaterial) >= kNearZero) ||
                    (!aBufferTextures[0] && (iFlags & GFXMaterial::kFlagDynLightingShadowCaster)))
                    continue;
                if (l > kMaxKeyIndex)
                {
                    Log::ErrorF(kLogCategory, "Shadow receiver %u: subsets from %u on not drawn", j, l);
                    // The subsets that follow have still larger indices, so the loop can end here.
                    // An oversized receiver index skips just that object.
                    break;
                }
                // The receiver index fills the upper 16 bits and the subset index the lower 16:
                // receiver 3, subset 2 gives 3 * 65536 + 2 = 196610.
                const uint32 iKey = (j << 16) | l;
                RenderInfo r = {};
                r.pObject = p;
                r.pRenderable = pInstance;
                r.iSubsetIndex = l;
                r.fScreenSize = fScreenSize;
                oReceiverInfos.Add(iKey, r);
                s.aReceiverKeys.Add(iKey);
            }
        }
    }
    return oReceiverInfos.GetCount() > 0;
}

//------------------------------------------------------------------------------
// The shadow pass
//------------------------------------------------------------------------------
bool RendererShadowManager::Draw(Object* pCameraObject)
{
    GFXDevice* d = pRenderer ? pRenderer->GetDevice() : nullptr;
    // These tests come before any device state is touched, so giving up here needs no restoring.
    if (!bEnabled || !d || !d->bRenderToTexture || !d->bDepthRender || aCasters.IsEmpty() ||
        aReceivers.IsEmpty() || aLights.IsEmpty())
        return false;
    // The camera comes first, because preparing the sources and culling the casters both read the
    // values stored by this call.
    SetCurrentCamera(pCameraObject);
    if (!SetupBestShadowingMethod()) return false;

    // Everything from here on runs through to the Restore calls at the end. A return added in
    // between would leave the frame with a light's matrices or viewport.
    const SavedMatrices oMatrices(d);
    const SavedViewport oViewport(d->GetMainRenderTarget());
    bool bResult = false;
    const ObjectCameraAttributes* c = CameraOf(pCameraObject);
    const Scene* pScene = pRenderer->GetCurrentScene();
    // The order counts: the receivers' box is computed first, then the sources are filled, and
    // only then is the light list built. The first step that fails ends the pass without drawing.
    if (ComputeShadowReceiversBoundingBox() && PrepareShadowSources() && BuildShadowLightList())
    {
        const float fNear = c ? c->fNear : 0.0f;
        const float fFar = c ? c->fFar : 0.0f;
        // Receivers far away lose their shadow as they would in fog.
        GFXDevice::FogParameters& oFog = d->oFog;
        float fDensity = pScene && (pScene->GetFogFlags() & 0x01) ? pScene->GetFogDensity() : 0.001f;
        // Written as a negation so that a density that is not a number is also replaced by the
        // minimum.
        if (!(fDensity >= 0.001f)) fDensity = 0.001f;
        oFog.fStart = fNear;
        oFog.fEnd = fFar;
        oFog.fDensity = fDensity;
        oFog.cColor = kOpaqueWhite;
        d->bFog = true;
        oFog.bDistanceFog = true;
        oFog.bHeightFog = false;
        d->RemoveAllLights();
        if (pScene) d->cShadowColor = pScene->GetShadowAmbientColor();

        // Has to come before the sources are drawn, as it clears the alpha channel in which soft
        // shadows collect. It may also switch this pass to hard shadows.
        PrepareSoftShadows();
        bResult = true;
        for (uint32 i = 0; i < iPreparedSourceCount; i++)
        {
            const bool b = aSources[i].iKind == ShadowSource::kKindPointFace ? PSM_Draw(i) : CSM_Draw(i);
            // The source has already been drawn when the results are combined, so one failure does
            // not stop the sources after it.
            bResult = b && bResult;
        }
        // The call stands on the left so that it runs even when a source has failed.
        bResult = ApplySoftShadows(fNear, fFar) && bResult;

        // The fog was changed for the shadow draws, so the camera's range and the scene's own
        // density and colour are put back for the drawing that follows.
        oFog.fStart = fNear;
        oFog.fEnd = fFar;
        if (pScene)
        {
            oFog.fDensity = pScene->GetFogDensity();
            oFog.cColor = pScene->GetFogColor();
        }
    }
    oMatrices.Restore(d);
    oViewport.Restore();
    return bResult;
}

// Fills one shadow buffer with the depth of a source's casters as seen from the light. Buffers
// belong to map slots, not to sources, so the next source using the slot overwrites the contents.
bool RendererShadowManager::DrawShadowCasters(uint32 iSource, uint32 iMap)
{
    GFXDevice* d = pRenderer->GetDevice();
    ShadowSource& s = aSources[iSource];
    GFXRenderTarget* pTarget = d->GetMainRenderTarget();
    const SavedMatrices oMatrices(d);
    const SavedViewport oViewport(pTarget);

    // If the offscreen target cannot be used, the casters are drawn into a corner of the main
    // target and copied from there. The steps below test this flag to tell the two ways apart.
    bRenderToTexture = d->bFramebufferObjects && d->EnableRenderToTexture(aBufferObjects[iMap]);
    if (pTarget)
    {
        if (bRenderToTexture) pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
        else
        {
            // The viewport is given in fractions, so a 1024 buffer on a target 2048 wide takes 0.5
            // of its width. A buffer larger than the target is limited to 1.
            const float W = pTarget->GetWidth(), H = pTarget->GetHeight();
            pTarget->SetViewport(0.0f, 0.0f, W > 0.0f ? Clamp01(iBufferSize / W) : 0.0f,
                                 H > 0.0f ? Clamp01(iBufferSize / H) : 0.0f);
        }
    }
    d->Clear(false, true, true, true, kOpaqueWhite, true, true, true, true);
    d->SetColorBufferAcces(false);
    d->SetDepthBufferAcces(true, true);
    d->SetViewMatrix(&s.aLightViewMatrices[iMap], nullptr);
    d->mProjection = s.aLightProjectionMatrices[iMap];
    // Set once for all casters. SetupShadowCasterMaterial then changes this same material before
    // each subset.
    d->SetMaterial(pCasterMaterial);
    d->ResetMaterialOverrides();

    bool bResult = true;
    // The flip applies only while casters are drawn and is switched off right after them, so it
    // does not reach the frame's own drawing.
    d->bFlipY = d->bRenderToTextureFlipped;
    // The draw call stands before the earlier result, so the remaining casters are still drawn
    // after a failure.
    for (uint32 i = 0; i < s.aCasters.GetCount(); i++) bResult = DrawShadowCaster(iSource, iMap, s.aCasters[i]) && bResult;
    d->bFlipY = false;

    if (bRenderToTexture) d->DisableRenderToTexture();
    else if (pTarget)
        pTarget->CopyToTexture(aBufferTextures[iMap]);
    oViewport.Restore();
    // Without an offscreen target the casters' depth has been written into the frame itself and
    // must be cleared away once it has been copied.
    if (!bRenderToTexture) d->Clear(true, true, true, false, d->cClearColor, true, true, true, true);
    // The frame's own drawing goes on with every channel written.
    d->SetColorBufferAcces(true);
    d->SetMaterial(nullptr);
    oMatrices.Restore(d);
    return bResult;
}

bool RendererShadowManager::DrawShadowCaster(uint32 iSource, uint32 iMap, Object* pObject)
{
    GFXDevice* d = pRenderer->GetDevice();
    const Frustum& f = aSources[iSource].aLightFrustums[iMap];
    // A caster outside this map's light frustum counts as success, since there was nothing to
    // draw.
    if (SphereOutside(f, pObject->GetBoundingSphere()) || !f.IntersectFast(pObject->GetBoundingBox())) return true;

    const Transform& t = pObject->GetTransform();
    d->SetModelMatrix(&t.GetGlobalMatrix(), &t.GetInverseGlobalMatrix());
    const ObjectCameraAttributes* c = CameraOf(pCamera);
    // The size is measured from the viewer's camera, not from the light, and is used to choose the
    // index buffer below.
    const float fScreenSize = c ? c->ComputeScreenSize(pObject) : 0.0f;
    GFXMeshInstance* pInstance = InstanceOf(pObject);
    GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    if (!pMesh) return true;

    const float fDepthBiasKind = aSources[iSource].iKind == ShadowSource::kKindPointFace ? -1.0f : -2.0f;
    for (uint32 j = 0; j < pMesh->GetSubsetCount(); j++)
    {
        const GFXMaterial* pMaterial = pInstance->GetMaterial(j);
        if (!pMaterial || !(pMaterial->GetMaterialFlags() & GFXMaterial::kFlagDynLightingShadowCaster)) continue;
        if (!(ComputeSubsetOpacity(pInstance, j, pMaterial) > kNearZero)) continue;
        SetupShadowCasterMaterial(pInstance, j, pMaterial);
        GFXMeshSubset* pSubset = pMesh->GetSubsetAt(j);
        if (!pSubset->CanBeDrawn()) continue;
        pRenderer->SetupSkinning(pMesh, pInstance, pSubset);
        d->ePrimitiveType = pSubset->GetPrimitiveType();
        d->SetVertexSource(pSubset->GetVB());
        d->SetIndexSource(pInstance->ChooseIB(j, fScreenSize));
        ClearDrawSources(d);
        d->Draw(false, false, GFXDevice::kDrawPassAll, pInstance->iOpacity / 255.0f, fDepthBiasKind, 1.0f);
        // The shared material lets go of this subset's texture after the draw, so it does not go
        // on pointing at a texture that belongs to the caster.
        pCasterMaterial->SetEffectMap0Texture(nullptr);
    }
    return true;
}

// Draws the shadow of one source onto its receivers. The buffers are shared, so they must still
// hold this source's maps when this is called.
bool RendererShadowManager::DrawShadowReceivers(uint32 iSource)
{
    const ShadowSource& s = aSources[iSource];
    if (s.aReceiverKeys.IsEmpty()) return true;
    GFXDevice* d = pRenderer->GetDevice();
    const uint8 iMaps = s.iMapCount < kMaxMaps ? s.iMapCount : (uint8)kMaxMaps;
    for (uint8 i = 0; i < iMaps; i++)
    {
        d->SetShadowDepthTexture(i, aBufferTextures[i]);
        d->aShadowSplitDistances[i] = s.aSplitDistances[i];
    }
    // Slots this source does not use are emptied, so a map bound earlier is not sampled by
    // mistake.
    for (uint8 i = iMaps; i < kMaxMaps; i++) d->SetShadowDepthTexture(i, nullptr);

    d->fShadowFadeEnd = fMaxDistance;
    d->fShadowFadeStart = fFadeDistance;
    d->iShadowSampleCount = iPCFSampleCount;
    d->bShadowNormalAttenuation = bNormalAttenuation;
    d->SetMaterial(nullptr);
    ClearDrawSources(d);

    if (d->DrawShadowBegin(bSoftShadowsInUse))
    {
        const bool bColor = !bSoftShadowsInUse;
        // Hard shadows go straight into the frame's colour. Soft shadows write only alpha, which
        // ApplySoftShadows later blurs and applies.
        d->SetColorBufferAcces(bColor, bColor, bColor, true);
        d->SetDepthBufferAcces(true, false);
        for (uint32 i = 0; i < s.aReceiverKeys.GetCount(); i++) DrawShadowReceiver(iSource, s.aReceiverKeys[i], false, false);
        d->DrawShadowEnd();
        d->SetColorBufferAcces(true);
        d->SetDepthBufferAcces(true, true);
    }
    // The buffers are unbound because the next source may render into them, and a texture must not
    // be sampled while it is the render target.
    for (uint8 i = 0; i < kMaxMaps; i++)
    {
        d->SetShadowColorTexture(i, nullptr);
        d->SetShadowDepthTexture(i, nullptr);
    }
    return true;
}

// The key must come from the source's list built in this pass. A key without a record, or a subset
// that cannot be drawn, gives false. The two unnamed arguments have no effect.
bool RendererShadowManager::DrawShadowReceiver(uint32 iSource, uint32 iKey, bool, bool)
{
    const RenderInfo* pInfo = oReceiverInfos.Get(iKey);
    if (!pInfo) return false;
    GFXDevice* d = pRenderer->GetDevice();
    const ShadowSource& s = aSources[iSource];
    const Matrix44& mWorld = pInfo->pObject->GetTransform().GetGlobalMatrix();
    d->SetModelMatrix(&mWorld, &pInfo->pObject->GetTransform().GetInverseGlobalMatrix());
    // The product is applied from right to left: the model's point goes to world space and from
    // there to shadow texture space. The device takes the matrix transposed.
    for (uint32 i = 0; i < s.iMapCount && i < kMaxMaps; i++)
        d->aShadowMatrices[i] = (s.aShadowTextureMatrices[i] * mWorld).GetTransposed();

    const GFXMeshInstance* pInstance = static_cast<const GFXMeshInstance*>(pInfo->pRenderable);
    const GFXMesh* pMesh = pInstance->GetMesh();
    GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(pInfo->iSubsetIndex) : nullptr;
    if (!pSubset || !pSubset->CanBeDrawn()) return false;
    pRenderer->SetupSkinning(pMesh, pInstance, pSubset);
    d->ePrimitiveType = pSubset->GetPrimitiveType();
    d->SetVertexSource(pSubset->GetVB());
    d->SetIndexSource(pInstance->ChooseIB(pInfo->iSubsetIndex, pInfo->fScreenSize));
    // A point light needs its position and range, a directional light only a direction. The unused
    // pointer is null, and -1 stands in place of a range.
    if (s.iKind == ShadowSource::kKindPointFace)
        d->DrawShadow(false, &s.vViewSpacePosition, nullptr, s.fRange, fDepthBias);
    else
        d->DrawShadow(false, nullptr, &s.vViewSpaceDirection, -1.0f, fDepthBias);
    return true;
}

bool RendererShadowManager::PrepareSoftShadows()
{
    if (!bSoftShadowsInUse) return true;
    if (!AdjustSoftShadowTextureSize())
    {
        // A pass without soft textures carries on with hard shadows. If soft shadows are still
        // wanted and supported, SetupBestShadowingMethod switches them on again at the next Draw
        // and so retries the textures.
        bSoftShadowsInUse = false;
        return true;
    }
    GFXDevice* d = pRenderer->GetDevice();
    if (d->eDriver == GFXDevice::kDriverD3D)
    {
        // On this driver alpha is reset by drawing a replacing colour with the other three
        // channels masked off, so the frame's picture survives.
        d->SetColorBufferAcces(false, false, false, true);
        if (d->DrawSfxBegin())
        {
            d->DrawSfxColor(GFXColor(0u), GFXDevice::kSfxBlendReplace, 1.0f);
            d->DrawSfxEnd();
        }
        d->SetColorBufferAcces(true);
    }
    else
        d->Clear(true, false, false, false, GFXColor(0xFFFFFF00u), false, false, false, true);
    return true;
}

// Takes the shadow alpha gathered in the frame, blurs it offscreen and applies it to the frame. It
// belongs after all sources have been drawn. The two unnamed arguments are not used.
bool RendererShadowManager::ApplySoftShadows(float, float)
{
    if (!bSoftShadowsInUse) return true;
    GFXDevice* d = pRenderer->GetDevice();
    const SavedMatrices oMatrices(d);
    GFXRenderTarget* pTarget = d->GetMainRenderTarget();
    GFXTexture* pCopy = pTarget ? pTarget->GetFSFXColorCopyTexture(true) : nullptr;
    if (pCopy && d->EnableRenderToTexture(iSoftObjectA))
    {
        if (d->DrawSfxBegin())
        {
            // Moves the shadow values from the alpha of the frame's copy into texture A, where the
            // blur starts.
            d->DrawSfxAlphaReplicate(pCopy);
            d->DrawSfxEnd();
        }
        d->DisableRenderToTexture();
    }
    // Each blur step draws inside its own target and effect bracket.
    auto Blur = [d](uint32 iTarget, GFXTexture* pSource, bool bU)
    {
        // A target that cannot be enabled skips the step, so nothing is drawn into the frame by
        // accident.
        if (!d->EnableRenderToTexture(iTarget)) return;
        if (d->DrawSfxBegin())
        {
            if (bU) d->DrawSfxShadowBlurU(pSource, GFXDevice::kSfxBlendReplace, 1.0f, nullptr, 0.0f, 0.0f, 0.0f);
            else d->DrawSfxShadowBlurV(pSource, GFXDevice::kSfxBlendReplace, 1.0f, nullptr, 0.0f, 0.0f, 0.0f);
            d->DrawSfxEnd();
        }
        d->DisableRenderToTexture();
    };
    // Each pass blurs A into B along U and then B into A along V, so the result is back in A
    // whatever the count. With 0 passes A holds the unblurred shadow.
    for (uint32 i = 0; i < iBlurPassCount; i++)
    {
        Blur(iSoftObjectB, pSoftTextureA, true);
        Blur(iSoftObjectA, pSoftTextureB, false);
    }
    // Where the device asks for it, the frame's colour is put back from the copy after the
    // offscreen work, and this has to happen before the shadows are applied on top.
    if (d->bSaveColorAroundOffscreen && pTarget) pTarget->RestoreFramebufferColorFromCopyTexture();
    if (d->DrawSfxBegin())
    {
        d->DrawSfxApplySoftShadows(pSoftTextureA);
        d->DrawSfxEnd();
    }
    oMatrices.Restore(d);
    return true;
}

//------------------------------------------------------------------------------
// The renderer's shadow preparation for a camera pass
//------------------------------------------------------------------------------
bool Renderer::PrepareShadows(Object* pCamera)
{
    if (!pShadowManager || !pShadowManager->IsEnabled()) return true;
    // Clears what the previous camera pass gathered before anything is added for this one.
    pShadowManager->Reset();
    if (!pCurrentScene) return true;
    // The scene's limits are copied for each pass, so changes to the scene take effect without a
    // separate call.
    pShadowManager->SetShadowCasterMinScreenSize(pCurrentScene->GetShadowCasterMinScreenSize());
    pShadowManager->SetShadowMaxDistance(pCurrentScene->GetDynamicShadowsMaxDistance());
    pShadowManager->SetShadowFadeDistance(pCurrentScene->GetDynamicShadowsFadeDistance());

    // The terrain's chunks seen this frame cast and receive as its flags say.
    const Terrain* pTerrain = pCurrentScene->GetTerrain();
    if (!pTerrain || !pCamera) return true;
    const uint32 iCameraSector = FindCameraSector(pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal));
    const bool bReceive = (pTerrain->GetFlags() & Terrain::kFlagReceiveDynamicShadows) != 0;
    const bool bCast = (pTerrain->GetFlags() & Terrain::kFlagCastDynamicShadows) != 0;
    if (!bReceive && !bCast) return true;
    // The list names chunks by index, so each entry is looked up in the terrain. Chunks without an
    // object or mesh are skipped.
    const auto& aSeen = pTerrain->GetSortedChunks();
    for (uint32 i = 0; i < aSeen.GetCount(); i++)
    {
        const TerrainChunk* pChunk = pTerrain->GetChunkAt(aSeen[i].iChunk);
        Object* pObject = pChunk ? pChunk->GetObject() : nullptr;
        const GFXMeshInstance* pInstance = InstanceOf(pObject);
        if (!pInstance || !pInstance->GetMesh()) continue;
        if (bReceive && PassesPVSTest(pObject, iCameraSector) && IsInFrustum(pObject))
            pShadowManager->AddShadowReceiver(pObject);
        // Casters are added without the visibility tests used for receivers, because a chunk
        // outside the view can still throw its shadow into it. BuildShadowCasterList does the
        // finer selection for each source.
        if (bCast) pShadowManager->AddShadowCaster(pObject);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
