//------------------------------------------------------------------------------
// A sound bank: a resource of type 18 ("snb", version 2) mapping small sound
// ids to sounds. Objects and the HUD play sounds by id through it.
//
// File, after the resource header:
//   uint32 count
//   count x { uint32 id (version 2 and above; else the entry's index),
//             string sound name (without the pack prefix) }
//
// Ids are capped at kMaxSoundID: every holder of channels by id sizes its
// table by the id limit.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/ResourceTable.h"

namespace Torvane
{
namespace EngineCore
{

class SNDSound;

class SoundBank : public Resource
{
public:
    static const uint8 kFileVersion = 2;
    // The greatest id a bank takes.
    static const uint32 kMaxSoundID = 1023;

    SoundBank();
    ~SoundBank() override;

    // A new empty bank with one reference; false, with null, when memory
    // runs out.
    static bool Create(SoundBank** ppBank);

    void Release() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // Null removes the id. False for an id above kMaxSoundID or when the
    // table cannot grow.
    bool SetSound(uint32 iID, SNDSound* pSound);
    void RemoveAllSounds();
    void ComputeSoundIDLimit();
    void RemoveSoundEntryAt(uint32) {}

    // 1 + the greatest id held, 0 when empty: ids at or above it hold nothing.
    uint32 GetSoundIDLimit() const { return iSoundIDLimit; }
    uint32 GetSoundCount() const { return oSounds.GetCount(); }
    // Null for an id that holds nothing.
    SNDSound* GetSound(uint32 iID) const;
    uint32 GetSoundIDAt(uint32 i) const { return oSounds.GetIDAt(i); }
    SNDSound* GetSoundAt(uint32 i) const { return oSounds.GetAt(i); }

private:
    ResourceTable<SNDSound, 20> oSounds;
    uint32 iSoundIDLimit;
};

} // namespace EngineCore
} // namespace Torvane
