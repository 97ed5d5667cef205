//------------------------------------------------------------------------------
// Four-component single-precision vector; stored and serialised as x, y, z, w.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

// Plain value type for four-component float arithmetic, with w treated like the other three
// components in sums, products and lengths. The indexed access maps 0 to 3 onto x, y, z and w, and
// both byte conversions loop through it, so that mapping also fixes the serialised order.
class Vector4
{
public:
    static const uint32 kByteSize = 16;

    Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    Vector4(float fX, float fY, float fZ, float fW) : x(fX), y(fY), z(fZ), w(fW) {}
    Vector4(const Vector3& v, float fW) : x(v.x), y(v.y), z(v.z), w(fW) {}

    void Set(float fX, float fY, float fZ, float fW)
    {
        x = fX;
        y = fY;
        z = fZ;
        w = fW;
    }

    // No range check: an index other than 0, 1 or 2, negative ones included, reaches w.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    Vector4 operator+(const Vector4& v) const { return Vector4(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vector4 operator-(const Vector4& v) const { return Vector4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }
    Vector4 operator*(float f) const { return Vector4(x * f, y * f, z * f, w * f); }
    Vector4 operator/(float f) const { return Vector4(x / f, y / f, z / f, w / f); }
    // Exact comparison, so a not-a-number component makes a vector unequal to itself.
    bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vector4& v) const { return !(*this == v); }

    float Dot(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    // Includes w: (1, 2, 2, 4) gives 25, hence a length of 5.
    float GetSquaredLength() const { return Dot(*this); }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }
    // Drops w without dividing by it.
    Vector3 GetXYZ() const { return Vector3(x, y, z); }

    // Byte form: x, y, z, w as little-endian floats.
    void WriteBytes(uint8* p) const
    {
        // Components land at offsets 0, 4, 8 and 12, so the buffer needs 16 bytes.
        for (int i = 0; i < 4; i++) Math::WriteFloatLE(p + 4 * i, (*this)[i]);
    }
    void ReadBytes(const uint8* p)
    {
        for (int i = 0; i < 4; i++) (*this)[i] = Math::ReadFloatLE(p + 4 * i);
    }

    float x, y, z, w;
};

} // namespace EngineCore
} // namespace Torvane
