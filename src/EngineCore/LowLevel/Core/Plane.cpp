//------------------------------------------------------------------------------
// Plane set-up and the meeting point of three planes.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Plane.h"

namespace Torvane
{
namespace EngineCore
{

// Keeps plane normals at unit length or zero, so that d is a true distance, and solves three plane
// equations for their common point.
void Plane::Set(const Vector3& oNormalIn, const Vector3& oPoint)
{
    oNormal = oNormalIn;
    oNormal.Normalize();
    // Uses the normalised normal, so oPoint itself gets distance 0.
    fD = -oNormal.Dot(oPoint);
}

void Plane::Set(const Vector3& oNormalIn, float fDIn)
{
    oNormal = oNormalIn;
    fD = fDIn;
    const float fSquared = oNormal.GetSquaredLength();
    if (std::fabs(fSquared - 1.0f) < Math::kEpsilon) return;
    if (fSquared <= Math::kSquaredLengthEpsilon)
    {
        oNormal.Set(0.0f, 0.0f, 0.0f);
        fD = 0.0f;
        return;
    }
    // Scaling both keeps the plane in place: normal (0, 0, 2) with d = -6 becomes (0, 0, 1) with d
    // = -3, still z = 3.
    const float fLength = std::sqrt(fSquared);
    oNormal /= fLength;
    fD /= fLength;
}

bool Plane::ComputeIntersectionPoint(const Plane& oSecond, const Plane& oThird, Vector3& oOut) const
{
    const Vector3& n1 = oNormal;
    const Vector3& n2 = oSecond.oNormal;
    const Vector3& n3 = oThird.oNormal;
    const Vector3 oN23 = n2.Cross(n3);
    const float t = n1.Dot(oN23);
    // The triple product nears 0 when normals are parallel, coplanar or zero; oOut then stays
    // untouched.
    if (std::fabs(t) < Math::kEpsilon) return false;
    oOut = -(oN23 * fD + n3.Cross(n1) * oSecond.fD + n1.Cross(n2) * oThird.fD) / t;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
