//------------------------------------------------------------------------------
// Radix-2 decimation-in-time FFT over preallocated arrays, twiddles from the
// shared quarter-turn tables, magnitudes by one Newton step of the fast
// inverse square root.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/FFTransform.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

bool FFTransform::bTablesBuilt = false;
float FFTransform::aCosine[FFTransform::kTableSize];
float FFTransform::aSine[FFTransform::kTableSize];

namespace
{
const double kTwoPi = 6.283185307179586476925;

// The low iBits bits of the value in reverse order (iBits from 1 to 32).
inline uint32 ReverseBits(uint32 v, uint32 iBits)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    v = (v >> 16) | (v << 16);
    return v >> (32 - iBits);
}

// |X| from its squared magnitude: the estimate 0x5F375A84 - bits/2 refined by
// one Newton step gives 1/sqrt(a); a of 0 gives a value near 0, not a fault.
float FastMagnitude(float a)
{
    uint32 iBits;
    std::memcpy(&iBits, &a, 4);
    iBits = 0x5F375A84u - (iBits >> 1);
    float y;
    std::memcpy(&y, &iBits, 4);
    return 1.0f / (y * (1.5f - 0.5f * a * y * y));
}
} // namespace

uint32 FFTSampleIter::GetSampleCount() const
{
    if (!pData || iBytesPerSample == 0) return 0;
    const uint32 n = iLength / iBytesPerSample;
    return bStereo ? n / 2 : n;
}

FFTransform::FFTransform()
    : iRate(0), iCount(0), iCapacity(0), pOutput(nullptr), pReal(nullptr), pImaginary(nullptr)
{
    if (!bTablesBuilt) BuildTables();
}

void FFTransform::BuildTables()
{
    // The angle is accumulated in double precision and rounded per entry, so
    // the tables carry no build-up of single-precision error.
    const float s = (float)(kTwoPi / (double)kStepsPerTurn);
    double fAngle = 0.0;
    for (uint32 k = 0; k < kTableSize; k++)
    {
        const float fEntry = (float)fAngle;
        aCosine[k] = std::cos(fEntry);
        aSine[k] = std::sin(fEntry);
        fAngle += (double)s;
    }
    bTablesBuilt = true;
}

void FFTransform::Free()
{
    Memory::FreeArray(pOutput);
    Memory::FreeArray(pReal);
    Memory::FreeArray(pImaginary);
    iCapacity = 0;
}

bool FFTransform::Init(uint32 iRateIn, uint32 iCapacityIn)
{
    Free();
    iRate = iRateIn;
    iCount = 0;
    if (!QEL_ALLOC_ARRAY(pOutput, iCapacityIn, true, 0) || !QEL_ALLOC_ARRAY(pReal, iCapacityIn, true, 0) ||
        !QEL_ALLOC_ARRAY(pImaginary, iCapacityIn, true, 0))
    {
        Log::ErrorF(0, "Not enough memory to allocate a spectrum transform of %u samples", iCapacityIn);
        Free();
        return false;
    }
    iCapacity = iCapacityIn;
    return true;
}

void FFTransform::GetTwiddle(uint32 f, uint32 N, float& fCos, float& fSin)
{
    // Up to 8,192 points every angle f / N of a turn falls on a table entry.
    if (N <= kStepsPerTurn)
    {
        const uint32 iIndex = f * (kStepsPerTurn / N);
        if (iIndex < kTableSize)
        {
            fCos = aCosine[iIndex];
            fSin = aSine[iIndex];
            return;
        }
        if (iIndex < 2 * kTableSize)
        {
            // Second quarter: cos(q + pi/2) = -sin q, sin(q + pi/2) = cos q.
            fCos = -aSine[iIndex - kTableSize];
            fSin = aCosine[iIndex - kTableSize];
            return;
        }
    }
    const double fAngle = kTwoPi * (double)f / (double)N;
    fCos = (float)std::cos(fAngle);
    fSin = (float)std::sin(fAngle);
}

bool FFTransform::fftTransformMag(FFTSampleIter& oIter, bool bRealParts)
{
    if (!pOutput || !pReal || !pImaginary) return false;
    const uint32 N = oIter.GetSampleCount();
    if (N > iCapacity) return false;
    if (N == 0 || (N & (N - 1)) != 0)
    {
        Log::ErrorF(0, "Spectrum transform: %u samples is not a power of two", N);
        return false;
    }

    const uint32 iBytes = oIter.iBytesPerSample;
    const bool bReadable = iBytes == 1 || iBytes == 2;
    const uint64 iStep = (uint64)iBytes * (oIter.bStereo ? 2u : 1u);
    const uint64 iFirst = (uint64)oIter.iPosition + (oIter.iChannel == 1 ? iBytes : 0u);
    // The count comes from the whole length, the reading starts at the
    // position and may take the second sample of a pair: both must fit.
    if (bReadable && iFirst + (uint64)(N - 1) * iStep + iBytes > oIter.iLength)
    {
        Log::ErrorF(0, "Spectrum transform: %u samples from byte %u run past the %u bytes of data", N,
                    oIter.iPosition, oIter.iLength);
        return false;
    }

    for (uint32 i = 0; i < N; i++)
    {
        float fSample = -1.0f;
        if (bReadable)
        {
            const uint8* p = oIter.pData + iFirst + (uint64)i * iStep;
            fSample = iBytes == 1 ? (float)(int8)p[0] : (float)(int16)(uint16)(p[0] | (p[1] << 8));
        }
        pReal[i] = fSample;
        pImaginary[i] = 0.0f;
        if (bRealParts) pOutput[i] = fSample;
    }
    oIter.iPosition = (uint32)(oIter.iPosition + (uint64)N * iStep);

    uint32 n = 0;
    while ((1u << n) < N) n++;

    // Natural-order input, bit-reversed output. Within a block the twiddle
    // exponent is fixed: the n-bit reversal of the block's start >> (n - j).
    for (uint32 j = 1; j <= n; j++)
    {
        const uint32 h = N >> j;
        for (uint32 b = 0; b < N; b += 2 * h)
        {
            float c, s;
            GetTwiddle(ReverseBits(b >> (n - j), n), N, c, s);
            // The two halves of a block never overlap.
            float* __restrict pReE = pReal + b;
            float* __restrict pImE = pImaginary + b;
            float* __restrict pReK = pReal + b + h;
            float* __restrict pImK = pImaginary + b + h;
            for (uint32 i = 0; i < h; i++)
            {
                const float tr = pReK[i] * c + pImK[i] * s;
                const float ti = pImK[i] * c - pReK[i] * s;
                pReK[i] = pReE[i] - tr;
                pImK[i] = pImE[i] - ti;
                pReE[i] = pReE[i] + tr;
                pImE[i] = pImE[i] + ti;
            }
        }
    }
    for (uint32 i = 0; n > 0 && i < N; i++)
    {
        const uint32 r = ReverseBits(i, n);
        if (r > i)
        {
            const float fRe = pReal[i], fIm = pImaginary[i];
            pReal[i] = pReal[r];
            pImaginary[i] = pImaginary[r];
            pReal[r] = fRe;
            pImaginary[r] = fIm;
        }
    }

    const float fN = (float)N;
    if (bRealParts)
    {
        for (uint32 j = 0; j < N / 2; j++) pOutput[j] = pReal[j] / fN * 2.0f;
    }
    else
    {
        pOutput[0] = FastMagnitude(pReal[0] * pReal[0] + pImaginary[0] * pImaginary[0]) / fN;
        for (uint32 j = 1; j < N / 2; j++)
            pOutput[j] = 2.0f * FastMagnitude(pReal[j] * pReal[j] + pImaginary[j] * pImaginary[j]) / fN;
    }
    iCount = N;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
