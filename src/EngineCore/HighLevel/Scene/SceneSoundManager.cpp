//------------------------------------------------------------------------------
// Scene music: the list, the fade between musics, the volume ramp and the
// sound section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Keeps a counted list of musics and fades the sound device from one to the next.
// SetNextMusicAdditional takes the request: it sets pCurrentMusic and the fade times and, where
// the device mixes two streams, starts a silent channel. RunOneFrame then moves fVolume, applies
// it to the channels and, once the fade is over, makes the current music the playing one. The
// list, pPlayingMusic and pCurrentMusic hold separate references, so a music can leave the list
// while it still plays. Load and Save deal with the list alone, not with what plays.
const uint8 kSectionVersion = 1;
// Tolerance for comparing volumes, and the bound under which a ramp time, a fade duration or a
// music length counts as zero and is not divided by.
const float kNearZero = 0.000001f;
// At construction the volume ramps from silence to full over half a second.
const float kStartVolume = 0.0f;
const float kStartTargetVolume = 1.0f;
const float kStartVolumeRampTime = 0.5f;
const float kStartFadeDuration = 0.5f;

SNDDevice* Device()
{
    return Kernel::GetInstance()->GetSNDDevice();
}
} // namespace

SceneSoundManager::SceneSoundManager()
    : pScene(nullptr), pPlayingMusic(nullptr), iPlayingChannel(-1), pCurrentMusic(nullptr), iIncomingChannel(-1)
{
    // Both music pointers must be null before this call, because ResetPlayback releases whatever
    // they hold.
    ResetPlayback();
}

SceneSoundManager::~SceneSoundManager()
{
    RemoveAllReferencedMusics();
}

void SceneSoundManager::ReleaseMusic(SNDMusic*& pMusic)
{
    if (pMusic) pMusic->Release();
    pMusic = nullptr;
}

void SceneSoundManager::ResetPlayback()
{
    ReleaseMusic(pPlayingMusic);
    ReleaseMusic(pCurrentMusic);
    iPlayingChannel = -1;
    iIncomingChannel = -1;
    fFadeDuration = kStartFadeDuration;
    fFadeElapsed = 0.0f;
    fVolume = kStartVolume;
    fTargetVolume = kStartTargetVolume;
    fVolumeRampTime = kStartVolumeRampTime;
}

//------------------------------------------------------------------------------
// The list
//------------------------------------------------------------------------------
void SceneSoundManager::AddReferencedMusic(SNDMusic* pMusic)
{
    if (!pMusic || aMusics.Contains(pMusic)) return;
    // The reference is taken only when Add reports a slot; on a negative result the music's count
    // stays as it was.
    if (aMusics.Add(pMusic) >= 0) pMusic->AddRef();
}

void SceneSoundManager::RemoveReferencedMusicAt(uint32 iIndex)
{
    if (iIndex >= aMusics.GetCount() || !aMusics[iIndex]) return;
    // Releases through the slot, so this has to come before RemoveAt, after which the index no
    // longer stands for this music.
    aMusics[iIndex]->Release();
    aMusics.RemoveAt(iIndex);
}

void SceneSoundManager::RemoveReferencedMusic(SNDMusic* pMusic)
{
    uint32 iIndex = 0;
    if (pMusic && aMusics.Search(pMusic, iIndex)) RemoveReferencedMusicAt(iIndex);
}

void SceneSoundManager::RemoveAllReferencedMusics()
{
    ReleaseMusic(pPlayingMusic);
    ReleaseMusic(pCurrentMusic);
    for (uint32 i = 0; i < aMusics.GetCount(); i++)
    {
        if (aMusics[i]) aMusics[i]->Release();
    }
    aMusics.RemoveAll(true);
}

SNDMusic* SceneSoundManager::GetReferencedMusicAt(uint32 iIndex) const
{
    return iIndex < aMusics.GetCount() ? aMusics[iIndex] : nullptr;
}

void SceneSoundManager::Copy(const SceneSoundManager& oOther)
{
    // Copying from itself would empty the list before it is read.
    if (&oOther == this) return;
    RemoveAllReferencedMusics();
    for (uint32 i = 0; i < oOther.aMusics.GetCount(); i++) AddReferencedMusic(oOther.aMusics[i]);
}

void SceneSoundManager::Reinit()
{
    ResetPlayback();
}

//------------------------------------------------------------------------------
// Playback
//------------------------------------------------------------------------------
void SceneSoundManager::SetNextMusic(int32 iIndex, float fFade, float fStartValue)
{
    SetNextMusicAdditional(iIndex >= 0 ? GetReferencedMusicAt((uint32)iIndex) : nullptr, fFade, fStartValue);
}

void SceneSoundManager::SetNextMusicAdditional(SNDMusic* pMusic, float fFade, float fStartValue)
{
    // Null against null returns here too, so asking for silence twice does not restart the
    // fade-out.
    if (pMusic == pCurrentMusic) return;
    SNDDevice* pDevice = Device();
    // A music that was fading in gives way to the new one.
    if (iIncomingChannel != -1 && iIncomingChannel != iPlayingChannel && pDevice)
        pDevice->StopChannel(iIncomingChannel);
    ReleaseMusic(pCurrentMusic);
    // A fade that is no number would never end, leaving the scene silent.
    fFadeDuration = fFade > 0.0f ? fFade : 0.0f;
    // With a duration of 0 the next RunOneFrame finds 0 >= 0 and changes over without a fade step.
    fFadeElapsed = 0.0f;
    iIncomingChannel = -1;
    if (!pMusic) return;
    pCurrentMusic = pMusic;
    pCurrentMusic->AddRef();
    // A device that mixes two music streams starts the new one silent, to
    // fade in while the old one fades out; with one stream the new music
    // waits for the end of the fade.
    if (pDevice && pDevice->GetCaps().iMaxMusicStreams >= 2)
        iIncomingChannel = pDevice->PlayMusic(pMusic, 0.0f, true, 1.0f, fStartValue);
}

float SceneSoundManager::GetCurrentMusicLength() const
{
    return pCurrentMusic ? pCurrentMusic->GetLength() : 0.0f;
}

float SceneSoundManager::GetCurrentMusicPlaybackProgress() const
{
    SNDDevice* pDevice = Device();
    if (!pDevice) return 0.0f;
    float fProgress = 0.0f;
    switch (pDevice->GetDriver())
    {
    case SNDDevice::kDriverOpenAL:
    case SNDDevice::kDriverPS3:
    case SNDDevice::kDriverXAudio2:
    {
        // The incoming channel comes first because it carries the current music during a fade;
        // when the fade ends, that channel becomes iPlayingChannel.
        const int32 iChannel = iIncomingChannel != -1 ? iIncomingChannel : iPlayingChannel;
        if (iChannel != -1) fProgress = pDevice->GetChannelPlaybackProgress(iChannel);
        break;
    }
    default:
        if (pCurrentMusic)
        {
            const float fLength = pCurrentMusic->GetLength();
            if (std::fabs(fLength) >= kNearZero) fProgress = pCurrentMusic->GetCursor() / fLength;
        }
        break;
    }
    return Math::Clamp(fProgress, 0.0f, 1.0f);
}

void SceneSoundManager::SetMusicVolume(float fTarget, float fRampTime)
{
    // Only sets the goal. RunOneFrame moves fVolume from wherever it stands, so a call in the
    // middle of a ramp goes on from the volume reached.
    fTargetVolume = fTarget;
    fVolumeRampTime = fRampTime;
}

void SceneSoundManager::SetMusicPaused(bool bPaused, float)
{
    SNDDevice* pDevice = Device();
    if (iPlayingChannel != -1 && pDevice) pDevice->PauseChannel(iPlayingChannel, bPaused);
}

void SceneSoundManager::RunOneFrame(float fElapsed)
{
    if (std::fabs(fVolume - fTargetVolume) >= kNearZero)
    {
        if (fVolumeRampTime <= kNearZero)
            fVolume = fTargetVolume;
        else
        {
            // Divides the way left by the time left, which gives equal steps. From 0 to 1 in 0.5 s
            // with frames of 0.1 s, 0.1 * 1 / 0.5 adds 0.2, then 0.1 * 0.8 / 0.4 adds 0.2 again. A
            // frame longer than the time left can pass the target; the time is then 0 and the next
            // frame sets the target itself.
            fVolume = Math::Clamp(fVolume + fElapsed * (fTargetVolume - fVolume) / fVolumeRampTime, 0.0f, 1.0f);
            fVolumeRampTime = std::max(fVolumeRampTime - fElapsed, 0.0f);
        }
    }

    SNDDevice* pDevice = Device();
    if (pPlayingMusic == pCurrentMusic)
    {
        if (iPlayingChannel != -1 && pDevice) pDevice->SetMusicChannelVolume(iPlayingChannel, fVolume);
        return;
    }

    if (fFadeElapsed >= fFadeDuration)
    {
        // The fade is over: the current music becomes the playing one.
        if (iPlayingChannel != -1 && pDevice) pDevice->StopChannel(iPlayingChannel);
        if (pCurrentMusic)
        {
            // pPlayingMusic is about to point to the same music, and each of the two pointers
            // needs a reference of its own.
            pCurrentMusic->AddRef();
            // No channel was started ahead, so the music starts now, at the present volume and
            // after the old channel has been stopped.
            if (iIncomingChannel == -1 && pDevice)
                iIncomingChannel = pDevice->PlayMusic(pCurrentMusic, fVolume, true, 1.0f, 0.0f);
        }
        ReleaseMusic(pPlayingMusic);
        iPlayingChannel = iIncomingChannel;
        pPlayingMusic = pCurrentMusic;
        iIncomingChannel = -1;
        fFadeDuration = 0.0f;
        fFadeElapsed = 0.0f;
    }
    else
    {
        // The part of the fade that is done. At 0.5 s of a 2 s fade f is 0.25: the playing channel
        // gets 0.75 of fVolume and the incoming one 0.25, so a volume ramp acts on both.
        const float f = std::fabs(fFadeDuration) < kNearZero ? 0.0f : fFadeElapsed / fFadeDuration;
        if (pDevice)
        {
            if (iPlayingChannel != -1) pDevice->SetMusicChannelVolume(iPlayingChannel, (1.0f - f) * fVolume);
            if (iIncomingChannel != -1) pDevice->SetMusicChannelVolume(iIncomingChannel, f * fVolume);
        }
    }
    // Added after the step, so the first frame of a fade runs with f at 0. What the last frame
    // adds has no effect, as the next request starts again from 0.
    fFadeElapsed += fElapsed;
}

//------------------------------------------------------------------------------
// What the scene refers to
//------------------------------------------------------------------------------
bool SceneSoundManager::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                                  bool bModifiedOnly)
{
    bool bAdded = false;
    for (uint32 i = 0; i < aMusics.GetCount(); i++)
    {
        if (Resource::AddReferenceAndItsOwn(aMusics[i], Resource::kTypeMusic, eFilter, aReferences, bModifiedOnly,
                                            false))
            bAdded = true;
    }
    return bAdded;
}

//------------------------------------------------------------------------------
// The sound section
//------------------------------------------------------------------------------
bool SceneSoundManager::Load(File& oFile)
{
    // A section too short for the version or the count is accepted and leaves the list as it
    // stands.
    if (oFile.GetCurrentSectionBytesLeft() < 1) return true;
    uint8 iVersion = 0;
    oFile >> iVersion;
    if (oFile.GetCurrentSectionBytesLeft() < 4) return true;
    uint32 iCount = 0;
    oFile >> iCount;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    const String& sPack = Kernel::GetInstance()->GetPackName();
    // Each name takes at least its length.
    const uint32 iFits = oFile.GetCurrentSectionBytesLeft() / 4;
    if (iCount > iFits)
        Log::WarningF(Log::kCategoryLoadSave, "The scene's music list holds %u names, not %u", iFits, iCount);
    // Bounded by both numbers: with 10 bytes left iFits is 2, so a count of 1000 still gives at
    // most 2 rounds.
    for (uint32 i = 0; i < iCount && i < iFits; i++)
    {
        // The length is read ahead and the cursor put back, so that GetSecureString starts at the
        // length again, and only when the bytes left can hold the name.
        const uint32 iStart = oFile.GetCursor();
        uint32 iLength = 0;
        oFile >> iLength;
        const uint32 iLeft = oFile.GetCurrentSectionBytesLeft();
        oFile.SetCursor(iStart);
        if (iLength > iLeft)
        {
            Log::Warning(Log::kCategoryLoadSave, "The scene's music list ends inside a name");
            break;
        }
        String sName;
        oFile.GetSecureString(sName, File::kNoStringLimit);
        // Save writes an empty name for a null slot. It has been read by now, so the next round
        // starts at the next name.
        if (sName.IsEmpty() || !pFactory) continue;
        Resource* p = pFactory->GetResource(Resource::kTypeMusic, sPack + sName);
        if (!p) continue;
        AddReferencedMusic(static_cast<SNDMusic*>(p));
        // Gives back the reference that came with GetResource; the list took its own, or already
        // had the music.
        p->Release();
    }
    return true;
}

bool SceneSoundManager::Save(File& oFile) const
{
    oFile << kSectionVersion << aMusics.GetCount();
    // A null slot still writes an entry, which keeps the number of names equal to the count
    // written before them.
    for (uint32 i = 0; i < aMusics.GetCount(); i++)
        oFile << (aMusics[i] ? aMusics[i]->GetNameForSave() : String());
    return true;
}

} // namespace EngineCore
} // namespace Torvane
