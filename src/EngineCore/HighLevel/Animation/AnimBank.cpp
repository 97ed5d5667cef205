//------------------------------------------------------------------------------
// Animation bank: the clip table, its file and its references.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Animation/AnimBank.h"

#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

// Keeps a table of animation clips by ID and moves it between memory and a bank file. Load empties
// the table, checks the header and the record count, then asks the resource factory for each named
// clip and stores it through SetClip; Save hands the writing to the table. SetClip and
// RemoveAllClips raise the modified flag, which a completed Load or Save lowers again.
AnimBank::AnimBank() : Resource(kTypeAnimBank)
{
    AddFlags(kFlagCanBeSaved);
}

AnimBank::~AnimBank() {}

bool AnimBank::Create(AnimBank** ppBank)
{
    *ppBank = nullptr;
    if (!QEL_ALLOC(*ppBank, true, AnimChannel::kMemoryCategory) || !*ppBank)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate anim Bank");
        return false;
    }
    return true;
}

void AnimBank::Release()
{
    // The last reference frees the bank itself, so a caller must not touch it after its own
    // Release.
    if (--iRefCount > 0) return;
    AnimBank* pThis = this;
    Memory::Free(pThis);
}

bool AnimBank::SetClip(uint32 iID, AnimClip* pClip)
{
    const auto eChange = oClips.Set(iID, pClip);
    // A failed or unchanged store leaves the flag alone.
    if (eChange == oClips.kChanged) SetModified(true);
    return eChange != oClips.kFailed;
}

void AnimBank::RemoveAllClips()
{
    oClips.RemoveAll();
    SetModified(true);
}

bool AnimBank::Load()
{
    RemoveAllClips();
    File oFile;
    uint8 v = 0;
    if (!OpenForLoadAndCheckHeader(oFile, v, kFileVersion)) return false;

    uint32 iCount = 0;
    oFile >> iCount;
    // Each record holds at least its name's length word, and its ID from
    // version 2: a count beyond what the file holds is damage.
    const uint32 iSmallestRecord = v >= 2 ? 8 : 4;
    // The cursor test keeps the unsigned subtraction from wrapping. With 40 bytes left, version 2
    // allows 40 / 8 = 5 records and version 1 allows 10.
    const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    if (iCount > iLeft / iSmallestRecord)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Corrupted animation bank '%s': %u clips in %u bytes",
                    GetName().GetBuffer(), iCount, iLeft);
        oFile.Close();
        SetModified(false);
        return false;
    }
    ResourceFactory* pFactory = GetFactory();
    const String& sPack = Kernel::GetInstance()->GetPackName();
    for (uint32 i = 0; i < iCount; i++)
    {
        // Before version 2 the position is the ID, so a record skipped below leaves a gap and does
        // not renumber those after it.
        uint32 iID = i;
        if (v >= 2) oFile >> iID;
        String sClip;
        oFile >> sClip;
        if (sClip.IsEmpty()) continue;
        // A clip that cannot load is left out; the factory says why.
        Resource* pResource = pFactory ? pFactory->GetResource(kTypeAnimClip, sPack + sClip) : nullptr;
        if (pResource && pResource->GetType() == kTypeAnimClip)
            SetClip(iID, static_cast<AnimClip*>(pResource));
        // The table holds its own reference, so the factory's is given back here, also for a
        // resource of another type.
        if (pResource) pResource->Release();
    }
    oFile.Close();
    // SetClip marked the bank modified while filling it.
    SetModified(false);
    return true;
}

bool AnimBank::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oClips.Write(oFile);
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

bool AnimBank::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                         bool)
{
    return oClips.AddReferences(kTypeAnimClip, eFilter, aReferences, bModifiedOnly);
}

} // namespace EngineCore
} // namespace Torvane
