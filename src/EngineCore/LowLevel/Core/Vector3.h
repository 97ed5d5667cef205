//------------------------------------------------------------------------------
// Three-component single-precision vector; stored and serialised as x, y, z.
// Cross products are the usual right-handed ones.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

class Vector3
{
public:
    static const uint32 kByteSize = 12;

    Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

    void Set(float fX, float fY, float fZ)
    {
        x = fX;
        y = fY;
        z = fZ;
    }

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float f) const { return Vector3(x * f, y * f, z * f); }
    Vector3 operator/(float f) const { return Vector3(x / f, y / f, z / f); }
    // Component-wise products and quotients.
    Vector3 operator*(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    Vector3 operator/(const Vector3& v) const { return Vector3(x / v.x, y / v.y, z / v.z); }
    Vector3& operator+=(const Vector3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    Vector3& operator*=(const Vector3& v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        return *this;
    }
    Vector3& operator/=(float f)
    {
        x /= f;
        y /= f;
        z /= f;
        return *this;
    }
    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return !(*this == v); }

    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    Vector3 Cross(const Vector3& v) const
    {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    float GetSquaredLength() const { return x * x + y * y + z * z; }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }
    float DistTo(const Vector3& v) const { return (*this - v).GetLength(); }
    float SqrDistTo(const Vector3& v) const { return (*this - v).GetSquaredLength(); }

    // At or below a squared length of 1e-10 the vector becomes (0, 0, 0).
    Vector3& Normalize()
    {
        const float fSquared = GetSquaredLength();
        if (fSquared > Math::kSquaredLengthEpsilon)
        {
            const float fLength = std::sqrt(fSquared);
            x /= fLength;
            y /= fLength;
            z /= fLength;
        }
        else
        {
            x = y = z = 0.0f;
        }
        return *this;
    }
    Vector3 GetNormalized() const
    {
        Vector3 v(*this);
        return v.Normalize();
    }

    // A zero vector stays zero.
    Vector3& SetLength(float fLength)
    {
        Normalize();
        return *this *= fLength;
    }

    // Distance to the infinite line through a and b; when a and b are the
    // same point, the distance to that point.
    float DistToLine(const Vector3& a, const Vector3& b) const
    {
        const Vector3 oLine = b - a;
        const float fSquared = oLine.GetSquaredLength();
        if (fSquared == 0.0f) return DistTo(a);
        const float t = (*this - a).Dot(oLine) / fSquared;
        return DistTo(a + oLine * t);
    }

    // Rodrigues' rotation of this vector about the axis: counter-clockwise
    // (right-hand rule) for a unit axis. Returns the turned vector and
    // leaves this one unchanged.
    Vector3 RotateAroundVector(const Vector3& oAxis, float fAngle) const
    {
        float fSin, fCos;
        Math::SinCos(fAngle, fSin, fCos);
        const Vector3 oAlong = oAxis * oAxis.Dot(*this);
        return (*this * oAxis.GetSquaredLength() - oAlong) * fCos + oAlong + oAxis.Cross(*this) * fSin;
    }

    // Byte form: x, y, z as little-endian floats.
    void WriteBytes(uint8* p) const
    {
        Math::WriteFloatLE(p, x);
        Math::WriteFloatLE(p + 4, y);
        Math::WriteFloatLE(p + 8, z);
    }
    void ReadBytes(const uint8* p)
    {
        x = Math::ReadFloatLE(p);
        y = Math::ReadFloatLE(p + 4);
        z = Math::ReadFloatLE(p + 8);
    }

    float x, y, z;
};

inline Vector3 operator*(float f, const Vector3& v)
{
    return v * f;
}

} // namespace EngineCore
} // namespace Torvane
