//------------------------------------------------------------------------------
// HUD sounds: the tree's sound bank and, per sound identifier, the device
// channel it plays on.
//
// A channel is held with the device's start serial of the channel when the
// sound started: once the device has given the channel to another sound,
// the tree no longer touches it.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// May be null. Methods that got a channel from HeldChannel use the result untested, because
// HeldChannel gives -1 when there is no device.
SNDDevice* Device()
{
    return Kernel::GetInstance()->GetSNDDevice();
}
} // namespace

void HUDTree::SetSoundBank(SoundBank* p)
{
    if (p == pSoundBank) return;
    if (pSoundBank)
    {
        // This has to run while the old bank is still set: HeldChannel finds no channel without a
        // bank, so nothing would be stopped.
        StopAllSounds();
        pSoundBank->Release();
    }
    pSoundBank = p;
    if (p) p->AddRef();
}

bool HUDTree::PrepareSoundEntry(uint32 i)
{
    // The bank's identifiers are capped, so this table stays small.
    if (!pSoundBank || i >= pSoundBank->GetSoundIDLimit()) return false;
    // The table is indexed by sound identifier, so the gap is filled with empty entries: with 2
    // entries and i = 5, four are added.
    while (aSoundChannels.GetCount() <= i)
    {
        if (aSoundChannels.Add(SoundChannel{-1, 0}) < 0) return false;
    }
    return true;
}

// Every use of a stored channel goes through here. If a sound started on channel 3 with serial 7
// and the device now reports 8 for that channel, the result is -1 and the other sound is left
// alone.
int32 HUDTree::HeldChannel(uint32 i) const
{
    if (!pSoundBank || i >= pSoundBank->GetSoundIDLimit() || i >= aSoundChannels.GetCount()) return -1;
    const SoundChannel& e = aSoundChannels[i];
    if (e.iChannel < 0) return -1;
    const SNDDevice* pDevice = Device();
    if (!pDevice || pDevice->GetChannelStartSerial(e.iChannel) != e.iStartSerial) return -1;
    return e.iChannel;
}

void HUDTree::PlaySound(uint32 i, float fVolume, bool bLoop)
{
    SNDSound* pSound = pSoundBank ? pSoundBank->GetSound(i) : nullptr;
    SNDDevice* pDevice = Device();
    if (!pSound || !pDevice || !PrepareSoundEntry(i)) return;
    const int32 iChannel = HeldChannel(i);
    if (iChannel < 0)
    {
        const int32 iNew = pDevice->PlaySound(pSound, fVolume, bLoop, 0.5f, nullptr, 0.0f, 1.0f, 0.0f);
        // The serial is read right after the start, to identify this sound on the channel. A
        // negative channel makes an entry that holds nothing.
        aSoundChannels[i] = SoundChannel{iNew, pDevice->GetChannelStartSerial(iNew)};
        return;
    }
    // A sound that plays is not restarted; a paused one resumes with the new
    // settings.
    if (!pDevice->IsChannelPaused(iChannel)) return;
    pDevice->PauseChannel(iChannel, false);
    pDevice->SetSoundChannelVolume(iChannel, fVolume);
    pDevice->SetChannelLooping(iChannel, bLoop);
}

void HUDTree::StopSound(uint32 i)
{
    const int32 iChannel = HeldChannel(i);
    if (iChannel < 0)
    {
        if (i < aSoundChannels.GetCount()) aSoundChannels[i] = SoundChannel{-1, 0};
        return;
    }
    // The entry is kept if the device does not report the stop, so a later call can try again.
    if (Device()->StopChannel(iChannel)) aSoundChannels[i] = SoundChannel{-1, 0};
}

void HUDTree::PauseSound(uint32 i)
{
    const int32 iChannel = HeldChannel(i);
    if (iChannel >= 0) Device()->PauseChannel(iChannel, true);
}

void HUDTree::ResumeSound(uint32 i)
{
    const int32 iChannel = HeldChannel(i);
    if (iChannel >= 0) Device()->PauseChannel(iChannel, false);
}

void HUDTree::SetSoundVolume(uint32 i, float fVolume)
{
    const int32 iChannel = HeldChannel(i);
    if (iChannel >= 0) Device()->SetSoundChannelVolume(iChannel, fVolume);
}

bool HUDTree::IsSoundPlaying(uint32 i) const
{
    // Also true for a paused sound, and for one that has ended while its entry is still there and
    // the serial still matches.
    return HeldChannel(i) >= 0;
}

bool HUDTree::IsSoundPaused(uint32 i)
{
    const int32 iChannel = HeldChannel(i);
    return iChannel >= 0 && Device()->IsChannelPaused(iChannel);
}

float HUDTree::GetSoundPlaybackProgress(uint32 i)
{
    const int32 iChannel = HeldChannel(i);
    return iChannel >= 0 ? Device()->GetChannelPlaybackProgress(iChannel) : 0.0f;
}

void HUDTree::StopAllSounds()
{
    SNDDevice* pDevice = Device();
    // While the device is suspended nothing is stopped and the entries stay. Without a device the
    // loop finds no held channel, so pDevice is not used and the table is just emptied.
    if (pDevice && pDevice->IsSuspended()) return;
    for (uint32 i = 0; i < aSoundChannels.GetCount(); i++)
    {
        const int32 iChannel = HeldChannel(i);
        if (iChannel >= 0) pDevice->StopChannel(iChannel);
    }
    aSoundChannels.RemoveAll();
}

void HUDTree::TidySoundChannels()
{
    SNDDevice* pDevice = Device();
    if (!pSoundBank || !aSoundChannels.GetCount() || !pDevice || pDevice->IsSuspended()) return;
    for (uint32 i = 0; i < aSoundChannels.GetCount(); i++)
    {
        SoundChannel& e = aSoundChannels[i];
        if (e.iChannel < 0) continue;
        // Ownership is tested first, so the play state is asked only of a channel that is still
        // this sound's. The entry is blanked, not removed, because its index is the sound
        // identifier.
        if (HeldChannel(i) < 0 || !pDevice->IsChannelPlaying(e.iChannel)) e = SoundChannel{-1, 0};
    }
}

} // namespace EngineCore
} // namespace Torvane
