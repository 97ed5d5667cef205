//------------------------------------------------------------------------------
// Sphere {centre, radius}.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Sphere
{
public:
    static const uint32 kByteSize = 16;

    Sphere() : fRadius(0.0f) {}
    Sphere(const Vector3& oCenterIn, float fRadiusIn) : oCenter(oCenterIn), fRadius(fRadiusIn) {}

    // The centre of the box that holds both spheres' boxes, and its largest
    // half extent as radius (what callers of this merge expect; it is not the
    // smallest enclosing sphere).
    void Extend(const Sphere& oOther)
    {
        float fLargest = 0.0f;
        for (int i = 0; i < 3; i++)
        {
            const float fHi = std::fmax(oCenter[i] + fRadius, oOther.oCenter[i] + oOther.fRadius);
            const float fLo = std::fmin(oCenter[i] - fRadius, oOther.oCenter[i] - oOther.fRadius);
            oCenter[i] = (fHi + fLo) / 2.0f;
            const float fHalf = (fHi - fLo) / 2.0f;
            if (i == 0 || fHalf > fLargest) fLargest = fHalf;
        }
        fRadius = fLargest;
    }

    // Byte form: centre x, y, z then radius, little-endian floats.
    void WriteBytes(uint8* p) const
    {
        oCenter.WriteBytes(p);
        Math::WriteFloatLE(p + 12, fRadius);
    }
    void ReadBytes(const uint8* p)
    {
        oCenter.ReadBytes(p);
        fRadius = Math::ReadFloatLE(p + 12);
    }

    Vector3 oCenter;
    float fRadius;
};

} // namespace EngineCore
} // namespace Torvane
