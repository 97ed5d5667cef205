//------------------------------------------------------------------------------
// An object's sound controller: the object's sound bank and, per sound id of
// that bank, the device channel the sound plays on. Scripts play, stop,
// pause and tune the object's sounds by id through it; the object steps it
// every frame, which forgets the channels that stopped playing.
//
// A channel kept here is used only while the device's start serial for it is
// the one noted at the start: once SDL_mixer has given the channel to another
// sound, this controller no longer touches it.
//
// Section in the object file: a File section holding the bank name (string),
// then, for object file versions above 41, the flags (uint32), the
// attenuation reference distance and rolloff factor (floats).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Object;
class SoundBank;

class SoundController
{
public:
    enum Flag : uint32
    {
        kFlagDistanceAttenuation = 2,
    };

    // Object file versions above this one carry the attenuation settings.
    static const uint32 kAttenuationFileVersion = 41;

    SoundController();
    virtual ~SoundController();
    virtual void OnObjectUpdate();

    Object* GetOwner() const { return pOwner; }
    void SetOwner(Object* p) { pOwner = p; }
    SoundBank* GetSoundBank() const { return pBank; }
    // Keeps the channels: they play out what the old bank started.
    void SetSoundBank(SoundBank* p);

    void PlaySound(uint32 iID, float fVolume, bool bLoop, float fPriority);
    void StopSound(uint32 iID);
    void PauseSound(uint32 iID);
    void ResumeSound(uint32 iID);
    void SetSoundVolume(uint32 iID, float fVolume);
    void SetSoundPitch(uint32 iID, float fPitch);
    void SetSoundPlaybackProgress(uint32 iID, float fProgress);
    bool IsSoundPlaying(uint32 iID);
    bool IsSoundPaused(uint32 iID);
    float GetSoundPlaybackProgress(uint32 iID);

    void EnableDistanceAttenuation(bool b);
    bool IsDistanceAttenuationEnabled() const { return (iFlags & kFlagDistanceAttenuation) != 0; }
    uint32 GetFlags() const { return iFlags; }
    void SetAttenuationReferenceDistance(float f) { fReferenceDistance = f; }
    float GetAttenuationReferenceDistance() const { return fReferenceDistance; }
    void SetAttenuationRolloffFactor(float f) { fRolloffFactor = f; }
    float GetAttenuationRolloffFactor() const { return fRolloffFactor; }

    // Forgets the channels that no longer play, so that the next PlaySound
    // starts their sound again. True.
    bool RunOneFrame(float fFrameTime);
    // Stops every channel held (the object is reinitialised or changes scene).
    void Reinit();

    bool Load(File& oFile, uint32 iObjectFileVersion);
    bool Save(File& oFile);
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn);

    // The channel held for the id, -1 for none (the table is not grown).
    int32 GetChannel(uint32 iID) const;
    uint32 GetChannelTableSize() const { return aChannels.GetCount(); }

private:
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    struct ChannelEntry
    {
        int32 iChannel;
        uint32 iStartSerial;
    };

    // The bank holds the id, which then has an entry in the table.
    bool PrepareEntry(uint32 iID);
    // The channel held for the id while the device still gives it to the
    // start noted here; an entry whose channel went to another sound is
    // cleared. -1 otherwise.
    int32 HeldChannel(uint32 iID);
    const float* OwnerPosition(float aPosition[3]) const;

    Object* pOwner;
    SoundBank* pBank;
    uint32 iFlags;
    Array<ChannelEntry> aChannels;
    float fReferenceDistance;
    float fRolloffFactor;
};

} // namespace EngineCore
} // namespace Torvane
