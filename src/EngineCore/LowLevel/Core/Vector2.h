//------------------------------------------------------------------------------
// Two-component single-precision vector; stored and serialised as x, y.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

// Plain value type for two-dimensional float arithmetic. The binary operators return new vectors,
// while the compound assignments, Set and Normalize change the object in place. The length and
// distance methods build on one another, so GetSquaredLength is the one place where the length
// formula lives. WriteBytes and ReadBytes mirror each other, and must change together with
// kByteSize.
class Vector2
{
public:
    static const uint32 kByteSize = 8;

    Vector2() : x(0.0f), y(0.0f) {}
    Vector2(float fX, float fY) : x(fX), y(fY) {}

    void Set(float fX, float fY)
    {
        x = fX;
        y = fY;
    }

    Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
    Vector2 operator-(const Vector2& v) const { return Vector2(x - v.x, y - v.y); }
    Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2 operator*(float f) const { return Vector2(x * f, y * f); }
    // The divisor is not checked: under IEEE arithmetic a zero gives infinities or not-a-number
    // components, not an error.
    Vector2 operator/(float f) const { return Vector2(x / f, y / f); }
    // Component-wise products and quotients.
    Vector2 operator*(const Vector2& v) const { return Vector2(x * v.x, y * v.y); }
    Vector2 operator/(const Vector2& v) const { return Vector2(x / v.x, y / v.y); }
    Vector2& operator+=(const Vector2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vector2& operator-=(const Vector2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vector2& operator*=(float f)
    {
        x *= f;
        y *= f;
        return *this;
    }
    Vector2& operator/=(float f)
    {
        x /= f;
        y /= f;
        return *this;
    }
    // Exact comparison with no tolerance: 0 equals -0, and a vector with a not-a-number component
    // differs even from itself.
    bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2& v) const { return !(*this == v); }

    float Dot(const Vector2& v) const { return x * v.x + y * v.y; }
    float GetSquaredLength() const { return x * x + y * y; }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }
    float DistTo(const Vector2& v) const { return (*this - v).GetLength(); }

    // The squared length carries a 1e-10 bias; at or below the bound the
    // vector becomes (0, 0).
    Vector2& Normalize()
    {
        // With (3, 4) the bias vanishes in 25 and the result is (0.6, 0.8). With (1e-6, 0) the sum
        // is about 1.01e-10, so the vector is divided by about 1.005e-5 and ends roughly 0.1 long.
        const float fSquared = GetSquaredLength() + Math::kSquaredLengthEpsilon;
        if (fSquared > Math::kSquaredLengthEpsilon)
        {
            const float fLength = std::sqrt(fSquared);
            x /= fLength;
            y /= fLength;
        }
        else
        {
            x = y = 0.0f;
        }
        return *this;
    }

    // False for radii below 1e-6 in magnitude.
    bool InInsideEllipsoid(const Vector2& oCentre, const Vector2& oRadii) const
    {
        // Keeps the divisions below away from zero. Negative radii pass, since only their squares
        // are used.
        if (std::fabs(oRadii.x) < Math::kEpsilon || std::fabs(oRadii.y) < Math::kEpsilon) return false;
        const float dx = x - oCentre.x, dy = y - oCentre.y;
        // The rim counts as inside. Offset (3, 0) with radii (5, 2) gives 9/25 = 0.36, so true.
        return dx * dx / (oRadii.x * oRadii.x) + dy * dy / (oRadii.y * oRadii.y) <= 1.0f;
    }

    // Byte form: x, y as little-endian floats.
    void WriteBytes(uint8* p) const
    {
        Math::WriteFloatLE(p, x);
        Math::WriteFloatLE(p + 4, y);
    }
    // The caller must supply 8 readable bytes.
    void ReadBytes(const uint8* p)
    {
        x = Math::ReadFloatLE(p);
        y = Math::ReadFloatLE(p + 4);
    }

    float x, y;
};

inline Vector2 operator*(float f, const Vector2& v)
{
    return v * f;
}

} // namespace EngineCore
} // namespace Torvane
