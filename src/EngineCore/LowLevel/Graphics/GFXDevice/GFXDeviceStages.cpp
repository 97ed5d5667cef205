//------------------------------------------------------------------------------
// Graphics device: texture stages. Each loader picks the texture of one map
// (an overridden map first, then the material's, else the dummy texture),
// binds it to a stage of the current context, and requests the stage's
// addressing, filters and coordinate source from the material's modes.
//
// Sections: filtering and addressing; map-source resolution;
// the map loaders; the fixed textures.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

typedef GFXDeviceContext C;

// The kinds of an overridden map, as its setter records them.
enum : uint8
{
    kOverrideTexture = 1,
    kOverrideTextureClip = 2,
    kOverrideRenderMap = 3,
    kOverrideMovie = 4,
    kOverridePixelMap = 5,
};

// The four maps a material can have, and what differs between their loaders.
enum class Map
{
    Base,
    Effect,
    Normal,
    Specular
};

void SetStageFloat(C* pContext, uint32 iStage, uint32 k, float f)
{
    pContext->SetStageState(iStage, k, f);
}

// Binds the texture's hardware name (0 for none); the power-of-two flag is
// copied only when the name changes, as the context records it.
void BindTexture(C* pContext, uint32 iStage, const GFXTexture* pTexture)
{
    pContext->SetStageTexture(iStage, pTexture ? pTexture->iHandle : 0, pTexture ? pTexture->IsPowerOfTwo() : false);
}

// The resource when its type is the one the kind names: an override recorded
// with a kind that does not match its resource is no override at all.
Resource* OverrideOfType(Resource* p, Resource::Type eType)
{
    return p && p->GetType() == eType ? p : nullptr;
}

} // namespace

//------------------------------------------------------------------------------
// Filtering and addressing
//------------------------------------------------------------------------------
void GFXDevice::SetupTextureFilteringAndAddressing(const GFXMaterial* pMat, uint32 iStage, bool bNoMip,
                                                   bool bForceClamp)
{
    C* pContext = C::GetCurrent();
    if (!pContext || !pMat) return;

    uint32 eAddress = 0;
    switch (pMat->GetTextureAddressingMode())
    {
    case GFXMaterial::kTextureAddressingModeWrap:
        eAddress = bForceClamp ? kAddressClamp : kAddressWrap;
        break;
    case GFXMaterial::kTextureAddressingModeClamp:
        eAddress = kAddressClamp;
        break;
    case GFXMaterial::kTextureAddressingModeMirror:
        eAddress = bForceClamp ? kAddressClamp : kAddressMirror;
        break;
    default:
        break;
    }
    if (eAddress)
    {
        pContext->SetStageState(iStage, C::kStageAddressU, eAddress);
        pContext->SetStageState(iStage, C::kStageAddressV, eAddress);
    }

    const bool bLinear = bHardwareRendering;
    const uint32 iMode = pMat->GetTextureFilteringMode();
    uint32 eMin = 0, eMag = 0, iAniso = iAnisotropy;
    float fBias = fMipmapBias;
    switch (iMode)
    {
    case GFXMaterial::kTextureFilteringModeNearest:
        eMin = bNoMip ? kMinPoint : kMinPointMipPoint;
        eMag = kMagPoint;
        iAniso = 1;
        break;
    case GFXMaterial::kTextureFilteringModeBilinear:
        eMin = bLinear ? (bNoMip ? kMinLinear : kMinLinearMipPoint) : (bNoMip ? kMinPoint : kMinPointMipPoint);
        eMag = bLinear ? kMagLinear : kMagPoint;
        break;
    case GFXMaterial::kTextureFilteringModeTrilinear:
        eMin = bLinear ? (bNoMip ? kMinLinear : kMinLinearMipLinear) : (bNoMip ? kMinPoint : kMinPointMipPoint);
        eMag = bLinear ? kMagLinear : kMagPoint;
        break;
    case GFXMaterial::kTextureFilteringModeNearestNoMipmap:
        eMin = kMinPoint;
        eMag = kMagPoint;
        iAniso = 1;
        fBias = 0.0f;
        break;
    case GFXMaterial::kTextureFilteringModeBilinearNoMipmap:
        eMin = bLinear ? kMinLinear : kMinPoint;
        eMag = bLinear ? kMagLinear : kMagPoint;
        fBias = 0.0f;
        break;
    default:
        break;
    }
    if (eMin)
    {
        pContext->SetStageState(iStage, C::kStageMinFilter, eMin);
        pContext->SetStageState(iStage, C::kStageMagFilter, eMag);
    }
    pContext->SetStageState(iStage, C::kStageMaxAnisotropy, iAniso);
    SetStageFloat(pContext, iStage, C::kStageLODBias, fBias);
}

//------------------------------------------------------------------------------
// Map-source resolution, shared by the base, effect, normal and specular
// loaders
//------------------------------------------------------------------------------
namespace
{

struct MapLoad
{
    Map eMap;
    uint8 iOverrideKind;
    Resource* pOverride;
    const GFXMaterial* pMat;
    float fTime;
    GFXTexture* pDummy;
    // Offset and scale handed on to the mapping modifier; the frame-buffer
    // copy maps them into the target's viewport.
    Vector2 vOffset;
    Vector2 vScale;
};

struct MapChoice
{
    GFXTexture* pTexture;
    bool bNoMip;
    bool bForceClamp;
    // The dummy texture stood in for a missing source.
    bool bFallback;
};

} // namespace

// The texture of the map: the override, else the material's source, else
// the dummy texture; with the no-mip and force-clamp flags of the choice.
static MapChoice ResolveMap(GFXDevice& d, MapLoad& o)
{
    MOVMovie* pMovie = nullptr;
    GFXRenderMap* pRenderMap = nullptr;
    GFXPixelMap* pPixelMap = nullptr;
    GFXTextureClip* pClip = nullptr;
    GFXTexture* pTexture = nullptr;
    bool bCopy = false;

    // The override binds at once when it yields a texture; otherwise what it
    // left as a candidate competes with the material's map.
    switch (o.pOverride ? o.iOverrideKind : 0)
    {
    case kOverrideTexture:
        if (Resource* p = OverrideOfType(o.pOverride, Resource::kTypeTexture))
            return MapChoice{static_cast<GFXTexture*>(p), false, false, false};
        break;
    case kOverrideTextureClip:
        if (auto* p = static_cast<GFXTextureClip*>(OverrideOfType(o.pOverride, Resource::kTypeTextureClip)))
        {
            if (p->GetTextureCount() > 0)
            {
                if (GFXTexture* t = p->GetTextureAtTime(o.fTime)) return MapChoice{t, false, false, false};
                pClip = p;
            }
        }
        break;
    case kOverrideRenderMap:
        if (auto* p = static_cast<GFXRenderMap*>(OverrideOfType(o.pOverride, Resource::kTypeRenderMap)))
            if (GFXTexture* t = p->GetColorTexture()) return MapChoice{t, true, false, false};
        break;
    case kOverridePixelMap:
        if (auto* p = static_cast<GFXPixelMap*>(OverrideOfType(o.pOverride, Resource::kTypePixelMap)))
            if (GFXTexture* t = p->GetTexture()) return MapChoice{t, true, false, false};
        break;
    case kOverrideMovie:
        if (auto* p = static_cast<MOVMovie*>(OverrideOfType(o.pOverride, Resource::kTypeMovie)))
            if (GFXTexture* t = p->GetTexture()) return MapChoice{t, true, false, false};
        break;
    default:
        break;
    }

    // The material keeps one kind per map.
    if (const GFXMaterial* m = o.pMat)
    {
        GFXMaterial::TextureMapType eType = GFXMaterial::kTextureMapTypeNone;
        Resource* pSource = nullptr;
        switch (o.eMap)
        {
        case Map::Base:
            eType = m->GetEffectMap0Type();
            pSource = m->GetEffectMap0();
            break;
        case Map::Effect:
            eType = m->GetEffectMap1Type();
            pSource = m->GetEffectMap1();
            break;
        case Map::Normal:
            eType = m->GetNormalMapType();
            pSource = m->GetNormalMap();
            break;
        case Map::Specular:
            eType = m->GetSpecularMapType();
            pSource = m->GetSpecularMap();
            break;
        }
        const bool bDetailed = o.eMap == Map::Base || o.eMap == Map::Effect;
        if (pSource && bDetailed && eType == GFXMaterial::kTextureMapTypeRenderMap)
            pRenderMap = static_cast<GFXRenderMap*>(pSource);
        else if (pSource && bDetailed && eType == GFXMaterial::kTextureMapTypePixelMap)
            pPixelMap = static_cast<GFXPixelMap*>(pSource);
        else if (pSource && eType == GFXMaterial::kTextureMapTypeTextureClip)
            pClip = static_cast<GFXTextureClip*>(pSource);
        else if (pSource && bDetailed && eType == GFXMaterial::kTextureMapTypeMovie)
            pMovie = static_cast<MOVMovie*>(pSource);
        else if (o.eMap == Map::Base && eType == GFXMaterial::kTextureMapTypeNone &&
                 (m->GetMaterialFlags2() & GFXMaterial::kFlag2EffectMap0Framebuffer))
        {
            // While a render-to-texture object is active the frame buffer
            // being drawn is that object: there is nothing to copy.
            if (d.iTextureFramebufferCurrent != 0)
                pTexture = o.pDummy;
            else if (d.pRenderTarget && (pTexture = d.pRenderTarget->GetFSFXColorCopyTexture(true)) != nullptr)
                bCopy = true;
        }
        else if (eType == GFXMaterial::kTextureMapTypeTexture)
        {
            switch (o.eMap)
            {
            case Map::Base:
                pTexture = m->GetEffectMap0Texture(0.0f);
                break;
            case Map::Effect:
                pTexture = m->GetEffectMap1Texture(0.0f);
                break;
            case Map::Normal:
                pTexture = m->GetNormalMapTexture();
                break;
            case Map::Specular:
                pTexture = m->GetSpecularMapTexture();
                break;
            }
        }
    }

    if (pMovie)
        if (GFXTexture* t = pMovie->GetTexture()) return MapChoice{t, true, false, false};
    if (pRenderMap && pRenderMap->GetColorTexture()) return MapChoice{pRenderMap->GetColorTexture(), true, false, false};
    if (pPixelMap && pPixelMap->GetTexture()) return MapChoice{pPixelMap->GetTexture(), true, false, false};
    if (pClip && pClip->GetTextureCount() > 0)
    {
        GFXTexture* t = pClip->GetTextureAtTime(o.fTime);
        return t ? MapChoice{t, false, false, false} : MapChoice{o.pDummy, false, false, true};
    }
    if (pTexture)
    {
        if (bCopy)
        {
            // The copy covers the whole surface; the map samples the part
            // under the target's viewport.
            const GFXRenderTarget* t = d.pRenderTarget;
            o.vScale.x *= t->GetViewportWidth();
            o.vScale.y *= t->GetViewportHeight();
            o.vOffset.x += t->GetViewportX();
            o.vOffset.y += t->GetViewportY();
        }
        return MapChoice{pTexture, false, bCopy, false};
    }
    return MapChoice{o.pDummy, false, false, true};
}

// Binds the choice to the stage and requests its coordinates and filters.
static void BindChoice(GFXDevice& d, C* pContext, uint32 iStage, const GFXMaterial* pMat, MapChoice& c)
{
    BindTexture(pContext, iStage, c.pTexture);
    // A texture without a mip chain is never sampled through one.
    if (c.pTexture && !c.bFallback && c.pTexture->iMipCount <= 1) c.bNoMip = true;
    pContext->SetStageState(iStage, C::kStageCoordinateSource, (uint32)kSourceVertex);
    pContext->SetStageState(iStage, C::kStageTextureMatrix, (uint32)0);
    d.SetupTextureFilteringAndAddressing(pMat, iStage, c.bNoMip, c.bForceClamp);
}

//------------------------------------------------------------------------------
// The map loaders
//------------------------------------------------------------------------------
bool GFXDevice::SetupBaseTexture(uint32 iStage)
{
    C* pContext = C::GetCurrent();
    if (!pContext) return true;
    MapLoad o{Map::Base, iBaseMapOverrideKind, pBaseMapOverride, pMaterial, fTime, pDummyTexture, vBaseMapOffset,
              vBaseMapScale};
    MapChoice c = ResolveMap(*this, o);
    BindChoice(*this, pContext, iStage, pMaterial, c);
    SetupTextureMappingModifier(pMaterial ? pMaterial->GetEffectMap0Modifier() : nullptr, o.vOffset, o.vScale,
                                vBaseMapRotation, iStage);
    return true;
}

bool GFXDevice::SetupEffectTexture(uint32 iStage)
{
    C* pContext = C::GetCurrent();
    if (!pContext) return true;
    MapLoad o{Map::Effect, iEffectMapOverrideKind, pEffectMapOverride, pMaterial, fTime, pDummyTexture,
              vEffectMapOffset, vEffectMapScale};
    MapChoice c = ResolveMap(*this, o);
    BindChoice(*this, pContext, iStage, pMaterial, c);
    SetupTextureMappingModifier(pMaterial ? pMaterial->GetEffectMap1Modifier() : nullptr, o.vOffset, o.vScale,
                                vEffectMapRotation, iStage);
    return true;
}

bool GFXDevice::SetupNormalTexture(uint32 iStage)
{
    C* pContext = C::GetCurrent();
    if (!pContext) return true;
    MapLoad o{Map::Normal, iNormalMapOverrideKind, pNormalMapOverride, pMaterial, fTime, pDummyTexture,
              Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f)};
    MapChoice c = ResolveMap(*this, o);
    BindChoice(*this, pContext, iStage, pMaterial, c);
    // Normals are always filtered smoothly across their mip chain, whatever
    // the material asks of its colour maps.
    if (!c.bNoMip)
    {
        pContext->SetStageState(iStage, C::kStageMinFilter, (uint32)kMinLinearMipLinear);
        pContext->SetStageState(iStage, C::kStageMagFilter, (uint32)kMagLinear);
    }
    return true;
}

bool GFXDevice::SetupSpecularTexture(uint32 iStage)
{
    C* pContext = C::GetCurrent();
    if (!pContext) return true;
    MapLoad o{Map::Specular, iSpecularMapOverrideKind, pSpecularMapOverride, pMaterial, fTime, pDummyTexture,
              Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f)};
    MapChoice c = ResolveMap(*this, o);
    BindChoice(*this, pContext, iStage, pMaterial, c);
    return true;
}

//------------------------------------------------------------------------------
// The fixed textures: the device's own, with fixed addressing and filters
//------------------------------------------------------------------------------
namespace
{

void BindFixed(C* pContext, uint32 iStage, const GFXTexture* pTexture, uint32 eAddress, uint32 eMin, uint32 eMag)
{
    // These textures are made by the device in power-of-two sizes.
    pContext->SetStageTexture(iStage, pTexture ? pTexture->iHandle : 0, true);
    pContext->SetStageState(iStage, C::kStageAddressU, eAddress);
    pContext->SetStageState(iStage, C::kStageAddressV, eAddress);
    pContext->SetStageState(iStage, C::kStageMinFilter, eMin);
    pContext->SetStageState(iStage, C::kStageMagFilter, eMag);
    pContext->SetStageState(iStage, C::kStageCoordinateSource, (uint32)kSourceVertex);
    pContext->SetStageState(iStage, C::kStageTextureMatrix, (uint32)0);
}

} // namespace

bool GFXDevice::SetupDummyTexture(uint32 iStage)
{
    if (C* pContext = C::GetCurrent()) BindFixed(pContext, iStage, pDummyTexture, kAddressWrap, kMinPoint, kMagPoint);
    return true;
}

bool GFXDevice::SetupNoiseTexture(uint32 iStage)
{
    if (!CheckNoiseTexture()) return false;
    C* pContext = C::GetCurrent();
    if (!pContext) return true;
    BindFixed(pContext, iStage, pNoiseTexture, kAddressWrap, kMinPoint, kMagPoint);
    SetupTextureMappingModifier(nullptr, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f), iStage);
    return true;
}

bool GFXDevice::SetupLightMapTexture(uint32 iStage)
{
    C* pContext = C::GetCurrent();
    if (!pContext) return true;
    BindFixed(pContext, iStage, pLightMap, kAddressClamp, kMinLinear, kMagLinear);
    // The light map's modifier lives in the device record as its parts.
    GFXMaterial::TextureMappingModifier oModifier;
    oModifier.iMappingKind = iLightMapModifierKind;
    oModifier.iAnimatedComponents = iLightMapModifierFlags;
    oModifier.oScaleU = aLightMapModifiers[0];
    oModifier.oScaleV = aLightMapModifiers[1];
    oModifier.oOffsetU = aLightMapModifiers[2];
    oModifier.oOffsetV = aLightMapModifiers[3];
    oModifier.oFifth = aLightMapModifiers[4];
    SetupTextureMappingModifier(&oModifier, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f),
                                iStage);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
