//------------------------------------------------------------------------------
// Sound bank: the id table, its file, and its references.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// A sound name is a resource path; nothing longer is a real one.
const uint32 kMaxNameLength = 1024;
} // namespace

SoundBank::SoundBank() : Resource(kTypeSoundBank), iSoundIDLimit(0)
{
    AddFlags(kFlagCanBeSaved);
}

SoundBank::~SoundBank() {}

// The caller's pointer is nulled first, so every failure path leaves null behind, never a stale
// value.
bool SoundBank::Create(SoundBank** ppBank)
{
    *ppBank = nullptr;
    if (!QEL_ALLOC(*ppBank, true, 20) || !*ppBank)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate sound bank");
        return false;
    }
    return true;
}

// Dropping the last reference frees the bank from inside its own method, so nothing may touch a
// member after the Free.
void SoundBank::Release()
{
    if (--iRefCount > 0) return;
    SoundBank* pThis = this;
    Memory::Free(pThis);
}

// The limit answers ids past the end without a table lookup: with sounds at 3 and 7 it is 8, so id
// 8 gives null at once. This needs iSoundIDLimit to be current after every change to the table.
SNDSound* SoundBank::GetSound(uint32 iID) const
{
    return iID < iSoundIDLimit ? oSounds.Get(iID) : nullptr;
}

bool SoundBank::SetSound(uint32 iID, SNDSound* pSound)
{
    if (iID > kMaxSoundID) return false;
    const auto eChange = oSounds.Set(iID, pSound);
    if (eChange == oSounds.kFailed) return false;
    // Only a real change marks the bank modified; setting the same sound again does not.
    if (eChange == oSounds.kChanged) SetModified(true);
    ComputeSoundIDLimit();
    return true;
}

void SoundBank::RemoveAllSounds()
{
    oSounds.RemoveAll();
    SetModified(true);
    iSoundIDLimit = 0;
}

// With ids 2, 5 and 9 the limit is 10 although the count is 3.
void SoundBank::ComputeSoundIDLimit()
{
    const uint32 n = oSounds.GetCount();
    // Keys are sorted: the last is the greatest.
    iSoundIDLimit = n ? oSounds.GetIDAt(n - 1) + 1 : 0;
}

// The old entries go first, so a load that fails leaves the bank empty rather than with its former
// sounds.
bool SoundBank::Load()
{
    RemoveAllSounds();
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;

    uint32 iCount = 0;
    oFile >> iCount;
    // Each entry takes at least its name's length word, and its id from
    // version 2: a count beyond what the file holds is damage.
    const uint32 iEntryBytes = iVersion >= 2 ? 8 : 4;
    // A cursor past the end counts as nothing left; the unsigned subtraction would otherwise wrap
    // to a huge value.
    const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    // Dividing avoids the overflow that multiplying a damaged count could cause. In version 2, 80
    // bytes left allow at most 10 entries, so a count of 11 is refused.
    if (iCount > iLeft / iEntryBytes)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Sound bank '%s' lists %u sounds but holds fewer", GetName().GetBuffer(),
                    iCount);
        oFile.Close();
        SetModified(false);
        return false;
    }
    ResourceFactory* pFactory = GetFactory();
    const String& sPack = Kernel::GetInstance()->GetPackName();
    for (uint32 i = 0; i < iCount; i++)
    {
        // Before version 2 the position is the id, so an entry with an empty name still uses up
        // its number and later ids do not shift.
        uint32 iID = i;
        if (iVersion >= 2) oFile >> iID;
        String sSound;
        oFile.GetSecureString(sSound, kMaxNameLength);
        // Both fields are read before any entry is skipped, which keeps the cursor at the start of
        // the next one.
        if (sSound.IsEmpty()) continue;
        if (iID > kMaxSoundID)
        {
            Log::WarningF(Log::kCategoryLoadSave, "Sound bank '%s': sound id %u is above %u, entry skipped",
                          GetName().GetBuffer(), iID, kMaxSoundID);
            continue;
        }
        Resource* pResource = pFactory ? pFactory->GetResource(kTypeSound, sPack + sSound) : nullptr;
        // A missing resource or one of another type becomes null, which SetSound takes as removing
        // the id.
        SNDSound* pSound = pResource && pResource->GetType() == kTypeSound ? static_cast<SNDSound*>(pResource) : nullptr;
        SetSound(iID, pSound);
        if (pResource) pResource->Release();
    }
    ComputeSoundIDLimit();
    oFile.Close();
    // Emptying and filling the table set the modified flag, so it is cleared last.
    SetModified(false);
    return true;
}

bool SoundBank::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oSounds.Write(oFile);
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

bool SoundBank::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                          bool)
{
    return oSounds.AddReferences(kTypeSound, eFilter, aReferences, bModifiedOnly);
}

} // namespace EngineCore
} // namespace Torvane
