//------------------------------------------------------------------------------
// Curve evaluation by parameter or arc length, and the lazily built
// arc-length table (chord sums over 31 sub-steps per segment).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Curve3.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
Vector3 Lerp(const Vector3& a, const Vector3& b, float f)
{
    return a + (b - a) * f;
}
} // namespace

Curve3::Curve3() : iType(kTypeLinear), iFlags(0), iReserved(0) {}

bool Curve3::AddPoint(const Vector3& oPosition)
{
    const int32 iIndex = aPoints.AddEmpty();
    if (iIndex < 0) return false;
    aPoints[(uint32)iIndex].oPosition = oPosition;
    if (iIndex == 0)
    {
        oBoundingBox = Box(oPosition, oPosition);
        iFlags &= (uint8)~kFlagBoundingBoxStale;
    }
    else if (!(iFlags & kFlagBoundingBoxStale))
        oBoundingBox.Extend(oPosition);
    InvalidateArcLength();
    return true;
}

void Curve3::SetPointAt(uint32 iIndex, const Vector3& oPosition)
{
    if (iIndex >= aPoints.GetCount()) return;
    aPoints[iIndex].oPosition = oPosition;
    iFlags |= kFlagBoundingBoxStale;
    InvalidateArcLength();
}

void Curve3::RemovePointAt(uint32 iIndex)
{
    // RemoveAt ignores an index past the end; the point's destructor frees
    // its samples.
    aPoints.RemoveAt(iIndex);
    iFlags |= kFlagBoundingBoxStale;
    InvalidateArcLength();
}

void Curve3::RemoveAllPoints()
{
    aPoints.RemoveAll();
    oBoundingBox = Box();
    iFlags &= (uint8)~kFlagBoundingBoxStale;
    InvalidateArcLength();
}

void Curve3::RecomputeBoundingBox()
{
    iFlags &= (uint8)~kFlagBoundingBoxStale;
    const uint32 n = aPoints.GetCount();
    if (n == 0)
    {
        oBoundingBox = Box();
        return;
    }
    oBoundingBox = Box(aPoints[0].oPosition, aPoints[0].oPosition);
    for (uint32 i = 1; i < n; i++) oBoundingBox.Extend(aPoints[i].oPosition);
}

void Curve3::RecomputeArcLength()
{
    InvalidateArcLength();
    const uint32 n = aPoints.GetCount();
    if (n >= 2)
    {
        aPoints[0].fLength = 0.0f;
        aPoints[0].aSamples.RemoveAll(false);
        for (uint32 i = 1; i < n; i++)
        {
            aPoints[i].aSamples.RemoveAll(false);
            Point& oStart = aPoints[i - 1];
            float fSegment = 0.0f;
            if (IsLinear())
            {
                fSegment = (aPoints[i].oPosition - oStart.oPosition).GetLength();
            }
            else
            {
                const float fLast = (float)(n - 1);
                Vector3 oPrevious = Evaluate((float)(i - 1) / fLast, false);
                for (uint32 j = 1; j <= kSamplesPerSegment; j++)
                {
                    const float t = ((float)(i - 1) + (float)j / (float)kSamplesPerSegment) / fLast;
                    const Vector3 oNext = Evaluate(t, false);
                    fSegment += (oNext - oPrevious).GetLength();
                    // A sample that cannot be stored only coarsens the inversion.
                    oStart.aSamples.Add(fSegment + oStart.fLength);
                    oPrevious = oNext;
                }
            }
            aPoints[i].fLength = oStart.fLength + fSegment;
        }
    }
    iFlags |= kFlagArcLengthValid;
}

float Curve3::GetLength()
{
    const uint32 n = aPoints.GetCount();
    if (n < 2) return 0.0f;
    if (!IsArcLengthValid()) RecomputeArcLength();
    return aPoints[n - 1].fLength;
}

Vector3 Curve3::Evaluate(float t, bool bByArcLength)
{
    const uint32 n = aPoints.GetCount();
    if (n == 0) return Vector3();
    if (n == 1) return aPoints[0].oPosition;
    t = Math::Clamp(t, 0.0f, 1.0f);
    if (n == 2) return Lerp(aPoints[0].oPosition, aPoints[1].oPosition, t);
    const float u = bByArcLength ? ArcLengthToParameter(t) : t * (float)(n - 1);
    return EvaluateParameter(u);
}

float Curve3::ArcLengthToParameter(float t)
{
    if (!IsArcLengthValid()) RecomputeArcLength();
    const uint32 n = aPoints.GetCount();
    const float L = t * aPoints[n - 1].fLength;

    // The point k with length(k) <= L < length(k + 1).
    uint32 lo = 0, hi = n;
    while (hi != lo + 1)
    {
        const uint32 mid = (lo + hi) / 2;
        if (L >= aPoints[mid].fLength)
            lo = mid;
        else
            hi = mid;
    }
    if (hi >= n) return (float)lo;

    const Point& oStart = aPoints[lo];
    const uint32 m = oStart.aSamples.GetCount();
    if (m <= 2)
    {
        const float fSpan = aPoints[hi].fLength - oStart.fLength;
        const float fFraction = std::fabs(fSpan) < Math::kEpsilon ? 0.0f : (L - oStart.fLength) / fSpan;
        return (float)lo + fFraction;
    }

    // Sub-step q runs from boundary q to q + 1: boundary 0 is the segment's
    // start, boundary q (q >= 1) the q-th sample. Counting the samples
    // themselves from 0 would lag by one sub-step and, in the first sub-step
    // of the curve, step before the first point.
    auto Boundary = [&](uint32 q) { return q == 0 ? oStart.fLength : oStart.aSamples[q - 1]; };
    uint32 lo2 = 0, hi2 = m + 1;
    while (hi2 != lo2 + 1)
    {
        const uint32 mid = (lo2 + hi2) / 2;
        if (L >= Boundary(mid))
            lo2 = mid;
        else
            hi2 = mid;
    }
    if (lo2 == m) return (float)hi;
    const float fSpan = Boundary(hi2) - Boundary(lo2);
    const float fFraction = std::fabs(fSpan) < Math::kEpsilon ? 0.0f : (L - Boundary(lo2)) / fSpan;
    return (float)lo + ((float)lo2 + fFraction) / (float)m;
}

Vector3 Curve3::EvaluateParameter(float u) const
{
    const uint32 n = aPoints.GetCount();
    // A non-finite length gives a NaN parameter: it reads as the start.
    u = Math::Clamp(u, 0.0f, (float)(n - 1));
    uint32 e = (uint32)std::floor(u);
    if (e > n - 1) e = n - 1;
    const uint32 k = e + 1 < n ? e + 1 : n - 1;
    const float f = u - (float)e;
    auto P = [&](uint32 i) -> const Vector3& { return aPoints[i].oPosition; };

    switch (iType)
    {
    case kTypeBSpline:
    {
        // At the very end the phantom point would pull the curve back off
        // the last point it reaches from below.
        if (e == k) return P(e);
        const Vector3 p1 = P(e), p2 = P(k);
        const Vector3 p0 = e == 0 ? p1 * 2.0f - p2 : P(e - 1);
        const Vector3 p3 = k + 1 >= n ? p2 * 2.0f - p1 : P(k + 1);
        return Vector3(Math::EvaluateBSpline(p0.x, p1.x, p2.x, p3.x, f),
                       Math::EvaluateBSpline(p0.y, p1.y, p2.y, p3.y, f),
                       Math::EvaluateBSpline(p0.z, p1.z, p2.z, p3.z, f));
    }
    case kTypeBezier:
    {
        // Segments of three: a segment starts at every multiple of 3; a short
        // last segment repeats its last point for the missing controls.
        const uint32 s = (e / 3) * 3;
        const uint32 iSpan = n - 1 - s < 3 ? n - 1 - s : 3;
        const float fParameter = iSpan == 0 ? 0.0f : (u - (float)s) / (float)iSpan;
        Vector3 p[4];
        p[0] = P(s);
        for (uint32 i = 1; i < 4; i++) p[i] = s + i < n ? P(s + i) : p[i - 1];
        return Vector3(Math::EvaluateBezier(p[0].x, p[1].x, p[2].x, p[3].x, fParameter),
                       Math::EvaluateBezier(p[0].y, p[1].y, p[2].y, p[3].y, fParameter),
                       Math::EvaluateBezier(p[0].z, p[1].z, p[2].z, p[3].z, fParameter));
    }
    case kTypeCatmullRom:
    {
        if (e == k) return P(e);
        const Vector3& p0 = e == 0 ? P(e) : P(e - 1);
        const Vector3& p1 = P(e);
        const Vector3& p2 = P(k);
        const Vector3& p3 = k + 1 >= n ? P(k) : P(k + 1);
        return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, f),
                       Math::EvaluateCatmullRom(p0.y, p1.y, p2.y, p3.y, f),
                       Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, f));
    }
    default:
        return e == k ? P(e) : Lerp(P(e), P(k), f);
    }
}

} // namespace EngineCore
} // namespace Torvane
