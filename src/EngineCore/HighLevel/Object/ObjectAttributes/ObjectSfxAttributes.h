//------------------------------------------------------------------------------
// The effects part of an object (type bit 0x8): the particle emitters and
// polygon trails the object carries. Each instance is owned by the part and
// takes the owner's transform as its object transform, so emitter positions
// and trail anchors live in the owner's space.
//
// The object steps this part every frame; the activity flag then tells the
// renderer whether there is anything to draw. The part's box is global: the
// emitter positions and trail anchors, and the boxes of the instances that
// hold particles or segments.
//
// The sfx section of the object record:
//   emitter count  uint8, then one emitter section per emitter
//   trail count    uint8, then one trail section per trail; version 25 on
// An entry whose particle system or trail cannot be found is dropped on
// loading. At most 255 of each kind are saved.
//
// Main thread only. Emitters may have their updates queued on the particle
// updater's thread: stepping, re-initialising and destroying an emitter wait
// for its queued work themselves.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class GFXParticleSystem;
class GFXParticleSystemInstance;
class GFXPolygonTrail;
class GFXPolygonTrailInstance;
class Transform;

class ObjectSfxAttributes : public ObjectAttributes
{
public:
    // What the section's count bytes can hold, per kind.
    static const uint32 kMaxSavedInstances = 255;
    // The first record version with trails.
    static const uint8 kFirstTrailVersion = 25;

    ObjectSfxAttributes();
    ~ObjectSfxAttributes() override;

    //--------------------------------------------------------------------------
    // Emitters and trails, in index order
    //--------------------------------------------------------------------------
    // A new instance over the resource (null allowed), appended; null when
    // it cannot be allocated.
    GFXParticleSystemInstance* CreateParticleEmitter(GFXParticleSystem* pSystem);
    GFXPolygonTrailInstance* CreatePolygonTrail(GFXPolygonTrail* pTrail);
    // Later entries move down by one; an index past the end does nothing.
    void DestroyParticleEmitterAt(uint32 iIndex);
    void DestroyPolygonTrailAt(uint32 iIndex);
    void DestroyAllParticleEmitters();
    void DestroyAllPolygonTrails();

    uint32 GetParticleEmitterCount() const { return aEmitters.GetCount(); }
    GFXParticleSystemInstance* GetParticleEmitterAt(uint32 i) const { return aEmitters[i]; }
    uint32 GetPolygonTrailCount() const { return aTrails.GetCount(); }
    GFXPolygonTrailInstance* GetPolygonTrailAt(uint32 i) const { return aTrails[i]; }

    // 1 when, in the last frame step, an emitter held particles or a trail
    // held segments.
    uint8 GetActivityFlag() const { return iActivityFlag; }

    //--------------------------------------------------------------------------
    // Object events
    //--------------------------------------------------------------------------
    // Steps every emitter, then every trail; each one still active marks the
    // owner's bounds (and its ancestors') out of date.
    void OnObjectRunOneFrame(float fFrameTime) override;
    void OnObjectReinit() override;
    // Takes the source's systems and trails with the emitter placements and
    // the trail anchors only; from a source without this part, nothing.
    bool Copy(const Object* pSource) override;
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                   bool bModifiedOnly, bool bSkipModel) const override;
    // False without any emitter or trail, the box untouched.
    bool ComputeBoundingBox(Box& oBox) const override;

    // Appends what the section holds to the instances already present.
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;

private:
    // The owner's transform, for a new instance.
    Transform* GetOwnerTransform() const;

    uint8 iActivityFlag;
    Array<GFXParticleSystemInstance*> aEmitters;
    Array<GFXPolygonTrailInstance*> aTrails;
};

} // namespace EngineCore
} // namespace Torvane
