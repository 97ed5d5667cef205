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
uint32 ReverseBits(uint32 iValue, uint32 iBits)
{
    uint32 iResult = 0;
    for (uint32 i = 0; i < iBits; i++)
    {
        iResult = (iResult << 1) | (iValue & 1u);
        iValue >>= 1;
    }
    return iResult;
}
} // namespace

IFFTransform::IFFTransform()
    : pSource(nullptr), pOutput(nullptr), pWork(nullptr), iResolution(-1), fMaximalValue(-1.0f)
{
}

void IFFTransform::Free()
{
    Memory::FreeArray(pOutput);
    Memory::FreeArray(pWork);
}

bool IFFTransform::Initialize(int32 iNewResolution)
{
    if (iNewResolution <= 0 || (iNewResolution & (iNewResolution - 1)) != 0) return false;
    Free();
    iResolution = -1;
    const uint64 iCells = (uint64)iNewResolution * (uint64)iNewResolution;
    if (iCells > 0xFFFFFFFFull || !QEL_ALLOC_ARRAY(pOutput, (uint32)iCells, true, 0) ||
        !QEL_ALLOC_ARRAY(pWork, (uint32)iCells, true, 0))
    {
        Log::ErrorF(0, "Not enough memory to allocate an inverse transform of %d x %d values", iNewResolution,
                    iNewResolution);
        Free();
        return false;
    }
    iResolution = iNewResolution;
    return true;
}

bool IFFTransform::SetSource(Vector2* pSourceIn)
{
    if (!pSourceIn) return false;
    pSource = pSourceIn;
    return true;
}

void IFFTransform::InverseFFT(float* pRe, float* pIm, uint32 R, uint32 iStride)
{
    // The step factor starts at e^(i pi) and halves its angle per stage; the
    // positive sine root makes the exponent positive. Kept in double so the
    // recurrence does not drift over large grids.
    double fStepCos = -1.0, fStepSin = 0.0;
    for (uint32 iSize = 1; iSize < R; iSize *= 2)
    {
        double wr = 1.0, wi = 0.0;
        for (uint32 m = 0; m < iSize; m++)
        {
            for (uint32 h = m; h < R; h += 2 * iSize)
            {
                float& fReH = pRe[h * iStride];
                float& fImH = pIm[h * iStride];
                float& fReK = pRe[(h + iSize) * iStride];
                float& fImK = pIm[(h + iSize) * iStride];
                const float tr = (float)(wr * fReK - wi * fImK);
                const float ti = (float)(wr * fImK + wi * fReK);
                fReK = fReH - tr;
                fImK = fImH - ti;
                fReH = fReH + tr;
                fImH = fImH + ti;
            }
            const double fOld = wr;
            wr = wr * fStepCos - wi * fStepSin;
            wi = wi * fStepCos + fOld * fStepSin;
        }
        fStepSin = std::sqrt(0.5 - 0.5 * fStepCos);
        fStepCos = std::sqrt(0.5 + 0.5 * fStepCos);
    }
}

bool IFFTransform::Execute()
{
    if (!pOutput || !pWork || !pSource) return false;
    const uint32 R = (uint32)iResolution;
    uint32 iBits = 0;
    while ((1u << iBits) < R) iBits++;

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
    for (uint32 r = 0; r < R; r++) InverseFFT(pOutput + (uint64)r * R, pWork + (uint64)r * R, R, 1);
    for (uint32 c = 0; c < R; c++) InverseFFT(pOutput + c, pWork + c, R, R);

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
    if (fPeak == 0.0f)
    {
        float fMin = 1e7f, fMax = -1e7f;
        for (uint64 i = 0; i < iCells; i++)
        {
            if (pOutput[i] < fMin) fMin = pOutput[i];
            if (pOutput[i] > fMax) fMax = pOutput[i];
        }
        const float fMagnitude = std::fmax(std::fabs(fMin), std::fabs(fMax));
        // Only grows over the life of the object, so successive frames share
        // one scale.
        if (fMagnitude > fMaximalValue) fMaximalValue = fMagnitude;
        fPeak = fMaximalValue + 1e-6f;
    }
    for (uint64 i = 0; i < iCells; i++)
        pOutput[i] = Math::Clamp((pOutput[i] + fPeak) / (2.0f * fPeak), 0.0f, 1.0f);
    return true;
}

float IFFTransform::GetValue(uint32 iRow, uint32 iColumn) const
{
    if (!pOutput || iResolution <= 0 || iRow >= (uint32)iResolution || iColumn >= (uint32)iResolution)
        return 0.0f;
    return pOutput[(uint64)iRow * (uint32)iResolution + iColumn];
}

} // namespace EngineCore
} // namespace Torvane
