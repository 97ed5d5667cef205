//------------------------------------------------------------------------------
// Sound device facade: the checks every entry makes, then the dispatch on the
// driver. Drivers without a body on this platform take the neutral answer of
// each switch's default; OpenSL's empty back end is the one that differs
// (its Init and Shutdown answer true and it keeps the master volume).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
float Clamp01(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

const SNDDevice::PCMSampleDriver* pPCMSampleDriver = nullptr;
} // namespace

//------------------------------------------------------------------------------
// Lifecycle and driver
//------------------------------------------------------------------------------
SNDDevice::SNDDevice()
    : iDriver(kDriverSDL), bInitialized(false), bSuspended(false), bMuted(false), bRecording(false),
      fMasterVolume(0.5f), fMusicsVolume(1.0f), fSoundsVolume(1.0f), iLastStartSerial(0), iAudioCaptureFrequency(11025),
      fAudioCaptureActivityLevel(0.0f), iAudioCaptureSpectrumLevelCount(kMaxSpectrumLevels), pRecordStream(nullptr),
      pSpectrumAnalyzer(nullptr), pSpectrumSampleIter(nullptr), fRecordingQuality(0.1f)
{
    memset(&oCaps, 0, sizeof(oCaps));
    memset(aAudioCaptureSpectrumLevels, 0, sizeof(aAudioCaptureSpectrumLevels));
    memset(aChannelStartSerials, 0, sizeof(aChannelStartSerials));
}

SNDDevice::~SNDDevice()
{
    if (bInitialized) Shutdown();
    // The converter's last pass still calls back into the device.
    oConverterThread.Halt();
}

bool SNDDevice::SetDriver(uint32 iNewDriver)
{
    if (bInitialized) return false;
    iDriver = iNewDriver;
    return true;
}

bool SNDDevice::Init()
{
    bool bOk = false;
    switch (iDriver)
    {
    case kDriverSDL: bOk = SDL_Init(); break;
    case kDriverOpenSL: bOk = true; break;
    default: break;
    }
    bInitialized = bOk;
    return bOk;
}

bool SNDDevice::Shutdown()
{
    if (!bInitialized) return true;
    EnableAudioCaptureSpectrumAnalyzer(false);
    EnableAudioCapture(false);
    if (iDriver == kDriverSDL) SDL_Shutdown();
    DestroyRecordStream();
    bInitialized = false;
    bSuspended = false;
    bMuted = false;
    return true;
}

void SNDDevice::Suspend(bool bSuspend)
{
    if (!bInitialized || !oCaps.bCanSuspend || bSuspend == bSuspended) return;
    // Only OpenAL and External have a suspend hook, and neither is built here.
    bSuspended = bSuspend;
    Log::Message(Log::kCategorySound, bSuspend ? "Audio device suspended" : "Audio device resumed");
}

void SNDDevice::Reset()
{
    StopRecording();
    StopAllChannels();
    EnableAudioCapture(false);
}

//------------------------------------------------------------------------------
// Volumes
//------------------------------------------------------------------------------
void SNDDevice::SetMasterVolume(float f)
{
    if (!IsActive()) return;
    fMasterVolume = Clamp01(f);
    // SDL_mixer has no master volume; the value is only kept.
}

void SNDDevice::SetSoundsVolume(float f)
{
    if (bInitialized) fSoundsVolume = Clamp01(f);
}

void SNDDevice::SetMusicsVolume(float f)
{
    if (bInitialized) fMusicsVolume = Clamp01(f);
}

void SNDDevice::SetAllChannelsVolume(float)
{
    // No driver built here sets every channel at once.
}

void SNDDevice::Mute(bool bMute)
{
    if (!IsActive()) return;
    bMuted = bMute;
    if (iDriver == kDriverSDL) SDL_Mute(bMute);
}

//------------------------------------------------------------------------------
// Playback
//------------------------------------------------------------------------------
void SNDDevice::NoteChannelStart(int32 iChannel)
{
    if (iChannel < 0 || iChannel >= kMaxChannels) return;
    // 0 stays "never started", also after the counter wraps.
    if (++iLastStartSerial == 0) ++iLastStartSerial;
    aChannelStartSerials[iChannel] = iLastStartSerial;
}

uint32 SNDDevice::GetChannelStartSerial(int32 iChannel) const
{
    return (iChannel >= 0 && iChannel < kMaxChannels) ? aChannelStartSerials[iChannel] : 0;
}

int32 SNDDevice::PlaySound(SNDSound* pSound, float fVolume, bool bLoop, float /*fPriority*/,
                           const float* /*pPosition*/, float /*fRolloffFactor*/, float /*fReferenceDistance*/,
                           float /*fExtra*/)
{
    if (!bInitialized || !pSound || bSuspended) return -1;
    // A sound still decoding on its thread blocks the caller until it is done.
    while (pSound->IsLoading() && !pSound->FinishLoading()) usleep(1000);
    const float fGain = fVolume * fSoundsVolume;
    int32 iChannel = -1;
    // Only OpenAL positions sounds; every driver built here takes none.
    if (iDriver == kDriverSDL) iChannel = SDL_PlaySound(pSound, fGain, bLoop);
    if (iChannel >= 0) NoteChannelStart(iChannel);
    return iChannel;
}

int32 SNDDevice::PlayMusic(SNDMusic* pMusic, float fVolume, bool bLoop, float, float)
{
    if (!IsActive() || !pMusic) return -1;
    int32 iChannel = -1;
    if (iDriver == kDriverSDL) iChannel = SDL_PlayMusic(pMusic, fVolume * fMusicsVolume, bLoop);
    if (iChannel >= 0) NoteChannelStart(iChannel);
    return iChannel;
}

bool SNDDevice::StopChannel(int32 iChannel)
{
    if (!IsActiveChannel(iChannel)) return false;
    return iDriver == kDriverSDL && SDL_StopChannel(iChannel);
}

bool SNDDevice::StopAllChannels()
{
    if (!IsActive()) return false;
    return iDriver == kDriverSDL && SDL_StopAllChannels();
}

bool SNDDevice::PauseChannel(int32 iChannel, bool bPause)
{
    if (!IsActiveChannel(iChannel)) return false;
    return iDriver == kDriverSDL && SDL_PauseChannel(iChannel, bPause);
}

bool SNDDevice::PauseAllChannels(bool bPause)
{
    if (!IsActive()) return false;
    return iDriver == kDriverSDL && SDL_PauseAllChannels(bPause);
}

bool SNDDevice::IsChannelPlaying(int32 iChannel)
{
    if (!IsActiveChannel(iChannel)) return false;
    return iDriver == kDriverSDL && SDL_IsChannelPlaying(iChannel);
}

bool SNDDevice::IsChannelPaused(int32 iChannel)
{
    if (!IsActiveChannel(iChannel)) return false;
    return iDriver == kDriverSDL && SDL_IsChannelPaused(iChannel);
}

float SNDDevice::GetChannelPlaybackProgress(int32 iChannel)
{
    if (!IsActiveChannel(iChannel) || iDriver != kDriverSDL) return 0.0f;
    return SDL_GetChannelPlaybackProgress(iChannel);
}

// Progress, looping and pitch are chosen only at the start with SDL_mixer.
void SNDDevice::SetChannelPlaybackProgress(int32, float) {}
void SNDDevice::SetChannelLooping(int32, bool) {}
void SNDDevice::SetChannelPitch(int32, float) {}

void SNDDevice::SetSoundChannelVolume(int32 iChannel, float fVolume)
{
    if (IsActiveChannel(iChannel) && iDriver == kDriverSDL) SDL_SetChannelVolume(iChannel, fVolume * fSoundsVolume);
}

void SNDDevice::SetMusicChannelVolume(int32 iChannel, float fVolume)
{
    if (IsActiveChannel(iChannel) && iDriver == kDriverSDL) SDL_SetChannelVolume(iChannel, fVolume * fMusicsVolume);
}

//------------------------------------------------------------------------------
// Samples and streams
//------------------------------------------------------------------------------
void SNDDevice::SetPCMSampleDriver(const PCMSampleDriver* pDriver)
{
    pPCMSampleDriver = pDriver;
}

bool SNDDevice::DecodesOGG() const
{
    return oCaps.bDecodesOGG && !pPCMSampleDriver;
}

bool SNDDevice::CanPlayChannels(uint32 iChannels) const
{
    if (pPCMSampleDriver) return iChannels > 0;
    return iDriver == kDriverSDL && SDL_CanPlayChannels(iChannels);
}

bool SNDDevice::SampleLoad(Handle& hSample, const void* pData, uint32 iSize, bool bRawPCM, uint32 iChannels,
                           uint32 iFrequency)
{
    if (!IsActive()) return false;
    if (bRawPCM && pPCMSampleDriver && pPCMSampleDriver->pLoad)
    {
        hSample = 0;
        return pPCMSampleDriver->pLoad(hSample, pData, iSize, iChannels, iFrequency, pPCMSampleDriver->pUser);
    }
    return iDriver == kDriverSDL && SDL_SampleLoad(hSample, pData, iSize, bRawPCM);
}

// Frees whatever the state: a sound may outlive the device's output.
void SNDDevice::SampleFree(Handle hSample)
{
    if (!hSample) return;
    if (pPCMSampleDriver)
    {
        if (pPCMSampleDriver->pFree) pPCMSampleDriver->pFree(hSample, pPCMSampleDriver->pUser);
        return;
    }
    SDL_SampleFree(hSample);
}

float SNDDevice::SampleGetLength(Handle)
{
    // SDL_mixer does not tell; the sound reads its length from its header.
    return 0.0f;
}

bool SNDDevice::StreamOpen(Handle& hStream, const void* pData, uint32 iSize)
{
    if (!IsActive()) return false;
    return iDriver == kDriverSDL && SDL_StreamOpen(hStream, pData, iSize);
}

void SNDDevice::StreamClose(Handle hStream)
{
    if (hStream) SDL_StreamClose(hStream);
}

float SNDDevice::StreamGetLength(Handle)
{
    return 0.0f;
}

float SNDDevice::StreamGetCursor(Handle)
{
    return 0.0f;
}

//------------------------------------------------------------------------------
// Movie audio: only OpenAL and AX take it (under the device lock, which their
// threads share); neither is built here, so movies play silent.
//------------------------------------------------------------------------------
bool SNDDevice::RegisterMovie(MOVMovie*)
{
    return false;
}

void SNDDevice::UnregisterMovie(MOVMovie*) {}

float SNDDevice::GetMovieQueuedTime(MOVMovie*)
{
    return 0.0f;
}

//------------------------------------------------------------------------------
// Spatial sound and listener
//------------------------------------------------------------------------------
void SNDDevice::SetChannelPosition(int32, const Vector3&) {}
void SNDDevice::SetChannelRolloffFactor(int32, float) {}
void SNDDevice::SetReverbPropertiesByPreset(ReverbPreset) {}

void SNDDevice::Update(const Vector3&, const Vector3&, const Vector3&)
{
    if (!IsActive()) return;
    oDeviceLock.Lock();
    if (iDriver == kDriverSDL) SDL_Update();
    oDeviceLock.Unlock();
}

} // namespace EngineCore
} // namespace Torvane
