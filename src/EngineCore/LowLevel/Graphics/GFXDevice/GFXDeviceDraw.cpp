//------------------------------------------------------------------------------
// Graphics device: the draw inputs and their setters, and the draw itself.
// A draw splits the object's lights into passes under per-pass limits; each
// pass runs the render-state, vertex and fragment setup steps and draws. A
// pass that cannot be set up lowers the limit that made it too heavy, for
// good, and the draw starts again; projector passes follow the lighting.
//
// Sections: reference-counted inputs; overrides; matrices; the draw.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

using C = GFXDeviceContext;

// Stores p in the slot, moving the one reference the slot holds.
const int32 kLog = Log::kCategoryRendering;

// A modifier whose texture generation reads the model matrix.
bool ModelBound(const GFXMaterial::TextureMappingModifier* p)
{
    return p && p->iMappingKind >= 2 && p->iMappingKind <= 5;
}

bool HasRGB(GFXColor c)
{
    return (c.iRGBA & 0xFFFFFF00u) != 0;
}

// A material colour faded toward its override by the override's alpha.
GFXColor Overridden(GFXColor c, GFXColor cOverride)
{
    return c.FadeToColor(cOverride, (float)cOverride.GetAlpha() / 255.0f);
}

// Appends the next lights of one kind to the pass: at most iMax of them, and
// only while the pass holds fewer than iMaxTotal lights in all.
void SelectLights(const Array<GFXLight*>& aFrom, Array<GFXLight*>& aTo, uint32& iCursor, uint32 iMax,
                  uint32 iMaxTotal, uint32& iSelected)
{
    const uint32 iCount = aFrom.GetCount();
    const uint32 iEnd = iMax < iCount - iCursor ? iCursor + iMax : iCount;
    while (iCursor < iEnd && iSelected < iMaxTotal)
    {
        aTo.Add(aFrom[iCursor++]);
        iSelected++;
    }
}

template <typename T> void SwapReference(T*& pSlot, T* p)
{
    if (p == pSlot) return;
    if (pSlot) pSlot->Release();
    pSlot = p;
    if (p) p->AddRef();
}

void SetOverriddenMap(Resource*& pSlot, uint8& iSlotKind, Resource* p, uint8 iKind)
{
    if (p == pSlot) return;
    if (pSlot) pSlot->Release();
    iSlotKind = iKind;
    pSlot = p;
    if (p) p->AddRef();
}

} // namespace

//------------------------------------------------------------------------------
// Reference-counted inputs
//------------------------------------------------------------------------------
bool GFXDevice::ReplaceInput(GFXMaterial*& pSlot, GFXMaterial* p)
{
    SwapReference(pSlot, p);
    return true;
}

bool GFXDevice::ReplaceInput(GFXVertexBuffer*& pSlot, GFXVertexBuffer* p)
{
    SwapReference(pSlot, p);
    return true;
}

bool GFXDevice::ReplaceInput(GFXIndexBuffer*& pSlot, GFXIndexBuffer* p)
{
    SwapReference(pSlot, p);
    return true;
}

bool GFXDevice::ReplaceInput(GFXTexture*& pSlot, GFXTexture* p)
{
    SwapReference(pSlot, p);
    return true;
}

bool GFXDevice::SetShadowColorTexture(uint8 iSlot, GFXTexture* p)
{
    if (iSlot > 3) return false;
    SwapReference(aShadowColorTextures[iSlot], p);
    return true;
}

bool GFXDevice::SetShadowDepthTexture(uint8 iSlot, GFXTexture* p)
{
    if (iSlot > 3) return false;
    SwapReference(aShadowDepthTextures[iSlot], p);
    return true;
}

//------------------------------------------------------------------------------
// Overrides
//------------------------------------------------------------------------------
void GFXDevice::ReplaceOverriddenMap(Resource*& pSlot, uint8& iSlotKind, Resource* p, uint8 iKind)
{
    SetOverriddenMap(pSlot, iSlotKind, p, iKind);
}

void GFXDevice::ResetMaterialOverrides()
{
    // A colour override's alpha is its weight: 0 leaves the material's colour.
    cEmissiveOverride = cAmbientOverride = cDiffuseOverride = cSpecularOverride = GFXColor(0u);
    fShininessOverride = fShininessOverrideWeight = 0.0f;
    SetMaterialOverriddenBaseMap(nullptr, 0);
    SetMaterialOverriddenEffectMap(nullptr, 0);
    SetMaterialOverriddenNormalMap(nullptr, 0);
    SetMaterialOverriddenSpecularMap(nullptr, 0);
    fEffectIntensityOverride = fEffectIntensityOverrideWeight = 0.0f;
    fOpacityOverride = fOpacityOverrideWeight = 0.0f;
    fOpacityThresholdOverride = fOpacityThresholdOverrideWeight = 0.0f;
    fNormalMapStrengthOverride = fNormalMapStrengthOverrideWeight = 0.0f;
    vBaseMapOffset = vEffectMapOffset = Vector2(0.0f, 0.0f);
    vBaseMapScale = vEffectMapScale = Vector2(1.0f, 1.0f);
    vBaseMapRotation = vEffectMapRotation = Vector3(0.0f, 0.0f, 0.0f);
}

bool GFXDevice::SetTileOffsetAndScale(const Vector2& vOffset, const Vector2& vScale)
{
    vTileOffset = vOffset;
    vTileScale = vScale;
    return true;
}

//------------------------------------------------------------------------------
// Matrices
//------------------------------------------------------------------------------
bool GFXDevice::SetViewMatrix(const Matrix44* pView, const Matrix44* pViewInverse)
{
    if (pView) mView = *pView;
    vCameraXAxis = Vector3(1.0f, 0.0f, 0.0f);
    vCameraYAxis = Vector3(0.0f, 1.0f, 0.0f);
    vCameraZAxis = Vector3(0.0f, 0.0f, 1.0f);
    if (mView.ExtractTransfo(vCameraPosition, qCameraRotation, vCameraScale, vCameraShear))
    {
        // The rotation taken out of the view turns the unit axes into the
        // camera's axes in the world, and its translation back into the
        // camera's position.
        vCameraXAxis = qCameraRotation.TransformVector(vCameraXAxis);
        vCameraYAxis = qCameraRotation.TransformVector(vCameraYAxis);
        vCameraZAxis = qCameraRotation.TransformVector(vCameraZAxis);
        vCameraPosition = qCameraRotation.TransformVector(-vCameraPosition);
    }
    if (pViewInverse)
        mViewInverse = *pViewInverse;
    else
        mViewInverse.SetInverse(mView);
    return true;
}

bool GFXDevice::SetModelMatrix(const Matrix44* pModel, const Matrix44* pModelInverse)
{
    if (pModel) mModel = *pModel;
    if (pModelInverse)
        mModelInverse = *pModelInverse;
    else
        mModelInverse.SetInverse(mModel);
    return true;
}

//------------------------------------------------------------------------------
// The draw
//------------------------------------------------------------------------------
bool GFXDevice::Draw(bool bWireframeAsked, bool bInvertCulling, DrawPass ePass, float fOpacityAsked,
                     float fDepthBiasAsked, float fLineWidthAsked)
{
    bDrawRepeatable = false;
    if (bWireframeAsked && eDriver == kDriverGLES) return false;
    bWireframe = bWireframeAsked;
    bMirrored = bInvertCulling;
    const float fWidth = fLineWidthAsked > fMinLineWidth ? fLineWidthAsked : fMinLineWidth;
    fLineWidth = fWidth < fMaxLineWidth ? fWidth : fMaxLineWidth;
    fOpacity = fOpacityAsked;
    SetupViewport(1.0f);
    if (!pVertexSource || !pMaterial) return true;

    const float w = fOpacityOverrideWeight;
    const float fVisible = (w * fOpacityOverride + (1.0f - w) * (float)pMaterial->iOpacity / 255.0f) * fOpacity;
    if (!(fVisible > 1e-6f)) return true;

    const uint32 d = aDirLights.GetCount(), p = aPointLights.GetCount(), m = aMarkedPointLights.GetCount();
    const uint32 iFlags = pMaterial->GetMaterialFlags();
    const bool bLit = d + p + m > 0 && (HasRGB(Overridden(pMaterial->cDiffuse, cDiffuseOverride)) ||
                                        HasRGB(Overridden(pMaterial->cSpecular, cSpecularOverride)));
    const bool bPixel = bUseFragmentPrograms && (iFlags & GFXMaterial::kFlagPerPixelDynLighting) && bPixelLighting;
    uint32& rMaxDir = bPixel ? iMaxDirLightsPixel : iMaxDirLightsVertex;
    uint32& rMaxPoint = bPixel ? iMaxPointLightsPixel : iMaxPointLightsVertex;
    uint32& rMaxMarked = bPixel ? iMaxMarkedLightsPixel : iMaxMarkedLightsVertex;
    uint32& rMaxTotal = bPixel ? iMaxLightsPixel : iMaxLightsVertex;
    // Pre-lit vertex colours without a vertex program are drawn alone first;
    // the dynamic lights are added on top.
    const bool bPreLitPass = bLit && pColorSource && pColorSource->HasComponent(GFXVertexBuffer::kComponentColor) &&
                             (iFlags & GFXMaterial::kFlagPreLightingReceiver) &&
                             !(iFlags & GFXMaterial::kFlagPreLightingLightMap) && !bUseVertexPrograms;

    const GFXColor cEmissiveKept = cEmissiveOverride, cAmbientKept = cAmbientOverride;
    uint32 iDir = 0, iPoint = 0, iMarked = 0;
    bool bDrawn = true;
    // Passes go on while lights are left, so that a pass filled up to the
    // total limit by one kind never leaves the last lights of another out.
    for (uint32 k = 0;; k++)
    {
        bAdditivePass = k != 0;
        fDepthBias = -fDepthBiasAsked - (k != 0 ? 1.0f : 0.0f);
        aPassDirLights.RemoveAll(false);
        aPassPointLights.RemoveAll(false);
        aPassMarkedPointLights.RemoveAll(false);
        const bool bLightPass = bLit && !(bPreLitPass && k == 0);
        if (bLightPass)
        {
            uint32 s = 0;
            SelectLights(aDirLights, aPassDirLights, iDir, rMaxDir, rMaxTotal, s);
            SelectLights(aPointLights, aPassPointLights, iPoint, rMaxPoint, rMaxTotal, s);
            SelectLights(aMarkedPointLights, aPassMarkedPointLights, iMarked, rMaxMarked, rMaxTotal, s);
            // Limits of 0 would select nothing, pass after pass.
            if (s == 0) break;
        }
        if (k != 0) cEmissiveOverride = cAmbientOverride = GFXColor(0x000000FFu);
        if (!SetupRS() || !SetupVPU() || !SetupFPU() || !SetupVPU2())
        {
            bDrawn = false;
            break;
        }
        DrawPrimitives();
        memcpy(aRepeatedPerDrawFlags, aPerDrawFlags, sizeof(aPerDrawFlags));
        fRepeatedDrawOpacity = fDrawOpacity;
        PostDrawCleanup();
        if (!bLit || (bLightPass && iDir >= d && iPoint >= p && iMarked >= m)) break;
    }
    cEmissiveOverride = cEmissiveKept;
    cAmbientOverride = cAmbientKept;
    bAdditivePass = false;

    if (bDrawn)
    {
        if (bProjectorsAllowed && bProjectors && !bWireframeAsked && CheckProjectorMaterial())
            DrawProjectorPasses(fDepthBiasAsked);
        else
            bDrawRepeatable = !bLit && !bUseVertexPrograms && !bUseFragmentPrograms && !pLightMap &&
                              !aRepeatedPerDrawFlags[kPerDrawSkinning] &&
                              !ModelBound(pMaterial->GetEffectMap0Modifier()) &&
                              !ModelBound(pMaterial->GetEffectMap1Modifier());
        return true;
    }

    // The pass was too heavy for the driver: one limit comes down for good
    // and the draw starts again.
    const uint32 iPassDir = aPassDirLights.GetCount(), iPassPoint = aPassPointLights.GetCount();
    if (iPassPoint > 1)
    {
        rMaxPoint = iPassPoint - 1;
        if (bPixel)
            Log::WarningF(kLog, "Falling back to max %d point pixel light(s) per pass", (int)rMaxPoint);
        else
            Log::WarningF(kLog, "Falling back to max %d point vertex light(s) per pass", (int)rMaxPoint);
    }
    else if (iPassDir > 1)
    {
        rMaxDir = iPassDir - 1;
        if (bPixel)
            Log::WarningF(kLog, "Falling back to max %d directional pixel light(s) per pass", (int)rMaxDir);
        else
            Log::WarningF(kLog, "Falling back to max %d directional vertex light(s) per pass", (int)rMaxDir);
    }
    else if (iPassDir + iPassPoint == 2)
    {
        rMaxTotal = 1;
        if (bPixel)
            Log::WarningF(kLog, "Falling back to max %d pixel light(s) per pass", (int)rMaxTotal);
        else
            Log::WarningF(kLog, "Falling back to max %d vertex light(s) per pass", (int)rMaxTotal);
    }
    else
    {
        return false;
    }
    return Draw(bWireframeAsked, bInvertCulling, ePass, fOpacityAsked, fDepthBiasAsked, fLineWidthAsked);
}

bool GFXDevice::DrawAgain()
{
    C* p = C::GetCurrent();
    if (!bDrawRepeatable || !p) return false;
    // Mostly only the model matrix changed since: the back end then sends
    // it and the draw, without a pass over every state.
    if (eDriver == kDriverGLES && DrawAgain_GLES(*p)) return true;
    // The pass's requests stand but for the colour material, which the
    // cleanup turned off, and what the model decides.
    memcpy(aPerDrawFlags, aRepeatedPerDrawFlags, sizeof(aPerDrawFlags));
    fDrawOpacity = fRepeatedDrawOpacity;
    SetupRS_Matrices();
    SetupRS_CullMode();
    p->RequestState(C::kColorMaterial, aPerDrawFlags[kPerDrawVertexColors]);
    DrawPrimitives();
    PostDrawCleanup();
    bDrawRepeatable = true;
    return true;
}

void GFXDevice::PostDrawCleanup()
{
    C* p = C::GetCurrent();
    if (bUseVertexPrograms)
    {
        if (p) p->iVertexProgram = 0;
        oVPUConfig = VPUConfig{};
    }
    if (bUseFragmentPrograms)
    {
        if (p) p->iFragmentProgram = 0;
        oFPUConfig = FPUConfig{};
    }
    if (p) p->RequestState(C::kColorMaterial, false);
    for (bool& b : aPerDrawFlags) b = false;
    fDrawOpacity = 0.0f;
}

} // namespace EngineCore
} // namespace Torvane
