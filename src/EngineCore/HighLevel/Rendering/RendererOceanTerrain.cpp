//------------------------------------------------------------------------------
// Water and ground in the camera pass: the terrain's active nodes right after
// the sky and fog, its roads, the ocean after the sfx drawn before it, and
// the vegetation layers after the transparent shapes. These steps only hand
// the scene's data to the device with the right state: the chunk tree has
// chosen the nodes, meshes and textures (its ancestors' textures lent through
// a uv offset and scale), the terrain has filled each vegetation layer's
// frame instances, and the ocean's update has written the grid.
//
// The ocean is never drawn into its own reflection or refraction. Display
// modes 1 and 2 draw the terrain untextured under one head light; mode 1 asks
// for wire frame, which the OpenGL ES device refuses.
//
// Every step leaves the device without lights, projectors, joints,
// overrides, sources or material.
//
// Sections: detail and fog rules, ocean, terrain base, roads, vegetation.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Distances, matrix w, fog density and texture scales closer than this to their limit are treated
// as having reached it.
const float kNearZero = 0.000001f;

// Display modes that draw the terrain untextured; the first also asks for
// wire frame.
const Renderer::DisplayMode kModeWireframeGround = 1;
const Renderer::DisplayMode kModeUntexturedGround = 2;

// The untextured ground: one head light and a grey material.
const uint32 kHeadLightColor = 0x808080FFu;
const uint32 kHeadLightAmbient = 0x404044FFu;
const uint32 kUntexturedDiffuse = 0x444444FFu;

// Material flags that ask for a tangent space: a normal map, or its clip.
const uint32 kTangentSpaceFlags = GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapTextureClip;

// Bits of a mapping modifier's animated components: both offsets and both
// scales.
const uint8 kModifierOffsetAndScale = 15;

// The negated comparison sends a NaN to 0 along with the negative values.
float Clamp01(float f)
{
    return !(f > 0.0f) ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Null when there is no camera object or it has no camera part; the callers have a fallback for
// both.
ObjectCameraAttributes* CameraOf(Object* pCamera)
{
    return pCamera ? static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// The camera's screen-size factor: 1 / (2 tan(field of view)).
float ScreenSizeFactorOf(Object* pCamera)
{
    const ObjectCameraAttributes* p = CameraOf(pCamera);
    // Without a camera the factor is 0, which brings any detail computed from it down to 0 as
    // well.
    return p ? p->GetInverseFrustumWidthFactor() : 0.0f;
}

Vector3 CameraPositionOf(Object* pCamera)
{
    return pCamera ? pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal) : Vector3();
}

// The mesh instance of an object's shape part that has a mesh, or null.
GFXMeshInstance* MeshInstanceOf(Object* pObject)
{
    // A missing object, shape part, instance or mesh all end in null, so a caller that gets an
    // instance may use its mesh without another test.
    ObjectShapeAttributes* pShape =
        pObject ? static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape)) : nullptr;
    GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    return pInstance && pInstance->GetMesh() ? pInstance : nullptr;
}

GFXTexture* ColorTextureOf(const GFXRenderMap* p)
{
    return p ? p->GetColorTexture() : nullptr;
}

// A translation and its inverse.
void SetTranslationModel(GFXDevice* pDevice, const Vector3& v)
{
    // The translation sits in the last row, elements 12 to 14. Its inverse is the same matrix with
    // the signs turned, so no general inversion is needed.
    Matrix44 m, mInverse;
    m.SetIdentity();
    mInverse.SetIdentity();
    m[12] = v.x;
    m[13] = v.y;
    m[14] = v.z;
    mInverse[12] = -v.x;
    mInverse[13] = -v.y;
    mInverse[14] = -v.z;
    pDevice->SetModelMatrix(&m, &mInverse);
}

// A zero translation makes both matrices the identity, which replaces the model matrix of the draw
// before.
void SetIdentityModel(GFXDevice* pDevice)
{
    SetTranslationModel(pDevice, Vector3(0.0f, 0.0f, 0.0f));
}

// All four switches are written each time, so nothing remains from the fog of the previous node.
void ApplyFog(GFXDevice* pDevice, const Renderer::FogSwitches& o)
{
    pDevice->bFog = o.bFog;
    pDevice->oFog.bHeightFog = o.bHeight;
    pDevice->oFog.bDistanceFog = o.bDistance;
    pDevice->oFog.bCombinedFog = o.bCombined;
}

// Acts only when the material asks for a normal map and the subset has no tangent space yet. It
// has to run before the subset's tangent buffer is handed to the device.
void BuildTangentSpaceIfNeeded(const GFXMaterial* pMaterial, GFXMeshSubset* pSubset)
{
    if (pMaterial && (pMaterial->GetMaterialFlags() & kTangentSpaceFlags) &&
        !(pSubset->GetFlags() & GFXMeshSubset::kFlagTangentSpace))
        pSubset->BuildTangentSpace();
}

// A vegetation mesh's sphere centre moved by its placement's translation
// (the rotation is not applied).
Vector3 PlacedCenter(const Matrix44& m, const Vector3& vCenter)
{
    // The translation is divided by the matrix's w: an offset of 8 with w = 2 moves the centre by
    // 4. A w near zero drops the translation instead of dividing by it.
    const float w = m[15];
    const float fInverseW = std::fabs(w) < kNearZero ? 0.0f : 1.0f / w;
    return vCenter + Vector3(m[12], m[13], m[14]) * fInverseW;
}

// A constant wave of the value.
void SetConstant(Wave& w, float f)
{
    // An amplitude of 0 leaves the base as the only part that counts. The wave's other fields are
    // not touched.
    w.iType = Wave::kTypeConstant;
    w.fBase = f;
    w.fAmplitude = 0.0f;
}
} // namespace

//------------------------------------------------------------------------------
// What every drawing step leaves
//------------------------------------------------------------------------------
void Renderer::ClearDrawInputs()
{
    // The device refers to lights, buffers and materials that it does not own, some of them living
    // only as long as the drawing step. Each step that sets them must therefore end here. The
    // model matrix, fog and ambient light are not reset.
    pDevice->RemoveAllLights();
    pDevice->aProjectors.RemoveAll(false);
    pDevice->bProjectorsAllowed = false;
    pDevice->aSkinningMatrices.RemoveAll(false);
    pDevice->ResetMaterialOverrides();
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->SetColorSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    pDevice->SetMaterial(nullptr);
}

//------------------------------------------------------------------------------
// Detail and fog rules
//------------------------------------------------------------------------------
Renderer::FogSwitches Renderer::ComputeTerrainNodeFog(bool bDistance, bool bHeight, bool bThird, float fLevel,
                                                      float fBoxMinY)
{
    FogSwitches o;
    // Taken unless height fog is the only kind switched on: the switches are then passed on as
    // they are, and combined fog needs all three.
    if (!bHeight || bDistance)
    {
        o.bFog = bHeight || bDistance;
        o.bHeight = bHeight;
        o.bDistance = bDistance;
        o.bCombined = bThird && bHeight && bDistance;
    }
    else
    {
        // With height fog alone, a node needs it only if its box reaches below the fog level. At a
        // level of 10, a box starting at 4 is fogged, while one starting at 10 or 12 is drawn
        // without fog.
        o.bFog = o.bHeight = fBoxMinY < fLevel;
        o.bDistance = o.bCombined = false;
    }
    return o;
}

float Renderer::ComputeTerrainNodeDetail(const Box& oBox, const Vector3& vCamera, float fScreenSizeFactor)
{
    // Detail is the box diagonal over its distance, times the camera factor: a diagonal of 50 seen
    // from 100 away with a factor of 0.5 gives 0.25. A distance under kNearZero gives 0 rather
    // than a division by zero.
    const float d = oBox.GetCenter().DistTo(vCamera);
    const float fInverse = d < kNearZero ? 0.0f : 1.0f / d;
    return Clamp01((oBox.oMax - oBox.oMin).GetLength() * fInverse * fScreenSizeFactor);
}

// The same measure as for terrain nodes, with the sphere's diameter as the size: radius 2 at
// distance 20 with a factor of 0.5 gives 0.1. The radius is used as stored; a scale in the
// placement does not change it.
float Renderer::ComputeVegetationDetail(const Matrix44& m, const Vector3& vSphereCenter, float fSphereRadius,
                                        const Vector3& vCamera, float fScreenSizeFactor)
{
    const float d = PlacedCenter(m, vSphereCenter).DistTo(vCamera);
    const float fInverse = std::fabs(d) < kNearZero ? 0.0f : 1.0f / d;
    return Clamp01(2.0f * fSphereRadius * fInverse * fScreenSizeFactor);
}

bool Renderer::IsVegetationLayerDrawn(uint8 iFlags, bool bReflection, bool bRefraction)
{
    // The hidden flag wins in every pass. The other two flags matter only in their own pass, so a
    // layer carrying neither still shows in the main view.
    return !(iFlags & TerrainVegetationLayer::kFlagHidden) &&
           (!bReflection || (iFlags & TerrainVegetationLayer::kFlagDrawnInReflections)) &&
           (!bRefraction || (iFlags & TerrainVegetationLayer::kFlagDrawnInRefractions));
}

//------------------------------------------------------------------------------
// Ocean
//------------------------------------------------------------------------------
bool Renderer::DrawOcean(Object* pCamera, bool /*bMainView*/)
{
    // Leaves before any device state is touched, so the caller finds the device as it was.
    if (!pCurrentScene || !pCurrentScene->HasOcean() || bReflectionPass || bRefractionPass) return true;
    SceneOcean& o = pCurrentScene->GetOcean();
    const float t = pDevice->fTime;
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    pDevice->aSkinningMatrices.RemoveAll(false);

    const bool bOceanFog = (o.iFlags & SceneOcean::kFlagFog) != 0;
    FogSwitches oFog;
    // The ocean's own flag decides whether there is fog at all. The kinds are copied as they
    // stand, with no comparison against the fog level as the terrain nodes have.
    oFog.bFog = bOceanFog && (bHeightFog || bDistanceFog);
    oFog.bHeight = bHeightFog;
    oFog.bDistance = bDistanceFog;
    oFog.bCombined = bThirdFog && bHeightFog && bDistanceFog;
    ApplyFog(pDevice, oFog);

    // The grid is drawn relative to the ocean's centre, so moving that centre moves the whole
    // surface.
    SetTranslationModel(pDevice, o.vCenter);
    pDevice->RemoveAllLights();
    // Both lists are emptied and not refilled: the water is drawn without dynamic lights or
    // projectors.
    pDevice->aProjectors.RemoveAll(false);

    if (GFXMaterial* m = pOceanMaterial)
    {
        // The whole set is written again at each draw, so a change made to this material elsewhere
        // does not last. Its fog switch is stricter than the device's, as it also wants a scene
        // fog density above kNearZero.
        m->SetTextureEffectType(0);
        m->cEmissive = GFXColor(0x000000FFu);
        m->cAmbient = GFXColor(0x000000FFu);
        m->cDiffuse = GFXColor(0x808080FFu);
        m->cSpecular = GFXColor(0x808080FFu);
        m->SetUseDepthWrite(true);
        m->SetPreLightingReceiver(true);
        m->SetPreLightingType(GFXMaterial::kPreLightingTypeVertex);
        m->SetEffectMap0AlphaMode(GFXMaterial::kTextureAlphaModeIgnore);
        m->SetUseFog(bOceanFog && pCurrentScene->GetFogDensity() > kNearZero);
    }
    pDevice->SetMaterial(pOceanMaterial);

    GFXTexture* pReflection = nullptr;
    GFXTexture* pRefraction = nullptr;
    const ObjectReflectorAttributes* pReflector =
        o.pReflector ? static_cast<const ObjectReflectorAttributes*>(o.pReflector->GetAttributes(Object::kTypeReflector))
                     : nullptr;
    // The reflector is optional. Without one, or with a render map missing, the texture concerned
    // stays null.
    if (pReflector)
    {
        pReflection = ColorTextureOf(pReflector->GetReflectionRenderMap());
        pRefraction = ColorTextureOf(pReflector->GetRefractionRenderMap());
    }

    // The frame buffer's copies: its depth for the attenuation, its colour
    // as the refraction.
    GFXTexture* pDepth = nullptr;
    bool bFramebufferRefraction = false;
    const bool bRefractFramebuffer = (o.iFlags & SceneOcean::kFlagFramebufferRefraction) != 0;
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    // Either need is enough to ask for the depth copy: a depth attenuation above zero or
    // refraction from the frame buffer. Without a current render target there is nothing to copy.
    if ((o.fDepthAttenuationFactor > kNearZero || bRefractFramebuffer) && pTarget)
    {
        pDepth = pTarget->GetFSFXDepthCopyTexture(false);
        if (pDepth && bRefractFramebuffer)
        {
            // The frame buffer's colour takes the place of the reflector's refraction texture, and
            // only when the depth copy was obtained too. The flag set next tells the device which
            // of the two kinds it receives.
            pRefraction = pTarget->GetFSFXColorCopyTexture(true);
            bFramebufferRefraction = pRefraction != nullptr;
        }
    }

    // Offsets are worked out from the clock rather than summed up per frame, so they do not depend
    // on the frame rate: a speed of 0.02 after 50 seconds gives 1.0.
    const Vector2 vNormalMapOffset = o.vNormalMapScrollingSpeed * t;
    const Vector2 vFoamOffset = o.vFoamMapScrollingSpeed * t;

    GFXMeshInstance* pInstance = o.pMeshInstance;
    GFXMesh* pMesh = pInstance->GetMesh();
    // The ocean material is already on the device, so even this early way out has to clear the
    // inputs.
    if (!pMesh)
    {
        ClearDrawInputs();
        return true;
    }
    const ObjectCameraAttributes* pAttributes = CameraOf(pCamera);
    // The clip distances go to the device along with the depth copy; without a camera part both
    // are 0.
    const float fNear = pAttributes ? pAttributes->fNear : 0.0f;
    const float fFar = pAttributes ? pAttributes->fFar : 0.0f;
    for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++)
    {
        GFXMeshSubset* pSubset = pMesh->GetSubsetAt(i);
        if (!pSubset) continue;
        // Empties the joint list first, so the call is needed even for a subset without joints.
        SetupSkinning(pMesh, pInstance, pSubset);
        GFXVertexBuffer* pVB = pSubset->GetVB();
        pDevice->ePrimitiveType = pSubset->GetPrimitiveType();
        pDevice->SetVertexSource(pVB);
        // The water asks for its indices at a fixed detail of 1, while terrain and vegetation work
        // theirs out from distance.
        pDevice->SetIndexSource(pSubset->ChooseIB(1.0f));
        // A negative component offset means the buffer has no vertex colours, and naming it as a
        // colour source would then be wrong.
        pDevice->SetColorSource(pVB && pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor) >= 0 ? pVB
                                                                                                   : nullptr);
        pDevice->SetTangentSource(nullptr);
        pDevice->SetLightMapSource(nullptr);
        pDevice->SetLightMap(nullptr);
        pDevice->DrawOcean(pDepth, o.fDepthAttenuationFactor, fNear, fFar, bFramebufferRefraction,
                           o.cUnderwaterFogColor, o.fUnderwaterFogDensity, o.cReflectionColor, pReflection,
                           pRefraction, o.pNormalMap, vNormalMapOffset, o.fNormalMapTiling, o.pFoamMap, vFoamOffset,
                           o.fFoamMapTiling, o.fWavesAmplitude, o.fReflectionNoiseScale, o.fRefractionNoiseScale,
                           o.fFresnelPower, o.fFresnelBias, o.fSurfaceColorMaxDistance,
                           eDisplayMode == kModeWireframeGround);
    }
    pInstance->UpdateRenderingTime();
    ClearDrawInputs();
    return true;
}

//------------------------------------------------------------------------------
// Terrain base
//------------------------------------------------------------------------------
bool Renderer::DrawTerrainBase(Object* pCamera, bool bMainView)
{
    // Both ground modes and the textured look are handled by the baked path, whose result is true
    // in every case and so need not be passed on.
    DrawTerrainBase_BakedLayers(pCamera, bMainView);
    return true;
}

bool Renderer::DrawTerrainBase_TiledLayers(Object* /*pCamera*/, bool /*bMainView*/)
{
    return true;
}

bool Renderer::DrawTerrainBase_BakedLayers(Object* pCamera, bool bMainView)
{
    Terrain* pTerrain = pCurrentScene ? pCurrentScene->GetTerrain() : nullptr;
    if (!pTerrain) return true;
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, true);
    pDevice->aSkinningMatrices.RemoveAll(false);

    // Both modes share the head light and the grey material. They differ only in the wire frame
    // argument given to the draw call.
    const bool bUntextured = eDisplayMode == kModeWireframeGround || eDisplayMode == kModeUntexturedGround;
    const uint32 iTerrainFlags = pTerrain->GetFlags();
    // The terrain material may be null, which is why each use below is guarded.
    GFXMaterial* m = pTerrainMaterial;
    // Lives until the step ends: the device keeps only its address.
    GFXLight oHeadLight;
    if (!bUntextured)
    {
        if (m)
        {
            // Settings shared by all nodes are written once here. The textures, and the per-pixel
            // switch again, are set for each node in the loop.
            m->SetUsePerPixelDynLighting(true);
            m->SetPreLightingReceiver(true);
            m->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
            m->SetNormalMapUseEffectMap0UVs(true);
            m->cEmissive = pTerrain->GetMaterialEmissive();
            m->cAmbient = pTerrain->GetMaterialAmbient();
            m->cDiffuse = pTerrain->GetMaterialDiffuse();
            m->cSpecular = pTerrain->GetMaterialSpecular();
            m->iShininess = 127;
            m->SetTextureEffectType(1);
            m->SetTextureAddressingMode(GFXMaterial::kTextureAddressingModeClamp);
            m->SetTextureFilteringMode(pTerrain->GetTextureFilteringMode());
        }
    }
    else
    {
        // In the untextured modes the lights are cleared only here. The loop leaves the list
        // alone, so the head light added below serves all the nodes.
        pDevice->RemoveAllLights();
        pDevice->aProjectors.RemoveAll(false);
        // Over the viewer's shoulder: ahead, down and to the left.
        Vector3 vDirection(0.0f, 0.0f, -1.0f);
        if (pCamera)
        {
            const Transform& oTransform = pCamera->GetTransform();
            // For a camera without rotation this gives (-0.5, -0.5, -1), which the next step
            // normalises to about (-0.41, -0.41, -0.82).
            vDirection = -oTransform.GetZAxis(Transform::kSpaceGlobal) -
                         oTransform.GetXAxis(Transform::kSpaceGlobal) * 0.5f -
                         oTransform.GetYAxis(Transform::kSpaceGlobal) * 0.5f;
        }
        const float fSquared = vDirection.x * vDirection.x + vDirection.y * vDirection.y + vDirection.z * vDirection.z;
        // The length is checked first because a vector close to zero cannot be normalised; it is
        // then left as it is.
        if (fSquared > 1e-10f) vDirection = vDirection * (1.0f / std::sqrt(fSquared));
        oHeadLight.eType = GFXLight::kTypeDirectional;
        oHeadLight.cColor = GFXColor(kHeadLightColor);
        // A directional light carries its direction in the position field.
        oHeadLight.vPosition = vDirection;
        pDevice->AddLight(&oHeadLight);
        pDevice->cAmbientLight = GFXColor(kHeadLightAmbient);
        if (m)
        {
            m->SetUsePerPixelDynLighting(false);
            m->SetPreLightingReceiver(false);
            m->cEmissive = GFXColor(0x000000FFu);
            m->cAmbient = GFXColor(0x000000FFu);
            m->cDiffuse = GFXColor(kUntexturedDiffuse);
            m->cSpecular = GFXColor(0x000000FFu);
            m->SetTextureEffectType(0);
        }
    }
    pDevice->SetMaterial(m);

    const Vector3 vCamera = CameraPositionOf(pCamera);
    const float fScreenSizeFactor = ScreenSizeFactorOf(pCamera);
    // The sector depends only on the camera, so it is looked up once for all the nodes.
    const uint32 iCameraSector = FindCameraSector(vCamera);
    const bool bLightMapTransform = (iTerrainFlags & Terrain::kFlagLightMapTransform) != 0;
    const TerrainChunkTree& oTree = pTerrain->GetChunkTree();
    const Array<TerrainChunkTree::ActiveNode>& aActive = oTree.GetActiveNodes();
    for (uint32 iActive = 0; iActive < aActive.GetCount(); iActive++)
    {
        const TerrainChunkTree::ActiveNode& a = aActive[iActive];
        const TerrainChunkTree::Node* pNode = oTree.GetNodeAt(a.iNodeIndex);
        Object* pObject = pNode ? pNode->pObject : nullptr;
        // Nodes without an object, outside the camera sector's visible set or outside the frustum
        // are dropped before any state is set for them.
        if (!pObject || !PassesPVSTest(pObject, iCameraSector) || !IsInFrustum(pObject)) continue;
        const Box& oBox = pObject->GetBoundingBox();
        // This value later picks the index buffer of each subset in the node.
        const float fDetail = ComputeTerrainNodeDetail(oBox, vCamera, fScreenSizeFactor);
        GFXMeshInstance* pInstance = MeshInstanceOf(pObject);
        if (!pInstance) continue;
        // Reported only after the visibility tests and once a mesh is known to exist, so a node
        // that draws nothing cannot start the occlusion queries.
        if (pOcclusionManager) pOcclusionManager->AddOccluder(pObject);

        // Only the translation is taken from the node's transform; a rotation or scale would have
        // no effect on the draw.
        SetTranslationModel(pDevice, pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal));
        // Fog is chosen node by node, since with height fog alone it depends on the bottom of each
        // box.
        ApplyFog(pDevice, ComputeTerrainNodeFog(bDistanceFog, bHeightFog, bThirdFog, fHeightFogLevel, oBox.oMin.y));

        if (!bUntextured)
        {
            // Lights are gathered afresh for each node's box, and SetupLighting only adds, so the
            // previous node's lights must go first. Without the dynamic lighting flag the list
            // stays empty.
            pDevice->RemoveAllLights();
            if (iTerrainFlags & Terrain::kFlagDynamicLighting) SetupLighting(oBox);
            pDevice->aProjectors.RemoveAll(false);
            // The answer doubles as the switch: projectors are allowed only if at least one
            // reaches this box.
            pDevice->bProjectorsAllowed = SetupProjectors(oBox);
            if (m)
            {
                m->SetEffectMap0Texture(a.pAlbedoTexture);
                m->SetNormalMapTexture(a.pNormalTexture);
                // A node drawn with an ancestor's textures reads its part of
                // them through the offset and scale.
                if (m->GetEffectMap0Modifier() || m->CreateEffectMap0Modifier())
                {
                    GFXMaterial::TextureMappingModifier& oModifier = *m->GetEffectMap0Modifier();
                    // A scale of 1 means the node uses its textures whole. The modifier belongs to
                    // the shared material, so its components must be switched off here or the
                    // previous node's offset and scale would still apply.
                    if (std::fabs(a.aUVScale[0] - 1.0f) < kNearZero)
                        oModifier.iAnimatedComponents = 0;
                    else
                    {
                        oModifier.iAnimatedComponents = kModifierOffsetAndScale;
                        // Each value is written as a constant wave, because the modifier holds
                        // waves and these offsets and scales must not move with time.
                        SetConstant(oModifier.oOffsetU, a.aUVOffset[0]);
                        SetConstant(oModifier.oOffsetV, a.aUVOffset[1]);
                        SetConstant(oModifier.oScaleU, a.aUVScale[0]);
                        SetConstant(oModifier.oScaleV, a.aUVScale[1]);
                        // The light map is not reached by the material's modifier, so it gets the
                        // same offset and scale through the device, and only when the terrain asks
                        // for it and the node has a light texture.
                        if (bLightMapTransform && a.pLightTexture)
                            pDevice->SetLightMapMappingModifier(Vector2(a.aUVOffset[0], a.aUVOffset[1]),
                                                                Vector2(a.aUVScale[0], a.aUVScale[1]));
                    }
                }
            }
        }
        // Per-pixel lighting is kept to nodes with a normal texture in the main view. This
        // replaces, node by node, the value set before the loop.
        if (m) m->SetUsePerPixelDynLighting(bMainView && a.pNormalTexture);

        GFXMesh* pMesh = pInstance->GetMesh();
        for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++)
        {
            GFXMeshSubset* pSubset = pMesh->GetSubsetAt(i);
            if (!pSubset) continue;
            // Comes before the sources are set, since building the tangent space is what provides
            // the buffer for SetTangentSource.
            BuildTangentSpaceIfNeeded(m, pSubset);
            GFXVertexBuffer* pVB = pSubset->GetVB();
            pDevice->ePrimitiveType = pSubset->GetPrimitiveType();
            pDevice->SetVertexSource(pVB);
            pDevice->SetIndexSource(pSubset->ChooseIB(fDetail));
            pDevice->SetColorSource(nullptr);
            pDevice->SetTangentSource(pSubset->GetTangentSpaceVB());
            // Light map coordinates are read from the node's own vertex buffer; without a light
            // texture both the source and the map are null, which removes those of the node
            // before.
            pDevice->SetLightMapSource(a.pLightTexture ? pVB : nullptr);
            pDevice->SetLightMap(a.pLightTexture);
            pDevice->Draw(eDisplayMode == kModeWireframeGround, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
        }
        // Puts back offset 0 and scale 1, so that a following node with its own light texture is
        // not drawn with this node's part.
        if (bLightMapTransform) pDevice->SetLightMapMappingModifier(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    }
    // The material outlives this step, while the node textures belong to the chunk tree's current
    // choice, so the material should not go on naming them.
    if (m)
    {
        m->SetEffectMap0Texture(nullptr);
        m->SetNormalMapTexture(nullptr);
    }
    // The head light is a local variable whose address the device holds, so the light list must be
    // emptied before this method returns.
    ClearDrawInputs();
    return true;
}

//------------------------------------------------------------------------------
// Roads: their layers have no drawing; only the state is set.
//------------------------------------------------------------------------------
bool Renderer::DrawTerrainRoads(Object* /*pCamera*/, bool /*bMainView*/)
{
    // ClearDrawInputs leaves the model matrix alone, so the last terrain node's translation would
    // otherwise still be in force.
    SetIdentityModel(pDevice);
    pDevice->SetColorBufferAcces(true);
    pDevice->bFog = !bHeightFog;
    pDevice->oFog.bHeightFog = bHeightFog;
    return true;
}

//------------------------------------------------------------------------------
// Vegetation
//------------------------------------------------------------------------------
bool Renderer::DrawTerrainVegetation(Object* pCamera, bool /*bMainView*/)
{
    // This state is set before the terrain is looked at, so it holds even when there is no
    // vegetation to draw.
    SetIdentityModel(pDevice);
    pDevice->SetColorBufferAcces(true);
    pDevice->bFog = !bHeightFog;
    pDevice->oFog.bHeightFog = bHeightFog;

    Terrain* pTerrain = pCurrentScene ? pCurrentScene->GetTerrain() : nullptr;
    if (!pTerrain || pTerrain->GetVegetationLayerCount() == 0) return true;
    // Set again here because the untextured terrain modes write the head light's ambient colour
    // into the same field.
    pDevice->cAmbientLight = pCurrentScene->GetAmbientColor();

    const Vector3 vCamera = CameraPositionOf(pCamera);
    const float fScreenSizeFactor = ScreenSizeFactorOf(pCamera);
    // With this option the vertices come from the instance's own interleaved buffer instead of the
    // subset's; the indices are the subset's either way.
    const bool bInterleaved = pDevice->bMeshInstanceOption;
    for (uint32 iLayer = 0; iLayer < pTerrain->GetVegetationLayerCount(); iLayer++)
    {
        TerrainVegetationLayer& oLayer = *pTerrain->GetVegetationLayerAt(iLayer);
        if (!IsVegetationLayerDrawn(oLayer.GetFlags(), bReflectionPass, bRefractionPass)) continue;
        const Array<GFXEntityAnchor>& aInstances = oLayer.GetFrameInstances();
        const uint32 iCount = aInstances.GetCount();
        // The smaller of the two counts. With 500 instances and a limit of 100, the draw starts at
        // instance 400; with 60 instances it starts at 0 and takes them all.
        const uint32 n = iCount < oLayer.GetMaxDrawnInstances() ? iCount : oLayer.GetMaxDrawnInstances();
        // The last n: the nearest ones, the list running farthest first.
        const GFXEntityAnchor* pFirst = n > 0 ? aInstances.GetItems() + (iCount - n) : nullptr;

        if (oLayer.GetType() == TerrainVegetationLayer::kTypeGrass)
        {
            pDevice->SetDepthBufferAcces(true, true);
            SetIdentityModel(pDevice);
            // DrawGrassEnd is paired with a successful begin, even when there are no instances to
            // draw between the two.
            if (pDevice->DrawGrassBegin())
            {
                // Grass hands all its anchors over in a single call under the identity matrix,
                // where mesh layers make one draw per instance.
                if (n > 0)
                    pDevice->DrawGrass(pFirst, n, oLayer.GetGrassTexture(), oLayer.GetGrassAlphaRef(),
                                       oLayer.GetGrassWindAmplitude(), oLayer.GetGrassWindSpeed(),
                                       oLayer.GetGrassTextureFilteringMode());
                pDevice->DrawGrassEnd();
            }
            continue;
        }
        if (oLayer.GetType() != TerrainVegetationLayer::kTypeMesh) continue;

        pDevice->SetDepthBufferAcces(true, true);
        ObjectModel* pModel = oLayer.GetMeshModel();
        // The mesh comes from the default object of the layer's model. If the model, that object
        // or its mesh is missing, the layer is skipped.
        GFXMeshInstance* pInstance = MeshInstanceOf(pModel ? pModel->GetDefaultObject() : nullptr);
        if (!pInstance) continue;
        GFXMesh* pMesh = pInstance->GetMesh();
        const Sphere& oSphere = pMesh->GetBoundingSphere();
        // Turns the stored opacity into a factor: 255 gives 1.0 and 128 gives about 0.5. It
        // applies alike to all instances of the layer.
        const float fOpacity = pInstance->iOpacity / 255.0f;
        for (uint32 j = 0; j < pMesh->GetSubsetCount(); j++)
        {
            GFXMeshSubset* pSubset = pMesh->GetSubsetAt(j);
            if (!pSubset) continue;
            // A subset without a material of its own falls back to the renderer's default one,
            // which may itself be null, hence the tests further down.
            GFXMaterial* pMaterial = pInstance->GetMaterial(j) ? pInstance->GetMaterial(j) : pDefaultMaterial;
            // Joints are set once per subset and shared by its instances, which therefore all show
            // the same pose.
            SetupSkinning(pMesh, pInstance, pSubset);
            BuildTangentSpaceIfNeeded(pMaterial, pSubset);
            pDevice->SetMaterial(pMaterial);
            pDevice->SetVertexSource(bInterleaved ? pInstance->GetRuntimeInterleavedVB(j) : pSubset->GetVB());
            pDevice->ePrimitiveType = pSubset->GetPrimitiveType();
            pDevice->SetColorSource(nullptr);
            pDevice->SetTangentSource(nullptr);
            pDevice->SetLightMapSource(nullptr);
            pDevice->SetLightMap(nullptr);
            // Looked up once per subset, as the answer does not change between instances.
            const bool bLit = pMaterial && (pMaterial->GetMaterialFlags() & GFXMaterial::kFlagDynLightingReceiver);
            // Counts down from n - 1 to 0, so the nearest instance is drawn first, the list being
            // sorted from far to near. Testing before the decrement keeps the unsigned counter
            // from running below zero, also when n is 0.
            for (uint32 k = n; k-- > 0;)
            {
                const Matrix44& M = pFirst[k].mPlacement;
                const Vector3 p = PlacedCenter(M, oSphere.oCenter);
                const float fDetail =
                    ComputeVegetationDetail(M, oSphere.oCenter, oSphere.fRadius, vCamera, fScreenSizeFactor);
                pDevice->SetModelMatrix(&M, nullptr);
                // Lights and projectors are chosen for each instance, and since the setup calls
                // only add, both lists are emptied every time round.
                pDevice->RemoveAllLights();
                // The box used for this choice has no width in x and y and reaches half a radius
                // up and down in z. With radius 4 and a centre at (10, 0, 5) it runs from (10, 0,
                // 3) to (10, 0, 7).
                const Vector3 vHalf(0.0f, 0.0f, oSphere.fRadius * 0.5f);
                const Box oBox(p - vHalf, p + vHalf);
                if (bLit) SetupLighting(oBox);
                pDevice->aProjectors.RemoveAll(false);
                pDevice->bProjectorsAllowed = SetupProjectors(oBox);
                // The only source set inside the instance loop, because the detail, and with it
                // the index buffer, changes with each instance's distance.
                pDevice->SetIndexSource(pSubset->ChooseIB(fDetail));
                pDevice->Draw(false, false, GFXDevice::kDrawPassAll, fOpacity, 0.0f, 1.0f);
            }
        }
    }
    // Reached after the last layer whatever its type, so the final instance's lights, joints and
    // material do not leak into the next step.
    ClearDrawInputs();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
