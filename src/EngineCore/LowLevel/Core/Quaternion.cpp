//------------------------------------------------------------------------------
// Quaternion conversions: axis and angle, Euler angles, yaw/pitch/roll and
// rotation axes.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cfloat>
#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// acos of a value that rounding may have pushed just outside [-1, 1].
float SafeAcos(float f)
{
    return std::acos(Math::Clamp(f, -1.0f, 1.0f));
}

// The three columns of the rotation matrix of q (s = 2 / |q|²).
void GetColumns(const Quaternion& q, Vector3& oX, Vector3& oY, Vector3& oZ)
{
    // Dividing by the squared length gives q and a scaled copy of it the same columns; q must not
    // be zero. A quarter turn about Z, (0, 0, 0.707, 0.707), gives oX = (0, -1, 0) and oY = (1, 0,
    // 0).
    const float s = 2.0f / q.GetSquaredLength();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    oX.Set(1.0f - s * (y * y + z * z), s * (x * y - w * z), s * (x * z + w * y));
    oY.Set(s * (x * y + w * z), 1.0f - s * (x * x + z * z), s * (y * z - w * x));
    oZ.Set(s * (x * z - w * y), s * (y * z + w * x), 1.0f - s * (x * x + y * y));
}
} // namespace

Quaternion& Quaternion::Normalize()
{
    const float fLength = GetLength();
    // A quaternion of unit length but for rounding stays as it is: dividing
    // it again could move it by a bit each time (even back and forth), and a
    // placement saved after every load would never settle.
    if (fLength > Math::kEpsilon && std::fabs(fLength - 1.0f) > 4.0f * FLT_EPSILON)
    {
        x /= fLength;
        y /= fLength;
        z /= fLength;
        w /= fLength;
    }
    return *this;
}

Vector3 Quaternion::TransformVector(const Vector3& v) const
{
    // q·v·q* / |q|², expanded.
    const Vector3 u(x, y, z);
    // Dividing by n cancels the scale of a non-unit quaternion, so v keeps its length. For (0, 0,
    // 0.707, 0.707) and v = (1, 0, 0) the first two terms vanish and the cross term gives (0, 1,
    // 0).
    const float n = GetSquaredLength();
    const Vector3 r = v * (w * w - u.Dot(u)) + u * (2.0f * u.Dot(v)) + u.Cross(v) * (2.0f * w);
    return r / n;
}

void Quaternion::SetAxisAngle(const Vector3& oAxis, float fAngle)
{
    const float fSquared = oAxis.GetSquaredLength();
    // The limit applies to the squared length, so a very short axis counts as no axis and yields
    // the identity instead of a huge quotient below.
    if (fSquared <= Math::kEpsilon)
    {
        SetIdentity();
        return;
    }
    float fSin, fCos;
    Math::SinCos(fAngle * 0.5f, fSin, fCos);
    // The axis length is divided out of the sine, not out of the axis. Axis (0, 2, 0) with angle
    // pi gives fSin = 1 / 2, so y = 2 * 0.5 = 1 and w = 0.
    if (std::fabs(fSquared - 1.0f) >= Math::kEpsilon) fSin /= std::sqrt(fSquared);
    Set(oAxis.x * fSin, oAxis.y * fSin, oAxis.z * fSin, fCos);
}

bool Quaternion::GetAxisAngle(Vector3& oAxis, float& fAngle) const
{
    // Without a turn there is no axis to extract. oAxis is read here: a usable axis passed in by
    // the caller is kept, and one of near-zero length becomes Y.
    if (std::fabs(w - 1.0f) < Math::kEpsilon)
    {
        fAngle = 0.0f;
        if (oAxis.GetLength() < Math::kEpsilon) oAxis.Set(0.0f, 1.0f, 0.0f);
        return false;
    }
    // Expects a unit quaternion, where w is the cosine of the half angle and (x, y, z) is the axis
    // times its sine. The angle comes out between 0 and 2 pi.
    const float fHalf = SafeAcos(w);
    fAngle = 2.0f * fHalf;
    oAxis = Vector3(x, y, z) / std::sin(fHalf);
    return true;
}

void Quaternion::SetAngles(float fX, float fY, float fZ)
{
    float sx, cx, sy, cy, sz, cz;
    Math::SinCos(fX * 0.5f, sx, cx);
    Math::SinCos(fY * 0.5f, sy, cy);
    Math::SinCos(fZ * 0.5f, sz, cz);
    // The half-angle quaternions of the three axes, multiplied out as X * Z * Y with this class's
    // operator*. Three unit factors give a unit result, so no normalizing is needed.
    x = sx * cy * cz + cx * sy * sz;
    y = cx * sy * cz + sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    w = cx * cy * cz - sx * sy * sz;
}

bool Quaternion::GetAngles(Vector3& oAngles) const
{
    const float n = GetSquaredLength();
    // For a unit quaternion t is half the sine of the Z angle; scaling the limits by n allows
    // other lengths. The limit 0.499 is reached at Z of about 86.4 degrees.
    const float t = x * y + z * w;
    // Within about 2.6 degrees of the Z singularity.
    if (t > 0.499f * n)
    {
        // Near this pole X and Y turn about the same axis, so only their sum can be recovered and
        // Y receives it: X = 20, Y = 30, Z = 90 degrees comes back as (0, 50, 90).
        oAngles.Set(0.0f, 2.0f * std::atan2(x, w), Math::kHalfPi);
        return true;
    }
    if (t < -0.499f * n)
    {
        // At the opposite pole the difference Y - X survives instead of the sum: 20 and 30 degrees
        // come back as X = 0, Y = 10.
        oAngles.Set(0.0f, -2.0f * std::atan2(x, w), -Math::kHalfPi);
        return true;
    }
    // A common scale cancels inside atan2, so only the asin needs the division by n. The pole
    // branches have already kept its argument within 0.998 of zero.
    oAngles.x = std::atan2(2.0f * (x * w - y * z), w * w - x * x + y * y - z * z);
    oAngles.y = std::atan2(2.0f * (y * w - x * z), w * w + x * x - y * y - z * z);
    oAngles.z = std::asin(2.0f * t / n);
    return true;
}

void Quaternion::SetYawPitchRoll(float fYaw, float fPitch, float fRoll)
{
    SetAngles(0.0f, fYaw, 0.0f);
    Quaternion q;
    if (std::fabs(fPitch) >= Math::kEpsilon)
    {
        // Multiplying on the right makes the new turn apply before those already there: roll
        // first, then pitch, then yaw. GetYawPitchRoll relies on this order.
        q.SetAngles(fPitch, 0.0f, 0.0f);
        *this *= q;
    }
    if (std::fabs(fRoll) >= Math::kEpsilon)
    {
        q.SetAngles(0.0f, 0.0f, fRoll);
        *this *= q;
    }
}

bool Quaternion::GetYawPitchRoll(float& fYaw, float& fPitch, float& fRoll) const
{
    Vector3 oX, oY, oZ;
    GetColumns(*this, oX, oY, oZ);
    // An orientation whose Y column points downwards is not decomposed: the three angles are 0 and
    // the result is still true.
    if (oY.y < 0.0f)
    {
        fYaw = fPitch = fRoll = 0.0f;
        return true;
    }
    const float fHorizontal = std::sqrt(oZ.x * oZ.x + oZ.z * oZ.z);
    // Looking straight up or down leaves no heading: yaw 0.
    if (fHorizontal > 0.0f)
    {
        // Roll turns about Z and leaves the Z column alone, so yaw and pitch can be read from it
        // first. The acos covers only -90 to 90 degrees; a negative oZ.z mirrors it. Yaw 120 has
        // oZ.x = -0.866, giving 150 - 90 = 60, then 180 - 60 = 120.
        fYaw = SafeAcos(oZ.x / fHorizontal) - Math::kHalfPi;
        if (oZ.z <= 0.0f) fYaw = (fYaw > 0.0f ? Math::kPi : -Math::kPi) - fYaw;
    }
    else
    {
        fYaw = 0.0f;
    }
    fPitch = Math::kHalfPi - SafeAcos(oZ.y);
    Quaternion q;
    // Roll is measured against the same heading without roll: the X column's dot product with that
    // Y axis is minus the sine of the roll. For 30 degrees, acos(-0.5) is 120, less 90. The test
    // on oY.y above keeps roll within 90 degrees either way.
    q.SetYawPitchRoll(fYaw, fPitch, 0.0f);
    fRoll = SafeAcos(oX.Dot(q.GetYAxis())) - Math::kHalfPi;
    return true;
}

void Quaternion::SetAxis(const Vector3& oXAxis, const Vector3& oYAxis, const Vector3& oZAxis)
{
    // The reverse of GetColumns; the columns must be perpendicular unit vectors forming a
    // rotation. The trace is 4w² - 1, so a positive one means w above 0.5 and a divisor above 2.
    const float fTrace = oXAxis.x + oYAxis.y + oZAxis.z;
    if (fTrace > 0.0f)
    {
        w = std::sqrt(fTrace + 1.0f) * 0.5f;
        const float f = 4.0f * w;
        x = (oZAxis.y - oYAxis.z) / f;
        y = (oXAxis.z - oZAxis.x) / f;
        z = (oYAxis.x - oXAxis.y) / f;
        return;
    }
    // Here w may be near zero and cannot be the divisor. The largest diagonal entry marks the
    // largest of x, y and z, which is at least 0.5. A half turn about Y has the diagonal (-1, 1,
    // -1), so y = sqrt(4) * 0.5 = 1.
    int iLargest = 0;
    if (oYAxis.y > oXAxis.x) iLargest = 1;
    if (oZAxis.z > (iLargest == 0 ? oXAxis.x : oYAxis.y)) iLargest = 2;
    if (iLargest == 0)
    {
        x = std::sqrt(oXAxis.x - oYAxis.y - oZAxis.z + 1.0f) * 0.5f;
        const float f = 4.0f * x;
        w = (oZAxis.y - oYAxis.z) / f;
        y = (oYAxis.x + oXAxis.y) / f;
        z = (oZAxis.x + oXAxis.z) / f;
    }
    else if (iLargest == 1)
    {
        y = std::sqrt(oYAxis.y - oXAxis.x - oZAxis.z + 1.0f) * 0.5f;
        const float f = 4.0f * y;
        w = (oXAxis.z - oZAxis.x) / f;
        x = (oYAxis.x + oXAxis.y) / f;
        z = (oZAxis.y + oYAxis.z) / f;
    }
    else
    {
        z = std::sqrt(oZAxis.z - oXAxis.x - oYAxis.y + 1.0f) * 0.5f;
        const float f = 4.0f * z;
        w = (oYAxis.x - oXAxis.y) / f;
        x = (oZAxis.x + oXAxis.z) / f;
        y = (oZAxis.y + oYAxis.z) / f;
    }
}

Vector3 Quaternion::GetYAxis() const
{
    // The second column of GetColumns with s fixed at 2, which holds only for unit length.
    return Vector3(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x));
}

bool Quaternion::TestValidity() const
{
    // Compares angles as numbers, not as rotations: an input Z of 120 degrees comes back within 90
    // and counts as an error. The 36 steps per axis make 139968 comparisons, and the result is
    // true whatever the count.
    int32 iErrors = 0, iCompared = 0;
    const char* aFormats[3] = {"X Error : %f", "Y Error : %f", "Z Error : %f"};
    for (int32 iX = -170; iX <= 180; iX += 10)
    {
        for (int32 iY = -170; iY <= 180; iY += 10)
        {
            for (int32 iZ = -170; iZ <= 180; iZ += 10)
            {
                const Vector3 oIn(iX * Math::kDegreesToRadians, iY * Math::kDegreesToRadians,
                                  iZ * Math::kDegreesToRadians);
                Quaternion q;
                q.SetAngles(oIn);
                q.Normalize();
                Vector3 oOut;
                q.GetAngles(oOut);
                for (int i = 0; i < 3; i++)
                {
                    const float fError = std::fabs(oOut[i] - oIn[i]) * Math::kRadiansToDegrees;
                    if (fError > 1.0f)
                    {
                        Log::MessageF(Log::kCategoryDebug, aFormats[i], fError);
                        iErrors++;
                    }
                    iCompared++;
                }
            }
        }
    }
    Log::MessageF(Log::kCategoryDebug, "Errors : %d/%d ", iErrors, iCompared);
    return true;
}

void Quaternion::DebugPrint() const
{
    Log::MessageF(Log::kCategoryDebug, "%f %f %f %f", x, y, z, w);
}

} // namespace EngineCore
} // namespace Torvane
