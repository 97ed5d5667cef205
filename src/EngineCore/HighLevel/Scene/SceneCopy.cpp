//------------------------------------------------------------------------------
// A scene made a copy of another (objects with their identifiers,
// hierarchies, tags and lightmaps; terrain, navigation, sound and sector
// data; every setting, the ocean included), and the scene's saveable objects
// made into an object model.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Calls the step for each pair of children of two groups, in list order, up
// to the shorter list, passing over empty entries.
template <typename Step>
void ForEachChildPair(const Object* pSource, Object* pCopy, Step oStep)
{
    const ObjectGroupAttributes* pFrom = pSource->GetGroupAttributes();
    const ObjectGroupAttributes* pTo = pCopy->GetGroupAttributes();
    // Without group attributes on both sides there are no pairs, and this is where the recursion
    // of the hierarchy functions below ends.
    if (!pFrom || !pTo) return;
    // Pairs are matched by position alone. With 3 children in the source and 2 in the copy, places
    // 0 and 1 are visited and the third source child is passed over.
    const uint32 n = pFrom->GetSubObjectCount() < pTo->GetSubObjectCount() ? pFrom->GetSubObjectCount()
                                                                            : pTo->GetSubObjectCount();
    for (uint32 i = 0; i < n; i++)
    {
        const Object* a = pFrom->GetSubObjectAt(i);
        Object* b = pTo->GetSubObjectAt(i);
        // An empty entry on one side drops that place on both sides, so later places still line up
        // with each other.
        if (a && b) oStep(a, b);
    }
}

// A new buffer with the source's vertex bytes, null when it cannot be made
// or either buffer cannot be locked.
GFXVertexBuffer* CopyVertexBuffer(GFXVertexBuffer* pSource)
{
    GFXVertexBuffer* pNew = nullptr;
    // The new buffer takes the source's format and vertex count, so the byte size worked out from
    // the source further down fits it too.
    if (!GFXVertexBuffer::Create(pSource->GetFormat(), pSource->GetUsage(), pSource->GetCreationOption(),
                                 pSource->GetVertexCount(), &pNew) ||
        !pNew)
        return nullptr;
    bool bCopied = false;
    // The locks are nested, source outside and copy inside. The source is unlocked even when the
    // copy refuses its lock, and neither buffer is unlocked without having been locked.
    if (pSource->Lock(GFXVertexBuffer::kLockModeRead))
    {
        if (pNew->Lock(GFXVertexBuffer::kLockModeWrite))
        {
            // The vertex count is widened to size_t before the multiplication, so that on a 64-bit
            // build the byte size isn't cut to 32 bits.
            memcpy(pNew->GetLockedData(), pSource->GetLockedData(),
                   (size_t)pSource->GetVertexCount() * pSource->GetStride());
            pNew->Unlock();
            bCopied = true;
        }
        pSource->Unlock();
    }
    // The caller gets the reference that came with the creation and has to release it. On the
    // failure path below, that reference is given up here instead.
    if (bCopied) return pNew;
    pNew->Release();
    return nullptr;
}
} // namespace

//------------------------------------------------------------------------------
// Copy
//------------------------------------------------------------------------------
bool Scene::Copy(const Scene& oSource)
{
    // This test has to come before Clear: a scene copied onto itself would be emptied before
    // anything was read from it.
    if (&oSource == this) return true;
    StopPreloading(true);
    Clear();

    // Terrain and the managers that copy as a whole.
    if (oSource.GetTerrain() && CreateTerrain()) GetTerrain()->Copy(*oSource.GetTerrain());
    // A manager is copied only when both scenes have one. Where one is absent that part is left
    // out, and the method goes on without reporting it.
    if (pNavigationManager && oSource.pNavigationManager) pNavigationManager->Copy(*oSource.pNavigationManager);
    if (pSoundManager && oSource.pSoundManager) pSoundManager->Copy(*oSource.pSoundManager);
    if (pSectorManager && oSource.pSectorManager) pSectorManager->Copy(*oSource.pSectorManager);

    // The objects, whole hierarchies under their own identifiers.
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    // Without a factory the loop ends before its first pass, and the settings and ocean below are
    // still copied.
    for (uint32 i = 0; pFactory && i < oSource.GetObjectCount(); i++)
    {
        const Object* pFrom = oSource.GetObjectAt(i);
        // Children are reached through their root, whose hierarchy is walked below. Handling them
        // here as well would make them a second time as separate objects.
        if (pFrom->GetParent()) continue;
        Object* pCopy = pFactory->CreateObject(pFrom->GetType(), pFrom->GetID());
        // An object that cannot be created is left out with its whole hierarchy, and the copying
        // goes on with the next one.
        if (!pCopy) continue;
        pCopy->Copy(*pFrom, true);
        // The identifiers have to be in place before AddObject, so that the hierarchy enters this
        // scene under the source's numbers. The tag and lightmap walks come after it, because they
        // look up the copy's scene through GetScene and file their data under the copy's
        // identifier.
        CopyRecursivelyObjectHierarchyIDs(pFrom, pCopy);
        if (AddObject(pCopy, false))
        {
            // The cameras are compared by pointer in the source, and the copy takes the role only
            // once this scene has accepted it.
            if (pFrom == oSource.GetActiveCamera()) SetActiveCamera(pCopy);
            CopyRecursivelyObjectHierarchyTags(pFrom, pCopy);
            CopyRecursivelyObjectHierarchyLightmaps(pFrom, pCopy);
        }
        pCopy->Update(true);
        // This gives up the reference from CreateObject, whether or not the scene accepted the
        // object.
        pCopy->Release();
    }
    // This waits for the end of the loop, since the objects brought their identifiers with them
    // and the next free one depends on all of them.
    ComputeNextValidObjectID();

    CopyRenderSettings(oSource);
    CopyOcean(oSource);

    // Visibility (the dynamic shadows distances came with the settings).
    SetVisibilityThreshold1(oSource.GetVisibilityThreshold1());
    SetVisibilityThreshold2(oSource.GetVisibilityThreshold2());
    SetVisibilityThreshold3(oSource.GetVisibilityThreshold3());
    SetShadowCasterMinScreenSize(oSource.GetShadowCasterMinScreenSize());
    SetPerPixelLightingMinScreenSize(oSource.GetPerPixelLightingMinScreenSize());
    SetSpecularLightingFadeScreenSize(oSource.GetSpecularLightingFadeScreenSize());
    SetSpecularLightingMinScreenSize(oSource.GetSpecularLightingMinScreenSize());
    SetNormalMappingFadeScreenSize(oSource.GetNormalMappingFadeScreenSize());
    SetNormalMappingMinScreenSize(oSource.GetNormalMappingMinScreenSize());
    // The result is true even when single objects or managers were left out on the way, so it
    // doesn't tell a caller that the copy is complete.
    return true;
}

// Values pass one by one from the source's getter to this scene's setter. Nothing is copied in
// bulk, so a setting added to the scene reaches its copies only once a line for it is added here,
// in CopyOcean or in Copy itself.
void Scene::CopyRenderSettings(const Scene& o)
{
    const uint8 kFogBits = 0x07;
    SetFogColor(o.GetFogColor());
    SetFogDensity(o.GetFogDensity());
    // Only the low three bits come from the source, and the others stay as this scene has them.
    // With own flags 0xA5 and source flags 0x02, 0xA5 & ~0x07 gives 0xA0 and the result is 0xA2.
    SetFogFlags((uint8)((GetFogFlags() & ~kFogBits) | (o.GetFogFlags() & kFogBits)));
    SetHeightFogLevel(o.GetHeightFogLevel());
    SetHeightFogDensityFactor(o.GetHeightFogDensityFactor());
    SetDistanceFogStart(o.GetDistanceFogStart());

    SetBloomExposure(o.GetBloomExposure());
    SetBloomThreshold(o.GetBloomThreshold());
    SetBloomKernelSize(o.GetBloomKernelSize());
    SetBloomColoring(o.GetBloomColoring());
    SetBloomMotionBlur(o.GetBloomMotionBlur());
    SetLevelsMaster(o.GetLevelsMaster());
    SetLevelsRed(o.GetLevelsRed());
    SetLevelsGreen(o.GetLevelsGreen());
    SetLevelsBlue(o.GetLevelsBlue());
    SetSaturationMaster(o.GetSaturationMaster());
    SetSaturationRed(o.GetSaturationRed());
    SetSaturationGreen(o.GetSaturationGreen());
    SetSaturationBlue(o.GetSaturationBlue());
    SetColorGradingMaster(o.GetColorGradingMaster());
    SetColorGradingLUT(o.GetColorGradingLUT());
    SetColorGradingLUTCrossfadeTime(o.GetColorGradingLUTCrossfadeTime());
    SetMonochromeMaster(o.GetMonochromeMaster());
    SetMonochromeRed(o.GetMonochromeRed());
    SetMonochromeGreen(o.GetMonochromeGreen());
    SetMonochromeBlue(o.GetMonochromeBlue());
    SetContrastMaster(o.GetContrastMaster());
    SetSSAOMaster(o.GetSSAOMaster());
    SetSSAODistance(o.GetSSAODistance());
    SetSSAORed(o.GetSSAORed());
    SetSSAOGreen(o.GetSSAOGreen());
    SetSSAOBlue(o.GetSSAOBlue());
    SetDepthOutlineMaster(o.GetDepthOutlineMaster());
    SetDepthOutlineThreshold(o.GetDepthOutlineThreshold());
    SetDepthOutlineThickness(o.GetDepthOutlineThickness());
    SetDepthOutlineRed(o.GetDepthOutlineRed());
    SetDepthOutlineGreen(o.GetDepthOutlineGreen());
    SetDepthOutlineBlue(o.GetDepthOutlineBlue());
    SetDepthOutlineFadeDistance(o.GetDepthOutlineFadeDistance());
    SetDepthOutlineClipDistance(o.GetDepthOutlineClipDistance());

    SetAmbientColor(o.GetAmbientColor());
    SetShadowAmbientColor(o.GetShadowAmbientColor());
    SetDynamicShadowsFadeDistance(o.GetDynamicShadowsFadeDistance());
    SetDynamicShadowsMaxDistance(o.GetDynamicShadowsMaxDistance());
    SetShadowNormalAttenuation(o.GetShadowNormalAttenuation());
    SetBackgroundColor(o.GetBackgroundColor());
    SetBackgroundTexture(o.GetBackgroundTexture());
    SetBackgroundTextureUVOffset(o.GetBackgroundTextureUVOffset());
    SetBackgroundTextureUVScale(o.GetBackgroundTextureUVScale());
    SetSkyBoxColor(o.GetSkyBoxColor());
    SetBackgroundTextureWrapU(o.GetBackgroundTextureWrapU());
    SetBackgroundTextureWrapV(o.GetBackgroundTextureWrapV());
    SetBackgroundTextureFilteringMode(o.GetBackgroundTextureFilteringMode());
    // The getter takes the face as an argument while the setters are one per face, so the six
    // pairs are written out. The constant and the setter on a line must name the same face.
    SetSkyBoxTexturePositiveX(o.GetSkyBoxTexture(kSkyBoxPositiveX));
    SetSkyBoxTextureNegativeX(o.GetSkyBoxTexture(kSkyBoxNegativeX));
    SetSkyBoxTexturePositiveY(o.GetSkyBoxTexture(kSkyBoxPositiveY));
    SetSkyBoxTextureNegativeY(o.GetSkyBoxTexture(kSkyBoxNegativeY));
    SetSkyBoxTexturePositiveZ(o.GetSkyBoxTexture(kSkyBoxPositiveZ));
    SetSkyBoxTextureNegativeZ(o.GetSkyBoxTexture(kSkyBoxNegativeZ));
}

// Some values go through setters and the others straight into this scene's ocean record. The ocean
// itself is created last, from a source whose settings are by then all in place.
void Scene::CopyOcean(const Scene& oSource)
{
    const SceneOcean& o = oSource.GetOcean();
    SetOceanReflectorOffset(o.fReflectorOffset);
    SetOceanNormalMapTiling(o.fNormalMapTiling);
    SetOceanFoamMap(o.pFoamMap);
    SetOceanFoamMapTiling(o.fFoamMapTiling);
    SetOceanUnderwaterFogColor(o.cUnderwaterFogColor);
    SetOceanUnderwaterFogDensity(o.fUnderwaterFogDensity);
    SetOceanReflectionColor(o.cReflectionColor);

    // From here the fields are written directly through a reference to the member, so no setter
    // runs for them.
    SceneOcean& t = oOcean;
    t.vCenter = o.vCenter;
    t.fPatchLength = o.fPatchLength;
    t.fCellSize = o.fCellSize;
    t.iGridSize = o.iGridSize;
    t.vWind = o.vWind;
    t.fWavesFrequency = o.fWavesFrequency;
    t.vNormalMapScrollingSpeed = o.vNormalMapScrollingSpeed;
    t.vFoamMapScrollingSpeed = o.vFoamMapScrollingSpeed;
    t.fFresnelPower = o.fFresnelPower;
    t.fFresnelBias = o.fFresnelBias;
    t.fReflectionNoiseScale = o.fReflectionNoiseScale;
    t.fRefractionNoiseScale = o.fRefractionNoiseScale;
    t.fSurfaceColorMaxDistance = o.fSurfaceColorMaxDistance;
    t.fDepthAttenuationFactor = o.fDepthAttenuationFactor;
    t.fReflectedObjectsMaxSurfaceDistance = o.fReflectedObjectsMaxSurfaceDistance;

    // The amplitude is set only after the wind, patch and grid fields above hold the source's
    // values.
    SetOceanWavesAmplitude(o.fWavesAmplitude);
    SetOceanUseFramebufferForRefraction((o.iFlags & SceneOcean::kFlagFramebufferRefraction) != 0);
    // Only the fog bit is replaced. The refraction bit handled by the setter just above lies
    // outside this mask and is kept, as are the remaining bits of this scene.
    t.iFlags = (uint16)((t.iFlags & ~SceneOcean::kFlagFog) | (o.iFlags & SceneOcean::kFlagFog));
    // A source without an ocean still hands over its settings, but no ocean is created here for
    // it.
    if (oSource.HasOcean()) CreateOcean(o.iGridSize, o.fCellSize, o.fPatchLength);
}

//------------------------------------------------------------------------------
// Hierarchy pairs
//------------------------------------------------------------------------------
void Scene::CopyRecursivelyObjectHierarchyIDs(const Object* pSource, Object* pCopy)
{
    if (!pSource || !pCopy) return;
    // For the root this repeats the identifier it was created with. For the children this is the
    // step that gives them the source's numbers.
    pCopy->SetID(pSource->GetID());
    // The lambda captures nothing, which works because the function is static: the two objects
    // carry all it needs.
    ForEachChildPair(pSource, pCopy, [](const Object* a, Object* b) { CopyRecursivelyObjectHierarchyIDs(a, b); });
}

// The tag is read from the source's scene and filed in the copy's scene under the copy's
// identifier. The copy must therefore be in a scene and have its final identifier before this
// runs.
void Scene::CopyRecursivelyObjectHierarchyTags(const Object* pSource, Object* pCopy)
{
    if (!pSource || !pCopy) return;
    const Scene* pFrom = pSource->GetScene();
    const String* pTag = pFrom ? pFrom->GetObjectTag(pSource) : nullptr;
    // An object without a tag, or a copy outside a scene, is passed over, but its children are
    // still visited below.
    if (pTag && pCopy->GetScene()) pCopy->GetScene()->AddObjectTag(*pTag, pCopy->GetID());
    ForEachChildPair(pSource, pCopy, [](const Object* a, Object* b) { CopyRecursivelyObjectHierarchyTags(a, b); });
}

// Goes through the hierarchy after the copy has joined its scene. For an object it first copies
// the lightmap's pixels, then the lightmap vertex buffers subset by subset.
void Scene::CopyRecursivelyObjectHierarchyLightmaps(const Object* pSource, Object* pCopy)
{
    if (!pSource || !pCopy) return;
    GFXMeshInstance* pFromInstance = SceneLightmapManager::GetLightmappedInstance(pSource);
    GFXMeshInstance* pToInstance = SceneLightmapManager::GetLightmappedInstance(pCopy);
    const Scene* pFrom = pSource->GetScene();
    Scene* pTo = pCopy->GetScene();
    const SceneLightmapManager* pFromMaps = pFrom ? pFrom->GetLightmapManager() : nullptr;
    SceneLightmapManager* pToMaps = pTo ? pTo->GetLightmapManager() : nullptr;
    // The lightmap is looked up only when both objects have an instance to carry it, so the subset
    // loop below can use both instances without testing them again.
    const SceneLightmapManager::Lightmap* pMap =
        pFromMaps && pFromInstance && pToInstance ? pFromMaps->GetLightmap(pSource->GetID()) : nullptr;
    if (pMap && pToMaps &&
        pToMaps->AddLightmap(pCopy->GetID(), pMap->eFormat, pMap->iWidth, pMap->iHeight, pMap->pPixels))
    {
        // The meshes may differ in subsets, and the smaller count is taken: with 4 in the source
        // and 3 in the copy, subsets 0 to 2 are handled.
        const uint32 n = pFromInstance->GetMesh()->GetSubsetCount() < pToInstance->GetMesh()->GetSubsetCount()
                             ? pFromInstance->GetMesh()->GetSubsetCount()
                             : pToInstance->GetMesh()->GetSubsetCount();
        for (uint32 i = 0; i < n; i++)
        {
            GFXVertexBuffer* pFromVB = pFromInstance->GetLightMapVB(i);
            // The copy gets a buffer of its own, so that writing to one object's lightmap vertices
            // doesn't change the other's.
            GFXVertexBuffer* pNew = pFromVB ? CopyVertexBuffer(pFromVB) : nullptr;
            // A subset without a source buffer, or whose buffer could not be copied, keeps what it
            // had, and the loop goes on with the next one.
            if (!pNew) continue;
            pToInstance->SetLightMapVB(i, pNew);
            // Only this function's own reference from CopyVertexBuffer is given up here.
            pNew->Release();
        }
    }
    ForEachChildPair(pSource, pCopy,
                     [](const Object* a, Object* b) { CopyRecursivelyObjectHierarchyLightmaps(a, b); });
}

//------------------------------------------------------------------------------
// Object model
//------------------------------------------------------------------------------
ObjectModel* Scene::CreateObjectModel()
{
    Array<Object*> aObjects;
    for (uint32 i = 0; i < GetObjectCount(); i++)
    {
        Object* p = GetObjectAt(i);
        // Any one of the three flags rules an object out, and so does being a runtime object.
        // Children are dropped because of their parent flag: they belong to the hierarchy of a
        // root that is judged on its own.
        if (!(p->GetFlags() & (Object::kFlagTemporary | Object::kFlagStatus10 | Object::kFlagHasParent)) &&
            !p->IsRuntime())
            aObjects.Add(p);
    }
    if (aObjects.GetCount() == 0)
    {
        Log::Warning(Log::kCategoryDebug, "Cannot create an empty object model");
        return nullptr;
    }
    // A single object becomes the model itself, without a group around it.
    if (aObjects.GetCount() == 1)
    {
        Object* p = aObjects[0];
        if (p->GetModel())
        {
            Log::Warning(Log::kCategoryDebug, "Cannot create an object model for an object that already have one");
            return nullptr;
        }
        if (!p->CreateModel() || !p->GetModel()) return nullptr;
        // The object holds the model too, so the caller gets a reference of its own. In the group
        // case below the caller receives the one from the creation, and so has a reference to
        // release either way.
        p->GetModel()->AddRef();
        return p->GetModel();
    }
    ObjectModelFactory* pModels = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* pModel = pModels ? pModels->CreateObjectModel(Object::kTypeGroup) : nullptr;
    // A missing factory, a failed model, a model without a default object and one without group
    // attributes all end as a null group, so a single test below covers them.
    ObjectGroupAttributes* pGroup =
        pModel && pModel->GetDefaultObject() ? pModel->GetDefaultObject()->GetGroupAttributes() : nullptr;
    if (!pGroup)
    {
        // The model may exist even though its group doesn't, and then it has to be released before
        // leaving.
        if (pModel) pModel->Release();
        Log::Warning(Log::kCategoryDebug, "Cannot create object model : unknown reason");
        return nullptr;
    }
    // The scene's own objects are handed to the group, in scene order, rather than copies made
    // here.
    for (uint32 i = 0; i < aObjects.GetCount(); i++) pGroup->AddSubObject(aObjects[i], true, (uint32)-1);
    return pModel;
}

} // namespace EngineCore
} // namespace Torvane
