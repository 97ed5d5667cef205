//------------------------------------------------------------------------------
// Axis-aligned box {min, max}. A box whose six values are all 0 is null.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

class Box
{
public:
    static const uint32 kByteSize = 24;

    Box() {}
    Box(const Vector3& oMinIn, const Vector3& oMaxIn) : oMin(oMinIn), oMax(oMaxIn) {}

    bool IsNull() const { return oMin.IsZero() && oMax.IsZero(); }
    // Every corner value is a finite number (none NaN or infinite).
    bool IsFinite() const
    {
        for (int i = 0; i < 3; i++)
            if (!std::isfinite(oMin[i]) || !std::isfinite(oMax[i])) return false;
        return true;
    }
    float GetDiagonal() const { return (oMax - oMin).GetLength(); }
    Vector3 GetCenter() const { return (oMin + oMax) * 0.5f; }

    void Extend(const Vector3& p)
    {
        for (int i = 0; i < 3; i++)
        {
            if (p[i] < oMin[i]) oMin[i] = p[i];
            if (p[i] > oMax[i]) oMax[i] = p[i];
        }
    }
    void Extend(const Box& b)
    {
        for (int i = 0; i < 3; i++)
        {
            if (b.oMin[i] < oMin[i]) oMin[i] = b.oMin[i];
            if (b.oMax[i] > oMax[i]) oMax[i] = b.oMax[i];
        }
    }

    // Inclusive on all six faces.
    bool IsInside(const Vector3& p) const
    {
        return p.x >= oMin.x && p.x <= oMax.x && p.y >= oMin.y && p.y <= oMax.y && p.z >= oMin.z &&
               p.z <= oMax.z;
    }

    // Triangle–box overlap by separating axes, without tolerances.
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2) const;

    // Face 0 to 5 is +X, +Y, +Z, -X, -Y, -Z; the normal points into the box
    // unless bOutward. Other face numbers give the plane y = 0.
    Plane GetPlane(uint32 iFace, bool bOutward) const;

    // Byte form: min x, y, z then max x, y, z, little-endian floats.
    void WriteBytes(uint8* p) const
    {
        oMin.WriteBytes(p);
        oMax.WriteBytes(p + 12);
    }
    void ReadBytes(const uint8* p)
    {
        oMin.ReadBytes(p);
        oMax.ReadBytes(p + 12);
    }

    Vector3 oMin;
    Vector3 oMax;
};

} // namespace EngineCore
} // namespace Torvane
