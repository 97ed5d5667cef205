//------------------------------------------------------------------------------
// SDL_mixer back end (driver 6): 44100 Hz, signed 16-bit, mono, 1024-sample
// chunks, 32 mixing channels of which channel 0 is kept for the music.
//
// Beside SDL_mixer it keeps one record per channel so that the device can
// answer playback progress, which SDL_mixer cannot. Channel numbers outside
// the table are answered neutrally: SDL_mixer never hands them out, but
// callers pass what they stored.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "Platform/PDL.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const int kFrequency = 44100;
const Uint16 kFormat = 0x8010; // AUDIO_S16LSB
const int kOutputChannels = 1;
const int kChunkSamples = 1024;

struct ChannelRecord
{
    uint8 iActive;
    uint8 iPaused;
    uint8 iLooping;
    uint8 iReserved;
    float fLength;
    float fElapsed;
    float fVolume;
};

// A music and the read stream it plays from: SDL_mixer does not close that
// stream, and it must stay open as long as the music exists.
struct MusicStream
{
    Mix_Music* pMusic;
    SDL_RWops* pSource;
};

struct BackEnd
{
    ChannelRecord aChannels[SNDDevice::kMaxChannels];
    // Channels that the game's pause (mute) paused, to resume them and only
    // them afterwards.
    bool aPausedByMute[SNDDevice::kMaxChannels];
    Timer oClock;
    SNDDevice::ClockFunction pClockFunction = nullptr;
    void* pClockUserData = nullptr;
};

BackEnd& State()
{
    static BackEnd oState;
    return oState;
}

bool IsTableChannel(int32 iChannel)
{
    return iChannel >= 0 && iChannel < SNDDevice::kMaxChannels;
}

// SDL_mixer reads a negative volume as a question and leaves the channel at
// its previous volume: below 0 (and NaN) is silence, above 1 full volume.
int ToMixerVolume(float fGain)
{
    if (!(fGain > 0.0f)) return 0;
    return fGain >= 1.0f ? 128 : (int)(fGain * 128.0f);
}

// Seconds since the previous step.
float StepClock()
{
    BackEnd& o = State();
    if (o.pClockFunction) return o.pClockFunction(o.pClockUserData);
    o.oClock.Update();
    const float fSeconds = o.oClock.GetElapsed();
    o.oClock.Reset();
    return fSeconds;
}

void RestartClock()
{
    BackEnd& o = State();
    if (!o.pClockFunction) o.oClock.Reset();
}

// Under a clock of its own (tests, replays) a sound's channel plays until its
// record has run the sound's length by that clock, and a new sound takes the
// first channel whose record is over: the mixer's thread, which a loaded
// machine slows and a fast one hurries, then decides neither.
bool OwnClock()
{
    return State().pClockFunction != nullptr;
}

bool RecordPlaying(int32 iChannel)
{
    const ChannelRecord& r = State().aChannels[iChannel];
    return r.iActive && (r.iLooping || r.fElapsed < r.fLength);
}

// The sound channel a new sound takes under the device's own clock; -1 when
// every one still plays.
int FirstChannelOver()
{
    for (int32 i = 0; i < SNDDevice::kMaxChannels; i++)
    {
        if (i != SNDDevice::kMusicChannel && !RecordPlaying(i)) return i;
    }
    return -1;
}

void StartRecord(int32 iChannel, float fGain, bool bLoop, float fLength)
{
    ChannelRecord& r = State().aChannels[iChannel];
    r.iLooping = bLoop ? 1 : 0;
    r.iReserved = 0;
    r.iPaused = 0;
    r.iActive = 1;
    r.fElapsed = 0.0f;
    r.fVolume = fGain;
    r.fLength = fLength;
    State().aPausedByMute[iChannel] = false;
}
} // namespace

void SNDDevice::SetClockFunction(ClockFunction pFunction, void* pUserData)
{
    BackEnd& o = State();
    o.pClockFunction = pFunction;
    o.pClockUserData = pUserData;
    o.oClock.Reset();
}

//------------------------------------------------------------------------------
// Lifecycle
//------------------------------------------------------------------------------
bool SNDDevice::SDL_Init()
{
    if (bInitialized) return true;
    // SDL keeps its last error whatever set it (a joystick, say); some failed
    // opens set none, and the log would name another's.
    SDL_ClearError();
    if (Mix_OpenAudio(kFrequency, kFormat, kOutputChannels, kChunkSamples) < 0)
    {
        const char* pReason = SDL_GetError();
        // The program then runs silent; the log says why.
        Log::WarningF(Log::kCategorySound, "SND Driver : SDL_mixer cannot open the audio output (%s)",
                      pReason && *pReason ? pReason : "no reason given");
        // SDL counts its audio as started even when no driver was found, and
        // a later open would not look for one again.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    BackEnd& o = State();
    memset(o.aChannels, 0, sizeof(o.aChannels));
    memset(o.aPausedByMute, 0, sizeof(o.aPausedByMute));
    RestartClock();
    const int iChannels = Mix_AllocateChannels(kMaxChannels);
    memset(&oCaps, 0, sizeof(oCaps));
    oCaps.iMaxChannels = (uint32)iChannels;
    oCaps.iMaxChannels2 = (uint32)iChannels;
    oCaps.iMaxMusicStreams = 1;
    oCaps.bHasAudioCapture = false;
    oCaps.bDecodesOGG = true;
    // Channel 0 carries the music's record: no sound may land on it.
    Mix_ReserveChannels(1);
    Log::Message(Log::kCategoryNone, "--------------------------------------------");
    Log::Message(Log::kCategoryNone, "SND Driver : SDL_mixer");
    Log::MessageF(Log::kCategoryNone, "SND Max Channels : %d", (int)oCaps.iMaxChannels);
    Log::Message(Log::kCategoryNone, "--------------------------------------------");
    bInitialized = true;
    return true;
}

bool SNDDevice::SDL_Shutdown()
{
    if (bInitialized)
    {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        Mix_CloseAudio();
        bInitialized = false;
    }
    return true;
}

//------------------------------------------------------------------------------
// Samples and streams
//------------------------------------------------------------------------------
// SDL converts 1, 2, 4, 6 and 8 channels down to its mono output; any other
// count it passes through unconverted, as noise several times too long.
bool SNDDevice::SDL_CanPlayChannels(uint32 iChannels)
{
    return iChannels == 1 || iChannels == 2 || iChannels == 4 || iChannels == 6 || iChannels == 8;
}

bool SNDDevice::SDL_SampleLoad(Handle& hSample, const void* pData, uint32 iSize, bool bRawPCM)
{
    hSample = 0;
    if (!pData || iSize == 0 || bRawPCM) return false;
    SDL_RWops* pSource = SDL_RWFromConstMem(pData, (int)iSize);
    if (!pSource) return false;
    Mix_Chunk* pChunk = Mix_LoadWAV_RW(pSource, 1);
    if (!pChunk) return false;
    hSample = reinterpret_cast<Handle>(pChunk);
    return true;
}

void SNDDevice::SDL_SampleFree(Handle hSample)
{
    if (hSample) Mix_FreeChunk(reinterpret_cast<Mix_Chunk*>(hSample));
}

bool SNDDevice::SDL_StreamOpen(Handle& hStream, const void* pData, uint32 iSize)
{
    if (!pData || iSize == 0) return false;
    MusicStream* pStream = nullptr;
    if (!QEL_ALLOC(pStream, true, 20) || !pStream) return false;
    pStream->pSource = SDL_RWFromConstMem(pData, (int)iSize);
    pStream->pMusic = pStream->pSource ? Mix_LoadMUS_RW(pStream->pSource) : nullptr;
    if (!pStream->pMusic)
    {
        if (pStream->pSource) SDL_FreeRW(pStream->pSource);
        Memory::Free(pStream);
        return false;
    }
    hStream = reinterpret_cast<Handle>(pStream);
    return true;
}

void SNDDevice::SDL_StreamClose(Handle hStream)
{
    MusicStream* pStream = reinterpret_cast<MusicStream*>(hStream);
    if (!pStream) return;
    Mix_FreeMusic(pStream->pMusic);
    SDL_FreeRW(pStream->pSource);
    Memory::Free(pStream);
}

//------------------------------------------------------------------------------
// Playback
//------------------------------------------------------------------------------
int32 SNDDevice::SDL_PlaySound(SNDSound* pSound, float fGain, bool bLoop)
{
    if (!pSound || !pSound->GetSampleHandle()) return -1;
    Mix_Chunk* pChunk = reinterpret_cast<Mix_Chunk*>(pSound->GetSampleHandle());
    int iChannel = -1;
    if (OwnClock() && pSound->GetLength() > 0.0f)
    {
        const int iFree = FirstChannelOver();
        if (iFree >= 0) iChannel = Mix_PlayChannelTimed(iFree, pChunk, bLoop ? -1 : 0, -1);
    }
    else
    {
        iChannel = Mix_PlayChannelTimed(-1, pChunk, bLoop ? -1 : 0, -1);
    }
    if (iChannel < 0) return -1;
    if (!IsTableChannel(iChannel))
    {
        // Only 32 channels exist; a channel beyond the table cannot be tracked.
        Mix_HaltChannel(iChannel);
        return -1;
    }
    StartRecord(iChannel, fGain, bLoop, pSound->GetLength());
    Mix_Volume(iChannel, ToMixerVolume(fGain));
    return iChannel;
}

int32 SNDDevice::SDL_PlayMusic(SNDMusic* pMusic, float fGain, bool bLoop)
{
    if (!pMusic || !pMusic->GetStreamHandle()) return -1;
    MusicStream* pStream = reinterpret_cast<MusicStream*>(pMusic->GetStreamHandle());
    // The gain counts from the first sample, not from the next volume call.
    Mix_VolumeMusic(ToMixerVolume(fGain));
    if (Mix_PlayMusic(pStream->pMusic, bLoop ? -1 : 0) < 0) return -1;
    PDL_NotifyMusicPlaying(true);
    StartRecord(kMusicChannel, fGain, bLoop, pMusic->GetLength());
    return kMusicChannel;
}

void SNDDevice::SDL_SetChannelVolume(int32 iChannel, float fGain)
{
    if (!IsTableChannel(iChannel)) return;
    if (iChannel == kMusicChannel)
        Mix_VolumeMusic(ToMixerVolume(fGain));
    else
        Mix_Volume(iChannel, ToMixerVolume(fGain));
    State().aChannels[iChannel].fVolume = fGain;
}

bool SNDDevice::SDL_StopChannel(int32 iChannel)
{
    if (!IsTableChannel(iChannel)) return false;
    if (iChannel == kMusicChannel)
    {
        Mix_HaltMusic();
        PDL_NotifyMusicPlaying(false);
    }
    else
    {
        Mix_HaltChannel(iChannel);
    }
    State().aChannels[iChannel].iActive = 0;
    State().aPausedByMute[iChannel] = false;
    return true;
}

bool SNDDevice::SDL_StopAllChannels()
{
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    PDL_NotifyMusicPlaying(false);
    BackEnd& o = State();
    for (int32 i = 0; i < kMaxChannels; i++)
    {
        o.aChannels[i].iActive = 0;
        o.aPausedByMute[i] = false;
    }
    return true;
}

bool SNDDevice::SDL_PauseChannel(int32 iChannel, bool bPause)
{
    if (!IsTableChannel(iChannel)) return false;
    if (iChannel == kMusicChannel)
    {
        if (bPause)
            Mix_PauseMusic();
        else
            Mix_ResumeMusic();
    }
    else if (bPause)
    {
        Mix_Pause(iChannel);
    }
    else
    {
        Mix_Resume(iChannel);
    }
    State().aChannels[iChannel].iPaused = bPause ? 1 : 0;
    State().aPausedByMute[iChannel] = false;
    return true;
}

bool SNDDevice::SDL_PauseAllChannels(bool bPause)
{
    if (bPause)
    {
        Mix_Pause(-1);
        Mix_PauseMusic();
    }
    else
    {
        Mix_Resume(-1);
        Mix_ResumeMusic();
    }
    BackEnd& o = State();
    for (int32 i = 0; i < kMaxChannels; i++)
    {
        o.aChannels[i].iPaused = bPause ? 1 : 0;
        o.aPausedByMute[i] = false;
    }
    return true;
}

bool SNDDevice::SDL_IsChannelPlaying(int32 iChannel)
{
    if (!IsTableChannel(iChannel)) return false;
    if (iChannel == kMusicChannel) return Mix_PlayingMusic() > 0;
    const ChannelRecord& r = State().aChannels[iChannel];
    if (OwnClock() && r.iActive && r.fLength > 0.0f) return RecordPlaying(iChannel);
    return Mix_Playing(iChannel) > 0;
}

bool SNDDevice::SDL_IsChannelPaused(int32 iChannel)
{
    if (!IsTableChannel(iChannel)) return false;
    return iChannel == kMusicChannel ? Mix_PausedMusic() > 0 : Mix_Paused(iChannel) > 0;
}

float SNDDevice::SDL_GetChannelPlaybackProgress(int32 iChannel)
{
    if (!IsTableChannel(iChannel)) return 0.0f;
    const ChannelRecord& r = State().aChannels[iChannel];
    if (fabsf(r.fLength) < 0.000001f) return 0.0f;
    return r.fElapsed / r.fLength;
}

// The game's pause: what plays stops where it is, and only that resumes.
void SNDDevice::SDL_Mute(bool bMute)
{
    BackEnd& o = State();
    if (bMute)
    {
        // Credit the time played so far before the clocks freeze.
        SDL_Update();
        for (int32 i = 0; i < kMaxChannels; i++)
        {
            if (o.aPausedByMute[i] || !SDL_IsChannelPlaying(i) || SDL_IsChannelPaused(i)) continue;
            if (i == kMusicChannel)
                Mix_PauseMusic();
            else
                Mix_Pause(i);
            o.aChannels[i].iPaused = 1;
            o.aPausedByMute[i] = true;
        }
        return;
    }
    // The pause's length is not played time.
    RestartClock();
    for (int32 i = 0; i < kMaxChannels; i++)
    {
        if (!o.aPausedByMute[i]) continue;
        if (i == kMusicChannel)
            Mix_ResumeMusic();
        else
            Mix_Resume(i);
        o.aChannels[i].iPaused = 0;
        o.aPausedByMute[i] = false;
    }
}

void SNDDevice::SDL_Update()
{
    const float fSeconds = StepClock();
    BackEnd& o = State();
    for (int32 i = 0; i < kMaxChannels; i++)
    {
        ChannelRecord& r = o.aChannels[i];
        if (!r.iActive || r.iPaused) continue;
        r.fElapsed += fSeconds;
        if (r.fElapsed > r.fLength)
        {
            // A loop subtracts its length once per update, however long it was.
            if (r.iLooping)
                r.fElapsed -= r.fLength;
            else
                r.fElapsed = r.fLength;
        }
    }
}

} // namespace EngineCore
} // namespace Torvane
