//------------------------------------------------------------------------------
// Effects parts: the emitter and trail lists, the frame step, the box and the
// sfx section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
//------------------------------------------------------------------------------
// What emitters and trails share: made over their resource, owned through a
// list, stored as one section each after a count byte.
//------------------------------------------------------------------------------
void Bind(GFXParticleSystemInstance& o, GFXParticleSystem* p)
{
    o.SetParticleSystem(p);
}

// Both overloads of Bind give MakeInstance one call to make, although the two instance types name
// their setters differently. A further kind of instance would need its own overload here.
void Bind(GFXPolygonTrailInstance& o, GFXPolygonTrail* p)
{
    o.SetPolygonTrail(p);
}

// Binds the resource and the transform before the instance enters the list, so an entry made here
// is ready for the next frame step. Null stands both for a failed allocation and for a list that
// could not grow.
template <typename I, typename R>
I* MakeInstance(Array<I*>& a, R* pResource, Transform* pTransform)
{
    I* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    Bind(*p, pResource);
    p->SetObjectTransform(pTransform);
    // The list takes ownership only when Add succeeds. On a negative result nothing else holds the
    // instance, so it is freed here.
    if (a.Add(p) < 0)
    {
        Memory::Free(p);
        return nullptr;
    }
    return p;
}

template <typename I>
void DestroyInstanceAt(Array<I*>& a, uint32 iIndex)
{
    if (iIndex >= a.GetCount()) return;
    I* p = a[iIndex];
    // Taken out of the list before it is freed, so that the list does not hold a pointer to freed
    // memory.
    a.RemoveAt(iIndex);
    Memory::Free(p);
}

const char* OwnerName(const Object* pOwner)
{
    // An empty name keeps the %s in the log messages valid for a part without an owner.
    return pOwner ? pOwner->GetName() : "";
}

// The count byte and the entries, each in its own section that must end
// within the sfx section (which ends at iEnd). An entry whose resource is
// not found is dropped; an entry that cannot be allocated is passed over.
template <typename I>
bool LoadInstances(File& oFile, uint32 iEnd, const char* pKind, Array<I*>& a, Transform* pTransform,
                   const Object* pOwner)
{
    // Bytes left before iEnd, held at 0 once the cursor has passed it. The values are unsigned:
    // with iEnd at 100 and the cursor at 105, a bare subtraction would wrap to a huge count and
    // let the checks below pass.
    auto Left = [&]() { return oFile.GetCursor() < iEnd ? iEnd - oFile.GetCursor() : 0u; };
    if (Left() < 1)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Object '%s': the sfx section ends before its %s count",
                    OwnerName(pOwner), pKind);
        return false;
    }
    uint8 iCount = 0;
    oFile >> iCount;
    for (uint32 i = 0; i < iCount; i++)
    {
        // Peeks at the entry's size and puts the cursor back, since the section reader expects to
        // start at the size field itself.
        const uint32 iStart = oFile.GetCursor();
        uint32 iSize = 0;
        if (Left() >= 4) oFile >> iSize;
        oFile.SetCursor(iStart);
        // The size excludes its own four bytes. With 10 bytes left, an entry of size 6 just fits
        // and one of size 7 is refused. Testing Left() < 4 first keeps the subtraction from
        // wrapping.
        if (Left() < 4 || iSize > Left() - 4)
        {
            Log::ErrorF(Log::kCategoryLoadSave, "Object '%s': %s %u of %u runs past the sfx section",
                        OwnerName(pOwner), pKind, i, (unsigned)iCount);
            // Entries read before this one stay in the list; only the rest of the section is given
            // up.
            return false;
        }
        I* p = nullptr;
        if (!QEL_ALLOC(p, true, 0) || !p)
        {
            // Opening and closing the section steps over the entry, so that the next one is read
            // from its own start.
            oFile.BeginReadSection();
            oFile.EndReadSection();
            continue;
        }
        // The transform is set only once the instance has loaded and the list has taken it. If
        // either step fails the instance is freed and the loop goes on with the next entry.
        if (p->Load(oFile) && a.Add(p) >= 0)
            p->SetObjectTransform(pTransform);
        else
            Memory::Free(p);
    }
    return true;
}

template <typename I>
void SaveInstances(File& oFile, const char* pKind, const Array<I*>& a, const Object* pOwner)
{
    uint32 iCount = a.GetCount();
    // The count is stored in one byte, so it is capped before the cast: 300 instances would
    // otherwise be written as 44, followed by 300 entries. The first 255 in index order are kept.
    if (iCount > ObjectSfxAttributes::kMaxSavedInstances)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Object '%s': only %u of its %u %ss are saved",
                      OwnerName(pOwner), ObjectSfxAttributes::kMaxSavedInstances, iCount, pKind);
        iCount = ObjectSfxAttributes::kMaxSavedInstances;
    }
    oFile << (uint8)iCount;
    for (uint32 i = 0; i < iCount; i++) a[i]->Save(oFile);
}

// A global box grown point by point: the first point sets it.
struct BoxBuilder
{
    explicit BoxBuilder(const Transform* pTransformIn) : pTransform(pTransformIn) {}

    void AddLocal(const Vector3& v)
    {
        // LocalToGlobal changes its argument in place, hence the copy. Without a transform the
        // point is taken as already global.
        Vector3 w = v;
        if (pTransform) pTransform->LocalToGlobal(w, true, true, true, true);
        if (!bAny)
            oBox = Box(w, w);
        else
            oBox.Extend(w);
        bAny = true;
    }
    // Takes a box that is already global and leaves bAny alone, so it must follow at least one
    // AddLocal. Otherwise the next point would count as the first and replace this box.
    void AddBox(const Vector3& oMin, const Vector3& oMax) { oBox.Extend(Box(oMin, oMax)); }

    const Transform* pTransform;
    Box oBox;
    bool bAny = false;
};
} // namespace

//------------------------------------------------------------------------------
// Emitters and trails
//------------------------------------------------------------------------------
ObjectSfxAttributes::ObjectSfxAttributes() : iActivityFlag(0) {}

// The lists hold plain pointers, so the instances have to be freed here, before the arrays
// themselves go.
ObjectSfxAttributes::~ObjectSfxAttributes()
{
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
}

Transform* ObjectSfxAttributes::GetOwnerTransform() const
{
    return pOwner ? &pOwner->GetTransform() : nullptr;
}

GFXParticleSystemInstance* ObjectSfxAttributes::CreateParticleEmitter(GFXParticleSystem* pSystem)
{
    return MakeInstance(aEmitters, pSystem, GetOwnerTransform());
}

GFXPolygonTrailInstance* ObjectSfxAttributes::CreatePolygonTrail(GFXPolygonTrail* pTrail)
{
    return MakeInstance(aTrails, pTrail, GetOwnerTransform());
}

void ObjectSfxAttributes::DestroyParticleEmitterAt(uint32 iIndex)
{
    DestroyInstanceAt(aEmitters, iIndex);
}

void ObjectSfxAttributes::DestroyPolygonTrailAt(uint32 iIndex)
{
    DestroyInstanceAt(aTrails, iIndex);
}

// Removes index 0 until the list is empty. Each removal shortens the list by one, which ends the
// loop.
void ObjectSfxAttributes::DestroyAllParticleEmitters()
{
    while (!aEmitters.IsEmpty()) DestroyParticleEmitterAt(0);
}

void ObjectSfxAttributes::DestroyAllPolygonTrails()
{
    while (!aTrails.IsEmpty()) DestroyPolygonTrailAt(0);
}

//------------------------------------------------------------------------------
// Object events
//------------------------------------------------------------------------------
void ObjectSfxAttributes::OnObjectRunOneFrame(float fFrameTime)
{
    // Cleared before stepping, so the flag speaks for this frame alone; a single active instance
    // is enough to set it again.
    iActivityFlag = 0;
    Scene* pScene = pOwner ? pOwner->GetScene() : nullptr;
    // Each active instance keeps the owner's box following its particles
    // or segments: the owner recomputes it on its next update.
    auto Active = [&]()
    {
        if (pOwner) pOwner->InvalidateBoundingVolumes(false);
        iActivityFlag = 1;
    };
    for (uint32 i = 0; i < aEmitters.GetCount(); i++)
        if (aEmitters[i]->RunOneFrame(fFrameTime, pScene)) Active();
    for (uint32 i = 0; i < aTrails.GetCount(); i++)
        if (aTrails[i]->RunOneFrame(fFrameTime)) Active();
}

void ObjectSfxAttributes::OnObjectReinit()
{
    for (uint32 i = 0; i < aEmitters.GetCount(); i++) aEmitters[i]->Reinit();
    for (uint32 i = 0; i < aTrails.GetCount(); i++) aTrails[i]->Reinit();
    // Cleared without stepping anything, so the part reports no activity until the next frame step
    // finds some.
    iActivityFlag = 0;
}

bool ObjectSfxAttributes::Copy(const Object* pSource)
{
    // The part's own instances go first, so the copy replaces them instead of adding to them, and
    // a source without this part leaves the lists empty.
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
    const ObjectSfxAttributes* pFrom =
        pSource ? static_cast<const ObjectSfxAttributes*>(pSource->GetAttributes(Object::kTypeSfx)) : nullptr;
    if (!pFrom) return true;
    for (uint32 i = 0; i < pFrom->aEmitters.GetCount(); i++)
    {
        const GFXParticleSystemInstance* s = pFrom->aEmitters[i];
        // New instances share the source's particle system but take this owner's transform. The
        // placement is carried over unchanged, being relative to the owner. One that cannot be
        // made is left out and the copy goes on.
        if (GFXParticleSystemInstance* p = CreateParticleEmitter(s->GetParticleSystem()))
        {
            p->SetEmitterPosition(s->GetEmitterPosition());
            p->SetEmitterRotation(s->GetEmitterRotation());
        }
    }
    for (uint32 i = 0; i < pFrom->aTrails.GetCount(); i++)
    {
        const GFXPolygonTrailInstance* s = pFrom->aTrails[i];
        if (GFXPolygonTrailInstance* p = CreatePolygonTrail(s->GetPolygonTrail()))
        {
            p->SetAnchor0(s->GetAnchor0());
            p->SetAnchor1(s->GetAnchor1());
        }
    }
    return true;
}

bool ObjectSfxAttributes::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                    bool bModifiedOnly, bool /*bSkipModel*/) const
{
    bool bAdded = false;
    // The search stands to the left of || so that it runs for each instance. With bAdded first,
    // the first success would short-circuit the later calls and their references would be missed.
    for (uint32 i = 0; i < aEmitters.GetCount(); i++)
        bAdded =
            aEmitters[i]->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, false) || bAdded;
    for (uint32 i = 0; i < aTrails.GetCount(); i++)
        bAdded = aTrails[i]->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, false) || bAdded;
    return bAdded;
}

bool ObjectSfxAttributes::ComputeBoundingBox(Box& oBox) const
{
    if (aEmitters.IsEmpty() && aTrails.IsEmpty()) return false;
    // Local points pass through the owner's transform, while the instances' own boxes are added as
    // they are. Each instance adds a point before its box, as BoxBuilder needs, and an emitter
    // without particles still counts by its position.
    BoxBuilder o(GetOwnerTransform());
    for (uint32 i = 0; i < aEmitters.GetCount(); i++)
    {
        const GFXParticleSystemInstance* p = aEmitters[i];
        o.AddLocal(p->GetEmitterPosition());
        // The instance keeps its box in global space.
        if (p->GetParticleCount() != 0) o.AddBox(p->GetBoundingBoxMin(), p->GetBoundingBoxMax());
    }
    for (uint32 i = 0; i < aTrails.GetCount(); i++)
    {
        const GFXPolygonTrailInstance* p = aTrails[i];
        o.AddLocal(p->GetAnchor0());
        o.AddLocal(p->GetAnchor1());
        if (p->GetSegmentCount() != 0) o.AddBox(p->GetBoundingBoxMin(), p->GetBoundingBoxMax());
    }
    oBox = o.oBox;
    return true;
}

//------------------------------------------------------------------------------
// The sfx section
//------------------------------------------------------------------------------
bool ObjectSfxAttributes::Load(File& oFile, uint8 iVersion)
{
    // A section opens with a four-byte size, so fewer than four bytes cannot hold one. The
    // comparison comes before the subtraction to avoid wrapping when the cursor is at or past the
    // end.
    const uint32 iLeft = oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
    if (iLeft < 4)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Object '%s': the record ends before its sfx section",
                    OwnerName(pOwner));
        return false;
    }
    oFile.BeginReadSection();
    // Taken after BeginReadSection, when the cursor stands on the contents: with contents starting
    // at 44 and a section size of 60, iEnd is 104. Both lists are checked against this limit.
    const uint32 iEnd = oFile.GetCursor() + oFile.GetCurrentSectionSize();
    bool bLoaded = LoadInstances(oFile, iEnd, "particle emitter", aEmitters, GetOwnerTransform(), pOwner);
    // Trails are read only after a complete emitter list, since the cursor is on the trail count
    // only then. A version 24 record stops after its emitters and still loads successfully.
    if (bLoaded && iVersion >= kFirstTrailVersion)
        bLoaded = LoadInstances(oFile, iEnd, "polygon trail", aTrails, GetOwnerTransform(), pOwner);
    oFile.EndReadSection();
    return bLoaded;
}

bool ObjectSfxAttributes::Save(File& oFile)
{
    // Emitters come before trails because Load reads them in that order. Both counts are written
    // even when they are zero.
    oFile.BeginWriteSection();
    SaveInstances(oFile, "particle emitter", aEmitters, pOwner);
    SaveInstances(oFile, "polygon trail", aTrails, pOwner);
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
