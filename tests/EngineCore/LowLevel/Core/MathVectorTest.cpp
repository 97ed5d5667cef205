// Vectors, quaternions and the rotation convention, and the value types'
// byte forms.
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MathRandom;
using QelTest::QuatNear;
using QelTest::VecNear;

namespace
{
// Sine and cosine of 45° alike. A quaternion stores the half angle, so a quarter turn has this
// value both along its axis and in w.
const float kHalfSqrt2 = 0.70710678f;

Quaternion AxisAngle(const Vector3& oAxis, float fAngle)
{
    Quaternion q;
    q.SetAxisAngle(oAxis, fAngle);
    return q;
}

Matrix44 RotationOf(const Quaternion& q)
{
    Matrix44 m;
    m.CreateRotation(q);
    return m;
}

// The log callback takes no user pointer, so the collected lines land in this shared vector. A
// test that reads it must clear it first.
std::vector<std::string> aLogLines;
void Collect(int32, const char* pText)
{
    aLogLines.push_back(pText);
}
} // namespace

TEST(VectorTest, NormalisingUsesTheSquaredLengthBound)
{
    // A length of 1e-6 squares to 1e-12, which is under the bound, so the result is the zero
    // vector and not (1, 0, 0).
    EXPECT_EQ(Vector3(0, 0, 0), Vector3(1e-6f, 0, 0).Normalize());
    EXPECT_TRUE(VecNear(Vector3(0.6f, 0, 0.8f), Vector3(3, 0, 4).Normalize(), 1e-7f));
    // A zero vector has no direction to stretch, so asking for length 5 still gives zero.
    EXPECT_EQ(Vector3(0, 0, 0), Vector3(0, 0, 0).SetLength(5.0f));
    EXPECT_TRUE(VecNear(Vector3(0, 10, 0), Vector3(0, 0.5f, 0).SetLength(10.0f), 1e-6f));

    // Vector2 adds a 1e-10 bias first: a zero vector stays zero.
    Vector2 v(3, 4);
    v.Normalize();
    EXPECT_NEAR(0.6f, v.x, 1e-7f);
    EXPECT_NEAR(0.8f, v.y, 1e-7f);
    Vector2 z(0, 0);
    EXPECT_EQ(Vector2(0, 0), z.Normalize());
    // Division works per component: 4 / 2 = 2 and 9 / -3 = -3.
    EXPECT_EQ(Vector2(2, -3), Vector2(4, 9) / Vector2(2, -3));
}

TEST(VectorTest, DistancesAndRotationAboutAnAxis)
{
    EXPECT_FLOAT_EQ(5.0f, Vector3(1, 2, 3).DistTo(Vector3(4, 6, 3)));
    EXPECT_FLOAT_EQ(2.0f, Vector3(5, 2, 0).DistToLine(Vector3(0, 0, 0), Vector3(1, 0, 0)));
    // The two points name an infinite line, not a segment. At x = -7 the point lies far outside
    // the span 3..4, yet only its offset of 2 in z counts.
    EXPECT_FLOAT_EQ(2.0f, Vector3(-7, 0, 2).DistToLine(Vector3(3, 0, 0), Vector3(4, 0, 0)));
    // A line through one point twice is that point: no division by zero.
    EXPECT_FLOAT_EQ(5.0f, Vector3(4, 3, 0).DistToLine(Vector3(0, 0, 0), Vector3(0, 0, 0)));
    EXPECT_FLOAT_EQ(0.0f, Vector3(1, 2, 3).DistToLine(Vector3(1, 2, 3), Vector3(1, 2, 3)));

    struct Case
    {
        Vector3 v, oAxis;
        float fAngle;
        Vector3 oExpected;
    };
    // Positive angles turn X towards Y about Z, and Y towards Z about X. The half turn about Y
    // negates x and z and leaves y alone.
    const Case aCases[] = {
        // Counter-clockwise about a unit axis.
        {{1, 0, 0}, {0, 0, 1}, Math::kHalfPi, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, Math::kHalfPi, {0, 0, 1}},
        {{1, 2, 3}, {0, 1, 0}, Math::kPi, {-1, 2, -3}},
        // The formula scales with the axis: (0, 0, 2) gives twice the length.
        {{1, 0, 0}, {0, 0, 2}, Math::kHalfPi, {0, 2, 0}},
    };
    for (const Case& c : aCases)
    {
        const Vector3 v = c.v;
        EXPECT_TRUE(VecNear(c.oExpected, v.RotateAroundVector(c.oAxis, c.fAngle), 1e-6f));
        EXPECT_EQ(c.v, v) << "the vector itself stays";
    }
}

TEST(VectorTest, InsideEllipsoid)
{
    struct Case
    {
        Vector2 p, oCentre, oRadii;
        bool bInside;
    };
    // The boundary counts as inside: (3, 1) lies exactly one radius of 2 from the centre, while
    // 3.01 is just past it. A radius of 1e-7 is too small to contain even the centre, but negative
    // radii still accept it.
    const Case aCases[] = {
        {{1, 1}, {1, 1}, {2, 1}, true},      {{3, 1}, {1, 1}, {2, 1}, true},
        {{3.01f, 1}, {1, 1}, {2, 1}, false}, {{1, 2.5f}, {1, 1}, {2, 1}, false},
        {{1, 1}, {1, 1}, {1e-7f, 1}, false}, {{1, 1}, {1, 1}, {-2, -1}, true},
    };
    for (const Case& c : aCases) EXPECT_EQ(c.bInside, c.p.InInsideEllipsoid(c.oCentre, c.oRadii));
}

TEST(QuaternionTest, RotationConventionWorkedExample)
{
    // The half angle is 45°, so z and w both become 0.7071. The checks below pin down which way
    // the matrix and TransformVector turn with this one quaternion.
    const Quaternion q = AxisAngle(Vector3(0, 0, 1), Math::kHalfPi);
    EXPECT_TRUE(QuatNear(Quaternion(0, 0, kHalfSqrt2, kHalfSqrt2), q, 1e-7f));
    const Matrix44 m = RotationOf(q);
    // The matrix is the transpose of the textbook one...
    EXPECT_TRUE(VecNear(Vector3(0, -1, 0), m.GetColumn(0), 1e-6f));
    EXPECT_TRUE(VecNear(Vector3(1, 0, 0), m.GetColumn(1), 1e-6f));
    // ... while TransformVector turns the textbook way.
    EXPECT_TRUE(VecNear(Vector3(0, 1, 0), q.TransformVector(Vector3(1, 0, 0)), 1e-6f));
    // Negating w alone reverses the turn, so X now goes to -Y. The random test below relies on
    // this to compare the matrix with TransformVector.
    EXPECT_TRUE(VecNear(Vector3(0, -1, 0),
                        Quaternion(0, 0, kHalfSqrt2, -kHalfSqrt2).TransformVector(Vector3(1, 0, 0)), 1e-6f));
}

TEST(QuaternionTest, ProductMatchesMatrixProductAndTransformVectorTheTranspose)
{
    MathRandom oRandom(21);
    for (int iCase = 0; iCase < 3000; iCase++)
    {
        const Quaternion a = oRandom.UnitQuaternion(), b = oRandom.UnitQuaternion();
        // Quaternion products keep the order of the matrix products. Since TransformVector uses
        // the transpose, a * b makes it apply a first and then b.
        ASSERT_TRUE(QelTest::MatNear(RotationOf(a * b), RotationOf(a) * RotationOf(b), 1e-5f)) << iCase;
        Quaternion c = a;
        c *= b;
        // Compared with == and not with a tolerance, so the compound form has to agree with the
        // plain product.
        ASSERT_EQ(a * b, c);

        // The matrix rotation of v is TransformVector of (x, y, z, -w); the
        // formulas divide by the squared length, so any length will do.
        const Vector3 v = oRandom.Vec(-10.0f, 10.0f);
        const float fScale = oRandom.Uniform(0.5f, 2.0f);
        const Quaternion oLong(a.x * fScale, a.y * fScale, a.z * fScale, a.w * fScale);
        ASSERT_TRUE(VecNear(RotationOf(oLong).TransformVector33(v),
                            Quaternion(a.x, a.y, a.z, -a.w).TransformVector(v), 2e-5f));
        // GetYAxis follows the matrix, not TransformVector. For the quarter turn about Z it is
        // column 1, (1, 0, 0), whereas TransformVector takes (0, 1, 0) to (-1, 0, 0).
        ASSERT_TRUE(VecNear(RotationOf(a).GetColumn(1), a.GetYAxis(), 2e-6f));

        // SetAxis recovers the rotation from its matrix's columns.
        const Matrix44 m = RotationOf(a);
        Quaternion oBack;
        // The quaternions a and -a have the same matrix, so the columns determine the rotation but
        // not the sign of the four components.
        oBack.SetAxis(m.GetColumn(0), m.GetColumn(1), m.GetColumn(2));
        ASSERT_TRUE(QuatNear(a, oBack, 2e-5f)) << iCase;
    }
}

TEST(QuaternionTest, AxisAngleConversions)
{
    EXPECT_EQ(Quaternion(0, 0, 0, 1), AxisAngle(Vector3(0, 0, 0), 1.0f));
    // The axis length drops out here: (0, 0, 2) gives the same quaternion as (0, 0, 1).
    // RotateAroundVector differs, as it scales its result with the axis.
    EXPECT_TRUE(QuatNear(AxisAngle(Vector3(0, 0, 1), 0.7f), AxisAngle(Vector3(0, 0, 2), 0.7f), 1e-7f));

    // The identity: angle 0, false, and the axis kept unless it is null.
    Vector3 oAxis(1, 2, 3);
    float fAngle = 5.0f;
    // The false result does not mean the outputs are untouched: fAngle starts at 5 and must come
    // back as 0.
    EXPECT_FALSE(Quaternion().GetAxisAngle(oAxis, fAngle));
    EXPECT_EQ(0.0f, fAngle);
    EXPECT_EQ(Vector3(1, 2, 3), oAxis);
    // With a null axis coming in, the identity supplies (0, 1, 0), so the caller ends up with a
    // usable unit axis.
    oAxis.Set(0, 0, 0);
    EXPECT_FALSE(Quaternion().GetAxisAngle(oAxis, fAngle));
    EXPECT_EQ(Vector3(0, 1, 0), oAxis);

    MathRandom oRandom(22);
    for (int iCase = 0; iCase < 500; iCase++)
    {
        const Vector3 oIn = oRandom.Vec(-1.0f, 1.0f).Normalize();
        // The range stays clear of 0, where the axis is undefined, and of π, where an axis and its
        // opposite describe the same turn.
        const float fIn = oRandom.Uniform(0.01f, 3.1f);
        ASSERT_TRUE(AxisAngle(oIn, fIn).GetAxisAngle(oAxis, fAngle));
        ASSERT_NEAR(fIn, fAngle, 1e-3f);
        ASSERT_TRUE(VecNear(oIn, oAxis, 1e-3f));
    }
}

TEST(QuaternionTest, EulerAnglesApplyYThenZThenX)
{
    Quaternion q;
    q.SetAngles(0, 0, 0);
    EXPECT_EQ(Quaternion(0, 0, 0, 1), q);

    MathRandom oRandom(23);
    for (int iCase = 0; iCase < 3000; iCase++)
    {
        // Z is the middle angle of the three and must stay inside ±π/2 (about 1.57) for the angles
        // to be recovered uniquely. X and Y may use nearly the full circle.
        const Vector3 oIn(oRandom.Uniform(-3.1f, 3.1f), oRandom.Uniform(-3.1f, 3.1f),
                          oRandom.Uniform(-1.4f, 1.4f));
        q.SetAngles(oIn);
        // With matrices acting on column vectors the rightmost factor acts first, which gives the
        // order Y, Z, X. Changing the order of the factors changes the convention under test.
        const Quaternion oComposed = AxisAngle(Vector3(1, 0, 0), oIn.x) * AxisAngle(Vector3(0, 0, 1), oIn.z) *
                                     AxisAngle(Vector3(0, 1, 0), oIn.y);
        ASSERT_TRUE(QuatNear(oComposed, q, 2e-6f)) << iCase;
        Vector3 oOut;
        ASSERT_TRUE(q.GetAngles(oOut));
        ASSERT_TRUE(VecNear(oIn, oOut, 2e-3f)) << iCase;
    }
    // Near the Z singularity the answer is (0, ±2·atan2(x, w), ±π/2).
    q.SetAngles(0.0f, 0.3f, Math::kHalfPi);
    Vector3 oOut;
    q.GetAngles(oOut);
    // At Z = 90° the X and Y turns share one axis, so only their combination is defined. X is set
    // to 0 and Y carries the whole amount.
    EXPECT_EQ(0.0f, oOut.x);
    EXPECT_FLOAT_EQ(Math::kHalfPi, oOut.z);
    EXPECT_FLOAT_EQ(2.0f * std::atan2(q.x, q.w), oOut.y);
}

TEST(QuaternionTest, YawPitchRollRoundTrip)
{
    MathRandom oRandom(24);
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        // Pitch and roll are kept small so that the Y column points up: its y part is
        // cos(pitch)·cos(roll), at least cos²(0.7), about 0.58.
        const float fYaw = oRandom.Uniform(-3.1f, 3.1f), fPitch = oRandom.Uniform(-0.7f, 0.7f),
                    fRoll = oRandom.Uniform(-0.7f, 0.7f);
        Quaternion q;
        q.SetYawPitchRoll(fYaw, fPitch, fRoll);
        Quaternion oExpected;
        oExpected.SetAngles(0, fYaw, 0);
        // Yaw is the leftmost factor, so in matrix terms roll acts first, then pitch, then yaw.
        oExpected = oExpected * AxisAngle(Vector3(1, 0, 0), fPitch) * AxisAngle(Vector3(0, 0, 1), fRoll);
        ASSERT_TRUE(QuatNear(oExpected, q, 2e-6f));
        float y, p, r;
        ASSERT_TRUE(q.GetYawPitchRoll(y, p, r));
        ASSERT_NEAR(fYaw, y, 2e-3f) << iCase;
        ASSERT_NEAR(fPitch, p, 2e-3f) << iCase;
        ASSERT_NEAR(fRoll, r, 2e-3f) << iCase;
    }
    // Upside down (the Y column points down): all three are 0.
    Quaternion q = AxisAngle(Vector3(1, 0, 0), 3.0f);
    float y = 1, p = 1, r = 1;
    // The call reports success here too, so the return value does not tell an upside-down pose
    // from a level one. The outputs start at 1 to show that zeros are really written.
    EXPECT_TRUE(q.GetYawPitchRoll(y, p, r));
    EXPECT_EQ(0.0f, y + std::fabs(p) + std::fabs(r));
}

TEST(QuaternionTest, IdentityTestAndNormalisation)
{
    // A w of -1 is the same rotation as a w of 1, so both count as identity. The next two lines
    // place the tolerance between 5e-7 and 2e-6.
    EXPECT_TRUE(Quaternion(0, 0, 0, -1).IsIdentity());
    EXPECT_TRUE(Quaternion(5e-7f, 0, 0, 1).IsIdentity());
    EXPECT_FALSE(Quaternion(2e-6f, 0, 0, 1).IsIdentity());
    Quaternion oTiny(1e-7f, 0, 0, 0);
    // A quaternion too short to normalise comes back unchanged, whereas Vector3 turns into zero in
    // that case.
    EXPECT_EQ(Quaternion(1e-7f, 0, 0, 0), oTiny.Normalize());
    Quaternion q(0, 3, 0, 4);
    q.Normalize();
    EXPECT_TRUE(QuatNear(Quaternion(0, 0.6f, 0, 0.8f), q, 1e-7f));

    // Normalising again changes no bit; the value below used to swap
    // between two neighbouring floats on every call.
    const float a = 0.5773502588272095f;
    // The inputs cover values that are already of unit length up to rounding as well as ones that
    // are far from it, such as (1, 2, 3, 4).
    for (const Quaternion& o : {Quaternion(0, a, a, a), Quaternion(0, 0, -0.707103967666626f, -0.7071095705032349f),
                                Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Quaternion(1, 2, 3, 4)})
    {
        Quaternion once = o;
        once.Normalize();
        Quaternion twice = once;
        twice.Normalize();
        EXPECT_EQ(once, twice) << o.x << " " << o.y << " " << o.z << " " << o.w;
        EXPECT_NEAR(1.0f, once.GetLength(), 4.0f * FLT_EPSILON);
    }
}

TEST(QuaternionTest, SelfTestAndDebugPrintLog)
{
    aLogLines.clear();
    Log::SetMessageCallback(Collect);
    // TestValidity returns true even though it logs error lines, so the result must be read from
    // the log.
    EXPECT_TRUE(Quaternion().TestValidity());
    Quaternion(1, 2, 3, 4).DebugPrint();
    // The callback is removed before the assertions, because a failing ASSERT leaves the test at
    // once and would keep Collect installed.
    Log::SetMessageCallback(nullptr);

    ASSERT_GE(aLogLines.size(), 2u);
    EXPECT_EQ("1.000000 2.000000 3.000000 4.000000", aLogLines.back());
    // DebugPrint wrote the last line, so the summary is the one before it. The size check above
    // keeps this index in range.
    const std::string& sSummary = aLogLines[aLogLines.size() - 2];
    // 36³ triples, three components each; the errors are the triples whose
    // Z angle lies beyond ±90° (other angles answer for them) and those near
    // the singularity.
    const size_t iErrorLines = aLogLines.size() - 2;
    // 36³ is 46656 triples, and three components each make 139968. The lines before the summary
    // are the errors, so their number must equal the count it states.
    EXPECT_EQ("Errors : " + std::to_string(iErrorLines) + "/139968 ", sSummary);
    EXPECT_GT(iErrorLines, 0u);
    EXPECT_EQ(1u, aLogLines[0].find(" Error : "));
}

TEST(ByteFormTest, ValueTypesAreLittleEndianFloatsInMemberOrder)
{
    // Larger than the longest form, the 64 bytes of a matrix, so that there is a byte behind it
    // for the overrun check.
    uint8 aBytes[80];
    Vector3(1.0f, -2.0f, 0.5f).WriteBytes(aBytes);
    const uint8 aExpected[] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(0, std::memcmp(aExpected, aBytes, sizeof(aExpected)));

    // Writes a value over a 0xAB fill, checks that the byte just past its size still holds the
    // fill, then reads the bytes into a second object for the caller to compare.
    auto RoundTrip = [&aBytes](const auto& oValue, uint32 iSize)
    {
        std::memset(aBytes, 0xAB, sizeof(aBytes));
        oValue.WriteBytes(aBytes);
        EXPECT_EQ(0xAB, aBytes[iSize]) << "wrote past its size";
        auto oBack = oValue;
        // Copying the value gives an object of the right type; zeroing it means that only
        // ReadBytes can bring the members back.
        std::memset(static_cast<void*>(&oBack), 0, sizeof(oBack));
        oBack.ReadBytes(aBytes);
        return oBack;
    };
    EXPECT_EQ(Vector2(1.5f, -7.25f), RoundTrip(Vector2(1.5f, -7.25f), Vector2::kByteSize));
    EXPECT_EQ(Vector3(3, 4, 5), RoundTrip(Vector3(3, 4, 5), Vector3::kByteSize));
    EXPECT_EQ(Vector4(3, 4, 5, 6), RoundTrip(Vector4(3, 4, 5, 6), Vector4::kByteSize));
    EXPECT_EQ(Quaternion(0.1f, 0.2f, 0.3f, 0.9f),
              RoundTrip(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Quaternion::kByteSize));
    Matrix44 m;
    m.CreateTransfo(Vector3(1, 2, 3), Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalize(), Vector3(2, 3, 4));
    EXPECT_EQ(m, RoundTrip(m, Matrix44::kByteSize));
    // Matrix element 12 (the X translation) sits at byte 48.
    m.WriteBytes(aBytes);
    EXPECT_EQ(1.0f, Math::ReadFloatLE(aBytes + 48));

    const Box oBox(Vector3(-1, -2, -3), Vector3(4, 5, 6));
    const Box oBoxBack = RoundTrip(oBox, Box::kByteSize);
    EXPECT_EQ(oBox.oMin, oBoxBack.oMin);
    EXPECT_EQ(oBox.oMax, oBoxBack.oMax);
    oBox.WriteBytes(aBytes);
    // The minimum takes three floats, 12 bytes, so the x of the maximum, 4, comes next.
    EXPECT_EQ(4.0f, Math::ReadFloatLE(aBytes + 12)) << "min first, then max";
    const Sphere oSphere(Vector3(1, 2, 3), 9.0f);
    const Sphere oSphereBack = RoundTrip(oSphere, Sphere::kByteSize);
    EXPECT_EQ(oSphere.oCenter, oSphereBack.oCenter);
    EXPECT_EQ(9.0f, oSphereBack.fRadius);
    Plane oPlane;
    oPlane.Set(Vector3(0, 1, 0), -4.0f);
    const Plane oPlaneBack = RoundTrip(oPlane, Plane::kByteSize);
    EXPECT_EQ(oPlane.oNormal, oPlaneBack.oNormal);
    EXPECT_EQ(-4.0f, oPlaneBack.fD);
}
