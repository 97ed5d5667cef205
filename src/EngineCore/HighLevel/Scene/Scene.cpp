//------------------------------------------------------------------------------
// Scenes: objects by identifier, the active camera, clearing.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

Scene::Scene()
    : iNameChecksum(0), iNextObjectID(1), pActiveCamera(nullptr), iStateFlags(0), pSectorManager(nullptr),
      iFileKind((uint8)Kernel::GetInstance()->GetDefaultResourceFileKind())
{
    if (QEL_ALLOC(pSectorManager, true, 18) && pSectorManager) pSectorManager->SetScene(this);
}

Scene::~Scene()
{
    StopPreloading(true);
    Clear();
    if (!sName.IsEmpty()) Log::MessageF(Log::kCategoryNone, "Closed Scene '%s'", sName.GetBuffer());
    if (SceneFactory* pFactory = GetFactory()) pFactory->RemoveScene(this);
    if (pSectorManager) Memory::Free(pSectorManager);
}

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

//------------------------------------------------------------------------------
// Objects
//------------------------------------------------------------------------------
bool Scene::AddObject(Object* pObject, bool bNewID)
{
    if (!pObject) return false;
    // A runtime object shows its first pose at once.
    if (pObject->IsRuntime() && pObject->GetAnimController())
        pObject->GetAnimController()->RunOneFrame(0.0f, nullptr, true);
    const uint32 iID = bNewID ? iNextObjectID++ : pObject->GetID();
    if (iID == 0)
    {
        Log::Warning(Log::kCategoryNone, "Skipping object with invalid ID");
        return false;
    }
    if (!oObjects.Add(iID, pObject)) return false;
    pObject->SetID(iID);
    pObject->SetScene(this);
    if (const ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
    {
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
        {
            if (!AddObject(pGroup->GetSubObjectAt(i), bNewID))
            {
                Log::Warning(Log::kCategoryNone, "Could not add group object sub objects");
                return false;
            }
        }
    }
    return true;
}

bool Scene::AddObject(Object* pObject)
{
    return pObject && AddObject(pObject, !pObject->IsRuntime());
}

bool Scene::RemoveObject(Object* pObject, bool bRecursive)
{
    if (!pObject) return false;
    uint32 i;
    if (!oObjects.SearchIndex(pObject->GetID(), i) || oObjects.GetAt(i) != pObject)
    {
        Log::WarningF(Log::kCategoryNone, "Trying to remove an object which is not in the scene (ID:%x)",
                      pObject->GetID());
        return false;
    }
    oObjects.RemoveAt(i);
    if (ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
    {
        if (bRecursive)
        {
            for (uint32 j = 0; j < pGroup->GetSubObjectCount(); j++)
                RemoveObject(pGroup->GetSubObjectAt(j), true);
        }
        else
            pGroup->RemoveAllSubObjects(true);
    }
    if (pActiveCamera == pObject) SetActiveCamera(nullptr);
    pObject->SetScene(nullptr);
    return true;
}

bool Scene::RemoveAllObjects()
{
    SetActiveCamera(nullptr);
    // Each release may destroy a group and with it sub-objects still listed:
    // the table is emptied before any object lets go.
    IntegerHashTable<Object*> oFormer;
    oFormer.Copy(oObjects);
    oObjects.RemoveAll();
    for (uint32 i = 0; i < oFormer.GetCount(); i++) oFormer.GetAt(i)->AddRef();
    for (uint32 i = 0; i < oFormer.GetCount(); i++) oFormer.GetAt(i)->SetScene(nullptr);
    for (uint32 i = 0; i < oFormer.GetCount(); i++) oFormer.GetAt(i)->Release();
    iNextObjectID = 1;
    return true;
}

Object* Scene::GetObjectWithID(uint32 iID) const
{
    Object* const* pp = oObjects.Get(iID);
    return pp ? *pp : nullptr;
}

void Scene::DeactivateAllObjects()
{
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        if (!p->IsActive()) continue;
        p->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
        p->OnDeactivate();
    }
}

void Scene::SetActiveCamera(Object* pCamera)
{
    if (pCamera == pActiveCamera) return;
    if (pActiveCamera) pActiveCamera->Release();
    pActiveCamera = pCamera;
    if (pCamera) pCamera->AddRef();
}

//------------------------------------------------------------------------------
// Loading and life
//------------------------------------------------------------------------------
void Scene::Clear()
{
    RemoveAllPlayers();
    SetActiveCamera(nullptr);
    RemoveAllObjects();
    ResetRenderSettings();
    iStateFlags &= ~(uint32)kStateLoaded;
}

void Scene::Reinit()
{
    for (uint32 i = 0; i < oObjects.GetCount(); i++) oObjects.GetAt(i)->Reinit();
}

bool Scene::SearchReferencedResources(Resource::Type, Array<ResourceRef>&, bool, bool)
{
    return false;
}

bool Scene::SearchReferencedObjectModels(uint32, Array<ObjectModel*>&)
{
    return false;
}

} // namespace EngineCore
} // namespace Torvane
