//------------------------------------------------------------------------------
// The sound device: sounds and music through the platform's mixer. The kernel
// makes it at start-up and, at shut-down, closes its output before it
// destroys it.
//
// So far the output is never opened: the device keeps its mute, suspend and
// volume settings, and records nothing for streaming.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class SNDDevice
{
public:
    SNDDevice()
        : bInitialized(false), bMuted(false), bSuspended(false), fMasterVolume(1.0f), fSoundsVolume(1.0f),
          fMusicsVolume(1.0f)
    {
    }
    ~SNDDevice() { Shutdown(); }

    // Marks the device started; the mixer output joins it with the sound
    // device itself.
    bool Init()
    {
        bInitialized = true;
        return true;
    }
    bool IsInitialized() const { return bInitialized; }

    // Driver codes; the SDL mixer is this platform's driver.
    static constexpr uint32 kDriverNone = 0;
    static constexpr uint32 kDriverSDL = 6;
    // The driver the device starts with; taken only while it is not started.
    bool SetDriver(uint32 iNewDriver)
    {
        if (bInitialized) return false;
        iDriver = iNewDriver;
        return true;
    }
    uint32 GetDriver() const { return iDriver; }
    // Closes the audio output; the object stays until destroyed.
    void Shutdown() { bInitialized = false; }

    void Mute(bool b) { bMuted = b; }
    bool IsMuted() const { return bMuted; }
    // Stops or restarts the device's processing.
    void Suspend(bool b) { bSuspended = b; }
    bool IsSuspended() const { return bSuspended; }
    // Drops every playing sound and music.
    void Reset() {}

    // 0 to 1, clamped; ignored while the output is not open.
    void SetMasterVolume(float f)
    {
        if (!bInitialized) return;
        fMasterVolume = Clamp01(f);
    }
    float GetMasterVolume() const { return fMasterVolume; }
    // The same rule for the sounds' and the music's own volumes.
    void SetSoundsVolume(float f)
    {
        if (bInitialized) fSoundsVolume = Clamp01(f);
    }
    float GetSoundsVolume() const { return fSoundsVolume; }
    void SetMusicsVolume(float f)
    {
        if (bInitialized) fMusicsVolume = Clamp01(f);
    }
    float GetMusicsVolume() const { return fMusicsVolume; }
    // Places the listener (position, forward and up) and advances the
    // playing sounds.
    void Update(const Vector3& /*vPosition*/, const Vector3& /*vForward*/, const Vector3& /*vUp*/) {}

    // The capture stream a player sends to its sound diffusion list.
    bool IsRecordingForStream() const { return false; }
    void LockRecordingBuffer() {}
    void UnlockRecordingBuffer() {}
    const Buffer& GetRecordingBuffer() const { return oRecordingBuffer; }
    void ClearRecordingBuffer() { oRecordingBuffer.Empty(); }
    uint8 GetAudioCaptureChannels() const { return 0; }
    uint16 GetAudioCaptureFrequency() const { return 0; }

private:
    static float Clamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    bool bInitialized;
    uint32 iDriver = kDriverSDL;
    bool bMuted;
    bool bSuspended;
    float fMasterVolume;
    float fSoundsVolume;
    float fMusicsVolume;
    Buffer oRecordingBuffer;
};

} // namespace EngineCore
} // namespace Torvane
