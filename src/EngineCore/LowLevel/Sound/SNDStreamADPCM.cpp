//------------------------------------------------------------------------------
// The ADPCM voice codec (IMA tables, 4-bit codes, a resynchronisation record
// before every 256th data byte) and the FFT its encoder gates noise with.
//
// Decoding follows the stream's clock: each pass decodes the samples owed by
// the time elapsed, or drops that time when the input is short. Encoding
// waits for more than an eighth of a second of input, then codes the largest
// power-of-two block below what waits. Only integer arithmetic per sample.
//
// The decoder reads bytes that come from other players: every read is
// bounded by the input, and a record's step index is clamped to the table.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const int32 kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int32 kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int32 kMaxStepIndex = 88;

// 6x / (1 + x^2) - 0.2x for x = 0.11490126, in 16.16 (about 0.6574): the
// encoder's level, leaving headroom for the mixer's soft sum.
const int32 kTargetGain = 43086;

inline int32 ClampStepIndex(int32 i) { return i < 0 ? 0 : (i > kMaxStepIndex ? kMaxStepIndex : i); }
inline int32 ClampSample(int32 i) { return i < -32768 ? -32768 : (i > 32767 ? 32767 : i); }

// One code applied to the predictor and the step index.
inline void ApplyCode(int32 iCode, int32& iPredictor, int32& iIndex, int32& iStep)
{
    const int32 iDelta = (iStep >> 3) + ((iStep * (iCode & 7)) >> 2);
    iPredictor = (iCode & 8) ? iPredictor - iDelta : iPredictor + iDelta;
    iPredictor = ClampSample(iPredictor);
    iIndex = ClampStepIndex(iIndex + kIndexTable[iCode & 15]);
    iStep = kStepTable[iIndex];
}

// The largest power of two strictly below n; 1 for n of 2 or less.
inline uint32 PowerOfTwoBelow(uint32 n)
{
    uint32 p = 1;
    while ((uint64)p * 2 < n) p *= 2;
    return p;
}
} // namespace

//------------------------------------------------------------------------------
// FFT (bit reversal, then Danielson-Lanczos butterflies)
//------------------------------------------------------------------------------
void FastFourierTransform(float* pData, uint32 n, int32 iSign)
{
    if (!pData || n < 2) return;
    const uint32 iFloats = n * 2;
    uint32 j = 0;
    for (uint32 i = 0; i < iFloats; i += 2)
    {
        if (j > i)
        {
            float t = pData[j];
            pData[j] = pData[i];
            pData[i] = t;
            t = pData[j + 1];
            pData[j + 1] = pData[i + 1];
            pData[i + 1] = t;
        }
        uint32 m = n;
        while (m >= 2 && j >= m)
        {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    uint32 iMax = 2;
    while (iFloats > iMax)
    {
        const uint32 iStepSize = iMax << 1;
        // The twiddle advances by a recurrence in double precision, as the
        // per-step rounding would otherwise pile up over long transforms.
        const double fTheta = (double)iSign * (6.28318530717958647692 / (double)iMax);
        const double fTemp = std::sin(0.5 * fTheta);
        const double wpr = -2.0 * fTemp * fTemp;
        const double wpi = std::sin(fTheta);
        double wr = 1.0, wi = 0.0;
        for (uint32 m = 0; m < iMax; m += 2)
        {
            for (uint32 i = m; i < iFloats; i += iStepSize)
            {
                const uint32 k = i + iMax;
                const float tr = (float)(wr * pData[k] - wi * pData[k + 1]);
                const float ti = (float)(wr * pData[k + 1] + wi * pData[k]);
                pData[k] = pData[i] - tr;
                pData[k + 1] = pData[i + 1] - ti;
                pData[i] += tr;
                pData[i + 1] += ti;
            }
            const double wt = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wt * wpi + wi;
        }
        iMax = iStepSize;
    }
}

//------------------------------------------------------------------------------
// Opening
//------------------------------------------------------------------------------
bool SNDStream::ADPCMStreamOpenForDecode(bool bMustOpen)
{
    if (!bMustOpen || iChannelCount == 0 || iFrequency == 0) return false;
    oOutput.oMutex.Lock();
    oOutput.oBuffer.Reserve((uint32)iFrequency * 2);
    oOutput.oMutex.Unlock();
    iState &= ~(uint32)kStateClosed;
    iInputPosition = 0;
    bRecordJustRead = false;
    return true;
}

bool SNDStream::ADPCMStreamOpenForEncode(bool bMustOpen)
{
    if (!bMustOpen || iChannelCount == 0 || iFrequency == 0 || fEncodeQuality == 0.0f) return false;
    oOutput.oMutex.Lock();
    oOutput.oBuffer.Reserve(iFrequency);
    oOutput.oMutex.Unlock();
    oWork.Grow(iFrequency);
    iInputPosition = 0;
    return true;
}

//------------------------------------------------------------------------------
// Decoding
//------------------------------------------------------------------------------
bool SNDStream::ADPCMStreamBufferAndDecodeAudio()
{
    // The owner appends to the input on its own thread: sizes are read under
    // the lock, which is then held through the decode.
    oInputMutex.Lock();
    const uint32 iInputSize = oInput.GetSize();
    const int64 iAvailable = (int64)iInputSize - (int64)iInputPosition;
    const int32 iAvailableClamped = iAvailable > 0x7FFFFFFF ? 0x7FFFFFFF : (int32)iAvailable;
    if (iPendingInput <= 0)
    {
        // The first pass that sees data only starts the clock.
        fCursor = fClock;
        iPendingInput = iAvailableClamped;
        oInputMutex.Unlock();
        return true;
    }
    const double fOwed = ((double)fClock - (double)fCursor + (double)fLag) * (double)iFrequency;
    const int32 n = fOwed <= 0.0 ? 0 : (fOwed >= 1073741824.0 ? 1073741824 : (int32)fOwed);
    const int32 iBytes = n >> 1;
    if (iBytes <= 0)
    {
        oInputMutex.Unlock();
        return true;
    }
    if ((int64)iBytes + (int64)(n / 128) * kResyncRecordSize >= iAvailable)
    {
        // Not enough input for the time owed: that time is dropped.
        fCursor = fClock;
        iPendingInput = iAvailableClamped;
        fLag = 0.0f;
        oInputMutex.Unlock();
        return true;
    }

    oOutput.oMutex.Lock();
    Buffer& oOut = oOutput.oBuffer;
    const int32 iCount = n & ~1;
    const uint32 iStart = oOut.GetSize();
    if (!oOut.Reserve(iStart + (uint32)iCount * 2))
    {
        oOutput.oMutex.Unlock();
        oInputMutex.Unlock();
        return true;
    }
    uint8* pOut = oOut.GetData() + iStart;
    const uint8* pIn = oInput.GetData();
    uint32 iCursor = iInputPosition <= iInputSize ? iInputPosition : 0;
    int32 iPredictorNow = iPredictor;
    int32 iIndex = ClampStepIndex(iStepIndex);
    int32 iStep = kStepTable[iIndex];
    uint32 iPeakNow = iPeak;
    int32 iWritten = 0;
    uint8 iByte = 0;
    bool bStop = false;
    for (int32 i = 0; i < iCount && !bStop; i++)
    {
        int32 iCode;
        if ((i & 1) == 0)
        {
            if (iCursor >= iInputSize) break;
            const bool bFirstOfRun = bRecordJustRead;
            bRecordJustRead = false;
            const uint8 c = bFirstOfRun ? 1 : iByteCounter++;
            iByte = pIn[iCursor];
            if (c == 0)
            {
                if (iByte == kResyncMarker)
                {
                    if (iCursor + kResyncRecordSize > iInputSize)
                    {
                        // A record cut short: wait for the rest of it.
                        iByteCounter = 0;
                        break;
                    }
                    // The index comes from a peer: clamped to the table.
                    iIndex = ClampStepIndex((int8)pIn[iCursor + 1]);
                    iStep = kStepTable[iIndex];
                    iPredictorNow = (int16)(uint16)(pIn[iCursor + 2] | (pIn[iCursor + 3] << 8));
                    iCursor += kResyncRecordSize;
                    // Too few samples left to start a new run: the pass ends
                    // after the record. Its state is still taken, as a
                    // listener who joined mid-stream (or lost bytes) is out
                    // of step until it does. The counter already counts the
                    // run's first data byte, which the next pass reads.
                    if (iCount - i <= 8 || iCursor >= iInputSize)
                    {
                        bRecordJustRead = true;
                        bStop = true;
                        break;
                    }
                    iByte = pIn[iCursor];
                }
                else
                {
                    iByteCounter = 0;
                }
            }
            iCursor++;
            iCode = iByte >> 4;
        }
        else
        {
            iCode = iByte & 15;
        }
        ApplyCode(iCode, iPredictorNow, iIndex, iStep);
        pOut[iWritten * 2] = (uint8)(iPredictorNow & 0xFF);
        pOut[iWritten * 2 + 1] = (uint8)((iPredictorNow >> 8) & 0xFF);
        iWritten++;
        const uint32 iMagnitude = (uint32)(iPredictorNow < 0 ? -iPredictorNow : iPredictorNow);
        if (iMagnitude > iPeakNow) iPeakNow = iMagnitude;
    }
    oOut.SetDataSize(iStart + (uint32)iWritten * 2);
    iPeak = (uint16)(iPeakNow > 0xFFFF ? 0xFFFF : iPeakNow);

    iInputPosition = iCursor;
    iPendingInput = iInputSize > iInputPosition ? (int32)(iInputSize - iInputPosition) : 0;
    iPredictor = (int16)iPredictorNow;
    iStepIndex = (uint8)iIndex;
    bDecodedOnce = true;

    const float fSinceLast = fClock - fCursor;
    if (fLastInterval > 0.0f && fSinceLast + fLag > 2.0f * fLastInterval) fLag += fSinceLast - fLastInterval;
    fLastInterval = fSinceLast;
    fCursor = fClock;

    oOutput.oMutex.Unlock();
    oInputMutex.Unlock();
    return true;
}

//------------------------------------------------------------------------------
// Encoding
//------------------------------------------------------------------------------
bool SNDStream::ADPCMStreamBufferAndEncodeAudio()
{
    if (iState & kStateClosed) return false;
    oInputMutex.Lock();
    oOutput.oMutex.Lock();
    // The consumer has not taken the previous block yet.
    if (oOutput.oBuffer.GetSize() != 0)
    {
        oOutput.oMutex.Unlock();
        oInputMutex.Unlock();
        return false;
    }
    const int64 iAvailable = (int64)oInput.GetSize() - (int64)iInputPosition;
    const uint32 N = iAvailable > 2 ? PowerOfTwoBelow((uint32)(iAvailable > 0x7FFFFFFF ? 0x7FFFFFFF : iAvailable)) : 1;
    if (N <= (uint32)iFrequency / 8 || N < 2)
    {
        oOutput.oMutex.Unlock();
        oInputMutex.Unlock();
        return true;
    }
    const uint32 iSamples = N / 2;
    uint8* pBlock = oInput.GetData() + iInputPosition;

    // Spectral noise gate: the block's samples fill the first half of a
    // transform of N floats (N / 2 complex values); bins below 1.5 times the
    // running floor are raised to it, which keeps hiss from flickering.
    oWork.RemoveAll(false, false);
    if (oWork.Reserve(N) && oWork.AddEmpty(N, false) >= 0)
    {
        float* w = oWork.GetItems();
        for (uint32 i = 0; i < iSamples; i++) w[i] = (float)(int16)(uint16)(pBlock[i * 2] | (pBlock[i * 2 + 1] << 8));
        for (uint32 i = iSamples; i < N; i++) w[i] = 0.0f;
        FastFourierTransform(w, N / 2, 1);
        float m = std::fabs(w[0]);
        for (uint32 i = 2; i < N / 2; i += 2) m = std::fmin(m, std::fabs(w[i]));
        if (fNoiseFloor > 0.0f && fNoiseFloor < 16000.0f)
        {
            fNoiseFloor = 0.2f * m + 0.8f * fNoiseFloor;
            const float fThreshold = 1.5f * fNoiseFloor;
            for (uint32 i = 0; i < N / 2; i += 2)
                if (std::fabs(w[i]) < fThreshold) w[i] = w[i] >= 0.0f ? fThreshold : -fThreshold;
            FastFourierTransform(w, N / 2, -1);
            const float fScale = (float)(N / 2);
            for (uint32 i = 0; i < iSamples; i++)
            {
                const float f = std::trunc(w[i] / fScale);
                const int32 s = f <= -32768.0f ? -32768 : (f >= 32767.0f ? 32767 : (int32)f);
                pBlock[i * 2] = (uint8)(s & 0xFF);
                pBlock[i * 2 + 1] = (uint8)((s >> 8) & 0xFF);
            }
        }
        else
        {
            fNoiseFloor = m;
        }
    }

    Buffer& oOut = oOutput.oBuffer;
    const uint32 iRecords = iSamples / (2 * kResyncInterval) + 2;
    const uint32 iStart = oOut.GetSize();
    if (!oOut.Reserve(iStart + iSamples / 2 + 1 + iRecords * kResyncRecordSize))
    {
        oOutput.oMutex.Unlock();
        oInputMutex.Unlock();
        return true;
    }
    uint8* pOut = oOut.GetData();
    uint32 iOut = iStart;
    int32 iPredictorNow = iPredictor;
    int32 iIndex = ClampStepIndex(iStepIndex);
    int32 iStep = kStepTable[iIndex];
    int32 iPending = -1;
    for (uint32 i = 0; i < iSamples; i++)
    {
        const int32 s = (int16)(uint16)(pBlock[i * 2] | (pBlock[i * 2 + 1] << 8));
        iSmoothedGain = (kTargetGain + iSmoothedGain) >> 1;
        if (iPending < 0)
        {
            if (iByteCounter == 0)
            {
                pOut[iOut++] = kResyncMarker;
                pOut[iOut++] = (uint8)iIndex;
                pOut[iOut++] = (uint8)(iPredictorNow & 0xFF);
                pOut[iOut++] = (uint8)((iPredictorNow >> 8) & 0xFF);
            }
            iByteCounter++;
        }
        const int32 d = (int32)(((int64)s * iSmoothedGain) >> 16) - iPredictorNow;
        const int32 iSign = d < 0 ? 8 : 0;
        const int32 iMagnitude = d < 0 ? -d : d;
        int32 iCode = (iMagnitude * 4) / iStep;
        if (iCode > 7) iCode = 7;
        iCode |= iSign;
        ApplyCode(iCode, iPredictorNow, iIndex, iStep);
        if (iPending < 0) iPending = iCode << 4;
        else
        {
            pOut[iOut++] = (uint8)(iPending | iCode);
            iPending = -1;
        }
    }
    if (iPending >= 0) pOut[iOut++] = (uint8)iPending;
    oOut.SetDataSize(iOut);

    iPredictor = (int16)iPredictorNow;
    iStepIndex = (uint8)iIndex;
    iInputPosition += N;
    fCursor += (float)(N / (2u * iChannelCount * iFrequency));

    oOutput.oMutex.Unlock();
    oInputMutex.Unlock();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
