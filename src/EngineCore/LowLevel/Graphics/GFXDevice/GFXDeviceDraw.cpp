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

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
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
bool GFXDevice::SetMaterial(GFXMaterial* p)
{
    SwapReference(pMaterial, p);
    return true;
}

bool GFXDevice::SetVertexSource(GFXVertexBuffer* p)
{
    SwapReference(pVertexSource, p);
    return true;
}

bool GFXDevice::SetIndexSource(GFXIndexBuffer* p)
{
    SwapReference(pIndexSource, p);
    return true;
}

bool GFXDevice::SetColorSource(GFXVertexBuffer* p)
{
    SwapReference(pColorSource, p);
    return true;
}

bool GFXDevice::SetTangentSource(GFXVertexBuffer* p)
{
    SwapReference(pTangentSource, p);
    return true;
}

bool GFXDevice::SetLightMapSource(GFXVertexBuffer* p)
{
    SwapReference(pLightMapSource, p);
    return true;
}

bool GFXDevice::SetLightMap(GFXTexture* p)
{
    SwapReference(pLightMap, p);
    return true;
}

bool GFXDevice::SetShadowColorTexture(uint8 iSlot, GFXTexture* p)
{
    SwapReference(aShadowColorTextures[iSlot & 3], p);
    return true;
}

bool GFXDevice::SetShadowDepthTexture(uint8 iSlot, GFXTexture* p)
{
    SwapReference(aShadowDepthTextures[iSlot & 3], p);
    return true;
}

//------------------------------------------------------------------------------
// Overrides
//------------------------------------------------------------------------------
void GFXDevice::SetMaterialOverriddenBaseMap(Resource* p, uint8 iKind)
{
    SetOverriddenMap(pBaseMapOverride, iBaseMapOverrideKind, p, iKind);
}

void GFXDevice::SetMaterialOverriddenEffectMap(Resource* p, uint8 iKind)
{
    SetOverriddenMap(pEffectMapOverride, iEffectMapOverrideKind, p, iKind);
}

void GFXDevice::SetMaterialOverriddenNormalMap(Resource* p, uint8 iKind)
{
    SetOverriddenMap(pNormalMapOverride, iNormalMapOverrideKind, p, iKind);
}

void GFXDevice::SetMaterialOverriddenSpecularMap(Resource* p, uint8 iKind)
{
    SetOverriddenMap(pSpecularMapOverride, iSpecularMapOverrideKind, p, iKind);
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
