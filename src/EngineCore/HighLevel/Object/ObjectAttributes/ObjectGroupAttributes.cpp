//------------------------------------------------------------------------------
// Group parts: adding, removing and copying sub-objects.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

ObjectGroupAttributes::~ObjectGroupAttributes()
{
    RemoveAllSubObjects(true);
}

bool ObjectGroupAttributes::AddSubObject(Object* pObject, bool bKeepGlobalPlacement, uint32 iIndex)
{
    if (!pObject || !pOwner) return false;
    if (pObject->GetParent() == pOwner) return true;
    // A group may not hold itself, directly or through its ancestors.
    for (const Object* p = pOwner; p; p = p->GetParent())
    {
        if (p == pObject) return false;
    }

    pObject->AddRef();
    Scene* pScene = pOwner->GetScene();
    if (pObject->GetScene() != pScene)
    {
        if (Scene* pOld = pObject->GetScene()) pOld->RemoveObject(pObject, false);
        if (pScene) pScene->AddObject(pObject);
    }
    if (pObject->GetParent()) pObject->SetParent(nullptr, bKeepGlobalPlacement);
    pObject->SetParent(pOwner, bKeepGlobalPlacement);

    const bool bAdded = iIndex < aSubObjects.GetCount() ? aSubObjects.InsertAt(iIndex, pObject)
                                                        : aSubObjects.Add(pObject) >= 0;
    if (!bAdded) pObject->SetParent(nullptr, bKeepGlobalPlacement);
    OnSubObjectsChanged();
    pObject->Release();
    return bAdded;
}

bool ObjectGroupAttributes::RemoveSubObjectAt(uint32 iIndex, bool bKeepGlobalPlacement)
{
    if (iIndex >= aSubObjects.GetCount()) return false;
    Object* p = aSubObjects[iIndex];
    aSubObjects.RemoveAt(iIndex);
    p->SetParent(nullptr, bKeepGlobalPlacement);
    OnSubObjectsChanged();
    return true;
}

void ObjectGroupAttributes::OnSubObjectsChanged()
{
    pOwner->GetTransform().Invalidate();
    pOwner->InvalidateBoundingVolumes(true);
}

void ObjectGroupAttributes::RemoveAllSubObjects(bool bKeepGlobalPlacement)
{
    // Taken out of the list first: unparenting may destroy an entry, and
    // with it whatever it holds.
    Array<Object*> aFormer;
    aFormer.Copy(aSubObjects);
    aSubObjects.RemoveAll(true);
    for (uint32 i = 0; i < aFormer.GetCount(); i++) aFormer[i]->SetParent(nullptr, bKeepGlobalPlacement);
}

bool ObjectGroupAttributes::Copy(const Object* pSourceObject)
{
    RemoveAllSubObjects(true);
    const ObjectGroupAttributes* pSource = pSourceObject ? pSourceObject->GetGroupAttributes() : nullptr;
    ObjectFactory* pFactory = Object::GetFactory();
    if (!pSource || !pFactory) return true;
    for (uint32 i = 0; i < pSource->GetSubObjectCount(); i++)
    {
        Object* pCopy = pFactory->CreateObject(*pSource->GetSubObjectAt(i), 0);
        if (!pCopy) continue;
        AddSubObject(pCopy, false, kAppend);
        pCopy->Release();
    }
    return true;
}

bool ObjectGroupAttributes::Load(File& oFile, uint8)
{
    oFile.BeginReadSection();
    oFile.EndReadSection();
    return true;
}

bool ObjectGroupAttributes::Save(File&)
{
    return false;
}

bool ObjectGroupAttributes::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                      bool bModifiedOnly, bool bSkipModel) const
{
    bool bAdded = false;
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (aSubObjects[i]->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, bSkipModel))
            bAdded = true;
    }
    return bAdded;
}

bool ObjectGroupAttributes::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const
{
    bool bAdded = false;
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (aSubObjects[i]->SearchReferencedObjectModels(iObjectType, aModels)) bAdded = true;
    }
    return bAdded;
}

bool ObjectGroupAttributes::ComputeBoundingBox(Box& oBox) const
{
    if (aSubObjects.IsEmpty()) return false;
    oBox = aSubObjects[0]->GetBoundingBox();
    for (uint32 i = 1; i < aSubObjects.GetCount(); i++) oBox.Extend(aSubObjects[i]->GetBoundingBox());
    return true;
}

} // namespace EngineCore
} // namespace Torvane
