//------------------------------------------------------------------------------
// The group part of an object (type bit 0x2): an ordered list of sub-objects
// whose parent is the group's object. The list holds no reference of its
// own: each sub-object's parent link holds one. The group's box covers its
// sub-objects' boxes, and the object's searches go on into them.
//
// So far the group's section of the object record is passed over on
// loading and not written.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectGroupAttributes : public ObjectAttributes
{
public:
    static const uint32 kAppend = 0xFFFFFFFF;

    ObjectGroupAttributes() {}
    ~ObjectGroupAttributes() override;

    // Parents the object to the group at the index (kAppend, or any index
    // past the end, appends), moving it into the group's scene. True when it
    // is a sub-object already; false for the group's object or one of its
    // ancestors.
    bool AddSubObject(Object* pObject, bool bKeepGlobalPlacement, uint32 iIndex);
    // Unparents the entry, which may destroy it; false past the end.
    bool RemoveSubObjectAt(uint32 iIndex, bool bKeepGlobalPlacement);
    // Unparents every entry in order and empties the list; the owner's
    // placement and bounds are left as they are.
    void RemoveAllSubObjects(bool bKeepGlobalPlacement);

    uint32 GetSubObjectCount() const { return aSubObjects.GetCount(); }
    Object* GetSubObjectAt(uint32 i) const { return aSubObjects[i]; }

    // Replaces the sub-objects by copies of the source's.
    bool Copy(const Object* pSource) override;
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel) const override;
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const override;
    // The union of the sub-objects' current boxes; false without any.
    bool ComputeBoundingBox(Box& oBox) const override;

private:
    // The owner's placement and bounds, with its ancestors' and
    // descendants' bounds, are out of date.
    void OnSubObjectsChanged();

    Array<Object*> aSubObjects;
};

} // namespace EngineCore
} // namespace Torvane
