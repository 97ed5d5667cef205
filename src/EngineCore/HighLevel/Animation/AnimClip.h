//------------------------------------------------------------------------------
// An animation clip: a resource of type 9 ("ani", version 5) holding one
// animation as channels keyed by the CRC-32 of their names (joint names, or
// an animation controller's object channel name), with the key-frame range
// their tracks cover. In player mode a clip bakes its tracks on loading.
//
// File, after the resource header:
//   uint32 channel count
//   per channel: string name (versions 0 and 1; the ID is its CRC-32)
//                uint32 ID (version 2 and later)
//                string name (version 3 and later)
//                channel section (curves of versions 0 to 3 store uint16
//                key frames)
// Saving writes version 5 with the channels by ascending ID.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AnimClip : public Resource
{
public:
    static const uint8 kFileVersion = 5;
    // Baked key frames a clip holds at most, over all its tracks (64 to 80
    // MB of keys): a small file can span millions of frames in many tracks.
    static const uint32 kMaxBakedFrameCount = 4000000;

    AnimClip();
    ~AnimClip() override;

    // A new empty clip with one reference; false, with null and a logged
    // error, when memory runs out.
    static bool Create(AnimClip** ppClip);
    // The CRC-32 of the name's characters; 0 for an empty name.
    static uint32 ComputeChannelID(const String& sName);

    void Release() override;
    // The base's figure plus the key bytes of every channel.
    uint32 ComputeSystemMemoryUsed() override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    //--------------------------------------------------------------------------
    // Channels
    //--------------------------------------------------------------------------
    // An empty channel of that name; false when the ID exists.
    bool AddChannel(uint32 iID, const String& sName);
    bool AddChannel(const String& sName);
    AnimChannel* GetChannel(uint32 iID);
    const AnimChannel* GetChannel(uint32 iID) const;
    uint32 GetChannelCount() const { return oChannels.GetCount(); }
    uint32 GetChannelIDAt(uint32 i) const { return oChannels.GetKeyAt(i); }
    AnimChannel& GetChannelAt(uint32 i) { return oChannels.GetAt(i); }
    const AnimChannel& GetChannelAt(uint32 i) const { return oChannels.GetAt(i); }
    // Moves the channel at a position to the ID of its new name; false out
    // of range or when that ID exists.
    bool ChangeChannelNameAt(uint32 i, const String& sNewName);
    void RemoveAllChannels();

    //--------------------------------------------------------------------------
    // Whole-clip operations
    //--------------------------------------------------------------------------
    // The frames from the earliest first key to the latest last key of all
    // tracks (baked ones not visited); 0 to 0 without keys. Always true.
    bool ComputeKeyFrameRange();
    uint32 GetFirstKeyFrame() const { return iFirstKeyFrame; }
    uint32 GetLastKeyFrame() const { return iLastKeyFrame; }
    // Tracks are baked in channel order while their frames fit in
    // kMaxBakedFrameCount.
    void ComputeBakedVersion();
    void DestroyBakedVersion();
    // Translation tracks only: the AND of the channels' answers.
    bool Scale(float fFactor);
    bool Optimize();

private:
    // Empties the clip after a damaged file; false.
    bool FailLoad();

    IntegerHashTable<AnimChannel, AnimChannel::kMemoryCategory> oChannels;
    uint32 iFirstKeyFrame;
    uint32 iLastKeyFrame;
};

} // namespace EngineCore
} // namespace Torvane
