//------------------------------------------------------------------------------
// Group parts: adding and removing sub-objects, their scene moves, bounds,
// searches, copies and the group section of the object record.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Group sections being read, one inside the other. Records are read on the
// main thread only.
uint32 iOpenGroupSections = 0;

// Each entry takes at least its size word.
const uint32 kSmallestEntry = 4;

// The levels of the tree under an object, its own included, counted up to
// one past the limit; one past it too when there is no room to count.
uint32 LevelsFrom(const Object* pTop, uint32 iLimit)
{
    const ObjectGroupAttributes* pTopGroup = pTop->GetGroupAttributes();
    if (!pTopGroup || pTopGroup->GetSubObjectCount() == 0) return 1;
    struct Step
    {
        const Object* pObject;
        uint32 iNext;
    };
    Array<Step> aPath;
    if (aPath.Add(Step{pTop, 0}) < 0) return iLimit + 1;
    uint32 iLevels = 1;
    while (!aPath.IsEmpty())
    {
        Step& oStep = aPath.GetLast();
        const ObjectGroupAttributes* pGroup = oStep.pObject->GetGroupAttributes();
        if (!pGroup || oStep.iNext >= pGroup->GetSubObjectCount())
        {
            aPath.RemoveLast();
            continue;
        }
        const Object* pSub = pGroup->GetSubObjectAt(oStep.iNext++);
        if (aPath.Add(Step{pSub, 0}) < 0) return iLimit + 1;
        if (aPath.GetCount() > iLevels) iLevels = aPath.GetCount();
        if (iLevels > iLimit) return iLevels;
    }
    return iLevels;
}

template <typename... Args>
bool Refuse(const char* pFormat, Args... aArgs)
{
    Log::ErrorF(Log::kCategoryLoadSave, pFormat, aArgs...);
    return false;
}
} // namespace

ObjectGroupAttributes::~ObjectGroupAttributes()
{
    RemoveAllSubObjects(true);
}

//------------------------------------------------------------------------------
// Membership
//------------------------------------------------------------------------------
bool ObjectGroupAttributes::AddSubObject(Object* pObject, bool bKeepGlobalPlacement, uint32 iIndex)
{
    if (!pObject || !pOwner) return false;
    if (pObject->GetParent() == pOwner) return true;
    // A group may not hold itself, directly or through its ancestors.
    if (pObject == pOwner || pObject->IsAncestorOf(pOwner)) return false;
    uint32 iAbove = 0;
    for (const Object* p = pOwner; p && iAbove <= kMaxLevels; p = p->GetParent()) iAbove++;
    if (iAbove >= kMaxLevels || LevelsFrom(pObject, kMaxLevels - iAbove) > kMaxLevels - iAbove)
    {
        Log::WarningF(Log::kCategoryNone, "Trying to link objects more than %u levels deep",
                      (unsigned)kMaxLevels);
        return false;
    }

    // The moves below drop the scene's and the former parent's references.
    pObject->AddRef();
    Scene* pScene = pOwner->GetScene();
    if (Scene* pOld = pObject->GetScene())
    {
        if (pOld != pScene) pOld->RemoveObject(pObject, true);
    }
    if (pScene && pObject->GetScene() != pScene) pScene->AddObject(pObject);

    // A former group lets go of its entry, so that no list keeps an object
    // it no longer holds a reference on.
    if (Object* pFormer = pObject->GetParent())
    {
        ObjectGroupAttributes* pFormerGroup = pFormer->GetGroupAttributes();
        const uint32 iFormer = pFormerGroup ? pFormerGroup->FindSubObjectIndex(pObject) : kNotFound;
        if (iFormer != kNotFound)
            pFormerGroup->RemoveSubObjectAt(iFormer, bKeepGlobalPlacement);
        else
            pObject->SetParent(nullptr, bKeepGlobalPlacement);
    }
    pObject->SetParent(pOwner, bKeepGlobalPlacement);

    const bool bAdded = iIndex < aSubObjects.GetCount() ? aSubObjects.InsertAt(iIndex, pObject)
                                                        : aSubObjects.Add(pObject) >= 0;
    if (!bAdded) pObject->SetParent(nullptr, bKeepGlobalPlacement);
    OnSubObjectsChanged();
    pObject->Release();
    return bAdded;
}

bool ObjectGroupAttributes::RemoveSubObjectAt(uint32 iIndex, bool bKeepGlobalPlacement)
{
    if (iIndex >= aSubObjects.GetCount()) return false;
    // Out of the list before the parent link goes, which may destroy it.
    Object* p = aSubObjects[iIndex];
    aSubObjects.RemoveAt(iIndex);
    p->SetParent(nullptr, bKeepGlobalPlacement);
    OnSubObjectsChanged();
    return true;
}

bool ObjectGroupAttributes::RemoveSubObject(Object* pObject, bool /*bKeepGlobalPlacement*/)
{
    const uint32 i = FindSubObjectIndex(pObject);
    return i != kNotFound && RemoveSubObjectAt(i, true);
}

void ObjectGroupAttributes::RemoveAllSubObjects(bool bKeepGlobalPlacement)
{
    // Taken out of the list first: unparenting may destroy an entry, and
    // with it whatever it holds.
    Array<Object*> aFormer;
    aFormer.Copy(aSubObjects);
    aSubObjects.RemoveAll(true);
    for (uint32 i = 0; i < aFormer.GetCount(); i++) aFormer[i]->SetParent(nullptr, bKeepGlobalPlacement);
}

uint32 ObjectGroupAttributes::FindSubObjectIndex(const Object* pObject) const
{
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (aSubObjects[i] == pObject) return i;
    }
    return kNotFound;
}

void ObjectGroupAttributes::SetAllSubObjectsVisible(bool bVisible)
{
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (bVisible)
            aSubObjects[i]->AddFlags(Object::kFlagVisible);
        else
            aSubObjects[i]->RemoveFlags(Object::kFlagVisible);
    }
}

void ObjectGroupAttributes::OnSubObjectsChanged()
{
    pOwner->GetTransform().Invalidate();
    pOwner->InvalidateBoundingVolumes(true);
}

bool ObjectGroupAttributes::Copy(const Object* pSourceObject)
{
    const ObjectGroupAttributes* pSource = pSourceObject ? pSourceObject->GetGroupAttributes() : nullptr;
    if (pSource == this) return true;
    RemoveAllSubObjects(true);
    ObjectFactory* pFactory = Object::GetFactory();
    if (!pSource || !pFactory) return true;
    for (uint32 i = 0; i < pSource->GetSubObjectCount(); i++)
    {
        Object* pCopy = pFactory->CreateObject(*pSource->GetSubObjectAt(i), 0);
        if (!pCopy) continue;
        AddSubObject(pCopy, false, kAppend);
        pCopy->Release();
    }
    return true;
}

//------------------------------------------------------------------------------
// The group section
//------------------------------------------------------------------------------
bool ObjectGroupAttributes::IsSaved(const Object* pSub) const
{
    return !pSub->HasFlags(Object::kFlagTemporary) && !pSub->IsRuntime() && pSub->GetParent() == pOwner;
}

bool ObjectGroupAttributes::Save(File& oFile)
{
    uint32 iCount = 0;
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (IsSaved(aSubObjects[i])) iCount++;
    }
    oFile.BeginWriteSection();
    oFile << iCount;
    // A sub-object that cannot write its whole record makes the group's
    // incomplete too.
    bool bSaved = true;
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (!IsSaved(aSubObjects[i])) continue;
        oFile.BeginWriteSection();
        bSaved = aSubObjects[i]->Save(oFile) && bSaved;
        oFile.EndWriteSection();
    }
    oFile.EndWriteSection();
    return bSaved;
}

bool ObjectGroupAttributes::Load(File& oFile, uint8)
{
    // The size read is cut to the bytes that follow; the record's reader
    // refuses a section that claims more before the part is asked.
    oFile.BeginReadSection();
    const uint32 iSize = oFile.GetCurrentSectionSize();
    const uint32 iEnd = oFile.GetCursor() + iSize;
    uint32 iCount = 0;
    bool bLoaded = false;
    // An empty section holds no sub-objects, as an empty section of any
    // other part holds nothing.
    if (iSize == 0)
        bLoaded = true;
    else if (iSize < 4)
        Refuse("Object record's group section holds %u bytes, less than its count's 4", (unsigned)iSize);
    else if ((oFile >> iCount, iCount > (iSize - 4) / kSmallestEntry))
        Refuse("Object record's group section: %u sub-objects listed in %u bytes", (unsigned)iCount,
               (unsigned)(iSize - 4));
    else if (iOpenGroupSections >= kMaxNesting)
        Refuse("Object record's groups nest deeper than %u levels", (unsigned)kMaxNesting);
    else
    {
        iOpenGroupSections++;
        bLoaded = LoadEntries(oFile, iCount, iEnd);
        iOpenGroupSections--;
    }
    oFile.EndReadSection();
    return bLoaded;
}

bool ObjectGroupAttributes::LoadEntries(File& oFile, uint32 iCount, uint32 iEnd)
{
    ObjectFactory* pFactory = Object::GetFactory();
    for (uint32 i = 0; i < iCount; i++)
    {
        // The entry's size word and bytes lie within the group section.
        const uint32 iAt = oFile.GetCursor();
        uint32 iEntrySize = 0;
        if (iAt > iEnd || iEnd - iAt < 4 || (oFile >> iEntrySize, iEntrySize > iEnd - iAt - 4))
            return Refuse("Object record's group section: sub-object %u of %u runs past the section", (unsigned)i,
                          (unsigned)iCount);
        oFile.SetCursor(iAt);
        oFile.BeginReadSection();
        bool bLoaded = true;
        if (oFile.GetCurrentSectionSize() != 0)
        {
            Object* pSub = pFactory ? pFactory->CreateObject(0u, 0) : nullptr;
            bLoaded = pSub && pSub->Load(oFile);
            if (bLoaded) AddSubObject(pSub, false, kAppend);
            if (pSub) pSub->Release();
        }
        oFile.EndReadSection();
        if (!bLoaded) return false;
    }
    return true;
}

//------------------------------------------------------------------------------
// Searches and bounds
//------------------------------------------------------------------------------
bool ObjectGroupAttributes::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                      bool bModifiedOnly, bool bSkipModel) const
{
    bool bAdded = false;
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (aSubObjects[i]->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, bSkipModel))
            bAdded = true;
    }
    return bAdded;
}

bool ObjectGroupAttributes::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const
{
    bool bAdded = false;
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        if (aSubObjects[i]->SearchReferencedObjectModels(iObjectType, aModels)) bAdded = true;
    }
    return bAdded;
}

bool ObjectGroupAttributes::ComputeBoundingBox(Box& oBox) const
{
    // Built apart from the output, which may be one of the boxes read. A
    // sub-object whose box is not finite (placed at a position that is not a
    // number) takes no part, so that it cannot spread to the group's box.
    bool bHasBox = false;
    Box oUnion;
    for (uint32 i = 0; i < aSubObjects.GetCount(); i++)
    {
        const Box& oSub = aSubObjects[i]->GetBoundingBox();
        if (!oSub.IsFinite()) continue;
        if (bHasBox)
            oUnion.Extend(oSub);
        else
            oUnion = oSub;
        bHasBox = true;
    }
    if (bHasBox) oBox = oUnion;
    return bHasBox;
}

} // namespace EngineCore
} // namespace Torvane
