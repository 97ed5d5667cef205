//------------------------------------------------------------------------------
// Rotation quaternion (x, y, z, w), and the engine's rotation convention.
//
// The matrix of q (Matrix44::CreateRotation) is the transpose of the textbook
// right-handed one, and a * b is the reverse of the Hamilton product, so that
// the matrix of a * b is (matrix of a) · (matrix of b): b applies first.
// TransformVector is q·v·q⁻¹ with the Hamilton product, which turns the other
// way than the matrix; the matrix rotation of v is TransformVector of
// (x, y, z, -w).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Quaternion
{
public:
    static const uint32 kByteSize = 16;

    Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    Quaternion(float fX, float fY, float fZ, float fW) : x(fX), y(fY), z(fZ), w(fW) {}

    void Set(float fX, float fY, float fZ, float fW)
    {
        x = fX;
        y = fY;
        z = fZ;
        w = fW;
    }
    void SetIdentity() { Set(0.0f, 0.0f, 0.0f, 1.0f); }
    // (0, 0, 0, -1) counts as the identity too.
    bool IsIdentity() const
    {
        return std::fabs(x) < Math::kEpsilon && std::fabs(y) < Math::kEpsilon &&
               std::fabs(z) < Math::kEpsilon && std::fabs(std::fabs(w) - 1.0f) < Math::kEpsilon;
    }

    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }

    // b's rotation applies first, then this one's.
    Quaternion operator*(const Quaternion& b) const
    {
        return Quaternion(w * b.x + b.w * x + (b.y * z - b.z * y), w * b.y + b.w * y + (b.z * x - b.x * z),
                          w * b.z + b.w * z + (b.x * y - b.y * x), w * b.w - (x * b.x + y * b.y + z * b.z));
    }
    Quaternion& operator*=(const Quaternion& b) { return *this = *this * b; }

    float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    float GetSquaredLength() const { return Dot(*this); }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }
    Quaternion GetConjugate() const { return Quaternion(-x, -y, -z, w); }
    // The conjugate divided by the squared length.
    Quaternion GetInverse() const
    {
        const float n = GetSquaredLength();
        return Quaternion(-x / n, -y / n, -z / n, w / n);
    }

    // Divides by the length when it exceeds 1e-6, else leaves the value.
    Quaternion& Normalize();

    Vector3 TransformVector(const Vector3& v) const;

    void SetAxisAngle(const Vector3& oAxis, float fAngle);
    bool GetAxisAngle(Vector3& oAxis, float& fAngle) const;
    // Euler angles about X, Y and Z: Y applies first, then Z, then X.
    void SetAngles(float fX, float fY, float fZ);
    void SetAngles(const Vector3& v) { SetAngles(v.x, v.y, v.z); }
    bool GetAngles(Vector3& oAngles) const;
    void SetYawPitchRoll(float fYaw, float fPitch, float fRoll);
    bool GetYawPitchRoll(float& fYaw, float& fPitch, float& fRoll) const;
    // The rotation whose matrix has these three columns.
    void SetAxis(const Vector3& oXAxis, const Vector3& oYAxis, const Vector3& oZAxis);
    // The Y column of the matrix, for a unit quaternion.
    Vector3 GetYAxis() const;

    // Self-test of SetAngles and GetAngles over the whole angle grid; logs
    // the errors and a summary.
    bool TestValidity() const;
    void DebugPrint() const;

    // Byte form: x, y, z, w as little-endian floats.
    void WriteBytes(uint8* p) const
    {
        Math::WriteFloatLE(p, x);
        Math::WriteFloatLE(p + 4, y);
        Math::WriteFloatLE(p + 8, z);
        Math::WriteFloatLE(p + 12, w);
    }
    void ReadBytes(const uint8* p)
    {
        x = Math::ReadFloatLE(p);
        y = Math::ReadFloatLE(p + 4);
        z = Math::ReadFloatLE(p + 8);
        w = Math::ReadFloatLE(p + 12);
    }

    float x, y, z, w;
};

} // namespace EngineCore
} // namespace Torvane
