//------------------------------------------------------------------------------
// Segment {origin, end}. Hit tests report hits only up to the end, and
// distances squared, measured from the origin.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Ray3
{
public:
    Ray3() {}
    Ray3(const Vector3& oOriginIn, const Vector3& oDirection, float fLength)
        : oOrigin(oOriginIn), oEnd(oOriginIn + oDirection * fLength)
    {
    }

    // Unit vector from origin to end; zero for a degenerate segment.
    Vector3 GetDirection() const { return (oEnd - oOrigin).Normalize(); }
    float GetLength() const { return (oEnd - oOrigin).GetLength(); }
    void SetLength(float fLength) { oEnd = oOrigin + GetDirection() * fLength; }

    // Squared distance to the nearest point of the half-line (no clamp at the end).
    float SqrDistTo(const Vector3& p) const;

    bool Intersect(const Ray3& oOther, float& fOut) const;
    bool Intersect(const Plane& oPlane, float& fOut, bool bCull) const;
    // The normal is expected on the side from which v0, v1, v2 run
    // counter-clockwise; points on an edge count as hits.
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& oNormal,
                   float& fOut, bool bCull) const;
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& oNormal,
                   bool bCull) const;
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, float& fOut, bool bCull) const;
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, bool bCull) const;
    // Slab clipping; out is 0 when the origin is inside.
    bool Intersect(const Box& oBox, float& fOut) const;
    // Out is 0 when the origin is inside; a miss sets it to the largest float.
    bool Intersect(const Sphere& oSphere, float& fOut) const;
    bool Intersect(const Sphere& oSphere) const;
    // The infinite line through the origin along the direction.
    bool Intersect(const Cylinder& oCylinder) const;
    // On a hit, out is the squared distance to the cylinder's centre.
    bool Intersect(const Cylinder& oCylinder, float& fOut) const;

    Vector3 oOrigin;
    Vector3 oEnd;
};

} // namespace EngineCore
} // namespace Torvane
