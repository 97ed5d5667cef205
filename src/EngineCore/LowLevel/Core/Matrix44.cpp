//------------------------------------------------------------------------------
// Matrix builders, products, inversion, projections and decomposition.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include "EngineCore/LowLevel/Core/Plane.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Builds, combines and takes apart 4x4 matrices stored column after column, with the translation
// in elements 12 to 14, that multiply column vectors from the left. The CreateTransfo overloads
// stack on CreateRotation, and ExtractTransfo undoes the fullest of them, returning translation,
// rotation, scale and shear. Scale, Translate and Rotate change the matrix in place as if a
// further matrix were multiplied on its right, so they act in its local axes. The projection
// builders look down negative z, and the stereo and tile forms only work out near-plane edges for
// the general frustum.
void Matrix44::SetIdentity()
{
    SetZero();
    aElements[0] = aElements[5] = aElements[10] = aElements[15] = 1.0f;
}

void Matrix44::SetZero()
{
    for (float& f : aElements) f = 0.0f;
}

// The factor 2 / squared length makes a quaternion of any nonzero length give a pure rotation. The
// signs set the turning direction: z = w = 0.7071 gives s = 2 and a first column of (0, -1, 0), so
// the x axis turns to negative y. Code that builds quaternions from axes must agree with this.
void Matrix44::CreateRotation(const Quaternion& q)
{
    SetIdentity();
    if (q.IsIdentity()) return;
    const float s = 2.0f / q.GetSquaredLength();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    SetColumn(0, Vector3(1.0f - s * (y * y + z * z), s * (x * y - w * z), s * (x * z + w * y)));
    SetColumn(1, Vector3(s * (x * y + w * z), 1.0f - s * (x * x + z * z), s * (y * z - w * x)));
    SetColumn(2, Vector3(s * (x * z - w * y), s * (y * z + w * x), 1.0f - s * (x * x + y * y)));
}

void Matrix44::CreateTransfo(const Vector3& oTranslation, const Quaternion& q)
{
    CreateRotation(q);
    SetColumn(3, oTranslation);
}

// Scaling the columns after the rotation means a point is scaled along its own axes first, then
// rotated, then moved.
void Matrix44::CreateTransfo(const Vector3& oTranslation, const Quaternion& q, const Vector3& oScale)
{
    CreateTransfo(oTranslation, q);
    SetColumn(0, GetColumn(0) * oScale.x);
    SetColumn(1, GetColumn(1) * oScale.y);
    SetColumn(2, GetColumn(2) * oScale.z);
}

void Matrix44::CreateTransfo(const Vector3& oTranslation, const Quaternion& q, float fScale)
{
    CreateTransfo(oTranslation, q, Vector3(fScale, fScale, fScale));
}

// Shear x leans the y axis towards x, shear y leans z towards x, and shear z leans z towards y.
// Leaning happens before the columns are scaled, which is the order ExtractTransfo relies on. With
// no rotation, shear x = 0.5 and scale y = 2, column 1 is (0.5, 1, 0) * 2 = (1, 2, 0).
void Matrix44::CreateTransfo(const Vector3& oTranslation, const Quaternion& q, const Vector3& oScale,
                             const Vector3& oShear)
{
    CreateTransfo(oTranslation, q);
    const Vector3 oR0 = GetColumn(0), oR1 = GetColumn(1);
    Vector3 oC1 = oR1, oC2 = GetColumn(2);
    if (std::fabs(oShear.x) >= Math::kEpsilon) oC1 += oR0 * oShear.x;
    if (std::fabs(oShear.y) >= Math::kEpsilon) oC2 += oR0 * oShear.y;
    // Uses the unsheared y axis; taking oC1 would mix shear x into the z column a second time.
    if (std::fabs(oShear.z) >= Math::kEpsilon) oC2 += oR1 * oShear.z;
    SetColumn(0, oR0 * oScale.x);
    SetColumn(1, oC1 * oScale.y);
    SetColumn(2, oC2 * oScale.z);
}

void Matrix44::Scale(const Vector3& s)
{
    SetColumn(0, GetColumn(0) * s.x);
    SetColumn(1, GetColumn(1) * s.y);
    SetColumn(2, GetColumn(2) * s.z);
}

// The offset is given in the matrix's own axes, so its rotation and scale apply to it before it is
// added.
void Matrix44::Translate(const Vector3& v)
{
    const Vector3 oMoved = TransformVector33(v);
    aElements[12] += oMoved.x;
    aElements[13] += oMoved.y;
    aElements[14] += oMoved.z;
}

void Matrix44::Rotate(const Quaternion& q)
{
    if (q.IsIdentity()) return;
    Matrix44 oRotation;
    oRotation.CreateRotation(q);
    // Each new column mixes all three old ones, so they are copied before the first is
    // overwritten.
    const Vector3 aOld[3] = {GetColumn(0), GetColumn(1), GetColumn(2)};
    for (int c = 0; c < 3; c++)
    {
        const Vector3 oR = oRotation.GetColumn(c);
        SetColumn(c, aOld[0] * oR.x + aOld[1] * oR.y + aOld[2] * oR.z);
    }
}

Matrix44 Matrix44::operator*(const Matrix44& b) const
{
    // A column of the product is the columns of this one weighted by b's
    // column, summed in k order from 0 as element by element: the four rows
    // go together and each sum stays the same.
    Matrix44 oResult;
    for (int c = 0; c < 4; c++)
    {
        const float* f = &b.aElements[c * 4];
        float aSum[4];
        // Adding to 0.0f turns a first term of -0.0 into +0.0; dropping it could change the sign
        // of zero results.
        for (int r = 0; r < 4; r++) aSum[r] = 0.0f + At(0, r) * f[0];
        for (int r = 0; r < 4; r++) aSum[r] += At(1, r) * f[1];
        for (int r = 0; r < 4; r++) aSum[r] += At(2, r) * f[2];
        for (int r = 0; r < 4; r++) aSum[r] += At(3, r) * f[3];
        for (int r = 0; r < 4; r++) oResult.At(c, r) = aSum[r];
    }
    return oResult;
}

// The product is complete before the assignment, so a or b may be this matrix.
Matrix44& Matrix44::SetProduct(const Matrix44& a, const Matrix44& b)
{
    const Matrix44 oProduct = a * b;
    *this = oProduct;
    return *this;
}

Matrix44 Matrix44::GetTransposed() const
{
    Matrix44 oResult;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) oResult.At(c, r) = At(r, c);
    return oResult;
}

// Gauss-Jordan elimination: row steps that turn the left half into the identity turn the right
// half into the inverse. The work is done on a copy, so a false return leaves the matrix
// unchanged.
bool Matrix44::Invert()
{
    // Rows of the augmented 4×8 matrix [M | I].
    float a[4][8];
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
        {
            a[r][c] = At(c, r);
            a[r][c + 4] = (r == c) ? 1.0f : 0.0f;
        }
    }
    for (int c = 0; c < 4; c++)
    {
        // Taking the largest remaining entry limits rounding error and lets a matrix with a zero
        // on its diagonal still be inverted.
        int iPivot = c;
        for (int r = c + 1; r < 4; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[iPivot][c])) iPivot = r;
        // Only an exact zero counts as singular; a nearly singular matrix passes and yields very
        // large elements.
        if (a[iPivot][c] == 0.0f) return false;
        if (iPivot != c)
        {
            for (int k = 0; k < 8; k++)
            {
                const float f = a[c][k];
                a[c][k] = a[iPivot][k];
                a[iPivot][k] = f;
            }
        }
        // Kept in a local because the loop overwrites a[c][c] itself with 1; fFactor below is
        // saved for the same reason.
        const float fPivot = a[c][c];
        for (int k = 0; k < 8; k++) a[c][k] /= fPivot;
        for (int r = 0; r < 4; r++)
        {
            if (r == c) continue;
            const float fFactor = a[r][c];
            if (fFactor == 0.0f) continue;
            for (int k = 0; k < 8; k++) a[r][k] -= fFactor * a[c][k];
        }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) At(c, r) = a[r][c + 4];
    return true;
}

// If m is singular this returns false and the matrix holds a plain copy of m.
bool Matrix44::SetInverse(const Matrix44& m)
{
    *this = m;
    return Invert();
}

float Matrix44::Determinant44() const
{
    // Expansion along row 0 over the 3×3 minors.
    auto Minor = [this](int iSkipColumn)
    {
        int aColumns[3], n = 0;
        for (int c = 0; c < 4; c++)
            if (c != iSkipColumn) aColumns[n++] = c;
        // Takes the row first, unlike At, and an index into the three columns that are left.
        auto e = [this, &aColumns](int iRow, int i) { return At(aColumns[i], iRow); };
        return e(1, 0) * (e(2, 1) * e(3, 2) - e(2, 2) * e(3, 1)) -
               e(1, 1) * (e(2, 0) * e(3, 2) - e(2, 2) * e(3, 0)) +
               e(1, 2) * (e(2, 0) * e(3, 1) - e(2, 1) * e(3, 0));
    };
    return At(0, 0) * Minor(0) - At(1, 0) * Minor(1) + At(2, 0) * Minor(2) - At(3, 0) * Minor(3);
}

// For directions: translation and the bottom row are ignored.
Vector3 Matrix44::TransformVector33(const Vector3& v) const
{
    const float* m = aElements;
    return Vector3(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                   m[2] * v.x + m[6] * v.y + m[10] * v.z);
}

// For points under an affine matrix: w is taken as 1 and the bottom row is not read.
Vector3 Matrix44::TransformVector34(const Vector3& v) const
{
    const float* m = aElements;
    return Vector3(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                   m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
}

// For points under a projection. With w = 0 the undivided result is returned, so a caller cannot
// tell it from a divided one.
Vector3 Matrix44::TransformVector44(const Vector3& v) const
{
    const float* m = aElements;
    Vector3 r = TransformVector34(v);
    const float w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
    if (w != 0.0f) r /= w;
    return r;
}

Vector4 Matrix44::TransformVector44(const Vector4& v) const
{
    const float* m = aElements;
    return Vector4(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                   m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                   m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                   m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

namespace
{
// Strides are in bytes and may leave room for other vertex data, which is not touched in the
// target. Each vector is read whole before its result is written, so source and target may be the
// same array when the strides are equal and at least 12.
template <typename Operation>
void BatchTransform(uint32 iCount, const void* pSource, uint32 iSourceStride, void* pTarget,
                    uint32 iTargetStride, Operation oOperation)
{
    const uint8* pIn = static_cast<const uint8*>(pSource);
    uint8* pOut = static_cast<uint8*>(pTarget);
    for (uint32 i = 0; i < iCount; i++)
    {
        float aIn[3];
        // Copying bytes keeps this valid when a stride puts the floats at an unaligned address.
        std::memcpy(aIn, pIn, sizeof(aIn));
        const Vector3 r = oOperation(Vector3(aIn[0], aIn[1], aIn[2]));
        const float aOut[3] = {r.x, r.y, r.z};
        std::memcpy(pOut, aOut, sizeof(aOut));
        pIn += iSourceStride;
        pOut += iTargetStride;
    }
}
} // namespace

void Matrix44::BatchTransformVector33(uint32 iCount, const void* pSource, uint32 iSourceStride, void* pTarget,
                                      uint32 iTargetStride) const
{
    BatchTransform(iCount, pSource, iSourceStride, pTarget, iTargetStride,
                   [this](const Vector3& v) { return TransformVector33(v); });
}

void Matrix44::BatchTransformVector34(uint32 iCount, const void* pSource, uint32 iSourceStride, void* pTarget,
                                      uint32 iTargetStride) const
{
    BatchTransform(iCount, pSource, iSourceStride, pTarget, iTargetStride,
                   [this](const Vector3& v) { return TransformVector34(v); });
}

void Matrix44::BatchTransformVector44(uint32 iCount, const void* pSource, uint32 iSourceStride, void* pTarget,
                                      uint32 iTargetStride) const
{
    BatchTransform(iCount, pSource, iSourceStride, pTarget, iTargetStride,
                   [this](const Vector3& v) { return TransformVector44(v); });
}

// General frustum with edges given on the near plane. Depth runs from -1 at the near plane to 1 at
// the far one: near 1 and far 3 give elements 10 and 14 of -2 and -3, so z = -1 gives -1 / 1 and z
// = -3 gives 3 / 3. Opposite edges must differ, and so must near and far.
void Matrix44::CreatePersp(float fLeft, float fRight, float fBottom, float fTop, float fNear, float fFar)
{
    SetZero();
    aElements[0] = 2.0f * fNear / (fRight - fLeft);
    aElements[5] = 2.0f * fNear / (fTop - fBottom);
    aElements[8] = (fRight + fLeft) / (fRight - fLeft);
    aElements[9] = (fTop + fBottom) / (fTop - fBottom);
    aElements[10] = -(fFar + fNear) / (fFar - fNear);
    aElements[11] = -1.0f;
    aElements[14] = -2.0f * fFar * fNear / (fFar - fNear);
}

// Here b is half the vertical opening angle in radians, and the view's width over its height is b
// / a, so neither may be 0.
void Matrix44::CreatePersp(float a, float b, float fNear, float fFar, bool bDepth01)
{
    SetZero();
    const float fTan = std::tan(b);
    aElements[0] = a / (b * fTan);
    aElements[5] = 1.0f / fTan;
    aElements[11] = -1.0f;
    if (bDepth01)
    {
        // Depth from 0 to 1: near 1 and far 3 make both elements -1.5, so z = -1 gives 0 and z =
        // -3 gives 3 / 3 = 1.
        aElements[10] = -fFar / (fFar - fNear);
        aElements[14] = -fNear * fFar / (fFar - fNear);
    }
    else
    {
        aElements[10] = -(fFar + fNear) / (fFar - fNear);
        aElements[14] = -2.0f * fFar * fNear / (fFar - fNear);
    }
}

void Matrix44::CreatePerspStereo(float a, float b, float fNear, float fFar, float fShift, float fFocal)
{
    const float fTop = fNear * std::tan(b);
    const float fRight = fTop * b / a;
    // Moves both side edges by the same amount, which skews the frustum without widening it: shift
    // 0.1, near 1 and focal 9 give 0.01. The eye itself is not moved here, and a shift of 0 gives
    // the symmetric view.
    const float d = fShift * fNear / (fNear + fFocal);
    CreatePersp(d - fRight, d + fRight, -fTop, fTop, fNear, fFar);
}

// Tile edges are fractions of the full view, counted from its left and bottom: 0, 0, 1, 1 is the
// whole view, and 0.5 to 1 across is its right half. Neighbouring tiles given the same fraction
// get the same edge, so they meet without a seam. A tile must not be empty, as CreatePersp divides
// by its size.
void Matrix44::CreatePerspTile(float a, float b, float fNear, float fFar, float fTileLeft, float fTileBottom,
                               float fTileRight, float fTileTop)
{
    const float fTop = fNear * std::tan(b);
    const float fRight = fTop * b / a;
    const float fWidth = 2.0f * fRight, fHeight = 2.0f * fTop;
    CreatePersp(-fRight + fWidth * fTileLeft, -fRight + fWidth * fTileRight, -fTop + fHeight * fTileBottom,
                -fTop + fHeight * fTileTop, fNear, fFar);
}

void Matrix44::CreateOrtho(const Vector2& oMin, const Vector2& oMax, float fNear, float fFar, bool bDepth01)
{
    SetZero();
    const float fWidth = oMax.x - oMin.x, fHeight = oMax.y - oMin.y;
    // A flat extent gives 0 instead of an infinity.
    const float fInvWidth = std::fabs(fWidth) < Math::kEpsilon ? 0.0f : 1.0f / fWidth;
    const float fInvHeight = std::fabs(fHeight) < Math::kEpsilon ? 0.0f : 1.0f / fHeight;
    aElements[0] = 2.0f * fInvWidth;
    aElements[5] = 2.0f * fInvHeight;
    aElements[12] = -(oMax.x + oMin.x) * fInvWidth;
    aElements[13] = -(oMax.y + oMin.y) * fInvHeight;
    aElements[15] = 1.0f;
    if (bDepth01)
    {
        aElements[10] = -1.0f / (fFar - fNear);
        aElements[14] = -fNear / (fFar - fNear);
    }
    else
    {
        aElements[10] = -2.0f / (fFar - fNear);
        aElements[14] = -(fFar + fNear) / (fFar - fNear);
    }
}

// Builds only a correction to be multiplied in front of a projection: x, y and w pass through, and
// depth becomes the dot product of c with the clip-space position. The projection itself is not
// part of the result.
void Matrix44::CreateOblique(const Matrix44& oProjection, const Plane& oPlane, bool bDepth01)
{
    Matrix44 m;
    m.SetInverse(oProjection);
    // Planes transform by the inverse transpose, which carries the plane from view space into clip
    // space.
    m = m.GetTransposed();
    Vector4 c = m.TransformVector44(Vector4(oPlane.oNormal, oPlane.fD));
    if (std::fabs(c.z) > Math::kEpsilon) c = c / std::fabs(c.z);
    // Comes after the division, so the 1 is in the scaled units, and before the sign flip, which
    // negates it too: (0, 0, -2, 1) becomes (0, 0, -1, 0.5), then w = -0.5, then z = 1 and w =
    // 0.5.
    c.w -= 1.0f;
    if (c.z < 0.0f) c = -c;
    if (bDepth01 && c.w < 0.0f) c.w += 1.0f;
    SetIdentity();
    aElements[2] = c.x;
    aElements[6] = c.y;
    aElements[10] = c.z;
    aElements[14] = c.w;
}

// Gives the placement of an object at oEye whose z axis points at oTarget, not the inverse that a
// view matrix would be. The eye and target must differ and oUp must not lie along the line between
// them, or the cross products vanish.
void Matrix44::CreateLookAt(const Vector3& oEye, const Vector3& oTarget, const Vector3& oUp)
{
    const Vector3 oZ = (oTarget - oEye).Normalize();
    Vector3 oX = oUp.Cross(oZ);
    Vector3 oY = oZ.Cross(oX);
    oX.Normalize();
    oY.Normalize();
    SetIdentity();
    SetColumn(0, oX);
    SetColumn(1, oY);
    SetColumn(2, oZ);
    SetColumn(3, oEye);
}

// Turns only about oAxis, which is used as given for the y column and so must be unit length. For
// a camera at (0, 0, -5), a position at the origin and axis (0, 1, 0), x is (1, 0, 0) and z is (0,
// 0, 1), pointing away from the camera. Looking straight along the axis leaves x undefined.
void Matrix44::CreateAxisBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera,
                                          const Vector3& oAxis, const Vector3& oScale)
{
    const Vector3 oD = oPosition - oCamera;
    const Vector3 oX = oAxis.Cross(oD).Normalize();
    SetIdentity();
    SetColumn(0, oX * oScale.x);
    SetColumn(1, oAxis * oScale.y);
    SetColumn(2, oX.Cross(oAxis) * oScale.z);
    SetColumn(3, oPosition);
}

void Matrix44::CreateAxisBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera,
                                          const Vector3& oAxis, float fScale)
{
    CreateAxisBillboardTransfo(oPosition, oCamera, oAxis, Vector3(fScale, fScale, fScale));
}

void Matrix44::CreatePointBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera,
                                           const Vector3& oUp, const Vector3& oScale)
{
    const Vector3 oZ = (oPosition - oCamera).Normalize();
    // Not normalised, unlike in CreateLookAt: x and y have unit length only when oUp is unit
    // length and perpendicular to the line of sight. Otherwise they scale the result as well.
    const Vector3 oX = oUp.Cross(oZ);
    const Vector3 oY = oZ.Cross(oX);
    SetIdentity();
    SetColumn(0, oX * oScale.x);
    SetColumn(1, oY * oScale.y);
    SetColumn(2, oZ * oScale.z);
    SetColumn(3, oPosition);
}

void Matrix44::CreatePointBillboardTransfo(const Vector3& oPosition, const Vector3& oCamera,
                                           const Vector3& oUp, float fScale)
{
    CreatePointBillboardTransfo(oPosition, oCamera, oUp, Vector3(fScale, fScale, fScale));
}

// Peels the columns apart by Gram-Schmidt: each axis loses its share of the earlier ones, and
// those shares become the shear. Results are stored only at the end, so a false return leaves the
// arguments as they were.
bool Matrix44::ExtractTransfo(Vector3& oTranslation, Quaternion& oRotation, Vector3& oScale,
                              Vector3& oShear) const
{
    const float fW = aElements[15];
    if (std::fabs(fW) < Math::kEpsilon) return false;
    // Element 15 divides the whole transform, so the axes are brought to w = 1 here and the
    // translation further down.
    Vector3 oC0 = GetColumn(0) / fW, oC1 = GetColumn(1) / fW, oC2 = GetColumn(2) / fW;
    Vector3 oScaleOut, oShearOut;

    oScaleOut.x = oC0.GetLength();
    oC0.Normalize();
    // This share still contains the y scale. For the column (1, 2, 0) against x it is 1; the
    // remaining length is 2, and 1 / 2 gives back shear 0.5.
    oShearOut.x = oC0.Dot(oC1);
    oC1 -= oC0 * oShearOut.x;
    oScaleOut.y = oC1.GetLength();
    oC1.Normalize();
    // A flattened axis (scale 0) carries no shear: dividing would give an
    // infinity that poisons every matrix built from the result.
    oShearOut.x = oScaleOut.y != 0.0f ? oShearOut.x / oScaleOut.y : 0.0f;
    oShearOut.y = oC0.Dot(oC2);
    oC2 -= oC0 * oShearOut.y;
    oShearOut.z = oC1.Dot(oC2);
    oC2 -= oC1 * oShearOut.z;
    oScaleOut.z = oC2.GetLength();
    oC2.Normalize();
    if (oScaleOut.z != 0.0f)
    {
        oShearOut.y /= oScaleOut.z;
        oShearOut.z /= oScaleOut.z;
    }
    else
    {
        oShearOut.y = oShearOut.z = 0.0f;
    }
    // A rotation cannot hold a mirroring, so it moves into the scale. Flipping the axes and scales
    // together keeps their products and the shear: a mirror in x alone returns as scale (-1, -1,
    // -1) with a half turn about x, not as (-1, 1, 1).
    if (oC0.Dot(oC1.Cross(oC2)) < 0.0f)
    {
        oC0 = -oC0;
        oC1 = -oC1;
        oC2 = -oC2;
        oScaleOut = -oScaleOut;
    }
    oTranslation = GetTranslation() / fW;
    oRotation.SetAxis(oC0, oC1, oC2);
    oScale = oScaleOut;
    oShear = oShearOut;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
