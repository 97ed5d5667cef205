//------------------------------------------------------------------------------
// Segment hit tests: planes, triangles, boxes (slab clipping), spheres and
// cylinders (line test).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const float kHitEpsilon = 1e-10f;

// Narrows the parameter interval [t0, t1] to where numerator <= denominator·t.
bool ClipRayInterval(float fDenominator, float fNumerator, float& t0, float& t1)
{
    // A positive denominator gives a lower bound on t, a negative one an upper bound. The
    // comparisons are multiplied out, so a division happens only when a bound really moves, and
    // never by zero.
    if (fDenominator > 0.0f)
    {
        if (fNumerator > fDenominator * t1) return false;
        if (fNumerator > fDenominator * t0) t0 = fNumerator / fDenominator;
        return true;
    }
    if (fDenominator < 0.0f)
    {
        if (fNumerator > fDenominator * t0) return false;
        if (fNumerator > fDenominator * t1) t1 = fNumerator / fDenominator;
        return true;
    }
    // Parallel to the boundary, t has no influence: the interval is kept whole or rejected whole.
    return fNumerator <= 0.0f;
}
} // namespace

float Ray3::SqrDistTo(const Vector3& p) const
{
    const Vector3 oDirection = GetDirection();
    const float m = oDirection.Dot(p - oOrigin);
    // The projection is limited at the origin but not at oEnd, so a point past the end is measured
    // against the extended line.
    const Vector3 oNearest = m > 0.0f ? oOrigin + oDirection * m : oOrigin;
    return (p - oNearest).GetSquaredLength();
}

bool Ray3::Intersect(const Ray3& oOther, float& fOut) const
{
    const Vector3 oDirection = GetDirection();
    const float fSquared = oDirection.GetSquaredLength();
    if (fSquared < Math::kEpsilon) return false;
    fOut = (oOther.oOrigin - oOrigin).Dot(oOther.GetDirection().Cross(oDirection)) / fSquared;
    return true;
}

bool Ray3::Intersect(const Plane& oPlane, float& fOut, bool bCull) const
{
    const Vector3 oSegment = oEnd - oOrigin;
    // A positive value means the segment runs along the normal and meets the plane from behind,
    // which culling rejects. Near zero it runs parallel, and the division below would blow up.
    const float fDen = oPlane.oNormal.Dot(oSegment);
    if (bCull && fDen > kHitEpsilon) return false;
    if (std::fabs(fDen) < kHitEpsilon) return false;
    // t is the fraction of the segment at the plane. From (0, 0, 0) to (0, 0, 10) with normal (0,
    // 0, -1) and fD = 4, t = -4 / -10 = 0.4 and fOut = 16, a squared distance.
    const float t = -(oPlane.oNormal.Dot(oOrigin) + oPlane.fD) / fDen;
    if (t <= -kHitEpsilon) return false;
    fOut = (oSegment * t).GetSquaredLength();
    // Comparing squared lengths stands in for t <= 1. fOut has been written even when this fails.
    return fOut <= oSegment.GetSquaredLength();
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& oNormal,
                     float& fOut, bool bCull) const
{
    // Cheap rejection: the triangle wholly beyond the segment on one axis.
    for (int i = 0; i < 3; i++)
    {
        const float fSegMin = std::fmin(oOrigin[i], oEnd[i]);
        const float fSegMax = std::fmax(oOrigin[i], oEnd[i]);
        if (Math::Min(v0[i], v1[i], v2[i]) > fSegMax) return false;
        if (Math::Max(v0[i], v1[i], v2[i]) < fSegMin) return false;
    }
    const Vector3 oSegment = oEnd - oOrigin;
    const float fDen = oNormal.Dot(oSegment);
    // With culling, a segment meeting the back side misses.
    if (bCull && fDen > kHitEpsilon) return false;
    if (std::fabs(fDen) < kHitEpsilon) return false;
    // The triangle's plane is taken through v0, so oNormal need not have unit length for t to be
    // right.
    const float t = (oNormal.Dot(v0) - oNormal.Dot(oOrigin)) / fDen;
    if (t <= -kHitEpsilon) return false;
    const Vector3 p = oOrigin + oSegment * t;
    fOut = (p - oOrigin).GetSquaredLength();
    if (fOut > oSegment.GetSquaredLength()) return false;
    // p must lie on the inner side of the three edges. The signs fit only a normal that follows
    // the winding v0, v1, v2; the opposite normal makes inside points fail. For (0,0,0), (1,0,0),
    // (0,1,0) and normal +Z, p = (0.2, 0.2, 0) gives 0.2 here and (0.2, -0.2, 0) gives -0.2.
    if (oNormal.Dot((v0 - v1).Cross(v0 - p)) < -kHitEpsilon) return false;
    if (oNormal.Dot((v1 - v2).Cross(v1 - p)) < -kHitEpsilon) return false;
    if (oNormal.Dot((v2 - v0).Cross(v2 - p)) < -kHitEpsilon) return false;
    return true;
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& oNormal,
                     bool bCull) const
{
    float fOut;
    return Intersect(v0, v1, v2, oNormal, fOut, bCull);
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, float& fOut, bool bCull) const
{
    // Built from the winding order, so its direction agrees with the edge tests of the overload
    // called below.
    const Vector3 oNormal = (v1 - v0).Normalize().Cross((v2 - v1).Normalize()).Normalize();
    return Intersect(v0, v1, v2, oNormal, fOut, bCull);
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, bool bCull) const
{
    float fOut;
    return Intersect(v0, v1, v2, fOut, bCull);
}

bool Ray3::Intersect(const Box& oBox, float& fOut) const
{
    const float fLength = GetLength();
    // Scaled to the full segment, so t = 1 is oEnd.
    const Vector3 oD = GetDirection() * fLength;
    float t0 = 0.0f, t1 = Math::kMaxFloat;
    const Vector3 c = oOrigin - oBox.GetCenter();
    for (int i = 0; i < 3; i++)
    {
        const float e = std::fabs(oBox.oMax[i] - oBox.oMin[i]) / 2.0f;
        // Two clips per axis keep the part of the line between both faces. With the origin 5
        // before the centre, half size 1 and a segment of 10, they give t from 0.4 to 0.6, hence
        // fOut = 4 * 4 = 16.
        if (!ClipRayInterval(oD[i], -c[i] - e, t0, t1)) return false;
        if (!ClipRayInterval(-oD[i], c[i] - e, t0, t1)) return false;
    }
    // Nothing clipped: a zero-length segment.
    if (t0 == 0.0f && t1 == Math::kMaxFloat) return false;
    // t0 still at 0 means the segment starts inside the box, at distance 0. The interval was never
    // cut at t = 1, so the return line must reject boxes beyond the end.
    fOut = t0 > 0.0f ? (t0 * fLength) * (t0 * fLength) : 0.0f;
    return fLength * fLength >= fOut;
}

bool Ray3::Intersect(const Sphere& oSphere, float& fOut) const
{
    const Vector3 oToCenter = oSphere.oCenter - oOrigin;
    const float m = oToCenter.GetSquaredLength();
    const float fRadius2 = oSphere.fRadius * oSphere.fRadius;
    // An origin inside is a hit at distance 0; the code below may then assume it starts outside.
    if (m < fRadius2)
    {
        fOut = 0.0f;
        return true;
    }
    const float b = oToCenter.Dot(GetDirection());
    // The squared half chord that the line cuts from the sphere. A centre at (5, 3, 0), radius 5
    // and direction X give 25 - 34 + 25 = 16, so the entry lies at 5 - 4 = 1. A centre behind the
    // origin or a mere touch is a miss.
    const float fDisc = fRadius2 - m + b * b;
    if (b < 0.0f || fDisc <= 0.0f)
    {
        fOut = Math::kMaxFloat;
        return false;
    }
    const float fDistance = b - std::sqrt(fDisc);
    fOut = fDistance * fDistance;
    // A sphere beyond oEnd returns false with its real squared distance in fOut, not kMaxFloat.
    return fOut <= (oEnd - oOrigin).GetSquaredLength();
}

bool Ray3::Intersect(const Sphere& oSphere) const
{
    float fOut;
    return Intersect(oSphere, fOut);
}

bool Ray3::Intersect(const Cylinder& oCylinder) const
{
    const Vector3 oAxis = oCylinder.oB - oCylinder.oA;
    const Vector3 oD = GetDirection();
    // A flat cylinder has no axis to measure against, a zero-length segment
    // no line: neither can be hit.
    if (oAxis.GetSquaredLength() <= Math::kSquaredLengthEpsilon || oD.IsZero()) return false;

    const Vector3 oW = oAxis.GetNormalized();
    Vector3 oU;
    // Both candidates are perpendicular to oW; choosing by the larger component keeps the square
    // root away from zero, also when the axis is exactly Z.
    if (std::fabs(oW.x) >= std::fabs(oW.y))
        oU = Vector3(-oW.z, 0.0f, oW.x) / std::sqrt(oW.x * oW.x + oW.z * oW.z);
    else
        oU = Vector3(0.0f, oW.z, -oW.y) / std::sqrt(oW.y * oW.y + oW.z * oW.z);
    const Vector3 oV = oW.Cross(oU);
    const float h = oAxis.GetLength() / 2.0f;
    const float r = oCylinder.fRadius;

    const Vector3 oP = oOrigin - (oCylinder.oA + oCylinder.oB) * 0.5f;
    const float Pu = oP.Dot(oU), Pv = oP.Dot(oV), Pw = oP.Dot(oW);
    const float Du = oD.Dot(oU), Dv = oD.Dot(oV), Dw = oD.Dot(oW);
    // In the frame U, V, W the side is a circle, met where A·s² + 2·B·s + Q - r² = 0. s runs along
    // the whole line, so neither oOrigin nor oEnd limits the hit.
    const float A = Du * Du + Dv * Dv;
    const float B = Pu * Du + Pv * Dv;
    const float Q = Pu * Pu + Pv * Pv;
    const float fDisc = B * B - A * (Q - r * r);

    // Along the axis.
    if (std::fabs(Dw) >= 1.0f) return Q <= r * r;
    // Across the axis.
    if (std::fabs(Dw) <= kHitEpsilon) return !(std::fabs(Pw) > h || fDisc < 0.0f);

    // The two places where the line crosses the cap planes. The returns above have ruled out Dw
    // near zero, and the along-axis case where A vanishes.
    const float s0 = (-h - Pw) / Dw, s1 = (h - Pw) / Dw;
    const float aCaps[2] = {s0, s1};
    for (float s : aCaps)
    {
        const float u = Pu + s * Du, v = Pv + s * Dv;
        if (u * u + v * v <= r * r) return true;
    }
    // Both caps are missed, but the line can still pierce the side between them. With r = 1, h =
    // 2, Pu = -3, Pw = -4, Du = 0.6 and Dw = 0.8, the caps lie at s = 2.5 and 7.5 and the roots at
    // 3.33 and 6.67: a hit.
    if (fDisc >= 0.0f)
    {
        const float fLow = std::fmin(s0, s1), fHigh = std::fmax(s0, s1);
        const float fRoot = std::sqrt(fDisc);
        const float aRoots[2] = {(-B - fRoot) / A, (-B + fRoot) / A};
        for (float s : aRoots)
            if (s >= fLow && s <= fHigh) return true;
    }
    return false;
}

bool Ray3::Intersect(const Cylinder& oCylinder, float& fOut) const
{
    if (!Intersect(oCylinder)) return false;
    // Measured to the midpoint of the cylinder's axis, not to the point where the line enters. On
    // a miss fOut stays untouched.
    fOut = ((oCylinder.oA + oCylinder.oB) * 0.5f - oOrigin).GetSquaredLength();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
