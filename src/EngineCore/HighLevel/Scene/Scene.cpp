//------------------------------------------------------------------------------
// Scenes: life, identifiers, membership, tags, kind tables and the iterator.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The bit each kind table is filed by: type bits for the attribute kinds,
// flag bits for the controllers.
struct KindBit
{
    // Chooses the word that iBit is tested against in UpdateFastAccessCacheForObject: true reads
    // the object's flags, false its type.
    bool bFlag;
    uint32 iBit;
};
// The order is part of the contract. Row n fills aFastAccess[n], and GetFirstObject finds the
// table of a single type bit by that bit's position, so a type bit at position n has to stand in
// row n. Mask 4, for instance, reads table 2, which the kTypeLight row fills. The flag rows come
// after the type rows and are not reached that way.
const KindBit kKindBits[Scene::kKindCount] = {
    {false, Object::kTypeCamera},           {false, Object::kTypeGroup},
    {false, Object::kTypeLight},            {false, Object::kTypeSfx},
    {false, Object::kTypeShape},            {false, Object::kTypeSensor},
    {false, Object::kTypeOccluder},         {false, Object::kTypeCollider},
    {false, Object::kTypeReflector},        {false, Object::kTypeProjector},
    {true, Object::kFlagHasAIController},   {true, Object::kFlagHasAnimController},
    {true, Object::kFlagHasDYNController},  {true, Object::kFlagHasNAVController},
    {true, Object::kFlagHasSoundController},
};

// Set by the editor's import on the objects it brought in.
const uint32 kEditionFlagImported = 0x04;

// Leaves p null when the allocation fails, which is why the rest of the scene tests its managers
// before use. The manager receives its scene while that scene may still be under construction.
template <typename T>
void MakeManager(T*& p, Scene* pScene, uint8 iCategory)
{
    p = nullptr;
    if (QEL_ALLOC(p, true, iCategory) && p) p->SetScene(pScene);
}

// Accepts null and resets the pointer, so freeing twice does nothing the second time.
// DestroyTerrain relies on this when no terrain was made.
template <typename T>
void FreeManager(T*& p)
{
    if (p) Memory::Free(p);
    p = nullptr;
}
} // namespace

//------------------------------------------------------------------------------
// Life
//------------------------------------------------------------------------------
Scene::Scene()
    : iNameChecksum(0), iNextObjectID(1), pActiveCamera(nullptr), pSoundManager(nullptr),
      pNavigationManager(nullptr), pDynamicsManager(nullptr), pLightmapManager(nullptr), pSectorManager(nullptr),
      pTerrain(nullptr), iLastFrameID(kForceFrame), iStateFlags(0),
      iFileKind((uint8)Kernel::GetInstance()->GetDefaultResourceFileKind())
{
    MakeManager(pSoundManager, this, 20);
    MakeManager(pNavigationManager, this, 16);
    MakeManager(pDynamicsManager, this, 13);
    MakeManager(pLightmapManager, this, 0);
    MakeManager(pSectorManager, this, 18);
    if (SceneFactory* pFactory = GetFactory()) pFactory->NoteSceneMade(this);
}

Scene::~Scene()
{
    // A linked editor forgets the scene before its objects go.
    if (pEditionManager && pEditionManager->GetScene() == this) pEditionManager->SetScene(nullptr);
    StopPreloading(true);
    // Clear still calls into the managers, so it has to run before they are freed below.
    Clear();
    FreeManager(pNavigationManager);
    FreeManager(pDynamicsManager);
    FreeManager(pLightmapManager);
    FreeManager(pSectorManager);
    FreeManager(pSoundManager);
    if (!sName.IsEmpty()) Log::MessageF(Log::kCategoryNone, "Closed Scene '%s'", sName.GetBuffer());
    if (SceneFactory* pFactory = GetFactory())
    {
        // The factory hears of the end last, when the scene has already been emptied and its
        // managers are gone.
        pFactory->RemoveScene(this);
        pFactory->NoteSceneDestroyed(this);
    }
}

// Drops one reference and frees the scene when none is left: a count of 2 becomes 1 and returns, a
// count of 1 becomes 0 and frees. The caller must not touch the scene after giving up its own
// reference.
void Scene::Release()
{
    if (--iRefCount > 0) return;
    Scene* pThis = this;
    Memory::Free(pThis);
}

SceneFactory* Scene::GetFactory()
{
    return Kernel::GetInstance()->GetSceneFactory();
}

bool Scene::SetPersistant(const String& sTheName)
{
    SceneFactory* pFactory = GetFactory();
    return pFactory && pFactory->SetScenePersistant(this, sTheName);
}

// Empties the scene but keeps its managers, so the same scene can be filled again. Afterwards
// identifiers start from 1 and the loaded bit is off.
void Scene::Clear()
{
    RemoveAllPlayers();
    SetActiveCamera(nullptr);
    DestroyOcean(false);
    Kernel* pKernel = Kernel::GetInstance();
    // The kernel's pointer is dropped only if it names this scene; another scene being rendered is
    // left alone.
    if (pKernel->GetSceneToRenderOnMainRenderTarget() == this) pKernel->SetSceneToRenderOnMainRenderTarget(nullptr);
    if (pLightmapManager) pLightmapManager->Clear();
    if (pNavigationManager) pNavigationManager->Clear();
    if (pSectorManager) pSectorManager->Clear();
    if (pSoundManager) pSoundManager->Clear();
    // Also empties the tags and kind tables and gives back the references held for them.
    RemoveAllObjects();
    DestroyTerrain();
    ClearFastAccessCacheForObject();
    // Cleared after the objects and the terrain, unlike the other managers, so its content is
    // still in place while they leave.
    if (pDynamicsManager) pDynamicsManager->Clear();
    ResetRenderSettings();
    iNextObjectID = 1;
    oObjects.RemoveAll();
    RemoveAllObjectTags();
    aScratchObjects.RemoveAll();
    aSensorObjects.RemoveAll();
    oPlayers.RemoveAll();
    oSensorContacts.RemoveAll();
    // Turns off one bit and leaves the other state bits as they were.
    iStateFlags &= ~(uint32)kStateLoaded;
    if (SceneFactory* pFactory = GetFactory()) pFactory->OnSceneUnloaded(this);
}

//------------------------------------------------------------------------------
// Identifiers
//------------------------------------------------------------------------------
void Scene::ComputeNextValidObjectID()
{
    // Yields the highest identifier in use plus one, without filling gaps: 3, 7 and 5 move it to
    // 4, then 8, where it stays. An empty scene gives 1, since AddObject refuses 0 as invalid.
    iNextObjectID = 1;
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        const uint32 iID = oObjects.GetKeyAt(i);
        if (iID >= iNextObjectID) iNextObjectID = iID + 1;
    }
}

//------------------------------------------------------------------------------
// Objects
//------------------------------------------------------------------------------
bool Scene::AddObject(Object* pObject, bool bNewID)
{
    if (!pObject) return false;
    // A new identifier replaces whatever the object carried; otherwise its own is kept and must be
    // neither 0 nor already taken in this scene.
    const uint32 iID = bNewID ? GenerateValidObjectID() : pObject->GetID();
    if (iID == 0)
    {
        Log::Warning(Log::kCategoryNone, "Skipping object with invalid ID");
        return false;
    }
    if (!oObjects.Add(iID, pObject)) return false;
    pObject->SetID(iID);
    pObject->SetScene(this);
    pObject->GetTransform().Invalidate();
    UpdateFastAccessCacheForObject(pObject);
    // Sub-objects come back through this same method with the same bNewID, so nested groups are
    // added to their full depth and a whole tree either gets new identifiers or keeps its own.
    if (pObject->GetGroupAttributes() && !AddGroupObjectSubObjects(pObject, bNewID))
    {
        Log::Warning(Log::kCategoryNone, "Could not add group object sub objects");
        return false;
    }
    // A runtime object shows its first pose at once.
    if (pObject->IsRuntime() && pObject->GetAnimController())
        pObject->GetAnimController()->RunOneFrame(0.0f, nullptr, true);
    // Runs after the first pose and before the clipping test, which reads the bounding sphere.
    pObject->Update(true);
    // Without an active camera there is no point to measure the distance from, so the test is left
    // out here.
    if (pActiveCamera && (pObject->GetFlags() & Object::kFlagDistanceClipping))
    {
        const Vector3 oCamera = pActiveCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        pObject->UpdateDistanceClipping(pObject->GetBoundingSphere().oCenter.DistTo(oCamera), 1000.0f);
    }
    return true;
}

bool Scene::AddObject(Object* pObject)
{
    // A runtime object keeps the identifier it came with; other objects get a fresh one.
    return pObject && AddObject(pObject, !pObject->IsRuntime());
}

bool Scene::AddGroupObjectSubObjects(Object* pGroup, bool bNewID)
{
    const ObjectGroupAttributes* pAttributes = pGroup ? pGroup->GetGroupAttributes() : nullptr;
    if (!pAttributes) return false;
    // Stops at the first sub-object that cannot be added and passes the failure up to the group's
    // own AddObject.
    for (uint32 i = 0; i < pAttributes->GetSubObjectCount(); i++)
    {
        if (!AddObject(pAttributes->GetSubObjectAt(i), bNewID)) return false;
    }
    return true;
}

bool Scene::RemoveObject(Object* pObject, bool bRecursive)
{
    if (!pObject) return false;
    uint32 i;
    // The identifier alone is not enough: an object of another scene may carry the same number.
    // The entry must hold this very pointer, or a stranger would be removed in its place.
    if (!oObjects.SearchIndex(pObject->GetID(), i) || oObjects.GetAt(i) != pObject)
    {
        Log::WarningF(Log::kCategoryNone, "Trying to remove an object which is not in the scene (ID:%x)",
                      pObject->GetID());
        return false;
    }
    if (const String* pTag = GetObjectTag(pObject))
    {
        // Copied because pTag points into oObjectTags, and RemoveObjectTag takes that entry out.
        const String sTag = *pTag;
        RemoveObjectTag(sTag);
    }
    oObjects.Remove(pObject->GetID());
    if (pEditionManager) pEditionManager->ForgetObject(pObject);
    if (ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
    {
        // A recursive removal takes the sub-objects out of the scene too, at any depth. The other
        // branch only parts them from the group, and this method does not take them out of the
        // scene.
        if (bRecursive)
        {
            for (uint32 j = 0; j < pGroup->GetSubObjectCount(); j++) RemoveObject(pGroup->GetSubObjectAt(j), true);
        }
        else
            pGroup->RemoveAllSubObjects(true);
    }
    RemoveFastAccessCacheForObject(pObject);
    // The frame's sensor list would otherwise keep it past its end.
    aSensorObjects.Remove(pObject);
    // Gives back the reference that SetActiveCamera took.
    if (pActiveCamera == pObject) SetActiveCamera(nullptr);
    // Kept for last: the tag and camera references are gone by now, so leaving the scene may end
    // the object, and nothing below reads it.
    pObject->SetScene(nullptr);
    return true;
}

bool Scene::RemoveAllObjects()
{
    if (GFXParticleSystemUpdater* pUpdater = Kernel::GetInstance()->GetParticleSystemUpdater()) pUpdater->Flush();
    SetActiveCamera(nullptr);
    // A group that goes may take sub-objects still listed with it: every
    // object is held until all have left.
    IntegerHashTable<Object*> oFormer;
    // The scene's table is emptied before any object is told to leave, so a lookup made on the way
    // out finds no half-removed members. The copy drives the loops below.
    oFormer.Copy(oObjects);
    oObjects.RemoveAll();
    for (uint32 i = 0; i < oFormer.GetCount(); i++) oFormer.GetAt(i)->AddRef();
    if (pEditionManager)
        for (uint32 i = 0; i < oFormer.GetCount(); i++) pEditionManager->ForgetObject(oFormer.GetAt(i));
    for (uint32 i = 0; i < oFormer.GetCount(); i++) oFormer.GetAt(i)->SetScene(nullptr);
    RemoveAllObjectTags();
    // Nothing that left may stay in the tables the frame and the renderer
    // walk.
    ClearFastAccessCacheForObject();
    aSensorObjects.RemoveAll(false);
    // Pairs with the AddRef above. Objects that nothing else holds end here, once all the tables
    // have let go of them.
    for (uint32 i = 0; i < oFormer.GetCount(); i++) oFormer.GetAt(i)->Release();
    iNextObjectID = 1;
    return true;
}

// Collects first and removes afterwards, because removal changes the table being walked. Only
// objects without a parent are tested; sub-objects go with their group, and one that matches under
// a group that does not match stays.
bool Scene::RemoveAllObjectsWhere(bool (*pPick)(const Object*))
{
    aScratchObjects.RemoveAll(false);
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        if (!p->GetParent() && pPick(p)) aScratchObjects.Add(p);
    }
    bool bResult = true;
    for (uint32 i = 0; i < aScratchObjects.GetCount(); i++)
        bResult = RemoveObject(aScratchObjects[i], true) && bResult;
    // Leaves no pointers to removed objects in the shared scratch list.
    aScratchObjects.RemoveAll(false);
    return bResult;
}

bool Scene::RemoveAllTemporaryObjects()
{
    return RemoveAllObjectsWhere(
        [](const Object* p) { return (p->GetFlags() & Object::kFlagTemporary) || p->IsRuntime(); });
}

bool Scene::RemoveAllImportedObjects()
{
    return RemoveAllObjectsWhere([](const Object* p) {
        const ObjectEditionData* pEdition = p->GetEditionData();
        // Objects without edition data do not count as imported.
        return pEdition && (pEdition->GetFlags() & kEditionFlagImported);
    });
}

namespace
{
// Once added, the scene's membership keeps the object: the factory's
// reference goes.
Object* AddCreated(Scene* pScene, Object* pObject)
{
    // The returned pointer is then a borrowed one: a caller that wants the object to outlive its
    // time in the scene has to add a reference of its own.
    if (pObject && pScene->AddObject(pObject)) pObject->Release();
    return pObject;
}
} // namespace

// Gives null when there is no object factory or it makes nothing. On success the object is already
// a member, with its identifier settled by AddObject.
Object* Scene::CreateObject(uint32 iTypeMask)
{
    ObjectFactory* pFactory = Object::GetFactory();
    return AddCreated(this, pFactory ? pFactory->CreateObject(iTypeMask, 0) : nullptr);
}

Object* Scene::CreateObject(ObjectModel* pModel)
{
    ObjectFactory* pFactory = Object::GetFactory();
    return AddCreated(this, pFactory ? pFactory->CreateObject(pModel, 0) : nullptr);
}

Object* Scene::CreateObject(const Object& oSource)
{
    ObjectFactory* pFactory = Object::GetFactory();
    return AddCreated(this, pFactory ? pFactory->CreateObject(oSource, 0) : nullptr);
}

// Returns a borrowed pointer, or null for an identifier not in the scene.
Object* Scene::GetObjectWithID(uint32 iID) const
{
    Object* const* pp = oObjects.Get(iID);
    return pp ? *pp : nullptr;
}

void Scene::SetActiveCamera(Object* pCamera)
{
    // More than a shortcut: with the same camera, the release below could end the object that is
    // about to be kept.
    if (pCamera == pActiveCamera) return;
    if (pActiveCamera) pActiveCamera->Release();
    pActiveCamera = pCamera;
    if (pCamera) pCamera->AddRef();
    // Earlier clipping results were measured from the former camera.
    ForceDistanceClippingHardUpdate();
}

//------------------------------------------------------------------------------
// Tags
//------------------------------------------------------------------------------
bool Scene::AddObjectTag(const String& sTag, uint32 iObjectID)
{
    Object* pObject = GetObjectWithID(iObjectID);
    // A tag names one object. Giving it again to its holder succeeds and changes nothing; giving
    // it to another object is refused.
    if (Object* const* pp = oTags.Get(sTag))
    {
        if (*pp == pObject) return true;
        Log::WarningF(Log::kCategoryDebug, "Tag '%s' already in use", sTag.GetBuffer());
        return false;
    }
    if (!pObject) return false;
    uint32 iOld;
    // An object has one tag, and the scene holds one reference for it. Going from "A" to "B" takes
    // "A" out of both tables and hands its reference on to "B", so the count does not change.
    const bool bHadTag = oObjectTags.SearchIndex(pObject, iOld);
    if (bHadTag)
    {
        oTags.Remove(oObjectTags.GetAt(iOld));
        oObjectTags.RemoveAt(iOld);
    }
    if (!oTags.Add(sTag, pObject))
    {
        // The old tag is already gone, so the reference held for it has to go too.
        if (bHadTag) pObject->Release();
        return false;
    }
    if (!oObjectTags.Add(pObject, sTag))
    {
        // Both tables must list the same pairs, so the half that succeeded is undone.
        oTags.Remove(sTag);
        if (bHadTag) pObject->Release();
        return false;
    }
    // Taken for a first tag only; RemoveObjectTag or RemoveAllObjectTags gives it back.
    if (!bHadTag) pObject->AddRef();
    return true;
}

void Scene::RemoveObjectTag(const String& sTag)
{
    uint32 i;
    // An unknown tag is ignored.
    if (!oTags.SearchIndex(sTag, i)) return;
    Object* pObject = oTags.GetAt(i);
    oTags.RemoveAt(i);
    oObjectTags.Remove(pObject);
    // Released after both tables have dropped the object, as this may be its last reference.
    pObject->Release();
}

void Scene::RemoveAllObjectTags()
{
    Array<Object*> aTagged;
    // The tables are emptied before the releases, so an object that ends here is no longer found
    // under its tag. The copy keeps the pointers for the loop.
    aTagged.Copy(oTags.GetValues());
    oTags.RemoveAll();
    oObjectTags.RemoveAll();
    for (uint32 i = 0; i < aTagged.GetCount(); i++) aTagged[i]->Release();
}

Object* Scene::GetTaggedObject(const String& sTag) const
{
    Object* const* pp = oTags.Get(sTag);
    return pp ? *pp : nullptr;
}

// The result points into the table, so it holds only until the tags change; copy the string to
// keep it longer. Null means the object has no tag.
const String* Scene::GetObjectTag(const Object* pObject) const
{
    return oObjectTags.Get(pObject);
}

//------------------------------------------------------------------------------
// Kind tables
//------------------------------------------------------------------------------
void Scene::UpdateFastAccessCacheForObject(Object* pObject)
{
    if (!pObject) return;
    const uint32 iType = pObject->GetType();
    const uint32 iFlags = pObject->GetFlags();
    for (uint32 i = 0; i < kKindCount; i++)
    {
        // Call this again whenever an object's type or flags change: it files the object under the
        // bits it has and takes it out where the bit is gone. One object can be in several tables,
        // say a shape with an AI controller.
        const bool bHas = ((kKindBits[i].bFlag ? iFlags : iType) & kKindBits[i].iBit) != 0;
        if (bHas) aFastAccess[i].Add(pObject, pObject);
        else aFastAccess[i].Remove(pObject);
    }
}

void Scene::RemoveFastAccessCacheForObject(Object* pObject)
{
    // Goes through all the tables without looking at the object's bits, so it leaves none behind
    // even if they changed since it was filed.
    for (ObjectTable& o : aFastAccess) o.Remove(pObject);
}

bool Scene::CreateTerrain()
{
    // The former terrain goes first, so a failed allocation leaves the scene with none.
    DestroyTerrain();
    if (!QEL_ALLOC(pTerrain, true, 22) || !pTerrain) return false;
    pTerrain->SetScene(this);
    return true;
}

void Scene::DestroyTerrain()
{
    FreeManager(pTerrain);
}

void Scene::ClearFastAccessCacheForObject()
{
    for (ObjectTable& o : aFastAccess) o.RemoveAll();
}

bool Scene::ContainsObjectsOfType(uint32 iMask) const
{
    // Stops at the first match. A mask of 0 asks for objects with no type bits, as Accepts defines
    // it.
    SceneObjectIterator oIterator(this);
    return oIterator.GetFirstObject(iMask) != nullptr;
}

//------------------------------------------------------------------------------
// Iterator
//------------------------------------------------------------------------------
Object* SceneObjectIterator::GetFirstObject(uint32 iTheMask)
{
    iMask = iTheMask;
    iIndex = 0;
    pList = nullptr;
    // True for a mask with a single bit: 4 & 3 is 0, while 6 & 5 is 4. It also keeps 0 away from
    // __builtin_ctz, whose result is undefined there.
    const bool bOneBit = iTheMask && !(iTheMask & (iTheMask - 1));
    // One type bit can be answered from its own table: mask 4 has two trailing zeros and takes
    // table 2. Mixed masks, 0 and higher bits leave pList null, as no single table covers them.
    if (pScene && bOneBit && iTheMask <= Object::kTypeProjector)
        pList = &pScene->aFastAccess[__builtin_ctz(iTheMask)];
    return GetNextObject();
}

// Walks a table the caller picks, such as one of the controller tables, which GetFirstObject does
// not choose from a type mask. The mask still filters what is returned, and the list must outlive
// the walk.
Object* SceneObjectIterator::GetFirstObjectIn(const Scene::ObjectTable& oList, uint32 iTheMask)
{
    iMask = iTheMask;
    iIndex = 0;
    pList = &oList;
    return GetNextObject();
}

bool SceneObjectIterator::Accepts(const Object* pObject) const
{
    // Tested first so that objects with no type bits pass as well; the & test at the end would
    // turn them away.
    if (iMask == Object::kTypeAll) return true;
    if (iMask == 0) return pObject->GetType() == 0;
    // One shared bit is enough: mask 6 accepts types 2 and 4 but not 8.
    return (pObject->GetType() & iMask) != 0;
}

// Needs pList set, as it is read without a test.
Object* SceneObjectIterator::GetNextObjectFast()
{
    while (iIndex < pList->GetCount())
    {
        // The index moves on before the test, so the next call resumes behind the object returned.
        // As it is a plain position, adding or removing entries during a walk can shift what comes
        // next.
        Object* p = pList->GetAt(iIndex++);
        if (Accepts(p)) return p;
    }
    return nullptr;
}

// Walks the scene's whole object table and filters by the mask, so its cost follows the number of
// objects in the scene and not the number of matches.
Object* SceneObjectIterator::GetNextObjectByID()
{
    if (!pScene) return nullptr;
    while (iIndex < pScene->oObjects.GetCount())
    {
        Object* p = pScene->oObjects.GetAt(iIndex++);
        if (Accepts(p)) return p;
    }
    return nullptr;
}

} // namespace EngineCore
} // namespace Torvane
