//------------------------------------------------------------------------------
// Display lists and render queues: once per camera pass the renderer walks
// the scene's objects by kind, keeps those this camera can see, hands the
// occlusion and shadow managers what they need (main view only), and builds
// the seven sorted render queues the drawing steps walk in order.
//
// Performance rule: a pass empties the lists and queues and keeps their
// storage, so a pass over an unchanged scene allocates nothing.
//
// Sections: common tests, the lists, the shape queues, the sfx queues, the
// comparison functions.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// This is the zero threshold for fades, opacities and light ranges. The smallest opacity a byte
// can hold above 0 is 1 / 255, about 0.0039, well over it, so only a true 0 reads as invisible.
const float kNearZero = 0.000001f;
// A byte opacity of 254 gives 254 / 255, about 0.996, which is under this limit: only 255 with no
// fade counts as fully opaque.
const float kNearOne = 0.999999f;

// Rendering options of a mesh instance read here, beside the billboard and
// occluder bits the instance names.
const uint32 kOptionOccluder = GFXMeshInstance::kRenderingOptionDrawOrder;
// Either bit exempts a shape's subsets from their own frustum test in QueueShapeSubsets.
const uint32 kOptionBillboard =
    GFXMeshInstance::kRenderingOptionPointBillboard | GFXMeshInstance::kRenderingOptionAxisBillboard;
// An occluded object casts no shadow.
const uint32 kOptionNoShadowWhenOccluded = 0x20;
// An object outside the frustum casts no shadow.
const uint32 kOptionNoShadowOutsideFrustum = 0x40;

// Occluders draw before every other opaque subset: above any byte priority.
const uint16 kOccluderPriority = 256;
// Used for each polygon trail, and for a particle emitter that has no particle system to give a
// priority.
const uint16 kDefaultPriority = 127;
// Override bits that batching can still honour: the extra base-map UV
// offset and scale.
const uint16 kBatchableOverrides =
    GFXMeshInstance::kOverrideBaseMapUVOffset | GFXMeshInstance::kOverrideBaseMapUVScale;

// Subsets whose vertex buffer has another format are still queued, but without the batchable flag.
bool IsBatchableFormat(uint8 iFormat)
{
    return iFormat == GFXVertexBuffer::kFormatPNT || iFormat == GFXVertexBuffer::kFormatPNCT ||
           iFormat == GFXVertexBuffer::kFormatTNP || iFormat == GFXVertexBuffer::kFormatTCNP;
}

// A null texture counts as having no alpha, so callers pass an optional map without testing it
// first.
bool HasAlphaFormat(const GFXTexture* p)
{
    return p && GFXTexture::FormatHasAlpha(p->iFormat);
}

// Objects made from a model wait until the model is ready.
bool PassesModelTest(const Object* p)
{
    // An object that was not made from a model has nothing to wait for and passes.
    const ObjectModel* pModel = p->GetModel();
    return !pModel || pModel->IsReady();
}

// The nearest object, from this one up through the parents it is linked
// to, that fades with distance; null when none does.
const Object* FindFadingObject(const Object* p)
{
    // The walk starts at the object itself, so its own distance clipping takes precedence over a
    // parent's. Only the first fading object counts: the factors of several fading ancestors are
    // not multiplied together.
    for (; p; p = p->GetParent())
        if (p->HasFlags(Object::kFlagDistanceClipping)) return p;
    return nullptr;
}

// Only objects faded out to practically nothing are dropped here. One at 0.01 still passes and is
// queued, with its factor carried in the queue entry.
bool PassesFadeTest(const Object* p)
{
    const Object* pFading = FindFadingObject(p);
    return !pFading || pFading->GetFadeFactor() >= kNearZero;
}

// The flag does more than skip occlusion queries: CollectShapes and CollectSfx also let such an
// object past the sector visibility test, and CollectReflectors skips it altogether.
bool CanBeOccluded(const Object* p)
{
    return !p->HasFlags(Object::kFlagNeverOccluded);
}

// The cast is unchecked, so T must be the attribute class that belongs to iType. A null from
// GetAttributes comes back as null, and callers test for it.
template <typename T>
T* GetPart(const Object* p, uint32 iType)
{
    return static_cast<T*>(p->GetAttributes(iType));
}

// Appends to two parallel lists, both or neither: a reader walks them
// index for index.
template <typename A, typename B>
bool AddPair(Array<A>& aFirst, const A& a, Array<B>& aSecond, const B& b)
{
    // Add reports failure with a negative index. When the second list cannot grow, the entry just
    // added to the first is taken back, so both keep the same length.
    if (aFirst.Add(a) < 0) return false;
    if (aSecond.Add(b) >= 0) return true;
    aFirst.RemoveLast();
    return false;
}

// channel / 255 x e, at most 1, times 255, truncated.
GFXColor FadeColor(GFXColor c, float e)
{
    // With e = 0.5, a channel of 201 becomes 201 / 255 x 0.5 = 0.394, then 100.5, stored as 100.
    // Only the upper end is limited here, so e must not be negative; CollectLights passes only
    // factors above 0.
    auto Scale = [e](uint8 iChannel) {
        float f = (float)iChannel / 255.0f * e;
        if (f > 1.0f) f = 1.0f;
        return GFXColor::FloatToByte(f);
    };
    return GFXColor::FromBytes(Scale(c.GetRed()), Scale(c.GetGreen()), Scale(c.GetBlue()), Scale(c.GetAlpha()));
}

// For the sfx queues. qsort keeps no order between entries that compare equal, so any order that
// matters has to be in the comparison function.
void SortQueue(Array<RenderInfo>& a, int (*pCompare)(const void*, const void*))
{
    if (a.GetCount() > 1) qsort(a.GetItems(), a.GetCount(), sizeof(RenderInfo), pCompare);
}

// The shape queues, sorted with their order inlined: it is their every frame's
// largest cost after the draws. Their orders end on the object and subset,
// which no two entries share, and give not-a-number distances a rank of
// their own, so that any sort gives the same queue.
template <int (*Compare)(const void*, const void*)> void SortShapeQueue(Array<RenderInfo>& a)
{
    // std::sort needs a strict ordering, hence the test for less than 0: an entry must never come
    // before itself. Compare is a template argument so that the call can be inlined.
    if (a.GetCount() > 1)
        std::sort(a.GetItems(), a.GetItems() + a.GetCount(),
                  [](const RenderInfo& x, const RenderInfo& y) { return Compare(&x, &y) < 0; });
}
} // namespace

//------------------------------------------------------------------------------
// Common tests
//------------------------------------------------------------------------------
float Renderer::ComputeFadeFactor(const Object* pObject)
{
    // An object with no fading object above it gets 1, which leaves colours and opacities
    // unchanged.
    const Object* pFading = FindFadingObject(pObject);
    return pFading ? pFading->GetFadeFactor() : 1.0f;
}

// In an ordinary pass both flags are off and everything goes through. If both were set, an object
// would need to be reflectable and refractable.
bool Renderer::PassesPassFilter(const Object* pObject) const
{
    if (bReflectionPass && !pObject->IsReflectable()) return false;
    if (bRefractionPass && !pObject->IsRefractable()) return false;
    return true;
}

// The marks are those Draw has made for the current frustum, so the sectors must be marked before
// the lists are built. Without a scene or a sector manager the answer is false, and IsInFrustum
// then rejects an object that carries a sector number.
bool Renderer::IsSectorMarked(uint32 iSector) const
{
    const SceneSectorManager* pSectors = pCurrentScene ? pCurrentScene->GetSectorManager() : nullptr;
    return pSectors && pSectors->IsSectorInFrustum(iSector);
}

// A position outside the area the visibility sets cover gives kNoSector, which PassesPVSTest
// treats as seeing everything.
uint32 Renderer::FindCameraSector(const Vector3& vPosition) const
{
    const SceneSectorManager* pSectors = pCurrentScene ? pCurrentScene->GetSectorManager() : nullptr;
    if (!pSectors || !pSectors->IsInValidPVSArea(vPosition)) return Object::kNoSector;
    return pSectors->FindSector(vPosition);
}

bool Renderer::PassesPVSTest(const Object* pObject, uint32 iCameraSector) const
{
    // Unknown sectors and a camera sector without a set let everything
    // through.
    const SceneSectorManager* pSectors = pCurrentScene ? pCurrentScene->GetSectorManager() : nullptr;
    // A missing sector manager lets everything through, the opposite of IsSectorMarked: this test
    // may only remove what is known to be hidden.
    return !pSectors || pSectors->IsSectorVisibleFrom(iCameraSector, pObject->GetSector());
}

// Does nothing outside the main view, so the collecting methods can call it in every pass without
// a test of their own.
void Renderer::AddOcclusionQuery(Object* pObject, const Vector3& vCamera, bool bMainView)
{
    // A box the camera stands in would always be seen.
    if (bMainView && pOcclusionManager && CanBeOccluded(pObject) && !pObject->GetBoundingBox().IsInside(vCamera))
        pOcclusionManager->AddQuery(pObject);
}

// An object flagged as never occluded, or a renderer without an occlusion manager, gives false:
// when nothing is known, the object is drawn.
bool Renderer::IsOccluded(const Object* pObject) const
{
    return CanBeOccluded(pObject) && pOcclusionManager && pOcclusionManager->IsOccluded(pObject);
}

//------------------------------------------------------------------------------
// The lists
//------------------------------------------------------------------------------
bool Renderer::SetupDisplayLists(Object* pCamera, bool bMainView)
{
    // The light list and its records, like the projector list and its fade factors, are read index
    // for index, so each pair must be emptied together.
    aVisibleShapeObjects.RemoveAll(false);
    aVisibleSfxObjects.RemoveAll(false);
    aVisibleLightObjects.RemoveAll(false);
    aLights.RemoveAll(false);
    aVisibleProjectorObjects.RemoveAll(false);
    aProjectorFadeFactors.RemoveAll(false);
    // The results must be in before the walks below, because IsOccluded reads them while the lists
    // are being filled.
    if (bMainView && pOcclusionManager) pOcclusionManager->CollectResults();

    if (pCurrentScene)
    {
        const Vector3 vCamera = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        const uint32 iCameraSector = FindCameraSector(vCamera);
        // Reflectors fill no list here. The walk only issues queries, so other passes have no use
        // for it.
        if (bMainView) CollectReflectors(vCamera, bMainView);
        CollectShapes(vCamera, iCameraSector, bMainView);
        CollectSfx(vCamera, iCameraSector, bMainView);
        CollectLights(vCamera, bMainView);
        if (pDevice->bProjectors) CollectProjectors(vCamera, bMainView);
    }
    // Both sorts run even without a scene. They start by emptying their queues, so the drawing
    // steps never walk entries from an earlier pass, whose object pointers may no longer be good.
    SortShapeObjects(pCamera);
    SortSfxObjects(pCamera);
    return true;
}

void Renderer::CollectReflectors(const Vector3& vCamera, bool bMainView)
{
    // Only their queries: the reflection manager chooses the reflectors it
    // draws itself.
    SceneObjectIterator it(pCurrentScene);
    for (Object* p = it.GetFirstObject(Object::kTypeReflector); p; p = it.GetNextObject())
    {
        // CanBeOccluded is tested here because a query is the only outcome: an object that can't
        // be occluded needs none.
        if (!PassesModelTest(p) || !p->IsVisible() || !CanBeOccluded(p) || !PassesFadeTest(p) || !IsInFrustum(p))
            continue;
        AddOcclusionQuery(p, vCamera, bMainView);
    }
}

// Fills the visible shape list and, in the main view, chooses shadow receivers and casters. The
// two are decided apart, because a shape the camera can't see may still throw a shadow into the
// picture.
void Renderer::CollectShapes(const Vector3& vCamera, uint32 iCameraSector, bool bMainView)
{
    // A disabled shadow manager is treated as a missing one, so a single null test covers both
    // cases below.
    RendererShadowManager* pShadows = pShadowManager && pShadowManager->IsEnabled() ? pShadowManager : nullptr;
    SceneObjectIterator it(pCurrentScene);
    for (Object* p = it.GetFirstObject(Object::kTypeShape); p; p = it.GetNextObject())
    {
        // The tests that hold for shadows as well come first. The frustum is left out of them, as
        // failing it must not end the work on a caster.
        if (!PassesModelTest(p) || !p->IsVisible() || !PassesPassFilter(p) ||
            (CanBeOccluded(p) && !PassesPVSTest(p, iCameraSector)) || !PassesFadeTest(p))
            continue;
        const ObjectShapeAttributes* pShape = GetPart<ObjectShapeAttributes>(p, Object::kTypeShape);
        GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
        const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
        const uint32 iOptions = pInstance ? pInstance->iRenderingOptions : 0;

        // Kept as a value instead of skipping the object: outside the frustum the shape is not
        // listed, but it goes on to the caster test.
        const bool bInFrustum = IsInFrustum(p);
        bool bOccluded = false;
        if (bInFrustum)
        {
            // In the main view an occluder is handed over as something that hides others and gets
            // no query of its own, even when there is no occlusion manager to take it.
            if (bMainView && pMesh && (iOptions & kOptionOccluder))
            {
                if (pOcclusionManager) pOcclusionManager->AddOccluder(p);
            }
            else
                AddOcclusionQuery(p, vCamera, bMainView);
            bOccluded = IsOccluded(p);
            if (!bOccluded) aVisibleShapeObjects.Add(p);
        }
        if (!bMainView || !pMesh || !pShadows) continue;

        const bool bOpaqueEnough = pInstance->iOpacity / 255.0f > kNearZero;
        // A receiver matters only where its surface is seen, so it must be in the frustum and not
        // occluded.
        if (bInFrustum && !bOccluded && bOpaqueEnough && pInstance->GetDynShadowReceiverCount() > 0)
            pShadows->AddShadowReceiver(p);
        // By default a caster counts even off screen or occluded; each option bit takes away one
        // of these cases. An off-screen shape with bit 0x40 is left out, while with bit 0x20 alone
        // it still casts, since bOccluded is only ever set inside the frustum.
        if (bOpaqueEnough && pInstance->GetDynShadowCasterCount() > 0 &&
            !(!bInFrustum && (iOptions & kOptionNoShadowOutsideFrustum)) &&
            !(bOccluded && (iOptions & kOptionNoShadowWhenOccluded)))
            pShadows->AddShadowCaster(p);
    }
}

void Renderer::CollectSfx(const Vector3& vCamera, uint32 iCameraSector, bool bMainView)
{
    SceneObjectIterator it(pCurrentScene);
    for (Object* p = it.GetFirstObject(Object::kTypeSfx); p; p = it.GetNextObject())
    {
        // May be null. The condition below tests it before GetActivityFlag, so that order has to
        // stay.
        const ObjectSfxAttributes* pSfx = GetPart<ObjectSfxAttributes>(p, Object::kTypeSfx);
        // Only a part that produced something in its last step is drawn.
        if (!PassesModelTest(p) || !p->IsVisible() || !PassesPassFilter(p) || !pSfx || !pSfx->GetActivityFlag() ||
            (CanBeOccluded(p) && !PassesPVSTest(p, iCameraSector)) || !PassesFadeTest(p) || !IsInFrustum(p))
            continue;
        // The query is issued before the occlusion result is read. A hidden object has to go on
        // being queried, or nothing would tell when it comes back into view.
        AddOcclusionQuery(p, vCamera, bMainView);
        if (!IsOccluded(p)) aVisibleSfxObjects.Add(p);
    }
}

void Renderer::CollectLights(const Vector3& vCamera, bool bMainView)
{
    RendererShadowManager* pShadows = pShadowManager && pShadowManager->IsEnabled() ? pShadowManager : nullptr;
    // Both bits are required: a light that is dynamic but not active, or the reverse, is skipped.
    const uint32 iLive = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
    SceneObjectIterator it(pCurrentScene);
    for (Object* p = it.GetFirstObject(Object::kTypeLight); p; p = it.GetNextObject())
    {
        const ObjectLightAttributes* pLight = GetPart<ObjectLightAttributes>(p, Object::kTypeLight);
        if (!PassesModelTest(p) || !p->IsVisible() || !PassesFadeTest(p) || !pLight ||
            (pLight->GetFlags() & iLive) != iLive || !PassesPassFilter(p))
            continue;
        // A directional light reaches everything, wherever it stands.
        const bool bDirectional = pLight->GetType() == GFXLight::kTypeDirectional;
        if (!bDirectional && !IsInFrustum(p)) continue;
        const float e = ComputeFadeFactor(p);
        // Written as a negated comparison so that a not-a-number factor is rejected along with
        // zero and negative ones.
        if (!(e > 0.0f)) continue;
        AddOcclusionQuery(p, vCamera, bMainView);

        GFXLight oRecord;
        // For a directional light the position field holds a direction instead, the reverse of the
        // light's global Z axis. Readers of the record have to look at eType before using it.
        if (bDirectional)
            oRecord.vPosition = -p->GetTransform().GetZAxis(Transform::kSpaceGlobal);
        else
        {
            // The occlusion test belongs to this branch only: a directional light stays listed
            // even when its own box is hidden.
            if (IsOccluded(p)) continue;
            oRecord.vPosition = p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        }
        oRecord.eType = pLight->GetType();
        oRecord.iFlags = (uint16)(pLight->GetFlags() & ObjectLightAttributes::kFlagMarked);
        const float fRange = pLight->GetRange();
        // A range of 10 gives 0.1. A range of practically zero gives 0 instead of a division by
        // zero.
        oRecord.fInverseRange = std::fabs(fRange) < kNearZero ? 0.0f : 1.0f / fRange;
        // The fade is worked into the colour here, which is why lights have no parallel list of
        // fade factors as projectors do.
        oRecord.cColor = FadeColor(pLight->GetColor(), e);
        // A light that could not be listed is not offered to the shadow manager either.
        if (!AddPair(aVisibleLightObjects, p, aLights, oRecord)) continue;

        // Only the main view empties the shadow lists: lights added by the
        // other passes would pile up while no main view is drawn.
        if (bMainView && pShadows && (pLight->GetFlags() & ObjectLightAttributes::kFlagCastsShadows))
            pShadows->AddShadowLight(p);
    }
}

void Renderer::CollectProjectors(const Vector3& vCamera, bool bMainView)
{
    SceneObjectIterator it(pCurrentScene);
    for (Object* p = it.GetFirstObject(Object::kTypeProjector); p; p = it.GetNextObject())
    {
        const ObjectProjectorAttributes* pProjector = GetPart<ObjectProjectorAttributes>(p, Object::kTypeProjector);
        if (!PassesModelTest(p) || !p->IsVisible() || !PassesPassFilter(p) || !pProjector) continue;
        // The factor is stored beside the projector, so it is computed once and also serves as the
        // fade test. The negated comparison rejects not-a-number too.
        const float t = ComputeFadeFactor(p);
        if (!(t > 0.0f) || pProjector->GetColor().GetAlpha() == 0 || !pProjector->GetMap() ||
            !pProjector->HasRange() || !IsInFrustum(p))
            continue;
        AddOcclusionQuery(p, vCamera, bMainView);
        if (IsOccluded(p)) continue;
        AddPair(aVisibleProjectorObjects, p, aProjectorFadeFactors, t);
    }
}

//------------------------------------------------------------------------------
// The shape queues
//------------------------------------------------------------------------------
void Renderer::SortShapeObjects(Object* pCamera)
{
    aRenderQueues[kQueueOpaqueShapes].RemoveAll(false);
    aRenderQueues[kQueueTransparentShapes].RemoveAll(false);
    aRenderQueues[kQueueCurves].RemoveAll(false);
    const ObjectCameraAttributes* pAttributes =
        static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    const Vector3 vCamera = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    const float fTime = pDevice->fTime;
    const bool bInterleaved = pDevice->bMeshInstanceOption;

    for (uint32 iObject = 0; iObject < aVisibleShapeObjects.GetCount(); iObject++)
    {
        Object* p = aVisibleShapeObjects[iObject];
        ObjectShapeAttributes* pShape = GetPart<ObjectShapeAttributes>(p, Object::kTypeShape);
        GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
        const bool bMesh = pInstance && pInstance->GetMesh();
        const uint32 iCurves = pShape ? pShape->GetCurveCount() : 0;
        // A shape may hold a mesh, curves or both. It is skipped only when it has neither.
        if (!bMesh && iCurves == 0) continue;

        // This entry holds what all the object's subsets and curves share, and each of them copies
        // it. Fields not set here start at zero.
        RenderInfo oEntry = {};
        oEntry.pObject = p;
        // The square orders distances just as well and saves a root: a centre at (3, 0, 4) from
        // the camera gives 25. It is measured once for the object, so all its subsets tie on it
        // and the subset index decides.
        oEntry.fSquaredDistance = (p->GetBoundingSphere().oCenter - vCamera).GetSquaredLength();
        oEntry.fScreenSize = pAttributes ? pAttributes->ComputeScreenSize(p) : 0.0f;
        oEntry.fFadeFactor = ComputeFadeFactor(p);
        if (bMesh) QueueShapeSubsets(oEntry, pInstance, fTime, bInterleaved);

        for (uint32 i = 0; i < iCurves; i++)
        {
            // Curve entries keep priority 0 and no material, and their queue is not sorted: they
            // stay in the order of the visible list, then of the curves in the shape.
            RenderInfo oCurve = oEntry;
            // The queue stores the curve's address, so the shape's curves must not be moved or
            // removed until the queue has been drawn.
            oCurve.pRenderable = &pShape->GetCurveAt(i);
            aRenderQueues[kQueueCurves].Add(oCurve);
        }
    }
    if (pDevice->bShapeSortOption)
        SortShapeQueue<RenderInfo_SortFunc_FirstByMaterial>(aRenderQueues[kQueueOpaqueShapes]);
    else
        SortShapeQueue<RenderInfo_SortFunc>(aRenderQueues[kQueueOpaqueShapes]);
    // The material-first option never applies here, because blended surfaces depend on their
    // drawing order.
    SortShapeQueue<RenderInfoWithAlpha_SortFunc>(aRenderQueues[kQueueTransparentShapes]);
}

// Puts each drawable subset in the opaque or the transparent queue, so one mesh may have entries
// in both. The cheaper rejections come first, and the index buffer is rebuilt only for a subset
// that has passed them.
void Renderer::QueueShapeSubsets(const RenderInfo& oObjectEntry, GFXMeshInstance* pInstance, float fTime,
                                 bool bInterleaved)
{
    Object* pObject = oObjectEntry.pObject;
    const float f = oObjectEntry.fFadeFactor;
    const GFXMesh* pMesh = pInstance->GetMesh();
    const uint8 iFlags = pInstance->GetFlags();
    const bool bSkinned = (iFlags & GFXMeshInstance::kFlagSkinningData) != 0;
    const bool bBillboard = (pInstance->iRenderingOptions & kOptionBillboard) != 0;
    const bool bOccluder = (pInstance->iRenderingOptions & kOptionOccluder) != 0;
    const bool bOverrides = (iFlags & GFXMeshInstance::kFlagOverrides) != 0;
    const bool bLightMapVBs =
        (iFlags & GFXMeshInstance::kFlagLightMapTexture) && (iFlags & GFXMeshInstance::kFlagLightMapVBs);
    const float fInstanceOpacity = pInstance->iOpacity / 255.0f;

    for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++)
    {
        const GFXMeshSubset* pSubset = pMesh->GetSubsetAt(i);
        // An instance may have fewer materials than the mesh has subsets. The rest get null here
        // and the default material below.
        GFXMaterial* pMaterial = i < pInstance->GetMaterialCount() ? pInstance->GetMaterial(i) : nullptr;
        const GFXTexture* pBaseMap = pInstance->GetOverriddenBaseMapTexture(i, fTime);
        const GFXVertexBuffer* pVB = bInterleaved ? pInstance->GetRuntimeInterleavedVB(i) : pSubset->GetVB();
        if (!pVB || pVB->GetVertexCount() == 0) continue;
        // A skinned or billboard subset's box does not follow what is drawn.
        if (!bSkinned && !bBillboard && !IsInFrustum(pSubset, pObject->GetTransform())) continue;
        if (!pMaterial) pMaterial = pDefaultMaterial;
        if (!pMaterial) continue;
        if ((iFlags & GFXMeshInstance::kFlagDynamicIBs) && pInstance->GetRuntimeDynamicIB(i))
        {
            // The indices are rebuilt against this pass's frustum, so they suit this camera only.
            // A failed update or an empty result leaves nothing to draw, and the subset is
            // skipped.
            if (!pInstance->UpdateRuntimeDynamicIB(i, oViewFrustum, pObject->GetTransform().GetGlobalMatrix()) ||
                pInstance->GetRuntimeDynamicIB(i)->GetCount() == 0)
                continue;
        }

        const uint32 iMaterialFlags = pMaterial->GetMaterialFlags();
        const uint32 iMaterialFlags2 = pMaterial->GetMaterialFlags2();
        const GFXMeshInstance::OverriddenParams* pOverride = bOverrides ? pInstance->GetOverriddenParams(i) : nullptr;

        // A batchable subset must be small, in a known format, free of dynamic lighting, skinning
        // and its own light map buffer, and not fading. With f at 0.5 the subset is still queued,
        // but drawn by itself.
        bool bBatchable = pVB->GetVertexCount() <= iBatchItemVertexLimit && IsBatchableFormat(pVB->GetFormat()) &&
                          !(iMaterialFlags & GFXMaterial::kFlagDynLightingReceiver) &&
                          !(bLightMapVBs && pInstance->GetLightMapVB(i)) && !bSkinned && f > kNearOne;
        // The mask keeps every override bit except the two UV ones, so an override of anything
        // else rules batching out.
        if (bOverrides && ((pOverride && (pOverride->iFlags & ~kBatchableOverrides)) ||
                           (iMaterialFlags & GFXMaterial::kFlagEffectMap0Modifier)))
            bBatchable = false;

        // An alpha channel alone is not enough: the effect map must also be set to blend with it.
        const bool bEffectMap0Alpha = pMaterial->HasEffectMap0Texture() &&
                                      HasAlphaFormat(pMaterial->GetEffectMap0Texture(0.0f)) &&
                                      pMaterial->GetEffectMap0AlphaMode() == GFXMaterial::kTextureAlphaModeBlend;
        // One reason is enough. An instance opacity of 255 with a fade of 0.9 gives 0.9, under
        // kNearOne, so an otherwise opaque object moves to the transparent queue while it fades.
        // An opacity override counts only when it has some blend weight and is itself below 1.
        const bool bTransparent =
            fInstanceOpacity * f < kNearOne || pMaterial->iOpacity != 255 || bEffectMap0Alpha ||
            (iMaterialFlags & (GFXMaterial::kFlagAdditiveBlending | GFXMaterial::kFlagFresnelOpacity)) ||
            (iMaterialFlags2 & GFXMaterial::kFlag2VertexAlphaOpacity) || HasAlphaFormat(pBaseMap) ||
            (pOverride && pOverride->fOpacityBlend > kNearZero && pOverride->fOpacity < kNearOne);

        // A fresh copy for each subset, so that flags such as the colour buffer one don't carry
        // over to the next.
        RenderInfo oEntry = oObjectEntry;
        oEntry.iFlags = bBatchable ? RenderInfo::kFlagBatchable : 0;
        if ((iFlags & GFXMeshInstance::kFlagColorVBs) && pInstance->GetColorVB(i))
            oEntry.iFlags |= RenderInfo::kFlagHasColorBuffer;
        oEntry.iVertexFormat = pVB->GetFormat();
        oEntry.pMaterial = pMaterial;
        // The entry points to the whole instance; the subset index below tells which part of it to
        // draw.
        oEntry.pRenderable = pInstance;
        oEntry.iSubsetIndex = i;
        if (bTransparent)
        {
            oEntry.iPriority = pMaterial->iRenderPriority;
            aRenderQueues[kQueueTransparentShapes].Add(oEntry);
        }
        else
        {
            // The occluder bit raises the priority only in the opaque queue. A transparent
            // occluder keeps its material's own priority.
            oEntry.iPriority = bOccluder ? kOccluderPriority : pMaterial->iRenderPriority;
            aRenderQueues[kQueueOpaqueShapes].Add(oEntry);
        }
    }
}

//------------------------------------------------------------------------------
// The sfx queues
//------------------------------------------------------------------------------
void Renderer::SortSfxObjects(Object* pCamera)
{
    // The loop relies on the four sfx queues having consecutive numbers between these two, with no
    // shape queue among them, or it would empty a queue SortShapeObjects has just filled.
    for (uint32 i = kQueueParticlesBeforeOcean; i <= kQueueTrailsAfterOcean; i++) aRenderQueues[i].RemoveAll(false);
    const Vector3 vCamera = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);

    // Seen through a surface refracted from a copy of the frame, what lies
    // on the water's far side must be drawn before the water.
    const bool bSplit = pCurrentScene && pCurrentScene->HasOcean() &&
                        (pCurrentScene->GetOcean().iFlags & SceneOcean::kFlagFramebufferRefraction);
    // Without the split the height is a mere placeholder: bFarSide tests bSplit first.
    const float fWaterHeight = bSplit ? pCurrentScene->GetOcean().vCenter.y : 0.0f;
    const bool bCameraAbove = vCamera.y > fWaterHeight;

    for (uint32 iObject = 0; iObject < aVisibleSfxObjects.GetCount(); iObject++)
    {
        Object* p = aVisibleSfxObjects[iObject];
        const ObjectSfxAttributes* pSfx = GetPart<ObjectSfxAttributes>(p, Object::kTypeSfx);
        if (!pSfx) continue;
        const Vector3& vCenter = p->GetBoundingSphere().oCenter;
        // With water at 10 and the camera at 15, an effect centred at 4 is on the far side and
        // goes before the ocean; one at 12 goes after it. A centre exactly at the water's height
        // is on neither far side and goes after.
        const bool bFarSide = bSplit && ((vCenter.y < fWaterHeight && bCameraAbove) ||
                                         (vCenter.y > fWaterHeight && !bCameraAbove));

        RenderInfo oEntry = {};
        oEntry.pObject = p;
        oEntry.fSquaredDistance = (vCenter - vCamera).GetSquaredLength();
        oEntry.fFadeFactor = ComputeFadeFactor(p);

        // Chosen once for the object from its sphere's centre, so an effect that crosses the
        // surface is not divided between the two queues.
        Array<RenderInfo>& aParticles = aRenderQueues[bFarSide ? kQueueParticlesBeforeOcean : kQueueParticlesAfterOcean];
        // The same entry is reused for all emitters and trails. Both loops must set the priority
        // and the renderable before each Add, or a value from the previous item would remain.
        for (uint32 i = 0; i < pSfx->GetParticleEmitterCount(); i++)
        {
            GFXParticleSystemInstance* pEmitter = pSfx->GetParticleEmitterAt(i);
            if (!pEmitter || pEmitter->GetParticleCount() == 0) continue;
            const GFXParticleSystem* pSystem = pEmitter->GetParticleSystem();
            oEntry.iPriority = pSystem ? pSystem->iPriority : kDefaultPriority;
            oEntry.pRenderable = pEmitter;
            aParticles.Add(oEntry);
        }
        Array<RenderInfo>& aTrails = aRenderQueues[bFarSide ? kQueueTrailsBeforeOcean : kQueueTrailsAfterOcean];
        for (uint32 i = 0; i < pSfx->GetPolygonTrailCount(); i++)
        {
            GFXPolygonTrailInstance* pTrail = pSfx->GetPolygonTrailAt(i);
            if (!pTrail || pTrail->GetSegmentCount() == 0) continue;
            oEntry.iPriority = kDefaultPriority;
            oEntry.pRenderable = pTrail;
            aTrails.Add(oEntry);
        }
    }
    SortQueue(aRenderQueues[kQueueParticlesBeforeOcean], RenderInfo_SortFunc_Particles);
    SortQueue(aRenderQueues[kQueueParticlesAfterOcean], RenderInfo_SortFunc_Particles);
    SortQueue(aRenderQueues[kQueueTrailsBeforeOcean], RenderInfo_SortFunc_Trails);
    SortQueue(aRenderQueues[kQueueTrailsAfterOcean], RenderInfo_SortFunc_Trails);
}

//------------------------------------------------------------------------------
// Comparison functions. Each key counts only when the keys before it are
// equal; addresses compare as unsigned 64-bit numbers, never through a
// difference that could be cut short.
//------------------------------------------------------------------------------
namespace
{
// Returns -1, 0 or 1. The comparison functions swap the arguments to get a descending order. Two
// floats go to the plain overload below instead, which C++ prefers over a template that fits
// equally well.
template <typename T>
int Ascending(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Not-a-number ranks after every number and equals itself: the order stays
// one a sort can rely on.
int Ascending(float a, float b)
{
    if (a < b) return -1;
    if (b < a) return 1;
    // Reached when neither is smaller: two equal numbers give 0, while not-a-number against 5
    // gives 1. Without this, not-a-number would seem equal to every number, and std::sort has
    // undefined behaviour with such an order.
    return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? 1 : -1);
}

int Address(const void* a, const void* b)
{
    return Ascending((uint64)(uintptr_t)a, (uint64)(uintptr_t)b);
}

const RenderInfo& Entry(const void* p)
{
    return *static_cast<const RenderInfo*>(p);
}
} // namespace

// Highest priority first, then nearest first. An occluder at 256 comes before a subset at 127
// however far away it is; of two at 127, squared distance 4 comes before 25.
int RenderInfo_SortFunc(const void* pA, const void* pB)
{
    const RenderInfo& a = Entry(pA);
    const RenderInfo& b = Entry(pB);
    if (int c = Ascending(b.iPriority, a.iPriority)) return c;
    if (int c = Ascending(a.fSquaredDistance, b.fSquaredDistance)) return c;
    if (int c = Address(a.pObject, b.pObject)) return c;
    return Ascending(a.iSubsetIndex, b.iSubsetIndex);
}

// Entries of one material end up side by side within a priority, and distance only orders them
// inside that group. The materials themselves follow their addresses, so their order may differ
// from run to run.
int RenderInfo_SortFunc_FirstByMaterial(const void* pA, const void* pB)
{
    const RenderInfo& a = Entry(pA);
    const RenderInfo& b = Entry(pB);
    if (int c = Ascending(b.iPriority, a.iPriority)) return c;
    if (int c = Address(a.pMaterial, b.pMaterial)) return c;
    if (int c = Ascending(a.fSquaredDistance, b.fSquaredDistance)) return c;
    if (int c = Address(a.pObject, b.pObject)) return c;
    return Ascending(a.iSubsetIndex, b.iSubsetIndex);
}

// Farthest first within a priority, so that nearer surfaces blend over those behind them. With the
// distances swapped, a not-a-number one comes first instead of last.
int RenderInfoWithAlpha_SortFunc(const void* pA, const void* pB)
{
    const RenderInfo& a = Entry(pA);
    const RenderInfo& b = Entry(pB);
    if (int c = Ascending(b.iPriority, a.iPriority)) return c;
    if (int c = Ascending(b.fSquaredDistance, a.fSquaredDistance)) return c;
    if (int c = Address(a.pObject, b.pObject)) return c;
    return Ascending(a.iSubsetIndex, b.iSubsetIndex);
}

// Same order as the transparent shapes, without the subset index, which sfx entries leave at 0.
// Emitters of one object share a distance too, so only their priority separates them.
int RenderInfo_SortFunc_Particles(const void* pA, const void* pB)
{
    const RenderInfo& a = Entry(pA);
    const RenderInfo& b = Entry(pB);
    if (int c = Ascending(b.iPriority, a.iPriority)) return c;
    if (int c = Ascending(b.fSquaredDistance, a.fSquaredDistance)) return c;
    return Address(a.pObject, b.pObject);
}

// Distance plays no part. As every trail is queued with the default priority, the address decides,
// which keeps the trails of one object together.
int RenderInfo_SortFunc_Trails(const void* pA, const void* pB)
{
    const RenderInfo& a = Entry(pA);
    const RenderInfo& b = Entry(pB);
    if (int c = Ascending(b.iPriority, a.iPriority)) return c;
    return Address(a.pObject, b.pObject);
}

} // namespace EngineCore
} // namespace Torvane
