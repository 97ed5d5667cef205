//------------------------------------------------------------------------------
// Game runtime objects and references:
//   runtime objects        creation with identifiers from 0x80000008, groups
//                          numbered depth first, immediate and deferred
//                          destruction, lookups
//   referenced scenes      by the CRC-32 of their name
//   default player models  AI models, main object and camera models
//   references             additional resources and models, forced loads,
//                          the editor's searches
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kIDInUse = "Could not create a runtime object : ID already in use...";

// Adds the reference unless an equal one is listed; true when added.
bool AddUniqueReference(Array<ResourceRef>& aOut, Resource::Type eType, const String& sName)
{
    const ResourceRef oRef{eType, sName};
    // A negative result from Add means nothing was stored, so false covers both a duplicate and a
    // failed add.
    return !aOut.Contains(oRef) && aOut.Add(oRef) >= 0;
}
} // namespace

//------------------------------------------------------------------------------
// Runtime objects
//------------------------------------------------------------------------------
Object* Game::CreateRuntimeObject(ObjectModel* pModel, uint32 iID)
{
    // The identifier is either drawn from the counter or given by the caller, who must include the
    // runtime flag. A given one pushes the counter past itself: with the counter at 0x80000008,
    // asking for 0x80000020 moves it to 0x80000021, and asking for 0x8000000A afterwards leaves it
    // there.
    if (iID == kNextRuntimeObjectID)
        iID = iNextRuntimeObjectID++;
    else if (!(iID & Object::kRuntimeIDFlag))
    {
        Log::Warning(Log::kCategoryDebug,
                     "Trying to create a runtime object without the ID runtime flag... ignored");
        return nullptr;
    }
    else if (iID + 1 > iNextRuntimeObjectID)
        iNextRuntimeObjectID = iID + 1;

    ObjectFactory* pFactory = Object::GetFactory();
    Object* pObject = pFactory ? pFactory->CreateObject(pModel, iID) : nullptr;
    if (!pObject)
    {
        Log::Warning(Log::kCategoryDebug,
                     "Could not create a runtime object : model not found or object pool is full...");
        return nullptr;
    }
    // This also numbers and registers the members when the model creates a group, so one call can
    // use up several identifiers.
    if (!AddRuntimeObjectRecursive(iID, pObject))
    {
        Log::Warning(Log::kCategoryDebug, kIDInUse);
        // What the recursion added before it failed leaves the table again;
        // an entry of another object under the same identifier stays.
        RemoveRuntimeEntries(pObject);
        // Drops the reference from the creation; those of the table were dropped with its entries.
        pObject->Release();
        return nullptr;
    }
    // The table now holds its own reference, so the one from the creation is given back. The
    // caller gets a borrowed pointer, kept alive by the table entry, and must add a reference to
    // hold it longer.
    pObject->Release();
    return pObject;
}

void Game::RemoveRuntimeEntries(Object* pObject)
{
    uint32 iIndex;
    // The entry must hold this very object: after a clash the identifier belongs to another one,
    // whose entry and reference have to stay.
    if (oRuntimeObjects.SearchIndex(pObject->GetID(), iIndex) && oRuntimeObjects.GetAt(iIndex) == pObject)
    {
        oRuntimeObjects.RemoveAt(iIndex);
        pObject->Release();
    }
    // The whole group is walked, including members the failed registration never reached; for
    // those the test above finds no entry of theirs. The object itself can still be read here
    // because CreateRuntimeObject holds the creation reference until this returns.
    if (const ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
    {
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
            RemoveRuntimeEntries(pGroup->GetSubObjectAt(i));
    }
}

// Registers the object under iID, then numbers its members depth first from the counter. A group
// given 0x80000008 that holds A, which holds A1, and then B, gives A 0x80000009, A1 0x8000000A and
// B 0x8000000B. On failure the entries made so far stay, and the caller has to take them out with
// RemoveRuntimeEntries.
bool Game::AddRuntimeObjectRecursive(uint32 iID, Object* pObject)
{
    if (!oRuntimeObjects.Add(iID, pObject))
    {
        Log::Warning(Log::kCategoryDebug, kIDInUse);
        return false;
    }
    // Taken only once the entry exists, so that each table entry stands for one reference.
    pObject->AddRef();
    if (const ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
    {
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
        {
            Object* pSub = pGroup->GetSubObjectAt(i);
            const uint32 iSubID = iNextRuntimeObjectID++;
            // The object's own identifier must match its key, because destruction and
            // RemoveRuntimeEntries find the entry through GetID.
            pSub->SetID(iSubID);
            if (!AddRuntimeObjectRecursive(iSubID, pSub)) return false;
        }
    }
    return true;
}

// Immediate mode takes the object out of the table, its scene and its references at once. Deferred
// mode strips it of its group, flags it and lists its identifier in aRuntimeObjectsToDestroy,
// while the object stays in the table. An unknown identifier gives true when deferred and false
// when immediate.
bool Game::DestroyRuntimeObject(uint32 iID, bool bDeferred, bool bRecursive)
{
    if (!(iID & Object::kRuntimeIDFlag))
    {
        Log::Warning(Log::kCategoryDebug, "Trying to delete a non-runtime object... ignored");
        return false;
    }
    uint32 iIndex;
    const bool bFound = oRuntimeObjects.SearchIndex(iID, iIndex);
    if (bDeferred)
    {
        if (!bFound) return true;
        Object* pObject = oRuntimeObjects.GetAt(iIndex);
        if (ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
        {
            if (bRecursive)
            {
                for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
                {
                    Object* pSub = pGroup->GetSubObjectAt(i);
                    // Held across the call, so that the pointer stays valid whatever references
                    // the destruction drops.
                    pSub->AddRef();
                    DestroyRuntimeObject(pSub->GetID(), true, true);
                    pSub->Release();
                }
            }
            // The members were handled above or are simply let go. With the group attributes gone
            // too, a later immediate destruction of this object finds no group to walk through.
            pGroup->RemoveAllSubObjects(true);
            pObject->DestroyAttributes(Object::kTypeGroup);
        }
        // Until its real destruction the object can still be found by identifier; this flag is
        // what tells it from a live one.
        pObject->AddRuntimeFlags(Object::kRuntimeFlagDestructionPending);
        aRuntimeObjectsToDestroy.Add(iID);
        // References are cut now and not when the object finally goes, so nothing told here keeps
        // using it in between.
        InvalidateObjectReferences(pObject);
        return true;
    }

    if (!bFound) return false;
    Object* pObject = oRuntimeObjects.GetAt(iIndex);
    // Read before the steps below, which may change it; it is compared again before the scene is
    // asked to remove the object.
    Scene* pScene = pObject->GetScene();
    // The entry goes first, so a nested call for the same identifier finds nothing and returns.
    // The reference that belonged to the entry is still owed and keeps the object alive until the
    // Release at the end.
    oRuntimeObjects.RemoveAt(iIndex);
    if (pObject->IsActive())
    {
        // Cleared before the callback, so code run from OnDeactivate already finds the flag gone.
        pObject->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
        pObject->OnDeactivate();
    }
    if (ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
    {
        // Recursive destruction sends each member through this same function under its own
        // identifier. Otherwise the group only lets its members go, and this function leaves their
        // table entries alone.
        if (bRecursive)
        {
            for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
            {
                Object* pSub = pGroup->GetSubObjectAt(i);
                pSub->AddRef();
                DestroyRuntimeObject(pSub->GetID(), false, true);
                pSub->Release();
            }
        }
        else
            pGroup->RemoveAllSubObjects(true);
    }
    InvalidateObjectReferences(pObject);
    // The steps above may already have taken the object out of its scene or moved it, so it is
    // removed only if it is still in the scene read at the start.
    if (pScene && pObject->GetScene() == pScene) pScene->RemoveObject(pObject, false);
    // Pays back the reference of the removed table entry. This may be the last one, so the object
    // must not be touched after it.
    pObject->Release();
    return true;
}

void Game::DestroyAllRuntimeObjects()
{
    // From the last entry: the tables of the game and of the scenes are
    // sorted by identifier, and taking each object out of their end moves
    // nothing, where taking the first would move all the others each time.
    while (oRuntimeObjects.GetCount())
    {
        const uint32 iLast = oRuntimeObjects.GetCount() - 1;
        Object* pObject = oRuntimeObjects.GetAt(iLast);
        // A group's members go with their outermost runtime group.
        while (pObject->GetParent() && pObject->GetParent()->IsRuntime()) pObject = pObject->GetParent();
        // When the outermost group has no entry of its own the call returns false; dropping the
        // last entry then still shortens the table, so the loop ends.
        if (!DestroyRuntimeObject(pObject->GetID(), false, false)) oRuntimeObjects.RemoveAt(iLast);
    }
    // Those awaiting destruction are gone too; their identifiers, kept, would
    // make the frame destroy the next objects numbered from the start again.
    aRuntimeObjectsToDestroy.RemoveAll(true);
    // Numbering can start over because neither the table nor the pending list holds an old
    // identifier any more.
    iNextRuntimeObjectID = kFirstRuntimeObjectID;
}

// Sets the counter to one past the highest identifier in use, which may also lower it. With
// 0x80000008 and 0x8000000C in the table and 0x80000010 pending, the next is 0x80000011; with
// nothing in either, it is kFirstRuntimeObjectID.
void Game::AdjustNextValidRuntimeObjectID()
{
    uint32 iNext = kFirstRuntimeObjectID;
    for (uint32 i = 0; i < oRuntimeObjects.GetCount(); i++)
    {
        const uint32 iID = oRuntimeObjects.GetKeyAt(i) + 1;
        if (iID > iNext) iNext = iID;
    }
    // Pending identifiers count as used: a new object given one of them would be destroyed in
    // place of the old.
    for (uint32 i = 0; i < aRuntimeObjectsToDestroy.GetCount(); i++)
    {
        const uint32 iID = aRuntimeObjectsToDestroy[i] + 1;
        if (iID > iNext) iNext = iID;
    }
    iNextRuntimeObjectID = iNext;
}

Object* Game::GetObject(uint32 iObjectID, uint32 iSceneKey) const
{
    // Key 0 selects the game's runtime objects; other keys name a referenced scene.
    if (iSceneKey == 0)
    {
        Object* const* pp = oRuntimeObjects.Get(iObjectID);
        return pp ? *pp : nullptr;
    }
    const SceneRef* pRef = oScenes.Get(iSceneKey);
    // A scene that is referenced but not loaded gives null, the same as an unknown key. The
    // returned object is borrowed in both cases.
    if (!pRef || !pRef->pScene || !pRef->pScene->IsLoaded()) return nullptr;
    return pRef->pScene->GetObjectWithID(iObjectID);
}

void Game::InvalidateObjectReferences(const Object* pObject)
{
    // Joints of other bodies to it go now, while its own body still exists.
    DYNController::RemoveJointsTo(pObject);
    if (pMessageManager) pMessageManager->InvalidateObjectReferences(pObject);
    // This reaches the players still in the table. One being destroyed has already left it, so its
    // slots are not cleared from here.
    for (uint32 i = 0; i < oPlayers.GetCount(); i++)
    {
        if (GamePlayer* p = oPlayers.GetAt(i)) p->InvalidateObjectReferences(pObject);
    }
}

//------------------------------------------------------------------------------
// Referenced scenes
//------------------------------------------------------------------------------
uint32 Game::ComputeSceneKey(const String& sName)
{
    // Adding, finding and removing a scene by name all go through this key, so a change here must
    // hold for them together.
    return Crc32::Compute(sName.GetCharCount(), sName.GetBuffer());
}

bool Game::AddReferencedScene(const String& sName, uint32 iSceneFlags)
{
    const uint32 iKey = ComputeSceneKey(sName);
    // A scene already listed keeps its entry, and the flags passed in are not applied to it.
    if (oScenes.Contains(iKey)) return true;
    SceneFactory* pFactory = Kernel::GetInstance()->GetSceneFactory();
    SceneRef oRef;
    // The reference that comes with the scene passes to the table entry. It is released here if
    // the entry cannot be stored, otherwise when the entry is removed.
    oRef.pScene = pFactory ? pFactory->GetScene(sName) : nullptr;
    oRef.iFlags = iSceneFlags;
    bool bStored = false;
    if (oRef.pScene)
    {
        bStored = oScenes.Add(iKey, oRef);
        if (!bStored) oRef.pScene->Release();
    }
    SetModified(true);
    return bStored;
}

bool Game::RemoveReferencedScene(const String& sName)
{
    uint32 iIndex;
    if (!oScenes.SearchIndex(ComputeSceneKey(sName), iIndex)) return false;
    RemoveReferencedSceneAt(iIndex);
    return true;
}

void Game::RemoveReferencedSceneAt(uint32 iIndex)
{
    if (iIndex >= oScenes.GetCount()) return;
    // Copied out before the removal, since the entry is gone afterwards; the scene is released
    // once the table no longer lists it.
    Scene* pScene = oScenes.GetAt(iIndex).pScene;
    oScenes.RemoveAt(iIndex);
    if (pScene) pScene->Release();
    SetModified(true);
}

void Game::RemoveAllReferencedScenes()
{
    // The entries move to a local copy and the table is emptied before the first release, so code
    // run by a scene's destruction sees no half-released list.
    IntegerHashTable<SceneRef> oFormer;
    oFormer.Copy(oScenes);
    oScenes.RemoveAll();
    for (uint32 i = 0; i < oFormer.GetCount(); i++)
    {
        if (Scene* p = oFormer.GetAt(i).pScene) p->Release();
    }
    SetModified(true);
}

Scene* Game::GetReferencedScene(const String& sName) const
{
    const SceneRef* pRef = oScenes.Get(ComputeSceneKey(sName));
    return pRef ? pRef->pScene : nullptr;
}

const char* Game::GetReferencedSceneNameAt(uint32 iIndex) const
{
    if (iIndex >= oScenes.GetCount() || !oScenes.GetAt(iIndex).pScene) return nullptr;
    return oScenes.GetAt(iIndex).pScene->GetName().GetBuffer();
}

void Game::SetReferencedSceneExternalAt(uint32 iIndex, bool bExternal)
{
    if (iIndex >= oScenes.GetCount()) return;
    SceneRef& o = oScenes.GetAt(iIndex);
    // The external flag matters to LoadAllReferencedScenes, which tolerates a failed load of such
    // a scene.
    o.iFlags =
        bExternal ? (o.iFlags | SceneRef::kFlagExternal) : (o.iFlags & ~(uint32)SceneRef::kFlagExternal);
    SetModified(true);
}

void Game::UnloadReferencedScene(uint32 iKey)
{
    // This only records a request, once per key however often it is asked; the scene is still
    // loaded on return.
    aSceneUnloadRequests.AddIfNotPresent(iKey);
}

void Game::UnloadAllReferencedScenes()
{
    for (uint32 i = 0; i < oScenes.GetCount(); i++)
    {
        if (Scene* p = oScenes.GetAt(i).pScene)
        {
            // Preloading is stopped first, so that it does not go on filling a scene that is being
            // cleared. The scenes stay referenced and can be loaded again.
            p->StopPreloading(true);
            p->Clear();
        }
    }
}

bool Game::LoadAllReferencedScenes()
{
    bool bResult = true;
    for (uint32 i = 0; i < oScenes.GetCount(); i++)
    {
        const SceneRef& o = oScenes.GetAt(i);
        // Scenes flagged as runtime are passed over. The others are all tried even after a
        // failure: an external scene that fails leaves the result true, an ordinary one makes it
        // false.
        if ((o.iFlags & SceneRef::kFlagRuntime) || !o.pScene) continue;
        if (!o.pScene->Load() && !(o.iFlags & SceneRef::kFlagExternal)) bResult = false;
    }
    return bResult;
}

//------------------------------------------------------------------------------
// Default player models
//------------------------------------------------------------------------------
bool Game::AddDefaultPlayerAIModel(AIModel* pModel)
{
    if (!pModel || aDefaultPlayerAIModels.Contains(pModel)) return false;
    if (aDefaultPlayerAIModels.Add(pModel) < 0) return false;
    // The array owns one reference per model, taken once the add has succeeded and given back by
    // RemoveDefaultPlayerAIModelAt.
    pModel->AddRef();
    SetModified(true);
    return true;
}

void Game::RemoveDefaultPlayerAIModelAt(uint32 iIndex)
{
    if (iIndex >= aDefaultPlayerAIModels.GetCount()) return;
    AIModel* pModel = aDefaultPlayerAIModels[iIndex];
    aDefaultPlayerAIModels.RemoveAt(iIndex);
    pModel->Release();
    SetModified(true);
}

void Game::RemoveAllDefaultPlayerAIModels()
{
    while (aDefaultPlayerAIModels.GetCount()) RemoveDefaultPlayerAIModelAt(0);
    aDefaultPlayerAIModels.RemoveAll(true);
}

// The order counts because CreatePlayer adds the AI instances in array order. Both models stay
// listed, so no reference changes; an index out of range changes nothing.
void Game::SwapDefaultPlayerAIModels(uint32 i, uint32 j)
{
    const uint32 n = aDefaultPlayerAIModels.GetCount();
    if (i >= n || j >= n) return;
    AIModel* p = aDefaultPlayerAIModels[i];
    aDefaultPlayerAIModels[i] = aDefaultPlayerAIModels[j];
    aDefaultPlayerAIModels[j] = p;
    SetModified(true);
}

void Game::SetDefaultPlayerMainObjectModel(ObjectModel* pModel)
{
    // This test also protects the model: releasing it and then taking it again could destroy it in
    // between if this were its last reference.
    if (pModel == pDefaultPlayerMainObjectModel) return;
    if (pDefaultPlayerMainObjectModel) pDefaultPlayerMainObjectModel->Release();
    pDefaultPlayerMainObjectModel = pModel;
    if (pModel) pModel->AddRef();
    SetModified(true);
}

void Game::SetDefaultPlayerMainCameraModel(ObjectModel* pModel)
{
    // As for the main object, setting the same model again must not release it first.
    if (pModel == pDefaultPlayerMainCameraModel) return;
    if (pDefaultPlayerMainCameraModel) pDefaultPlayerMainCameraModel->Release();
    pDefaultPlayerMainCameraModel = pModel;
    if (pModel) pModel->AddRef();
    SetModified(true);
}

//------------------------------------------------------------------------------
// Additional references
//------------------------------------------------------------------------------
void Game::AddAdditionalResourceReference(Resource::Type eType, const String& sName)
{
    AddUniqueReference(aAdditionalResources, eType, sName);
    SetModified(true);
}

void Game::RemoveAdditionalResourceReference(Resource::Type eType, const String& sName)
{
    aAdditionalResources.Remove(ResourceRef{eType, sName});
    SetModified(true);
}

void Game::RemoveAdditionalResourceReferenceAt(uint32 iIndex)
{
    aAdditionalResources.RemoveAt(iIndex);
    SetModified(true);
}

bool Game::HasAdditionalResourceReference(Resource::Type eType, const String& sName) const
{
    return aAdditionalResources.Contains(ResourceRef{eType, sName});
}

// These references are plain names. Listing one neither loads the model nor keeps it in memory,
// unlike ForceObjectModelToBeLoaded.
void Game::AddAdditionalObjectModelReference(const String& sName)
{
    aAdditionalObjectModels.AddIfNotPresent(sName);
    SetModified(true);
}

void Game::RemoveAdditionalObjectModelReference(const String& sName)
{
    aAdditionalObjectModels.Remove(sName);
    SetModified(true);
}

void Game::RemoveAdditionalObjectModelReferenceAt(uint32 iIndex)
{
    aAdditionalObjectModels.RemoveAt(iIndex);
    SetModified(true);
}

bool Game::HasAdditionalObjectModelReference(const String& sName) const
{
    return aAdditionalObjectModels.Contains(sName);
}

//------------------------------------------------------------------------------
// Forced loads
//------------------------------------------------------------------------------
bool Game::ForceResourceToBeLoaded(Resource::Type eType, const String& sName, bool bKeep)
{
    for (uint32 i = 0; i < aForcedResources.GetCount(); i++)
    {
        Resource* p = aForcedResources[i];
        if (p->GetType() != eType || p->GetName() != sName) continue;
        if (bKeep) return true;
        aForcedResources.RemoveAt(i);
        p->Release();
        return true;
    }
    // Releasing something that was not held counts as success.
    if (!bKeep) return true;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    Resource* p = pFactory ? pFactory->GetResource(eType, sName) : nullptr;
    if (!p) return false;
    // The array takes over the reference from the factory; if it cannot store the pointer, the
    // reference is given back here.
    if (aForcedResources.Add(p) < 0)
    {
        p->Release();
        return false;
    }
    return true;
}

// Works like ForceResourceToBeLoaded, but the name alone identifies an object model.
bool Game::ForceObjectModelToBeLoaded(const String& sName, bool bKeep)
{
    for (uint32 i = 0; i < aForcedObjectModels.GetCount(); i++)
    {
        ObjectModel* p = aForcedObjectModels[i];
        if (p->GetName() != sName) continue;
        if (bKeep) return true;
        aForcedObjectModels.RemoveAt(i);
        p->Release();
        return true;
    }
    if (!bKeep) return true;
    ObjectModelFactory* pFactory = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* p = pFactory ? pFactory->GetObjectModel(sName) : nullptr;
    if (!p) return false;
    if (aForcedObjectModels.Add(p) < 0)
    {
        p->Release();
        return false;
    }
    return true;
}

void Game::RemoveAllResourcesForcedToBeLoaded()
{
    Array<Resource*> aFormer;
    // The list is copied and emptied before the releases, so that it holds no pointer to a
    // resource already released.
    aFormer.Copy(aForcedResources);
    aForcedResources.RemoveAll(true);
    for (uint32 i = 0; i < aFormer.GetCount(); i++) aFormer[i]->Release();
}

void Game::RemoveAllObjectModelsForcedToBeLoaded()
{
    Array<ObjectModel*> aFormer;
    aFormer.Copy(aForcedObjectModels);
    aForcedObjectModels.RemoveAll(true);
    for (uint32 i = 0; i < aFormer.GetCount(); i++) aFormer[i]->Release();
}

//------------------------------------------------------------------------------
// Searches (editor side)
//------------------------------------------------------------------------------
bool Game::SearchReferencedResources(Resource::Type eType, Array<ResourceRef>& aOut, bool bModifiedOnly,
                                     bool bPass)
{
    // In the lines below the search stands to the left of || on purpose: with bAdded first, the
    // first hit would stop the remaining searches from running.
    bool bAdded = false;
    const bool bModels = eType == Resource::kTypeAIModel || eType == Resource::kTypeAll;
    for (uint32 i = 0; i < aDefaultPlayerAIModels.GetCount(); i++)
    {
        AIModel* pModel = aDefaultPlayerAIModels[i];
        if (bModels && (!bModifiedOnly || pModel->HasBeenModified()))
            bAdded = AddUniqueReference(aOut, Resource::kTypeAIModel, pModel->GetName()) || bAdded;
        // Searched even when the model itself was not listed, since it may refer to resources of
        // the wanted type.
        bAdded = pModel->SearchReferencedResources(eType, aOut, bModifiedOnly, bPass) || bAdded;
    }
    // Object models list nothing until their references are read.
    for (uint32 i = 0; i < oScenes.GetCount(); i++)
    {
        if (Scene* p = oScenes.GetAt(i).pScene)
            bAdded = p->SearchReferencedResources(Object::kTypeAll, eType, aOut, bModifiedOnly, bPass, false) || bAdded;
    }
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (uint32 i = 0; pFactory && i < aAdditionalResources.GetCount(); i++)
    {
        // Type and name are copied, so they do not depend on the array while the resource is
        // fetched and searched.
        const ResourceRef oRef = aAdditionalResources[i];
        Resource* p = pFactory->GetResource(oRef.eType, oRef.sName);
        if (!p) continue;
        // The filter decides only whether this resource is listed itself. One of another type is
        // still searched for what it refers to, then released, as it was fetched just for this.
        if ((oRef.eType == eType || eType == Resource::kTypeAll) && (!bModifiedOnly || p->HasBeenModified()))
            bAdded = AddUniqueReference(aOut, oRef.eType, oRef.sName) || bAdded;
        bAdded = p->SearchReferencedResources(eType, aOut, bModifiedOnly, bPass) || bAdded;
        p->Release();
    }
    return bAdded;
}

// The object type narrows only the search in the scenes; the two default player models are offered
// whatever their type. The last parameter is ignored, and no reference is added here for the
// pointers put in aOut.
bool Game::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aOut, bool)
{
    bool bAdded = false;
    ObjectModel* const aMain[2] = {pDefaultPlayerMainObjectModel, pDefaultPlayerMainCameraModel};
    for (ObjectModel* p : aMain)
    {
        // A model set as both main object and camera is listed once, and one already in aOut does
        // not count as added.
        if (p && aOut.AddIfNotPresent(p)) bAdded = true;
    }
    for (uint32 i = 0; i < oScenes.GetCount(); i++)
    {
        if (Scene* p = oScenes.GetAt(i).pScene)
            bAdded = p->SearchReferencedObjectModels(iObjectType, aOut, false) || bAdded;
    }
    return bAdded;
}

} // namespace EngineCore
} // namespace Torvane
