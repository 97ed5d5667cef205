//------------------------------------------------------------------------------
// Row and column passes of an iterative radix-2 inverse FFT after a 2-D
// bit-reversal copy; twiddles by recurrence with half-angle steps.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/IFFTransform.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The low iBits bits of the value in reverse order (0 bits give 0).
inline uint32 ReverseBits(uint32 v, uint32 iBits)
{
    // Needed for a 1 x 1 grid, where iBits is 0 and the last line would otherwise shift by 32,
    // which is undefined for a 32-bit value.
    if (iBits == 0) return 0;
    // Swaps neighbouring bits, then pairs, nibbles, bytes and halves, which reverses all 32 bits.
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    v = (v >> 16) | (v << 16);
    // The wanted bits now sit at the top and are brought down: 1 with iBits = 3 becomes
    // 0x80000000, and the shift by 29 gives 4.
    return v >> (32 - iBits);
}
} // namespace

// A resolution of -1 means no grid. A maximal value of -1 lies below any magnitude, so the first
// Normalize(0) replaces it.
IFFTransform::IFFTransform()
    : pSource(nullptr), pOutput(nullptr), pWork(nullptr), pTwiddles(nullptr), iResolution(-1),
      fMaximalValue(-1.0f)
{
}

void IFFTransform::Free()
{
    // pSource is left out because the caller owns it.
    Memory::FreeArray(pOutput);
    Memory::FreeArray(pWork);
    Memory::FreeArray(pTwiddles);
}

bool IFFTransform::Initialize(int32 iNewResolution)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4. A refusal
    // here comes before Free, so an existing grid stays usable.
    if (iNewResolution <= 0 || (iNewResolution & (iNewResolution - 1)) != 0) return false;
    Free();
    // Stays -1 until all three arrays exist, so a failed call does not report the old size.
    // pSource is kept, and must hold enough values for the new resolution at the next Execute.
    iResolution = -1;
    // Multiplied in 64 bits: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and pass the
    // test below.
    const uint64 iCells = (uint64)iNewResolution * (uint64)iNewResolution;
    if (iCells > 0xFFFFFFFFull || !QEL_ALLOC_ARRAY(pOutput, (uint32)iCells, true, 0) ||
        !QEL_ALLOC_ARRAY(pWork, (uint32)iCells, true, 0) ||
        !QEL_ALLOC_ARRAY(pTwiddles, 2 * (uint32)iNewResolution, true, 0))
    {
        Log::ErrorF(0, "Not enough memory to allocate an inverse transform of %d x %d values", iNewResolution,
                    iNewResolution);
        // Releases whichever arrays were obtained before the one that failed.
        Free();
        return false;
    }
    iResolution = iNewResolution;
    return true;
}

bool IFFTransform::SetSource(Vector2* pSourceIn)
{
    // A null argument keeps the earlier source. Only the pointer is stored: Execute reads the
    // values, so they must still be alive then.
    if (!pSourceIn) return false;
    pSource = pSourceIn;
    return true;
}

void IFFTransform::ComputeTwiddles()
{
    // The step factor starts at e^(i pi) and halves its angle per stage; the
    // positive sine root makes the exponent positive. Kept in double so the
    // recurrence does not drift over large grids.
    const uint32 R = (uint32)iResolution;
    // Stage iSize fills iSize entries from index iSize - 1. For R = 8 the stages 1, 2 and 4 start
    // at 0, 1 and 3 and end at 6. The sines use the same indices, R entries further on.
    float* pCos = pTwiddles;
    float* pSin = pTwiddles + R;
    double fStepCos = -1.0, fStepSin = 0.0;
    for (uint32 iSize = 1; iSize < R; iSize *= 2)
    {
        double wr = 1.0, wi = 0.0;
        for (uint32 m = 0; m < iSize; m++)
        {
            pCos[iSize - 1 + m] = (float)wr;
            pSin[iSize - 1 + m] = (float)wi;
            // The imaginary part needs the real part from before this step.
            const double fOld = wr;
            wr = wr * fStepCos - wi * fStepSin;
            wi = wi * fStepCos + fOld * fStepSin;
        }
        // The sine goes first because both roots need the cosine of the old angle. From cosine -1
        // they give sine 1 and cosine 0, a quarter turn, which is the step for iSize = 2.
        fStepSin = std::sqrt(0.5 - 0.5 * fStepCos);
        fStepCos = std::sqrt(0.5 + 0.5 * fStepCos);
    }
}

bool IFFTransform::Execute()
{
    if (!pOutput || !pWork || !pTwiddles || !pSource) return false;
    const uint32 R = (uint32)iResolution;
    uint32 iBits = 0;
    while ((1u << iBits) < R) iBits++;

    // Loads the source with rows and columns in bit-reversed order, so that the butterflies can
    // work in place. For R = 8, row 1 comes from source row 4. The source itself is not changed,
    // so Execute can be repeated on it.
    for (uint32 r = 0; r < R; r++)
    {
        const Vector2* pRow = pSource + (uint64)ReverseBits(r, iBits) * R;
        float* pRe = pOutput + (uint64)r * R;
        float* pIm = pWork + (uint64)r * R;
        for (uint32 c = 0; c < R; c++)
        {
            const Vector2& v = pRow[ReverseBits(c, iBits)];
            pRe[c] = v.x;
            pIm[c] = v.y;
        }
    }
    ComputeTwiddles();
    const float* pCos = pTwiddles;
    const float* pSin = pTwiddles + R;

    // Butterflies t = w X[k]; X[k] = X[h] - t; X[h] = X[h] + t. Rows first,
    // each stage over every row; then columns, where a butterfly between two
    // rows runs along the whole row at once.
    for (uint32 iSize = 1; iSize < R; iSize *= 2)
    {
        const float* wr = pCos + iSize - 1;
        const float* wi = pSin + iSize - 1;
        for (uint32 r = 0; r < R; r++)
        {
            float* pRe = pOutput + (uint64)r * R;
            float* pIm = pWork + (uint64)r * R;
            // Each block holds two finished halves of iSize values. For R = 8 and iSize = 2 the
            // blocks start at 0 and 4, and the pairs are 0-2, 1-3, 4-6 and 5-7.
            for (uint32 b = 0; b < R; b += 2 * iSize)
            {
                float* __restrict pReH = pRe + b;
                float* __restrict pImH = pIm + b;
                float* __restrict pReK = pReH + iSize;
                float* __restrict pImK = pImH + iSize;
                for (uint32 m = 0; m < iSize; m++)
                {
                    const float tr = wr[m] * pReK[m] - wi[m] * pImK[m];
                    const float ti = wr[m] * pImK[m] + wi[m] * pReK[m];
                    // The K half is written first, as both results need the old H value.
                    pReK[m] = pReH[m] - tr;
                    pImK[m] = pImH[m] - ti;
                    pReH[m] = pReH[m] + tr;
                    pImH[m] = pImH[m] + ti;
                }
            }
        }
    }
    for (uint32 iSize = 1; iSize < R; iSize *= 2)
    {
        for (uint32 b = 0; b < R; b += 2 * iSize)
        {
            for (uint32 m = 0; m < iSize; m++)
            {
                // A whole row pair shares one twiddle, since the factor depends on the row index b
                // + m and not on the column. Memory is therefore walked along rows, not down
                // columns.
                const float wr = pCos[iSize - 1 + m], wi = pSin[iSize - 1 + m];
                float* __restrict pReH = pOutput + (uint64)(b + m) * R;
                float* __restrict pImH = pWork + (uint64)(b + m) * R;
                float* __restrict pReK = pReH + (uint64)iSize * R;
                float* __restrict pImK = pImH + (uint64)iSize * R;
                for (uint32 c = 0; c < R; c++)
                {
                    const float tr = wr * pReK[c] - wi * pImK[c];
                    const float ti = wr * pImK[c] + wi * pReK[c];
                    pReK[c] = pReH[c] - tr;
                    pImK[c] = pImH[c] - ti;
                    pReH[c] = pReH[c] + tr;
                    pImH[c] = pImH[c] + ti;
                }
            }
        }
    }

    // Negates the cells where row + column is even, such as (0,0), (0,2) and (1,1). For R of 2 or
    // more, this checkerboard equals moving the spectrum by half the grid in both directions, with
    // the overall sign reversed. The imaginary parts in pWork keep their signs.
    for (uint32 r = 0; r < R; r++)
    {
        float* pRe = pOutput + (uint64)r * R;
        for (uint32 c = (r & 1u); c < R; c += 2) pRe[c] = -pRe[c];
    }
    return true;
}

bool IFFTransform::Normalize(float fPeak)
{
    if (!pOutput || !pWork) return false;
    const uint64 iCells = (uint64)iResolution * (uint64)iResolution;
    // A peak given by the caller is used as it is and leaves fMaximalValue alone.
    if (fPeak == 0.0f)
    {
        float fMin = 1e7f, fMax = -1e7f;
        for (uint64 i = 0; i < iCells; i++)
        {
            if (pOutput[i] < fMin) fMin = pOutput[i];
            if (pOutput[i] > fMax) fMax = pOutput[i];
        }
        // The larger magnitude of the two extremes is taken because the scale is symmetric: a
        // height of 0 lands on 0.5.
        const float fMagnitude = std::fmax(std::fabs(fMin), std::fabs(fMax));
        // Only grows over the life of the object, so successive frames share
        // one scale.
        if (fMagnitude > fMaximalValue) fMaximalValue = fMagnitude;
        // The small addition keeps the divisor above zero for a flat grid of zeros, whose cells
        // then become 0.5.
        fPeak = fMaximalValue + 1e-6f;
    }
    // Maps -fPeak ... fPeak onto 0 ... 1: with a peak of 2, -1 gives 1 / 4 = 0.25, and 3 gives
    // 1.25, clamped to 1. The result overwrites the heights, so a second call without a new
    // Execute would scale values that are already scaled.
    for (uint64 i = 0; i < iCells; i++)
        pOutput[i] = Math::Clamp((pOutput[i] + fPeak) / (2.0f * fPeak), 0.0f, 1.0f);
    return true;
}

float IFFTransform::GetValue(uint32 iRow, uint32 iColumn) const
{
    // The sign of iResolution is tested before the casts, as -1 would turn into a huge unsigned
    // limit that lets nearly every index through.
    if (!pOutput || iResolution <= 0 || iRow >= (uint32)iResolution || iColumn >= (uint32)iResolution)
        return 0.0f;
    return pOutput[(uint64)iRow * (uint32)iResolution + iColumn];
}

} // namespace EngineCore
} // namespace Torvane
