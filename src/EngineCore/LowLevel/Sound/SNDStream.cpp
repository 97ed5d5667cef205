//------------------------------------------------------------------------------
// Stream set-up, queries, buffer trimming and the PCM codec. The ADPCM codec
// is in SNDStreamADPCM.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Torvane
{
namespace EngineCore
{

// Carries audio from an input buffer of codec bytes to an output buffer of 16-bit samples through
// whichever codec opening selects. The owner sets the channel count and frequency first; an open
// call then records the codec in iCodec, and the decode, encode and query methods branch on that
// value. Decoding advances iInputPosition without removing anything, so the two Clear methods do
// the trimming, each under its buffer's lock. ReallyStop and the destructor take the stream off
// the device before closing the codec.
SNDStream::SNDStream()
    : iState(0), iMode(0), iInputPosition(0), iOutputSkip(0), iPendingInput(0), fClock(0.0f), fCursor(0.0f),
      fLastInterval(0.0f), fLag(0.0f), iChannelCount(0), iFrequency(0), fEncodeQuality(0.0f), iCodec(kCodecNone),
      bMixReady(false), bDecodedOnce(false), iLeftGain(kUnitGain), iRightGain(kUnitGain), iSmoothedGain(kUnitGain),
      fNoiseFloor(0.0f), iPeak(0), iPredictor(0), iStepIndex(0), iByteCounter(0), bRecordJustRead(false)
{
}

SNDStream::~SNDStream()
{
    // The converter must let go of the stream before its buffers vanish.
    if (SNDDevice* pDevice = Kernel::GetInstance()->GetSNDDevice()) pDevice->UnregisterStream(this);
    CloseCodec();
    oWork.RemoveAll();
}

// The count is kept twice: in the stream for the codec, and in the output buffer, where a consumer
// finds it beside the samples.
void SNDStream::SetAudioChannelCount(uint8 n)
{
    iChannelCount = n;
    oOutput.iChannelCount = n;
}

void SNDStream::SetAudioFrequency(uint16 iHz)
{
    iFrequency = iHz;
    oOutput.iFrequency = iHz;
}

//------------------------------------------------------------------------------
// Opening
//------------------------------------------------------------------------------
void SNDStream::OnOpenStream()
{
    // The getters return 0 without a codec, so iCodec must be set before this runs or the output
    // would lose its format.
    oOutput.iChannelCount = GetAudioChannelCount();
    oOutput.iFrequency = GetAudioFrequency();
}

// The order decides: ADPCM gets the first try, and PCM comes last because raw samples have no
// signature to recognise. When all refuse, iCodec and iMode keep their values.
bool SNDStream::OpenStreamForDecode(const void* /*pData*/, bool bMustOpen)
{
    if (ADPCMStreamOpenForDecode(bMustOpen)) iCodec = kCodecADPCM;
    else if (OGGStreamOpenForDecode()) iCodec = kCodecOGG;
    else if (PCMStreamOpenForDecode(bMustOpen)) iCodec = kCodecPCM;
    else return false;
    // Added to the mode, not assigned, so that a kModeMixedPCMVoice set by the owner survives.
    iMode |= kModeDecode;
    OnOpenStream();
    return true;
}

// There is no PCM encoder, so a stream that ADPCM refuses cannot be opened for encoding.
bool SNDStream::OpenStreamForEncode(const void* /*pData*/, bool bMustOpen)
{
    if (ADPCMStreamOpenForEncode(bMustOpen)) iCodec = kCodecADPCM;
    else if (OGGStreamOpenForEncode()) iCodec = kCodecOGG;
    else return false;
    iMode |= kModeEncode;
    OnOpenStream();
    return true;
}

void SNDStream::CloseCodec()
{
    if (iCodec == kCodecADPCM || iCodec == kCodecPCM) iInputPosition = 0;
}

bool SNDStream::BufferAndDecodeAudio()
{
    switch (iCodec)
    {
    case kCodecADPCM: return ADPCMStreamBufferAndDecodeAudio();
    case kCodecPCM: return PCMStreamBufferAndDecodeAudio();
    default: return false;
    }
}

bool SNDStream::BufferAndEncodeAudio()
{
    if (iCodec == kCodecADPCM) return ADPCMStreamBufferAndEncodeAudio();
    return false;
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
uint8 SNDStream::GetAudioChannelCount() const
{
    // A count set by the owner stays hidden until an open succeeds: after SetAudioChannelCount(2)
    // this still gives 0 while iCodec is kCodecNone.
    return (iCodec == kCodecADPCM || iCodec == kCodecPCM) ? iChannelCount : 0;
}

uint16 SNDStream::GetAudioFrequency() const
{
    return (iCodec == kCodecADPCM || iCodec == kCodecPCM) ? iFrequency : 0;
}

float SNDStream::GetPlaybackCursorInSeconds() const
{
    return (iCodec == kCodecADPCM || iCodec == kCodecPCM) ? fCursor : 0.0f;
}

float SNDStream::GetPlaybackProgress() const
{
    if (iCodec != kCodecADPCM && iCodec != kCodecPCM) return 0.0f;
    if (oInput.GetSize() == 0) return 0.0f;
    // The share of the present input already consumed, held below 1: 500 of 1000 bytes gives 0.5,
    // and 1000 of 1000 gives 0.99.
    const float f = (float)iInputPosition / (float)oInput.GetSize();
    return f > 0.99f ? 0.99f : f;
}

float SNDStream::GetBufferringProgress() const
{
    return (iCodec == kCodecADPCM || iCodec == kCodecPCM) ? 1.0f : 0.0f;
}

//------------------------------------------------------------------------------
// Buffers
//------------------------------------------------------------------------------
void SNDStream::ClearInputAudioBuffer()
{
    const uint32 p = iInputPosition;
    if (p == 0) return;
    if (oInput.GetSize() > p)
    {
        oInput.RemoveLeft(p);
        iInputPosition = 0;
    }
    else
    {
        // A position past the end is carried over to bytes not yet received: position 1200 with
        // 1000 bytes held leaves 200, and the next 200 bytes to arrive are passed over.
        iInputPosition = p - oInput.GetSize();
        oInput.Empty(false);
    }
}

// Asking for less than is held just removes that much from the front. Asking for all of it or more
// empties the buffer and resets the peak.
void SNDStream::ClearOutputAudioBuffer(uint32 iCount)
{
    Buffer& oBuffer = oOutput.oBuffer;
    const uint32 iSize = oBuffer.GetSize();
    if (iCount < iSize)
    {
        oBuffer.RemoveLeft(iCount);
        iOutputSkip = 0;
        return;
    }
    if (bDecodedOnce)
    {
        // What the consumer took beyond the output is owed from the next
        // decode, so that the stream keeps its place in time.
        if (iSize == 0) iOutputSkip = iCount;
        else
        {
            // Signed 64-bit keeps a negative result from wrapping. Taking 4000 bytes when 3000 are
            // held, with no earlier skip, leaves 1000 owed; taking exactly 3000 leaves none.
            const int64 iOwed = (int64)iCount - (int64)iOutputSkip - (int64)iSize;
            iOutputSkip = iOwed > 0 ? (uint32)iOwed : 0;
        }
    }
    oBuffer.Empty(false);
    iPeak = 0;
}

//------------------------------------------------------------------------------
// Playback state
//------------------------------------------------------------------------------
void SNDStream::ReallyStop()
{
    // A stream already closed has nothing to tear down and only loses its stop request.
    if (!(iState & kStateClosed))
    {
        fClock = 0.0f;
        if (SNDDevice* pDevice = Kernel::GetInstance()->GetSNDDevice()) pDevice->UnregisterStream(this);
        CloseCodec();
        oOutput.oMutex.Lock();
        ClearOutputAudioBuffer(oOutput.oBuffer.GetSize());
        oOutput.oMutex.Unlock();
    }
    // Stop also set kStatePaused, which stays until Play clears it.
    iState &= ~(uint32)kStateStopRequested;
}

//------------------------------------------------------------------------------
// PCM codec: the input bytes are the samples
//------------------------------------------------------------------------------
bool SNDStream::PCMStreamOpenForDecode(bool bMustOpen)
{
    // Raw samples do not state their format, so PCM is accepted only when the caller insists and
    // the owner has set both values. A zero in either would also make the cursor's divisor zero
    // during decoding.
    if (!bMustOpen || iChannelCount == 0 || iFrequency == 0) return false;
    iState &= ~(uint32)kStateClosed;
    iInputPosition = 0;
    return true;
}

bool SNDStream::PCMStreamBufferAndDecodeAudio()
{
    if (iState & kStateClosed) return false;
    // Holding counts as success: the input stays where it is and is copied on the first pass after
    // the hold ends.
    if (iState & kStateHold) return true;
    // The owner appends to the input on its own thread: its size is read
    // under the lock.
    oOutput.oMutex.Lock();
    // Taken after the output lock; code that needs both must keep this order, or two threads could
    // block each other. It is held through the copy because AddData reads straight from the
    // input's memory.
    oInputMutex.Lock();
    // Signed, because ClearInputAudioBuffer can leave the position beyond the size. Size 0 with
    // position 200 gives -200 and copies nothing, where unsigned arithmetic would give a huge
    // count.
    const int64 iAvailable = (int64)oInput.GetSize() - (int64)iInputPosition;
    if (iAvailable > 0)
    {
        oOutput.oBuffer.AddData((uint32)iAvailable, oInput.GetData() + iInputPosition);
        iInputPosition += (uint32)iAvailable;
        fCursor += (float)((uint32)iAvailable / (2u * iChannelCount * iFrequency));
    }
    oOutput.oMutex.Unlock();
    oInputMutex.Unlock();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
