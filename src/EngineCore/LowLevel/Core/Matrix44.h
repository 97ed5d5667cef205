//------------------------------------------------------------------------------
// 4×4 single-precision matrix, column-major as OpenGL expects: element index
// = column × 4 + row. Columns 0-2 are the images of the X, Y and Z axes,
// elements 12-14 the translation. Points are column vectors, p' = M·p, and
// A * B applies B first. Projections follow the OpenGL forms.
//
// Every builder overwrites all 16 elements unless it says otherwise; nothing
// here allocates.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Torvane
{
namespace EngineCore
{

class Plane;

class Matrix44
{
public:
    static const uint32 kByteSize = 64;

    Matrix44() { SetIdentity(); }
    explicit Matrix44(const float* pElements)
    {
        for (int i = 0; i < 16; i++) aElements[i] = pElements[i];
    }

    float& operator[](int i) { return aElements[i]; }
    float operator[](int i) const { return aElements[i]; }
    // (column, row) access.
    float& At(int iColumn, int iRow) { return aElements[iColumn * 4 + iRow]; }
    float At(int iColumn, int iRow) const { return aElements[iColumn * 4 + iRow]; }
    const float* GetElements() const { return aElements; }

    Vector3 GetColumn(int iColumn) const
    {
        return Vector3(aElements[iColumn * 4], aElements[iColumn * 4 + 1], aElements[iColumn * 4 + 2]);
    }
    void SetColumn(int iColumn, const Vector3& v)
    {
        aElements[iColumn * 4] = v.x;
        aElements[iColumn * 4 + 1] = v.y;
        aElements[iColumn * 4 + 2] = v.z;
    }
    Vector3 GetTranslation() const { return GetColumn(3); }

    bool operator==(const Matrix44& m) const
    {
        for (int i = 0; i < 16; i++)
            if (aElements[i] != m.aElements[i]) return false;
        return true;
    }
    bool operator!=(const Matrix44& m) const { return !(*this == m); }

    // Builders -------------------------------------------------------------
    void SetIdentity();
    void SetZero();
    void CreateRotation(const Quaternion& q);
    void CreateTransfo(const Vector3& oTranslation, const Quaternion& q);
    void CreateTransfo(const Vector3& oTranslation, const Quaternion& q, const Vector3& oScale);
    void CreateTransfo(const Vector3& oTranslation, const Quaternion& q, float fScale);
    // T · R · H · S, H the shear x' = x + sh.x·y + sh.y·z, y' = y + sh.z·z.
    void CreateTransfo(const Vector3& oTranslation, const Quaternion& q, const Vector3& oScale,
                       const Vector3& oShear);

    // In-place compositions, applied before the matrix's own transform.
    void Scale(const Vector3& s);
    void Translate(const Vector3& v);
    // Upper 3×3 only; an identity q leaves the matrix untouched.
    void Rotate(const Quaternion& q);

    // Products ---------------------------------------------------------------
    Matrix44 operator*(const Matrix44& b) const;
    Matrix44& operator*=(const Matrix44& b) { return SetProduct(*this, b); }
    // this := a * b; this may be a or b.
    Matrix44& SetProduct(const Matrix44& a, const Matrix44& b);
    Matrix44 GetTransposed() const;

    // Gauss-Jordan with partial pivoting; false (matrix unchanged) when a
    // pivot is exactly 0.
    bool Invert();
    // On failure this equals m.
    bool SetInverse(const Matrix44& m);
    float Determinant44() const;
    // Of the upper 3 x 3 part: below 0 for a transform that mirrors.
    float Determinant33() const
    {
        const float* m = aElements;
        return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
               m[8] * (m[1] * m[6] - m[5] * m[2]);
    }

    // Vector transforms ----------------------------------------------------
    Vector3 TransformVector33(const Vector3& v) const;
    Vector3 TransformVector34(const Vector3& v) const;
    // w = 1; the result is divided by the resulting w unless it is 0.
    Vector3 TransformVector44(const Vector3& v) const;
    Vector4 TransformVector44(const Vector4& v) const;
    // Consecutive elements lie the strides (in bytes) apart; the arrays hold
    // three floats per element and need no particular alignment.
    void BatchTransformVector33(uint32 iCount, const void* pSource, uint32 iSourceStride, void* pTarget,
                                uint32 iTargetStride) const;
    void BatchTransformVector34(uint32 iCount, const void* pSource, uint32 iSourceStride, void* pTarget,
                                uint32 iTargetStride) const;
    void BatchTransformVector44(uint32 iCount, const void* pSource, uint32 iSourceStride, void* pTarget,
                                uint32 iTargetStride) const;

    // Projections --------------------------------------------------------
    void CreatePersp(float fLeft, float fRight, float fBottom, float fTop, float fNear, float fFar);
    // b is an angle: top = near·tan(b), right = top·b/a.
    void CreatePersp(float a, float b, float fNear, float fFar, bool bDepth01);
    void CreatePerspStereo(float a, float b, float fNear, float fFar, float fShift, float fFocal);
    // The tile arguments are fractions of the full window.
    void CreatePerspTile(float a, float b, float fNear, float fFar, float fTileLeft, float fTileBottom,
                         float fTileRight, float fTileTop);
    // min is (left, bottom), max is (right, top).
    void CreateOrtho(const Vector2& oMin, const Vector2& oMax, float fNear, float fFar, bool bDepth01);
    // Clip-space correction that moves the near plane onto a clip plane; the
    // caller multiplies it onto the projection.
    void CreateOblique(const Matrix44& oProjection, const Plane& oPlane, bool bDepth01);

    // Placements -----------------------------------------------------------
    // A placement (not a view matrix) whose Z axis points at the target.
    void CreateLookAt(const Vector3& oEye, const Vector3& oTarget, const Vector3& oUp);
    void CreateAxisBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera, const Vector3& oAxis,
                                    const Vector3& oScale);
    void CreateAxisBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera, const Vector3& oAxis,
                                    float fScale);
    void CreatePointBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera, const Vector3& oUp,
                                     const Vector3& oScale);
    void CreatePointBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera, const Vector3& oUp,
                                     float fScale);

    // The inverse of CreateTransfo with shear; false (outputs untouched)
    // when |m15| < 1e-6. A negative determinant negates the three scales.
    bool ExtractTransfo(Vector3& oTranslation, Quaternion& oRotation, Vector3& oScale, Vector3& oShear) const;

    // Byte form: the 16 elements in index order, little-endian floats.
    void WriteBytes(uint8* p) const
    {
        for (int i = 0; i < 16; i++) Math::WriteFloatLE(p + 4 * i, aElements[i]);
    }
    void ReadBytes(const uint8* p)
    {
        for (int i = 0; i < 16; i++) aElements[i] = Math::ReadFloatLE(p + 4 * i);
    }

    float aElements[16];
};

} // namespace EngineCore
} // namespace Torvane
