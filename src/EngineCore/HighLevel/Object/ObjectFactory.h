//------------------------------------------------------------------------------
// The factory of scene objects: the only maker of objects, which come back to
// it when their last reference goes. The kernel makes it at start-up; at
// shut-down its content report names the objects still alive, which are the
// leaks.
//
// Objects come from a pool of 1,024 made once: handing one out and taking it
// back never allocates, and a returned node is built afresh at once, so that
// the constructor's cost falls on the release, not on the next creation.
// Past 1,024 live objects each further one is a heap allocation of its own,
// freed on its release.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Pool.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectModel;

class ObjectFactory
{
public:
    static const uint32 kPoolCapacity = 1024;
    // Heap objects the factory lists without growing its list.
    static const uint32 kHeapListReserve = 256;

    // Makes the pool; without its memory every object comes from the heap.
    ObjectFactory();
    // Destroys the objects still alive, each once, then the pool.
    ~ObjectFactory();

    // A new object with one reference and the parts of the mask; a non-zero
    // identifier numbers it and its sub-objects. Null when memory runs out.
    Object* CreateObject(uint32 iTypeMask, uint32 iID);
    // A copy of the model's default object that refers to the model; an
    // empty object without a model.
    Object* CreateObject(ObjectModel* pModel, uint32 iID);
    // A copy of the object with its model.
    Object* CreateObject(const Object& oSource, uint32 iID);
    // Called by the last Object::Release: destroys the object.
    bool RemoveObject(Object* pObject);
    // Numbers the object iID and its sub-objects from iID + 1, depth first;
    // answers the next free identifier.
    uint32 RecursivelyAssignID(Object* pObject, uint32 iID);

    // The objects alive: the pool's in use and those on the heap.
    uint32 GetObjectCount() const { return oPool.GetUsedCount() + iHeapCount; }
    uint32 GetPoolUsedCount() const { return oPool.GetUsedCount(); }
    uint32 GetPoolCapacity() const { return oPool.GetCapacity(); }
    bool IsPoolObject(const Object* p) const { return oPool.Holds(p); }
    // The address is one of the objects alive: for those who keep a plain
    // address and must not follow it once the object is gone.
    bool IsObjectAlive(const Object* p) const;
    // Logs the pool objects in use, the most recent first.
    void DumpContent() const;

private:
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // The first pool object in use that the test picks; null for none.
    template <typename Test>
    Object* FindLive(Test fTest);
    void DestroyLiveObjects();

    Pool<Object> oPool;
    uint32 iHeapCount;
    // The objects beyond the pool, in address order. Its room is taken with
    // the pool, so that a heap object costs its own block alone.
    Array<Object*> aHeapObjects;
};

} // namespace EngineCore
} // namespace Torvane
