// Curves: the scalar spline evaluators, end points and worked figures of each
// curve kind, arc-length positions, continuity of sampling, and when the
// arc-length table and bounding box are rebuilt.
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MathRandom;
using QelTest::VecNear;

namespace
{
const uint8 kAllTypes[] = {Curve3::kTypeLinear, Curve3::kTypeBSpline, Curve3::kTypeBezier,
                           Curve3::kTypeCatmullRom};

void MakeCurve(Curve3& oCurve, uint8 iType, const std::vector<Vector3>& aPoints)
{
    oCurve.RemoveAllPoints();
    oCurve.SetType(iType);
    for (const Vector3& p : aPoints) ASSERT_TRUE(oCurve.AddPoint(p));
}

// Chord length along the curve by index from t = 0 to t, in fine steps.
double MeasureByIndex(Curve3& oCurve, float t, int iSteps)
{
    double fLength = 0.0;
    Vector3 oPrevious = oCurve.Evaluate(0.0f, false);
    for (int i = 1; i <= iSteps; i++)
    {
        const Vector3 oNext = oCurve.Evaluate(t * (float)i / (float)iSteps, false);
        fLength += (oNext - oPrevious).GetLength();
        oPrevious = oNext;
    }
    return fLength;
}
} // namespace

TEST(Curve3, ScalarSplinesMatchTheirPolynomials)
{
    struct Case
    {
        float a, b, c, d, t;
    } aCases[] = {
        {0, 1, 2, 3, 0}, {0, 1, 2, 3, 1}, {-2, 5, 1, 4, 0.25f}, {3, -1, 7, 2, 0.6f}, {1, 2, -3, 4, 0.9f}};
    for (const Case& k : aCases)
    {
        const double a = k.a, b = k.b, c = k.c, d = k.d, t = k.t;
        const double fB = ((-a + 3 * b - 3 * c + d) * t * t * t + (3 * a - 6 * b + 3 * c) * t * t +
                           (-3 * a + 3 * c) * t + (a + 4 * b + c)) /
                          6;
        const double fZ = (1 - t) * (1 - t) * (1 - t) * a + 3 * (1 - t) * (1 - t) * t * b +
                          3 * (1 - t) * t * t * c + t * t * t * d;
        const double fC = 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t +
                                 (-a + 3 * b - 3 * c + d) * t * t * t);
        EXPECT_NEAR(Math::EvaluateBSpline(k.a, k.b, k.c, k.d, k.t), fB, 1e-5) << k.t;
        EXPECT_NEAR(Math::EvaluateBezier(k.a, k.b, k.c, k.d, k.t), fZ, 1e-5) << k.t;
        EXPECT_NEAR(Math::EvaluateCatmullRom(k.a, k.b, k.c, k.d, k.t), fC, 1e-5) << k.t;
    }
    // The parameter is clamped; Bézier and Catmull-Rom run from their
    // anchors, and the run forms are entry points that answer 0.
    EXPECT_FLOAT_EQ(Math::EvaluateBezier(1, 2, 3, 4, -5.0f), 1.0f);
    EXPECT_FLOAT_EQ(Math::EvaluateBezier(1, 2, 3, 4, 7.0f), 4.0f);
    EXPECT_FLOAT_EQ(Math::EvaluateCatmullRom(9, 2, 3, 9, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(Math::EvaluateCatmullRom(9, 2, 3, 9, 2.0f), 3.0f);
    EXPECT_FLOAT_EQ(Math::EvaluateBSpline(1, 2, 3, 4, 3.0f), Math::EvaluateBSpline(1, 2, 3, 4, 1.0f));
    const float aValues[4] = {1, 2, 3, 4};
    EXPECT_EQ(Math::EvaluateBSpline(aValues, 4, 0.5f), 0.0f);
    EXPECT_EQ(Math::EvaluateBezier(aValues, 4, 0.5f), 0.0f);
    EXPECT_EQ(Math::EvaluateCatmullRom(aValues, 4, 0.5f), 0.0f);
}

TEST(Curve3, FewPointsAnswerOriginPointOrLineForEveryType)
{
    const Vector3 a(1, 2, 3), b(5, -2, 7);
    for (uint8 iType : kAllTypes)
    {
        Curve3 oCurve;
        oCurve.SetType(iType);
        EXPECT_TRUE(VecNear(oCurve.Evaluate(0.3f, false), Vector3(), 0.0f));
        EXPECT_EQ(oCurve.GetLength(), 0.0f);
        oCurve.AddPoint(a);
        for (float t : {-1.0f, 0.0f, 0.4f, 1.0f, 3.0f})
        {
            EXPECT_TRUE(VecNear(oCurve.Evaluate(t, false), a, 0.0f));
            EXPECT_TRUE(VecNear(oCurve.Evaluate(t, true), a, 0.0f));
        }
        EXPECT_EQ(oCurve.GetLength(), 0.0f);
        oCurve.AddPoint(b);
        for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
        {
            const Vector3 oLine = a + (b - a) * t;
            EXPECT_TRUE(VecNear(oCurve.Evaluate(t, false), oLine, 1e-5f)) << int(iType) << " t " << t;
            EXPECT_TRUE(VecNear(oCurve.Evaluate(t, true), oLine, 1e-5f)) << int(iType) << " t " << t;
        }
        EXPECT_NEAR(oCurve.GetLength(), (b - a).GetLength(), 1e-4f) << int(iType);
    }
}

TEST(Curve3, LinearFigure)
{
    Curve3 oCurve;
    MakeCurve(oCurve, Curve3::kTypeLinear, {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}});
    EXPECT_FLOAT_EQ(oCurve.GetLength(), 7.0f);
    EXPECT_TRUE(VecNear(oCurve.Evaluate(0.5f, true), Vector3(3, 0.5f, 0), 1e-6f));
    EXPECT_TRUE(VecNear(oCurve.Evaluate(0.5f, false), Vector3(3, 0, 0), 0.0f));
    EXPECT_TRUE(VecNear(oCurve.Evaluate(2.0f, false), Vector3(3, 4, 0), 0.0f));
    EXPECT_TRUE(VecNear(oCurve.Evaluate(-1.0f, true), Vector3(0, 0, 0), 0.0f));
    EXPECT_TRUE(VecNear(oCurve.Evaluate(1.0f / 7.0f, true), Vector3(1, 0, 0), 1e-5f));
    EXPECT_TRUE(VecNear(oCurve.Evaluate(5.0f / 7.0f, true), Vector3(3, 2, 0), 1e-5f));
}

TEST(Curve3, EveryKindStartsAndEndsOnItsEndPoints)
{
    const std::vector<Vector3> aPoints = {{0, 0, 0}, {2, 3, 0},  {5, 3, 1}, {7, -1, 2},
                                          {9, 0, 4}, {12, 2, 3}, {13, 5, 0}};
    for (uint8 iType : kAllTypes)
    {
        for (size_t n = 3; n <= aPoints.size(); n++)
        {
            Curve3 oCurve;
            MakeCurve(oCurve, iType, std::vector<Vector3>(aPoints.begin(), aPoints.begin() + n));
            for (bool bByArcLength : {false, true})
            {
                EXPECT_TRUE(VecNear(oCurve.Evaluate(0.0f, bByArcLength), aPoints[0], 1e-5f))
                    << int(iType) << " n " << n << " arc " << bByArcLength;
                EXPECT_TRUE(VecNear(oCurve.Evaluate(1.0f, bByArcLength), aPoints[n - 1], 1e-4f))
                    << int(iType) << " n " << n << " arc " << bByArcLength;
                EXPECT_TRUE(VecNear(oCurve.Evaluate(2.0f, bByArcLength), aPoints[n - 1], 1e-4f))
                    << int(iType) << " n " << n << " arc " << bByArcLength;
            }
        }
    }
}

TEST(Curve3, KindsFollowTheirDefinitions)
{
    const std::vector<Vector3> aPoints = {{0, 0, 0}, {1, 4, 0}, {5, 4, 2}, {6, 0, 1}, {9, -3, 5}};
    Curve3 oCurve;

    // Linear and Catmull-Rom pass through every control point.
    for (uint8 iType : {Curve3::kTypeLinear, Curve3::kTypeCatmullRom})
    {
        MakeCurve(oCurve, iType, aPoints);
        for (size_t i = 0; i < aPoints.size(); i++)
            EXPECT_TRUE(VecNear(oCurve.Evaluate((float)i / 4.0f, false), aPoints[i], 1e-5f))
                << int(iType) << " " << i;
    }

    // A B-spline is pulled towards its controls: at an inner point it lies at
    // (previous + 4 point + next) / 6.
    MakeCurve(oCurve, Curve3::kTypeBSpline, aPoints);
    for (size_t i = 1; i + 1 < aPoints.size(); i++)
        EXPECT_TRUE(VecNear(oCurve.Evaluate((float)i / 4.0f, false),
                            (aPoints[i - 1] + aPoints[i] * 4.0f + aPoints[i + 1]) / 6.0f, 1e-5f))
            << i;

    // Four Bézier points are one cubic segment over the whole curve.
    MakeCurve(oCurve, Curve3::kTypeBezier, {aPoints[0], aPoints[1], aPoints[2], aPoints[3]});
    for (float t : {0.1f, 0.37f, 0.5f, 0.8f})
    {
        const float s = 1.0f - t;
        const Vector3 oCubic = aPoints[0] * (s * s * s) + aPoints[1] * (3 * s * s * t) +
                               aPoints[2] * (3 * s * t * t) + aPoints[3] * (t * t * t);
        EXPECT_TRUE(VecNear(oCurve.Evaluate(t, false), oCubic, 1e-4f)) << t;
    }

    // With a fifth point the last segment is the straight piece from point 3
    // to point 4.
    MakeCurve(oCurve, Curve3::kTypeBezier, aPoints);
    for (float t : {0.8f, 0.85f, 0.9f, 0.97f})
    {
        const Vector3 p = oCurve.Evaluate(t, false);
        const Vector3 oAlong = aPoints[4] - aPoints[3];
        EXPECT_LT((p - aPoints[3]).Cross(oAlong).GetLength(), 1e-4f) << t;
        const float f = (p - aPoints[3]).Dot(oAlong) / oAlong.GetSquaredLength();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }

    // A type outside the list evaluates as a linear curve.
    Curve3 oLinear;
    MakeCurve(oCurve, 9, aPoints);
    MakeCurve(oLinear, Curve3::kTypeLinear, aPoints);
    for (float t : {0.1f, 0.5f, 0.66f})
    {
        EXPECT_TRUE(VecNear(oCurve.Evaluate(t, false), oLinear.Evaluate(t, false), 0.0f));
        EXPECT_TRUE(VecNear(oCurve.Evaluate(t, true), oLinear.Evaluate(t, true), 1e-5f));
    }
}

// Along a line the arc length is the distance travelled, so a position by
// arc length must lie at t times the length, whatever the spacing of the
// controls. Also checks the fraction against chord sums on a bent curve.
TEST(Curve3, ArcLengthPositions)
{
    const std::vector<Vector3> aLine = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}, {10, 0, 0}, {11, 0, 0}};
    for (uint8 iType : kAllTypes)
    {
        Curve3 oCurve;
        MakeCurve(oCurve, iType, aLine);
        const float fLength = oCurve.GetLength();
        // The B-spline's end segments stay on the line but the curve need not
        // reach the whole range at the same speed: lengths are measured.
        EXPECT_NEAR(fLength, MeasureByIndex(oCurve, 1.0f, 4000), 1e-3) << int(iType);
        for (int i = 0; i <= 100; i++)
        {
            const float t = (float)i / 100.0f;
            const Vector3 p = oCurve.Evaluate(t, true);
            EXPECT_NEAR(p.x - oCurve.Evaluate(0.0f, true).x, t * fLength, 2e-3f) << int(iType) << " t " << t;
        }
    }

    const std::vector<Vector3> aBent = {{0, 0, 0}, {2, 3, 0}, {5, 3, 1}, {7, -1, 2}, {9, 0, 4}};
    for (uint8 iType : kAllTypes)
    {
        Curve3 oCurve;
        MakeCurve(oCurve, iType, aBent);
        const float fLength = oCurve.GetLength();
        EXPECT_NEAR(fLength, MeasureByIndex(oCurve, 1.0f, 20000), 2e-3 * fLength) << int(iType);
        for (float t : {0.003f, 0.1f, 0.33f, 0.5f, 0.77f, 0.999f})
        {
            // The parameter by index whose measured length is t of the total.
            const Vector3 p = oCurve.Evaluate(t, true);
            float lo = 0.0f, hi = 1.0f;
            for (int k = 0; k < 30; k++)
            {
                const float mid = (lo + hi) / 2;
                if (MeasureByIndex(oCurve, mid, 2000) < t * fLength)
                    lo = mid;
                else
                    hi = mid;
            }
            EXPECT_TRUE(VecNear(p, oCurve.Evaluate(lo, false), 2e-3f * fLength)) << int(iType) << " t " << t;
        }
    }
}

// Sampling never jumps: halving the step halves the largest move between
// samples (a jump would stay), including at the very ends; by arc length each
// move is about the length divided by the step count.
TEST(Curve3, SamplingIsContinuous)
{
    MathRandom oRandom(7);
    auto LargestStep = [](Curve3& oCurve, bool bByArcLength, int iSteps)
    {
        float fLargest = 0.0f;
        Vector3 oPrevious = oCurve.Evaluate(0.0f, bByArcLength);
        for (int i = 1; i <= iSteps; i++)
        {
            const Vector3 oNext = oCurve.Evaluate((float)i / iSteps, bByArcLength);
            fLargest = std::fmax(fLargest, (oNext - oPrevious).GetLength());
            oPrevious = oNext;
        }
        return fLargest;
    };
    for (uint8 iType : kAllTypes)
    {
        for (int iTrial = 0; iTrial < 4; iTrial++)
        {
            std::vector<Vector3> aPoints;
            const int n = oRandom.Int(3, 11);
            for (int i = 0; i < n; i++) aPoints.push_back(oRandom.Vec(-10, 10));
            Curve3 oCurve;
            MakeCurve(oCurve, iType, aPoints);
            const float fLength = oCurve.GetLength();
            for (bool bByArcLength : {false, true})
            {
                const float fCoarse = LargestStep(oCurve, bByArcLength, 2000);
                const float fFine = LargestStep(oCurve, bByArcLength, 4000);
                EXPECT_LT(fFine, 0.6f * fCoarse)
                    << int(iType) << " trial " << iTrial << " arc " << bByArcLength;
                if (bByArcLength)
                {
                    EXPECT_LT(fFine, 1.5f * fLength / 4000) << int(iType) << " trial " << iTrial;
                }
            }
        }
    }
}

TEST(Curve3, TableAndBoundingBoxFollowThePoints)
{
    Curve3 oCurve;
    EXPECT_TRUE(oCurve.GetBoundingBox().IsNull());
    oCurve.SetType(Curve3::kTypeCatmullRom);
    oCurve.AddPoint(Vector3(1, 1, 1));
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMin, Vector3(1, 1, 1), 0.0f));
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMax, Vector3(1, 1, 1), 0.0f));
    oCurve.AddPoint(Vector3(-2, 4, 0));
    oCurve.AddPoint(Vector3(3, 0, 5));
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMin, Vector3(-2, 0, 0), 0.0f));
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMax, Vector3(3, 4, 5), 0.0f));

    // Each kind of change drops the table; the type alone keeps it.
    struct Change
    {
        const char* pName;
        void (*pApply)(Curve3&);
        bool bKeepsTable;
    } aChanges[] = {
        {"SetType", [](Curve3& c) { c.SetType(Curve3::kTypeBSpline); }, true},
        {"AddPoint", [](Curve3& c) { c.AddPoint(Vector3(0, 0, 9)); }, false},
        {"SetPointAt", [](Curve3& c) { c.SetPointAt(1, Vector3(0, 1, 0)); }, false},
        {"RemovePointAt", [](Curve3& c) { c.RemovePointAt(c.GetPointCount() - 1); }, false},
        {"RemovePointAt past the end", [](Curve3& c) { c.RemovePointAt(100); }, false},
        {"SetPointAt past the end", [](Curve3& c) { c.SetPointAt(100, Vector3(50, 50, 50)); }, true},
        {"InvalidateArcLength", [](Curve3& c) { c.InvalidateArcLength(); }, false},
    };
    for (const Change& k : aChanges)
    {
        oCurve.GetLength();
        ASSERT_TRUE(oCurve.IsArcLengthValid());
        k.pApply(oCurve);
        EXPECT_EQ(oCurve.IsArcLengthValid(), k.bKeepsTable) << k.pName;
    }
    // Moving and removing points recompute the box, so it shrinks: the
    // point at (-2, 4, 0) was moved and (0, 0, 9) removed.
    EXPECT_EQ(oCurve.GetPointCount(), 3u);
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMin, Vector3(0, 0, 0), 0.0f));
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMax, Vector3(3, 1, 5), 0.0f));
    oCurve.RemovePointAt(2);
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMin, Vector3(0, 1, 0), 0.0f));
    EXPECT_TRUE(VecNear(oCurve.GetBoundingBox().oMax, Vector3(1, 1, 1), 0.0f));

    // The table holds cumulative lengths, and samples on all but the last point.
    oCurve.AddPoint(Vector3(4, 4, 4));
    oCurve.RecomputeArcLength();
    EXPECT_EQ(oCurve.GetPointAt(0).fLength, 0.0f);
    for (uint32 i = 0; i + 1 < oCurve.GetPointCount(); i++)
    {
        ASSERT_EQ(oCurve.GetPointAt(i).aSamples.GetCount(), Curve3::kSamplesPerSegment);
        EXPECT_FLOAT_EQ(oCurve.GetPointAt(i).aSamples.GetLast(), oCurve.GetPointAt(i + 1).fLength);
    }
    EXPECT_EQ(oCurve.GetPointAt(oCurve.GetPointCount() - 1).aSamples.GetCount(), 0u);

    oCurve.RemoveAllPoints();
    EXPECT_EQ(oCurve.GetPointCount(), 0u);
    EXPECT_TRUE(oCurve.GetBoundingBox().IsNull());
    EXPECT_FALSE(oCurve.IsArcLengthValid());
}

TEST(Curve3, CopiesOwnTheirPoints)
{
    Curve3 oCurve;
    MakeCurve(oCurve, Curve3::kTypeBSpline, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}});
    const float fLength = oCurve.GetLength();
    Curve3 oCopy(oCurve);
    oCurve.SetPointAt(0, Vector3(-50, 0, 0));
    EXPECT_FLOAT_EQ(oCopy.GetLength(), fLength);
    EXPECT_TRUE(VecNear(oCopy.Evaluate(0.0f, true), Vector3(0, 0, 0), 1e-6f));
}
