//------------------------------------------------------------------------------
// Scalar helpers, random generators, feature probes and the oriented-box and
// polygon-area geometry of Math.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Math.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>
#include <ctime>

namespace Torvane
{
namespace EngineCore
{

// Keeps the state of two independent random generators and four feature flags, and holds stateless
// rounding and geometry helpers. Init runs the probes, raises a flag for each one that answers
// true, then seeds both generators from the clock. Rand and GaussianRand each read their own seed,
// step it and store it back, so the sequence depends on the number of calls made since seeding.
// The box and polygon tests work only on the float arrays passed in.
bool Math::bSupportSSE = false;
bool Math::bSupportVFP = false;
bool Math::bSupportVFPU = false;
bool Math::bSupportNEON = false;
int32 Math::iRandomSeed = 1;
uint32 Math::iGaussianRandomSeed = 61829450;

namespace
{
// Schrage's split of the modulus: 16807 * 127773 + 2836 = 2147483647. The four constants belong
// together; changing one alone breaks the overflow-free step in Rand.
const int32 kRandModulus = 2147483647; // 2^31 - 1
const int32 kRandMultiplier = 16807;
const int32 kSchrageQuotient = 127773; // modulus div multiplier
const int32 kSchrageRemainder = 2836;  // modulus mod multiplier
} // namespace

float Math::GetNearestInteger(float x)
{
    const float fFloor = std::floor(x);
    return (x - fFloor > 0.5f) ? fFloor + 1.0f : fFloor;
}

// A negative iDigits rounds before the decimal point: 1234 with -2 becomes 12.34, then 12, then
// about 1200. Ties go down, as in GetNearestInteger.
float Math::Round(float x, int32 iDigits)
{
    if (iDigits == 0) return GetNearestInteger(x);
    const float fPower = std::pow(10.0f, (float)iDigits);
    return GetNearestInteger(x * fPower) / fPower;
}

void Math::SinCos(float fAngle, float& fSine, float& fCosine)
{
    ::sincosf(fAngle, &fSine, &fCosine);
}

// None of the probed features exists on this platform.
bool Math::DetectSSE()
{
    return false;
}
bool Math::DetectVFP()
{
    return false;
}
bool Math::DetectVFPU()
{
    return false;
}
bool Math::DetectNEON()
{
    return false;
}
bool Math::SupportSSE_NotInline()
{
    return bSupportSSE;
}
bool Math::SupportVFP_NotInline()
{
    return bSupportVFP;
}
bool Math::SupportVFPU_NotInline()
{
    return bSupportVFPU;
}
bool Math::SupportNEON_NotInline()
{
    return bSupportNEON;
}

bool Math::Init()
{
    struct Probe
    {
        bool (*pDetect)();
        bool* pFlag;
        const char* pMessage;
    };
    static const Probe aProbes[] = {
        {DetectSSE, &bSupportSSE, "SSE Processor detected. Using fast math function"},
        {DetectVFP, &bSupportVFP, "VFP Processor detected. Using fast math function"},
        {DetectVFPU, &bSupportVFPU, "VFPU Processor detected. Using fast math function"},
        {DetectNEON, &bSupportNEON, "NEON Processor detected. Using fast math function"},
    };
    for (const Probe& oProbe : aProbes)
    {
        if (oProbe.pDetect())
        {
            *oProbe.pFlag = true;
            Log::Message(Log::kCategoryNone, oProbe.pMessage);
        }
    }
    SetRandomSeed((int32)((uint32)time(nullptr) & 0x7FFFFFFFu));
    SetGaussianRandomSeed((uint32)time(nullptr) & 0x7FFFFFFFu);
    // Seeds one apart differ by only 16807 steps of 2^31 after one draw, so without this warm-up
    // two starts a second apart would begin with nearly the same number.
    for (int i = 0; i < 8; i++) Rand();
    return true;
}

// The generator is defined for states 1 ... 2^31 - 2. Other seeds (negative,
// 2^31 - 1, 0) are brought into that range so that every seed gives a
// sequence in (0, 1]; seeds already in it are stored as they are.
void Math::SetRandomSeed(int32 iSeed)
{
    int64 iState = (int64)iSeed % kRandModulus;
    if (iState < 0) iState += kRandModulus;
    iRandomSeed = iState ? (int32)iState : 1;
}

// Computes seed * 16807 mod (2^31 - 1) in 32-bit arithmetic. A seed of 0 would stay 0 for good,
// which is why SetRandomSeed never stores it.
float Math::Rand()
{
    int32 iSeed = iRandomSeed;
    if (iSeed > kSchrageQuotient)
    {
        // The plain product would overflow here. For 127774 this gives 16807 * 1 - 2836 * 1 =
        // 13971, the same as the full product reduced by the modulus.
        iSeed = kRandMultiplier * (iSeed % kSchrageQuotient) - kSchrageRemainder * (iSeed / kSchrageQuotient);
        if (iSeed <= 0) iSeed += kRandModulus;
    }
    else
    {
        // At most 16807 * 127773 = 2147480811, which still fits an int32.
        iSeed = (kRandMultiplier * iSeed) % kRandModulus;
    }
    iRandomSeed = iSeed;
    // 2^-31; states from 2,147,483,584 up round to exactly 1.0.
    return (float)(uint32)iSeed * 4.656612873077392578125e-10f;
}

void Math::SetGaussianRandomSeed(uint32 iSeed)
{
    // Xorshift maps 0 to 0, so a zero seed would make GaussianRand return fMean every time.
    iGaussianRandomSeed = iSeed ? iSeed : 1;
}

float Math::GaussianRand(float fMean, float fSpread)
{
    uint32 iState = iGaussianRandomSeed;
    double fSum = 0.0;
    for (int i = 0; i < 3; i++)
    {
        uint32 n = iState ^ (iState << 13);
        n ^= n >> 17;
        n ^= n << 5;
        // The unsigned sum may wrap; read as signed it covers both halves of the range, so the
        // mean of three stays within about fSpread of fMean.
        fSum += (double)(int32)(n + iState) / 2147483647.0;
        iState = n;
    }
    iGaussianRandomSeed = iState;
    return fSpread * (float)fSum / 3.0f + fMean;
}

// Separating-axis test over 15 directions: the boxes are apart as soon as one direction shows a
// gap. The axes of each box must be unit length and perpendicular, since the extents are measured
// along them. Touching counts as intersecting: aligned boxes of half extent 1 with centres 2 apart
// compare 2 > 2 and go on, while 2.1 apart returns false.
bool Math::TestOBBIntersection(const float* pHalfA, const float* pCentreA, const float* pAxesA,
                               const float* pHalfB, const float* pCentreB, const float* pAxesB)
{
    const float* a = pHalfA;
    const float* b = pHalfB;
    float R[3][3], fAbsR[3][3];
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
        {
            const float* pA = pAxesA + 3 * i;
            const float* pB = pAxesB + 3 * j;
            R[i][j] = pA[0] * pB[0] + pA[1] * pB[1] + pA[2] * pB[2];
            fAbsR[i][j] = std::fabs(R[i][j]);
        }
    }
    const float aD[3] = {pCentreB[0] - pCentreA[0], pCentreB[1] - pCentreA[1], pCentreB[2] - pCentreA[2]};
    float T[3];
    for (int i = 0; i < 3; i++)
    {
        const float* pA = pAxesA + 3 * i;
        // The centre offset in A's frame, so that A's own axes need no further projection.
        T[i] = aD[0] * pA[0] + aD[1] * pA[1] + aD[2] * pA[2];
    }

    // A's axes.
    for (int i = 0; i < 3; i++)
    {
        const float fRadiusB = b[0] * fAbsR[i][0] + b[1] * fAbsR[i][1] + b[2] * fAbsR[i][2];
        if (std::fabs(T[i]) > a[i] + fRadiusB) return false;
    }
    // B's axes.
    for (int j = 0; j < 3; j++)
    {
        const float fRadiusA = a[0] * fAbsR[0][j] + a[1] * fAbsR[1][j] + a[2] * fAbsR[2][j];
        const float fT = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        if (std::fabs(fT) > b[j] + fRadiusA) return false;
    }
    // The nine cross axes A(i) x B(j).
    for (int i = 0; i < 3; i++)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; j++)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float fT = T[i2] * R[i1][j] - T[i1] * R[i2][j];
            const float fRadiusA = a[i1] * fAbsR[i2][j] + a[i2] * fAbsR[i1][j];
            const float fRadiusB = b[j1] * fAbsR[i][j2] + b[j2] * fAbsR[i][j1];
            // When the two axes are exactly parallel their cross product is zero and both sides
            // are 0, so the strict comparison decides nothing.
            if (std::fabs(fT) > fRadiusA + fRadiusB) return false;
        }
    }
    return true;
}

float Math::Calculate3DPolygonArea(const float* pPoints, uint32 iCount)
{
    // Also protects the index of the last point below, which would wrap for a count of 0.
    if (iCount == 0) return 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    // Starting from the last point closes the outline, so callers need not repeat the first one.
    const float* pPrev = pPoints + 3 * (iCount - 1);
    for (uint32 i = 0; i < iCount; i++)
    {
        const float* pCur = pPoints + 3 * i;
        nx += (pPrev[2] + pCur[2]) * (pCur[1] - pPrev[1]) / 2.0f;
        ny += (pPrev[0] + pCur[0]) * (pCur[2] - pPrev[2]) / 2.0f;
        nz += (pPrev[1] + pCur[1]) * (pCur[0] - pPrev[0]) / 2.0f;
        pPrev = pCur;
    }
    // The length drops the winding sign: a unit square in the xy plane sums to nz = -1 or 1 and
    // gives area 1. One or two points give 0.
    return std::sqrt(nx * nx + ny * ny + nz * nz);
}

} // namespace EngineCore
} // namespace Torvane
