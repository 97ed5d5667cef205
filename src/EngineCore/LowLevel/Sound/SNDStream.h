//------------------------------------------------------------------------------
// A continuous audio stream (a player's voice): codec bytes on one side,
// 16-bit PCM on the other, and the codec between them. All coding runs on
// the sound device's converter thread (SNDConverterThread); the owner fills
// the input and empties the output, each under its own lock.
//
// Codecs: 1 ADPCM (SNDStreamADPCM.cpp), 2 PCM, 3 Ogg (an empty slot).
//
// ADPCM byte stream: data bytes of two 4-bit codes (first sample in the high
// nibble); before every 256th data byte, starting with the first, stands the
// resynchronisation record 'U', step index (signed 8-bit), predictor
// (signed 16-bit little-endian).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class SNDStream
{
public:
    // Interleaved signed 16-bit little-endian samples with their format.
    struct AudioBuffer
    {
        Buffer oBuffer;
        uint16 iFrequency = 0;
        uint8 iChannelCount = 0;
        Thread::Mutex oMutex;
    };

    enum State : uint32
    {
        kStatePaused = 1,
        kStateStopRequested = 2,
        // The PCM codec copies nothing while set.
        kStateHold = 4,
        // Cleared by opening for decode; an encoder with it set does nothing.
        kStateClosed = 16,
    };

    enum Mode : uint32
    {
        kModeEncode = 1,
        kModeDecode = 2,
        // With decode: the converter mixes this stream's output.
        kModeMixedPCMVoice = 4,
    };

    enum Codec : int32
    {
        kCodecNone = 0,
        kCodecADPCM = 1,
        kCodecPCM = 2,
        kCodecOGG = 3,
    };

    // 1.0 in the 16.16 fixed point of the gains.
    static constexpr int32 kUnitGain = 65536;
    // The resynchronisation record's first byte, and the data bytes between
    // two records.
    static constexpr uint8 kResyncMarker = 0x55;
    static constexpr uint32 kResyncRecordSize = 4;
    static constexpr uint32 kResyncInterval = 256;

    SNDStream();
    ~SNDStream();

    //--------------------------------------------------------------------------
    // Configuration by the owner, before registration
    //--------------------------------------------------------------------------
    void SetAudioChannelCount(uint8 n);
    void SetAudioFrequency(uint16 iHz);
    void SetAudioEncodeQuality(float f) { fEncodeQuality = f; }
    void SetMode(uint32 i) { iMode = i; }
    uint32 GetMode() const { return iMode; }
    void SetGains(int32 iLeft, int32 iRight)
    {
        iLeftGain.store(iLeft, std::memory_order_relaxed);
        iRightGain.store(iRight, std::memory_order_relaxed);
    }
    uint32 GetState() const { return iState; }
    int32 GetCodec() const { return iCodec; }

    //--------------------------------------------------------------------------
    // Codec entry points (the converter thread)
    //--------------------------------------------------------------------------
    bool OpenStreamForDecode(const void* pData, bool bMustOpen);
    bool OpenStreamForEncode(const void* pData, bool bMustOpen);
    bool BufferAndDecodeAudio();
    bool BufferAndEncodeAudio();
    // The converter adds each pass's elapsed seconds.
    void AddClockTime(float fSeconds) { fClock += fSeconds; }
    float GetClock() const { return fClock; }

    //--------------------------------------------------------------------------
    // Queries, by codec (0 without one)
    //--------------------------------------------------------------------------
    uint8 GetAudioChannelCount() const;
    uint16 GetAudioFrequency() const;
    uint32 GetAudioMinimalBitRate() const { return 0; }
    uint32 GetAudioNominalBitRate() const { return 0; }
    uint32 GetAudioMaximalBitRate() const { return 0; }
    float GetPlaybackCursorInSeconds() const;
    float GetPlaybackProgress() const;
    float GetBufferringProgress() const;
    uint16 GetPeak() const { return iPeak; }
    bool HasDecodedOnce() const { return bDecodedOnce; }

    //--------------------------------------------------------------------------
    // Buffers
    //--------------------------------------------------------------------------
    Buffer& GetInputAudioBuffer() { return oInput; }
    AudioBuffer& GetOutputAudioBuffer() { return oOutput; }
    bool IsOutputAudioBufferReady() const { return oOutput.oBuffer.GetSize() > 0; }
    void LockInputAudioBuffer() { oInputMutex.Lock(); }
    bool TryLockInputAudioBuffer() { return oInputMutex.TryLock(); }
    void UnlockInputAudioBuffer() { oInputMutex.Unlock(); }
    void LockOutputAudioBuffer() { oOutput.oMutex.Lock(); }
    bool TryLockOutputAudioBuffer() { return oOutput.oMutex.TryLock(); }
    void UnlockOutputAudioBuffer() { oOutput.oMutex.Unlock(); }
    // Drops the consumed front of the input (the input lock is the caller's).
    void ClearInputAudioBuffer();
    // Drops count bytes of output (the output lock is the caller's).
    void ClearOutputAudioBuffer(uint32 iCount);
    uint32 GetInputPosition() const { return iInputPosition; }
    uint32 GetOutputSkip() const { return iOutputSkip; }

    //--------------------------------------------------------------------------
    // Playback state (not read by the converter)
    //--------------------------------------------------------------------------
    void Play() { iState &= ~(uint32)kStatePaused; }
    void Pause() { iState |= kStatePaused; }
    void Stop() { iState |= kStatePaused | kStateStopRequested; }
    void SetHold(bool b) { iState = b ? (iState | kStateHold) : (iState & ~(uint32)kStateHold); }
    void ReallyStop();

    //--------------------------------------------------------------------------
    // The mixer's view (SNDConverterThread::MixPCMStreams)
    //--------------------------------------------------------------------------
    int32 GetLeftGain() const { return iLeftGain.load(std::memory_order_relaxed); }
    int32 GetRightGain() const { return iRightGain.load(std::memory_order_relaxed); }
    bool IsMixReady() const { return bMixReady; }
    void SetMixReady(bool b) { bMixReady = b; }

private:
    SNDStream(const SNDStream&) = delete;
    SNDStream& operator=(const SNDStream&) = delete;

    void OnOpenStream();
    void CloseCodec();

    bool ADPCMStreamOpenForDecode(bool bMustOpen);
    bool ADPCMStreamOpenForEncode(bool bMustOpen);
    bool ADPCMStreamBufferAndDecodeAudio();
    bool ADPCMStreamBufferAndEncodeAudio();
    bool PCMStreamOpenForDecode(bool bMustOpen);
    bool PCMStreamBufferAndDecodeAudio();
    // The Ogg slot: every function fails.
    bool OGGStreamOpenForDecode() { return false; }
    bool OGGStreamOpenForEncode() { return false; }

    uint32 iState;
    uint32 iMode;
    uint32 iInputPosition;
    uint32 iOutputSkip;
    int32 iPendingInput;
    float fClock;
    float fCursor;
    float fLastInterval;
    float fLag;
    uint8 iChannelCount;
    uint16 iFrequency;
    float fEncodeQuality;
    int32 iCodec;
    Buffer oInput;
    Thread::Mutex oInputMutex;
    AudioBuffer oOutput;
    bool bMixReady;
    bool bDecodedOnce;
    // The owner sets them while the converter's mix reads them.
    std::atomic<int32> iLeftGain;
    std::atomic<int32> iRightGain;
    int32 iSmoothedGain;
    float fNoiseFloor;
    uint16 iPeak;
    Array<float, 20> oWork;
    int16 iPredictor;
    uint8 iStepIndex;
    uint8 iByteCounter;
    // The decoder's last pass ended right after a record: the next byte is
    // the first data byte of that record's run, already counted with it.
    bool bRecordJustRead;
};

// In-place radix-2 complex FFT of n complex values held as 2n floats (real,
// imaginary, ...), n a power of two. Sign +1 sums x_j e^(+2 pi i jk/n), -1
// the conjugate; unscaled, so a round trip multiplies by n.
void FastFourierTransform(float* pData, uint32 n, int32 iSign);

} // namespace EngineCore
} // namespace Torvane
