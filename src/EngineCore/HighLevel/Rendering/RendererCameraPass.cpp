//------------------------------------------------------------------------------
// The camera pass: the current scene seen by one camera into the current
// render target. Its order is fixed: camera set-up, sectors marked in the
// frustum, shadow preparation, full-screen effect set-up, stereo stencil,
// display lists and queues, then every drawing step (background, sky box,
// ambient colour, fog, editor grid, terrain, opaque shapes, depth-based post
// effects, shadows, curves, sfx before the ocean, ocean, transparent shapes,
// vegetation, sfx after the ocean, colour-based post effects, editor
// overlays).
//
// A pass is a main view when its camera draws into no render map: only a
// main view prepares shadows, post effects, occlusion queries, the
// background texture, the stereo stencil and the editor overlays.
//
// Sections: the pass, camera set-up, visibility tests, shadow preparation,
// drawing steps.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceCodes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Narrower viewports draw nothing.
const float kMinViewportWidth = 0.001f;
// Stereo types whose eyes share one interlaced target through the stencil.
const uint32 kStereoTypeInterlacedRows = 3;
const uint32 kStereoTypeInterlacedColumns = 4;

ObjectCameraAttributes* GetCameraAttributes(Object* pCamera)
{
    return pCamera ? static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)) : nullptr;
}
} // namespace

//------------------------------------------------------------------------------
// The pass
//------------------------------------------------------------------------------
bool Renderer::Draw(Object* pCamera, const Plane* pNearClipPlane, const Plane* pFarClipPlane)
{
    if (!SetupCamera(pCamera, pNearClipPlane, pFarClipPlane)) return false;

    const ObjectCameraAttributes* pAttributes = GetCameraAttributes(pCamera);
    const bool bMainView = pAttributes->GetRenderMap() == nullptr;
    const bool bEditorOverlays = Kernel::GetInstance()->GetMode() == Kernel::kModeEditor && bMainView &&
                                 eDisplayMode != kDisplayModeNoOverlays;
    const bool bPostEffects =
        bMainView && eDisplayMode != kDisplayModeWireframe && eDisplayMode != kDisplayModeNoShapes;
    const bool bStereoStencil =
        bMainView && (iStereoType == kStereoTypeInterlacedRows || iStereoType == kStereoTypeInterlacedColumns);

    SceneSectorManager* pSectors = pCurrentScene ? pCurrentScene->GetSectorManager() : nullptr;
    if (pSectors) pSectors->MarkSectorsInFrustum(oViewFrustum);
    if (bMainView) PrepareShadows(pCamera);
    if (bPostEffects) PrepareFSFX(pCamera);
    if (bStereoStencil) SetupStereoStencil();
    SetupDisplayLists(pCamera, bMainView);

    if (bMainView) DrawBackgroundTexture();
    DrawSkyBox(pCamera);
    pDevice->cAmbientLight = pCurrentScene ? pCurrentScene->GetAmbientColor() : GFXColor(0u);
    SetupFog(pCamera);
    if (bEditorOverlays && pEditionManager) pEditionManager->DrawGrid(pCurrentScene);
    DrawTerrainBase(pCamera, bMainView);
    DrawTerrainRoads(pCamera, bMainView);
    DrawOpaqueShapeObjects(pCamera, bMainView);
    DrawDepthBasedPostRenders(pCamera, bMainView);
    DrawShadows(pCamera, bMainView);
    DrawCurves(pCamera, bMainView);
    DrawSfxObjectsBeforeOcean(pCamera, bMainView);
    DrawOcean(pCamera, bMainView);
    DrawTransparentShapeObjects(pCamera, bMainView);
    DrawTerrainVegetation(pCamera, bMainView);
    DrawSfxObjectsAfterOcean(pCamera, bMainView);
    DrawColorBasedPostRenders(pCamera, bMainView);
    pDevice->cAmbientLight = GFXColor(0u);

    if (bEditorOverlays)
    {
        // The helpers are drawn without the oblique projection a clip plane
        // may have given the pass.
        pDevice->SetViewMatrix(&pAttributes->GetViewMatrix(), &pAttributes->GetInverseViewMatrix());
        pDevice->mProjection = pAttributes->GetProjectionMatrix();
        DrawEditionHelpers(pCamera);
    }
    return true;
}

void Renderer::SetupStereoStencil()
{
    // Only the interlaced stereo frame writes the stencil values tested here:
    // 1 marks the second eye's rows or columns.
    GFXDeviceContext* p = GFXDeviceContext::GetCurrent();
    if (!p) return;
    p->RequestState(GFXDeviceContext::kStencilTest, true);
    p->RequestState(GFXDeviceContext::kStencilFunction, (uint32)GFXDeviceCodes::kStencilEqual);
    p->RequestState(GFXDeviceContext::kStencilReference, pDevice->eOutputRoute == 2 ? 1u : 0u);
    p->RequestState(GFXDeviceContext::kStencilReadMask, 1u);
    p->RequestState(GFXDeviceContext::kStencilFailOp, (uint32)GFXDeviceCodes::kStencilKeep);
    p->RequestState(GFXDeviceContext::kStencilDepthFailOp, (uint32)GFXDeviceCodes::kStencilKeep);
    p->RequestState(GFXDeviceContext::kStencilDepthPassOp, (uint32)GFXDeviceCodes::kStencilKeep);
}

//------------------------------------------------------------------------------
// Camera set-up
//------------------------------------------------------------------------------
bool Renderer::SetupCamera(Object* pCamera, const Plane* pNearClipPlane, const Plane* pFarClipPlane)
{
    ObjectCameraAttributes* pAttributes = GetCameraAttributes(pCamera);
    if (!pAttributes) return false;
    // The camera's sector follows its position.
    SceneSectorManager* pSectors = pCurrentScene ? pCurrentScene->GetSectorManager() : nullptr;
    if (pSectors) pSectors->UpdateObject(pCamera, nullptr);

    const GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    if (!pTarget) return false;
    const float W = (float)pTarget->GetWidth();
    const float H = (float)pTarget->GetHeight();
    const float w = pTarget->GetViewportWidth();
    const float h = pTarget->GetViewportHeight();
    if (W == 0.0f || H == 0.0f || !(w >= kMinViewportWidth)) return false;

    // The screen's rotation turns what reaches the screen, and what a mirror
    // pass draws; a render map keeps its own orientation.
    const bool bIntoTexture = pDevice->iTextureFramebufferCurrent != 0;
    int16 iRotation = 0;
    if (bReflectionPass || bRefractionPass || (!pAttributes->GetRenderMap() && !bIntoTexture))
        iRotation = pDevice->iViewportRotation;
    if (bReflectionPass && bIntoTexture && (iRotation == 90 || iRotation == -90)) iRotation = (int16)-iRotation;

    // The device keeps no aspect correction of its own: it is 1.
    pAttributes->ComputeMatrices((h * H) / (w * W), (float)iRotation);

    pDevice->SetViewMatrix(&pAttributes->GetViewMatrix(), &pAttributes->GetInverseViewMatrix());
    if (pNearClipPlane && pDevice->eDriver != GFXDevice::kDriverGX)
    {
        // The near plane moves onto the clip plane: nothing on the camera's
        // side of it is drawn.
        Matrix44 oCorrection;
        oCorrection.CreateOblique(pAttributes->GetViewProjectionMatrix(), *pNearClipPlane,
                                  pDevice->eDriver == GFXDevice::kDriverD3D);
        // A flipped target negates the projection's y row after this.
        if (pDevice->bFlipY) oCorrection[6] = -oCorrection[6];
        pDevice->mProjection = oCorrection * pAttributes->GetProjectionMatrix();
    }
    else
        pDevice->mProjection = pAttributes->GetProjectionMatrix();

    oViewFrustum = pAttributes->GetFrustum();
    if (pNearClipPlane) oViewFrustum.aPlanes[Frustum::kPlaneNear] = *pNearClipPlane;
    if (pFarClipPlane) oViewFrustum.aPlanes[Frustum::kPlaneFar] = *pFarClipPlane;
    return true;
}

//------------------------------------------------------------------------------
// Visibility tests
//------------------------------------------------------------------------------
bool Renderer::IsInFrustum(const Object* pObject) const
{
    // An object outside every sector is tested by its volumes alone.
    const uint32 iSector = pObject->GetSector();
    if (iSector != Object::kNoSector && !IsSectorMarked(iSector)) return false;

    const Sphere& oSphere = pObject->GetBoundingSphere();
    bool bCentreInFront = true;
    for (const Plane& oPlane : oViewFrustum.aPlanes)
    {
        const float fDistance = oPlane.GetDistance(oSphere.oCenter);
        if (fDistance <= -oSphere.fRadius) return false;
        bCentreInFront = bCentreInFront && fDistance > 0.0f;
    }
    // A centre within the box and in front of every plane: the box's corner
    // farthest along each normal is at least as far in front, which is all
    // the box test asks.
    const Box& oBox = pObject->GetBoundingBox();
    const Vector3& c = oSphere.oCenter;
    if (bCentreInFront && oBox.oMin.x <= c.x && c.x <= oBox.oMax.x && oBox.oMin.y <= c.y && c.y <= oBox.oMax.y &&
        oBox.oMin.z <= c.z && c.z <= oBox.oMax.z)
        return true;
    return oViewFrustum.IntersectFast(oBox);
}

bool Renderer::IsInFrustum(const GFXMeshSubset* pSubset, const Transform& oTransform) const
{
    const Box& oLocal = pSubset->GetBoundingBox();
    Vector3 vCenter = oLocal.GetCenter();
    oTransform.LocalToGlobal(vCenter, true, true, true, true);
    bool bCenterInside = true;
    for (const Plane& oPlane : oViewFrustum.aPlanes)
    {
        if (oPlane.GetDistance(vCenter) < 0.0f)
        {
            bCenterInside = false;
            break;
        }
    }
    if (bCenterInside) return true;

    Box oWorld;
    for (uint32 i = 0; i < 8; i++)
    {
        Vector3 v((i & 1) ? oLocal.oMax.x : oLocal.oMin.x, (i & 2) ? oLocal.oMax.y : oLocal.oMin.y,
                  (i & 4) ? oLocal.oMax.z : oLocal.oMin.z);
        oTransform.LocalToGlobal(v, true, true, true, true);
        if (i == 0)
            oWorld = Box(v, v);
        else
            oWorld.Extend(v);
    }
    return oViewFrustum.IntersectFast(oWorld);
}

//------------------------------------------------------------------------------
// Drawing steps: the terrain, roads, ocean and vegetation are drawn by
// RendererOceanTerrain.cpp.
//------------------------------------------------------------------------------
bool Renderer::DrawEditionHelpers(Object* pCamera)
{
    // Only a scene open in the editor has an overlay to draw.
    if (pCurrentScene && pCurrentScene->GetEditionManager() && pEditionManager)
        pEditionManager->Draw(pCurrentScene, pCamera);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
