//------------------------------------------------------------------------------
// Converter passes, stream registration and the voice mixer.
//
// Locks: a pass holds the list lock throughout; a codec takes its stream's
// input then output lock, the mixer the mix buffer's lock then each voice's
// output lock. Registration and unregistration take the list lock on the
// caller's thread, so list changes wait for the end of a pass.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
SNDDevice* GetDevice() { return Kernel::GetInstance()->GetSNDDevice(); }

inline int32 ReadSample(const uint8* p) { return (int16)(uint16)(p[0] | (p[1] << 8)); }

inline void WriteSample(uint8* p, int32 v)
{
    p[0] = (uint8)(v & 0xFF);
    p[1] = (uint8)((v >> 8) & 0xFF);
}
} // namespace

SNDConverterThread::SNDConverterThread()
    : bStop(false), iMixedVoiceCount(0), bLeaving(false), fMixClock(0.0f), fMixedUntil(0.0f),
      fLastMixInterval(0.0f), fMixLag(0.0f)
{
    SetName("SNDConverterThread");
    oMixBuffer.iFrequency = kMixFrequency;
    oMixBuffer.iChannelCount = kMixChannelCount;
}

SNDConverterThread::~SNDConverterThread()
{
    Halt();
    oStreams.RemoveAll();
}

void SNDConverterThread::Halt()
{
    bStop.store(true);
    while (IsRunning()) usleep(1000);
}

//------------------------------------------------------------------------------
// Registration
//------------------------------------------------------------------------------
bool SNDConverterThread::RegisterStream(SNDStream* pStream)
{
    if (!pStream) return false;
    bool bMustStart;
    {
        // Opening and listing under the list lock: a pass never sees a
        // stream half set up, and one already listed is not reopened under it.
        ScopedLock oLock(oListMutex);
        if (oStreams.Contains(pStream)) return true;
        const uint32 iMode = pStream->GetMode();
        bool bOpened;
        if (iMode & SNDStream::kModeDecode) bOpened = pStream->OpenStreamForDecode(nullptr, true);
        else if (iMode & SNDStream::kModeEncode) bOpened = pStream->OpenStreamForEncode(nullptr, true);
        else return false;
        if (!bOpened) return false;

        if (pStream->GetMode() & SNDStream::kModeMixedPCMVoice)
        {
            const uint16 iHz = pStream->GetAudioFrequency();
            if (pStream->GetAudioChannelCount() != 1 || (iMixedVoiceCount.load() != 0 && iHz != oMixBuffer.iFrequency))
            {
                // Only mono voices at one rate share the mix.
                if (SNDDevice* pDevice = GetDevice()) pDevice->RegisterPCMStream(&pStream->GetOutputAudioBuffer());
                pStream->SetMode(pStream->GetMode() & ~(uint32)SNDStream::kModeMixedPCMVoice);
            }
            else
            {
                ScopedLock oMixLock(oMixBuffer.oMutex);
                oMixBuffer.iFrequency = iHz;
                if (iMixedVoiceCount.load() == 0)
                {
                    oMixBuffer.oBuffer.Reserve((uint32)iHz * 2);
                    oMixBuffer.oBuffer.SetDataSize(0);
                }
                iMixedVoiceCount.fetch_add(1);
            }
        }
        if (oStreams.Add(pStream) < 0) return false;
        bMustStart = bLeaving || !IsRunning();
    }
    if (bMustStart)
    {
        // A thread that found the list empty is on its way out and will not
        // look again: let it end, then start a new one.
        while (IsRunning()) usleep(1000);
        {
            ScopedLock oLock(oListMutex);
            bLeaving = false;
        }
        bStop.store(false);
        Start();
    }
    return true;
}

void SNDConverterThread::UnregisterStream(SNDStream* pStream)
{
    if (!pStream) return;
    bool bFound;
    {
        ScopedLock oLock(oListMutex);
        bFound = oStreams.Remove(pStream);
    }
    if (!bFound) return;
    pStream->ReallyStop();
    if (pStream->GetMode() & SNDStream::kModeMixedPCMVoice) iMixedVoiceCount.fetch_sub(1);
}

bool SNDConverterThread::IsStreamRegistered(SNDStream* pStream)
{
    ScopedLock oLock(oListMutex);
    return oStreams.Contains(pStream);
}

//------------------------------------------------------------------------------
// Passes
//------------------------------------------------------------------------------
void SNDConverterThread::Run()
{
    Timer oTimer;
    if (SNDDevice* pDevice = GetDevice()) pDevice->RegisterPCMStream(&oMixBuffer);
    bool bLastPass = false;
    while (!bLastPass && !bStop.load())
    {
        oListMutex.Lock();
        if (oStreams.IsEmpty())
        {
            bLastPass = true;
            bLeaving = true;
        }
        oTimer.Update();
        const float dt = oTimer.GetElapsed();
        oTimer.Reset();
        for (uint32 i = 0; i < oStreams.GetCount(); i++)
        {
            SNDStream* pStream = oStreams[i];
            pStream->AddClockTime(dt);
            if (pStream->GetMode() & SNDStream::kModeDecode) pStream->BufferAndDecodeAudio();
            else if (pStream->GetMode() & SNDStream::kModeEncode) pStream->BufferAndEncodeAudio();
        }
        if (iMixedVoiceCount.load() != 0)
        {
            fMixClock += dt;
            MixPCMStreams();
        }
        oListMutex.Unlock();
        usleep(1000);
    }
    if (SNDDevice* pDevice = GetDevice()) pDevice->UnregisterPCMStream(&oMixBuffer);
}

//------------------------------------------------------------------------------
// Mixing
//------------------------------------------------------------------------------
int16 SNDConverterThread::MixSamples(int32 a, int32 b)
{
    // Two loud voices of one sign would leave the 16-bit range: saturate
    // rather than wrap to the other sign (an audible click).
    const int64 v = (int64)a + (int64)b - (((int64)a * (int64)b) >> 16);
    return (int16)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

void SNDConverterThread::MixPCMStreams()
{
    const uint32 F = oMixBuffer.iFrequency;
    const float fOwed = fMixClock - fMixedUntil + fMixLag;
    const double fOwedBytes = 2.0 * (double)(int64)((double)fOwed * (double)F);
    if (fOwedBytes < 0.0) return;
    const uint32 iOwedBytes = fOwedBytes > 2147483647.0 ? 0x7FFFFFFFu : (uint32)fOwedBytes;

    uint32 iAvailable = 0;
    for (uint32 i = 0; i < oStreams.GetCount(); i++)
    {
        SNDStream* s = oStreams[i];
        s->SetMixReady(false);
        if (!(s->GetMode() & SNDStream::kModeMixedPCMVoice)) continue;
        ScopedLock oOutLock(s->GetOutputAudioBuffer().oMutex);
        const uint32 iSize = s->GetOutputAudioBuffer().oBuffer.GetSize();
        if (iSize == 0 || (s->GetLeftGain() < 1 && s->GetRightGain() < 1)) continue;
        const int64 iLeft = (int64)iSize - (int64)s->GetOutputSkip();
        if (iLeft <= 0) continue;
        iAvailable = iAvailable == 0 ? (uint32)iLeft : (iAvailable < (uint32)iLeft ? iAvailable : (uint32)iLeft);
        // A voice that never rose above the noise is consumed unheard.
        s->SetMixReady(s->GetPeak() > 256);
    }

    if (iAvailable == 0)
    {
        if (fOwed > 0.2f)
        {
            // Voices fell silent: trim what they owe and catch the clock up.
            for (uint32 i = 0; i < oStreams.GetCount(); i++)
            {
                SNDStream* s = oStreams[i];
                if (!(s->GetMode() & SNDStream::kModeMixedPCMVoice) || !s->HasDecodedOnce()) continue;
                ScopedLock oOutLock(s->GetOutputAudioBuffer().oMutex);
                s->ClearOutputAudioBuffer(iOwedBytes + s->GetOutputSkip());
            }
            fMixedUntil = fMixClock;
        }
        return;
    }
    if (iAvailable < iOwedBytes)
    {
        fMixLag = 0.0f;
        fMixedUntil = fMixClock;
        return;
    }

    ScopedLock oMixLock(oMixBuffer.oMutex);
    Buffer& oMix = oMixBuffer.oBuffer;
    // Nothing drains the mix without a driver that takes PCM: keep only the
    // newest second, so the buffer cannot grow for as long as voices talk.
    const uint32 iBound = kMixBufferSeconds * F * 4;
    if (oMix.GetSize() + 2 * iAvailable > iBound && oMix.GetSize() > 0)
    {
        const uint32 iExcess = oMix.GetSize() + 2 * iAvailable - iBound;
        oMix.RemoveLeft((iExcess < oMix.GetSize() ? iExcess : oMix.GetSize()) & ~3u);
    }
    const uint32 iStart = oMix.GetSize();
    if (!oMix.Reserve(iStart + 2 * iAvailable)) return;
    const uint32 iFrameStart = iStart & ~1u;
    // Frames no voice writes (all below the noise) are silence, not
    // whatever the memory held.
    memset(oMix.GetData() + iFrameStart, 0, iStart + 2 * iAvailable - iFrameStart);

    const float fSince = fMixClock - fMixedUntil;
    if (fLastMixInterval > 0.0f && fSince + fMixLag > 2.0f * fLastMixInterval) fMixLag += fSince - fLastMixInterval;
    fLastMixInterval = fSince;
    fMixedUntil = fMixClock + (float)iAvailable / (2.0f * (float)F);

    bool bFirst = true;
    uint8* pMix = oMix.GetData() + iFrameStart;
    for (uint32 i = 0; i < oStreams.GetCount(); i++)
    {
        SNDStream* s = oStreams[i];
        if (!(s->GetMode() & SNDStream::kModeMixedPCMVoice)) continue;
        ScopedLock oOutLock(s->GetOutputAudioBuffer().oMutex);
        if (s->IsMixReady())
        {
            const uint8* pVoice = s->GetOutputAudioBuffer().oBuffer.GetData() + (s->GetOutputSkip() & ~1u);
            const int64 gl = s->GetLeftGain(), gr = s->GetRightGain();
            for (uint32 k = 0; k < iAvailable / 2; k++)
            {
                const int32 x = ReadSample(pVoice + 2 * k);
                const int32 l = gl > 65535 ? x : (int32)((gl * x) >> 16);
                const int32 r = gr > 65535 ? x : (int32)((gr * x) >> 16);
                uint8* pFrame = pMix + 4 * k;
                if (bFirst)
                {
                    WriteSample(pFrame, l);
                    WriteSample(pFrame + 2, r);
                }
                else
                {
                    WriteSample(pFrame, MixSamples(l, ReadSample(pFrame)));
                    WriteSample(pFrame + 2, MixSamples(r, ReadSample(pFrame + 2)));
                }
            }
            bFirst = false;
        }
        s->ClearOutputAudioBuffer(s->GetOutputSkip() + iAvailable);
    }
    oMix.SetDataSize(iStart + 2 * iAvailable);
}

} // namespace EngineCore
} // namespace Torvane
