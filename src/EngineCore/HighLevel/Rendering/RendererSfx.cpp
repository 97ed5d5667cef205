//------------------------------------------------------------------------------
// The smaller drawing steps of the camera pass: the particle and trail queues
// on each side of the ocean, the curve queue, the shadow draw, and the
// full-screen effects: which of the current render target's effects are on
// for this pass, with which parameters, and the two points of the pass where
// the target runs them (depth-based after the opaque geometry, colour-based
// at the end).
//
// How each effect is drawn, and whether the device can draw it at all, is
// the render target's business: this file only switches and feeds them.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Strengths at or below kNearZero count as off in PrepareFSFX. kNearOne is the other end, used for
// the bloom threshold.
const float kNearZero = 0.000001f;
const float kNearOne = 0.999999f;
// The segments a curve spanning the whole screen is drawn with.
const float kCurveSegmentsPerScreen = 32.0f;

const ObjectCameraAttributes* CameraOf(const Object* pCamera)
{
    return pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
                   : nullptr;
}

// The texture of the camera's distortion map: the map itself, or a pixel
// map's texture.
GFXTexture* DistortionMapTexture(const ObjectCameraAttributes& c)
{
    // The kind tells what the stored map pointer really is. The casts are unchecked, so kind and
    // pointer have to agree. The pixel map case tests for null because it calls through the
    // pointer; a null texture simply passes through.
    switch (c.GetDistortionMapKind())
    {
    case ObjectCameraAttributes::kDistortionMapTexture:
        return static_cast<GFXTexture*>(c.GetDistortionMap());
    case ObjectCameraAttributes::kDistortionMapPixelMap:
        return c.GetDistortionMap() ? static_cast<GFXPixelMap*>(c.GetDistortionMap())->GetTexture() : nullptr;
    default:
        return nullptr;
    }
}
} // namespace

//------------------------------------------------------------------------------
// Particles and trails
//------------------------------------------------------------------------------
namespace
{
// What particles and trails share: blended over the depth they do not write,
// unlit, unfogged, without material or projectors.
void SetupSfxState(GFXDevice& oDevice)
{
    // Called before the queue's Begin call. The state is set and not put back, so whatever is
    // drawn after the particles and trails has to set its own fog, lights, material and depth
    // writing.
    oDevice.SetColorBufferAcces(true);
    oDevice.SetDepthBufferAcces(true, false);
    oDevice.bFog = false;
    oDevice.SetMaterial(nullptr);
    oDevice.RemoveAllLights();
    oDevice.aProjectors.RemoveAll(false);
}
} // namespace

bool Renderer::DrawParticlesRenderQueue(const Array<RenderInfo>& aQueue, Object* pCamera, bool bMainView)
{
    // The camera is needed for its near and far distances, so a pass without camera attributes
    // draws no particles. That still counts as success, as does a device that declines
    // DrawParticlesBegin.
    const ObjectCameraAttributes* pAttributes = CameraOf(pCamera);
    if (aQueue.GetCount() == 0 || !pAttributes) return true;
    SetupSfxState(*pDevice);

    // Soft particles fade where they meet the scene's depth, which only a
    // main view's copy of it gives.
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    // In any other view, or with soft particles switched off, the depth stays null.
    GFXTexture* pDepth =
        bMainView && bUseSoftParticles && pTarget ? pTarget->GetFSFXDepthCopyTexture(true) : nullptr;
    if (!pDevice->DrawParticlesBegin(pDepth, pAttributes->fNear, pAttributes->fFar)) return true;

    Matrix44 mIdentity;
    mIdentity.SetIdentity();
    for (uint32 i = 0; i < aQueue.GetCount(); i++)
    {
        const RenderInfo& e = aQueue[i];
        GFXParticleSystemInstance* pInstance = static_cast<GFXParticleSystemInstance*>(e.pRenderable);
        const GFXParticleSystem* pSystem = pInstance ? pInstance->GetParticleSystem() : nullptr;
        if (!pSystem) continue;
        // Comes after the null tests, so only instances that are about to be drawn have their
        // rendering time renewed.
        pInstance->UpdateRenderingTime();
        // Particles kept in the object's space move with it; the others
        // were emitted into the world.
        const uint32 iFlags = pSystem->GetSystemFlags();
        const bool bObjectSpace = (iFlags & GFXParticleSystem::kFlagObjectSpace) != 0;
        // The model matrix is set anew for every particle system, in both branches; otherwise a
        // system kept in world space would inherit the matrix of the object drawn before it. An
        // object-space system whose entry has no object also gets the identity.
        if (bObjectSpace && e.pObject)
            pDevice->SetModelMatrix(&e.pObject->GetTransform().GetGlobalMatrix(),
                                    &e.pObject->GetTransform().GetInverseGlobalMatrix());
        else
            pDevice->SetModelMatrix(&mIdentity, &mIdentity);
        // The rotation flag is on from the smallest whole speed: 1 / 255 = 0.0039 is already well
        // above kNearZero, and only 0 switches it off.
        pDevice->DrawParticles(
            pInstance->GetParticles(), pInstance->GetParticleCount(), pSystem->GetParticleTexture(),
            (iFlags & GFXParticleSystem::kFlagAdditiveBlending) != 0, bObjectSpace, e.fFadeFactor,
            (iFlags & GFXParticleSystem::kFlagFacingUp) != 0, pSystem->iRotationSpeed / 255.0f > kNearZero,
            (iFlags & GFXParticleSystem::kFlagVelocityOriented) != 0, pSystem->fSoftness);
    }
    pDevice->DrawParticlesEnd();
    return true;
}

bool Renderer::DrawTrailsRenderQueue(const Array<RenderInfo>& aQueue, Object*, bool)
{
    if (aQueue.GetCount() == 0) return true;
    SetupSfxState(*pDevice);
    if (!pDevice->DrawTrailBegin()) return true;

    // Trail segments are kept in world space.
    Matrix44 mIdentity;
    mIdentity.SetIdentity();
    // One matrix serves the whole queue, so unlike the particles it is set once, ahead of the
    // loop.
    pDevice->SetModelMatrix(&mIdentity, &mIdentity);
    for (uint32 i = 0; i < aQueue.GetCount(); i++)
    {
        GFXPolygonTrailInstance* pTrail = static_cast<GFXPolygonTrailInstance*>(aQueue[i].pRenderable);
        if (!pTrail) continue;
        pTrail->UpdateRenderingTime();
        pDevice->DrawTrail(pTrail, aQueue[i].fFadeFactor);
    }
    pDevice->DrawTrailEnd();
    return true;
}

bool Renderer::DrawSfxObjectsBeforeOcean(Object* pCamera, bool bMainView)
{
    // Trails come first, so particles blend over them. The trail draw returns true on every path,
    // so the && never keeps the particles from being drawn.
    return DrawTrailsRenderQueue(aRenderQueues[kQueueTrailsBeforeOcean], pCamera, bMainView) &&
           DrawParticlesRenderQueue(aRenderQueues[kQueueParticlesBeforeOcean], pCamera, bMainView);
}

bool Renderer::DrawSfxObjectsAfterOcean(Object* pCamera, bool bMainView)
{
    return DrawTrailsRenderQueue(aRenderQueues[kQueueTrailsAfterOcean], pCamera, bMainView) &&
           DrawParticlesRenderQueue(aRenderQueues[kQueueParticlesAfterOcean], pCamera, bMainView);
}

//------------------------------------------------------------------------------
// Curves and shadows
//------------------------------------------------------------------------------
uint32 Renderer::ComputeCurveSegmentCount(float fScreenSize)
{
    // Rounds to the nearest whole number, with halves going down: a screen size of 0.5 gives
    // ceil(16 - 0.5) = 16 segments, 0.05 gives ceil(1.6 - 0.5) = 2, and 0.01 gives ceil(0.32 -
    // 0.5), which is 0.
    const float f = std::ceil(kCurveSegmentsPerScreen * fScreenSize - 0.5f);
    // Written as a negated comparison so that a size that is not a number also ends here with 0.
    // The upper bound below does the same job at the other end: converting a float that does not
    // fit in a uint32 is undefined.
    if (!(f > 0.0f)) return 0u;
    // Beyond what a count holds the device refuses the curve anyway.
    return f < 4294967296.0f ? (uint32)f : 0xFFFFFFFFu;
}

bool Renderer::DrawCurves(Object*, bool)
{
    const Array<RenderInfo>& aQueue = aRenderQueues[kQueueCurves];
    // The empty test stands first, so DrawCurveBegin is not called without a curve to draw, and
    // its matching end call is only reached when it succeeded.
    if (aQueue.GetCount() == 0 || !pDevice->DrawCurveBegin()) return true;
    for (uint32 i = 0; i < aQueue.GetCount(); i++)
    {
        const RenderInfo& e = aQueue[i];
        // The object supplies the model matrix and the renderable is the curve itself, so an entry
        // lacking either is passed over.
        if (!e.pObject || !e.pRenderable) continue;
        pDevice->SetModelMatrix(&e.pObject->GetTransform().GetGlobalMatrix(),
                                &e.pObject->GetTransform().GetInverseGlobalMatrix());
        pDevice->DrawCurve(static_cast<GFXCurve*>(e.pRenderable), ComputeCurveSegmentCount(e.fScreenSize),
                           false, e.fFadeFactor);
    }
    pDevice->DrawCurveEnd();
    return true;
}

bool Renderer::DrawShadows(Object* pCamera, bool bMainView)
{
    // Shadows belong to the main view; other passes leave at once and report success. The
    // attenuation switch has to be set before Draw, and without a current scene it is off.
    if (!bMainView || !pShadowManager) return true;
    pShadowManager->EnableNormalAttenuation(pCurrentScene &&
                                            pCurrentScene->GetShadowNormalAttenuation() == 1);
    pShadowManager->Draw(pCamera);
    return true;
}

//------------------------------------------------------------------------------
// Full-screen effects
//------------------------------------------------------------------------------
bool Renderer::PrepareFSFX(Object* pCamera)
{
    // Goes through the effects one by one and hands the target a switch and, where it is on,
    // numbered parameters. The numbers are a contract with the render target: every effect here
    // has its own, with no number used twice, so a new parameter needs a free one. Without a scene
    // both s and c are null and every effect is switched off.
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    if (!pTarget) return true;
    const Scene* s = pCurrentScene;
    // The camera's effects, like the scene's, only with a current scene.
    const ObjectCameraAttributes* c = s ? CameraOf(pCamera) : nullptr;

    // Each effect is switched by its condition; its parameters are set only
    // when it is on.
    auto Switch = [pTarget](GFXRenderTarget::FSFXType e, bool bOn)
    {
        // Called for effects that are off as well, since the target would otherwise keep the
        // switch of an earlier pass. Returning the condition lets the caller guard the parameters
        // with it.
        pTarget->EnableFSFX(e, bOn);
        return bOn;
    };
    auto Set = [pTarget](uint8 i, float f) { pTarget->SetFSFXParameter(i, f); };
    const float fNear = c ? c->fNear : 0.0f;
    const float fFar = c ? c->fFar : 0.0f;

    if (Switch(GFXRenderTarget::kFSFXLevels, s && s->GetLevelsMaster() > kNearZero))
    {
        Set(5, s->GetLevelsMaster());
        Set(6, s->GetLevelsRed());
        Set(7, s->GetLevelsGreen());
        Set(8, s->GetLevelsBlue());
    }
    if (Switch(GFXRenderTarget::kFSFXSaturation, s && s->GetSaturationMaster() > kNearZero))
    {
        Set(9, s->GetSaturationMaster());
        Set(10, s->GetSaturationRed());
        Set(11, s->GetSaturationGreen());
        Set(12, s->GetSaturationBlue());
    }
    // Depth blur blurs what lies outside the focus range: nothing while the
    // range spans the whole view.
    if (Switch(GFXRenderTarget::kFSFXDepthBlur, c && c->fDepthBlurFactor > kNearZero &&
                                                    (c->fDepthBlurFocusRangeMin > fNear + kNearZero ||
                                                     c->fDepthBlurFocusRangeMax < fFar - kNearZero)))
    {
        // The range is passed as fractions of the view depth. With near 0.1, far 1000 and a focus
        // range of 10 to 50 the fractions are 9.9 / 999.9 = 0.0099 and 49.9 / 999.9 = 0.0499. Both
        // ends are held at least 0.01 beyond the near plane, so neither fraction drops to 0 or
        // below.
        const float fMin =
            c->fDepthBlurFocusRangeMin > fNear + 0.01f ? c->fDepthBlurFocusRangeMin : fNear + 0.01f;
        const float fMax =
            c->fDepthBlurFocusRangeMax > fNear + 0.01f ? c->fDepthBlurFocusRangeMax : fNear + 0.01f;
        Set(18, c->fDepthBlurFactor);
        Set(19, (fMin - fNear) / (fFar - fNear));
        Set(20, (fMax - fNear) / (fFar - fNear));
        Set(21, fNear);
        Set(22, fFar);
    }
    // The product is tested, so a factor or an amplitude of 0 is enough to switch the effect off.
    if (Switch(GFXRenderTarget::kFSFXDistortion,
               c && c->fDistortionFactor * c->fDistortionAmplitude > kNearZero))
    {
        Set(30, c->fDistortionFactor);
        Set(31, c->fDistortionAmplitude);
        Set(32, c->fDistortionFrequency);
        Set(33, c->fDistortionTiling);
    }
    // Looked up before the switch, because a map without a texture has to count as off even when
    // its factor and amplitude are set.
    GFXTexture* pMap = c ? DistortionMapTexture(*c) : nullptr;
    const bool bMap = Switch(GFXRenderTarget::kFSFXDistortionMap,
                             c && c->fDistortionMapFactor * c->fDistortionMapAmplitude > kNearZero && pMap);
    if (bMap)
    {
        Set(50, c->fDistortionMapFactor);
        Set(51, c->fDistortionMapAmplitude);
        Set(52, c->oDistortionMapUVOffset.x);
        Set(53, c->oDistortionMapUVOffset.y);
        Set(54, c->oDistortionMapUVScale.x);
        Set(55, c->oDistortionMapUVScale.y);
        Set(56, c->aDistortionMapAddressingModes[0]);
        Set(57, c->aDistortionMapAddressingModes[1]);
    }
    // Set in both cases: with the effect off the target gets null, so it does not hold on to a
    // texture of an earlier pass. The distortion mesh is handled in the same way.
    pTarget->SetFSFXDistortionMapTexture(bMap ? pMap : nullptr);
    const bool bMesh = Switch(GFXRenderTarget::kFSFXDistortionMesh,
                              c && c->GetDistortionMesh() && c->bDistortionMeshEnabled);
    if (bMesh)
    {
        Set(58, c->bDistortionMeshClear ? 1.0f : 0.0f);
        // The clear colour is stored in steps of 0 to 255 and passed as 0 to 1: 128 becomes 0.502.
        Set(59, c->aDistortionMeshClearColor[0] / 255.0f);
        Set(60, c->aDistortionMeshClearColor[1] / 255.0f);
        Set(61, c->aDistortionMeshClearColor[2] / 255.0f);
    }
    pTarget->SetFSFXDistortionMesh(bMesh ? c->GetDistortionMesh() : nullptr);
    if (Switch(GFXRenderTarget::kFSFXVelocityBlur, c && c->fVelocityBlurFactor > kNearZero))
    {
        Set(47, c->fVelocityBlurFactor);
        // The matrix is that of the camera being drawn, and like the parameters it is only handed
        // over while the effect is on.
        pTarget->SetFSFXVelocityBlurMatrix(c->GetViewProjectionMatrix());
    }
    if (Switch(GFXRenderTarget::kFSFXMotionBlur, c && c->fMotionBlurFactor > kNearZero))
        Set(13, c->fMotionBlurFactor);
    // Needs a threshold below kNearOne as well as an exposure: at a threshold of 1 the effect is
    // off whatever the exposure.
    if (Switch(GFXRenderTarget::kFSFXBloom,
               s && s->GetBloomExposure() > kNearZero && s->GetBloomThreshold() < kNearOne))
    {
        Set(0, s->GetBloomExposure());
        Set(1, s->GetBloomThreshold());
        Set(2, s->GetBloomKernelSize());
        Set(3, s->GetBloomColoring());
        Set(4, s->GetBloomMotionBlur());
    }
    if (Switch(GFXRenderTarget::kFSFXMonochrome, s && s->GetMonochromeMaster() > kNearZero))
    {
        Set(14, s->GetMonochromeMaster());
        Set(15, s->GetMonochromeRed());
        Set(16, s->GetMonochromeGreen());
        Set(17, s->GetMonochromeBlue());
    }
    // The one strength tested by its size alone, so a negative contrast switches the effect on too
    // and is passed with its sign.
    if (Switch(GFXRenderTarget::kFSFXContrast, s && std::fabs(s->GetContrastMaster()) > kNearZero))
        Set(44, s->GetContrastMaster());
    if (Switch(GFXRenderTarget::kFSFXSSAO, s && s->GetSSAOMaster() > kNearZero))
    {
        Set(23, s->GetSSAOMaster());
        Set(24, s->GetSSAODistance());
        Set(25, s->GetSSAORed());
        Set(26, s->GetSSAOGreen());
        Set(27, s->GetSSAOBlue());
        // The effects that work on depth get their own copies of the near and far distances: 21
        // and 22 for the depth blur, 28 and 29 here, 42 and 43 for the outline. A change to how
        // these are passed has to be made in all three places.
        Set(28, fNear);
        Set(29, fFar);
    }
    if (Switch(GFXRenderTarget::kFSFXDepthOutline,
               s && s->GetDepthOutlineMaster() > kNearZero && s->GetDepthOutlineThickness() > kNearZero))
    {
        Set(34, s->GetDepthOutlineMaster());
        Set(35, s->GetDepthOutlineThreshold());
        Set(36, s->GetDepthOutlineThickness());
        Set(37, s->GetDepthOutlineFadeDistance());
        Set(38, s->GetDepthOutlineClipDistance());
        Set(39, s->GetDepthOutlineRed());
        Set(40, s->GetDepthOutlineGreen());
        Set(41, s->GetDepthOutlineBlue());
        Set(42, fNear);
        Set(43, fFar);
    }
    return true;
}

bool Renderer::DrawDepthBasedPostRenders(Object*, bool bMainView)
{
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    // Runs the effects with the switches PrepareFSFX left on the target, so that has to come
    // earlier in the pass. Wireframe and shapeless display modes skip them, as do passes other
    // than the main view.
    if (bMainView && eDisplayMode != kDisplayModeWireframe && eDisplayMode != kDisplayModeNoShapes && pTarget)
        pTarget->PerformDepthBasedFSFX();
    return true;
}

bool Renderer::DrawColorBasedPostRenders(Object*, bool bMainView)
{
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    // The same conditions as for the depth-based effects, so a pass runs both groups or neither,
    // as long as the display mode and the target stay the same in between.
    if (bMainView && eDisplayMode != kDisplayModeWireframe && eDisplayMode != kDisplayModeNoShapes && pTarget)
        pTarget->PerformColorBasedFSFX();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
