//------------------------------------------------------------------------------
// Gradient noise in one to three dimensions, with turbulence sums.
//
// Init fills the tables from the C library's generator seeded with 0, so the
// noise is the same on every run. Before Init every noise value is 0. The
// tables are unguarded statics: main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Perlin
{
public:
    static const int32 kTableSize = 4096;

    static bool Init();

    // 0 at integer lattice points, roughly within -1 ... 1; the lattice
    // repeats every 256 units.
    static float Noise(float x);
    static float Noise(float x, float y);
    static float Noise(float x, float y, float z);

    // Signed sum of octaves: Noise(f * p) / f for f = frequency, halved while
    // it stays at or above 1; at least one octave.
    static float Turbulence(float x, float fFrequency);
    static float Turbulence(float x, float y, float fFrequency);
    static float Turbulence(float x, float y, float z, float fFrequency);

private:
    static int32 aPermutation[2 * kTableSize + 2];
    static float aGradient1[2 * kTableSize + 2];
    static Vector2 aGradient2[2 * kTableSize + 2];
    static Vector3 aGradient3[2 * kTableSize + 2];
};

} // namespace EngineCore
} // namespace Torvane
