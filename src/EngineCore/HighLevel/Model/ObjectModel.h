//------------------------------------------------------------------------------
// A named prefab: a default object from which instances are made by copying.
// The factory lists every live model; the last release takes it off the list
// and destroys it. The default object refers back to its model without a
// reference, and its identifier stays 0.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class Object;
class ObjectModelFactory;

class ObjectModel
{
public:
    ObjectModel() : iRefCount(1), pDefaultObject(nullptr) {}
    ~ObjectModel() { DestroyDefaultObject(); }

    static ObjectModelFactory* GetFactory();

    void AddRef() { iRefCount++; }
    int32 GetRefCount() const { return iRefCount; }
    void Release();

    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }

    Object* GetDefaultObject() const { return pDefaultObject; }
    // True at once when there is one; false when the object cannot be made.
    bool CreateDefaultObject(uint32 iTypeMask);
    void DestroyDefaultObject();
    // The default object becomes a copy of the object (without its model),
    // placed at the origin without rotation, not temporary, with ID 0.
    bool UpdateDefaultObject(const Object* pObject);

    // What the default object refers to; false without one.
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels);
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel);

private:
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    int32 iRefCount;
    String sName;
    Object* pDefaultObject;
};

} // namespace EngineCore
} // namespace Torvane
