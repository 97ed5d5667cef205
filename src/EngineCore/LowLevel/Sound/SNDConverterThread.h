//------------------------------------------------------------------------------
// The sound device's worker for coded audio streams: every millisecond it
// runs each registered stream's codec and mixes the decoded mono voices into
// one stereo buffer. It starts with the first registration and ends itself
// one pass after its list became empty.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class SNDConverterThread : public Thread
{
public:
    static constexpr uint16 kMixFrequency = 22050;
    static constexpr uint8 kMixChannelCount = 2;
    // With a driver that takes no PCM buffers nothing drains the mix: it
    // keeps this many seconds of the newest frames.
    static constexpr uint32 kMixBufferSeconds = 1;

    SNDConverterThread();
    ~SNDConverterThread() override;
    void Run() override;
    // Ends the thread and waits for it (the owner's shut-down); a later
    // registration starts it again.
    void Halt();

    // Opens the stream's codec and lists it; false when it does not open.
    bool RegisterStream(SNDStream* pStream);
    void UnregisterStream(SNDStream* pStream);
    bool IsStreamRegistered(SNDStream* pStream);
    uint32 GetMixedVoiceCount() const { return iMixedVoiceCount.load(); }
    // Stereo 16-bit frames at the mix frequency; take its lock to read it.
    SNDStream::AudioBuffer& GetMixBuffer() { return oMixBuffer; }

    // One mixing step (run by the converter with the list lock held).
    void MixPCMStreams();
    // The mixer's soft sum of two samples, saturated to 16 bits.
    static int16 MixSamples(int32 a, int32 b);

private:
    // Set by the destructor only; the thread's own last pass uses a local.
    std::atomic<bool> bStop;
    Thread::Mutex oListMutex;
    Array<SNDStream*, 20> oStreams;
    SNDStream::AudioBuffer oMixBuffer;
    std::atomic<uint32> iMixedVoiceCount;
    // Set under the list lock when a pass found the list empty: the thread
    // is leaving, and a registration must start it again.
    bool bLeaving;
    float fMixClock;
    float fMixedUntil;
    float fLastMixInterval;
    float fMixLag;
};

} // namespace EngineCore
} // namespace Torvane
