// A capture driver of our own for the sound device, where the machine has no
// microphone: once capture is enabled, Feed hands a synthetic signal to the
// device in blocks, as a capturing driver would from its own thread.
#pragma once

#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace QelTest
{

class AudioCaptureStandIn
{
public:
    explicit AudioCaptureStandIn(Torvane::EngineCore::SNDDevice& oDevice) : oDevice(oDevice)
    {
        oDriver.pEnable = &AudioCaptureStandIn::Enable;
        oDriver.pUser = this;
        Torvane::EngineCore::SNDDevice::SetAudioCaptureDriver(&oDriver);
    }
    ~AudioCaptureStandIn() { Torvane::EngineCore::SNDDevice::SetAudioCaptureDriver(nullptr); }

    bool IsEnabled() const { return bEnabled; }
    int iEnableCalls = 0;

    static std::vector<int16_t> Sine(uint32_t iRate, double fHz, double fSeconds, double fAmplitude,
                                     double fPhase = 0.0)
    {
        std::vector<int16_t> a((size_t)(iRate * fSeconds));
        for (size_t i = 0; i < a.size(); i++)
            a[i] = (int16_t)std::lround(fAmplitude * std::sin(6.283185307179586 * fHz * (double)i / iRate + fPhase));
        return a;
    }

    // Delivers the samples in blocks while capture is on; false when off.
    bool Feed(const std::vector<int16_t>& aSamples, size_t iBlock = 1024)
    {
        if (!bEnabled) return false;
        for (size_t i = 0; i < aSamples.size(); i += iBlock)
        {
            const size_t n = std::min(iBlock, aSamples.size() - i);
            oDevice.SubmitCapturedAudio(aSamples.data() + i, (uint32_t)(n * 2));
        }
        return true;
    }

private:
    static bool Enable(bool b, void* p)
    {
        AudioCaptureStandIn& o = *static_cast<AudioCaptureStandIn*>(p);
        o.iEnableCalls++;
        o.bEnabled = b;
        return true;
    }

    Torvane::EngineCore::SNDDevice& oDevice;
    Torvane::EngineCore::SNDDevice::AudioCaptureDriver oDriver;
    bool bEnabled = false;
};

} // namespace QelTest
