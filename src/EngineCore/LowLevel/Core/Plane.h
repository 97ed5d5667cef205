//------------------------------------------------------------------------------
// Plane {normal, d}: the signed distance of p is normal·p + d, positive on the
// side the normal points to.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Plane
{
public:
    static const uint32 kByteSize = 16;

    Plane() : fD(0.0f) {}
    Plane(const Vector3& oNormalIn, const Vector3& oPoint) { Set(oNormalIn, oPoint); }

    // The normal is normalised (a near-zero one becomes 0), d = -normal·point.
    void Set(const Vector3& oNormalIn, const Vector3& oPoint);
    // Stores both; a normal not of unit length (within 1e-6 on the squared
    // length) divides the normal and d by its length.
    void Set(const Vector3& oNormalIn, float fDIn);

    float GetDistance(const Vector3& p) const { return oNormal.Dot(p) + fD; }

    // The point common to this plane and the two others; false when they
    // meet in no single point.
    bool ComputeIntersectionPoint(const Plane& oSecond, const Plane& oThird, Vector3& oOut) const;

    // Byte form: normal x, y, z then d, little-endian floats.
    void WriteBytes(uint8* p) const
    {
        oNormal.WriteBytes(p);
        Math::WriteFloatLE(p + 12, fD);
    }
    void ReadBytes(const uint8* p)
    {
        oNormal.ReadBytes(p);
        fD = Math::ReadFloatLE(p + 12);
    }

    Vector3 oNormal;
    float fD;
};

} // namespace EngineCore
} // namespace Torvane
