//------------------------------------------------------------------------------
// The sound device: one entry per sound operation, each dispatched on the
// selected driver to the function named after the driver and the operation.
// Only the SDL_mixer driver (6) has a body on this platform; the others answer
// neutrally (no channel, false, 0), so callers never depend on the driver.
//
// Sections:
//   lifecycle and driver      SNDDevice.cpp
//   volumes, playback         SNDDevice.cpp
//   SDL_mixer back end        SNDDeviceSDL.cpp
//   Ogg Vorbis helpers        SNDDeviceOGG.cpp
//
// Channels are ints handed out by PlaySound / PlayMusic; -1 is none and
// channel 0 is the music. Every start of a channel below kMaxChannels gets a
// start serial, so that a holder can tell that the channel it kept has since
// been given to another sound.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include <cstdint>

namespace Torvane
{
namespace EngineCore
{

class FFTransform;
struct FFTSampleIter;
class MOVMovie;
class SNDSound;
class SNDMusic;

class SNDDevice
{
public:
    enum Driver : uint32
    {
        kDriverNone = 0,
        kDriverOpenAL = 1,
        kDriverOpenSL = 2,
        kDriverFSound = 3,
        kDriverAX = 4,
        kDriverPSP = 5,
        kDriverSDL = 6,
        kDriverExternal = 7,
        kDriverAirplay = 8,
        kDriverPS3 = 9,
        kDriverXAudio2 = 10,
    };

    // Passed through to the drivers that have reverb (none here).
    enum ReverbPreset : uint32
    {
        kReverbPresetNone = 0,
    };

    // Filled by the driver's Init.
    struct Caps
    {
        uint32 iMaxChannels;
        uint32 iMaxChannels2;
        uint32 aReserved[3];
        // How many musics can play at once.
        uint32 iMaxMusicStreams;
        bool bHasAudioCapture;
        bool bCanSuspend;
        // The driver takes Ogg Vorbis file bytes itself: sounds need no
        // decoding thread.
        bool bDecodesOGG;
    };

    // A driver's sample or stream: pointer-sized, 0 for none.
    typedef uintptr_t Handle;

    // The channel table of the SDL_mixer driver, and the range of channels
    // that carry start serials.
    static constexpr int32 kMaxChannels = 32;
    static constexpr int32 kMusicChannel = 0;

    // Seconds since the previous update, for the back end's channel clocks;
    // the wall clock when none is set.
    typedef float (*ClockFunction)(void* pUserData);

    // Decodes one Ogg Vorbis file to 16-bit PCM off the main thread, for
    // drivers that cannot take Ogg Vorbis themselves.
    class OGGDecompressor : public Thread
    {
    public:
        OGGDecompressor();
        ~OGGDecompressor() override;
        void Run() override;

        uint8* pInput;
        uint32 iInputSize;
        // The most PCM the output may grow to.
        uint32 iOutputCapacity;
        Buffer oOutput;
        uint32 iFrequency;
        uint32 iChannels;
        bool bOverflow;
        bool bSucceeded;
    };

    SNDDevice();
    ~SNDDevice();

    //--------------------------------------------------------------------------
    // Lifecycle and driver
    //--------------------------------------------------------------------------
    // Refused once the device is initialised.
    bool SetDriver(uint32 iNewDriver);
    uint32 GetDriver() const { return iDriver; }
    bool Init();
    // True; closes the driver when the device is initialised.
    bool Shutdown();
    bool IsInitialized() const { return bInitialized; }
    void Suspend(bool bSuspend);
    bool IsSuspended() const { return bSuspended; }
    // Drops every playing sound and music (the game's reset).
    void Reset();
    const Caps& GetCaps() const { return oCaps; }
    void* GetXAudio2() const { return nullptr; }

    //--------------------------------------------------------------------------
    // Volumes
    //--------------------------------------------------------------------------
    void SetMasterVolume(float f);
    float GetMasterVolume() const { return fMasterVolume; }
    // Affect only volumes given afterwards; playing channels keep their gain.
    void SetSoundsVolume(float f);
    float GetSoundsVolume() const { return fSoundsVolume; }
    void SetMusicsVolume(float f);
    float GetMusicsVolume() const { return fMusicsVolume; }
    void SetAllChannelsVolume(float f);
    // The game's pause mutes: the SDL_mixer driver pauses what plays and
    // resumes exactly that on unmute.
    void Mute(bool bMute);
    bool IsMuted() const { return bMuted; }

    //--------------------------------------------------------------------------
    // Playback
    //--------------------------------------------------------------------------
    int32 PlaySound(SNDSound* pSound, float fVolume, bool bLoop, float fPriority, const float* pPosition,
                    float fRolloffFactor, float fReferenceDistance, float fExtra);
    int32 PlayMusic(SNDMusic* pMusic, float fVolume, bool bLoop, float fExtra1, float fExtra2);
    // Of the latest start of the channel; 0 for a channel never started here
    // or outside 0 .. kMaxChannels - 1.
    uint32 GetChannelStartSerial(int32 iChannel) const;

    bool StopChannel(int32 iChannel);
    bool StopAllChannels();
    bool PauseChannel(int32 iChannel, bool bPause);
    bool PauseAllChannels(bool bPause);
    bool IsChannelPlaying(int32 iChannel);
    bool IsChannelPaused(int32 iChannel);
    float GetChannelPlaybackProgress(int32 iChannel);
    void SetChannelPlaybackProgress(int32 iChannel, float fProgress);
    void SetChannelLooping(int32 iChannel, bool bLoop);
    void SetChannelPitch(int32 iChannel, float fPitch);
    void SetSoundChannelVolume(int32 iChannel, float fVolume);
    void SetMusicChannelVolume(int32 iChannel, float fVolume);

    //--------------------------------------------------------------------------
    // Samples and streams (the sound and music resources)
    //--------------------------------------------------------------------------
    // Without bRawPCM the data are a whole sound file; with it interleaved
    // signed 16-bit samples.
    bool SampleLoad(Handle& hSample, const void* pData, uint32 iSize, bool bRawPCM, uint32 iChannels,
                    uint32 iFrequency);
    // The driver takes Ogg Vorbis file bytes itself (sounds then need no
    // decoding thread): the capability, unless a PCM sample driver stands
    // beside it.
    bool DecodesOGG() const;
    // Whether a sound or a music of that many channels can play.
    bool CanPlayChannels(uint32 iChannels) const;

    // A sample driver beside SDL_mixer that takes decoded PCM (a host that
    // plays its sounds itself, or a test). While one is installed, sounds
    // are decoded by the engine and their PCM goes to it; install it before
    // sounds load and remove it after they are gone.
    struct PCMSampleDriver
    {
        bool (*pLoad)(Handle& hSample, const void* pData, uint32 iSize, uint32 iChannels, uint32 iFrequency,
                      void* pUser);
        void (*pFree)(Handle hSample, void* pUser);
        void* pUser;
    };
    // Process-wide; null removes it.
    static void SetPCMSampleDriver(const PCMSampleDriver* pDriver);
    void SampleFree(Handle hSample);
    float SampleGetLength(Handle hSample);
    // The memory must stay valid until StreamClose.
    bool StreamOpen(Handle& hStream, const void* pData, uint32 iSize);
    void StreamClose(Handle hStream);
    float StreamGetLength(Handle hStream);
    float StreamGetCursor(Handle hStream);

    //--------------------------------------------------------------------------
    // Spatial sound, reverb, listener (positions count with OpenAL only)
    //--------------------------------------------------------------------------
    void SetChannelPosition(int32 iChannel, const Vector3& vPosition);
    void SetChannelRolloffFactor(int32 iChannel, float fFactor);
    void SetReverbPropertiesByPreset(ReverbPreset ePreset);
    void Update(const Vector3& vPosition, const Vector3& vForward, const Vector3& vUp);

    //--------------------------------------------------------------------------
    // Movie audio (OpenAL and AX only: with SDL_mixer movies play silent)
    //--------------------------------------------------------------------------
    bool RegisterMovie(MOVMovie* pMovie);
    void UnregisterMovie(MOVMovie* pMovie);
    float GetMovieQueuedTime(MOVMovie* pMovie);

    //--------------------------------------------------------------------------
    // Ogg Vorbis helpers
    //--------------------------------------------------------------------------
    static bool ReadHeaderInfosOGG(const void* pData, uint32 iSize, uint32& iChannels, uint32& iFrequency,
                                   float& fSeconds, int32& iBytes);
    // False for data that are not Ogg Vorbis, a decode error, a failed
    // allocation or an output too small (bOverflow; the part that fitted is
    // in the output).
    static bool DecompressOGG(const void* pData, uint32 iSize, uint32 iOutputCapacity, uint8* pOutput,
                              uint32& iOutputSize, bool& bOverflow);
    // The same into a buffer that grows as PCM really decodes, never beyond
    // iLimit bytes (bOverflow past it).
    static bool DecompressOGG(const void* pData, uint32 iSize, uint32 iLimit, Buffer& oOutput, bool& bOverflow);

    // What Ogg Vorbis data hold, from their headers. The length comes from
    // the last granule position, which a file may give short of what really
    // decodes; what the data can decode to at most bounds any decode.
    struct OGGHeader
    {
        uint32 iChannels;
        uint32 iFrequency;
        float fSeconds;
        int32 iBytes;
        uint64 iMostBytes;
    };
    enum OGGVerdict
    {
        kOGGNotVorbis,
        kOGGUsable,
        kOGGRefused,
    };
    // What CheckOGG tries beyond one format through every link (bits).
    enum OGGCheck : uint32
    {
        // The first packets of every link: a decoder that cannot start.
        kOGGCheckStart = 1,
        // Every packet.
        kOGGCheckAll = 2,
        // A length in bytes that the compressed bytes can hold and that
        // fits in memory: for data decoded whole.
        kOGGCheckLength = 4,
    };
    // Checks Ogg Vorbis data before a sound or a music is made of them. A
    // refusal says why in sReason.
    static OGGVerdict CheckOGG(const void* pData, uint32 iSize, uint32 iChecks, OGGHeader& oHeader,
                               String& sReason);

    //--------------------------------------------------------------------------
    // Coded audio streams (SNDConverterThread)
    //--------------------------------------------------------------------------
    bool RegisterStream(SNDStream* pStream)
    {
        oConverterThread.RegisterStream(pStream);
        return true;
    }
    void UnregisterStream(SNDStream* pStream) { oConverterThread.UnregisterStream(pStream); }
    // Decoded PCM buffers for a driver to play: only OpenAL takes them.
    bool RegisterPCMStream(SNDStream::AudioBuffer* /*pBuffer*/) { return false; }
    void UnregisterPCMStream(SNDStream::AudioBuffer* /*pBuffer*/) {}
    SNDConverterThread& GetConverterThread() { return oConverterThread; }

    //--------------------------------------------------------------------------
    // Audio capture and recording (SNDDeviceCapture.cpp)
    //--------------------------------------------------------------------------
    static constexpr uint32 kMaxSpectrumLevels = 256;
    static constexpr uint8 kMemoryCategorySounds = 20;

    // A capturing driver beside the playing one (SDL_mixer has none). While
    // one is installed the device has audio capture; the driver hands each
    // captured block of mono 16-bit samples at the capture frequency to
    // SubmitCapturedAudio.
    struct AudioCaptureDriver
    {
        bool (*pEnable)(bool bEnable, void* pUser);
        void* pUser;
    };
    // Process-wide; null removes it.
    static void SetAudioCaptureDriver(const AudioCaptureDriver* pDriver);
    void SubmitCapturedAudio(const int16* pSamples, uint32 iBytes);

    bool EnableAudioCapture(bool bEnable);
    void SetAudioCaptureFrequency(uint32 iHz);
    uint32 GetAudioCaptureFrequency() const { return iAudioCaptureFrequency; }
    uint8 GetAudioCaptureChannels() const { return 1; }
    float GetAudioCaptureActivityLevel() const;
    void SetAudioCaptureSpectrumLevelCount(uint32 n);
    uint32 GetAudioCaptureSpectrumLevelCount() const;
    float GetAudioCaptureSpectrumLevelAt(uint32 i) const;
    bool EnableAudioCaptureSpectrumAnalyzer(bool bEnable);
    bool IsAudioCaptureSpectrumAnalyzerEnabled() const;
    void ComputeActivityAndSpectrumLevels(const int16* pSamples, uint32 iBytes);
    void SetRecordingQuality(float f);
    float GetRecordingQuality() const { return fRecordingQuality; }

    bool StartRecordingAsMusic(const String& sName);
    bool StartRecordingAsStream();
    void StopRecording();
    bool IsRecording() const { return bRecording; }
    bool IsRecordingForStream() const;
    const String& GetRecordFileName() const { return sRecordFileName; }
    SNDStream* GetRecordStream() const { return pRecordStream; }
    // The Ogg Vorbis bytes of the last music recording whose cache write
    // failed (kept until the next recording).
    const Buffer& GetEncodedData() const { return oEncodedData; }
    // The record stream's output while one exists, else the captured data;
    // the game player's voice diffusion reads it between these two.
    void LockRecordingBuffer();
    void UnlockRecordingBuffer();
    const Buffer& GetRecordingBuffer() const;
    void ClearRecordingBuffer();
    void NormalizeCapturedData();
    bool VorbisEncodeCapturedData();

    //--------------------------------------------------------------------------
    // Back-end clock (tests and replays step it by hand); under it a sound's
    // channel plays until that clock has run the sound's length
    //--------------------------------------------------------------------------
    static void SetClockFunction(ClockFunction pFunction, void* pUserData);

private:
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    bool IsActive() const { return bInitialized && !bSuspended; }
    bool IsActiveChannel(int32 iChannel) const { return IsActive() && iChannel >= 0; }
    void NoteChannelStart(int32 iChannel);

    //--------------------------------------------------------------------------
    // SDL_mixer back end
    //--------------------------------------------------------------------------
    bool SDL_Init();
    bool SDL_Shutdown();
    void SDL_Update();
    int32 SDL_PlaySound(SNDSound* pSound, float fGain, bool bLoop);
    int32 SDL_PlayMusic(SNDMusic* pMusic, float fGain, bool bLoop);
    bool SDL_StopChannel(int32 iChannel);
    bool SDL_StopAllChannels();
    bool SDL_PauseChannel(int32 iChannel, bool bPause);
    bool SDL_PauseAllChannels(bool bPause);
    bool SDL_IsChannelPlaying(int32 iChannel);
    bool SDL_IsChannelPaused(int32 iChannel);
    float SDL_GetChannelPlaybackProgress(int32 iChannel);
    void SDL_SetChannelVolume(int32 iChannel, float fGain);
    void SDL_Mute(bool bMute);
    static bool SDL_CanPlayChannels(uint32 iChannels);
    bool SDL_SampleLoad(Handle& hSample, const void* pData, uint32 iSize, bool bRawPCM);
    void SDL_SampleFree(Handle hSample);
    bool SDL_StreamOpen(Handle& hStream, const void* pData, uint32 iSize);
    void SDL_StreamClose(Handle hStream);

    Caps oCaps;
    uint32 iDriver;
    bool bInitialized;
    bool bSuspended;
    bool bMuted;
    bool bRecording;
    float fMasterVolume;
    float fMusicsVolume;
    float fSoundsVolume;
    Buffer oCapturedData;
    Thread::Mutex oCapturedDataLock;
    // Held around Update and the movie registration (the drivers with
    // threads of their own share them).
    Thread::Mutex oDeviceLock;
    uint32 aChannelStartSerials[kMaxChannels];
    uint32 iLastStartSerial;
    bool HasAudioCapture() const;
    // Takes the record stream out of the capture driver's sight, then
    // unregisters and frees it.
    void DestroyRecordStream();
    void ComputeLevelsLocked(const int16* pSamples, uint32 iBytes);
    void DestroySpectrumAnalyzerLocked();

    uint32 iAudioCaptureFrequency;
    float fAudioCaptureActivityLevel;
    uint32 iAudioCaptureSpectrumLevelCount;
    float aAudioCaptureSpectrumLevels[kMaxSpectrumLevels];
    String sRecordFileName;
    SNDStream* pRecordStream;
    Buffer oEncodedData;
    FFTransform* pSpectrumAnalyzer;
    FFTSampleIter* pSpectrumSampleIter;
    float fRecordingQuality;
    // Guards what the capture driver's thread reads and writes through
    // SubmitCapturedAudio: the recording flag, the record stream pointer,
    // the spectrum analyser and the levels. Taken before a stream's input
    // lock and before the captured data lock, never after.
    mutable Thread::Mutex oCaptureLock;
    SNDConverterThread oConverterThread;
};

} // namespace EngineCore
} // namespace Torvane
