//------------------------------------------------------------------------------
// Base of an object's attribute parts: one part per bit of the object's type
// mask, owned by the object, made by Object::CreateAttributes and destroyed
// through the virtual destructor.
//
// The object reaches its parts only through the operations below. Every one
// of them except loading, saving and the bounding box does nothing here, so
// that each kind overrides only what it needs:
//   Copy                          the object's CopyAttributes, after the type
//                                 masks were made equal; a part reads the
//                                 source object's part of its own kind
//   SearchReferenced...           the object's searches
//   OnObjectModelChanged          SetModel
//   OnObjectParentChanged         SetParent, once transform and bounds are fresh
//   OnObjectSceneWillChange       SetScene, the old scene still set
//   OnObjectSceneChanged          SetScene, the new scene set
//   OnObjectUpdate                Update, when the transform (or a
//                                 sub-object's) was updated
//   OnObjectReinit                Reinit, after the controllers
//   OnObjectRunOneFrame           RunOneFrame, for the effects part only
//   OnObjectChanged               CreateAttributes, once, right after the
//                                 part was attached
//   OnObjectActivate/Deactivate   OnActivate/OnDeactivate, for the collider
//                                 part only
//   ComputeBoundingBox            the object's bounds, for every kind but the
//                                 camera and the collider; true when a box was
//                                 written
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Object;
class ObjectModel;

class ObjectAttributes
{
public:
    ObjectAttributes() : pOwner(nullptr) {}
    virtual ~ObjectAttributes() {}

    // The part's section of the object record, read with the record's
    // version.
    virtual bool Load(File& oFile, uint8 iVersion) = 0;
    virtual bool Save(File& oFile) = 0;
    virtual bool Copy(const Object* /*pSource*/) { return true; }
    // Adds what the part refers to: the filter kTypeAll takes every type,
    // bModifiedOnly only modified resources, and bSkipModel asks objects met
    // on the way not to descend into their model. True when something was
    // added.
    virtual bool SearchReferencedResources(Resource::Type /*eFilter*/, Array<ResourceRef>& /*aReferences*/,
                                           bool /*bModifiedOnly*/, bool /*bSkipModel*/) const
    {
        return false;
    }
    virtual bool SearchReferencedObjectModels(uint32 /*iObjectType*/, Array<ObjectModel*>& /*aModels*/) const
    {
        return false;
    }
    virtual void OnObjectModelChanged() {}
    virtual void OnObjectParentChanged() {}
    virtual void OnObjectSceneWillChange() {}
    virtual void OnObjectSceneChanged() {}
    virtual void OnObjectUpdate() {}
    virtual void OnObjectReinit() {}
    virtual void OnObjectRunOneFrame(float /*fFrameTime*/) {}
    virtual void OnObjectChanged() {}
    virtual void OnObjectActivate() {}
    virtual void OnObjectDeactivate() {}
    // In global space.
    virtual bool ComputeBoundingBox(Box& oBox) const = 0;

    // Set once, right after the part is made; a part never changes owner.
    void SetOwner(Object* p) { pOwner = p; }
    Object* GetOwner() const { return pOwner; }

protected:
    Object* pOwner;

private:
    ObjectAttributes(const ObjectAttributes&) = delete;
    ObjectAttributes& operator=(const ObjectAttributes&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
