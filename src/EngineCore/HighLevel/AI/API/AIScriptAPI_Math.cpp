//------------------------------------------------------------------------------
// The math package: single-precision arithmetic for compiled AI models,
// angles in degrees, and the engine's generators.
//
// Index:
//   scalars        abs, min, max, clamp, floor, ceil, trunc,
//                  roundToNearestInteger, roundToNearestPowerOfTwo, mod, pow,
//                  sqrt, log, log10
//   angles         sin, cos, tan, asin, acos, atan, atan2
//   generators     random, gaussianRandom, resetRandomSeed
//   curves         interpolate, evaluateBezier, evaluateBSpline,
//                  evaluateCatmullRom
//   vectors        vectorAdd ... vectorSetLength
//   rays           computeRayAABoxIntersection, computeRaySphereIntersection,
//                  computeRayPlaneIntersection
//
// Every draw of the game's generators comes through random and the table
// shuffle, both on Math::Rand: the same seed gives the same level.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

inline float Arg(const QelX::AIVariable* pIn, int i)
{
    return ReadNumber(pIn[i]);
}

inline int One(QelX::AIVariable* pOut, float f)
{
    return WriteNumber(pOut[0], f);
}

inline int Three(QelX::AIVariable* pOut, const Vector3& v)
{
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

// The segment's reported point: the origin moved by the distance along the
// unit vector toward the segment's end; three nils without a hit.
int WriteHit(QelX::AIVariable* pOut, const Ray3& oRay, bool bHit, float fSquaredDistance)
{
    if (!bHit) return WriteNilResults(pOut, 3);
    return Three(pOut, oRay.oOrigin + oRay.GetDirection() * std::sqrt(fSquaredDistance));
}

// The segment from the origin (three numbers from i) along the direction
// (three more) times the length (one more).
Ray3 ReadRay(const QelX::AIVariable* pIn)
{
    return Ray3(ReadVector(pIn), ReadVector(pIn + 3), Arg(pIn, 6));
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Scalars
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_math_abs(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::fabs(Arg(pIn, 0)));
}

int QelX_AIScriptAPI_math_min(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::fmin(Arg(pIn, 0), Arg(pIn, 1)));
}

int QelX_AIScriptAPI_math_max(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::fmax(Arg(pIn, 0), Arg(pIn, 1)));
}

int QelX_AIScriptAPI_math_clamp(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, Math::Clamp(Arg(pIn, 0), Arg(pIn, 1), Arg(pIn, 2)));
}

int QelX_AIScriptAPI_math_floor(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::floor(Arg(pIn, 0)));
}

int QelX_AIScriptAPI_math_ceil(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::ceil(Arg(pIn, 0)));
}

// Toward zero, to a number of decimals.
int QelX_AIScriptAPI_math_trunc(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float x = Arg(pIn, 0);
    const uint32 iDigits = ReadIndex(pIn[1]);
    if (iDigits == 0) return One(pOut, x >= 0.0f ? std::floor(x) : std::ceil(x));
    const float p = std::pow(10.0f, (float)iDigits);
    const float f = x * p;
    // A finite number whose scaled value overflows (or a power past the
    // float range) has no decimals to drop at that scale: it stays as it is,
    // not infinite or undefined.
    if (std::isfinite(x) && !std::isfinite(f)) return One(pOut, x);
    return One(pOut, (x >= 0.0f ? std::floor(f) : std::ceil(f)) / p);
}

// Halves go down: 2.5 gives 2, -2.5 gives -3.
int QelX_AIScriptAPI_math_roundToNearestInteger(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, Math::GetNearestInteger(Arg(pIn, 0)));
}

// 0 gives 2; ties go to the lower power.
int QelX_AIScriptAPI_math_roundToNearestPowerOfTwo(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const uint32 n = ReadIndex(pIn[0]);
    if (n == 0) return One(pOut, 2.0f);
    if ((n & (n - 1)) == 0) return One(pOut, (float)n);
    uint64 iLower = 1;
    while (iLower * 2 <= n) iLower *= 2;
    const uint64 iUpper = iLower * 2;
    return One(pOut, (float)(n - iLower <= iUpper - n ? iLower : iUpper));
}

int QelX_AIScriptAPI_math_mod(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float a = Arg(pIn, 0), b = Arg(pIn, 1);
    if (std::fabs(b) < 0.000001f) return One(pOut, 0.0f);
    return One(pOut, (float)std::fmod((double)a, (double)b));
}

int QelX_AIScriptAPI_math_pow(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::pow(Arg(pIn, 0), Arg(pIn, 1)));
}

int QelX_AIScriptAPI_math_sqrt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::sqrt(Arg(pIn, 0)));
}

int QelX_AIScriptAPI_math_log(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float x = Arg(pIn, 0);
    return One(pOut, std::log(x < 0.0f ? 0.0f : x));
}

int QelX_AIScriptAPI_math_log10(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float x = Arg(pIn, 0);
    return One(pOut, std::log10(x < 0.0f ? 0.0f : x));
}

//------------------------------------------------------------------------------
// Angles in degrees
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_math_sin(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::sin(Arg(pIn, 0) * Math::kDegreesToRadians));
}

int QelX_AIScriptAPI_math_cos(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::cos(Arg(pIn, 0) * Math::kDegreesToRadians));
}

int QelX_AIScriptAPI_math_tan(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::tan(Arg(pIn, 0) * Math::kDegreesToRadians));
}

int QelX_AIScriptAPI_math_asin(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::asin(Arg(pIn, 0)) * Math::kRadiansToDegrees);
}

int QelX_AIScriptAPI_math_acos(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::acos(Arg(pIn, 0)) * Math::kRadiansToDegrees);
}

int QelX_AIScriptAPI_math_atan(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::atan(Arg(pIn, 0)) * Math::kRadiansToDegrees);
}

// The first argument is y.
int QelX_AIScriptAPI_math_atan2(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, std::atan2(Arg(pIn, 0), Arg(pIn, 1)) * Math::kRadiansToDegrees);
}

//------------------------------------------------------------------------------
// Generators
//------------------------------------------------------------------------------
// A range narrower than 0.000001 gives its start and leaves the sequence
// where it was.
int QelX_AIScriptAPI_math_random(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float a = Arg(pIn, 0), b = Arg(pIn, 1);
    if (std::fabs(b - a) < 0.000001f) return One(pOut, a);
    const float r = Math::Rand();
    return One(pOut, a + r * (b - a));
}

int QelX_AIScriptAPI_math_gaussianRandom(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, Math::GaussianRand(Arg(pIn, 0), Arg(pIn, 1)));
}

// The seed truncated toward zero to a signed 32-bit integer (NaN gives 0).
// Math::SetRandomSeed brings every seed into the generator's states 1 to
// 2^31 - 2: 0 and 2^31 - 1 give 1, a negative seed -s gives 2^31 - 1 - s
// (its remainder modulo 2^31 - 1 made positive). The same seed always gives
// the same sequence.
int QelX_AIScriptAPI_math_resetRandomSeed(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Math::SetRandomSeed(ReadSignedInteger(pIn[0]));
    return 0;
}

//------------------------------------------------------------------------------
// Curves, t clamped to 0 .. 1
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_math_interpolate(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float a = Arg(pIn, 0), b = Arg(pIn, 1);
    const float t = Math::Clamp(Arg(pIn, 2), 0.0f, 1.0f);
    return One(pOut, a + (b - a) * t);
}

int QelX_AIScriptAPI_math_evaluateBezier(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float p0 = Arg(pIn, 0), p1 = Arg(pIn, 1), p2 = Arg(pIn, 2), p3 = Arg(pIn, 3);
    const float t = Math::Clamp(Arg(pIn, 4), 0.0f, 1.0f);
    const float t2 = t * t, t3 = t2 * t;
    return One(pOut, p0 + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3 + (3.0f * p0 - 6.0f * p1 + 3.0f * p2) * t2 +
                         (3.0f * p1 - 3.0f * p0) * t);
}

int QelX_AIScriptAPI_math_evaluateBSpline(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float kSixth = 0.16666667f;
    const float p0 = Arg(pIn, 0), p1 = Arg(pIn, 1), p2 = Arg(pIn, 2), p3 = Arg(pIn, 3);
    const float t = Math::Clamp(Arg(pIn, 4), 0.0f, 1.0f);
    const float t2 = t * t, t3 = t2 * t;
    return One(pOut, (3.0f * p1 - p0 - 3.0f * p2 + p3) * kSixth * t3 +
                         (3.0f * p0 - 6.0f * p1 + 3.0f * p2) * kSixth * t2 + (3.0f * p2 - 3.0f * p0) * kSixth * t +
                         (p0 + 4.0f * p1 + p2) * kSixth);
}

int QelX_AIScriptAPI_math_evaluateCatmullRom(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const float p0 = Arg(pIn, 0), p1 = Arg(pIn, 1), p2 = Arg(pIn, 2), p3 = Arg(pIn, 3);
    const float t = Math::Clamp(Arg(pIn, 4), 0.0f, 1.0f);
    return One(pOut, 0.5f * (2.0f * p1 + t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 +
                                                                 t * (3.0f * p1 - p0 - 3.0f * p2 + p3)))));
}

//------------------------------------------------------------------------------
// Vectors
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_math_vectorAdd(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Three(pOut, ReadVector(pIn) + ReadVector(pIn + 3));
}

int QelX_AIScriptAPI_math_vectorSubtract(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Three(pOut, ReadVector(pIn) - ReadVector(pIn + 3));
}

int QelX_AIScriptAPI_math_vectorScale(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Three(pOut, ReadVector(pIn) * Arg(pIn, 3));
}

int QelX_AIScriptAPI_math_vectorDotProduct(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, ReadVector(pIn).Dot(ReadVector(pIn + 3)));
}

int QelX_AIScriptAPI_math_vectorCrossProduct(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Three(pOut, ReadVector(pIn).Cross(ReadVector(pIn + 3)));
}

// v - n 2(v.n), n taken as it is.
int QelX_AIScriptAPI_math_vectorReflect(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Vector3 v = ReadVector(pIn), n = ReadVector(pIn + 3);
    return Three(pOut, v - n * (2.0f * v.Dot(n)));
}

// Not clamped: t beyond 0 .. 1 extrapolates.
int QelX_AIScriptAPI_math_vectorInterpolate(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Vector3 a = ReadVector(pIn), b = ReadVector(pIn + 3);
    return Three(pOut, a + (b - a) * Arg(pIn, 6));
}

int QelX_AIScriptAPI_math_vectorLength(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return One(pOut, ReadVector(pIn).GetLength());
}

int QelX_AIScriptAPI_math_vectorNormalize(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    Vector3 v = ReadVector(pIn);
    return Three(pOut, v.Normalize());
}

int QelX_AIScriptAPI_math_vectorSetLength(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    Vector3 v = ReadVector(pIn);
    return Three(pOut, v.Normalize() * Arg(pIn, 3));
}

//------------------------------------------------------------------------------
// Rays: the segment from o to o + direction x length
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_math_computeRayAABoxIntersection(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Ray3 oRay = ReadRay(pIn);
    // The slab test runs on the box's centre and half extents, so the corners
    // may come in either order.
    const Box oBox(ReadVector(pIn + 7), ReadVector(pIn + 10));
    float fSquared = 0.0f;
    const bool bHit = oRay.Intersect(oBox, fSquared);
    return WriteHit(pOut, oRay, bHit, fSquared);
}

int QelX_AIScriptAPI_math_computeRaySphereIntersection(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Ray3 oRay = ReadRay(pIn);
    const Sphere oSphere(ReadVector(pIn + 7), Arg(pIn, 10));
    float fSquared = 0.0f;
    const bool bHit = oRay.Intersect(oSphere, fSquared);
    return WriteHit(pOut, oRay, bHit, fSquared);
}

// The plane of the points p with n.p + d = 0, normalised first unless n is
// already of unit length; a normal of no length leaves no plane to meet.
int QelX_AIScriptAPI_math_computeRayPlaneIntersection(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Ray3 oRay = ReadRay(pIn);
    Plane oPlane;
    oPlane.oNormal = ReadVector(pIn + 7);
    oPlane.fD = Arg(pIn, 10);
    const float fSquaredLength = oPlane.oNormal.GetSquaredLength();
    if (std::fabs(fSquaredLength - 1.0f) >= 0.000001f)
    {
        const float fScale =
            fSquaredLength <= Math::kSquaredLengthEpsilon ? 0.0f : 1.0f / std::sqrt(fSquaredLength);
        oPlane.oNormal *= fScale;
        oPlane.fD *= fScale;
    }
    float fSquared = 0.0f;
    const bool bHit = oRay.Intersect(oPlane, fSquared, false);
    return WriteHit(pOut, oRay, bHit, fSquared);
}

} // extern "C"
