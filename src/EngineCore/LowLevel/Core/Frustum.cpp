//------------------------------------------------------------------------------
// Frustum set-up from the clip matrix and its box, sphere, capsule and
// cylinder tests.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Frustum.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
void GetCorners(const Box& oBox, Vector3 aCorners[8])
{
    for (int i = 0; i < 8; i++)
    {
        aCorners[i].Set((i & 1) ? oBox.oMax.x : oBox.oMin.x, (i & 2) ? oBox.oMax.y : oBox.oMin.y,
                        (i & 4) ? oBox.oMax.z : oBox.oMin.z);
    }
}
} // namespace

void Frustum::Setup(const Matrix44& oView, const Matrix44& oProjection)
{
    const Matrix44 m = oProjection * oView;
    Vector4 aRows[4];
    for (int i = 0; i < 4; i++) aRows[i].Set(m.At(0, i), m.At(1, i), m.At(2, i), m.At(3, i));
    const Vector4 aPlanes4[kPlaneCount] = {aRows[3] - aRows[0], aRows[3] + aRows[0], aRows[3] + aRows[1],
                                           aRows[3] - aRows[1], aRows[3] - aRows[2], aRows[3] + aRows[2]};
    for (int i = 0; i < kPlaneCount; i++) aPlanes[i].Set(aPlanes4[i].GetXYZ(), aPlanes4[i].w);
}

void Frustum::Transform(const Matrix44& oMatrix)
{
    Matrix44 oInverse;
    if (!oInverse.SetInverse(oMatrix)) return;
    const Matrix44 oNormalMatrix = oInverse.GetTransposed();
    for (Plane& oPlane : aPlanes)
    {
        const Vector3 p = oPlane.oNormal * -oPlane.fD;
        oPlane.oNormal = oNormalMatrix.TransformVector33(oPlane.oNormal).Normalize();
        oPlane.fD = -oPlane.oNormal.Dot(oMatrix.TransformVector44(p));
    }
}

int32 Frustum::Intersect(const Box& oBox) const
{
    Vector3 aCorners[8];
    GetCorners(oBox, aCorners);
    int32 iPlanesInside = 0;
    for (const Plane& oPlane : aPlanes)
    {
        int32 iInFront = 0;
        for (const Vector3& c : aCorners)
            if (oPlane.GetDistance(c) > 0.0f) iInFront++;
        if (iInFront == 0) return kOutside;
        if (iInFront == 8) iPlanesInside++;
    }
    return iPlanesInside == kPlaneCount ? kInside : kIntersecting;
}

bool Frustum::IntersectFast(const Box& oBox) const
{
    // Per plane only the corner farthest along the normal is measured: each
    // product and sum rounds monotonically, so its distance is the greatest
    // of the eight corners' and the box is wholly behind the plane exactly
    // when that corner is. A bound that is not a number is never chosen over
    // one that is, unless it is the one chosen: then, as for infinite bounds
    // or normals that make the distance not a number, every corner is taken.
    auto Farthest = [](float n, float fMin, float fMax) {
        return n > 0.0f ? (fMax >= fMin ? fMax : fMin) : (fMin <= fMax ? fMin : fMax);
    };
    for (const Plane& oPlane : aPlanes)
    {
        const Vector3& n = oPlane.oNormal;
        const float fFarthest = oPlane.GetDistance(Vector3(Farthest(n.x, oBox.oMin.x, oBox.oMax.x),
                                                           Farthest(n.y, oBox.oMin.y, oBox.oMax.y),
                                                           Farthest(n.z, oBox.oMin.z, oBox.oMax.z)));
        if (fFarthest > 0.0f) continue;
        if (!std::isnan(fFarthest)) return false;
        Vector3 aCorners[8];
        GetCorners(oBox, aCorners);
        bool bAnyInFront = false;
        for (const Vector3& c : aCorners)
        {
            if (oPlane.GetDistance(c) > 0.0f)
            {
                bAnyInFront = true;
                break;
            }
        }
        if (!bAnyInFront) return false;
    }
    return true;
}

int32 Frustum::Intersect(const Sphere& oSphere) const
{
    int32 iPlanesInside = 0;
    for (const Plane& oPlane : aPlanes)
    {
        const float fDistance = oPlane.GetDistance(oSphere.oCenter);
        if (fDistance <= -oSphere.fRadius) return kOutside;
        if (oSphere.fRadius < fDistance) iPlanesInside++;
    }
    return iPlanesInside == kPlaneCount ? kInside : kIntersecting;
}

bool Frustum::IntersectFast(const Capsule& oCapsule) const
{
    const float fRadius2 = oCapsule.fRadius * oCapsule.fRadius;
    for (const Plane& oPlane : aPlanes)
    {
        const float da = oPlane.GetDistance(oCapsule.oA);
        const float db = oPlane.GetDistance(oCapsule.oB);
        const float fNearer = std::fabs(da) <= std::fabs(db) ? da : db;
        if (da * db > fRadius2 && fNearer < -oCapsule.fRadius) return false;
    }
    return true;
}

bool Frustum::Intersect(const Cylinder& oCylinder) const
{
    // Per plane, the cylinder's farthest reach along the normal: the higher
    // cap centre plus the cap disc's extent, r·sqrt(1 - (n·w)²) for the unit
    // axis w (the full radius when the cylinder has no length).
    const Vector3 oAxis = (oCylinder.oB - oCylinder.oA).GetNormalized();
    for (const Plane& oPlane : aPlanes)
    {
        const float fAlong = oPlane.oNormal.Dot(oAxis);
        const float fDisc = oCylinder.fRadius * std::sqrt(std::fmax(0.0f, 1.0f - fAlong * fAlong));
        const float fReach =
            std::fmax(oPlane.GetDistance(oCylinder.oA), oPlane.GetDistance(oCylinder.oB)) + fDisc;
        if (fReach <= 0.0f) return false;
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
