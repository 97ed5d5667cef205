//------------------------------------------------------------------------------
// Graphics device: the fragment-unit step of a lighting pass. The pass's
// fragment configuration is filled first (the programmable variant packs it
// into its program identifier); the fixed-function variant then turns the
// material's maps into a chain of texture-combiner stages on the current
// context.
//
// The lit colour reaches the stages at half intensity (the render-state step
// keeps material colours on the scale where 128 is full), so the stage that
// brings in the base map modulates with a scale of 2.
//
// Sections: stage codes; the fragment configuration; the combiner chain; the
// chains of each effect type; the steps.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

using C = GFXDeviceContext;

enum : uint32
{
    // An argument the combiner does not name keeps the stage's value.
    kArgUnnamed = 0xFFFFFFFFu,
};

// One combiner: an operation and up to three arguments.
struct Combine
{
    uint32 eOp;
    uint32 a0;
    uint32 a1;
    uint32 a2;
};
constexpr Combine Op(uint32 eOp, uint32 a0, uint32 a1 = kArgUnnamed, uint32 a2 = kArgUnnamed)
{
    return Combine{eOp, a0, a1, a2};
}

// Red, green or blue not zero.
bool HasRGB(GFXColor c) { return (c.iRGBA & 0xFFFFFF00u) != 0; }

GFXColor Overridden(GFXColor c, GFXColor cOverride)
{
    return c.FadeToColor(cOverride, (float)cOverride.GetAlpha() / 255.0f);
}

bool ProjectedModifier(const GFXMaterial::TextureMappingModifier* p) { return p && p->iMappingKind == 5; }

} // namespace

//------------------------------------------------------------------------------
// The fragment configuration
//------------------------------------------------------------------------------

bool GFXDevice::SetupFPUConfig()
{
    FPUConfig& F = oFPUConfig;
    F = FPUConfig{};
    const GFXMaterial* m = pMaterial;
    const uint32 iFlags = m ? m->GetMaterialFlags() : 0;
    const uint32 iFlags2 = m ? m->GetMaterialFlags2() : 0;
    const GFXMaterial::TextureAlphaMode eAlphaMode =
        m ? m->GetEffectMap0AlphaMode() : GFXMaterial::kTextureAlphaModeBlend;

    // Which maps the pass has. An alpha mode meant for a fragment program
    // leaves the fixed-function pipeline no stage for the effect map.
    const bool bBaseMap = pBaseMapOverride || (m && m->HasEffectMap0Texture());
    const bool bEffectMap = (pEffectMapOverride || (m && m->GetEffectMap1())) && iMaxTextureUnits >= 2 &&
                            !(eAlphaMode == GFXMaterial::kTextureAlphaModeProgram && !bUseFragmentPrograms);
    const bool bColors = aPerDrawFlags[kPerDrawVertexColors];

    // The effect types that need what the pass lacks draw the base map alone.
    const uint8 iType = m ? m->GetTextureEffectType() : 1;
    uint8 t = iType;
    switch (t)
    {
    case 2:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
        if (!bEffectMap) t = 1;
        break;
    case 3:
        if (!bColors || !bEffectMap) t = 1;
        break;
    case 7:
        if (!bEffectMap || bAdditivePass) t = 1;
        break;
    default:
        break;
    }
    if (!bBaseMap) t = 0;
    F.iEffectType = t;
    F.iConstant = 1;
    F.bVertexAlpha = bColors && ((iFlags2 & GFXMaterial::kFlag2VertexAlphaOpacity) || iType == 3);
    F.bLightMap = oVPUConfig.bLightMap && pLightMap && pLightMapSource && iMaxTextureUnits >= 2 && !bAdditivePass;
    F.bFog = bFog && oFog.fDensity > 0.0f;
    const C* pContext = C::GetCurrent();
    F.bAlphaTest = !bFragmentConfigOption && pContext && pContext->oRequested.bAlphaTest;

    // Lighting per pixel needs a light that the material's colours let show.
    const uint32 iDir = aPassDirLights.GetCount(), iPoint = aPassPointLights.GetCount(),
                 iMarked = aPassMarkedPointLights.GetCount();
    // The colours are worked out only for a material that lights per pixel.
    const bool bPixelMaterial = (iFlags & GFXMaterial::kFlagPerPixelDynLighting) && bPixelLighting;
    const GFXColor cDiffuse = m && bPixelMaterial ? Overridden(m->cDiffuse, cDiffuseOverride) : GFXColor(0u);
    const GFXColor cSpecular = m && bPixelMaterial ? Overridden(m->cSpecular, cSpecularOverride) : GFXColor(0u);
    const bool bPixel = bPixelMaterial && ((iDir + iPoint != 0 && HasRGB(cSpecular)) ||
                                           (iDir + iPoint + iMarked != 0 && HasRGB(cDiffuse)));
    F.iDirLights = (uint8)(bPixel ? iDir : 0);
    F.iPointLights = (uint8)(bPixel ? iPoint : 0);
    F.iMarkedPointLights = (uint8)(bPixel ? iMarked : 0);
    F.bSharpLighting = bPixel && (iFlags & GFXMaterial::kFlagSharpDynLighting);
    F.bPixelSpecular = bPixel && iDir + iPoint > 0 && HasRGB(cSpecular);

    const bool bNormalSource = pNormalMapOverride || (m && m->GetNormalMap());
    F.fNormalFactor = 1.0f;
    if (bNormalSource && fNormalMapStrengthOverrideWeight > 0.0f)
    {
        const float w = fNormalMapStrengthOverrideWeight;
        F.fNormalFactor = 1.0f - w + w * fNormalMapStrengthOverride;
    }
    F.bNormalMap = bNormalSource && iMaxTextureUnits > 2 && bPixel && pTangentSource && F.fNormalFactor > 0.0f;
    const GFXTexture* pNormal =
        m && m->GetNormalMapType() == GFXMaterial::kTextureMapTypeTexture ? m->GetNormalMapTexture() : nullptr;
    F.bNormalMapAlpha = F.bNormalMap && pNormal && GFXTexture::FormatHasAlpha(pNormal->iFormat);
    F.bSpecularMap = (pSpecularMapOverride || (m && m->GetSpecularMap())) && iMaxTextureUnits > 2 && bPixel &&
                     F.bPixelSpecular;
    F.bNormalMapOnBaseCoords = F.bNormalMap && (iFlags & GFXMaterial::kFlagNormalMapUseEffectMap0UVs);
    F.bSpecularMapOnBaseCoords = F.bSpecularMap && (iFlags & GFXMaterial::kFlagSpecularMapUseEffectMap0UVs);

    F.bAlphaMode2 = bBaseMap && eAlphaMode == GFXMaterial::kTextureAlphaModeProgram;
    F.bFresnelOpacity = (iFlags & GFXMaterial::kFlagFresnelOpacity) != 0;
    F.bFresnelColor = m && m->cFresnel.iRGBA != 0 && !bAdditivePass;
    F.bFresnelInverted = (iFlags & GFXMaterial::kFlagFresnelInvOpacity) != 0;
    F.iReserved = 0;

    F.fEffectFactor = 1.0f;
    if (bEffectMap && m)
    {
        const float fIntensity = m->GetTextureEffectParameter(0);
        const float w = fEffectIntensityOverrideWeight;
        F.fEffectFactor = w > 0.0f ? w * fEffectIntensityOverride + fIntensity * (1.0f - w) : fIntensity;
    }
    F.bEffectWeakened = F.fEffectFactor < 0.999f;
    F.bNormalWeakened = F.fNormalFactor < 0.999f;

    F.bProjectedBaseMap = bBaseMap && (iFlags & GFXMaterial::kFlagEffectMap0Modifier) &&
                          ProjectedModifier(m->GetEffectMap0Modifier());
    F.bProjectedEffectMap = bEffectMap && (iFlags & GFXMaterial::kFlagEffectMap1Modifier) &&
                            ProjectedModifier(m->GetEffectMap1Modifier());
    F.bFramebufferBaseMap = bBaseMap && (iFlags2 & GFXMaterial::kFlag2EffectMap0Framebuffer) && bTextureRectangle;
    return true;
}

//------------------------------------------------------------------------------
// The combiner chain: stages written from 0 upward
//------------------------------------------------------------------------------
namespace
{

class CombinerChain
{
public:
    CombinerChain(GFXDevice& d, C* p) : d(d), p(p) {}

    // The next stage's index.
    uint32 k = 0;

    // The lit colour on the first stage; what the stages before made after it.
    uint32 PrimaryOrPrevious() const { return k == 0 ? kArgPrimary : kArgPrevious; }

    // Writes stage k's colour and alpha combiners and moves to the next stage.
    void Stage(const Combine& oColor, const Combine& oAlpha)
    {
        Write(C::kStageColorOp, oColor);
        Write(C::kStageAlphaOp, oAlpha);
        k++;
    }

    // The pre-computed light added to the lit colour, on stage 0.
    void LightMapStage()
    {
        if (!d.oFPUConfig.bLightMap || !d.bCombineForColors || !d.SetupLightMapTexture(0)) return;
        k = 0;
        Stage(Op(kOpAdd, kArgPrimary, kArgTexture), Op(kOpSelect, kArgPrimary));
    }

    // Doubles the lit colour the stages made and applies the draw opacity.
    void FinalStage() { Stage(Op(kOpModulate2X, kArgPrevious, kArgPrimary), Op(kOpModulate, kArgPrevious, kArgConstant)); }

    bool Base() { return d.SetupBaseTexture(k); }
    bool Effect() { return d.SetupEffectTexture(k); }
    bool Dummy() { return d.SetupDummyTexture(k); }

    GFXDevice& d;
    C* p;

private:
    // The operation word, then the argument words that follow it.
    void Write(uint32 kOp, const Combine& o)
    {
        p->SetStageState(k, kOp, o.eOp);
        const uint32 aArgs[3] = {o.a0, o.a1, o.a2};
        for (uint32 i = 0; i < 3; i++)
            if (aArgs[i] != kArgUnnamed) p->SetStageState(k, kOp + 1 + i, aArgs[i]);
    }
};

enum class Chain
{
    Done,
    // The device cannot draw the type: the base map alone is drawn instead.
    Fallback,
};

//------------------------------------------------------------------------------
// The chains of each effect type
//------------------------------------------------------------------------------

// No base map: the white dummy texture carries the lit colour.
void NoBaseMapChain(CombinerChain& c)
{
    c.LightMapStage();
    if (!c.Dummy()) return;
    const uint32 eAlpha = c.d.oFPUConfig.bVertexAlpha ? kArgPrimary : kArgTexture;
    c.Stage(Op(kOpModulate2X, c.PrimaryOrPrevious(), kArgTexture), Op(kOpModulate, kArgConstant, eAlpha));
}

// The base map alone, its alpha by where the opacity comes from. Every chain
// that cannot be drawn falls back to this one, from stage 0.
void BaseMapChain(CombinerChain& c)
{
    GFXDevice& d = c.d;
    c.k = 0;
    c.LightMapStage();
    if (!c.Base()) return;
    const Combine oColor = Op(kOpModulate2X, c.PrimaryOrPrevious(), kArgTexture);
    if (!d.oFPUConfig.bVertexAlpha)
        c.Stage(oColor, Op(kOpModulate, kArgConstant, kArgTexture));
    else if (!d.aPerDrawFlags[GFXDevice::kPerDrawTextureAlphaIsOpacity])
        c.Stage(oColor, Op(kOpModulate, kArgConstant, kArgPrimary));
    else if (d.fDrawOpacity > 0.999999f)
        c.Stage(oColor, Op(kOpModulate, kArgPrimary, kArgTexture));
    else
    {
        // Vertex alpha, texture alpha and the draw opacity: one stage
        // cannot multiply all three.
        c.Stage(oColor, Op(kOpModulate, kArgConstant, kArgTexture));
        if (c.k < d.iMaxTextureUnits && c.Dummy())
            c.Stage(Op(kOpSelect, kArgPrevious), Op(kOpModulate, kArgPrevious, kArgPrimary));
    }
}

// Types 2, 8 and 9: the base map (after the light map) modulates the lit
// colour, then the effect map works on the result.
Chain ModulatedChain(CombinerChain& c, uint8 iType)
{
    GFXDevice& d = c.d;
    const uint32 eBaseOp = iType == 2 ? kOpModulate : kOpModulate2X;
    uint32 eLit = kArgPrimary;
    if (d.oFPUConfig.bLightMap)
    {
        if (d.iMaxTextureUnits < 3) return Chain::Fallback;
        c.LightMapStage();
        eLit = kArgPrevious;
    }
    if (c.Base()) c.Stage(Op(eBaseOp, eLit, kArgTexture), Op(kOpModulate, kArgConstant, kArgTexture));
    if (!c.Effect()) return Chain::Done;
    switch (iType)
    {
    case 2:
        c.Stage(Op(kOpModulate2X, kArgPrevious, kArgTexture), Op(kOpSelect, kArgPrevious));
        break;
    case 8:
        c.Stage(Op(kOpSelect, kArgPrevious), Op(kOpModulate, kArgPrevious, kArgTexture));
        break;
    default:
        c.Stage(Op(kOpInterpolate, kArgPrevious, kArgTexture, kArgPrevious), Op(kOpModulate, kArgPrevious, kArgTexture));
        break;
    }
    return Chain::Done;
}

// Types 3, 4, 6 and 7: base and effect maps blended unlit, then lit by the
// final stage. With the crossbar one stage reads both units; without it the
// base map is passed through and the effect stage blends.
struct BlendedType
{
    uint8 iType;
    Combine oCrossbarBase;
    Combine oEffect;
};
const BlendedType aBlendedTypes[] = {
    {3, Op(kOpInterpolate, kArgTexture0, kArgTexture1, kArgPrimary), Op(kOpInterpolate, kArgPrevious, kArgTexture, kArgPrimary)},
    {4, Op(kOpInterpolate, kArgTexture1, kArgTexture0, kArgTexture1), Op(kOpInterpolate, kArgTexture, kArgPrevious, kArgTexture)},
    {6, Op(kOpAdd, kArgTexture0, kArgTexture1), Op(kOpAdd, kArgTexture, kArgPrevious)},
    {7, Op(kOpAdd, kArgTexture0, kArgTexture1), Op(kOpAdd, kArgTexture, kArgPrevious)},
};

Chain BlendedChain(CombinerChain& c, const BlendedType& o)
{
    GFXDevice& d = c.d;
    if (d.oFPUConfig.bLightMap) return Chain::Fallback;
    if (d.bTextureCrossbar)
    {
        if (c.Base()) c.Stage(o.oCrossbarBase, Op(kOpSelect, kArgTexture0));
        if (!c.Effect()) return Chain::Done;
        c.FinalStage();
        return Chain::Done;
    }
    if (d.iMaxTextureUnits < 3) return Chain::Fallback;
    if (c.Base()) c.Stage(Op(kOpSelect, kArgTexture), Op(kOpSelect, kArgTexture));
    if (c.Effect()) c.Stage(o.oEffect, Op(kOpSelect, kArgPrevious));
    if (!c.Dummy()) return Chain::Done;
    c.FinalStage();
    return Chain::Done;
}

// The chain of the configuration's effect type.
Chain EffectChain(CombinerChain& c)
{
    const uint8 t = c.d.oFPUConfig.iEffectType;
    switch (t)
    {
    case 0:
        NoBaseMapChain(c);
        return Chain::Done;
    case 1:
        BaseMapChain(c);
        return Chain::Done;
    case 2:
    case 8:
    case 9:
        return ModulatedChain(c, t);
    case 3:
    case 4:
    case 6:
    case 7:
        for (const BlendedType& o : aBlendedTypes)
            if (o.iType == t) return BlendedChain(c, o);
        return Chain::Fallback;
    case 5:
        // Bump environment mapping: no back end of this platform has it.
    case 10:
        return Chain::Fallback;
    default:
        Log::Warning(Log::kCategoryRendering, "FFP : Material texture combinaison not currently supported");
        c.k = 0;
        return Chain::Done;
    }
}

} // namespace

//------------------------------------------------------------------------------
// The steps
//------------------------------------------------------------------------------

bool GFXDevice::SetupFPU()
{
    if (!SetupFPUConfig()) return false;
    return bUseFragmentPrograms ? SetupFPU_PFP() : SetupFPU_FFP();
}

bool GFXDevice::SetupFPU_FFP()
{
    C* p = C::GetCurrent();
    if (!p) return true;

    // Alpha arguments of the constant multiply by the draw opacity.
    const float fAlpha = fDrawOpacity * 255.0f;
    const uint8 iAlpha = !(fAlpha > 0.0f) ? 0 : fAlpha >= 255.0f ? 255 : (uint8)fAlpha;
    p->RequestState(C::kTextureEnvColor, GFXColor::FromBytes(0, 0, 0, iAlpha));

    CombinerChain c(*this, p);
    if (!bCombineForStages)
    {
        if (oFPUConfig.iEffectType != 0 && SetupBaseTexture(0)) c.k = 1;
        if (bColorScaleInStages) p->SetStageState(0, C::kStageColorOp, (uint32)kOpModulate2X);
    }
    else if (EffectChain(c) == Chain::Fallback)
    {
        oFPUConfig.iEffectType = 1;
        BaseMapChain(c);
    }

    // Units past the chain must not keep sampling an earlier draw's texture:
    // without a texture the back end turns texturing off on them.
    const uint32 iUnits = iMaxTextureUnits < C::kStageCount ? iMaxTextureUnits : C::kStageCount;
    for (uint32 i = c.k; i < iUnits; i++)
        if (p->aStages[i].iTexture != 0) p->SetStageTexture(i, 0, true);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
