//------------------------------------------------------------------------------
// Graphics device: the render-state step of a fixed-function lighting pass.
// The draw inputs (matrices, material and its overrides, fog, the pass's
// lights) become requested state of the current context; nothing reaches the
// graphics API here.
//
// Material colours follow the engine's lighting convention: the texture
// stages modulate the lit colour with a scale of 2, so a channel of 128 is
// full intensity. A device whose stages cannot combine gets the colours
// doubled here instead.
//
// Sections: texture helpers; matrices, fill and culling; blending; fog;
// material; lights.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using namespace GFXDeviceCodes;

using C = GFXDeviceContext;

//------------------------------------------------------------------------------
// Texture helpers
//------------------------------------------------------------------------------

// The texture an overriding base map shows, by its kind.
GFXTexture* OverrideTexture(uint8 iKind, Resource* p)
{
    // The recorded kind is a claim: the resource's own type must match it
    // before the cast, as the stage loaders check.
    auto Of = [p](Resource::Type eType) { return p && p->GetType() == eType; };
    // A null resource, a type that disagrees with the recorded kind, or a kind not listed here
    // gives null. SetupRS_AlphaBlending then treats the base map as one without alpha.
    switch (iKind)
    {
    case GFXMaterial::kTextureMapTypeTexture:
        return Of(Resource::kTypeTexture) ? static_cast<GFXTexture*>(p) : nullptr;
    case GFXMaterial::kTextureMapTypeTextureClip:
        // The first texture stands for the whole clip, so the choice between blending and testing
        // does not change as the clip plays.
        return Of(Resource::kTypeTextureClip) ? static_cast<GFXTextureClip*>(p)->GetTextureAt(0) : nullptr;
    case GFXMaterial::kTextureMapTypeRenderMap:
        return Of(Resource::kTypeRenderMap) ? static_cast<GFXRenderMap*>(p)->GetColorTexture() : nullptr;
    case GFXMaterial::kTextureMapTypeMovie:
        return Of(Resource::kTypeMovie) ? static_cast<MOVMovie*>(p)->GetTexture() : nullptr;
    case GFXMaterial::kTextureMapTypePixelMap:
        return Of(Resource::kTypePixelMap) ? static_cast<GFXPixelMap*>(p)->GetTexture() : nullptr;
    default:
        return nullptr;
    }
}

// Red, green and blue doubled with saturation; alpha kept.
GFXColor DoubleRGB(GFXColor c)
{
    // The products are taken in 32 bits so that they can be clamped: 200 becomes 400 and then 255,
    // where a bare cast to a byte would wrap it to 144.
    const uint32 r = c.GetRed() * 2u, g = c.GetGreen() * 2u, b = c.GetBlue() * 2u;
    return GFXColor::FromBytes((uint8)(r > 255 ? 255 : r), (uint8)(g > 255 ? 255 : g), (uint8)(b > 255 ? 255 : b),
                               c.GetAlpha());
}

// A material colour faded toward its override by the override's alpha.
GFXColor Overridden(GFXColor c, GFXColor cOverride)
{
    // The override's alpha is a weight here and not an opacity: 0 gives weight 0, 51 gives 0.2 and
    // 255 gives 1.
    return c.FadeToColor(cOverride, (float)cOverride.GetAlpha() / 255.0f);
}

} // namespace

// The steps' results are not looked at, because they return true even when no context is current
// and nothing could be requested. A caller that wants other state must request it after this call,
// as DrawProjectorPasses does for blending, alpha test, fog colour and depth write; requested
// earlier, it would be overwritten here.
bool GFXDevice::SetupRS()
{
    SetupRS_Matrices();
    SetupRS_FillMode();
    SetupRS_CullMode();
    SetupRS_AlphaBlending();
    SetupRS_Fog();
    SetupRS_Material();
    SetupRS_Lights();
    // Equality has to pass: additive passes draw the same surface again at the same depth, and a
    // strict comparison would reject them.
    if (C* p = C::GetCurrent()) p->RequestState(C::kDepthFunction, kCompareLessEqual);
    return true;
}

//------------------------------------------------------------------------------
// Matrices, fill and culling
//------------------------------------------------------------------------------

bool GFXDevice::SetupRS_Matrices()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    // The flip is made on the context's copy, taken fresh from mProjection at each call. The
    // device's own matrix stays unflipped, and a second call does not undo the first. The winding
    // that the flip reverses is put right in GetModelCulling.
    p->mProjection = mProjection;
    // Drawing into a render map flips rows: the second column's x, y and z
    // change sign.
    if (bFlipY)
        for (int i = 4; i < 7; i++) p->mProjection[i] = -p->mProjection[i];
    p->mView = mView;
    p->mModel = mModel;
    return true;
}

bool GFXDevice::SetupRS_FillMode()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    p->RequestState(C::kLineWidth, fLineWidth);
    if (!bWireframe)
    {
        p->RequestState(C::kFillMode, kFillSolid);
        // A bias smaller than 1e-6 either way counts as none and turns the offset off. Projector
        // passes set fDepthBias to -1 minus the bias asked for, so asking for 0 still gives -1 and
        // keeps the offset on.
        const bool bOffset = std::fabs(fDepthBias) >= 1e-6f;
        p->RequestState(C::kPolygonOffsetFill, bOffset);
        p->RequestState(C::kPolygonOffset, bOffset ? fDepthBias : 0.0f);
    }
    else
    {
        p->RequestState(C::kFillMode, kFillWireframe);
        p->RequestState(C::kPolygonOffsetFill, true);
        p->RequestState(C::kPolygonOffset, fDepthBias);
    }
    return true;
}

// Works out culling and normal handling from the model matrix, the material and the pass's lights
// without changing the device; SetupRS_CullMode turns the result into requests. The matrix and the
// pass's light lists must be set beforehand, as both affect the answer.
GFXDevice::ModelCulling GFXDevice::GetModelCulling() const
{
    ModelCulling o;
    const bool bDoubleSided = pMaterial && (pMaterial->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided) != 0;
    // A double-sided material goes unculled except while bMirrored is set, when it is culled like
    // a single-sided one. Without a material, culling stays on.
    o.bCullFace = !(bDoubleSided && !bMirrored);

    // A mirroring model (negative determinant) turns its triangles' winding
    // over, and so does a flipped target.
    float d = mModel.Determinant33();
    if (bFlipY) d = -d;
    // Each reversal swaps the culled side, so two of them cancel. A model scaled by -1 along one
    // axis has d = -1 and culls front faces; drawn into a flipped target, d becomes 1 and back
    // faces are culled again. bMirrored adds one more swap.
    const bool bBack = (d >= 0.0f) != bMirrored;
    o.eCullFace = bBack ? kCullBack : kCullFront;

    o.bScaled = std::fabs(d - 1.0f) >= 1e-6f;
    // Marked point lights are point lights too: a pass of them alone is lit.
    const bool bLit =
        aPassDirLights.GetCount() + aPassPointLights.GetCount() + aPassMarkedPointLights.GetCount() > 0;
    // Scaling changes the length of the transformed normals, and fixed-function lighting would
    // come out too bright or too dark unless they are normalized again. Vertex programs do not get
    // the request, and on GLES it is made just for lit passes.
    o.bNormalize = o.bScaled && !bUseVertexPrograms && (eDriver != kDriverGLES || bLit);
    return o;
}

bool GFXDevice::SetupRS_CullMode()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    const ModelCulling o = GetModelCulling();
    p->RequestState(C::kCullFace, o.bCullFace);
    p->RequestState(C::kCullFaceMode, o.eCullFace);
    aPerDrawFlags[kPerDrawModelScaled] = o.bScaled;
    p->RequestState(C::kNormalize, o.bNormalize);
    return true;
}

//------------------------------------------------------------------------------
// Blending
//------------------------------------------------------------------------------

bool GFXDevice::SetupRS_AlphaBlending()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    if (!pMaterial)
    {
        // Without a material the draw is opaque. The blending flag and the draw opacity are reset
        // as well as the requested state, so that the previous draw's values do not carry over.
        aPerDrawFlags[kPerDrawBlending] = false;
        fDrawOpacity = 1.0f;
        p->RequestState(C::kBlend, false);
        p->RequestState(C::kAlphaTest, false);
        return true;
    }
    const uint32 iFlags = pMaterial->GetMaterialFlags();
    // The device, the material and the pass must all agree to write depth. An additive pass goes
    // over a surface that is already drawn, so it leaves the depth as it is.
    const bool bDepthWriteOn = bDepthWrite && (iFlags & GFXMaterial::kFlagDepthWrite) && !bAdditivePass;
    p->RequestState(C::kDepthWrite, bDepthWriteOn);

    GFXTexture* pBase = nullptr;
    // An override replaces the material's map outright: if OverrideTexture returns null, the
    // material's own texture is not consulted and the base counts as having no alpha.
    if (pBaseMapOverride)
        pBase = OverrideTexture(iBaseMapOverrideKind, pBaseMapOverride);
    else if (pMaterial->HasEffectMap0Texture())
        pBase = pMaterial->GetEffectMap0Texture(0.0f);
    const bool bBaseAlpha = pBase && GFXTexture::FormatHasAlpha(pBase->iFormat);
    const GFXMaterial::TextureAlphaMode eAlphaMode = pMaterial->GetEffectMap0AlphaMode();
    const bool bTextureAlphaIsOpacity = bBaseAlpha && eAlphaMode == GFXMaterial::kTextureAlphaModeBlend;
    aPerDrawFlags[kPerDrawTextureAlphaIsOpacity] = bTextureAlphaIsOpacity;

    const float fMaterialOpacity = (float)pMaterial->iOpacity / 255.0f;
    // The override is mixed with the material's opacity first, and the device's opacity scales the
    // result. An override of 0.5 at weight 0.5 over a material opacity of 255 gives 0.25 + 0.5 =
    // 0.75; with fOpacity at 0.5 the draw gets 0.375. Projector passes use weight 1, which drops
    // the material's opacity altogether.
    fDrawOpacity = (fOpacityOverrideWeight * fOpacityOverride + fMaterialOpacity * (1.0f - fOpacityOverrideWeight)) *
                   fOpacity;
    // Fresnel and vertex-alpha materials blend even at a draw opacity of 1, because their alpha
    // can vary over the surface.
    const bool bBlending = bTextureAlphaIsOpacity || fDrawOpacity < 1.0f ||
                           (iFlags & GFXMaterial::kFlagFresnelOpacity) ||
                           (pMaterial->GetMaterialFlags2() & GFXMaterial::kFlag2VertexAlphaOpacity);
    aPerDrawFlags[kPerDrawBlending] = bBlending;

    // The threshold becomes the alpha test's reference. A material value of 51 gives 0.2, and an
    // override of 0.6 at weight 0.5 moves it to 0.3 + 0.1 = 0.4.
    float r = (float)pMaterial->iOpacityThreshold / 255.0f;
    if (fOpacityThresholdOverrideWeight > 0.0f)
        r = fOpacityThresholdOverrideWeight * fOpacityThresholdOverride + r * (1.0f - fOpacityThresholdOverrideWeight);
    const bool bAdditiveMaterial = (iFlags & GFXMaterial::kFlagAdditiveBlending) != 0;

    // This case comes first, so an additive material that is also translucent lands here and has
    // its colour weighted by alpha before it is added. An additive pass lands here even when the
    // material is opaque.
    if (bBlending || bAdditivePass)
    {
        p->RequestState(C::kBlend, true);
        p->RequestState(C::kBlendSource, kBlendSourceAlpha);
        p->RequestState(C::kBlendDestination,
                        (bAdditiveMaterial || bAdditivePass) ? kBlendOne : kBlendInverseSourceAlpha);
        // With a zero threshold and no depth write the test is needless, since a fragment of alpha
        // 0 blends to no change. When depth is written the test must stay on, or such invisible
        // fragments would still write depth and hide what is drawn behind them later.
        if (!bDepthWriteOn && r < 1e-6f)
        {
            p->RequestState(C::kAlphaTest, false);
        }
        else
        {
            p->RequestState(C::kAlphaTest, true);
            p->RequestState(C::kAlphaFunction, kCompareGreater);
            p->RequestState(C::kAlphaReference, r);
        }
    }
    else if (bAdditiveMaterial)
    {
        // Reached at full opacity outside additive passes, so the colour is added whole, without
        // an alpha weight.
        p->RequestState(C::kBlend, true);
        p->RequestState(C::kBlendSource, kBlendOne);
        p->RequestState(C::kBlendDestination, kBlendOne);
        p->RequestState(C::kAlphaTest, false);
    }
    else if (bBaseAlpha && eAlphaMode == GFXMaterial::kTextureAlphaModeTest)
    {
        // A cut-out: each fragment is kept whole or dropped, so no blending is needed. With a
        // threshold of 0, just the fragments of alpha 0 are dropped.
        p->RequestState(C::kBlend, false);
        p->RequestState(C::kAlphaTest, true);
        p->RequestState(C::kAlphaFunction, kCompareGreater);
        p->RequestState(C::kAlphaReference, r);
    }
    else
    {
        p->RequestState(C::kBlend, false);
        p->RequestState(C::kAlphaTest, false);
    }
    return true;
}

//------------------------------------------------------------------------------
// Fog
//------------------------------------------------------------------------------

bool GFXDevice::SetupRS_Fog()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    // Height fog needs a vertex program; without one the object gets none.
    if (bFog && oFog.fDensity > 0.0f && (!oFog.bHeightFog || bUseVertexPrograms))
    {
        // The fog colour requested here is not final for projectors: DrawProjectorPasses requests
        // one to suit the blend mode after SetupRS, and for mode 0 it restores oFog.cColor
        // although the pass is additive.
        p->RequestState(C::kFog, true);
        p->RequestState(C::kFogDensity, oFog.fDensity);
        // Passes that add lights on top must not add the fog colour again.
        p->RequestState(C::kFogColor, bAdditivePass ? GFXColor(0x000000FFu) : oFog.cColor);
        p->RequestState(C::kFogStart, oFog.fStart);
        p->RequestState(C::kFogEnd, oFog.fEnd);
    }
    else
    {
        p->RequestState(C::kFog, false);
    }
    return true;
}

//------------------------------------------------------------------------------
// Material
//------------------------------------------------------------------------------

bool GFXDevice::SetupRS_Material()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    const uint32 iLights =
        aPassDirLights.GetCount() + aPassPointLights.GetCount() + aPassMarkedPointLights.GetCount();
    if (!pMaterial)
    {
        if (iLights == 0)
        {
            // With neither material nor lights, the object gets a constant grey of 128, which is
            // full intensity once the texture stages have doubled it.
            p->RequestState(C::kShadeModel, kShadeFlat);
            p->RequestState(C::kColor, GFXColor(0x808080FFu));
            return true;
        }
        // Lit but without a material: black emission and ambient with white diffuse and specular,
        // so that what shows is the lights' own colour.
        p->RequestState(C::kEmissive, GFXColor(0x000000FFu));
        p->RequestState(C::kAmbient, GFXColor(0x000000FFu));
        p->RequestState(C::kDiffuse, GFXColor(0xFFFFFFFFu));
        p->RequestState(C::kSpecular, GFXColor(0xFFFFFFFFu));
        p->RequestState(C::kShininess, (uint32)1);
        p->RequestState(C::kShadeModel, kShadeSmooth);
        return true;
    }

    // A pre-lit receiver gets its light from its vertex colours or its light
    // map, so the material's own emission would light it twice.
    const uint32 iFlags = pMaterial->GetMaterialFlags();
    // The flag alone is not enough. Without vertex colours, and with the light map or its
    // coordinates absent, there is no stored light to receive, so the emission is kept.
    const bool bPreLit = (iFlags & GFXMaterial::kFlagPreLightingReceiver) &&
                         (pColorSource || (pLightMapSource && pLightMap));
    GFXColor cEmission;
    if (!bPreLit)
    {
        const uint32 aColors[5] = {pMaterial->cEmissive.iRGBA, cEmissiveOverride.iRGBA, pMaterial->cAmbient.iRGBA,
                                   cAmbientOverride.iRGBA, cAmbientLight.iRGBA};
        // The memo is keyed by the raw values of the five colours that the sum reads; a further
        // input to the sum must join aColors, or stale results would be returned. It holds the
        // colour before doubling, so a change of bDouble does not invalidate it.
        EmissionMemo& o = oEmissionMemo;
        if (!o.bKnown || memcmp(o.aColors, aColors, sizeof(aColors)) != 0)
        {
            // Ambient light is folded into the emission, so it also reaches objects drawn without
            // lights. In a projector pass the material's ambient is black and the projector's
            // colour arrives through cEmissiveOverride.
            o.cEmission = Overridden(pMaterial->cEmissive, cEmissiveOverride) +
                          Overridden(pMaterial->cAmbient, cAmbientOverride) * cAmbientLight;
            memcpy(o.aColors, aColors, sizeof(aColors));
            o.bKnown = true;
        }
        cEmission = o.cEmission;
    }
    const bool bDouble = !bCombineForColors && !bColorScaleInStages;
    // Doubling follows the sum, so it is the total that saturates: 100 becomes 200, while 128 and
    // above become 255.
    if (bDouble) cEmission = DoubleRGB(cEmission);

    if (iLights == 0)
    {
        p->RequestState(C::kEmissive, cEmission);
        // SetupRS_Lights switches lighting off when the pass has no lights, and the fixed pipeline
        // then takes the current colour instead of the material's emission, so the same value goes
        // to both.
        p->RequestState(C::kColor, cEmission);
    }
    else
    {
        GFXColor cDiffuse = Overridden(pMaterial->cDiffuse, cDiffuseOverride);
        if (bDouble) cDiffuse = DoubleRGB(cDiffuse);
        const GFXColor cSpecular = Overridden(pMaterial->cSpecular, cSpecularOverride);
        const float w = fShininessOverrideWeight;
        const float fShininess = w * fShininessOverride + (float)pMaterial->iShininess / 255.0f * (1.0f - w);
        // Maps 0 to 1 onto GL's exponent range, whose top is 128: a material byte of 255 gives
        // 128. The request below raises 0 to 1, because an exponent of 0 would make the highlight
        // factor 1 at every angle.
        const int32 iShininess = Math::ToInt32(fShininess * 128.0f);
        p->RequestState(C::kEmissive, cEmission);
        // Black, because the ambient term is already part of cEmission and would otherwise be
        // counted twice.
        p->RequestState(C::kAmbient, GFXColor(0u));
        p->RequestState(C::kDiffuse, cDiffuse);
        p->RequestState(C::kSpecular, cSpecular);
        p->RequestState(C::kShininess, (uint32)(iShininess < 1 ? 1 : iShininess));
        p->RequestState(C::kColor, cDiffuse);
    }
    p->RequestState(C::kShadeModel, kShadeSmooth);
    return true;
}

//------------------------------------------------------------------------------
// Lights
//------------------------------------------------------------------------------

bool GFXDevice::SetupRS_Lights()
{
    C* p = C::GetCurrent();
    if (!p) return true;
    const bool bNoLight =
        aPassDirLights.GetCount() + aPassPointLights.GetCount() + aPassMarkedPointLights.GetCount() == 0;
    // Fixed-function lighting gives way when fragment programs are in use, the material asks for
    // per-pixel lighting and the device has it enabled. If one of these fails, the lights go
    // through the records below.
    const bool bPerPixel = bUseFragmentPrograms && pMaterial &&
                           (pMaterial->GetMaterialFlags() & GFXMaterial::kFlagPerPixelDynLighting) && bPixelLighting;
    if (bNoLight || bPerPixel)
    {
        p->RequestState(C::kLighting, false);
        return true;
    }
    p->RequestState(C::kLighting, true);
    // Both record lists are refilled from nothing at each lit draw; without this, the lights of
    // earlier draws would pile up.
    p->aDirLightRecords.RemoveAll(false);
    p->aPntLightRecords.RemoveAll(false);

    // The GL drivers send lights under the model-view matrix, so they are
    // expressed in the model's own space; the others take world space.
    const bool bModelSpace = eDriver == kDriverNone || eDriver == kDriverGL || eDriver == kDriverGLES ||
                             eDriver == kDriverNULL;
    for (uint32 i = 0; i < aPassDirLights.GetCount(); i++)
    {
        const GFXLight* pLight = aPassDirLights[i];
        if (!pLight) continue;
        // For a directional light, vPosition holds the direction in which the light travels. Under
        // an identity model, a light shining down as (0, -1, 0) is sent as (0, 1, 0). The 3x3
        // transform leaves out the model's translation, which must not bend a direction.
        // mModelInverse has to match mModel here.
        Vector3 v = pLight->vPosition;
        // GL wants the direction toward the light.
        if (bModelSpace) v = -mModelInverse.TransformVector33(v);
        p->AddDirLight(pLight->cColor, v.x, v.y, v.z);
    }
    // Marked and unmarked point lights end up in the same record list, the unmarked ones first.
    const Array<GFXLight*>* aPointLists[2] = {&aPassPointLights, &aPassMarkedPointLights};
    for (const Array<GFXLight*>* pList : aPointLists)
    {
        for (uint32 i = 0; i < pList->GetCount(); i++)
        {
            const GFXLight* pLight = (*pList)[i];
            if (!pLight) continue;
            Vector3 v = pLight->vPosition;
            // A position needs the translation too, hence the 3x4 transform: with an unrotated,
            // unscaled model at (10, 0, 0), a light at (12, 0, 0) becomes (2, 0, 0).
            if (bModelSpace) v = mModelInverse.TransformVector34(v);
            p->AddPntLight(pLight->cColor, v.x, v.y, v.z, pLight->fInverseRange);
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
