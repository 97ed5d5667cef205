//------------------------------------------------------------------------------
// What drives one animated thing, a skeleton joint or the object itself: at
// most one track per track type (translation, rotation, scale, ...), and
// baked versions of the translation, rotation and scale tracks (one key per
// whole key frame) that fast playback reads without interpolating.
//
// File form (one section): uint32 track count, then per track its uint32
// type and its curve section, by ascending type. Baked tracks are never
// written.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class AnimChannel
{
public:
    // Memory category of animation data.
    static const uint8 kMemoryCategory = 12;
    // Longest run of key frames a track is baked over: 16 to 20 MB of keys.
    static const uint32 kMaxBakedFrameCount = 1000000;

    AnimChannel();
    AnimChannel(const AnimChannel& o);
    AnimChannel& operator=(const AnimChannel& o);
    ~AnimChannel();

    //--------------------------------------------------------------------------
    // Tracks
    //--------------------------------------------------------------------------
    // An empty track; false when one of that type exists or the type names
    // no track.
    bool AddTrack(uint32 iType);
    // Removing a track removes its baked version too.
    void RemoveTrackAt(uint32 i);
    void RemoveTrack(uint32 iType);
    void RemoveAllTracks();
    // With bPreferBaked, the baked version when there is one; else the track;
    // null without either.
    // Inline for the played types: the controller asks for every channel of
    // every frame.
    const AnimTrack* GetTrack(uint32 iType, bool bPreferBaked) const
    {
        if (iType - 1u >= 3u) return GetOtherTrack(iType, bPreferBaked);
        const AnimTrack* pBaked = aQuickBakedTracks[iType - 1];
        return bPreferBaked && pBaked ? pBaked : aQuickTracks[iType - 1];
    }
    AnimTrack* GetTrack(uint32 iType, bool bPreferBaked)
    {
        return const_cast<AnimTrack*>(static_cast<const AnimChannel*>(this)->GetTrack(iType, bPreferBaked));
    }

    uint16 GetTrackMask() const { return iTrackMask; }
    uint16 GetBakedMask() const { return iBakedMask; }
    uint32 GetTrackCount() const { return oTracks.GetCount(); }
    uint32 GetTrackTypeAt(uint32 i) const { return oTracks.GetKeyAt(i); }
    AnimTrack& GetTrackAt(uint32 i) { return oTracks.GetAt(i); }
    const AnimTrack& GetTrackAt(uint32 i) const { return oTracks.GetAt(i); }

    //--------------------------------------------------------------------------
    // Baking
    //--------------------------------------------------------------------------
    // Bakes every translation, rotation and scale track that has keys and is
    // neither constant nor baked, unless its frames run backwards or span
    // more than kMaxBakedFrameCount frames: such a track plays interpolated.
    // With a budget, a track is baked only when its frames fit in what is
    // left of it, and takes them from it.
    void ComputeBakedVersion(uint32* pFrameBudget = nullptr);
    void DestroyBakedVersion();

    //--------------------------------------------------------------------------
    // Whole-channel operations
    //--------------------------------------------------------------------------
    // Key bytes of the tracks, baked ones not counted.
    uint32 ComputeSystemMemoryUsed() const;
    // The translation track only; true without one.
    bool Scale(float fFactor);
    bool Optimize();
    void SetName(const String& s) { sName = s; }
    const String& GetName() const { return sName; }
    // Both masks, every track and baked track, and the name.
    void Copy(const AnimChannel& o);

    //--------------------------------------------------------------------------
    // Files: the version is the clip file's.
    //--------------------------------------------------------------------------
    bool Save(File& oFile) const;
    // False, with a logged error, for a section that cannot hold its tracks
    // or a curve that is damaged. Tracks of type 0 or above 15 are skipped.
    bool Load(File& oFile, uint8 iVersion);

private:
    typedef IntegerHashTable<AnimTrack, kMemoryCategory> TrackTable;

    static bool HasBit(uint16 iMask, uint32 iType)
    {
        return iType <= AnimTrack::kMaxType && (iMask >> iType) & 1;
    }
    // GetTrack for the types without quick references.
    const AnimTrack* GetOtherTrack(uint32 iType, bool bPreferBaked) const;
    // Sets the six quick references from the tables; after every change.
    void RefreshQuickAccess();
    bool BakeTrack(uint32 iType, const AnimCurve& oSource, uint32* pFrameBudget);

    uint16 iTrackMask;
    uint16 iBakedMask;
    TrackTable oTracks;
    TrackTable oBakedTracks;
    // Tracks of types 1 to 3 and their baked versions (index type - 1).
    AnimTrack* aQuickTracks[3];
    AnimTrack* aQuickBakedTracks[3];
    String sName;
};

} // namespace EngineCore
} // namespace Torvane
