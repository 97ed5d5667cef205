//------------------------------------------------------------------------------
// Ken Perlin's reference gradient noise over 4,096-entry tables whose lattice
// lookups are masked to 256.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Perlin.h"

#include <cmath>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

int32 Perlin::aPermutation[2 * kTableSize + 2];
float Perlin::aGradient1[2 * kTableSize + 2];
Vector2 Perlin::aGradient2[2 * kTableSize + 2];
Vector3 Perlin::aGradient3[2 * kTableSize + 2];

namespace
{
const int32 kOffset = 4096;
const int32 kLatticeMask = 255;
// 1 + log2 of the largest float: no finite frequency takes more octaves.
const int32 kMaxOctaves = 130;

float RandomGradient()
{
    return (float)(rand() % 8192 - 4096) / 4096.0f;
}

float SCurve(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

float Lerp(float s, float p, float q)
{
    return p + s * (q - p);
}

// Lattice cell and offsets of one coordinate. Coordinates whose cell number
// does not fit an int are whole numbers already (every float that large is),
// so their offset is 0; only the cell's low bits matter.
void Setup(float fCoordinate, int32& b0, int32& b1, float& r0, float& r1)
{
    const float t = fCoordinate + (float)kOffset;
    if (std::fabs(t) < 2147483520.0f)
    {
        const int32 i = (int32)t;
        b0 = i & kLatticeMask;
        b1 = (i + 1) & kLatticeMask;
        r0 = t - (float)i;
    }
    else
    {
        // Infinities and NaN give a NaN offset and so a NaN noise value.
        const float fCell = std::isfinite(t) ? std::fmod(t, 256.0f) : 0.0f;
        b0 = (int32)fCell & kLatticeMask;
        b1 = (b0 + 1) & kLatticeMask;
        r0 = std::isfinite(t) ? 0.0f : t - t;
    }
    r1 = r0 - 1.0f;
}
} // namespace

bool Perlin::Init()
{
    // The tables must be the same on every run (this reseeds the C library's
    // generator for all its users).
    srand(0);
    for (int32 i = 0; i < kTableSize; i++)
    {
        aPermutation[i] = i;
        aGradient1[i] = RandomGradient();
        const float fX2 = RandomGradient();
        const float fY2 = RandomGradient();
        aGradient2[i] = Vector2(fX2, fY2);
        aGradient2[i].Normalize();
        const float fX3 = RandomGradient();
        const float fY3 = RandomGradient();
        const float fZ3 = RandomGradient();
        aGradient3[i] = Vector3(fX3, fY3, fZ3);
        aGradient3[i].Normalize();
    }
    for (int32 i = 0; i < kTableSize; i++)
    {
        const int32 j = rand() % kTableSize;
        const int32 iSwap = aPermutation[i];
        aPermutation[i] = aPermutation[j];
        aPermutation[j] = iSwap;
    }
    for (int32 i = 0; i < kTableSize + 2; i++)
    {
        aPermutation[kTableSize + i] = aPermutation[i];
        aGradient1[kTableSize + i] = aGradient1[i];
        aGradient2[kTableSize + i] = aGradient2[i];
        aGradient3[kTableSize + i] = aGradient3[i];
    }
    return true;
}

float Perlin::Noise(float x)
{
    int32 bx0, bx1;
    float rx0, rx1;
    Setup(x, bx0, bx1, rx0, rx1);
    const float sx = SCurve(rx0);
    const float u = rx0 * aGradient1[aPermutation[bx0]];
    const float v = rx1 * aGradient1[aPermutation[bx1]];
    return Lerp(sx, u, v);
}

float Perlin::Noise(float x, float y)
{
    int32 bx0, bx1, by0, by1;
    float rx0, rx1, ry0, ry1;
    Setup(x, bx0, bx1, rx0, rx1);
    Setup(y, by0, by1, ry0, ry1);
    const int32 i = aPermutation[bx0];
    const int32 j = aPermutation[bx1];
    const int32 b00 = aPermutation[i + by0];
    const int32 b10 = aPermutation[j + by0];
    const int32 b01 = aPermutation[i + by1];
    const int32 b11 = aPermutation[j + by1];
    const float sx = SCurve(rx0);
    const float sy = SCurve(ry0);
    auto At = [](const Vector2& g, float rx, float ry) { return rx * g.x + ry * g.y; };
    const float a = Lerp(sx, At(aGradient2[b00], rx0, ry0), At(aGradient2[b10], rx1, ry0));
    const float b = Lerp(sx, At(aGradient2[b01], rx0, ry1), At(aGradient2[b11], rx1, ry1));
    return Lerp(sy, a, b);
}

float Perlin::Noise(float x, float y, float z)
{
    int32 bx0, bx1, by0, by1, bz0, bz1;
    float rx0, rx1, ry0, ry1, rz0, rz1;
    Setup(x, bx0, bx1, rx0, rx1);
    Setup(y, by0, by1, ry0, ry1);
    Setup(z, bz0, bz1, rz0, rz1);
    const int32 i = aPermutation[bx0];
    const int32 j = aPermutation[bx1];
    const int32 b00 = aPermutation[i + by0];
    const int32 b10 = aPermutation[j + by0];
    const int32 b01 = aPermutation[i + by1];
    const int32 b11 = aPermutation[j + by1];
    const float sx = SCurve(rx0);
    const float sy = SCurve(ry0);
    const float sz = SCurve(rz0);
    auto At = [](const Vector3& g, float rx, float ry, float rz) { return rx * g.x + ry * g.y + rz * g.z; };

    float a = Lerp(sx, At(aGradient3[b00 + bz0], rx0, ry0, rz0), At(aGradient3[b10 + bz0], rx1, ry0, rz0));
    float b = Lerp(sx, At(aGradient3[b01 + bz0], rx0, ry1, rz0), At(aGradient3[b11 + bz0], rx1, ry1, rz0));
    const float c = Lerp(sy, a, b);
    a = Lerp(sx, At(aGradient3[b00 + bz1], rx0, ry0, rz1), At(aGradient3[b10 + bz1], rx1, ry0, rz1));
    b = Lerp(sx, At(aGradient3[b01 + bz1], rx0, ry1, rz1), At(aGradient3[b11 + bz1], rx1, ry1, rz1));
    const float d = Lerp(sy, a, b);
    return Lerp(sz, c, d);
}

// An infinite frequency would halve forever: the octaves are capped at the
// count that any finite frequency needs.
float Perlin::Turbulence(float x, float fFrequency)
{
    float fSum = 0.0f, f = fFrequency;
    int32 iOctave = 0;
    do
    {
        fSum += Noise(f * x) / f;
        f /= 2.0f;
    } while (f >= 1.0f && ++iOctave < kMaxOctaves);
    return fSum;
}

float Perlin::Turbulence(float x, float y, float fFrequency)
{
    float fSum = 0.0f, f = fFrequency;
    int32 iOctave = 0;
    do
    {
        fSum += Noise(f * x, f * y) / f;
        f /= 2.0f;
    } while (f >= 1.0f && ++iOctave < kMaxOctaves);
    return fSum;
}

float Perlin::Turbulence(float x, float y, float z, float fFrequency)
{
    float fSum = 0.0f, f = fFrequency;
    int32 iOctave = 0;
    do
    {
        fSum += Noise(f * x, f * y, f * z) / f;
        f /= 2.0f;
    } while (f >= 1.0f && ++iOctave < kMaxOctaves);
    return fSum;
}

} // namespace EngineCore
} // namespace Torvane
