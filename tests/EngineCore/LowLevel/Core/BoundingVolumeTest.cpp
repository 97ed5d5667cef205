// Planes, boxes, spheres, segments, frustums and polygon clipping, checked
// against worked numbers and against brute-force references in double
// precision. Random cases that a small margin could flip are not decided.
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Capsule.h"
#include "EngineCore/LowLevel/Core/Clipper.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::HalfSpace;
using QelTest::MathRandom;
using QelTest::VecNear;

namespace
{
// The code under test works in float and the references in double, so the two may differ close to
// a boundary. Random cases within about this distance of one are skipped, or judged with the
// shapes both shrunk and grown by it.
const double kMargin = 1e-3;

// A vector in double for the reference calculations. The conversion from Vector3 is implicit and
// exact, so the float inputs are widened before any arithmetic rounds them.
struct DVec
{
    double x, y, z;
    DVec(double a = 0, double b = 0, double c = 0) : x(a), y(b), z(c) {}
    DVec(const Vector3& v) : x(v.x), y(v.y), z(v.z) {}
    DVec operator+(const DVec& o) const { return DVec(x + o.x, y + o.y, z + o.z); }
    DVec operator-(const DVec& o) const { return DVec(x - o.x, y - o.y, z - o.z); }
    DVec operator*(double f) const { return DVec(x * f, y * f, z * f); }
    double Dot(const DVec& o) const { return x * o.x + y * o.y + z * o.z; }
    DVec Cross(const DVec& o) const { return DVec(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    double Length() const { return std::sqrt(Dot(*this)); }
};

// Reference segment–box: the parameter interval inside all three slabs.
// Returns -1 for a miss (or an undecidable case), else the entry parameter.
double SegmentBoxEntry(const DVec& o, const DVec& e, const Box& b, double fGrow, bool& bOriginInside)
{
    // The parameter runs from 0 at o to 1 at e, and each slab narrows the interval t0 to t1. For x
    // from -3 to 3 against a slab from -1 to 1, it becomes 2/6 to 4/6 and the entry is 1/3.
    double t0 = 0.0, t1 = 1.0;
    const DVec d = e - o;
    const double aO[3] = {o.x, o.y, o.z}, aD[3] = {d.x, d.y, d.z};
    bOriginInside = true;
    for (int i = 0; i < 3; i++)
    {
        // A negative fGrow shrinks the box.
        const double lo = b.oMin[i] - fGrow, hi = b.oMax[i] + fGrow;
        if (aO[i] < lo || aO[i] > hi) bOriginInside = false;
        // Parallel to this slab there is nothing to divide by: the segment either lies outside it
        // for its whole length or is not limited by it.
        if (aD[i] == 0.0)
        {
            if (aO[i] < lo || aO[i] > hi) return -1.0;
            continue;
        }
        double ta = (lo - aO[i]) / aD[i], tb = (hi - aO[i]) / aD[i];
        // A segment running towards the negative side meets the high face first, so the two
        // parameters are put in order.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return -1.0;
    }
    return t0;
}

// The frustum as clip-space half-spaces (-w <= x, y, z <= w), normalised.
std::vector<HalfSpace> ClipHalfSpaces(const Matrix44& oView, const Matrix44& oProjection)
{
    // Multiplies projection by view in double, stored by columns: m[c * 4 + r] is row r of column
    // c, so row i is found at i, 4 + i, 8 + i and 12 + i.
    double m[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
        {
            double f = 0.0;
            for (int k = 0; k < 4; k++) f += (double)oProjection.At(k, r) * oView.At(c, k);
            m[c * 4 + r] = f;
        }
    std::vector<HalfSpace> aOut;
    for (int i = 0; i < 3; i++)
    {
        // A sign of +1 gives x <= w for the axis, and -1 gives -w <= x.
        for (double fSign : {1.0, -1.0})
        {
            // sign·row_i - row3 <= 0
            const double a[3] = {fSign * m[i] - m[3], fSign * m[4 + i] - m[7], fSign * m[8 + i] - m[11]};
            // Dividing by the length of the normal turns the offset into a true distance, which
            // callers compare with margins and radii.
            const double fLength = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            aOut.push_back(
                {{a[0] / fLength, a[1] / fLength, a[2] / fLength}, -(fSign * m[12 + i] - m[15]) / fLength});
        }
    }
    return aOut;
}

// Signed distance inside a half-space (positive inside).
double Inside(const HalfSpace& h, const DVec& p)
{
    return h.b - (h.a[0] * p.x + h.a[1] * p.y + h.a[2] * p.z);
}

// Places a camera at random and inverts the placement to get the view. The last two ranges passed
// to the projection do not overlap, at most 1 against at least 20, so it cannot collapse.
void RandomCamera(MathRandom& oRandom, Matrix44& oView, Matrix44& oProjection)
{
    Matrix44 oPlacement;
    oPlacement.CreateTransfo(oRandom.Vec(-5, 5), oRandom.UnitQuaternion());
    oView.SetInverse(oPlacement);
    const float fAngle = oRandom.Uniform(0.3f, 1.0f);
    oProjection.CreatePersp(fAngle * oRandom.Uniform(0.6f, 1.8f), fAngle, oRandom.Uniform(0.1f, 1.0f),
                            oRandom.Uniform(20.0f, 60.0f), false);
}

// A point given in normalised device coordinates, back in world space.
Vector3 Unproject(const Matrix44& oView, const Matrix44& oProjection, const Vector3& oNdc)
{
    Matrix44 oInverse;
    // The view is applied first and the projection second, so one inverse of projection times view
    // undoes both.
    oInverse.SetInverse(oProjection * oView);
    return oInverse.TransformVector44(oNdc);
}
} // namespace

TEST(PlaneTest, SetNormalisesAndThreePlanesMeetInAPoint)
{
    Plane p;
    // Normal and offset are divided by the same length, 2, so the plane itself stays where it was.
    p.Set(Vector3(0, 0, 2), 4.0f);
    EXPECT_EQ(Vector3(0, 0, 1), p.oNormal);
    EXPECT_EQ(2.0f, p.fD);
    p.Set(Vector3(0, 0, 1), 4.0f);
    EXPECT_EQ(4.0f, p.fD);
    // Too short a normal to give a direction: normal and offset both become zero, and the 4 is
    // dropped.
    p.Set(Vector3(0, 1e-6f, 0), 4.0f);
    EXPECT_EQ(Vector3(0, 0, 0), p.oNormal);
    EXPECT_EQ(0.0f, p.fD);
    // (0, 3, 4) has length 5, giving (0, 0.6, 0.8); the point the plane was built through must
    // then measure a distance of zero.
    const Plane oThrough(Vector3(0, 3, 4), Vector3(1, 2, 3));
    EXPECT_TRUE(VecNear(Vector3(0, 0.6f, 0.8f), oThrough.oNormal, 1e-7f));
    EXPECT_NEAR(0.0f, oThrough.GetDistance(Vector3(1, 2, 3)), 1e-6f);
    // Through a point, a normal whose squared length is at most 1e-10 is
    // left zero, and so is the offset; just above it is normalised.
    const Plane oFlat(Vector3(1e-5f, 0, 0), Vector3(4, 5, 6));
    EXPECT_EQ(Vector3(0, 0, 0), oFlat.oNormal);
    EXPECT_EQ(0.0f, oFlat.fD);
    const Plane oShort(Vector3(0, 2e-5f, 0), Vector3(4, 5, 6));
    EXPECT_TRUE(VecNear(Vector3(0, 1, 0), oShort.oNormal, 1e-6f));
    // The offset is minus the dot product of the unit normal and the point: -(1 * 5).
    EXPECT_NEAR(-5.0f, oShort.fD, 1e-5f);

    MathRandom oRandom(41);
    for (int iCase = 0; iCase < 1000; iCase++)
    {
        const Vector3 oCommon = oRandom.Vec(-10, 10);
        // All three planes are built through one common point, so the expected intersection is
        // known in advance.
        Plane a(oRandom.Vec(-1, 1), oCommon), b(oRandom.Vec(-1, 1), oCommon), c(oRandom.Vec(-1, 1), oCommon);
        Vector3 oOut;
        const float fDet = a.oNormal.Dot(b.oNormal.Cross(c.oNormal));
        // The determinant of the normals nears zero as the planes become parallel, and the error
        // of the solution grows with its inverse. The tolerance follows that: at 0.05 it is 0.001
        // / 0.05 = 0.02.
        if (std::fabs(fDet) < 0.05f) continue;
        ASSERT_TRUE(a.ComputeIntersectionPoint(b, c, oOut));
        ASSERT_TRUE(VecNear(oCommon, oOut, 1e-4f * 10.0f / std::fabs(fDet)));
    }
    // The planes y = 0 and y = 5 are parallel, so there is no common point, and the output must
    // keep the value it had.
    Vector3 oOut(9, 9, 9);
    EXPECT_FALSE(Plane(Vector3(0, 1, 0), Vector3())
                     .ComputeIntersectionPoint(Plane(Vector3(0, 1, 0), Vector3(0, 5, 0)),
                                               Plane(Vector3(1, 0, 0), Vector3()), oOut));
    EXPECT_EQ(Vector3(9, 9, 9), oOut);
}

TEST(BoxTest, FacesExtensionAndContainment)
{
    const Box oBox(Vector3(0, 0, 0), Vector3(1, 2, 3));
    struct Case
    {
        uint32 iFace;
        bool bOutward;
        Vector3 oNormal;
        float fD;
    };
    // Faces 0 to 2 lie at the maximum on x, y, z and faces 3 to 5 at the minimum, with normals
    // pointing inward unless bOutward is set. Face 2 is -z + 3, zero at z = 3 and positive inside;
    // outward it becomes z - 3. Index 6 names no face and gives the plane y = 0 either way.
    const Case aCases[] = {
        {0, false, {-1, 0, 0}, 1}, {1, false, {0, -1, 0}, 2}, {2, false, {0, 0, -1}, 3},
        {3, false, {1, 0, 0}, 0},  {4, false, {0, 1, 0}, 0},  {5, false, {0, 0, 1}, 0},
        {2, true, {0, 0, 1}, -3},  {6, false, {0, 1, 0}, 0},  {6, true, {0, 1, 0}, 0},
    };
    for (const Case& c : aCases)
    {
        const Plane p = oBox.GetPlane(c.iFace, c.bOutward);
        EXPECT_EQ(c.oNormal, p.oNormal) << c.iFace;
        EXPECT_EQ(c.fD, std::fabs(p.fD) == 0.0f ? 0.0f : p.fD) << c.iFace;
    }
    EXPECT_TRUE(Box().IsNull());
    EXPECT_FALSE(oBox.IsNull());
    EXPECT_FLOAT_EQ(std::sqrt(14.0f), oBox.GetDiagonal());
    // Both corners count as inside, so the bounds are inclusive.
    EXPECT_TRUE(oBox.IsInside(Vector3(1, 2, 3)));
    EXPECT_TRUE(oBox.IsInside(Vector3(0, 0, 0)));
    EXPECT_FALSE(oBox.IsInside(Vector3(1.0001f, 1, 1)));
    Box b = oBox;
    // Only the sides the point lies beyond move: x down to -1 and y up to 5, while z = 1 is
    // already covered.
    b.Extend(Vector3(-1, 5, 1));
    EXPECT_EQ(Vector3(-1, 0, 0), b.oMin);
    EXPECT_EQ(Vector3(1, 5, 3), b.oMax);
    b.Extend(Box(Vector3(0, -2, 0), Vector3(0, 0, 7)));
    EXPECT_EQ(Vector3(-1, -2, 0), b.oMin);
    EXPECT_EQ(Vector3(1, 5, 7), b.oMax);
}

// The reference describes box and triangle as half-spaces and asks whether all of them share a
// point. This is done twice, with the shapes slightly shrunk and slightly grown, and only cases
// where both answers agree are compared with Box::Intersect.
TEST(BoxTest, TriangleOverlapAgreesWithBruteForce)
{
    MathRandom oRandom(42);
    int iChecked = 0, iOverlapping = 0;
    const Vector3 aAxes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    for (int iCase = 0; iCase < 4000; iCase++)
    {
        const Vector3 oCenter = oRandom.Vec(-1, 1), oHalf = oRandom.Vec(0.1f, 1.5f);
        const Box oBox(oCenter - oHalf, oCenter + oHalf);
        const Vector3 v0 = oRandom.Vec(-3, 3), v1 = oRandom.Vec(-3, 3), v2 = oRandom.Vec(-3, 3);
        const DVec n = (DVec(v1) - DVec(v0)).Cross(DVec(v2) - DVec(v0));
        // The length of n is twice the triangle's area. Slivers are skipped, as their normal and
        // edge directions are poorly determined.
        if (n.Length() < 0.1) continue;
        bool aVerdict[2];
        for (int iPass = 0; iPass < 2; iPass++)
        {
            const double fMargin = iPass == 0 ? -kMargin : kMargin;
            std::vector<HalfSpace> aHalfSpaces;
            QelTest::AddBoxHalfSpaces(aHalfSpaces, oCenter, aAxes, oHalf, fMargin);
            // The triangle: its plane as a thin slab, and its three edges.
            const DVec u = n * (1.0 / n.Length());
            // A flat triangle has no thickness to shrink, so the first pass keeps a tiny positive
            // slab; a negative one would be empty and no case could overlap.
            const double d = u.Dot(DVec(v0)), fSlab = iPass == 0 ? 1e-9 : kMargin;
            aHalfSpaces.push_back({{u.x, u.y, u.z}, d + fSlab});
            aHalfSpaces.push_back({{-u.x, -u.y, -u.z}, -d + fSlab});
            const DVec aV[3] = {v0, v1, v2};
            for (int i = 0; i < 3; i++)
            {
                const DVec e = aV[(i + 1) % 3] - aV[i];
                // An edge crossed with the unit normal points out of the triangle: with the normal
                // along +z and an edge along +x it is -y, while the third vertex lies towards +y.
                DVec oOut = e.Cross(u);
                oOut = oOut * (1.0 / oOut.Length());
                aHalfSpaces.push_back({{oOut.x, oOut.y, oOut.z}, oOut.Dot(aV[i]) + fMargin});
            }
            aVerdict[iPass] = QelTest::ConvexFeasible(aHalfSpaces);
        }
        // Shrunk and grown shapes disagree, so the case is too close to touching to decide.
        if (aVerdict[0] != aVerdict[1]) continue;
        iChecked++;
        iOverlapping += aVerdict[0];
        ASSERT_EQ(aVerdict[0], oBox.Intersect(v0, v1, v2)) << "case " << iCase;
    }
    // Guards against a test that passes by skipping: enough cases must be decided, with at least
    // several hundred on either side.
    EXPECT_GT(iChecked, 3500);
    EXPECT_GT(iOverlapping, 500);
    EXPECT_LT(iOverlapping, iChecked - 500);
}

TEST(SphereTest, ExtendTakesTheBoxAroundBoth)
{
    Sphere a(Vector3(0, 0, 0), 1.0f);
    // The boxes around the spheres run from -1 to 1 and from 1 to 3 on each axis. Together they
    // span -1 to 3, so the centre is 1 and the radius half the side, 2.
    a.Extend(Sphere(Vector3(2, 2, 2), 1.0f));
    EXPECT_EQ(Vector3(1, 1, 1), a.oCenter);
    EXPECT_EQ(2.0f, a.fRadius);
    Sphere b(Vector3(0, 0, 0), 1.0f);
    // On x the union runs from -1 to 5.5: centre 2.25 and radius 3.25, half of the longest side.
    b.Extend(Sphere(Vector3(5, 0, 0), 0.5f));
    EXPECT_EQ(Vector3(2.25f, 0, 0), b.oCenter);
    EXPECT_EQ(3.25f, b.fRadius);
}

TEST(RayTest, SegmentBasicsAndDistance)
{
    // The direction is not normalised when the end is computed: 1 + 2 * 3 = 7 on z, so the length
    // is 6 and not 3.
    Ray3 r(Vector3(1, 1, 1), Vector3(0, 0, 2), 3.0f);
    EXPECT_EQ(Vector3(1, 1, 7), r.oEnd);
    EXPECT_EQ(Vector3(0, 0, 1), r.GetDirection());
    EXPECT_FLOAT_EQ(6.0f, r.GetLength());
    // SetLength works in real units along the unit direction: the end comes to z = 3, not to z =
    // 5.
    r.SetLength(2.0f);
    EXPECT_EQ(Vector3(1, 1, 3), r.oEnd);
    // With both ends at one point the direction is zero rather than a division by zero.
    EXPECT_EQ(Vector3(0, 0, 0), Ray3(Vector3(1, 1, 1), Vector3(), 1.0f).GetDirection());

    struct Case
    {
        Vector3 p;
        float fExpected;
    };
    // The segment now runs from z = 1 to z = 3 at x = y = 1. For the last point a clamp to the end
    // would give 1 + 49 = 50, where the line itself is at a squared distance of 1.
    const Case aCases[] = {
        {{1, 3, 2}, 4.0f},  // beside the segment
        {{1, 1, -2}, 9.0f}, // behind the origin: the origin is nearest
        {{1, 2, 10}, 1.0f}, // beyond the end: no clamp there
    };
    for (const Case& c : aCases) EXPECT_FLOAT_EQ(c.fExpected, r.SqrDistTo(c.p));

    float fOut = -1.0f;
    const Ray3 oX(Vector3(), Vector3(1, 0, 0), 1.0f);
    // The two lines pass one unit apart in y without touching, and the call still returns true. A
    // ray of zero length returns false.
    EXPECT_TRUE(oX.Intersect(Ray3(Vector3(0, 1, 0), Vector3(0, 0, 1), 1.0f), fOut));
    EXPECT_FLOAT_EQ(1.0f, fOut);
    EXPECT_FALSE(Ray3(Vector3(), Vector3(), 1.0f).Intersect(oX, fOut));
}

TEST(RayTest, PlaneHits)
{
    // The floor is y = 2 facing up. Outputs are squared distances from the origin to the plane:
    // from y = 5 it is 3 * 3 = 9, from y = -5 it is 7 * 7 = 49.
    const Plane oFloor(Vector3(0, 1, 0), Vector3(0, 2, 0));
    struct Case
    {
        Vector3 o, e;
        bool bCull, bHit;
        float fOut;
    };
    const Case aCases[] = {
        {{0, 5, 0}, {0, -5, 0}, false, true, 9.0f},
        {{0, 5, 0}, {0, -5, 0}, true, true, 9.0f}, // meets the front side
        {{0, -5, 0}, {0, 5, 0}, false, true, 49.0f},
        {{0, -5, 0}, {0, 5, 0}, true, false, 0.0f}, // back side culled
        {{0, 5, 0}, {0, 3, 0}, false, false, 0.0f}, // stops short
        {{0, 5, 0}, {0, 2, 0}, false, true, 9.0f},  // ends on the plane
        {{0, 5, 0}, {0, 8, 0}, false, false, 0.0f}, // plane behind
        {{0, 5, 0}, {4, 5, 0}, false, false, 0.0f}, // parallel
    };
    for (const Case& c : aCases)
    {
        Ray3 r;
        // Both ends are written directly, so no direction and length arithmetic can round an end
        // that must lie exactly on the plane.
        r.oOrigin = c.o;
        r.oEnd = c.e;
        float fOut = -1.0f;
        EXPECT_EQ(c.bHit, r.Intersect(oFloor, fOut, c.bCull)) << c.o.y << " " << c.e.y << " " << c.bCull;
        if (c.bHit)
        {
            EXPECT_FLOAT_EQ(c.fOut, fOut);
        }
    }
}

TEST(RayTest, TriangleHitsAgreeWithBarycentricReference)
{
    const Vector3 v0(0, 0, 0), v1(4, 0, 0), v2(0, 4, 0); // counter-clockwise seen from +Z
    const Vector3 n(0, 0, 1);
    float fOut = -1.0f;
    Ray3 r;
    // Ending exactly on the plane hits, with out the squared length.
    r.oOrigin.Set(1, 1, 3);
    r.oEnd.Set(1, 1, 0);
    EXPECT_TRUE(r.Intersect(v0, v1, v2, n, fOut, true));
    EXPECT_EQ(9.0f, fOut);
    // From the back side: a hit unless culled.
    r.oOrigin.Set(1, 1, -3);
    r.oEnd.Set(1, 1, 3);
    EXPECT_TRUE(r.Intersect(v0, v1, v2, n, false));
    EXPECT_FALSE(r.Intersect(v0, v1, v2, n, true));
    // On an edge counts; the computed-normal overloads agree.
    r.oOrigin.Set(2, 0, 1);
    r.oEnd.Set(2, 0, -1);
    EXPECT_TRUE(r.Intersect(v0, v1, v2, fOut, false));
    EXPECT_EQ(1.0f, fOut);
    // (3, 3) is in the triangle's plane but past its slanted edge, where x + y = 4.
    r.oOrigin.Set(3, 3, 1);
    r.oEnd.Set(3, 3, -1);
    EXPECT_FALSE(r.Intersect(v0, v1, v2, false));

    MathRandom oRandom(43);
    int iChecked = 0, iHits = 0;
    for (int iCase = 0; iCase < 5000; iCase++)
    {
        const Vector3 a = oRandom.Vec(-2, 2), b = oRandom.Vec(-2, 2), c = oRandom.Vec(-2, 2);
        r.oOrigin = oRandom.Vec(-3, 3);
        r.oEnd = oRandom.Vec(-3, 3);
        const bool bCull = oRandom.Bool();
        // Möller–Trumbore in double.
        const DVec e1 = DVec(b) - DVec(a), e2 = DVec(c) - DVec(a), d = DVec(r.oEnd) - DVec(r.oOrigin);
        const DVec oNormal = e1.Cross(e2);
        // Small triangles and short segments are skipped, since their normal or direction is too
        // sensitive to rounding.
        if (oNormal.Length() < 0.2 || d.Length() < 0.1) continue;
        const double fDen = oNormal.Dot(d);
        // Drops segments nearly parallel to the triangle, where the sine of the angle to its plane
        // is below 0.05 and the hit point is unstable.
        if (std::fabs(fDen) < 0.05 * oNormal.Length() * d.Length()) continue;
        const DVec s = DVec(r.oOrigin) - DVec(a);
        // Solves for the point where the segment meets the plane: t is 0 at the origin and 1 at
        // the end.
        const double t = -oNormal.Dot(s) / fDen;
        const DVec p = DVec(r.oOrigin) + d * t;
        // u and v are the weights of b and c, found as ratios of signed areas; a has the weight 1
        // - u - v. The point is inside when the smallest of the three is positive.
        const double u = (p - DVec(a)).Cross(e2).Dot(oNormal) / oNormal.Dot(oNormal);
        const double v = e1.Cross(p - DVec(a)).Dot(oNormal) / oNormal.Dot(oNormal);
        const double fMin = std::min(std::min(u, v), 1.0 - u - v);
        // Too close to an edge of the triangle or to either end of the segment to decide.
        if (std::fabs(fMin) < kMargin || std::fabs(t) < kMargin || std::fabs(t - 1.0) < kMargin) continue;
        // A positive fDen means the segment travels along the normal and so meets the back side,
        // which counts only without culling.
        const bool bExpected = fMin > 0 && t > 0 && t < 1 && !(bCull && fDen > 0);
        iChecked++;
        iHits += bExpected;
        fOut = -1.0f;
        ASSERT_EQ(bExpected, r.Intersect(a, b, c, bCull)) << iCase;
        if (bExpected)
        {
            ASSERT_TRUE(r.Intersect(a, b, c, fOut, bCull));
            // The output is the squared distance, so the reference is t squared times the squared
            // length of the segment.
            ASSERT_NEAR(t * t * d.Dot(d), fOut, 1e-4);
        }
    }
    // Most cases must survive the filters, and some must be hits, or the comparison would show
    // little.
    EXPECT_GT(iChecked, 3000);
    EXPECT_GT(iHits, 100);
}

TEST(RayTest, BoxHitsAgreeWithSlabReference)
{
    const Box oBox(Vector3(-1, -1, -1), Vector3(1, 2, 3));
    float fOut = -1.0f;
    Ray3 r;
    r.oOrigin.Set(0, 0, 0);
    r.oEnd.Set(5, 5, 5);
    EXPECT_TRUE(r.Intersect(oBox, fOut));
    EXPECT_EQ(0.0f, fOut) << "origin inside";
    r.oOrigin.Set(-3, 0, 0);
    r.oEnd = r.oOrigin;
    EXPECT_FALSE(r.Intersect(oBox, fOut)) << "zero length, outside";
    r.oOrigin.Set(0, 0, 0);
    r.oEnd = r.oOrigin;
    EXPECT_FALSE(r.Intersect(oBox, fOut)) << "zero length never hits";
    r.oOrigin.Set(-3, 0, 0);
    r.oEnd.Set(3, 0, 0);
    EXPECT_TRUE(r.Intersect(oBox, fOut));
    // From x = -3 to the near face at x = -1 is 2 units, 4 when squared.
    EXPECT_FLOAT_EQ(4.0f, fOut);

    MathRandom oRandom(44);
    int iChecked = 0, iHits = 0;
    for (int iCase = 0; iCase < 5000; iCase++)
    {
        const Vector3 c = oRandom.Vec(-1, 1), h = oRandom.Vec(0.1f, 1.5f);
        const Box b(c - h, c + h);
        r.oOrigin = oRandom.Vec(-4, 4);
        r.oEnd = oRandom.Vec(-4, 4);
        if ((r.oEnd - r.oOrigin).GetLength() < 0.1f) continue;
        bool bInsideShrunk, bInsideGrown;
        // The box is tried a little smaller and a little larger, which brackets the true entry
        // between two parameters.
        const double fShrunk = SegmentBoxEntry(r.oOrigin, r.oEnd, b, -kMargin, bInsideShrunk);
        const double fGrown = SegmentBoxEntry(r.oOrigin, r.oEnd, b, kMargin, bInsideGrown);
        // Hit and origin-inside must both be settled. The second matters because an origin inside
        // gives a distance of 0, whereas one just outside gives the entry distance.
        if ((fShrunk >= 0) != (fGrown >= 0) || bInsideShrunk != bInsideGrown) continue;
        iChecked++;
        const bool bExpected = fGrown >= 0;
        iHits += bExpected;
        ASSERT_EQ(bExpected, r.Intersect(b, fOut)) << iCase;
        if (bExpected)
        {
            const double fLength = (DVec(r.oEnd) - DVec(r.oOrigin)).Length();
            // The true entry lies between the two bracketing ones, so their mean stands for it. On
            // a face met at a shallow angle the margin shifts the entry by much more than itself,
            // hence the loose tolerance below.
            const double fDistance = bInsideGrown ? 0.0 : 0.5 * (fShrunk + fGrown) * fLength;
            ASSERT_NEAR(fDistance * fDistance, fOut, 2e-2 * (1.0 + fDistance)) << iCase;
        }
    }
    EXPECT_GT(iChecked, 4500);
    EXPECT_GT(iHits, 400);
}

TEST(RayTest, SphereHitsAgreeWithQuadraticReference)
{
    const Sphere oSphere(Vector3(0, 0, 0), 2.0f);
    float fOut = -1.0f;
    // The origin is inside, so this is a hit at distance 0 although the segment ends at x = 1.1
    // and never reaches the surface.
    Ray3 r(Vector3(1, 0, 0), Vector3(1, 0, 0), 0.1f);
    EXPECT_TRUE(r.Intersect(oSphere, fOut));
    EXPECT_EQ(0.0f, fOut) << "origin inside";
    // Pointing away from the sphere. A miss here writes the largest float to the output, while the
    // cylinder test leaves its output alone on a miss.
    r = Ray3(Vector3(5, 0, 0), Vector3(1, 0, 0), 10.0f);
    EXPECT_FALSE(r.Intersect(oSphere, fOut)) << "centre behind";
    EXPECT_EQ(Math::kMaxFloat, fOut);
    r = Ray3(Vector3(-5, 2, 0), Vector3(1, 0, 0), 10.0f);
    EXPECT_FALSE(r.Intersect(oSphere, fOut)) << "touching is a miss";
    EXPECT_EQ(Math::kMaxFloat, fOut);
    // The surface is met at x = -2, 3 units from the origin, so the output is 9; the length of 2.9
    // set below falls just short of it.
    r = Ray3(Vector3(-5, 0, 0), Vector3(1, 0, 0), 10.0f);
    EXPECT_TRUE(r.Intersect(oSphere));
    EXPECT_TRUE(r.Intersect(oSphere, fOut));
    EXPECT_FLOAT_EQ(9.0f, fOut);
    r.SetLength(2.9f);
    EXPECT_FALSE(r.Intersect(oSphere, fOut)) << "ends before the sphere";

    MathRandom oRandom(45);
    int iChecked = 0, iHits = 0;
    for (int iCase = 0; iCase < 5000; iCase++)
    {
        const Sphere s(oRandom.Vec(-1, 1), oRandom.Uniform(0.2f, 2.0f));
        r.oOrigin = oRandom.Vec(-4, 4);
        r.oEnd = oRandom.Vec(-4, 4);
        const DVec o = r.oOrigin, d = DVec(r.oEnd) - o;
        const double L = d.Length();
        if (L < 0.1) continue;
        const DVec u = d * (1.0 / L), oc = DVec(s.oCenter) - o;
        // m is the squared distance to the centre, b its projection on the direction, and fDisc
        // the square of half the chord. With m = 25, b = 5 and a radius of 2, fDisc is 4 and the
        // entry lies at 5 - 2 = 3.
        const double m = oc.Dot(oc), rr = (double)s.fRadius * s.fRadius, b = oc.Dot(u),
                     fDisc = rr - m + b * b;
        // Skips origins close to the surface and lines that barely graze the sphere.
        if (std::fabs(m - rr) < kMargin || std::fabs(fDisc) < kMargin) continue;
        bool bExpected;
        double fDistance = 0.0;
        if (m < rr)
            bExpected = true;
        else
        {
            fDistance = b - std::sqrt(std::max(fDisc, 0.0));
            // The sphere begins almost exactly where the segment ends, so rounding could go either
            // way.
            if (fDisc > 0 && std::fabs(fDistance - L) < kMargin) continue;
            bExpected = fDisc > 0 && fDistance >= 0 && fDistance <= L;
        }
        iChecked++;
        iHits += bExpected;
        ASSERT_EQ(bExpected, r.Intersect(s, fOut)) << iCase;
        if (bExpected)
        {
            ASSERT_NEAR(fDistance * fDistance, fOut, 1e-3 * (1.0 + fDistance)) << iCase;
        }
    }
    EXPECT_GT(iChecked, 4500);
    EXPECT_GT(iHits, 400);
}

TEST(RayTest, CylinderLineHitsAgreeWithIntervalReference)
{
    // Along and across the axis.
    const Cylinder oCylinder(Vector3(0, -1, 0), Vector3(0, 1, 0), 0.5f);
    // Runs parallel to the axis, 0.2 from it and within the radius of 0.5. The segment ends at y =
    // -4, short of the cylinder, yet it hits, because the whole line is tested.
    Ray3 r(Vector3(0.2f, -5, 0), Vector3(0, 1, 0), 1.0f);
    EXPECT_TRUE(r.Intersect(oCylinder));
    r = Ray3(Vector3(0.7f, -5, 0), Vector3(0, 1, 0), 1.0f);
    EXPECT_FALSE(r.Intersect(oCylinder));
    r = Ray3(Vector3(-5, 0.5f, 0), Vector3(1, 0, 0), 1.0f);
    EXPECT_TRUE(r.Intersect(oCylinder)) << "the line, not the segment";
    float fOut = -1.0f;
    // Passes at y = 1.5, above the cap at y = 1; the output must keep its -1.
    r = Ray3(Vector3(-5, 1.5f, 0), Vector3(1, 0, 0), 1.0f);
    EXPECT_FALSE(r.Intersect(oCylinder, fOut));
    EXPECT_EQ(-1.0f, fOut);
    // 0.2 squared plus 4 squared is 16.04, measured to the cylinder's centre and not to the
    // surface.
    r = Ray3(Vector3(0.2f, 0, 4), Vector3(0, 0, -1), 1.0f);
    EXPECT_TRUE(r.Intersect(oCylinder, fOut));
    EXPECT_FLOAT_EQ(16.04f, fOut) << "squared distance to the centre";
    // Both ends of this cylinder coincide, so it has no axis and nothing hits it, whatever its
    // radius.
    EXPECT_FALSE(
        Ray3(Vector3(), Vector3(0, 1, 0), 1.0f).Intersect(Cylinder(Vector3(1, 1, 1), Vector3(1, 1, 1), 9)));

    MathRandom oRandom(46);
    int iChecked = 0, iHits = 0;
    for (int iCase = 0; iCase < 5000; iCase++)
    {
        const Cylinder c(oRandom.Vec(-2, 2), oRandom.Vec(-2, 2), oRandom.Uniform(0.1f, 1.5f));
        r.oOrigin = oRandom.Vec(-4, 4);
        r.oEnd = oRandom.Vec(-4, 4);
        const DVec oAxis = DVec(c.oB) - DVec(c.oA);
        const double h = oAxis.Length() / 2;
        if (h < 0.1 || (DVec(r.oEnd) - DVec(r.oOrigin)).Length() < 0.1) continue;
        const DVec w = oAxis * (1.0 / (2 * h));
        const DVec D = (DVec(r.oEnd) - DVec(r.oOrigin)) * (1.0 / (DVec(r.oEnd) - DVec(r.oOrigin)).Length());
        // Measured from the middle of the axis, so the caps lie at -h and +h along w.
        const DVec P = DVec(r.oOrigin) - (DVec(c.oA) + DVec(c.oB)) * 0.5;
        // The parameter range inside the infinite cylinder and between the caps, for a margin.
        auto Hits = [&](double fGrow)
        {
            // Splits origin and direction into a part along the axis and a part across it. The
            // part across gives a quadratic that is negative between the two wall crossings, the
            // part along gives the cap crossings, and the line hits when the two intervals
            // overlap.
            const double Pw = P.Dot(w), Dw = D.Dot(w), R = c.fRadius + fGrow, H = h + fGrow;
            const DVec Pr = P - w * Pw, Dr = D - w * Dw;
            const double A = Dr.Dot(Dr), B = Pr.Dot(Dr), Q = Pr.Dot(Pr) - R * R;
            double lo = -1e30, hi = 1e30;
            // Parallel to the axis, the line never crosses the wall: it is inside the infinite
            // cylinder throughout or not at all.
            if (A < 1e-12)
            {
                if (Q > 0) return false;
            }
            else
            {
                const double fDisc = B * B - A * Q;
                if (fDisc < 0) return false;
                lo = (-B - std::sqrt(fDisc)) / A;
                hi = (-B + std::sqrt(fDisc)) / A;
            }
            // At right angles to the axis, the line stays at one height, either between the caps
            // or beyond them.
            if (std::fabs(Dw) < 1e-12)
            {
                if (std::fabs(Pw) > H) return false;
            }
            else
            {
                double s0 = (-H - Pw) / Dw, s1 = (H - Pw) / Dw;
                if (s0 > s1) std::swap(s0, s1);
                lo = std::max(lo, s0);
                hi = std::min(hi, s1);
            }
            return lo <= hi;
        };
        const bool bShrunk = Hits(-kMargin), bGrown = Hits(kMargin);
        if (bShrunk != bGrown) continue;
        iChecked++;
        iHits += bGrown;
        ASSERT_EQ(bGrown, r.Intersect(c)) << iCase;
    }
    EXPECT_GT(iChecked, 4500);
    EXPECT_GT(iHits, 400);
}

TEST(FrustumTest, SetupPlanesHoldExactlyTheViewVolume)
{
    MathRandom oRandom(47);
    for (int iCase = 0; iCase < 200; iCase++)
    {
        Matrix44 oView, oProjection;
        RandomCamera(oRandom, oView, oProjection);
        Frustum f;
        f.Setup(oView, oProjection);
        for (const Plane& p : f.aPlanes) ASSERT_NEAR(1.0f, p.oNormal.GetLength(), 1e-5f);
        for (int i = 0; i < 20; i++)
        {
            // Stays a little off the faces, so each point is clearly inside the volume.
            const Vector3 oNdc = oRandom.Vec(-0.98f, 0.98f);
            const Vector3 p = Unproject(oView, oProjection, oNdc);
            // The tolerance grows with the size of the coordinates, as float rounding does.
            for (int k = 0; k < Frustum::kPlaneCount; k++)
                ASSERT_GT(f.aPlanes[k].GetDistance(p), -1e-4f * (1.0f + p.GetLength())) << k;
            // Pushed out across one face, the point is behind that face's
            // plane. Beyond the far face NDC depth stays below -m10, where
            // it would wrap round behind the eye.
            const int iAxis = oRandom.Int(0, 2);
            const bool bPositive = oRandom.Bool();
            Vector3 oOutside = oNdc;
            // Picks a depth between the far face at 1 and the limit at -m10. With near 1 and far
            // 10 that limit is 11/9, so the depth falls between about 1.04 and 1.13.
            if (iAxis == 2 && bPositive)
                oOutside.z = 1.0f + oRandom.Uniform(0.2f, 0.6f) * (-oProjection[10] - 1.0f);
            else
                oOutside[iAxis] = (bPositive ? 1.0f : -1.0f) * oRandom.Uniform(1.05f, 1.3f);
            const Vector3 q = Unproject(oView, oProjection, oOutside);
            // Tells which plane should reject the point: low x is plane 1, high x plane 0, low
            // depth plane 5 and high depth plane 4.
            static const int aPlaneOf[3][2] = {{1, 0}, {2, 3}, {5, 4}}; // [axis][positive]
            const int iPlane = aPlaneOf[iAxis][bPositive ? 1 : 0];
            ASSERT_LT(f.aPlanes[iPlane].GetDistance(q), 0.0f) << iPlane;
        }
    }
}

TEST(FrustumTest, BoxSphereCapsuleAndCylinderTestsAgreeWithBruteForce)
{
    MathRandom oRandom(48);
    // Counts cases by class, with the value Intersect returns as the index, so the three class
    // constants must stay within 0 to 2.
    int iBoxes[3] = {0, 0, 0};
    for (int iCase = 0; iCase < 800; iCase++)
    {
        Matrix44 oView, oProjection;
        RandomCamera(oRandom, oView, oProjection);
        Frustum f;
        f.Setup(oView, oProjection);
        // The reference comes straight from the matrices and not from the planes Setup stored, so
        // an error in Setup would show up too.
        const std::vector<HalfSpace> aClip = ClipHalfSpaces(oView, oProjection);
        // Centres spread evenly in eye depth (NDC depth would crowd them at
        // the near plane), boxes growing with the depth.
        const float fDepth = oRandom.Uniform(0.5f, 70.0f);
        // At eye depth d the normalised depth is -m10 + m14 / d. With near 1 and far 10 this is
        // 1.222 - 2.222 = -1 at d = 1, and +1 at d = 10. The sideways range of 2 also puts centres
        // outside the side planes.
        const Vector3 oCenter = Unproject(oView, oProjection,
                                          Vector3(oRandom.Uniform(-2.0f, 2.0f), oRandom.Uniform(-2.0f, 2.0f),
                                                  -oProjection[10] + oProjection[14] / fDepth));

        // Box: outside only when truly apart, inside exactly when all corners are.
        const Vector3 h = oRandom.Vec(0.02f, 1.0f) * (1.0f + fDepth / 10.0f);
        const Box oBox(oCenter - h, oCenter + h);
        // Ends as the smallest signed distance of any corner to any reference plane, so it is
        // positive only when all eight corners are inside all six.
        double fWorstCorner = 1e30;
        for (int i = 0; i < 8; i++)
        {
            // The three low bits of i choose the minimum or maximum on x, y and z.
            const DVec c((i & 1) ? oBox.oMax.x : oBox.oMin.x, (i & 2) ? oBox.oMax.y : oBox.oMin.y,
                         (i & 4) ? oBox.oMax.z : oBox.oMin.z);
            for (const HalfSpace& s : aClip) fWorstCorner = std::min(fWorstCorner, Inside(s, c));
        }
        const int32 iClass = f.Intersect(oBox);
        iBoxes[iClass]++;
        if (fWorstCorner > kMargin)
        {
            ASSERT_EQ(Frustum::kInside, iClass) << iCase;
        }
        if (fWorstCorner < -kMargin)
        {
            ASSERT_NE(Frustum::kInside, iClass) << iCase;
        }
        // Frustum and box are both shrunk by the margin; if they still share a point they truly
        // overlap, and kOutside would be wrong. The converse is not required: a box that is really
        // apart may still be reported as intersecting.
        std::vector<HalfSpace> aOverlap = aClip;
        for (HalfSpace& s : aOverlap) s.b -= kMargin;
        const Vector3 aAxes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
        QelTest::AddBoxHalfSpaces(aOverlap, oCenter, aAxes, h, -kMargin);
        if (QelTest::ConvexFeasible(aOverlap))
        {
            ASSERT_NE(Frustum::kOutside, iClass) << iCase;
        }
        ASSERT_EQ(iClass != Frustum::kOutside, f.IntersectFast(oBox)) << iCase;

        // Sphere, against the reference planes.
        const Sphere oSphere(oCenter, oRandom.Uniform(0.05f, 3.0f) * (1.0f + fDepth / 10.0f));
        double fNearest = 1e30;
        // The signed distance from the centre to the nearest plane, negative once the centre is
        // behind one. Compared with the radius, it decides all three classes below.
        for (const HalfSpace& s : aClip) fNearest = std::min(fNearest, Inside(s, oSphere.oCenter));
        const int32 iSphere = f.Intersect(oSphere);
        if (fNearest > oSphere.fRadius + kMargin)
        {
            ASSERT_EQ(Frustum::kInside, iSphere) << iCase;
        }
        if (fNearest < -oSphere.fRadius - kMargin)
        {
            ASSERT_EQ(Frustum::kOutside, iSphere) << iCase;
        }
        if (std::fabs(fNearest) < oSphere.fRadius - kMargin)
        {
            ASSERT_EQ(Frustum::kIntersecting, iSphere) << iCase;
        }

        // Capsule: rejected exactly when both ends lie beyond radius behind one plane.
        const Capsule oCapsule(oCenter, oCenter + oRandom.Vec(-4, 4), oRandom.Uniform(0.05f, 1.0f));
        bool bReject = false, bAmbiguous = false;
        for (const HalfSpace& s : aClip)
        {
            // fFar belongs to the end that reaches furthest inside. If even that end is more than
            // the radius behind the plane, the whole capsule is.
            const double da = Inside(s, oCapsule.oA), db = Inside(s, oCapsule.oB), fFar = std::max(da, db);
            if (fFar < -oCapsule.fRadius - kMargin)
                bReject = true;
            else if (fFar < -oCapsule.fRadius + kMargin)
                bAmbiguous = true;
        }
        // One clear rejection settles the case; a doubtful plane matters only when no other plane
        // rejects.
        if (bReject || !bAmbiguous)
        {
            ASSERT_EQ(!bReject, f.IntersectFast(oCapsule)) << iCase;
        }

        // Cylinder: rejected when its cap rims lie wholly behind one plane.
        const Cylinder oCylinder(oCenter, oCenter + oRandom.Vec(-4, 4), oRandom.Uniform(0.05f, 1.0f));
        const DVec w = (DVec(oCylinder.oB) - DVec(oCylinder.oA)) *
                       (1.0 / (DVec(oCylinder.oB) - DVec(oCylinder.oA)).Length());
        // Starts from the x axis unless the cylinder nearly follows it, then from y, so that the
        // cross product cannot come out near zero.
        const DVec u = (std::fabs(w.x) < 0.9 ? DVec(1, 0, 0) : DVec(0, 1, 0)).Cross(w);
        const DVec uu = u * (1.0 / u.Length()), vv = w.Cross(uu);
        bReject = false;
        bAmbiguous = false;
        for (const HalfSpace& s : aClip)
        {
            double fFar = -1e30;
            // Samples both rims. With 256 steps the furthest point is missed by less than 0.0001
            // of the radius, which is at most 1, so the error stays well under kMargin.
            for (int k = 0; k < 256; k++)
            {
                const double a = 2 * M_PI * k / 256;
                const DVec oRim = (uu * std::cos(a) + vv * std::sin(a)) * oCylinder.fRadius;
                fFar = std::max(fFar, std::max(Inside(s, DVec(oCylinder.oA) + oRim),
                                               Inside(s, DVec(oCylinder.oB) + oRim)));
            }
            if (fFar < -kMargin)
                bReject = true;
            else if (fFar < kMargin)
                bAmbiguous = true;
        }
        if (bReject || !bAmbiguous)
        {
            ASSERT_EQ(!bReject, f.Intersect(oCylinder)) << iCase;
            ASSERT_EQ(!bReject, f.IntersectFast(oCylinder)) << iCase;
        }
    }
    // Each of the three classes must turn up often enough for the comparisons above to mean
    // something.
    for (int iCount : iBoxes) EXPECT_GT(iCount, 50) << iBoxes[0] << " " << iBoxes[1] << " " << iBoxes[2];
}

TEST(FrustumTest, WorkedBoxCasesAndTransform)
{
    Matrix44 oView, oProjection;
    oProjection.CreatePersp(-1, 1, -1, 1, 1, 10); // a 90° pyramid from z = -1 to -10
    Frustum f;
    f.Setup(oView, oProjection);
    // Straddling the right plane only.
    EXPECT_EQ(Frustum::kIntersecting, f.Intersect(Box(Vector3(4, -0.5f, -6), Vector3(7, 0.5f, -5))));
    // Beyond the far plane while wider than the side planes.
    EXPECT_EQ(Frustum::kOutside, f.Intersect(Box(Vector3(-30, -30, -20), Vector3(30, 30, -11))));
    // The half width of the pyramid equals its depth, so at z = -3, where it is narrowest for this
    // box, it reaches 3 to either side against the box's 1.
    EXPECT_EQ(Frustum::kInside, f.Intersect(Box(Vector3(-1, -1, -5), Vector3(1, 1, -3))));
    EXPECT_EQ(Frustum::kInside, f.Intersect(Sphere(Vector3(0, 0, -5), 1.0f)));
    EXPECT_EQ(Frustum::kOutside, f.Intersect(Sphere(Vector3(0, 0, 5), 1.0f)));

    // Moving the frustum by a placement moves what it contains with it.
    MathRandom oRandom(49);
    for (int iCase = 0; iCase < 200; iCase++)
    {
        Matrix44 m;
        m.CreateTransfo(oRandom.Vec(-10, 10), oRandom.UnitQuaternion(), oRandom.Uniform(0.5f, 2.0f));
        Frustum g = f;
        g.Transform(m);
        for (int i = 0; i < 10; i++)
        {
            const Vector3 p = Unproject(oView, oProjection, oRandom.Vec(-1.2f, 1.2f));
            const Vector3 q = m.TransformVector34(p);
            for (int k = 0; k < Frustum::kPlaneCount; k++)
            {
                const float fBefore = f.aPlanes[k].GetDistance(p);
                // A point this close to a plane could change sides by rounding alone.
                if (std::fabs(fBefore) < 1e-2f) continue;
                // Only the side is compared, because the placement also scales by 0.5 to 2 and
                // distances need not carry over.
                ASSERT_EQ(fBefore > 0, g.aPlanes[k].GetDistance(q) > 0) << iCase << " plane " << k;
            }
        }
    }
    Matrix44 oSingular;
    // A matrix of zeros has no inverse, and the planes must keep their normals.
    oSingular.SetZero();
    Frustum g = f;
    g.Transform(oSingular);
    for (int k = 0; k < Frustum::kPlaneCount; k++) EXPECT_EQ(f.aPlanes[k].oNormal, g.aPlanes[k].oNormal);
}

// The fast box test measures one corner per plane; it must answer as the
// test of all eight corners does, for boxes on the planes, flat, inverted,
// infinite or not a number, and for planes with an infinite normal.
TEST(FrustumTest, FastBoxTestAgreesWithEveryCornerAtTheEdges)
{
    const float kInf = INFINITY, kNaN = NAN;
    // The cube from -1 to 1: each plane's distances are exact on the grid.
    Frustum oCube;
    const Vector3 aAxes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    // Planes come in pairs per axis, k / 2, with the sign from k % 2. With an offset of 1 they are
    // x + 1 and -x + 1, both positive between -1 and 1.
    for (int k = 0; k < Frustum::kPlaneCount; k++) oCube.aPlanes[k].Set(aAxes[k / 2] * (k % 2 ? -1.0f : 1.0f), 1.0f);
    Frustum oInfinite = oCube;
    // Infinity times a zero coordinate is not a number, so distances to this plane can be
    // undefined, and both box tests must still agree.
    oInfinite.aPlanes[0].oNormal = Vector3(kInf, 0.0f, 0.0f);
    oInfinite.aPlanes[3].oNormal = Vector3(0.0f, -kInf, 1.0f);
    Matrix44 oView, oProjection;
    oProjection.CreatePersp(-1, 1, -1, 1, 1, 10);
    Frustum oPyramid;
    oPyramid.Setup(oView, oProjection);

    const float aValues[] = {-kInf, -10.0f, -3.0f, -1.0f, -0.5f, -0.0f, 0.0f, 0.5f, 1.0f, 3.0f, 10.0f, kInf, kNaN};
    const int n = sizeof(aValues) / sizeof(aValues[0]);
    MathRandom oRandom(77);
    int iInside = 0, iOutside = 0;
    for (const Frustum* f : {&oCube, &oInfinite, &oPyramid})
    {
        for (int iCase = 0; iCase < 20000; iCase++)
        {
            float a[6];
            // Truncation turns the range from 0 to just under 13 into an index from 0 to 12, so
            // all the values can be drawn and none past the end.
            for (float& v : a) v = aValues[(int)oRandom.Uniform(0.0f, (float)n - 0.001f)];
            // The six values are not sorted, so the minimum may exceed the maximum, which yields
            // the inverted boxes.
            const Box oBox(Vector3(a[0], a[1], a[2]), Vector3(a[3], a[4], a[5]));
            // The full test is the reference. Only outside against not outside is compared, as the
            // fast test does not tell inside from intersecting.
            const bool bAll = f->Intersect(oBox) != Frustum::kOutside;
            (bAll ? iInside : iOutside)++;
            ASSERT_EQ(bAll, f->IntersectFast(oBox))
                << "frustum " << (f == &oCube ? "cube" : f == &oInfinite ? "infinite" : "pyramid") << ", box " << a[0]
                << " " << a[1] << " " << a[2] << " to " << a[3] << " " << a[4] << " " << a[5];
        }
    }
    EXPECT_GT(iInside, 1000);
    EXPECT_GT(iOutside, 1000);
}

TEST(ClipperTest, ClipsConvexPolygonsToThePositiveSide)
{
    const Plane oPlane(Vector3(1, 0, 0), Vector3(0, 0, 0));
    Array<Vector3> oInput, oOutput;
    oInput.Add(Vector3(-1, 0, 0));
    oInput.Add(Vector3(-2, 1, 0));
    oInput.Add(Vector3(-1, 2, 0));
    // A leftover vertex, which must be gone afterwards even though nothing of the polygon
    // survives.
    oOutput.Add(Vector3(9, 9, 9));
    EXPECT_FALSE(Clipper::ClipPolygon(oPlane, oInput, oOutput));
    EXPECT_EQ(0u, oOutput.GetCount());

    oInput[0].Set(2, 0, 0); // one vertex on the positive side
    ASSERT_TRUE(Clipper::ClipPolygon(oPlane, oInput, oOutput));
    ASSERT_EQ(3u, oOutput.GetCount());
    // The output starts with the crossing on the closing edge, from the last vertex to the first:
    // a third of the way from (-1, 2) to (2, 0), y is 2 - 2/3 = 4/3.
    EXPECT_TRUE(VecNear(Vector3(0, 4.0f / 3.0f, 0), oOutput[0], 1e-6f));
    EXPECT_EQ(Vector3(2, 0, 0), oOutput[1]);
    EXPECT_TRUE(VecNear(Vector3(0, 0.5f, 0), oOutput[2], 1e-6f));

    // A vertex exactly on the plane counts as outside.
    oInput[0].Set(0, 0, 0);
    // Only this vertex is strictly positive. Its two neighbours lie on the plane and come back as
    // the crossing points, which again makes three.
    oInput[1].Set(1, 1, 0);
    oInput[2].Set(0, 2, 0);
    ASSERT_TRUE(Clipper::ClipPolygon(oPlane, oInput, oOutput));
    EXPECT_EQ(3u, oOutput.GetCount());

    // Clipping in place works.
    ASSERT_TRUE(Clipper::ClipPolygon(oPlane, oInput, oInput));
    EXPECT_EQ(3u, oInput.GetCount());

    MathRandom oRandom(50);
    for (int iCase = 0; iCase < 1000; iCase++)
    {
        Matrix44 m;
        m.CreateTransfo(oRandom.Vec(-2, 2), oRandom.UnitQuaternion());
        const int iCount = oRandom.Int(3, 10);
        oInput.RemoveAll();
        int iPositive = 0;
        const Plane p(oRandom.Vec(-1, 1), oRandom.Vec(-1, 1));
        for (int i = 0; i < iCount; i++)
        {
            const float fAngle = 2.0f * Math::kPi * i / iCount;
            // A regular polygon of radius 2, moved as a whole, so it stays flat and convex.
            oInput.Add(m.TransformVector34(Vector3(2 * std::cos(fAngle), 2 * std::sin(fAngle), 0)));
            // Counts strictly positive vertices, the same rule by which the clipper leaves out a
            // vertex on the plane.
            iPositive += p.GetDistance(oInput.GetLast()) > 0.0f;
        }
        const bool bAny = Clipper::ClipPolygon(p, oInput, oOutput);
        ASSERT_EQ(iPositive > 0, bAny);
        // A plane cuts a convex outline at two edges, so the kept vertices gain two crossings: a
        // hexagon with 4 positive vertices gives 6, one with 5 gives 7.
        const uint32 iExpected = iPositive == 0 ? 0 : (iPositive == iCount ? iCount : iPositive + 2);
        ASSERT_EQ(iExpected, oOutput.GetCount()) << iCase;
        for (uint32 i = 0; i < oOutput.GetCount(); i++) ASSERT_GT(p.GetDistance(oOutput[i]), -1e-5f);
        if (bAny)
        {
            // Clipping can only take area away, so the result is compared with the input, allowing
            // for rounding. The area function takes plain x, y, z floats, hence the copying.
            std::vector<float> aIn, aOut;
            for (uint32 i = 0; i < oInput.GetCount(); i++)
                aIn.insert(aIn.end(), {oInput[i].x, oInput[i].y, oInput[i].z});
            for (uint32 i = 0; i < oOutput.GetCount(); i++)
                aOut.insert(aOut.end(), {oOutput[i].x, oOutput[i].y, oOutput[i].z});
            ASSERT_LE(Math::Calculate3DPolygonArea(aOut.data(), oOutput.GetCount()),
                      Math::Calculate3DPolygonArea(aIn.data(), oInput.GetCount()) * (1 + 1e-5f));
        }
    }
}
