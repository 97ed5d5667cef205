//------------------------------------------------------------------------------
// Animation clip: channels by ID, the key-frame range, baking and the file.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Animation/AnimClip.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

// Holds one animation as channels by ID and reads, writes, scales, thins out and bakes them as a
// whole. Load empties the clip, adds each channel and lets it read its own section, then works out
// the key-frame range, optimizes clips of older versions and, in player mode, bakes. The channels
// do the work on their tracks; the clip adds the shared baking budget, the range and the modified
// flag. Adding a channel can move the others, so a channel pointer must be looked up again after
// AddChannel.
AnimClip::AnimClip() : Resource(kTypeAnimClip), iFirstKeyFrame(0), iLastKeyFrame(0)
{
    AddFlags(kFlagCanBeSaved);
}

AnimClip::~AnimClip()
{
    oChannels.RemoveAll(true);
}

bool AnimClip::Create(AnimClip** ppClip)
{
    *ppClip = nullptr;
    if (!QEL_ALLOC(*ppClip, true, AnimChannel::kMemoryCategory) || !*ppClip)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate anim clip");
        return false;
    }
    return true;
}

void AnimClip::Release()
{
    // The last reference frees the clip itself, so a caller must not use it after its own Release.
    if (--iRefCount > 0) return;
    AnimClip* pThis = this;
    Memory::Free(pThis);
}

uint32 AnimClip::ComputeChannelID(const String& sName)
{
    // The ID alone tells channels apart: two names with the same CRC-32 cannot both be in a clip,
    // and AddChannel refuses the second.
    return Crc32::Compute(sName.GetCharCount(), sName.GetBuffer());
}

uint32 AnimClip::ComputeSystemMemoryUsed()
{
    uint32 n = Resource::ComputeSystemMemoryUsed();
    for (uint32 i = 0; i < oChannels.GetCount(); i++) n += oChannels.GetAt(i).ComputeSystemMemoryUsed();
    return n;
}

//------------------------------------------------------------------------------
// Channels
//------------------------------------------------------------------------------
bool AnimClip::AddChannel(uint32 iID, const String& sName)
{
    if (!oChannels.AddEmpty(iID)) return false;
    oChannels.Get(iID)->SetName(sName);
    SetModified(true);
    return true;
}

bool AnimClip::AddChannel(const String& sName)
{
    return AddChannel(ComputeChannelID(sName), sName);
}

AnimChannel* AnimClip::GetChannel(uint32 iID)
{
    return oChannels.Get(iID);
}

const AnimChannel* AnimClip::GetChannel(uint32 iID) const
{
    return oChannels.Get(iID);
}

bool AnimClip::ChangeChannelNameAt(uint32 i, const String& sNewName)
{
    if (i >= oChannels.GetCount()) return false;
    // Taken before the new channel goes in, since adding one can change which channel stands at
    // position i. Renaming a channel to a name that gives its present ID ends in false, as that ID
    // exists.
    const uint32 iOldID = oChannels.GetKeyAt(i);
    const uint32 iNewID = ComputeChannelID(sNewName);
    if (!AddChannel(iNewID, sNewName)) return false;
    // Adding moved the channels: both are looked up again.
    AnimChannel* pNew = oChannels.Get(iNewID);
    pNew->Copy(*oChannels.Get(iOldID));
    // Copy brought the old name along with the tracks, so the new one is set again.
    pNew->SetName(sNewName);
    oChannels.Remove(iOldID);
    SetModified(true);
    return true;
}

void AnimClip::RemoveAllChannels()
{
    oChannels.RemoveAll(true);
    SetModified(true);
}

//------------------------------------------------------------------------------
// Whole-clip operations
//------------------------------------------------------------------------------
bool AnimClip::ComputeKeyFrameRange()
{
    iFirstKeyFrame = 0;
    iLastKeyFrame = 0;
    // Without this flag the starting 0 would always win as the earliest frame. Tracks over frames
    // 10 to 40 and 5 to 30 give 5 to 40.
    bool bFound = false;
    for (uint32 i = 0; i < oChannels.GetCount(); i++)
    {
        const AnimChannel& oChannel = oChannels.GetAt(i);
        for (uint32 j = 0; j < oChannel.GetTrackCount(); j++)
        {
            const AnimCurve& oCurve = oChannel.GetTrackAt(j).GetCurve();
            const uint32 n = oCurve.GetKeyCount();
            if (n == 0) continue;
            // Only the end keys are read, so the range is right only for curves whose keys are in
            // ascending frame order.
            const uint32 iFirst = oCurve.GetKeyFrameAt(0);
            const uint32 iLast = oCurve.GetKeyFrameAt(n - 1);
            if (!bFound || iFirst < iFirstKeyFrame) iFirstKeyFrame = iFirst;
            if (!bFound || iLast > iLastKeyFrame) iLastKeyFrame = iLast;
            bFound = true;
        }
    }
    return true;
}

void AnimClip::ComputeBakedVersion()
{
    // One budget runs through all channels. Five tracks of 1000000 frames each bake the first four
    // and leave the fifth interpolated. A refused track takes nothing, so a shorter one after it
    // may still fit.
    uint32 iBudget = kMaxBakedFrameCount;
    for (uint32 i = 0; i < oChannels.GetCount(); i++) oChannels.GetAt(i).ComputeBakedVersion(&iBudget);
}

void AnimClip::DestroyBakedVersion()
{
    for (uint32 i = 0; i < oChannels.GetCount(); i++) oChannels.GetAt(i).DestroyBakedVersion();
}

bool AnimClip::Scale(float fFactor)
{
    bool bOk = true;
    // Scale stands before the && so that every channel is scaled even after one has failed.
    for (uint32 i = 0; i < oChannels.GetCount(); i++) bOk = oChannels.GetAt(i).Scale(fFactor) && bOk;
    return bOk;
}

bool AnimClip::Optimize()
{
    for (uint32 i = 0; i < oChannels.GetCount(); i++) oChannels.GetAt(i).Optimize();
    return true;
}

//------------------------------------------------------------------------------
// File
//------------------------------------------------------------------------------
bool AnimClip::FailLoad()
{
    // A damaged channel may be half read, so no channel is kept, and the range goes back to 0 to 0
    // to match the empty clip.
    oChannels.RemoveAll(true);
    iFirstKeyFrame = 0;
    iLastKeyFrame = 0;
    SetModified(false);
    return false;
}

bool AnimClip::Load()
{
    RemoveAllChannels();
    File oFile;
    uint8 v = 0;
    if (!OpenForLoadAndCheckHeader(oFile, v, kFileVersion)) return false;

    uint32 iCount = 0;
    oFile >> iCount;
    // Each record holds at least its ID or name length and its section size,
    // and from version 3 both an ID and a name length.
    const uint32 iSmallestRecord = v >= 3 ? 12 : 8;
    // The cursor test keeps the unsigned subtraction from wrapping. With 100 bytes left, a version
    // 5 file can hold at most 100 / 12 = 8 channels.
    const uint32 iLeft = oFile.GetSize() > oFile.GetCursor() ? oFile.GetSize() - oFile.GetCursor() : 0;
    if (iCount > iLeft / iSmallestRecord)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Corrupted animation clip '%s': %u channels in %u bytes",
                    GetName().GetBuffer(), iCount, iLeft);
        oFile.Close();
        return FailLoad();
    }
    for (uint32 i = 0; i < iCount; i++)
    {
        String sName;
        uint32 iID = 0;
        // Versions 0 and 1 store just the name, version 2 just the ID, so a channel from a version
        // 2 file has an empty name.
        if (v <= 1)
        {
            oFile >> sName;
            iID = ComputeChannelID(sName);
        }
        else
        {
            oFile >> iID;
            if (v >= 3) oFile >> sName;
        }
        if (!AddChannel(iID, sName))
        {
            // The channels read so far stay; nothing is ranged or baked.
            Log::ErrorF(Log::kCategoryLoadSave, "Animation clip '%s' holds channel %u twice",
                        GetName().GetBuffer(), iID);
            oFile.Close();
            return false;
        }
        if (!oChannels.Get(iID)->Load(oFile, v))
        {
            Log::ErrorF(Log::kCategoryLoadSave, "Corrupted animation clip '%s': channel %u is damaged",
                        GetName().GetBuffer(), i);
            oFile.Close();
            return FailLoad();
        }
    }
    // Emptying the clip and adding channels raised the flag; reading a file is no change by
    // itself.
    SetModified(false);
    oFile.Close();
    ComputeKeyFrameRange();
    // Older files may hold redundant keys.
    if (v <= 4)
    {
        // Runs before baking, so the baked keys come from the optimized curves. The flag goes up
        // because the clip now differs from its file.
        Optimize();
        SetModified(true);
    }
    // Baked tracks are not part of the file, so they are made anew on each load.
    if (Kernel::GetInstance()->GetMode() == Kernel::kModePlayer) ComputeBakedVersion();
    LoadEditionData();
    return true;
}

bool AnimClip::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    oFile << oChannels.GetCount();
    for (uint32 i = 0; i < oChannels.GetCount(); i++)
    {
        const AnimChannel& oChannel = oChannels.GetAt(i);
        // The order must match what Load reads from version 3 on: ID, name, then the channel's
        // section.
        oFile << oChannels.GetKeyAt(i) << oChannel.GetName();
        oChannel.Save(oFile);
    }
    const bool bClosed = oFile.Close();
    SetModified(false);
    SaveEditionData();
    return bClosed;
}

} // namespace EngineCore
} // namespace Torvane
