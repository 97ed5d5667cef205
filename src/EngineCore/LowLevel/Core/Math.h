//------------------------------------------------------------------------------
// Scalar helpers, the two pseudo-random generators, processor-feature flags
// and the little-endian float conversion used by the value types' byte forms.
//
// The generators and flags are unguarded statics: main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

class Math
{
public:
    static constexpr float kPi = 3.14159265358979323846f;
    static constexpr float kHalfPi = 1.57079632679489661923f;
    static constexpr float kDegreesToRadians = 0.017453292f;
    static constexpr float kRadiansToDegrees = 57.29578f;
    static constexpr float kEpsilon = 1e-6f;
    // A squared length at or below this counts as zero.
    static constexpr float kSquaredLengthEpsilon = 1e-10f;
    static constexpr float kMaxFloat = 3.4028235e38f;

    // Scalars --------------------------------------------------------------
    // A NaN value yields min.
    static float Clamp(float fValue, float fMin, float fMax)
    {
        return std::fmin(std::fmax(fValue, fMin), fMax);
    }
    static float Min(float a, float b, float c) { return std::fmin(std::fmin(a, b), c); }
    // Truncation toward zero that is defined for every float: NaN gives 0,
    // values past the type's range give its nearest end.
    static int32 ToInt32(float f)
    {
        if (!(f == f)) return 0;
        if (f >= 2147483648.0f) return 0x7FFFFFFF;
        if (f <= -2147483648.0f) return (int32)0x80000000u;
        return (int32)f;
    }
    static uint32 ToUInt32(float f)
    {
        if (!(f > 0.0f)) return 0;
        if (f >= 4294967296.0f) return 0xFFFFFFFFu;
        return (uint32)f;
    }
    // 16.16 fixed point, saturating as ToInt32.
    static int32 ToFixed(float f) { return ToInt32(f * 65536.0f); }
    static float Max(float a, float b, float c) { return std::fmax(std::fmax(a, b), c); }
    // A fraction of exactly one half goes down: 2.5 gives 2, -2.5 gives -3.
    static float GetNearestInteger(float x);
    static float Round(float x, int32 iDigits);
    static void SinCos(float fAngle, float& fSine, float& fCosine);

    // Processor features ---------------------------------------------------
    static bool DetectSSE();
    static bool DetectVFP();
    static bool DetectVFPU();
    static bool DetectNEON();
    static bool SupportSSE_NotInline();
    static bool SupportVFP_NotInline();
    static bool SupportVFPU_NotInline();
    static bool SupportNEON_NotInline();

    // Probes the features and seeds both generators from the clock.
    static bool Init();

    // Random numbers -------------------------------------------------------
    static void SetRandomSeed(int32 iSeed);
    static int32 GetRandomSeed() { return iRandomSeed; }
    // Park and Miller's minimal standard generator: a value in (0, 1].
    static float Rand();
    static void SetGaussianRandomSeed(uint32 iSeed);
    static uint32 GetGaussianRandomSeed() { return iGaussianRandomSeed; }
    // Mean of three xorshift values in -1 ... 1, scaled by spread and shifted by mean.
    static float GaussianRand(float fMean, float fSpread);

    // Geometry (oriented boxes, planar polygons) ---------------------------
    // Each argument is a float array: 3 half extents, 3 centre coordinates,
    // 9 axis components (axis i belongs to half extent i).
    static bool TestOBBIntersection(const float* pHalfExtentsA, const float* pCentreA, const float* pAxesA,
                                    const float* pHalfExtentsB, const float* pCentreB, const float* pAxesB);
    // Newell's method over count consecutive float triples.
    static float Calculate3DPolygonArea(const float* pPoints, uint32 iCount);

    // Scalar cubic splines (Curve3 evaluates them per component) ------------
    // Four control values and a parameter clamped to [0, 1].
    static float EvaluateBSpline(float a, float b, float c, float d, float t)
    {
        t = Clamp(t, 0.0f, 1.0f);
        const float t2 = t * t, t3 = t2 * t;
        return ((-a + 3.0f * b - 3.0f * c + d) * t3 + (3.0f * a - 6.0f * b + 3.0f * c) * t2 +
                (-3.0f * a + 3.0f * c) * t + (a + 4.0f * b + c)) /
               6.0f;
    }
    static float EvaluateBezier(float a, float b, float c, float d, float t)
    {
        t = Clamp(t, 0.0f, 1.0f);
        const float t2 = t * t, t3 = t2 * t;
        return a + (-3.0f * a + 3.0f * b) * t + (3.0f * a - 6.0f * b + 3.0f * c) * t2 +
               (-a + 3.0f * b - 3.0f * c + d) * t3;
    }
    static float EvaluateCatmullRom(float a, float b, float c, float d, float t)
    {
        t = Clamp(t, 0.0f, 1.0f);
        const float t2 = t * t, t3 = t2 * t;
        return (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                (-a + 3.0f * b - 3.0f * c + d) * t3) /
               2.0f;
    }
    // The forms over a whole run of values are kept as entry points only:
    // they answer 0.
    static float EvaluateBSpline(const float*, uint32, float) { return 0.0f; }
    static float EvaluateBezier(const float*, uint32, float) { return 0.0f; }
    static float EvaluateCatmullRom(const float*, uint32, float) { return 0.0f; }

    // Byte forms: files hold IEEE single-precision floats, little-endian.
    static float ReadFloatLE(const uint8* p)
    {
        const uint32 iBits = (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
        float f;
        std::memcpy(&f, &iBits, 4);
        return f;
    }
    static void WriteFloatLE(uint8* p, float f)
    {
        uint32 iBits;
        std::memcpy(&iBits, &f, 4);
        p[0] = (uint8)iBits;
        p[1] = (uint8)(iBits >> 8);
        p[2] = (uint8)(iBits >> 16);
        p[3] = (uint8)(iBits >> 24);
    }

    static bool bSupportSSE;
    static bool bSupportVFP;
    static bool bSupportVFPU;
    static bool bSupportNEON;

private:
    static int32 iRandomSeed;
    static uint32 iGaussianRandomSeed;
};

} // namespace EngineCore
} // namespace Torvane
