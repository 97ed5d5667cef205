//------------------------------------------------------------------------------
// Object models: references and the default object.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Torvane
{
namespace EngineCore
{

ObjectModelFactory* ObjectModel::GetFactory()
{
    return Kernel::GetInstance()->GetObjectModelFactory();
}

void ObjectModel::Release()
{
    if (--iRefCount > 0) return;
    if (ObjectModelFactory* pFactory = GetFactory()) pFactory->RemoveObjectModel(this);
    ObjectModel* pThis = this;
    Memory::Free(pThis);
}

bool ObjectModel::CreateDefaultObject(uint32 iTypeMask)
{
    if (pDefaultObject) return true;
    ObjectFactory* pFactory = Object::GetFactory();
    pDefaultObject = pFactory ? pFactory->CreateObject(iTypeMask, 0) : nullptr;
    if (!pDefaultObject) return false;
    pDefaultObject->SetModel(this);
    pDefaultObject->SetID(0);
    return true;
}

void ObjectModel::DestroyDefaultObject()
{
    if (!pDefaultObject) return;
    Object* p = pDefaultObject;
    // The model link goes first: the default object holds no reference to
    // give back.
    p->SetModel(nullptr);
    pDefaultObject = nullptr;
    p->Release();
}

bool ObjectModel::UpdateDefaultObject(const Object* pObject)
{
    if (!pDefaultObject || !pObject || !pDefaultObject->Copy(*pObject, false)) return false;
    Transform& oTransform = pDefaultObject->GetTransform();
    oTransform.SetTranslation(Vector3(0.0f, 0.0f, 0.0f), Transform::kSpaceParent);
    oTransform.SetRotation(Quaternion(), Transform::kSpaceGlobal);
    pDefaultObject->RemoveFlags(Object::kFlagTemporary);
    pDefaultObject->SetID(0);
    return true;
}

bool ObjectModel::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels)
{
    return pDefaultObject && pDefaultObject->SearchReferencedObjectModels(iObjectType, aModels);
}

bool ObjectModel::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                            bool bModifiedOnly, bool)
{
    return pDefaultObject && pDefaultObject->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, false);
}

} // namespace EngineCore
} // namespace Torvane
