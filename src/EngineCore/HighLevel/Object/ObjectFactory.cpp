//------------------------------------------------------------------------------
// Object factory: making, numbering and destroying objects; the report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

Object* ObjectFactory::CreateObject(uint32 iTypeMask, uint32 iID)
{
    Object* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    if (aObjects.Add(p) < 0)
    {
        Memory::Free(p);
        return nullptr;
    }
    p->CreateAttributes(iTypeMask);
    if (iID) RecursivelyAssignID(p, iID);
    return p;
}

Object* ObjectFactory::CreateObject(ObjectModel* pModel, uint32 iID)
{
    Object* p = CreateObject(0u, iID);
    if (p && pModel && pModel->GetDefaultObject()) p->Copy(*pModel->GetDefaultObject(), true);
    return p;
}

Object* ObjectFactory::CreateObject(const Object& oSource, uint32 iID)
{
    Object* p = CreateObject(oSource.GetType(), iID);
    if (p) p->Copy(oSource, true);
    return p;
}

bool ObjectFactory::RemoveObject(Object* pObject)
{
    aObjects.Remove(pObject);
    // An empty factory holds no storage either.
    if (aObjects.IsEmpty()) aObjects.RemoveAll(true);
    Memory::Free(pObject);
    return true;
}

uint32 ObjectFactory::RecursivelyAssignID(Object* pObject, uint32 iID)
{
    pObject->SetID(iID);
    uint32 iNext = iID + 1;
    if (const ObjectGroupAttributes* pGroup = pObject->GetGroupAttributes())
    {
        for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
            iNext = RecursivelyAssignID(pGroup->GetSubObjectAt(i), iNext);
    }
    return iNext;
}

void ObjectFactory::DumpContent() const
{
    const char* const pSeparator = "========================";
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, "Dumping Object Factory :");
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::MessageF(Log::kCategoryDebug, "%d Objects :", (int)aObjects.GetCount());
    for (uint32 i = aObjects.GetCount(); i-- > 0;)
        Log::MessageF(Log::kCategoryDebug, "    -> '%s' (%d)", "", (int)aObjects[i]->GetRefCount());
    Log::Message(Log::kCategoryDebug, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
