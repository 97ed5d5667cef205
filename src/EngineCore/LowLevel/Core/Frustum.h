//------------------------------------------------------------------------------
// View volume: six planes (right, left, bottom, top, far, near) whose normals
// point inside, and the visibility tests run on it every frame.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Capsule.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

namespace Torvane
{
namespace EngineCore
{

class Frustum
{
public:
    enum PlaneIndex
    {
        kPlaneRight = 0,
        kPlaneLeft = 1,
        kPlaneBottom = 2,
        kPlaneTop = 3,
        kPlaneFar = 4,
        kPlaneNear = 5,
        kPlaneCount = 6
    };
    // Classification results.
    enum
    {
        kOutside = 0,
        kIntersecting = 1,
        kInside = 2
    };

    // The planes of projection * view, normalised.
    void Setup(const Matrix44& oView, const Matrix44& oProjection);
    // Moves the planes by a matrix; a singular matrix leaves them.
    void Transform(const Matrix44& oMatrix);

    // Outside only when all eight corners lie on or behind one plane.
    int32 Intersect(const Box& oBox) const;
    bool IntersectFast(const Box& oBox) const;
    int32 Intersect(const Sphere& oSphere) const;
    bool IntersectFast(const Capsule& oCapsule) const;
    // False when the cylinder lies wholly behind one plane.
    bool Intersect(const Cylinder& oCylinder) const;
    bool IntersectFast(const Cylinder& oCylinder) const { return Intersect(oCylinder); }

    Plane aPlanes[kPlaneCount];
};

} // namespace EngineCore
} // namespace Torvane
