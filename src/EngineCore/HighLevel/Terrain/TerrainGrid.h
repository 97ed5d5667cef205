//------------------------------------------------------------------------------
// What the terrain's sample grids share: their memory category, the bounded
// reading of their records, and the step of a bilinear lookup along one axis.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Types.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{
namespace TerrainGrid
{

// Memory category "Terrain" of the grids' storage.
const uint8 kMemoryCategory = 22;

// Running extremes start here: the largest float, and the smallest positive
// normal float (not the lowest float), which callers compare with to ask
// whether anything was found.
const float kMinStart = 3.4028235e38f;
const float kMaxStart = 1.1754944e-38f;

// Bytes between the cursor and the end of the section being read (the
// terrain's records sit in sections of the scene file), or of the data.
inline uint32 BytesLeft(const File& oFile)
{
    return oFile.GetCurrentSectionBytesLeft();
}

// The array emptied (its storage kept) and refilled with iCount zeroed
// samples; false, with an empty array, when the storage cannot grow.
template <typename T, uint8 kCategory>
bool ResizeCleared(Array<T, kCategory>& a, uint32 iCount)
{
    a.RemoveAll(false);
    if (!a.Reserve(iCount)) return false;
    if (iCount)
    {
        a.AddEmpty(iCount, false);
        memset(static_cast<void*>(a.GetItems()), 0, (size_t)iCount * sizeof(T));
    }
    return true;
}

// One axis of a bilinear lookup: the two samples and the weight of the
// second.
struct Step
{
    uint32 i0;
    uint32 i1;
    float t;
};

// x = fraction x scale, truncated into 0..iLast. A NaN or negative position
// takes sample 0, so no NaN reaches the integer conversion.
inline Step MakeStep(float x, uint32 iLast)
{
    Step o;
    o.i0 = !(x >= 0.0f) ? 0 : (x >= (float)iLast ? iLast : (uint32)x);
    o.i1 = o.i0 < iLast ? o.i0 + 1 : iLast;
    o.t = o.i0 == o.i1 ? 1.0f : x - (float)o.i0;
    return o;
}

// Samples on the corners of an n-sided grid, sample k at k / (n - 1).
inline Step CornerStep(float a, uint32 n)
{
    const uint32 m = n - 1;
    return MakeStep(a * (float)m, m);
}

// Samples covering cells of a grid of w samples, sample k from k / w.
inline Step CellStep(float a, uint32 w)
{
    return MakeStep(a * (float)w, w - 1);
}

// Bilinear value of a grid of w x h cells at fractions a (along the first
// index) and b (along the second); fValue(i, j) gives one sample.
template <typename F>
float CellBilinear(float a, float b, uint32 w, uint32 h, const F& fValue)
{
    const Step si = CellStep(a, w);
    const Step sj = CellStep(b, h);
    return (si.t * fValue(si.i1, sj.i1) + (1.0f - si.t) * fValue(si.i0, sj.i1)) * sj.t +
           (si.t * fValue(si.i1, sj.i0) + (1.0f - si.t) * fValue(si.i0, sj.i0)) * (1.0f - sj.t);
}

} // namespace TerrainGrid
} // namespace EngineCore
} // namespace Torvane
