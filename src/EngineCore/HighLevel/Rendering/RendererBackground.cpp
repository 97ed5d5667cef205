//------------------------------------------------------------------------------
// The steps that frame the 3D image: the scene's background texture behind
// everything in a main view, the sky box around the camera, the fog every
// later draw of the camera pass uses, and the mask's black bands over the
// finished frame.
//
// The background and the sky box are drawn without touching the depth
// buffer, so nothing drawn after them is ever hidden by them.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The background's neutral colour: the 2D stages double it, so the texture
// shows its own colours.
const GFXColor kBackgroundColor(0x808080FFu);
const GFXColor kMaskColor(0x000000FFu);
// The mask's bands cover a tenth of the screen on each side.
const float kMaskBandEdge = 0.8f;

// The sky box mesh's subsets, in order, show these faces of the scene.
const SceneRenderSettings::SkyBoxFace kSkyBoxSubsetFaces[6] = {
    SceneRenderSettings::kSkyBoxNegativeZ, SceneRenderSettings::kSkyBoxPositiveX,
    SceneRenderSettings::kSkyBoxPositiveZ, SceneRenderSettings::kSkyBoxNegativeX,
    SceneRenderSettings::kSkyBoxPositiveY, SceneRenderSettings::kSkyBoxNegativeY};
} // namespace

//------------------------------------------------------------------------------
// Background texture
//------------------------------------------------------------------------------
bool Renderer::DrawBackgroundTexture()
{
    GFXTexture* pTexture = pCurrentScene ? pCurrentScene->GetBackgroundTexture() : nullptr;
    if (!pTexture) return false;

    // The 2D pass replaces the matrices; the rest of the camera pass needs
    // them back.
    const Matrix44 mView = pDevice->mView;
    const Matrix44 mViewInverse = pDevice->mViewInverse;
    const Matrix44 mProjection = pDevice->mProjection;

    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(false, false);
    if (pDevice->Draw2DBegin(false, 1.0f))
    {
        const Vector2& vOffset = pCurrentScene->GetBackgroundTextureUVOffset();
        const Vector2& vScale = pCurrentScene->GetBackgroundTextureUVScale();
        pDevice->Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, kBackgroundColor, 0,
                                 pTexture, 0.0f, 0.0f, 0.0f, 0.0f, vOffset.x, vOffset.y, vScale.x, vScale.y,
                                 pCurrentScene->GetBackgroundTextureWrapU() != 0,
                                 pCurrentScene->GetBackgroundTextureWrapV() != 0,
                                 pCurrentScene->GetBackgroundTextureFilteringMode());
        pDevice->Draw2DEnd();
    }

    pDevice->SetViewMatrix(&mView, &mViewInverse);
    pDevice->mProjection = mProjection;
    return true;
}

//------------------------------------------------------------------------------
// Sky box
//------------------------------------------------------------------------------
bool Renderer::DrawSkyBox(Object* pCamera)
{
    if (!pCurrentScene || !pSkyBoxMesh || !pSkyBoxMaterial) return true;
    const ObjectCameraAttributes* pAttributes =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
                : nullptr;
    if (!pAttributes) return true;

    GFXTexture* aTextures[6];
    bool bAny = false;
    for (uint32 k = 0; k < 6; k++)
    {
        aTextures[k] = pCurrentScene->GetSkyBoxTexture(kSkyBoxSubsetFaces[k]);
        bAny = bAny || aTextures[k];
    }
    if (!bAny) return true;

    // The camera's own projection: a clip plane of the pass must not cut
    // the box.
    const Matrix44 mProjection = pDevice->mProjection;
    pDevice->mProjection = pAttributes->GetProjectionMatrix();

    // The box moves with the camera and never turns.
    Matrix44 mModel;
    mModel.SetIdentity();
    const Vector3 vCamera = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    mModel[12] = vCamera.x;
    mModel[13] = vCamera.y;
    mModel[14] = vCamera.z;
    pDevice->SetModelMatrix(&mModel, nullptr);

    pSkyBoxMaterial->cEmissive = pCurrentScene->GetSkyBoxColor();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(false, false);
    pDevice->SetColorSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    // The faces show the material as it is, whatever a draw before left.
    pDevice->ResetMaterialOverrides();
    pDevice->bFog = (pSkyBoxMaterial->GetMaterialFlags() & GFXMaterial::kFlagFog) != 0;

    const uint32 iSubsets = pSkyBoxMesh->GetSubsetCount() < 6 ? pSkyBoxMesh->GetSubsetCount() : 6;
    for (uint32 k = 0; k < iSubsets; k++)
    {
        const GFXMeshSubset* pSubset = pSkyBoxMesh->GetSubsetAt(k);
        if (!aTextures[k] || !pSubset) continue;
        pSkyBoxMaterial->SetEffectMap0Texture(aTextures[k]);
        pDevice->SetMaterial(pSkyBoxMaterial);
        pDevice->ePrimitiveType = pSubset->GetPrimitiveType();
        pDevice->SetVertexSource(pSubset->GetVB());
        pDevice->SetIndexSource(pSubset->GetIB());
        pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
    }

    pSkyBoxMaterial->SetEffectMap0Texture(nullptr);
    // The device keeps no reference on the box past its draws.
    pDevice->SetMaterial(nullptr);
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->mProjection = mProjection;
    return true;
}

//------------------------------------------------------------------------------
// Fog
//------------------------------------------------------------------------------
bool Renderer::SetupFog(Object* pCamera)
{
    // A reflection or refraction pass has set both sides itself.
    if (bFogPreset) return true;
    const ObjectCameraAttributes* pAttributes =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
                : nullptr;
    if (!pCurrentScene || !pAttributes) return true;

    GFXDevice::FogParameters& oFog = pDevice->oFog;
    oFog.fDensity = pCurrentScene->GetFogDensity();
    oFog.cColor = pCurrentScene->GetFogColor();
    oFog.fStart = pAttributes->fNear;
    oFog.fEnd = pAttributes->fFar;
    oFog.aHeightFog[0] = pCurrentScene->GetHeightFogLevel();
    oFog.aHeightFog[1] = pCurrentScene->GetHeightFogDensityFactor();
    oFog.aHeightFog[2] = pCurrentScene->GetDistanceFogStart();

    const uint8 iFlags = pCurrentScene->GetFogFlags();
    bDistanceFog = (iFlags & 0x01) != 0;
    bHeightFog = (iFlags & 0x02) != 0;
    bThirdFog = (iFlags & 0x04) != 0;
    fHeightFogLevel = oFog.aHeightFog[0];
    fHeightFogDensityFactor = oFog.aHeightFog[1];
    fDistanceFogStart = oFog.aHeightFog[2];
    return true;
}

//------------------------------------------------------------------------------
// Mask
//------------------------------------------------------------------------------
bool Renderer::DrawMask()
{
    if (!pDevice->Draw2DBegin(false, 1.0f)) return true;
    const RendererEffectManager::MaskMode eMode = pEffectManager ? pEffectManager->GetMaskMode() : 0;
    auto Band = [this](float x0, float y0, float x1, float y1)
    {
        pDevice->Draw2DRectangle(Vector2(x0, y0), Vector2(x1, y1), 0.0f, true, kMaskColor, 0, nullptr, 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, true, true, 1);
    };
    if (eMode == 1)
    {
        Band(-1.0f, kMaskBandEdge, 1.0f, 1.0f);
        Band(-1.0f, -1.0f, 1.0f, -kMaskBandEdge);
    }
    else if (eMode == 2)
    {
        Band(-1.0f, -1.0f, -kMaskBandEdge, 1.0f);
        Band(kMaskBandEdge, -1.0f, 1.0f, 1.0f);
    }
    pDevice->Draw2DEnd();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
