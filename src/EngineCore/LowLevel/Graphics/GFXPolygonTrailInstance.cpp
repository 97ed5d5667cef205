//------------------------------------------------------------------------------
// The running polygon trail: its segment ring and the trail section of
// object files.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

// Runs a trail as a ring of segments, driven by RunOneFrame. That call builds the array when the
// trail's maximum count differs from the capacity, records a segment from the two anchors, ages
// the live ones, drops the expired from the oldest end and moves the newest along with the
// anchors. iOldest and iCount describe the live part of the array, so they are reset whenever it
// is destroyed. Stop empties the ring at once but leaves the rest of the reset to the next
// RunOneFrame.
GFXPolygonTrailInstance::GFXPolygonTrailInstance()
    : iStateFlags(0), pTrail(nullptr), pSegments(nullptr), iCapacity(0), iCount(0), iOldest(0),
      fGenerationClock(0.0f), pObjectTransform(nullptr)
{
}

GFXPolygonTrailInstance::~GFXPolygonTrailInstance()
{
    DestroySegmentList();
    if (pTrail) pTrail->Release();
}

void GFXPolygonTrailInstance::Pause()
{
    iStateFlags |= kStatePaused;
    // The break keeps the ribbon from stretching over the distance moved during the pause, since
    // segments made after Play begin a new strip. An empty ring must be skipped: Newest would
    // compute (0 + 0 - 1) % capacity, which is -1.
    if (iCount && pSegments) Newest().iBreak = 1;
}

void GFXPolygonTrailInstance::Stop()
{
    iCount = 0;
    iOldest = 0;
    // The array is kept. The next RunOneFrame resets the clock and the bounding box, and no
    // segments are made until Play.
    iStateFlags |= kStatePaused | kStateReinitDue;
}

void GFXPolygonTrailInstance::SetPolygonTrail(GFXPolygonTrail* pNewTrail)
{
    if (pNewTrail == pTrail) return;
    if (pTrail) pTrail->Release();
    pTrail = pNewTrail;
    if (pTrail) pTrail->AddRef();
    if (pTrail && !pTrail->HasTrailFlag(GFXPolygonTrail::kFlagAutoStart)) Stop();
}

bool GFXPolygonTrailInstance::CreateSegmentList()
{
    DestroySegmentList();
    iCapacity = pTrail ? pTrail->iMaxCount : 0;
    if (iCapacity && !QEL_ALLOC_ARRAY(pSegments, iCapacity, true, 0)) pSegments = nullptr;
    // A capacity of 0 goes with a null array, which keeps the ring's modulo from dividing by zero.
    // After a failed allocation it also differs from the trail's count, so RunOneFrame tries again
    // next frame.
    if (!pSegments) iCapacity = 0;
    return pSegments != nullptr;
}

void GFXPolygonTrailInstance::DestroySegmentList()
{
    if (pSegments) Memory::FreeArray(pSegments);
    pSegments = nullptr;
    iCapacity = 0;
    iCount = 0;
    iOldest = 0;
}

void GFXPolygonTrailInstance::Reinit()
{
    iOldest = 0;
    iCount = 0;
    fGenerationClock = 0.0f;
    // The count is already zero here, so the box collapses onto the two anchors and the blend
    // argument has no effect.
    UpdateBoundingBox(1.0f);
    iStateFlags &= (uint16)~kStateReinitDue;
}

Vector3 GFXPolygonTrailInstance::WorldAnchor(const Vector3& v) const
{
    Vector3 w = v;
    // Without a transform the anchors are taken as world positions.
    if (pObjectTransform) pObjectTransform->LocalToGlobal(w, true, true, true, true);
    return w;
}

void GFXPolygonTrailInstance::CreateSomeSegments(float dt)
{
    fGenerationClock += dt;
    if (!pTrail || !pSegments || fGenerationClock <= pTrail->fGenerationStep) return;
    // The clock restarts from zero rather than keeping the excess, so a call makes one segment at
    // most. With a step of 0.1 and frames of 0.04, the third frame reaches 0.12 and makes a
    // segment; the extra 0.02 is dropped.
    fGenerationClock = 0.0f;
    uint32 iSlot;
    if (iCount < iCapacity)
    {
        // The first slot after the live ones, wrapped: capacity 32, oldest 30 and count 5 give 35
        // % 32 = 3.
        iSlot = (iOldest + iCount) % iCapacity;
        iCount++;
    }
    else
    {
        // The ring is full: the oldest slot is reused.
        iSlot = iOldest;
        // Moving the start on makes the reused slot the newest: with capacity 32, iOldest goes
        // from 31 to 0 and Newest finds (0 + 32 - 1) % 32 = 31.
        iOldest = (uint16)((iOldest + 1u) % iCapacity);
    }
    Segment& o = pSegments[iSlot];
    // A reused slot may still carry the break of its former segment.
    o.iBreak = 0;
    o.fAge = 0.0f;
    o.oAnchor0 = WorldAnchor(oAnchor0);
    o.oAnchor1 = WorldAnchor(oAnchor1);
}

bool GFXPolygonTrailInstance::RunOneFrame(float dt)
{
    if (!pTrail)
    {
        DestroySegmentList();
        return false;
    }
    // A changed maximum count discards the live segments; the ring restarts empty at the new size.
    if (iCapacity != pTrail->iMaxCount) DestroySegmentList();
    if (!pSegments && CreateSegmentList()) Reinit();
    if (!pSegments) return false;

    if (iStateFlags & kStateReinitDue) Reinit();
    else if (!IsPaused()) CreateSomeSegments(dt);

    for (uint32 i = 0; i < iCount; i++) pSegments[(iOldest + i) % iCapacity].fAge += dt;
    // Segments join in order and age by the same amount, so the oldest slot has the highest age
    // and the loop can stop at the first one still alive.
    while (iCount && pSegments[iOldest].fAge > pTrail->fLifeTime)
    {
        iOldest = (uint16)((iOldest + 1u) % iCapacity);
        iCount--;
    }
    if (iCount)
    {
        Segment& o = Newest();
        // A broken segment stays put even after Play, until a new one takes over as newest.
        if (!IsPaused() && !o.iBreak)
        {
            o.oAnchor0 = WorldAnchor(oAnchor0);
            o.oAnchor1 = WorldAnchor(oAnchor1);
        }
        UpdateBoundingBox(dt);
    }
    return iCount != 0;
}

void GFXPolygonTrailInstance::UpdateBoundingBox(float f)
{
    if (!iCount || !pSegments)
    {
        const Vector3 a = WorldAnchor(oAnchor0), b = WorldAnchor(oAnchor1);
        for (int i = 0; i < 3; i++)
        {
            oBoundingBoxMin[i] = a[i] < b[i] ? a[i] : b[i];
            oBoundingBoxMax[i] = a[i] > b[i] ? a[i] : b[i];
        }
        return;
    }
    Vector3 oMin = pSegments[iOldest].oAnchor0, oMax = oMin;
    auto Grow = [&](const Vector3& v) {
        for (int i = 0; i < 3; i++)
        {
            if (v[i] < oMin[i]) oMin[i] = v[i];
            if (v[i] > oMax[i]) oMax[i] = v[i];
        }
    };
    if (iCount > 1)
    {
        for (uint32 s = 0; s < kBoundingBoxSamples; s++)
        {
            // Picks a position from 1 to iCount - 1: with 5 segments, a random 0.5 gives 1 + 2 =
            // 3. A random value of exactly 1 would give iCount, hence the clamp. The sample count
            // is fixed, so the cost does not grow with the trail.
            uint32 j = 1 + (uint32)(Math::Rand() * (float)(iCount - 1));
            if (j >= iCount) j = iCount - 1u;
            const Segment& o = GetSegment(j);
            Grow(o.oAnchor0);
            Grow(o.oAnchor1);
        }
    }
    for (int i = 0; i < 3; i++)
    {
        // The box grows at once but shrinks by the fraction f of the gap, which retains extents
        // found by earlier samples. A minimum of -10 with a sampled -6 and f = 0.1 moves to -9.6.
        oBoundingBoxMin[i] = oMin[i] < oBoundingBoxMin[i] ? oMin[i]
                                                          : oBoundingBoxMin[i] + f * (oMin[i] - oBoundingBoxMin[i]);
        oBoundingBoxMax[i] = oMax[i] > oBoundingBoxMax[i] ? oMax[i]
                                                          : oBoundingBoxMax[i] + f * (oMax[i] - oBoundingBoxMax[i]);
    }
}

bool GFXPolygonTrailInstance::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                        bool bModifiedOnly, bool bPassOn)
{
    return Resource::AddReferenceAndItsOwn(pTrail, Resource::kTypePolygonTrail, eFilter, aReferences, bModifiedOnly,
                                           bPassOn);
}

bool GFXPolygonTrailInstance::Save(File& oFile) const
{
    oFile.BeginWriteSection();
    oFile << (uint8)1 << (pTrail ? pTrail->GetNameForSave() : String()) << oAnchor0 << oAnchor1;
    oFile.EndWriteSection();
    return true;
}

bool GFXPolygonTrailInstance::Load(File& oFile)
{
    oFile.BeginReadSection();
    uint8 iVersion = 0;
    String sName;
    oFile >> iVersion >> sName;
    bool bFound = false;
    if (!sName.IsEmpty())
    {
        Kernel* pKernel = Kernel::GetInstance();
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        Resource* p =
            pFactory ? pFactory->GetResource(Resource::kTypePolygonTrail, pKernel->GetPackName() + sName) : nullptr;
        if (p && p->GetType() == Resource::kTypePolygonTrail)
        {
            SetPolygonTrail(static_cast<GFXPolygonTrail*>(p));
            bFound = true;
        }
        // SetPolygonTrail took its own reference, so the one from the lookup is dropped whether or
        // not the type matched.
        if (p) p->Release();
    }
    oFile >> oAnchor0 >> oAnchor1;
    oFile.EndReadSection();
    return bFound;
}

} // namespace EngineCore
} // namespace Torvane
