//------------------------------------------------------------------------------
// The collider part of an object (type bit 0x80): with a shape, the object is
// static collision geometry of its scene. The scene's dynamics manager builds
// one static triangle-mesh geom per triangle subset of the shape's mesh when
// the object enters the scene and destroys them when it leaves; this part
// keeps the identifiers the manager gave them, has the geoms follow the
// object as it moves, and switches them off while the object is inactive
// when asked to.
//
// Section: uint32 collider flags (records of version 43 and later).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

namespace Torvane
{
namespace EngineCore
{

class SceneDynamicsManager;

class ObjectColliderAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32
    {
        // The geometry is switched off while the object is inactive.
        kFlagDisableWhenObjectInactive = 0x01,
    };
    enum GeometryState : uint32
    {
        kGeometryOn = 0x01,
    };
    // The first record version whose section holds the flags.
    static const uint8 kFlagsVersion = 43;

    ObjectColliderAttributes() : iFlags(0), iGeometryState(kGeometryOn) {}
    ~ObjectColliderAttributes() override;

    // Kept by the manager as it builds and destroys geoms: an ID is listed
    // once, in the order it came.
    void AddSceneStaticGeomID(uint32 iID);
    void RemoveSceneStaticGeomID(uint32 iID);
    uint32 GetSceneStaticGeomIDCount() const { return aStaticGeomIDs.GetCount(); }
    uint32 GetSceneStaticGeomIDAt(uint32 i) const { return aStaticGeomIDs[i]; }

    // Every geom on or off; without a scene nothing changes, the state
    // included.
    void EnableSceneStaticGeoms(bool bOn);
    bool AreSceneStaticGeomsOn() const { return (iGeometryState & kGeometryOn) != 0; }

    // Setting it switches the geometry of an inactive object off at once;
    // clearing it switches the geometry on.
    void SetDisableWhenObjectInactive(bool bOn);
    uint32 GetFlags() const { return iFlags; }

    bool Copy(const Object* pSource) override;
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;
    void OnObjectSceneWillChange() override;
    void OnObjectSceneChanged() override;
    void OnObjectUpdate() override;
    void OnObjectActivate() override;
    void OnObjectDeactivate() override;
    // A zero box: the collider adds nothing to the object's bounds.
    bool ComputeBoundingBox(Box& oBox) const override;

private:
    // The owner's scene's manager, or null.
    SceneDynamicsManager* GetManager() const;

    uint32 iFlags;
    uint32 iGeometryState;
    Array<uint32> aStaticGeomIDs;
};

} // namespace EngineCore
} // namespace Torvane
