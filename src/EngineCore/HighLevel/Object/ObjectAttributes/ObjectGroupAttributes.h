//------------------------------------------------------------------------------
// The group part of an object (type bit 0x2): an ordered list of sub-objects
// whose parent is the group's object. The list holds no reference of its
// own: each sub-object's parent link holds one. The group keeps its
// sub-objects in its object's scene, its box covers their boxes, the
// object's searches go on into them, and its section of the object record
// holds their whole records, so that hierarchies nest in scenes, models and
// other groups.
//
// The group section: a section holding a uint32 count, then one section per
// sub-object holding its whole record (header included); an empty entry is
// passed over. Saving leaves out temporary and runtime sub-objects. Loading
// refuses a count that the section's bytes cannot hold, an entry that runs
// past the section, and records nested more than kMaxNesting groups deep.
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
    static constexpr uint32 kAppend = 0xFFFFFFFF;
    static constexpr uint32 kNotFound = 0xFFFFFFFF;
    // Group sections inside group sections, counted from the outermost.
    static constexpr uint32 kMaxNesting = 256;
    // Objects in a line from a root down to its deepest sub-object, the
    // root included: placements, bounds and destruction walk a chain a call
    // per level, and a chain of tens of thousands would exhaust the stack.
    static constexpr uint32 kMaxLevels = 4096;

    ObjectGroupAttributes() {}
    ~ObjectGroupAttributes() override;

    // Parents the object to the group at the index (kAppend, or any index
    // at or past the end, appends), moving it into the group's scene: a new
    // identifier there unless it is a runtime object. An object that another
    // group lists leaves that group's list first. True when it is a
    // sub-object already (its place kept); false for the group's object or
    // one of its ancestors, and, with a warning, when the line from the
    // group's root down through the object would pass kMaxLevels.
    bool AddSubObject(Object* pObject, bool bKeepGlobalPlacement, uint32 iIndex);
    // Unparents the entry, which may destroy it, and marks the group's
    // placement and bounds out of date; false past the end.
    bool RemoveSubObjectAt(uint32 iIndex, bool bKeepGlobalPlacement);
    // The first entry of the object, removed keeping its global placement
    // whatever the second argument says; false when it is not listed.
    bool RemoveSubObject(Object* pObject, bool bKeepGlobalPlacement);
    // Unparents every entry in order and empties the list; the owner's
    // placement and bounds are left as they are.
    void RemoveAllSubObjects(bool bKeepGlobalPlacement);
    // The first entry of the object, or kNotFound.
    uint32 FindSubObjectIndex(const Object* pObject) const;
    // The visible flag of every direct sub-object.
    void SetAllSubObjectsVisible(bool bVisible);

    uint32 GetSubObjectCount() const { return aSubObjects.GetCount(); }
    Object* GetSubObjectAt(uint32 i) const { return aSubObjects[i]; }

    // Replaces the sub-objects by full copies of the source's, which have no
    // identifier until a scene numbers them.
    bool Copy(const Object* pSource) override;
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel) const override;
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const override;
    // The union of the sub-objects' current boxes that are finite; false
    // without any.
    bool ComputeBoundingBox(Box& oBox) const override;

private:
    // The owner's placement and bounds, with its ancestors' and
    // descendants' bounds, are out of date.
    void OnSubObjectsChanged();
    // Whether Save writes the sub-object.
    bool IsSaved(const Object* pSub) const;
    // The entries of a group section whose count was read; the cursor is at
    // the first entry and iEnd is where the section ends.
    bool LoadEntries(File& oFile, uint32 iCount, uint32 iEnd);

    Array<Object*> aSubObjects;
};

} // namespace EngineCore
} // namespace Torvane
