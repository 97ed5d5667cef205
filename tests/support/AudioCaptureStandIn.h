// A capture driver of our own for the sound device, where the machine has no
// microphone: once capture is enabled, Feed hands a synthetic signal to the
// device in blocks, and StartFeeding does the same from a thread of its own,
// over and over, as a capturing driver does.
#pragma once

#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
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
    ~AudioCaptureStandIn()
    {
        StopFeeding();
        Torvane::EngineCore::SNDDevice::SetAudioCaptureDriver(nullptr);
    }

    bool IsEnabled() const { return bEnabled.load(); }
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
        if (!bEnabled.load()) return false;
        for (size_t i = 0; i < aSamples.size(); i += iBlock)
        {
            const size_t n = std::min(iBlock, aSamples.size() - i);
            oDevice.SubmitCapturedAudio(aSamples.data() + i, (uint32_t)(n * 2));
        }
        return true;
    }

    // From a thread of its own: the samples block by block, round and round,
    // while capture is on, until StopFeeding.
    void StartFeeding(const std::vector<int16_t>& aSamples, size_t iBlock = 512)
    {
        StopFeeding();
        bStop = false;
        oThread = std::thread([this, aSamples, iBlock] {
            size_t i = 0;
            while (!bStop.load() && !aSamples.empty())
            {
                if (!bEnabled.load())
                {
                    std::this_thread::yield();
                    continue;
                }
                const size_t n = std::min(iBlock, aSamples.size() - i);
                oDevice.SubmitCapturedAudio(aSamples.data() + i, (uint32_t)(n * 2));
                iFedBlocks++;
                i = i + n < aSamples.size() ? i + n : 0;
                // A driver hands blocks over as they arrive; this one runs far
                // ahead of real time, but leaves the device's locks to others
                // between blocks.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    void StopFeeding()
    {
        bStop = true;
        if (oThread.joinable()) oThread.join();
    }
    size_t GetFedBlockCount() const { return iFedBlocks.load(); }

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
    std::atomic<bool> bEnabled{false};
    std::atomic<bool> bStop{false};
    std::atomic<size_t> iFedBlocks{0};
    std::thread oThread;
};

} // namespace QelTest
