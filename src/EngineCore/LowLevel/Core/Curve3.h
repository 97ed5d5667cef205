//------------------------------------------------------------------------------
// Curve through 3-D control points: linear, uniform cubic B-spline, cubic
// Bézier segments or Catmull-Rom, evaluated by control-point parameter or by
// arc length. The arc-length table is built lazily and kept until a point is
// added, moved or removed; changing the type alone keeps it. The bounding box
// of a curve whose points were moved or removed is recomputed from all points
// when next asked for, so that editing every point of a long curve stays
// linear.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Curve3
{
public:
    // Values outside this list evaluate as a linear curve.
    enum Type : uint8
    {
        kTypeLinear = 0,
        kTypeBSpline = 1,
        kTypeBezier = 2,
        kTypeCatmullRom = 3
    };

    enum Flag : uint8
    {
        kFlagArcLengthValid = 0x01,
        // The box no longer bounds the points exactly: it is recomputed
        // before it is read.
        kFlagBoundingBoxStale = 0x02
    };

    // Chords measured per segment to build the arc-length table.
    static constexpr uint32 kSamplesPerSegment = 31;

    struct Point
    {
        Vector3 oPosition;
        // Arc length from the first point to this one (valid with the table).
        float fLength;
        // Non-linear types: the cumulative length at the end of each of the
        // 31 sub-steps of the segment that starts at this point.
        Array<float> aSamples;
    };

    Curve3();
    ~Curve3() { RemoveAllPoints(); }

    // Callers set the type before adding points: the table keeps its state.
    void SetType(uint8 iNewType) { iType = iNewType; }
    uint8 GetType() const { return iType; }

    // False when the point array cannot grow; the curve is then unchanged.
    bool AddPoint(const Vector3& oPosition);
    // An index past the end changes nothing.
    void SetPointAt(uint32 iIndex, const Vector3& oPosition);
    void RemovePointAt(uint32 iIndex);
    void RemoveAllPoints();

    uint32 GetPointCount() const { return aPoints.GetCount(); }
    const Point& GetPointAt(uint32 iIndex) const { return aPoints[iIndex]; }
    const Box& GetBoundingBox() const
    {
        if (iFlags & kFlagBoundingBoxStale) const_cast<Curve3*>(this)->RecomputeBoundingBox();
        return oBoundingBox;
    }
    // A 16-bit field kept with the curve (0 when new); the curve's own
    // operations do not use it.
    uint16 GetReserved() const { return iReserved; }

    void RecomputeBoundingBox();
    bool IsArcLengthValid() const { return (iFlags & kFlagArcLengthValid) != 0; }
    void InvalidateArcLength() { iFlags &= (uint8)~kFlagArcLengthValid; }
    void RecomputeArcLength();
    float GetLength();

    // t is clamped to [0, 1]; by arc length it is a fraction of the length.
    Vector3 Evaluate(float t, bool bByArcLength);
    // The point at the fraction t of the length.
    Vector3 Evaluate(float t) { return Evaluate(t, true); }

private:
    bool IsLinear() const
    {
        return iType != kTypeBSpline && iType != kTypeBezier && iType != kTypeCatmullRom;
    }
    // The segment parameter u in [0, n - 1] for a fraction of the length.
    float ArcLengthToParameter(float t);
    Vector3 EvaluateParameter(float u) const;

    uint8 iType;
    uint8 iFlags;
    uint16 iReserved;
    Box oBoundingBox;
    Array<Point> aPoints;
};

} // namespace EngineCore
} // namespace Torvane
