//------------------------------------------------------------------------------
// Sound controller: sounds of the object's bank by id, their channels, and
// the controller's section of the object file.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Asked of the kernel at each use and may be null. HeldChannel returns -1 without a device, so a
// channel of 0 or more from it also means that the device exists.
SNDDevice* Device()
{
    return Kernel::GetInstance()->GetSNDDevice();
}

// A bank name is a resource path; nothing longer is a real one.
const uint32 kMaxBankNameLength = 1024;
} // namespace

SoundController::SoundController()
    : pOwner(nullptr), pBank(nullptr), iFlags(0), fReferenceDistance(1.0f), fRolloffFactor(1.0f)
{
}

// Gives back the bank reference and the table. Channels still playing are not stopped here; Reinit
// does that.
SoundController::~SoundController()
{
    SetSoundBank(nullptr);
    aChannels.RemoveAll(true);
}

void SoundController::SetSoundBank(SoundBank* p)
{
    // Setting the same bank again must do nothing: releasing first could free it before AddRef
    // takes the new reference.
    if (p == pBank) return;
    if (pBank) pBank->Release();
    pBank = p;
    if (pBank) pBank->AddRef();
}

//------------------------------------------------------------------------------
// Channels by id
//------------------------------------------------------------------------------
bool SoundController::PrepareEntry(uint32 iID)
{
    // The id limit is capped by the bank, so this table stays small.
    if (!pBank || iID >= pBank->GetSoundIDLimit()) return false;
    // Fills the gap up to the id with empty entries, so the id can index the table directly. With
    // 2 entries and id 5, four are added and the table holds 6. If Add fails, those already added
    // stay and are harmlessly empty.
    while (aChannels.GetCount() <= iID)
    {
        if (aChannels.Add(ChannelEntry{-1, 0}) < 0) return false;
    }
    return true;
}

// Looking up a channel can also change the table, since a lost one is cleared on the way. The
// bounds check lets callers pass ids that PrepareEntry has never seen.
int32 SoundController::HeldChannel(uint32 iID)
{
    if (iID >= aChannels.GetCount()) return -1;
    ChannelEntry& e = aChannels[iID];
    if (e.iChannel < 0) return -1;
    SNDDevice* pDevice = Device();
    if (!pDevice || pDevice->GetChannelStartSerial(e.iChannel) != e.iStartSerial)
    {
        // Lost: the channel now plays something this controller did not start.
        e.iChannel = -1;
        e.iStartSerial = 0;
        return -1;
    }
    return e.iChannel;
}

// Returns the entry as noted, without comparing serials, so the channel may since have gone to
// another sound. Code that acts on a channel goes through HeldChannel instead.
int32 SoundController::GetChannel(uint32 iID) const
{
    return iID < aChannels.GetCount() ? aChannels[iID].iChannel : -1;
}

// Fills the caller's array and returns it, so the call can stand directly as an argument; the
// array must outlive the use of the pointer. Without an owner the position is that of a default
// Vector3.
const float* SoundController::OwnerPosition(float aPosition[3]) const
{
    // Sounds sit at the owner's global translation.
    const Vector3 v = pOwner ? pOwner->GetTransform().GetTranslation(Transform::kSpaceGlobal) : Vector3();
    aPosition[0] = v.x;
    aPosition[1] = v.y;
    aPosition[2] = v.z;
    return aPosition;
}

// Starts the sound when the id holds no channel, resumes it when its channel is paused, and
// otherwise does nothing. The bank is asked for the sound first, so an id without one never grows
// the table.
void SoundController::PlaySound(uint32 iID, float fVolume, bool bLoop, float fPriority)
{
    SNDSound* pSound = pBank ? pBank->GetSound(iID) : nullptr;
    if (!pSound || !PrepareEntry(iID)) return;
    SNDDevice* pDevice = Device();
    if (!pDevice) return;
    const bool bAttenuation = IsDistanceAttenuationEnabled();
    const int32 iChannel = HeldChannel(iID);
    if (iChannel < 0)
    {
        float aPosition[3];
        // Whether the sound has a position is decided at the start: with attenuation off the
        // device gets a null position and a rolloff of 0.
        const int32 iNew = bAttenuation ? pDevice->PlaySound(pSound, fVolume, bLoop, fPriority,
                                                             OwnerPosition(aPosition), fRolloffFactor,
                                                             fReferenceDistance, 0.0f)
                                        : pDevice->PlaySound(pSound, fVolume, bLoop, fPriority, nullptr, 0.0f,
                                                             1.0f, 0.0f);
        // The serial is read right after the start, as later calls compare against it to tell
        // whether the channel is still ours. A negative channel reads as an empty entry, so the
        // next PlaySound tries again.
        aChannels[iID] = ChannelEntry{iNew, pDevice->GetChannelStartSerial(iNew)};
        return;
    }
    // A sound that still plays is not restarted; a paused one resumes with
    // the new settings.
    if (!pDevice->IsChannelPaused(iChannel)) return;
    // Volume, looping and position are renewed on resuming, but fPriority is not used on this
    // path.
    pDevice->PauseChannel(iChannel, false);
    pDevice->SetSoundChannelVolume(iChannel, fVolume);
    pDevice->SetChannelLooping(iChannel, bLoop);
    // The owner may have moved while the sound was paused.
    if (bAttenuation)
    {
        float aPosition[3];
        OwnerPosition(aPosition);
        pDevice->SetChannelPosition(iChannel, Vector3(aPosition[0], aPosition[1], aPosition[2]));
    }
}

// Ids are checked against the current bank. After a change to a bank with limit 5, a sound the old
// bank started as id 7 is no longer reached here, but Reinit still stops it.
void SoundController::StopSound(uint32 iID)
{
    if (!PrepareEntry(iID)) return;
    const int32 iChannel = HeldChannel(iID);
    if (iChannel < 0) return;
    if (SNDDevice* pDevice = Device()) pDevice->StopChannel(iChannel);
    // Cleared at once, so a PlaySound in the same frame starts the sound anew without waiting for
    // RunOneFrame.
    aChannels[iID] = ChannelEntry{-1, 0};
}

void SoundController::PauseSound(uint32 iID)
{
    if (!PrepareEntry(iID)) return;
    const int32 iChannel = HeldChannel(iID);
    if (iChannel >= 0) Device()->PauseChannel(iChannel, true);
}

// Unlike PlaySound on a paused sound, this leaves volume, looping and position as they were.
void SoundController::ResumeSound(uint32 iID)
{
    if (!PrepareEntry(iID)) return;
    const int32 iChannel = HeldChannel(iID);
    if (iChannel >= 0) Device()->PauseChannel(iChannel, false);
}

// Acts on the held channel only. The value is not kept here, so it has no effect on a later start;
// the same goes for pitch and progress.
void SoundController::SetSoundVolume(uint32 iID, float fVolume)
{
    if (!PrepareEntry(iID)) return;
    const int32 iChannel = HeldChannel(iID);
    if (iChannel >= 0) Device()->SetSoundChannelVolume(iChannel, fVolume);
}

void SoundController::SetSoundPitch(uint32 iID, float fPitch)
{
    if (!PrepareEntry(iID)) return;
    const int32 iChannel = HeldChannel(iID);
    if (iChannel >= 0) Device()->SetChannelPitch(iChannel, fPitch);
}

void SoundController::SetSoundPlaybackProgress(uint32 iID, float fProgress)
{
    if (!PrepareEntry(iID)) return;
    const int32 iChannel = HeldChannel(iID);
    if (iChannel >= 0) Device()->SetChannelPlaybackProgress(iChannel, fProgress);
}

// The queries skip PrepareEntry, so asking about an id never grows the table; an id beyond it
// simply reads as not playing.
bool SoundController::IsSoundPlaying(uint32 iID)
{
    if (!pBank) return false;
    const int32 iChannel = HeldChannel(iID);
    return iChannel >= 0 && Device()->IsChannelPlaying(iChannel);
}

bool SoundController::IsSoundPaused(uint32 iID)
{
    if (!pBank) return false;
    const int32 iChannel = HeldChannel(iID);
    return iChannel >= 0 && Device()->IsChannelPaused(iChannel);
}

// 0 also stands for an id without a channel, so it does not tell a sound at its start from none.
float SoundController::GetSoundPlaybackProgress(uint32 iID)
{
    if (!pBank) return 0.0f;
    const int32 iChannel = HeldChannel(iID);
    return iChannel >= 0 ? Device()->GetChannelPlaybackProgress(iChannel) : 0.0f;
}

// Changes one bit and keeps the others, since Load and Save carry the whole flag word.
void SoundController::EnableDistanceAttenuation(bool b)
{
    if (b)
        iFlags |= kFlagDistanceAttenuation;
    else
        iFlags &= ~(uint32)kFlagDistanceAttenuation;
}

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool SoundController::RunOneFrame(float)
{
    if (!pBank || !pOwner) return true;
    SNDDevice* pDevice = Device();
    for (uint32 i = 0; i < aChannels.GetCount(); i++)
    {
        const int32 iChannel = HeldChannel(i);
        // A finished channel can still match its serial, and PlaySound would then take it as held
        // and not start the sound. The device needs no null test, as HeldChannel is called first.
        if (iChannel >= 0 && !pDevice->IsChannelPlaying(iChannel)) aChannels[i] = ChannelEntry{-1, 0};
    }
    return true;
}

// Moves the playing sounds along with the owner. The position is computed once and shared by all
// channels.
void SoundController::OnObjectUpdate()
{
    if (!IsDistanceAttenuationEnabled()) return;
    SNDDevice* pDevice = Device();
    float aPosition[3];
    OwnerPosition(aPosition);
    for (uint32 i = 0; i < aChannels.GetCount(); i++)
    {
        const int32 iChannel = HeldChannel(i);
        if (iChannel >= 0 && pDevice->IsChannelPlaying(iChannel))
            pDevice->SetChannelPosition(iChannel, Vector3(aPosition[0], aPosition[1], aPosition[2]));
    }
}

// Needs neither bank nor owner, so it also reaches channels left from an earlier bank. Entries are
// emptied even without a device, and the table keeps its size.
void SoundController::Reinit()
{
    SNDDevice* pDevice = Device();
    for (uint32 i = 0; i < aChannels.GetCount(); i++)
    {
        const int32 iChannel = HeldChannel(i);
        if (iChannel >= 0 && pDevice) pDevice->StopChannel(iChannel);
        aChannels[i] = ChannelEntry{-1, 0};
    }
}

//------------------------------------------------------------------------------
// Object file section
//------------------------------------------------------------------------------
bool SoundController::Load(File& oFile, uint32 iObjectFileVersion)
{
    SetSoundBank(nullptr);
    // The section's size word must be there.
    if (oFile.GetCursor() > oFile.GetSize() || oFile.GetSize() - oFile.GetCursor() < 4) return false;
    oFile.BeginReadSection();
    // Summed in 64 bits so that a damaged size cannot wrap: in 32 bits, cursor 100 plus size
    // 0xFFFFFFF0 would give an end of 84.
    const uint64 iSectionEnd = (uint64)oFile.GetCursor() + oFile.GetCurrentSectionSize();
    String sBank;
    oFile.GetSecureString(sBank, kMaxBankNameLength);
    // A name running past the section is damage, not a bank to look for.
    if (oFile.GetCursor() > iSectionEnd) sBank.Empty();
    if (!sBank.IsEmpty())
    {
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        Resource* pResource =
            pFactory ? pFactory->GetResource(Resource::kTypeSoundBank, Kernel::GetInstance()->GetPackName() + sBank)
                     : nullptr;
        if (pResource && pResource->GetType() == Resource::kTypeSoundBank)
            SetSoundBank(static_cast<SoundBank*>(pResource));
        // SetSoundBank took its own reference, so the one from GetResource is dropped whether or
        // not the type fitted.
        if (pResource) pResource->Release();
    }
    // The three values take 4 bytes each. With the section ending at 200, a cursor of 188 still
    // reads them and 189 does not. Version 41 itself has none; whenever they are not read, the
    // current settings stay.
    if (iObjectFileVersion > kAttenuationFileVersion && oFile.GetCursor() + 12 <= iSectionEnd)
    {
        oFile >> iFlags;
        oFile >> fReferenceDistance;
        oFile >> fRolloffFactor;
    }
    oFile.EndReadSection();
    return true;
}

// The order must match Load. Without a bank an empty name is written, which Load takes as no bank.
// The settings are written in every case, so the object file's version must be above
// kAttenuationFileVersion for Load to read them back.
bool SoundController::Save(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << (pBank ? pBank->GetNameForSave() : String());
    oFile << iFlags;
    oFile << fReferenceDistance;
    oFile << fRolloffFactor;
    oFile.EndWriteSection();
    return true;
}

bool SoundController::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                bool bModifiedOnly, bool bPassOn)
{
    return Resource::AddReferenceAndItsOwn(pBank, Resource::kTypeSoundBank, eFilter, aReferences, bModifiedOnly,
                                           bPassOn);
}

} // namespace EngineCore
} // namespace Torvane
