//------------------------------------------------------------------------------
// Animation channel: its tracks, their baked versions and its file section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Animation/AnimChannel.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// A track's type word and the size word of its curve section.
const uint32 kSmallestTrackBytes = 8;

// The source curve at a whole frame, appended to the baked curve.
bool AppendBakedKey(const AnimCurve& oSource, AnimCurve& oBaked, uint32 iFrame)
{
    // The source's key type picks the overload, and BakeTrack has given the baked curve the same
    // type. False from the evaluation, from adding the key or for an unlisted key type makes
    // BakeTrack drop the whole baked track.
    const float t = (float)iFrame;
    switch (oSource.GetKeyType())
    {
    case AnimCurve::kKeyTypeVector3:
    {
        Vector3 v;
        return oSource.EvaluateInternal(t, v) && oBaked.AddKey(iFrame, v);
    }
    case AnimCurve::kKeyTypeQuaternion:
    {
        Quaternion q;
        return oSource.EvaluateInternal(t, q) && oBaked.AddKey(iFrame, q);
    }
    case AnimCurve::kKeyTypeFloat:
    {
        float f = 0.0f;
        return oSource.EvaluateInternal(t, f) && oBaked.AddKey(iFrame, f);
    }
    case AnimCurve::kKeyTypeVector2:
    {
        Vector2 v;
        return oSource.EvaluateInternal(t, v) && oBaked.AddKey(iFrame, v);
    }
    case AnimCurve::kKeyTypeVector4:
    {
        Vector4 v;
        return oSource.EvaluateInternal(t, v) && oBaked.AddKey(iFrame, v);
    }
    default:
        return false;
    }
}
} // namespace

// Both masks start empty, so the refresh sets all six quick references to null; GetTrack returns
// them without asking the masks.
AnimChannel::AnimChannel() : iTrackMask(0), iBakedMask(0)
{
    RefreshQuickAccess();
}

AnimChannel::AnimChannel(const AnimChannel& o) : iTrackMask(0), iBakedMask(0)
{
    RefreshQuickAccess();
    Copy(o);
}

AnimChannel& AnimChannel::operator=(const AnimChannel& o)
{
    Copy(o);
    return *this;
}

AnimChannel::~AnimChannel()
{
    RemoveAllTracks();
}

// The quick references point into the two tables, whose entries can move or go away when tracks
// are added, removed or copied. The masks decide which references are set, so they must be up to
// date before this runs.
void AnimChannel::RefreshQuickAccess()
{
    for (uint32 iType = 1; iType <= 3; iType++)
    {
        aQuickTracks[iType - 1] = HasBit(iTrackMask, iType) ? oTracks.Get(iType) : nullptr;
        aQuickBakedTracks[iType - 1] = HasBit(iBakedMask, iType) ? oBakedTracks.Get(iType) : nullptr;
    }
}

//------------------------------------------------------------------------------
// Tracks
//------------------------------------------------------------------------------
bool AnimChannel::AddTrack(uint32 iType)
{
    if (!AnimTrack::IsValidType(iType) || !oTracks.AddEmpty(iType)) return false;
    // The bit is set only after the table took the track, so a refused duplicate leaves the
    // existing track as it was. Type 2 sets bit 1 << 2 = 4.
    iTrackMask |= (uint16)(1u << iType);
    RefreshQuickAccess();
    return true;
}

void AnimChannel::RemoveTrackAt(uint32 i)
{
    if (i >= oTracks.GetCount()) return;
    // The position counts in oTracks only. The baked table can hold fewer tracks, so removal goes
    // by type to hit the same track in both.
    RemoveTrack(oTracks.GetKeyAt(i));
}

void AnimChannel::RemoveTrack(uint32 iType)
{
    // Only a valid type may be shifted: shifting a 32-bit value by 32 or more is undefined.
    if (AnimTrack::IsValidType(iType))
    {
        iTrackMask &= (uint16) ~(1u << iType);
        iBakedMask &= (uint16) ~(1u << iType);
    }
    oTracks.Remove(iType);
    oBakedTracks.Remove(iType);
    RefreshQuickAccess();
}

void AnimChannel::RemoveAllTracks()
{
    iTrackMask = 0;
    iBakedMask = 0;
    oTracks.RemoveAll(true);
    oBakedTracks.RemoveAll(true);
    RefreshQuickAccess();
}

// Reached for type 0 and types above 3. HasBit is false above the largest type, so such a type
// gives null without a table lookup.
const AnimTrack* AnimChannel::GetOtherTrack(uint32 iType, bool bPreferBaked) const
{
    if (bPreferBaked && HasBit(iBakedMask, iType)) return oBakedTracks.Get(iType);
    return HasBit(iTrackMask, iType) ? oTracks.Get(iType) : nullptr;
}

//------------------------------------------------------------------------------
// Baking
//------------------------------------------------------------------------------
void AnimChannel::ComputeBakedVersion(uint32* pFrameBudget)
{
    // Earlier baked tracks go first, so a track that does not qualify this time falls back to its
    // keys and leaves no old baked version behind.
    iBakedMask = 0;
    oBakedTracks.RemoveAll(false);
    for (uint32 i = 0; i < oTracks.GetCount(); i++)
    {
        const uint32 iType = oTracks.GetKeyAt(i);
        const AnimCurve& oCurve = oTracks.GetAt(i).GetCurve();
        if (iType < 1 || iType > 3 || oCurve.GetKeyCount() == 0 || oCurve.IsConstant() || oCurve.IsBaked())
            continue;
        BakeTrack(iType, oCurve, pFrameBudget);
    }
    RefreshQuickAccess();
}

bool AnimChannel::BakeTrack(uint32 iType, const AnimCurve& oSource, uint32* pFrameBudget)
{
    // Needs at least one key, which ComputeBakedVersion has checked; with none, the count minus
    // one would wrap.
    const uint32 iFirst = oSource.GetKeyFrameAt(0);
    const uint32 iLast = oSource.GetKeyFrameAt(oSource.GetKeyCount() - 1);
    // Keys out of order, or a span whose baked keys would not fit in memory:
    // the track plays from its keys.
    if (iLast < iFirst || iLast - iFirst >= kMaxBakedFrameCount) return false;
    if (pFrameBudget)
    {
        // Keys from frame 10 to 40 need 31 frames. With 30 left, 30 >= 30 refuses the track and
        // takes nothing; with 31 left the track passes and leaves 0 for those that follow.
        if (iLast - iFirst >= *pFrameBudget) return false;
        *pFrameBudget -= iLast - iFirst + 1;
    }
    if (!oBakedTracks.AddEmpty(iType)) return false;
    AnimCurve& oBaked = oBakedTracks.Get(iType)->GetCurve();
    oBaked.SetKeyType(oSource.GetKeyType());
    bool bOk = oBaked.ReserveKeys(iLast - iFirst + 1);
    for (uint32 f = iFirst; bOk; f++)
    {
        bOk = AppendBakedKey(oSource, oBaked, f);
        // Leaving on equality lets the loop end even when iLast is the largest uint32, where a
        // test for f <= iLast would hold forever.
        if (f == iLast) break;
    }
    // A baked track is read by index: one with keys missing would answer
    // the wrong frames.
    if (!bOk)
    {
        oBakedTracks.Remove(iType);
        return false;
    }
    oBaked.SetBakedFrameRange(iFirst, iLast);
    // Set last, so a bit in the mask stands for a complete baked track. The quick references are
    // still old here; ComputeBakedVersion refreshes them once after all its tracks.
    iBakedMask |= (uint16)(1u << iType);
    return true;
}

// Afterwards GetTrack answers with the source tracks even when the caller prefers baked ones.
void AnimChannel::DestroyBakedVersion()
{
    oBakedTracks.RemoveAll(true);
    iBakedMask = 0;
    RefreshQuickAccess();
}

//------------------------------------------------------------------------------
// Whole-channel operations
//------------------------------------------------------------------------------
uint32 AnimChannel::ComputeSystemMemoryUsed() const
{
    uint32 n = 0;
    for (uint32 i = 0; i < oTracks.GetCount(); i++)
        n += oTracks.GetAt(i).GetCurve().ComputeSystemMemoryUsed();
    return n;
}

bool AnimChannel::Scale(float fFactor)
{
    AnimTrack* p = GetTrack(AnimTrack::kTypeTranslation, false);
    // A channel without translation counts as a success, so it does not spoil the combined answer
    // of AnimClip::Scale.
    return !p || p->GetCurve().Scale(fFactor);
}

bool AnimChannel::Optimize()
{
    for (uint32 i = 0; i < oTracks.GetCount(); i++) oTracks.GetAt(i).GetCurve().Optimize();
    return true;
}

void AnimChannel::Copy(const AnimChannel& o)
{
    if (&o == this) return;
    iTrackMask = o.iTrackMask;
    iBakedMask = o.iBakedMask;
    oTracks.Copy(o.oTracks);
    oBakedTracks.Copy(o.oBakedTracks);
    sName = o.sName;
    // The references must point into this channel's own tables, not into those of o, so they are
    // rebuilt and not copied.
    RefreshQuickAccess();
}

//------------------------------------------------------------------------------
// File section
//------------------------------------------------------------------------------
bool AnimChannel::Save(File& oFile) const
{
    // Load measures the track count and each track against the size of this section.
    oFile.BeginWriteSection();
    oFile << oTracks.GetCount();
    for (uint32 i = 0; i < oTracks.GetCount(); i++)
    {
        oFile << oTracks.GetKeyAt(i);
        oTracks.GetAt(i).Save(oFile);
    }
    oFile.EndWriteSection();
    return true;
}

// Tracks are added to what the channel already holds, so it should be empty, as the one
// AnimClip::Load has just added is.
bool AnimChannel::Load(File& oFile, uint8 iVersion)
{
    oFile.BeginReadSection();
    const uint32 iSectionSize = oFile.GetCurrentSectionSize();
    const uint32 iEnd = oFile.GetCursor() + iSectionSize;
    uint32 iCount = 0;
    if (iSectionSize >= 4) oFile >> iCount;
    // A section of 20 bytes leaves 16 after the count, room for at most 16 / 8 = 2 tracks. The
    // size is tested first because a section under 4 bytes has no count to read.
    if (iSectionSize < 4 || iCount > (iEnd - oFile.GetCursor()) / kSmallestTrackBytes)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Corrupted animation channel: %u tracks in a section of %u bytes",
                    iCount, iSectionSize);
        oFile.EndReadSection();
        return false;
    }
    bool bOk = true;
    for (uint32 i = 0; bOk && i < iCount; i++)
    {
        // The cursor is not past iEnd here, because the check closing each pass stops the loop
        // otherwise; the subtraction cannot wrap.
        if (iEnd - oFile.GetCursor() < kSmallestTrackBytes)
        {
            Log::ErrorF(Log::kCategoryLoadSave,
                        "Corrupted animation channel: track %u of %u lies past its section", i, iCount);
            bOk = false;
            break;
        }
        uint32 iType = 0;
        oFile >> iType;
        if (!AnimTrack::IsValidType(iType))
        {
            // No mask bit could find it: its curve is stepped over.
            Log::WarningF(Log::kCategoryLoadSave, "Animation track of type %u skipped", iType);
            oFile.BeginReadSection();
            oFile.EndReadSection();
        }
        else
        {
            // A type given twice reads into the first track of that type.
            AddTrack(iType);
            bOk = oTracks.Get(iType)->Load(oFile, iVersion);
        }
        if (bOk && oFile.GetCursor() > iEnd)
        {
            Log::ErrorF(Log::kCategoryLoadSave, "Corrupted animation channel: track %u runs past its section",
                        i);
            bOk = false;
        }
    }
    // Runs after a failure too, so that each section begun is also ended.
    oFile.EndReadSection();
    return bOk;
}

} // namespace EngineCore
} // namespace Torvane
