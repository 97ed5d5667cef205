//------------------------------------------------------------------------------
// The shape passes of the camera pass: the opaque queue right after the
// terrain and the transparent queue after the ocean, one mesh subset of one
// shape object per queue entry. Each entry gets its model matrix, joint
// matrices, lights, projectors, fog switches, sources and the material
// overrides of its subset (faded by its screen size), then one device draw;
// runs of small compatible subsets are merged into the renderer's batch
// buffers and drawn once.
//
// The opaque pass hands the occlusion queries over once the occluders
// (drawn first by their priority) have filled the depth buffer.
//
// Every pass, drawn or not, leaves the device without lights, projectors,
// overrides, sources or material.
//
// Sections: screen-size fades, the passes, one draw, model matrix, flat
// drawing for the editor.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Guards the division in Ramp, and also serves as the tolerance for comparing two opacities and
// for treating a map's rotation angle as zero.
const float kNearZero = 0.000001f;
// From this ramp value up the specular fade counts as finished and the override is returned
// untouched.
const float kNearOne = 0.999999f;

// The device's depth-only pass, beside its normal one.
const GFXDevice::DrawPass kDrawPassDepthOnly = (GFXDevice::DrawPass)1;
// The transparent depth-only pre-pass pays only on meshes of some size.
const uint32 kMinPrePassVertices = 8;
// Texture effect type that reads a normal map.
const uint8 kEffectTypeNormalMapped = 10;

const float kOutlineLineWidth = 4.0f;

// The fog switches of a shape draw.
const uint8 kFogOn = 0x1;
// The height, distance and combined bits refine kFogOn: DrawShapeQueue sets none of them without
// it, so a value of 0 means no fog at all.
const uint8 kFogHeight = 0x2;
const uint8 kFogDistance = 0x4;
const uint8 kFogCombined = 0x8;

// Per-pixel lighting needs fragment programs; the depth-only pre-pass needs
// a fixed-function pipeline (or programs) that can mask colour writes and
// stage combiners to draw the transparent colour over the depth it left.
bool DeviceDoesPerPixelLighting(const GFXDevice* p)
{
    return p->bFragmentPrograms;
}

bool DeviceAllowsDepthPrePass(const GFXDevice* p)
{
    // Texture combining is required in either case; a fixed-function pipeline or fragment programs
    // alone do not suffice.
    return (p->bFixedFunction || p->bFragmentPrograms) && p->bTextureCombine;
}

GFXColor Black(uint8 iAlpha)
{
    return GFXColor::FromBytes(0, 0, 0, iAlpha);
}

// (s - m) / (F - m), 0 when the two sizes meet.
float Ramp(float s, float m, float F)
{
    // The result is not clamped, so callers deal with s outside m to F first. With s = 0.3, m =
    // 0.2 and F = 0.6 it gives 0.1 / 0.4 = 0.25.
    return std::fabs(F - m) < kNearZero ? 0.0f : (s - m) / (F - m);
}
} // namespace

//------------------------------------------------------------------------------
// Screen-size fades
//------------------------------------------------------------------------------
float Renderer::ComputeNormalMapFadeWeight(float s, float m, float F)
{
    // The weight belongs to an override strength of 0, so 1 means a flattened normal map and 0 the
    // full one. With m = 0.1 and F = 0.3, a size of 0.15 ramps to 0.25 and returns 0.75. When m
    // equals F the fade becomes a step: 1 up to that size, 0 beyond it.
    if (s < m) return 1.0f;
    const float c = s > F ? 1.0f : Ramp(s, m, F);
    return 1.0f - c;
}

// Returns the specular override colour for a screen size, where alpha tells how strongly the
// override replaces the material's own colour. Large shapes keep their override as it is; smaller
// ones are driven towards black, so that highlights vanish gradually instead of popping.
GFXColor Renderer::ComputeSpecularFade(float s, float m, float F, GFXColor cMaterial, GFXColor cOverride)
{
    if (s > F) return cOverride;
    const float d = s < m ? 0.0f : Ramp(s, m, F);
    if (d >= kNearOne) return cOverride;
    // With an override present, the material's colour is first mixed with it by the override's
    // alpha, and that mixture is then faded by the size. An override alpha of 0 means there is
    // nothing to mix in, and the last line handles it.
    if (cOverride.GetAlpha() != 0)
    {
        GFXColor c = cMaterial;
        c.FadeToColor(cOverride, (float)cOverride.GetAlpha() / 255.0f);
        c.FadeToColor(GFXColor(0u), 1.0f - d);
        // The material's colour is already part of the mixture, so alpha, the low byte, is forced
        // to 255: the result must replace the material's colour whole and not be blended with it a
        // second time.
        return GFXColor((c.iRGBA & 0xFFFFFF00u) | 0xFFu);
    }
    // Black at partial alpha darkens the material's own specular colour. At d = 0.25 the alpha is
    // 0.75, a byte of about 191; at d = 0 black replaces the colour entirely.
    return Black(GFXColor::FloatToByte(1.0f - d));
}

//------------------------------------------------------------------------------
// The passes
//------------------------------------------------------------------------------
// One queue entry as it reaches the device.
struct Renderer::ShapeDraw
{
    // Points into the render queue, so the queue must not be changed while a ShapeDraw made from
    // it is in use, including the one kept for repeating.
    const RenderInfo* pEntry;
    GFXMeshInstance* pInstance;
    GFXMeshSubset* pSubset;
    // Null when the instance carries no overrides; DrawShapeEntry then falls back to neutral
    // values.
    const GFXMeshInstance::OverriddenParams* pOverride;
    // The subset's own buffer, the instance's interleaved buffer or the batch's. In the last two
    // cases the colour source, if there is one, is this same buffer.
    GFXVertexBuffer* pVertices;
    GFXIndexBuffer* pIndices;
    GFXVertexBuffer* pColors;
    GFXVertexBuffer* pTangents;
    GFXVertexBuffer* pLightMapCoords;
    GFXTexture* pLightMap;
    // The opacity handed to the device's draw, from 0 to 1. The queue entry's fade factor is part
    // of it in the transparent pass alone.
    float fOpacity;
    bool bTransparent;
    // The draw is the open batch's: its sources replace the entry's and
    // no override of the entry applies.
    bool bBatch;
    // What the screen size makes of the material: the normal map's weight,
    // the specular colour and per-pixel lighting.
    float fNormalWeight;
    GFXColor cSpecular;
    // What the screen size asks for; whether the device can do it is tested when the value is
    // written to the device.
    bool bPixelLighting;
    // The device's fog switches (kFog* bits), and whether lights or
    // projectors fall on the draw.
    uint8 iFog;
    // Either of these being set rules out the shortened repeat draw, because DrawsAsBefore does
    // not compare light or projector lists.
    bool bLights;
    bool bProjected;
};

bool Renderer::DrawOpaqueShapeObjects(Object* pCamera, bool bMainView)
{
    return DrawShapeQueue(pCamera, bMainView, false);
}

bool Renderer::DrawTransparentShapeObjects(Object* pCamera, bool bMainView)
{
    return DrawShapeQueue(pCamera, bMainView, true);
}

// Walks one queue in order. For each drawable entry it sets the per-object device state, gathers
// the rest in a ShapeDraw, and then takes one of three routes: the entry joins the open batch,
// repeats the previous set-up through DrawAgain, or goes through DrawShapeEntry in full. Model
// matrix, lights, projectors and fog are written straight to the device before the route is
// chosen, so all three rely on them being current.
bool Renderer::DrawShapeQueue(Object* pCamera, bool bMainView, bool bTransparent)
{
    // In these two display modes nothing is drawn and no queries are submitted, but the clean-up
    // after this block still runs.
    if (eDisplayMode != kDisplayModeWireframe && eDisplayMode != kDisplayModeNoShapes)
    {
        pDevice->SetColorBufferAcces(true);
        // Transparent shapes start with depth writes off; DrawShapeEntry then sets them for each
        // one from its material. Opaque shapes keep the writes enabled here.
        pDevice->SetDepthBufferAcces(true, !bTransparent);
        // Starting as true in the transparent pass keeps the queries out of it.
        bool bQueriesSubmitted = bTransparent;
        const bool bInterleaved = pDevice->bMeshInstanceOption;
        const Array<RenderInfo>& aQueue = aRenderQueues[bTransparent ? kQueueTransparentShapes : kQueueOpaqueShapes];
        // The last entry drawn by itself, while the device can draw its
        // set-up again: a later entry that draws as it did sends only its
        // model matrix and the draw.
        ShapeDraw oRepeatable = {};
        // While this is false oRepeatable must not be read: it starts zeroed, with a null pEntry
        // that DrawsAsBefore would dereference.
        bool bRepeatable = false;

        for (uint32 iEntry = 0; iEntry < aQueue.GetCount(); iEntry++)
        {
            const RenderInfo& e = aQueue[iEntry];
            GFXMeshInstance* pInstance = static_cast<GFXMeshInstance*>(e.pRenderable);
            GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
            GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(e.iSubsetIndex) : nullptr;
            GFXMaterial* pMaterial = e.pMaterial;
            // Entries without a subset or material, or with a subset that cannot be drawn, are
            // dropped before they touch any device state.
            if (!pSubset || !pMaterial || !pSubset->CanBeDrawn()) continue;
            const uint32 i = e.iSubsetIndex;
            const uint8 iInstanceFlags = pInstance->GetFlags();
            const GFXMeshInstance::OverriddenParams* pOverride =
                (iInstanceFlags & GFXMeshInstance::kFlagOverrides) ? pInstance->GetOverriddenParams(i) : nullptr;
            const uint32 iMaterialFlags = pMaterial->GetMaterialFlags();

            if (bMainView && !bQueriesSubmitted &&
                !(pInstance->iRenderingOptions & GFXMeshInstance::kRenderingOptionDrawOrder))
            {
                // The first entry without the draw-order option marks the end of the occluders.
                // Submitting the queries disturbs the device's set-up, so the next entry has to be
                // sent in full.
                SubmitOcclusionQueries();
                bQueriesSubmitted = true;
                bRepeatable = false;
            }

            pInstance->UpdateRenderingTime();
            SetupModelMatrix(pCamera, e.pObject, pInstance);
            SetupSkinning(pMesh, pInstance, pSubset);

            // The lists are emptied for each entry; otherwise an entry whose material takes no
            // dynamic light would inherit the lights of the one before it, and bLights below would
            // count them.
            pDevice->RemoveAllLights();
            if (iMaterialFlags & GFXMaterial::kFlagDynLightingReceiver)
                SetupLighting(e.pObject, pSubset, pInstance->iLightMask);
            // SetupProjectors starts from an empty list for the same reason, and its result
            // decides whether the device may use projectors for this draw.
            pDevice->aProjectors.RemoveAll(false);
            const bool bProjected = SetupProjectors(e.pObject, pSubset, pInstance->iProjectorMask);
            pDevice->bProjectorsAllowed = bProjected;

            // Fog switches of the draw: height fog alone fogs only what
            // reaches below its level.
            const bool bFog = (iMaterialFlags & GFXMaterial::kFlagFog) != 0;
            // Stays 0 when the material takes no fog, or when height fog is alone and the subset's
            // box does not reach below its level.
            uint8 iFog = 0;
            if (bHeightFog && !bDistanceFog)
            {
                if (bFog && pSubset->GetBoundingBox().oMin.y < fHeightFogLevel) iFog = kFogOn | kFogHeight;
            }
            else if (bFog)
            {
                // Distance fog alone gives 0x1 | 0x4 = 0x5; with height fog it becomes 0x7, and
                // with the third fog as well 0xF. With neither fog enabled the result is 0 even
                // for a material that accepts fog.
                iFog = (bHeightFog || bDistanceFog ? kFogOn : 0) | (bHeightFog ? kFogHeight : 0) |
                       (bDistanceFog ? kFogDistance : 0) |
                       (bDistanceFog && bHeightFog && bThirdFog ? kFogCombined : 0);
            }
            GFXDevice::FogParameters& oFog = pDevice->oFog;
            // All four switches are written for each entry, also when they are off, so that none
            // carries over from the previous draw.
            pDevice->bFog = (iFog & kFogOn) != 0;
            oFog.bHeightFog = (iFog & kFogHeight) != 0;
            oFog.bDistanceFog = (iFog & kFogDistance) != 0;
            oFog.bCombinedFog = (iFog & kFogCombined) != 0;

            const bool bNormalMapped =
                (iMaterialFlags & (GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapTextureClip)) ||
                pMaterial->GetTextureEffectType() == kEffectTypeNormalMapped ||
                (pOverride && pOverride->aSources[GFXMeshInstance::kMapNormal]);
            // Tangents are built on first need, when the material or an override brings a normal
            // map and the subset lacks them. This must come before the tangent buffer is fetched
            // below.
            if (bNormalMapped && !(pSubset->GetFlags() & GFXMeshSubset::kFlagTangentSpace))
                pSubset->BuildTangentSpace();

            // Zeroing leaves bBatch false and the fade results empty; FadeByScreenSize fills the
            // latter once it is known that the entry is drawn by itself.
            ShapeDraw d = {};
            d.pEntry = &e;
            d.pInstance = pInstance;
            d.pSubset = pSubset;
            d.pOverride = pOverride;
            d.pVertices = bInterleaved ? pInstance->GetRuntimeInterleavedVB(i) : pSubset->GetVB();
            // The screen size selects the index buffer, so two entries sharing a mesh can differ
            // here, and DrawsAsBefore compares the buffers for that reason.
            d.pIndices = pInstance->ChooseIB(i, e.fScreenSize);
            d.pColors = (iInstanceFlags & GFXMeshInstance::kFlagColorVBs) ? pInstance->GetColorVB(i) : nullptr;
            d.pTangents = pSubset->GetTangentSpaceVB();
            d.pLightMapCoords =
                (iInstanceFlags & GFXMeshInstance::kFlagLightMapVBs) ? pInstance->GetLightMapVB(i) : nullptr;
            d.pLightMap = (iInstanceFlags & GFXMeshInstance::kFlagLightMapTexture) ? pInstance->GetLightMapTexture()
                                                                                    : nullptr;
            // An interleaved buffer holds the colours, tangents and light-map coordinates beside
            // the positions. Those that exist are redirected to it, while a null one stays null to
            // tell the device that the stream is absent.
            if (bInterleaved)
            {
                if (d.pColors) d.pColors = d.pVertices;
                if (d.pTangents) d.pTangents = d.pVertices;
                if (d.pLightMapCoords) d.pLightMapCoords = d.pVertices;
            }
            const float fInstanceOpacity = pInstance->iOpacity / 255.0f;
            // With an instance opacity of 128 and a fade factor of 0.5, a transparent entry gets
            // 0.5 x 128 / 255, about 0.25; in the opaque pass the same instance gets about 0.5.
            d.fOpacity = bTransparent ? e.fFadeFactor * fInstanceOpacity : fInstanceOpacity;
            d.bTransparent = bTransparent;
            d.iFog = iFog;
            // Counts what SetupLighting left in the device's three lists, so it has to follow that
            // call.
            d.bLights = pDevice->aDirLights.GetCount() + pDevice->aPointLights.GetCount() +
                            pDevice->aMarkedPointLights.GetCount() !=
                        0;
            d.bProjected = bProjected;

            // A run of small compatible subsets goes into the batch buffers
            // and is drawn once, with its last entry. An entry with
            // projectors never joins: they would fall on the whole run.
            if (bUseBatching)
            {
                const bool bOpenAtStart = bBatchOpen;
                const RenderInfo* pNext = iEntry + 1 < aQueue.GetCount() ? &aQueue[iEntry + 1] : nullptr;
                // True when this entry and the next one may share a draw, which either starts a
                // run or keeps one going.
                const bool bContinues = !bProjected && pNext && ContinuesBatch(e, *pNext, bTransparent);
                // Take compatible entries A, B and C followed by a different D. A and B join
                // because each continues into its successor; C does not continue, but joins
                // because the run is open, and its failure to continue triggers the draw. D finds
                // no open run and is drawn by itself.
                if ((bContinues || (bOpenAtStart && !bProjected)) &&
                    CanAddToCurrentBatch(d.pVertices, d.pIndices, d.pColors))
                {
                    // The base map's offset and scale are handed over with the geometry, entry by
                    // entry, because DrawShapeEntry resets the material overrides for a batch and
                    // could not apply a different pair to each member.
                    const Vector2 vOffset = pOverride ? pOverride->oBaseMapUVOffset : Vector2(0.0f, 0.0f);
                    const Vector2 vScale = pOverride ? pOverride->oBaseMapUVScale : Vector2(1.0f, 1.0f);
                    const bool bRoom = AddToCurrentBatch(d.pVertices, d.pIndices, d.pColors, vOffset, vScale);
                    bBatchOpen = true;
                    // Without room for more, the run is drawn at once even if the next entry is
                    // compatible; that entry can then start a new run in the emptied buffers.
                    if (!bContinues || !bRoom) DrawOpenBatch(d);
                    bRepeatable = false;
                    continue;
                }
                // The entry cannot join the open run (it does not fit, or
                // has projectors): the run is drawn first, without them,
                // then the entry by itself.
                if (bOpenAtStart)
                {
                    pDevice->bProjectorsAllowed = false;
                    DrawOpenBatch(d);
                    pDevice->bProjectorsAllowed = bProjected;
                    // The run just drawn has its vertices in world space and may have left another
                    // model matrix on the device, so the entry's own is set again before it is
                    // drawn.
                    SetupModelMatrix(pCamera, e.pObject, pInstance);
                    bRepeatable = false;
                }
            }
            // Comes after the batching branch because a batch computes its own fades, on a copy
            // that has no tangents.
            FadeByScreenSize(d);
            if (bRepeatable && DrawsAsBefore(oRepeatable, d))
            {
                // DrawsAsBefore leaves these three out of its comparison, so they are refreshed
                // before the repeat. If DrawAgain refuses, control falls through to the full draw
                // below; if it succeeds, oRepeatable stays valid for the next entry.
                pDevice->cSpecularOverride = d.cSpecular;
                pDevice->fNormalMapStrengthOverrideWeight = d.fNormalWeight;
                pDevice->bPixelLighting = d.bPixelLighting && DeviceDoesPerPixelLighting(pDevice);
                if (pDevice->DrawAgain()) continue;
            }
            bRepeatable = DrawShapeEntry(d);
            oRepeatable = d;
        }
        pDevice->aProjectors.RemoveAll(false);
        pDevice->bProjectorsAllowed = false;
        // Reached with the queries still pending when the queue was empty or held nothing but
        // draw-order occluders among its drawable entries.
        if (bMainView && !bQueriesSubmitted) SubmitOcclusionQueries();
    }

    ClearDrawInputs();
    pDevice->bPixelLighting = DeviceDoesPerPixelLighting(pDevice);
    return true;
}

// Tests whether two neighbouring entries can share one draw: both must be batchable and agree on
// material, vertex format and the presence of a colour buffer, since the draw has a single set of
// each.
bool Renderer::ContinuesBatch(const RenderInfo& e, const RenderInfo& oNext, bool bTransparent)
{
    const uint8 iBoth = e.iFlags & oNext.iFlags;
    if (!(iBoth & RenderInfo::kFlagBatchable) || e.pMaterial != oNext.pMaterial ||
        e.iVertexFormat != oNext.iVertexFormat ||
        (e.iFlags & RenderInfo::kFlagHasColorBuffer) != (oNext.iFlags & RenderInfo::kFlagHasColorBuffer))
        return false;
    if (!bTransparent) return true;
    const float a = static_cast<const GFXMeshInstance*>(e.pRenderable)->iOpacity / 255.0f;
    const float b = static_cast<const GFXMeshInstance*>(oNext.pRenderable)->iOpacity / 255.0f;
    // One draw has one opacity, so transparent neighbours must match. Opacities of 128 and 129
    // differ by about 0.004, far above the tolerance, so in effect the bytes have to be equal.
    return std::fabs(a - b) < kNearZero;
}

// Draws the gathered run as if it were one entry, taking material, opacity, fog and primitive type
// from the given draw and geometry from the batch buffers. The run is emptied and closed even when
// its sources cannot be set up, so the next one starts clean.
void Renderer::DrawOpenBatch(const ShapeDraw& oLast)
{
    // The run's entries share the last one's material, layout and colour
    // buffers; they were moved into world space as they joined.
    const bool bColors = (oLast.pEntry->iFlags & RenderInfo::kFlagHasColorBuffer) != 0;
    if (SetupCurrentBatchSources(bColors))
    {
        ShapeDraw b = oLast;
        b.bBatch = true;
        b.pVertices = GetCurrentBatchVB();
        b.pIndices = GetCurrentBatchIB();
        b.pColors = bColors ? b.pVertices : nullptr;
        // Must be cleared before FadeByScreenSize, which gives a draw without tangents a
        // normal-map weight of 0.
        b.pTangents = b.pLightMapCoords = nullptr;
        b.pLightMap = nullptr;
        FadeByScreenSize(b);
        DrawShapeEntry(b);
    }
    ClearCurrentBatch();
    bBatchOpen = false;
}

// Lets the occlusion manager test its objects against the depth laid down so far. It ends with
// colour and depth writes enabled, the state of the opaque pass, so it must not be called in the
// middle of a transparent one.
void Renderer::SubmitOcclusionQueries()
{
    if (!pOcclusionManager) return;
    const bool bShow = pOcclusionManager->GetDebugDraw();
    // The query shapes must leave no trace in the picture or in the depth buffer; in debug drawing
    // both writes are enabled to make them visible.
    pDevice->SetColorBufferAcces(bShow);
    pDevice->SetDepthBufferAcces(true, bShow);
    if (pCurrentScene) pOcclusionManager->SetOccludeeMaxSize(pCurrentScene->GetPotentiallyOccludedObjectMaxSize());
    pOcclusionManager->SubmitQueries();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
}

//------------------------------------------------------------------------------
// One draw
//------------------------------------------------------------------------------
void Renderer::FadeByScreenSize(ShapeDraw& d) const
{
    const float s = d.pEntry->fScreenSize;
    // These defaults stand when there is no current scene to supply the thresholds: full normal
    // map, unfaded specular override and no per-pixel lighting.
    d.fNormalWeight = 0.0f;
    d.cSpecular = d.pOverride ? d.pOverride->cSpecular : GFXColor(0u);
    d.bPixelLighting = false;
    if (!pCurrentScene) return;
    if (d.pTangents)
        d.fNormalWeight = ComputeNormalMapFadeWeight(s, pCurrentScene->GetNormalMappingMinScreenSize(),
                                                     pCurrentScene->GetNormalMappingFadeScreenSize());
    d.cSpecular = ComputeSpecularFade(s, pCurrentScene->GetSpecularLightingMinScreenSize(),
                                      pCurrentScene->GetSpecularLightingFadeScreenSize(),
                                      d.pEntry->pMaterial->cSpecular, d.cSpecular);
    d.bPixelLighting = s > pCurrentScene->GetPerPixelLightingMinScreenSize();
}

// Compares the last full draw, a, with the coming one, b. The caller must have checked that a is
// repeatable. The model matrix is not compared, since it has already been sent for b.
bool Renderer::DrawsAsBefore(const ShapeDraw& a, const ShapeDraw& b)
{
    // Without lights, projectors or overrides nothing else of the entry
    // reaches the device. Its screen size picks the index buffer and, with
    // the scene's fades, the specular colour, the normal map's weight and
    // per-pixel lighting, which an unlit pass does not read.
    return !b.pOverride && !b.bLights && !b.bProjected && !b.bBatch && !a.pOverride && !a.bLights &&
           !a.bProjected && !a.bBatch && a.pEntry->pMaterial == b.pEntry->pMaterial &&
           a.pVertices == b.pVertices && a.pIndices == b.pIndices && a.pColors == b.pColors &&
           a.pTangents == b.pTangents && a.pLightMapCoords == b.pLightMapCoords &&
           a.pLightMap == b.pLightMap && a.pSubset->GetPrimitiveType() == b.pSubset->GetPrimitiveType() &&
           a.fOpacity == b.fOpacity && a.bTransparent == b.bTransparent && a.iFog == b.iFog;
}

// Sends one complete set-up and its draw or draws: an optional depth pre-pass, the shape itself
// and an optional outline. Returns true if the device still holds the shape's own set-up
// afterwards, which is the condition for DrawAgain; the pre-pass and the outline both make it
// false.
bool Renderer::DrawShapeEntry(const ShapeDraw& d)
{
    const RenderInfo& e = *d.pEntry;
    GFXMaterial* pMaterial = e.pMaterial;
    const uint32 iMaterialFlags = pMaterial->GetMaterialFlags();
    const GFXMeshInstance::OverriddenParams* o = d.pOverride;
    const float fNormalWeight = d.fNormalWeight;
    const GFXColor cSpecular = d.cSpecular;
    pDevice->bPixelLighting = d.bPixelLighting && DeviceDoesPerPixelLighting(pDevice);

    pDevice->ePrimitiveType = d.pSubset->GetPrimitiveType();
    pDevice->SetVertexSource(d.pVertices);
    pDevice->SetIndexSource(d.pIndices);
    pDevice->SetColorSource(d.pColors);
    pDevice->SetTangentSource(d.pTangents);
    pDevice->SetLightMapSource(d.pLightMapCoords);
    pDevice->SetLightMap(d.pLightMap);
    pDevice->SetMaterial(pMaterial);

    if (d.bBatch)
        pDevice->ResetMaterialOverrides();
    else
    {
        // Without overrides the colours are zero, alpha included, and the weights further down are
        // 0, so the material's own values show. They are written all the same, to remove what the
        // previous entry set.
        pDevice->cEmissiveOverride = o ? o->cEmissive : GFXColor(0u);
        pDevice->cAmbientOverride = o ? o->cAmbient : GFXColor(0u);
        pDevice->cDiffuseOverride = o ? o->cDiffuse : GFXColor(0u);
        // Takes the faded colour and not the override's own cSpecular, which FadeByScreenSize has
        // already worked into it.
        pDevice->cSpecularOverride = cSpecular;
        pDevice->fShininessOverride = o ? o->iShininess / 255.0f : 0.0f;
        pDevice->fShininessOverrideWeight = o ? o->iShininessBlend / 255.0f : 0.0f;
        pDevice->SetMaterialOverriddenBaseMap(o ? o->aSources[GFXMeshInstance::kMapBase] : nullptr,
                                              o ? o->aSourceKinds[GFXMeshInstance::kMapBase] : 0);
        pDevice->SetMaterialOverriddenEffectMap(o ? o->aSources[GFXMeshInstance::kMapEffect] : nullptr,
                                                o ? o->aSourceKinds[GFXMeshInstance::kMapEffect] : 0);
        pDevice->SetMaterialOverriddenNormalMap(o ? o->aSources[GFXMeshInstance::kMapNormal] : nullptr,
                                                o ? o->aSourceKinds[GFXMeshInstance::kMapNormal] : 0);
        pDevice->SetMaterialOverriddenSpecularMap(o ? o->aSources[GFXMeshInstance::kMapSpecular] : nullptr,
                                                  o ? o->aSourceKinds[GFXMeshInstance::kMapSpecular] : 0);
        pDevice->fEffectIntensityOverride = o ? o->fEffectIntensity : 1.0f;
        pDevice->fEffectIntensityOverrideWeight = o ? o->fEffectIntensityBlend : 0.0f;
        // The override's strength is fixed at 0 and the weight alone varies, so a higher weight
        // means a flatter surface.
        pDevice->fNormalMapStrengthOverride = 0.0f;
        pDevice->fNormalMapStrengthOverrideWeight = fNormalWeight;
        pDevice->fOpacityOverride = o ? o->fOpacity : 1.0f;
        pDevice->fOpacityOverrideWeight = o ? o->fOpacityBlend : 0.0f;
        pDevice->fOpacityThresholdOverride = o ? o->fAlphaRef : 0.0f;
        pDevice->fOpacityThresholdOverrideWeight = o ? o->fAlphaRefBlend : 0.0f;
        // An extra rotation counts only with an angle.
        const Vector3 vNoRotation(0.0f, 0.0f, 0.0f);
        pDevice->vBaseMapOffset = o ? o->oBaseMapUVOffset : Vector2(0.0f, 0.0f);
        pDevice->vBaseMapScale = o ? o->oBaseMapUVScale : Vector2(1.0f, 1.0f);
        pDevice->vBaseMapRotation =
            o && std::fabs(o->oBaseMapUVRotation.z) >= kNearZero ? o->oBaseMapUVRotation : vNoRotation;
        pDevice->vEffectMapOffset = o ? o->oEffectMapUVOffset : Vector2(0.0f, 0.0f);
        pDevice->vEffectMapScale = o ? o->oEffectMapUVScale : Vector2(1.0f, 1.0f);
        pDevice->vEffectMapRotation =
            o && std::fabs(o->oEffectMapUVRotation.z) >= kNearZero ? o->oEffectMapUVRotation : vNoRotation;
    }

    const float fDepthOffset = (float)pMaterial->iDepthOffset;
    const bool bWritesDepth = (iMaterialFlags & GFXMaterial::kFlagDepthWrite) != 0;
    bool bRepeatable = true;
    if (d.bTransparent)
    {
        // Nearer faces of a closed transparent mesh hide its farther ones:
        // its depth goes in first.
        const bool bPrePass = DeviceAllowsDepthPrePass(pDevice) && d.pVertices &&
                              d.pVertices->GetVertexCount() >= kMinPrePassVertices &&
                              (pMaterial->GetMaterialFlags2() & GFXMaterial::kFlag2ZShellForTransparency) &&
                              bWritesDepth;
        if (bPrePass)
        {
            // The pre-pass switches colour, depth and projector state around an extra draw, which
            // a single repeated draw would not reproduce.
            bRepeatable = false;
            const bool bProjectors = pDevice->bProjectorsAllowed;
            pDevice->SetColorBufferAcces(false);
            pDevice->SetDepthBufferAcces(true, true);
            // Projectors add colour, which a depth-only draw has no use for; the flag is put back
            // for the colour draw that follows.
            pDevice->bProjectorsAllowed = false;
            pDevice->Draw(false, false, kDrawPassDepthOnly, d.fOpacity, fDepthOffset, 1.0f);
            pDevice->bProjectorsAllowed = bProjectors;
            pDevice->SetColorBufferAcces(true);
            // The depth is already in place, so the colour draw tests against it without writing.
            pDevice->SetDepthBufferAcces(true, false);
        }
        else
            pDevice->SetDepthBufferAcces(true, bWritesDepth);
    }
    pDevice->Draw(false, false, GFXDevice::kDrawPassAll, d.fOpacity, fDepthOffset, 1.0f);

    if ((iMaterialFlags & GFXMaterial::kFlagOutline) && pBlackMaterial)
    {
        bRepeatable = false;
        // The device draws outlines as wire frames: one that has none
        // refuses the draw.
        pDevice->SetMaterial(pBlackMaterial);
        // The entry's overrides are cleared, or they would tint the outline or put textures on the
        // black material.
        pDevice->cEmissiveOverride = pDevice->cAmbientOverride = GFXColor(0u);
        pDevice->cDiffuseOverride = pDevice->cSpecularOverride = GFXColor(0u);
        pDevice->fShininessOverride = pDevice->fShininessOverrideWeight = 0.0f;
        pDevice->SetMaterialOverriddenBaseMap(nullptr, 0);
        pDevice->SetMaterialOverriddenEffectMap(nullptr, 0);
        pDevice->SetMaterialOverriddenNormalMap(nullptr, 0);
        pDevice->SetMaterialOverriddenSpecularMap(nullptr, 0);
        if (d.bTransparent)
        {
            pDevice->fOpacityOverride = 1.0f;
            pDevice->fOpacityOverrideWeight = 0.0f;
            pDevice->fOpacityThresholdOverride = pDevice->fOpacityThresholdOverrideWeight = 0.0f;
        }
        // The offset is one less than the shape's, for example -1 for a material offset of 0,
        // which separates the lines from the surface they lie on.
        pDevice->Draw(true, true, GFXDevice::kDrawPassAll, d.fOpacity, fDepthOffset - 1.0f, kOutlineLineWidth);
    }
    return bRepeatable;
}

//------------------------------------------------------------------------------
// Model matrix
//------------------------------------------------------------------------------
bool Renderer::SetupModelMatrix(Object* pCamera, Object* pObject, GFXMeshInstance* pInstance)
{
    // Gives the device the object's global matrix, or builds one that faces the camera for
    // billboards. A null instance or a null camera leads to the plain matrix.
    const Transform& oTransform = pObject->GetTransform();
    const uint32 iOptions = pInstance ? pInstance->iRenderingOptions : 0;
    const bool bPoint = (iOptions & GFXMeshInstance::kRenderingOptionPointBillboard) != 0;
    const bool bAxis = (iOptions & GFXMeshInstance::kRenderingOptionAxisBillboard) != 0;
    if (!pCamera || (!bPoint && !bAxis))
    {
        pDevice->SetModelMatrix(&oTransform.GetGlobalMatrix(), &oTransform.GetInverseGlobalMatrix());
        return true;
    }

    const Transform& oCamera = pCamera->GetTransform();
    const Vector3 vPosition = oTransform.GetTranslation(Transform::kSpaceGlobal);
    const Vector3 vCamera = oCamera.GetTranslation(Transform::kSpaceGlobal);
    // A billboard matrix is built from position and scale instead of the global matrix, so the
    // parent's scale has to be multiplied in by hand when it is inherited. A scale of (1, 2, 1)
    // under a parent of uniform scale 3 becomes (3, 6, 3).
    Vector3 vScale = oTransform.oScale;
    const Object* pParent = pObject->GetParent();
    if (pParent && (oTransform.iFlags & Transform::kFlagInheritScale))
        vScale *= pParent->GetTransform().GetGlobalUniformScale();
    Matrix44 m;
    // A point billboard takes its up axis from the camera, an axis billboard from the object
    // itself. With both options set, the point form wins.
    if (bPoint)
        m.CreatePointBillboardTransfo(vPosition, vCamera, oCamera.GetYAxis(Transform::kSpaceGlobal), vScale);
    else
        m.CreateAxisBillboardTransfo(vPosition, vCamera, oTransform.GetYAxis(Transform::kSpaceGlobal), vScale);
    pDevice->SetModelMatrix(&m, nullptr);
    return true;
}

//------------------------------------------------------------------------------
// Flat drawing for the editor
//------------------------------------------------------------------------------
bool Renderer::DrawShapeObjectGeometry(Object* pCamera, Object* pObject, GFXColor cColor, bool bWireframe,
                                       bool bUseColorBuffers, bool bLit, bool bHalfScreenSize, bool bDepthWrite,
                                       float fDepthOffset, GFXVertexBuffer* pColorBuffer)
{
    const ObjectShapeAttributes* pShape =
        pObject ? static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape)) : nullptr;
    GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    // Having nothing to draw is not an error: the result is true here as well.
    if (!pMesh || !pFlatMaterial) return true;

    const Transform& oTransform = pObject->GetTransform();
    pDevice->SetModelMatrix(&oTransform.GetGlobalMatrix(), &oTransform.GetInverseGlobalMatrix());
    const ObjectCameraAttributes* pCameraPart =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)) : nullptr;
    // Without a camera the size is 0, and the index buffers are chosen for that size.
    float s = pCameraPart ? pCameraPart->ComputeScreenSize(pObject) : 0.0f;
    if (bHalfScreenSize) s *= 0.5f;
    pDevice->bFog = false;

    // A lit drawing carries the colour in the diffuse term and an unlit one in the emissive term;
    // the other term is black, so the colour is not counted twice.
    pFlatMaterial->cEmissive = bLit ? Black(255) : cColor;
    pFlatMaterial->cAmbient = GFXColor(0x808080FFu);
    pFlatMaterial->cDiffuse = bLit ? cColor : Black(255);
    pFlatMaterial->cSpecular = Black(255);
    pFlatMaterial->SetUseDepthWrite(bDepthWrite);
    pFlatMaterial->iOpacity = cColor.GetAlpha();
    pFlatMaterial->SetPreLightingReceiver(bUseColorBuffers);
    pFlatMaterial->SetPreLightingType(GFXMaterial::kPreLightingTypeVertex);
    pDevice->SetMaterial(pFlatMaterial);

    const bool bInstanceColors = (pInstance->GetFlags() & GFXMeshInstance::kFlagColorVBs) != 0;
    for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++)
    {
        GFXMeshSubset* pSubset = pMesh->GetSubsetAt(i);
        if (!pSubset->CanBeDrawn()) continue;
        SetupSkinning(pMesh, pInstance, pSubset);
        pDevice->ePrimitiveType = pSubset->GetPrimitiveType();
        pDevice->SetVertexSource(pSubset->GetVB());
        pDevice->SetIndexSource(pInstance->ChooseIB(i, s));
        GFXVertexBuffer* pColors = nullptr;
        // A buffer given by the caller takes precedence over the instance's own colours. The
        // result is null when neither exists or when colours are not wanted.
        if (bUseColorBuffers)
            pColors = !pColorBuffer && bInstanceColors && pInstance->GetColorVB(i) ? pInstance->GetColorVB(i)
                                                                                    : pColorBuffer;
        pDevice->SetColorSource(pColors);
        pDevice->SetTangentSource(nullptr);
        pDevice->SetLightMapSource(nullptr);
        pDevice->SetLightMap(nullptr);
        pDevice->Draw(bWireframe, false, GFXDevice::kDrawPassAll, pInstance->iOpacity / 255.0f, fDepthOffset, 1.0f);
    }
    pInstance->UpdateRenderingTime();
    // The flat material is shared between calls, so the pre-lighting switch is not left on for its
    // next user; the colours, opacity and depth write keep the values set above.
    pFlatMaterial->SetPreLightingReceiver(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
