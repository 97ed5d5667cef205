//------------------------------------------------------------------------------
// The factory of scene objects: the only maker of objects, which come back to
// it when their last reference goes. The kernel makes it at start-up; at
// shut-down its content report names the objects still alive, which are the
// leaks.
//
// So far every object is a heap allocation; the pool of 1,024 objects comes
// with the rest of the objects.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class Object;
class ObjectModel;

class ObjectFactory
{
public:
    ObjectFactory() {}
    ~ObjectFactory() {}

    // A new object with one reference and the parts of the mask; a non-zero
    // identifier numbers it and its sub-objects. Null when memory runs out.
    Object* CreateObject(uint32 iTypeMask, uint32 iID);
    // A copy of the model's default object that refers to the model; an
    // empty object without a model.
    Object* CreateObject(ObjectModel* pModel, uint32 iID);
    // A copy of the object; null for none.
    Object* CreateObject(const Object& oSource, uint32 iID);
    // Called by the last Object::Release: destroys the object.
    bool RemoveObject(Object* pObject);
    // Numbers the object iID and its sub-objects from iID + 1, depth first;
    // answers the next free identifier.
    uint32 RecursivelyAssignID(Object* pObject, uint32 iID);

    // The objects alive, the most recent last.
    uint32 GetObjectCount() const { return aObjects.GetCount(); }
    // Logs the objects in use.
    void DumpContent() const;

private:
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    Array<Object*> aObjects;
};

} // namespace EngineCore
} // namespace Torvane
