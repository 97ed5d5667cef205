// Scalar helpers, the two random generators, feature probes, noise, oriented
// boxes and polygon areas.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MathRandom;

namespace
{
// Shared by Collect and the Init test. It outlives a single test, so a test must clear it before
// it relies on what is inside.
std::vector<std::string> aLogLines;
// Plain function with the signature that Log::SetMessageCallback takes. The first argument is
// dropped and the text is copied into a std::string, so pText must be a valid string for the
// duration of the call only.
void Collect(int32, const char* pText)
{
    aLogLines.push_back(pText);
}
} // namespace

TEST(MathScalarTest, HelpersFollowTheirRoundingAndClampRules)
{
    struct Case
    {
        float x, fExpected;
    };
    // A fraction of exactly one half goes down.
    const Case aNearest[] = {{2.5f, 2.0f},    {-2.5f, -3.0f}, {2.51f, 3.0f},
                             {-2.49f, -2.0f}, {0.0f, 0.0f},   {7.0f, 7.0f}};
    // The table agrees with ceil(x - 0.5): 2.5 gives ceil(2.0) = 2, -2.5 gives ceil(-3.0) = -3,
    // and -2.49 gives ceil(-2.99) = -2. Rounding halves away from zero or to even would fail on
    // one of the two half cases.
    for (const Case& c : aNearest) EXPECT_EQ(c.fExpected, Math::GetNearestInteger(c.x)) << c.x;

    EXPECT_FLOAT_EQ(1.23f, Math::Round(1.2345f, 2));
    EXPECT_FLOAT_EQ(1.24f, Math::Round(1.2351f, 2));
    EXPECT_EQ(2.0f, Math::Round(2.5f, 0));
    // A negative place count rounds to the left of the decimal point: -2 means hundreds, so 1234
    // becomes 12.34, then 12, then 1200.
    EXPECT_FLOAT_EQ(1200.0f, Math::Round(1234.0f, -2));
    // Exact halves at a decimal place go down too, on either side of 0.
    const struct
    {
        float x;
        int32 iPlaces;
        float fExpected;
    } aHalves[] = {{0.25f, 1, 0.2f}, {-0.25f, 1, -0.3f}, {0.125f, 2, 0.12f}, {-0.125f, 2, -0.13f}, {0.376f, 2, 0.38f}};
    // 0.25 and 0.125 have exact binary forms, so they are true halves. For -0.125 at two places
    // the scaled value is -12.5, which goes down to -13 and gives -0.13.
    for (const auto& c : aHalves) EXPECT_FLOAT_EQ(c.fExpected, Math::Round(c.x, c.iPlaces)) << c.x << " " << c.iPlaces;

    EXPECT_EQ(0.0f, Math::Clamp(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(1.0f, Math::Clamp(3.0f, 0.0f, 1.0f));
    EXPECT_EQ(0.5f, Math::Clamp(0.5f, 0.0f, 1.0f));
    // NaN must come out as the lower bound, not as NaN. The bound is -4 here so that the result
    // can't be mistaken for a default of 0.
    EXPECT_EQ(-4.0f, Math::Clamp(std::numeric_limits<float>::quiet_NaN(), -4.0f, 1.0f));
    EXPECT_EQ(-3.0f, Math::Min(2.0f, -3.0f, 1.0f));
    EXPECT_EQ(2.0f, Math::Max(2.0f, -3.0f, 1.0f));

    float fSin = 0.0f, fCos = 0.0f;
    // The sine is the second argument and the cosine the third. At 0.5 they are about 0.479 and
    // 0.878, so swapped outputs would be noticed.
    Math::SinCos(0.5f, fSin, fCos);
    EXPECT_FLOAT_EQ(std::sin(0.5f), fSin);
    EXPECT_FLOAT_EQ(std::cos(0.5f), fCos);
}

TEST(MathScalarTest, InitFindsNoFeatureLogsNothingAndSeedsBothGenerators)
{
    aLogLines.clear();
    Log::SetMessageCallback(Collect);
    EXPECT_TRUE(Math::Init());
    // Collect has to be removed before the checks and before other tests run, or their log output
    // would go on filling aLogLines.
    Log::SetMessageCallback(nullptr);
    EXPECT_TRUE(aLogLines.empty());
    EXPECT_FALSE(Math::SupportSSE_NotInline());
    EXPECT_FALSE(Math::SupportVFP_NotInline());
    EXPECT_FALSE(Math::SupportVFPU_NotInline());
    EXPECT_FALSE(Math::SupportNEON_NotInline());
    // Zero is a fixed point of both recurrences, multiplication modulo a prime and xorshift, so a
    // generator seeded with 0 would repeat one value for ever.
    EXPECT_NE(0, Math::GetRandomSeed());
    EXPECT_NE(0u, Math::GetGaussianRandomSeed());
}

TEST(MathRandomTest, UniformGeneratorIsTheMinimalStandardSequence)
{
    const float k2Pow31 = 2147483648.0f;
    Math::SetRandomSeed(1);
    // Each state is the previous one times 16807 modulo 2^31 - 1. The second is simply 16807
    // squared, 282,475,249, which is still below the modulus.
    const int32 aFirst[] = {16807, 282475249, 1622650073, 984943658, 1144108930};
    for (int32 iState : aFirst)
    {
        // Exact comparison works because dividing by a power of two adds no rounding; only the
        // cast of the state to float rounds.
        EXPECT_EQ((float)iState / k2Pow31, Math::Rand());
        EXPECT_EQ(iState, Math::GetRandomSeed());
    }
    // Park and Miller's published check: state 1,043,618,065 after 10,000 draws from 1.
    Math::SetRandomSeed(1);
    for (int i = 0; i < 10000; i++) Math::Rand();
    EXPECT_EQ(1043618065, Math::GetRandomSeed());

    // Seed 0 is stored as 1.
    Math::SetRandomSeed(0);
    EXPECT_EQ(16807.0f / k2Pow31, Math::Rand());

    // States from 2,147,483,584 up give exactly 1: 739,806,647 leads to 2^31 - 2.
    Math::SetRandomSeed(739806647);
    // Floats just below 2^31 are 128 apart, so 2^31 - 2 rounds up to 2^31 and the quotient is 1.
    // Code that turns Rand() into an array index has to allow for this upper end.
    EXPECT_EQ(1.0f, Math::Rand());
    EXPECT_EQ(2147483646, Math::GetRandomSeed());

    // The same seed gives the same sequence.
    Math::SetRandomSeed(123456);
    // Declarators are initialised from left to right, so a is the first draw and b the second.
    const float a = Math::Rand(), b = Math::Rand();
    Math::SetRandomSeed(123456);
    EXPECT_EQ(a, Math::Rand());
    EXPECT_EQ(b, Math::Rand());
}

TEST(MathRandomTest, SeedsOutsideTheGeneratorsRangeStillGiveValuesInIt)
{
    // Negative seeds and 2^31 - 1 (a fixed point of the recurrence) are
    // brought into 1 ... 2^31 - 2.
    for (int32 iSeed : {-1, -5, -2147483647 - 1, 2147483647})
    {
        Math::SetRandomSeed(iSeed);
        float fPrevious = -1.0f;
        bool bMoved = false;
        for (int i = 0; i < 1000; i++)
        {
            const float f = Math::Rand();
            ASSERT_GT(f, 0.0f) << iSeed;
            ASSERT_LE(f, 1.0f) << iSeed;
            // The first draw is skipped because fPrevious still holds the placeholder -1, which
            // differs from every value in range and would make a stuck generator look as if it
            // moved.
            bMoved = bMoved || (i > 0 && f != fPrevious);
            fPrevious = f;
        }
        EXPECT_TRUE(bMoved) << iSeed;
    }
}

TEST(MathRandomTest, GaussianGeneratorAveragesThreeXorshiftSteps)
{
    // From seed 1 the 13/17/5 xorshift gives 270369, 67634689, 2647435461;
    // the terms are n + s read as signed 32-bit numbers.
    Math::SetGaussianRandomSeed(1);
    // With s the state before a step and n the state after it, the first term is 270369 + 1. The
    // third sum, 2,715,070,150, exceeds the int32 maximum, so 2^32 is taken off and it counts as
    // -1,579,897,146.
    const double fSum = (270369.0 + 1.0) / 2147483647.0 + (67634689.0 + 270369.0) / 2147483647.0 +
                        (2647435461.0 + 67634689.0 - 4294967296.0) / 2147483647.0;
    // The sum is about -0.704, so the result is about 2 * -0.704 / 3 + 10 = 9.531. The comparison
    // is exact, so the cast to float and the order of multiply, divide and add matter down to the
    // last bit.
    const float fExpected = 2.0f * (float)fSum / 3.0f + 10.0f;
    EXPECT_EQ(fExpected, Math::GaussianRand(10.0f, 2.0f));
    EXPECT_EQ(2647435461u, Math::GetGaussianRandomSeed());

    Math::SetGaussianRandomSeed(0);
    // Xorshift maps 0 to 0, so a zero seed has to be replaced; reading the seed back shows 1.
    EXPECT_EQ(1u, Math::GetGaussianRandomSeed());

    Math::SetGaussianRandomSeed(61829450);
    double fMean = 0.0;
    for (int i = 0; i < 3000; i++)
    {
        // A width of 0 must return the mean exactly, whatever the random terms are.
        EXPECT_EQ(5.0f, Math::GaussianRand(5.0f, 0.0f));
        const float f = Math::GaussianRand(0.0f, 1.0f);
        // Unlike a true normal distribution this one has hard limits: the average of three terms
        // of magnitude about 1 at most can't leave mean ± width.
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
        fMean += f;
    }
    // If the terms were independent and uniform on -1 to 1, one draw would have a standard
    // deviation of 1/3 and the mean of 3000 draws about 0.006, so 0.05 leaves ample room.
    EXPECT_NEAR(0.0, fMean / 3000.0, 0.05);
}

TEST(PerlinTest, NoiseVanishesOnTheLatticeAndRepeatsEvery256Units)
{
    ASSERT_TRUE(Perlin::Init());
    MathRandom oRandom(11);
    for (int i = 0; i < 500; i++)
    {
        // The range passes 256 on both sides of 0, so wrapped and negative lattice coordinates are
        // covered as well.
        const float x = (float)oRandom.Int(-300, 300), y = (float)oRandom.Int(-300, 300),
                    z = (float)oRandom.Int(-300, 300);
        ASSERT_EQ(0.0f, Perlin::Noise(x));
        ASSERT_EQ(0.0f, Perlin::Noise(x, y));
        ASSERT_EQ(0.0f, Perlin::Noise(x, y, z));
    }
    bool bNonZero = false;
    for (int i = 0; i < 500; i++)
    {
        // Multiples of 1/64 keep x + 4096 and x + 256 + 4096 exact.
        const float x = oRandom.Int(-6400, 6400) / 64.0f, y = oRandom.Int(-6400, 6400) / 64.0f,
                    z = oRandom.Int(-6400, 6400) / 64.0f;
        ASSERT_EQ(Perlin::Noise(x), Perlin::Noise(x + 256.0f));
        // The shifts differ in sign and size, here +256 with -256 and below one period with two,
        // so each axis has to wrap by itself.
        ASSERT_EQ(Perlin::Noise(x, y), Perlin::Noise(x + 256.0f, y - 256.0f));
        ASSERT_EQ(Perlin::Noise(x, y, z), Perlin::Noise(x, y + 256.0f, z + 512.0f));
        for (float f : {Perlin::Noise(x), Perlin::Noise(x, y), Perlin::Noise(x, y, z)})
        {
            ASSERT_LE(std::fabs(f), 1.0f);
            // Without this flag a noise function that always returned 0 would pass every other
            // check in the loop.
            bNonZero = bNonZero || f != 0.0f;
        }
    }
    EXPECT_TRUE(bNonZero);

    // The tables are the same on every Init.
    const float fBefore = Perlin::Noise(0.3f, 1.7f, -2.2f);
    ASSERT_TRUE(Perlin::Init());
    EXPECT_EQ(fBefore, Perlin::Noise(0.3f, 1.7f, -2.2f));
}

TEST(PerlinTest, TurbulenceSumsSignedOctavesAndTakesAtLeastOne)
{
    ASSERT_TRUE(Perlin::Init());
    const float x = 1.3f, y = -0.6f, z = 2.9f;
    // A frequency below 1 still yields one octave. Each octave is divided by its frequency, so at
    // 0.5 the noise is doubled.
    EXPECT_EQ(Perlin::Noise(0.5f * x) / 0.5f, Perlin::Turbulence(x, 0.5f));
    EXPECT_EQ(Perlin::Noise(0.25f * x, 0.25f * y) / 0.25f, Perlin::Turbulence(x, y, 0.25f));
    // Frequency 4: octaves 4, 2, 1.
    const float fExpected = Perlin::Noise(4 * x, 4 * y, 4 * z) / 4 + Perlin::Noise(2 * x, 2 * y, 2 * z) / 2 +
                            Perlin::Noise(x, y, z);
    // The octaves are added from the highest frequency down and without absolute values. The
    // comparison is exact, so fExpected must keep that order of addition.
    EXPECT_EQ(fExpected, Perlin::Turbulence(x, y, z, 4.0f));
    // Out-of-range input gives a value, not a hang or a crash.
    EXPECT_TRUE(std::isnan(Perlin::Turbulence(x, std::numeric_limits<float>::infinity())));
    // Floats of this size are whole numbers, so the result agrees with the lattice rule even
    // though they exceed the int32 range.
    EXPECT_EQ(0.0f, Perlin::Noise(3.0e9f, -3.0e9f, 1.0e30f));
    EXPECT_TRUE(std::isnan(Perlin::Noise(std::numeric_limits<float>::quiet_NaN())));
}

TEST(MathGeometryTest, OrientedBoxOverlapAgreesWithBruteForce)
{
    MathRandom oRandom(5);
    int iChecked = 0, iOverlapping = 0;
    for (int iCase = 0; iCase < 3000; iCase++)
    {
        Vector3 aCenters[2], aHalves[2], aAxes[2][3];
        // Layout of one box: half sizes at 0 to 2, centre at 3 to 5, then the three axes from 6
        // on, with component k of axis i at 6 + 3 * i + k.
        float aFloats[2][15];
        for (int b = 0; b < 2; b++)
        {
            aCenters[b] = oRandom.Vec(-2.5f, 2.5f);
            aHalves[b] = oRandom.Vec(0.1f, 1.5f);
            Matrix44 m;
            m.CreateRotation(oRandom.UnitQuaternion());
            for (int i = 0; i < 3; i++)
            {
                // The columns of a rotation matrix are perpendicular unit vectors, which is what
                // both the tested function and AddBoxHalfSpaces receive as box axes.
                aAxes[b][i] = m.GetColumn(i);
                aFloats[b][i] = aHalves[b][i];
                aFloats[b][3 + i] = aCenters[b][i];
                for (int k = 0; k < 3; k++) aFloats[b][6 + 3 * i + k] = aAxes[b][i][k];
            }
        }
        // Decide only cases that a small margin does not change.
        bool aVerdict[2];
        for (int iPass = 0; iPass < 2; iPass++)
        {
            // Pass 0 shrinks both boxes and pass 1 grows them. If the verdicts differ, the boxes
            // are so close to touching that float rounding could decide the answer, and the case
            // is skipped.
            const double fMargin = iPass == 0 ? -1e-3 : 1e-3;
            std::vector<QelTest::HalfSpace> aHalfSpaces;
            QelTest::AddBoxHalfSpaces(aHalfSpaces, aCenters[0], aAxes[0], aHalves[0], fMargin);
            QelTest::AddBoxHalfSpaces(aHalfSpaces, aCenters[1], aAxes[1], aHalves[1], fMargin);
            aVerdict[iPass] = QelTest::ConvexFeasible(aHalfSpaces);
        }
        if (aVerdict[0] != aVerdict[1]) continue;
        iChecked++;
        iOverlapping += aVerdict[0];
        ASSERT_EQ(aVerdict[0], Math::TestOBBIntersection(aFloats[0], aFloats[0] + 3, aFloats[0] + 6,
                                                         aFloats[1], aFloats[1] + 3, aFloats[1] + 6))
            << "case " << iCase;
    }
    // These counts keep the test meaningful: few cases may be skipped, and overlapping and
    // separate pairs must each turn up more than 300 times.
    EXPECT_GT(iChecked, 2900);
    EXPECT_GT(iOverlapping, 300);
    EXPECT_LT(iOverlapping, iChecked - 300);
}

TEST(MathGeometryTest, PolygonAreaByNewellsMethod)
{
    // Vertices are packed as x, y, z and the closing edge is implied, so the first point isn't
    // repeated at the end.
    const float aSquare[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_FLOAT_EQ(1.0f, Math::Calculate3DPolygonArea(aSquare, 4));
    const float aTriangle[] = {0, 0, 0, 0, 0, 3, 2, 0, 0};
    EXPECT_FLOAT_EQ(3.0f, Math::Calculate3DPolygonArea(aTriangle, 3));
    // A count of 0 must give 0 even though the pointer is valid.
    EXPECT_EQ(0.0f, Math::Calculate3DPolygonArea(aTriangle, 0));

    // The area does not depend on the polygon's placement.
    MathRandom oRandom(8);
    for (int iCase = 0; iCase < 200; iCase++)
    {
        Matrix44 m;
        m.CreateTransfo(oRandom.Vec(-50.0f, 50.0f), oRandom.UnitQuaternion());
        const int iCount = oRandom.Int(3, 9);
        const float fRadius = oRandom.Uniform(0.5f, 4.0f);
        std::vector<float> aPoints;
        for (int i = 0; i < iCount; i++)
        {
            const float fAngle = 2.0f * Math::kPi * i / iCount;
            const Vector3 p =
                m.TransformVector34(Vector3(fRadius * std::cos(fAngle), fRadius * std::sin(fAngle), 0));
            aPoints.insert(aPoints.end(), {p.x, p.y, p.z});
        }
        // Area of a regular polygon as iCount triangles from its centre, each 0.5 * r * r * sin(2
        // * pi / iCount). Four corners at radius 1 give 0.5 * 4 * 1 = 2.
        const float fExpected = 0.5f * iCount * fRadius * fRadius * std::sin(2.0f * Math::kPi / iCount);
        // The tolerance is relative, 0.1 percent, because the areas vary widely with the radius
        // and the offset of up to 50 units per axis costs float precision.
        ASSERT_NEAR(fExpected, Math::Calculate3DPolygonArea(aPoints.data(), iCount), 1e-3f * fExpected);
    }
}

// Float to integer conversions defined for every float, as the graphics device
// and the bindings need them.
TEST(Math, SaturatingConversions)
{
    // All three conversions cut toward zero, clamp at the ends of their range and turn NaN into 0.
    // iFixed has 16 fraction bits: 2.9 * 65536 = 190054.4 becomes 190054. 32768 would need 2^31
    // and is clamped, while -32768 gives exactly -2^31 and still fits.
    const struct
    {
        float f;
        int32 iInt;
        uint32 iUInt;
        int32 iFixed;
    } aCases[] = {
        {0.0f, 0, 0, 0},
        {2.9f, 2, 2, 190054},
        {-2.9f, -2, 0, -190054},
        {std::nanf(""), 0, 0, 0},
        {32767.0f, 32767, 32767, 32767 * 65536},
        {32768.0f, 32768, 32768, 0x7FFFFFFF},
        {-32768.0f, -32768, 0, (int32)0x80000000u},
        {-40000.0f, -40000, 0, (int32)0x80000000u},
        {3e9f, 0x7FFFFFFF, 3000000000u, 0x7FFFFFFF},
        {5e9f, 0x7FFFFFFF, 0xFFFFFFFFu, 0x7FFFFFFF},
        {-5e9f, (int32)0x80000000u, 0, (int32)0x80000000u},
        {INFINITY, 0x7FFFFFFF, 0xFFFFFFFFu, 0x7FFFFFFF},
        {-INFINITY, (int32)0x80000000u, 0, (int32)0x80000000u},
    };
    for (const auto& c : aCases)
    {
        EXPECT_EQ(c.iInt, Math::ToInt32(c.f)) << c.f;
        EXPECT_EQ(c.iUInt, Math::ToUInt32(c.f)) << c.f;
        EXPECT_EQ(c.iFixed, Math::ToFixed(c.f)) << c.f;
    }
}
