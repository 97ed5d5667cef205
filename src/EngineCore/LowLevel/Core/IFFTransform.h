//------------------------------------------------------------------------------
// Unscaled two-dimensional inverse FFT over a square grid of complex values
// (the ocean's wave spectrum into a height field), with normalisation of the
// result into 0 ... 1. One object serves one thread; nothing is allocated per
// call: the grid and the stage twiddles are allocated by Initialize.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Torvane
{
namespace EngineCore
{

class IFFTransform
{
public:
    IFFTransform();
    ~IFFTransform() { Free(); }
    IFFTransform(const IFFTransform&) = delete;
    IFFTransform& operator=(const IFFTransform&) = delete;

    // False unless the resolution is a power of two (1 included) whose grid
    // fits in memory; replaces any previous arrays.
    bool Initialize(int32 iResolution);
    // R x R values (x real, y imaginary), row after row; not owned.
    bool SetSource(Vector2* pSourceIn);
    // False without arrays or source.
    bool Execute();
    // A peak of 0 takes the largest magnitude seen so far (see the source).
    bool Normalize(float fPeak);

    // 0 outside the grid or without arrays.
    float GetValue(uint32 iRow, uint32 iColumn) const;
    // Real part of the result, R x R row after row; null before Initialize.
    const float* GetOutput() const { return pOutput; }
    float GetMaximalValue() const { return fMaximalValue; }
    int32 GetFFTResolution() const { return iResolution; }

private:
    void Free();
    // Twiddles of every stage, by recurrence: stage size s at [s - 1, 2s - 1).
    void ComputeTwiddles();

    Vector2* pSource;
    float* pOutput;
    float* pWork;
    // R - 1 cosines then R - 1 sines; allocated with the grid.
    float* pTwiddles;
    int32 iResolution;
    float fMaximalValue;
};

} // namespace EngineCore
} // namespace Torvane
