//------------------------------------------------------------------------------
// Object factory: the pool and the heap fall-back, making, numbering and
// destroying objects; the report; shut-down.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>

namespace Torvane
{
namespace EngineCore
{

ObjectFactory::ObjectFactory() : iHeapCount(0)
{
    // Without the block every request goes to the heap.
    oPool.Create(kPoolCapacity);
    aHeapObjects.Reserve(kHeapListReserve);
}

ObjectFactory::~ObjectFactory()
{
    DestroyLiveObjects();
    // Every node is free now and holds a fresh object, destroyed with the
    // block.
    oPool.Destroy();
}

Object* ObjectFactory::CreateObject(uint32 iTypeMask, uint32 iID)
{
    Object* p = oPool.Take();
    if (!p)
    {
        if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
        Object** pBegin = aHeapObjects.GetItems();
        const uint32 iAt = (uint32)(std::lower_bound(pBegin, pBegin + aHeapObjects.GetCount(), p) - pBegin);
        if (!aHeapObjects.InsertAt(iAt, p))
        {
            Memory::Free(p);
            return nullptr;
        }
        iHeapCount++;
    }
    // A fresh object already holds what making no part would leave.
    if (iTypeMask) p->CreateAttributes(iTypeMask);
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
    if (oPool.GetUsedCount() > 0 && oPool.Holds(pObject))
    {
        oPool.GiveBack(pObject);
        Memory::DestructObject(pObject);
        Memory::ConstructObject(pObject);
        return true;
    }
    if (iHeapCount) iHeapCount--;
    Object** pBegin = aHeapObjects.GetItems();
    Object** pEnd = pBegin + aHeapObjects.GetCount();
    Object** pAt = std::lower_bound(pBegin, pEnd, pObject);
    if (pAt != pEnd && *pAt == pObject) aHeapObjects.RemoveAt((uint32)(pAt - pBegin));
    Memory::Free(pObject);
    return true;
}

bool ObjectFactory::IsObjectAlive(const Object* p) const
{
    if (!p) return false;
    if (!oPool.Holds(p))
    {
        Object* const* pBegin = aHeapObjects.GetItems();
        Object* const* pEnd = pBegin + aHeapObjects.GetCount();
        Object* const* pAt = std::lower_bound(pBegin, pEnd, p);
        return pAt != pEnd && *pAt == p;
    }
    for (const Object* q = oPool.GetFirstUsed(); q; q = Pool<Object>::GetNextUsed(q))
    {
        if (q == p) return true;
    }
    return false;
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
    Log::MessageF(Log::kCategoryDebug, "%d Objects :", (int)oPool.GetUsedCount());
    for (const Object* p = oPool.GetFirstUsed(); p; p = Pool<Object>::GetNextUsed(p))
        Log::MessageF(Log::kCategoryDebug, "    -> '%s' (%d)", p->GetName(), (int)p->GetRefCount());
    Log::Message(Log::kCategoryDebug, pSeparator);
}

//------------------------------------------------------------------------------
// Shut-down: the objects still alive were never released. Destroying the
// nodes in address order would reach a group's sub-object through the group
// after the sub-object's own node was destroyed, and destroy it again. So the
// links between objects go first, each through its own operation, and then
// each object left is destroyed once through RemoveObject, which takes it
// out of the in-use list.
//------------------------------------------------------------------------------
template <typename Test>
Object* ObjectFactory::FindLive(Test fTest)
{
    for (const Object* p = oPool.GetFirstUsed(); p; p = Pool<Object>::GetNextUsed(p))
    {
        if (fTest(*p)) return const_cast<Object*>(p);
    }
    return nullptr;
}

void ObjectFactory::DestroyLiveObjects()
{
    // Joints give up the objects they hold (two objects joined to each other
    // hold each other), groups their sub-objects, and parents their
    // children; a release may destroy an object, which leaves the list by
    // itself.
    while (Object* p = FindLive([](const Object& o) {
               const DYNController* c = o.HasFlags(Object::kFlagHasDYNController) ? o.GetDYNController() : nullptr;
               return c && c->GetJointCount() > 0;
           }))
    {
        p->AddRef();
        p->GetDYNController()->RemoveAllJoints();
        p->Release();
    }
    while (Object* p = FindLive([](const Object& o) {
               const ObjectGroupAttributes* pGroup = o.GetGroupAttributes();
               return pGroup && pGroup->GetSubObjectCount() > 0;
           }))
    {
        p->AddRef();
        p->GetGroupAttributes()->RemoveAllSubObjects(true);
        p->Release();
    }
    while (Object* p = FindLive([](const Object& o) { return o.GetParent() != nullptr; }))
        p->SetParent(nullptr, true);

    // A model's default object is first taken from its model, which would
    // otherwise release it once more when it goes.
    while (Object* p = oPool.GetFirstUsed())
    {
        ObjectModel* pModel = p->GetModel();
        if (pModel && pModel->GetDefaultObject() == p)
        {
            p->AddRef();
            pModel->DestroyDefaultObject();
        }
        RemoveObject(p);
    }
}

} // namespace EngineCore
} // namespace Torvane
