//------------------------------------------------------------------------------
// One running polygon trail: every generation step it records the current
// positions of its two anchors as a new segment of a ring; segments age and
// leave the ring after the trail's life time, and the device draws the live
// ones, oldest first, as a triangle strip. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXPolygonTrail;
class Transform;

class GFXPolygonTrailInstance : public GFXRenderable
{
public:
    enum StateFlag : uint16
    {
        kStatePaused = 0x2,
        kStateReinitDue = 0x4,
    };

    // One segment, positions in world space.
    struct Segment
    {
        // 1: the segment no longer follows the anchors and the strip ends
        // after it.
        uint8 iBreak;
        float fAge;
        Vector3 oAnchor0;
        Vector3 oAnchor1;
    };

    static const uint32 kBoundingBoxSamples = 16;

    GFXPolygonTrailInstance();
    ~GFXPolygonTrailInstance() override;

    void Play() { iStateFlags &= (uint16)~kStatePaused; }
    // Also makes the newest segment a break: it stays where it is.
    void Pause();
    void Stop();
    // References the new trail (null allowed) and drops the old one; a trail
    // without auto-start leaves the instance empty and paused.
    void SetPolygonTrail(GFXPolygonTrail* pNewTrail);
    GFXPolygonTrail* GetPolygonTrail() const { return pTrail; }

    // True when segments exist.
    bool RunOneFrame(float fFrameTime);
    void CreateSomeSegments(float fFrameTime);
    // Segments are made by CreateSomeSegments alone.
    void CreateOneSegment() {}
    void Reinit();
    bool CreateSegmentList();
    void DestroySegmentList();
    void UpdateBoundingBox(float fBlend);

    // Anchors in the owning object's space.
    void SetAnchor0(const Vector3& v) { oAnchor0 = v; }
    void SetAnchor1(const Vector3& v) { oAnchor1 = v; }
    const Vector3& GetAnchor0() const { return oAnchor0; }
    const Vector3& GetAnchor1() const { return oAnchor1; }
    void SetObjectTransform(Transform* p) { pObjectTransform = p; }

    uint16 GetStateFlags() const { return iStateFlags; }
    bool IsPaused() const { return (iStateFlags & kStatePaused) != 0; }
    const Segment* GetSegments() const { return pSegments; }
    uint16 GetCapacity() const { return iCapacity; }
    uint16 GetSegmentCount() const { return iCount; }
    uint16 GetOldestIndex() const { return iOldest; }
    // The live segment at position i, oldest first.
    const Segment& GetSegment(uint32 i) const { return pSegments[(iOldest + i) % iCapacity]; }
    const Vector3& GetBoundingBoxMin() const { return oBoundingBoxMin; }
    const Vector3& GetBoundingBoxMax() const { return oBoundingBoxMax; }

    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn);
    bool Save(File& oFile) const;
    // True only when the trail was found; the anchors are read anyway.
    bool Load(File& oFile);

private:
    friend struct GFXPolygonTrailInstanceTestAccess;

    GFXPolygonTrailInstance(const GFXPolygonTrailInstance&) = delete;
    GFXPolygonTrailInstance& operator=(const GFXPolygonTrailInstance&) = delete;

    Vector3 WorldAnchor(const Vector3& v) const;
    Segment& Newest() { return pSegments[(iOldest + iCount - 1) % iCapacity]; }

    // Fields, in their documented order
    uint16 iStateFlags;
    GFXPolygonTrail* pTrail;
    Segment* pSegments;
    uint16 iCapacity;
    uint16 iCount;
    uint16 iOldest;
    float fGenerationClock;
    Vector3 oAnchor0;
    Vector3 oAnchor1;
    Transform* pObjectTransform;
    Vector3 oBoundingBoxMin;
    Vector3 oBoundingBoxMax;
};

} // namespace EngineCore
} // namespace Torvane
