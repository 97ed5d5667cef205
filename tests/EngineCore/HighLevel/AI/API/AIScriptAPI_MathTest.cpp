// The math package through its slots, inside real AI calls: the generators
// against sequences computed here apart from the engine, the game's integer
// draw, and the edge cases of the scalar, curve, vector and ray functions.
#include "EngineCore/HighLevel/AI/API/DataBindingTestSupport.h"

#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>
#include <vector>

using namespace Torvane::EngineCore;

namespace QelTest
{
namespace
{

using MathBindings = DataBindingTest;

using ShortValues::N;

// The minimal standard generator, apart from the engine's.
uint32_t ParkMiller(uint32_t iState)
{
    // The product is taken in 64 bits because a state just under 2^31 times 16807 needs about 46
    // bits and would wrap in 32. From 1 the states run 16807, then 16807 * 16807 = 282475249,
    // still below the modulus. The modulus is prime, so a state from 1 to 2147483646 never leads
    // to 0, while 0 itself would stay 0 for good.
    return (uint32_t)(((uint64_t)iState * 16807u) % 2147483647u);
}

// Its state as the engine's uniform draw: times 2^-31 in single precision.
float Uniform(uint32_t iState)
{
    // The conversion to float rounds to 24 significant bits and the multiplication by a power of
    // two is then exact. States from 2147483584 up round to 2^31, so the result can be exactly 1,
    // but it is 0 only for state 0.
    return (float)iState * (1.0f / 2147483648.0f);
}

// The local state is stepped once for each draw that should consume one, so a draw the engine
// skipped or made twice would put every later comparison out of step.
TEST_F(MathBindings, RandomFollowsTheParkMillerSequence)
{
    Run(
        [&]
        {
            Call0(Slot::math_resetRandomSeed, {N(1)});
            // The first states from seed 1, and the ten-thousandth.
            const uint32_t aFirst[] = {16807u, 282475249u, 1622650073u, 984943658u, 1144108930u};
            // Holds the state before the next draw. It starts at the seed itself, so the first
            // number drawn belongs to state 16807 and not to 1.
            uint32_t iState = 1;
            for (int i = 1; i <= 10000; i++)
            {
                iState = ParkMiller(iState);
                if (i <= 5)
                {
                    // Checks the local generator against fixed numbers before it is used to judge
                    // the engine; without this, the same mistake on both sides could go unseen.
                    ASSERT_EQ(aFirst[i - 1], iState);
                }
                const float r = NumberOf(Call1(Slot::math_random, {N(0), N(1)}));
                // Compared exactly: with the range 0..1 the scaling adds 0 and multiplies by 1, so
                // no rounding is added to the draw.
                ASSERT_EQ(Uniform(iState), r) << "draw " << i;
            }
            // 1043618065 is the widely used check value for this generator after 10,000 steps from
            // seed 1. It tests the local sequence as a whole, where the five values above test
            // only its start.
            EXPECT_EQ(1043618065u, iState);

            // a + r(b - a) in single precision, for a range that is not 0..1.
            Call0(Slot::math_resetRandomSeed, {N(42)});
            iState = 42;
            for (int i = 0; i < 100; i++)
            {
                iState = ParkMiller(iState);
                // The operations stand in the order that gives the same rounding as the slot,
                // since the comparison below has no tolerance. A uniform draw of 0.5 would give -3
                // + 0.5 * 10.5 = 2.25.
                const float fWant = -3.0f + Uniform(iState) * (7.5f - -3.0f);
                ASSERT_EQ(fWant, NumberOf(Call1(Slot::math_random, {N(-3), N(7.5f)})));
            }
            // An empty range gives its start and draws nothing.
            EXPECT_EQ(5.0f, NumberOf(Call1(Slot::math_random, {N(5), N(5)})));
            // Floats near 5 lie about 0.0000005 apart, so 5.0000001f is stored as 5 and this range
            // is as empty as the one before.
            EXPECT_EQ(5.0f, NumberOf(Call1(Slot::math_random, {N(5), N(5.0000001f)})));
            // The next draw must be one step on from the last state of the loop. Had either empty
            // range used up a draw, this value would come from a later state.
            EXPECT_EQ(Uniform(ParkMiller(iState)), NumberOf(Call1(Slot::math_random, {N(0), N(1)})));
        });
}

// Every seed keeps the generator inside its states, and the same seed gives
// the same draws: 0, 2^31 - 1 and beyond give 1's sequence; a negative seed
// -s starts from 2^31 - 1 - s; fractions are cut toward zero.
TEST_F(MathBindings, EverySeedGivesARepeatableSequenceInRange)
{
    // A seed as a script could pass it, with the state the generator should hold before its first
    // draw. The first number drawn therefore comes from ParkMiller(iState), not from iState.
    struct SeedCase
    {
        ScriptValue vSeed;
        uint32_t iState;
    };
    // Worked values: -5 gives 2147483647 - 5 = 2147483642, and -1e12 ends at 2147483646, the
    // largest state and the one the rule gives for -1. Both 0.9 and -0.9 are cut to 0 and so share
    // the sequence of 1. Text that reads as a number counts as that number, while nil and a text
    // of nan fall back to 1.
    const std::vector<SeedCase> aCases = {
        {N(1), 1u},
        {N(0), 1u},
        {N(0.9f), 1u},
        {N(-0.9f), 1u},
        {N(1.9f), 1u},
        {N(2147483647.0f), 1u}, // saturates at 2^31 - 1, which is the modulus
        {N(-5), 2147483642u},
        {N(-1e12f), 2147483646u},
        {ScriptText("nan"), 1u},
        {ScriptText("77"), 77u},
        {ScriptNil(), 1u},
    };
    Run(
        [&]
        {
            for (const SeedCase& o : aCases)
            {
                std::vector<float> aDraws[2];
                // Both passes reseed before drawing, so the second starts from wherever the first
                // left the generator and shows that reseeding wipes out that history.
                for (std::vector<float>& a : aDraws)
                {
                    Call0(Slot::math_resetRandomSeed, {o.vSeed});
                    for (int i = 0; i < 1000; i++) a.push_back(NumberOf(Call1(Slot::math_random, {N(0), N(1)})));
                }
                // An exact comparison of both length and values. A NaN among the draws would fail
                // it too, as NaN is not equal to itself.
                EXPECT_EQ(aDraws[0], aDraws[1]);
                uint32_t iState = o.iState;
                for (size_t i = 0; i < aDraws[0].size(); i++)
                {
                    iState = ParkMiller(iState);
                    ASSERT_EQ(Uniform(iState), aDraws[0][i]) << "seed case " << o.iState << " draw " << i;
                    // The lower end is open because the state never becomes 0; the upper end is
                    // closed because the highest states round to 1 in single precision.
                    ASSERT_TRUE(aDraws[0][i] > 0.0f && aDraws[0][i] <= 1.0f);
                }
            }
        });
}

// draw(1, 10), as the game makes it: the ends half as likely as the inner
// values.
TEST_F(MathBindings, RoundedDrawsGiveTheEndsHalfTheWeight)
{
    // With a million draws the random error of a share is around 0.0003, far inside the 0.005
    // allowed below, while the two expected shares lie about 0.056 apart. The fixed seed makes the
    // counts the same on each run.
    const int kDraws = 1000000;
    // Indexed by the drawn value itself, so 1 to 10 are used and the slots at 0 and 11 stay empty.
    int aCounts[12] = {0};
    Run(
        [&]
        {
            Call0(Slot::math_resetRandomSeed, {N(2024)});
            for (int i = 0; i < kDraws; i++)
            {
                const float r = NumberOf(Call1(Slot::math_random, {N(1), N(10)}));
                // The range 1..10 is 9 wide. An inner value such as 2 collects draws from 1.5 to
                // 2.5, a width of 1 and so a share of 1/9; the value 1 collects only 1 to 1.5,
                // which is 1/18.
                const int v = (int)NumberOf(Call1(Slot::math_roundToNearestInteger, {N(r)}));
                // Must come before the count below, as a value out of range would otherwise write
                // outside the array.
                ASSERT_TRUE(v >= 1 && v <= 10) << r;
                aCounts[v]++;
            }
        });
    for (int v = 1; v <= 10; v++)
    {
        // The expected shares add up to one: 2 * 1/18 + 8 * 1/9 = 1.
        const double fWant = (v == 1 || v == 10) ? 1.0 / 18.0 : 1.0 / 9.0;
        EXPECT_NEAR(fWant, (double)aCounts[v] / kDraws, 0.005) << "value " << v;
    }
}

TEST_F(MathBindings, GaussianRandomFollowsItsXorshiftAndKeepsItsOwnState)
{
    // The seed is set through the engine's own class rather than a slot, and the local copy below
    // has to start from the same number. It must not be 0: shifts and exclusive ors would keep a
    // zero state at zero.
    Math::SetGaussianRandomSeed(2463534242u);
    Run(
        [&]
        {
            uint32_t x = 2463534242u;
            for (int iDraw = 0; iDraw < 50; iDraw++)
            {
                // Reseeding the uniform generator leaves this one alone.
                if (iDraw == 25) Call0(Slot::math_resetRandomSeed, {N(9)});
                // Each draw adds up three steps of the generator, which gathers the results around
                // the middle of the range.
                double fSum = 0.0;
                for (int i = 0; i < 3; i++)
                {
                    uint32_t n = x ^ (x << 13);
                    n ^= n >> 17;
                    n ^= n << 5;
                    // The old and the new state are added with wrap-around at 32 bits and read as
                    // a signed number, so each term lies between about -1 and 1.
                    fSum += (double)(int32_t)(x + n) / 2147483647.0;
                    x = n;
                }
                // The sum of three terms lies between about -3 and 3, so the second argument is
                // the greatest distance from the mean, not a standard deviation. A sum of 1.5
                // gives 2 * 1.5 / 3 + 10 = 11. The sum is kept in double and narrowed once, which
                // the exact comparison depends on.
                const float fWant = 2.0f * (float)fSum / 3.0f + 10.0f;
                const float f = NumberOf(Call1(Slot::math_gaussianRandom, {N(10), N(2)}));
                ASSERT_EQ(fWant, f) << "draw " << iDraw;
                ASSERT_TRUE(f >= 8.0f && f <= 12.0f);
            }
        });
}

// One call with a single numeric result. A tolerance of 0 asks for exact equality; a positive one
// is the greatest absolute difference allowed.
struct OneCase
{
    uint32_t iSlot;
    std::vector<ScriptValue> aIn;
    float fExpected;
    float fTolerance;
};

// Arguments outside the usual domain are part of the contract here: clamp with its bounds reversed
// gives the upper argument, as min(max(5, 10), 0) = 0, and the curve parameter is held to 0..1, so
// 2 acts as 1 and -3 as 0.
TEST_F(MathBindings, ScalarsAnglesAndCurvesGiveTheirValues)
{
    const float kInf = INFINITY;
    // Halves round down (2.5 to 2, -2.5 to -3), and so do ties between powers of two (3 to 2, 6 to
    // 4). Numbers below 1 give the power 2, yet 1 gives 1. Truncation scales first: 1.2345 * 100
    // is cut to 123 and gives 1.23. Angles are in degrees, with y before x in atan2. At 0.5 the
    // curves weigh their controls 1, 3, 3, 1 over 8 for Bezier (14/8), 1, 23, 23, 1 over 48 for
    // the B-spline (74/48) and -1, 9, 9, -1 over 16 for Catmull-Rom (22/16).
    const std::vector<OneCase> aCases = {
        {Slot::math_abs, {N(-3)}, 3, 0},
        {Slot::math_abs, {ScriptText("-2.5")}, 2.5f, 0},
        {Slot::math_min, {N(1), N(2)}, 1, 0},
        {Slot::math_min, {ScriptText("nan"), N(2)}, 2, 0},
        {Slot::math_max, {N(1), ScriptText("nan")}, 1, 0},
        {Slot::math_clamp, {N(5), N(10), N(0)}, 0, 0},
        {Slot::math_clamp, {N(5), N(0), N(10)}, 5, 0},
        {Slot::math_clamp, {N(-1), N(0), N(10)}, 0, 0},
        {Slot::math_floor, {N(-1.5f)}, -2, 0},
        {Slot::math_ceil, {N(-1.5f)}, -1, 0},
        {Slot::math_trunc, {N(-1.99f), N(0)}, -1, 0},
        {Slot::math_trunc, {N(-1.99f), N(1)}, -1.9f, 0},
        {Slot::math_trunc, {N(1.2345f), N(2)}, 1.23f, 0},
        {Slot::math_trunc, {N(5.7f), N(-1)}, 5, 0},
        {Slot::math_trunc, {N(12.34f), N(1.9f)}, 12.3f, 0},
        // Past the float range once scaled, the number is kept, not made
        // infinite; a power past the range keeps zero zero.
        {Slot::math_trunc, {N(3e38f), N(1)}, 3e38f, 0},
        {Slot::math_trunc, {N(-3e38f), N(2)}, -3e38f, 0},
        {Slot::math_trunc, {N(0), N(40)}, 0, 0},
        {Slot::math_trunc, {N(1e-30f), N(45)}, 1e-30f, 0},
        {Slot::math_roundToNearestInteger, {N(0.5f)}, 0, 0},
        {Slot::math_roundToNearestInteger, {N(1.5f)}, 1, 0},
        {Slot::math_roundToNearestInteger, {N(2.5f)}, 2, 0},
        {Slot::math_roundToNearestInteger, {N(-2.5f)}, -3, 0},
        {Slot::math_roundToNearestInteger, {N(2.51f)}, 3, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(0.5f)}, 2, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(-5)}, 2, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(1)}, 1, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(3)}, 2, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(5)}, 4, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(6)}, 4, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(7)}, 8, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(1000)}, 1024, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(1024)}, 1024, 0},
        {Slot::math_roundToNearestPowerOfTwo, {N(3e9f)}, 2147483648.0f, 0},
        {Slot::math_mod, {N(7), N(0)}, 0, 0},
        {Slot::math_mod, {N(7), N(0.0000005f)}, 0, 0},
        {Slot::math_mod, {N(-7), N(3)}, -1, 0},
        {Slot::math_mod, {N(7.5f), N(-2)}, 1.5f, 0},
        {Slot::math_pow, {N(2), N(10)}, 1024, 0},
        {Slot::math_sqrt, {N(16)}, 4, 0},
        {Slot::math_log, {N(-1)}, -kInf, 0},
        {Slot::math_log, {N(1)}, 0, 0},
        {Slot::math_log10, {N(1000)}, 3, 0},
        {Slot::math_log10, {N(-5)}, -kInf, 0},
        {Slot::math_sin, {N(30)}, 0.5f, 1e-6f},
        {Slot::math_sin, {N(-90)}, -1, 1e-6f},
        {Slot::math_cos, {N(60)}, 0.5f, 1e-6f},
        {Slot::math_tan, {N(45)}, 1, 1e-6f},
        {Slot::math_asin, {N(1)}, 90, 1e-4f},
        {Slot::math_acos, {N(0)}, 90, 1e-4f},
        {Slot::math_atan, {N(1)}, 45, 1e-4f},
        {Slot::math_atan2, {N(1), N(0)}, 90, 1e-4f},
        {Slot::math_atan2, {N(0), N(-1)}, 180, 1e-4f},
        {Slot::math_atan2, {N(-1), N(-1)}, -135, 1e-4f},
        {Slot::math_interpolate, {N(0), N(10), N(1.5f)}, 10, 0},
        {Slot::math_interpolate, {N(0), N(10), N(-1)}, 0, 0},
        {Slot::math_interpolate, {N(0), N(10), N(0.25f)}, 2.5f, 0},
        // Curves on control values that are not on a line.
        {Slot::math_evaluateBezier, {N(0), N(2), N(1), N(5), N(0.5f)}, 1.75f, 1e-6f},
        {Slot::math_evaluateBezier, {N(0), N(2), N(1), N(5), N(0)}, 0, 1e-6f},
        {Slot::math_evaluateBezier, {N(0), N(2), N(1), N(5), N(2)}, 5, 1e-5f},
        {Slot::math_evaluateBSpline, {N(0), N(2), N(1), N(5), N(0.5f)}, 74.0f / 48.0f, 1e-6f},
        {Slot::math_evaluateBSpline, {N(0), N(2), N(1), N(5), N(0)}, 1.5f, 1e-6f},
        {Slot::math_evaluateBSpline, {N(0), N(2), N(1), N(5), N(1)}, 11.0f / 6.0f, 1e-6f},
        {Slot::math_evaluateCatmullRom, {N(0), N(2), N(1), N(5), N(0.5f)}, 1.375f, 1e-6f},
        {Slot::math_evaluateCatmullRom, {N(0), N(2), N(1), N(5), N(0)}, 2, 0},
        {Slot::math_evaluateCatmullRom, {N(0), N(2), N(1), N(5), N(-3)}, 2, 0},
        {Slot::math_evaluateCatmullRom, {N(0), N(2), N(1), N(5), N(1)}, 1, 1e-6f},
        {Slot::math_vectorDotProduct, {N(1), N(2), N(3), N(4), N(5), N(6)}, 32, 0},
        {Slot::math_vectorLength, {N(3), N(4), N(0)}, 5, 0},
    };
    Run(
        [&]
        {
            for (const OneCase& o : aCases)
            {
                const float f = NumberOf(Call1(o.iSlot, o.aIn));
                // Equality is also what the infinite results need, since the difference of two
                // equal infinities is NaN and not 0.
                if (o.fTolerance > 0)
                    EXPECT_NEAR(o.fExpected, f, o.fTolerance) << "slot " << o.iSlot;
                else
                    EXPECT_EQ(o.fExpected, f) << "slot " << o.iSlot << " first argument "
                                              << NumberOf(o.aIn[0]);
            }
            // Kept out of the table because NaN equals nothing, so neither comparison above could
            // accept it.
            EXPECT_TRUE(std::isnan(NumberOf(Call1(Slot::math_sqrt, {N(-1)}))));
        });
}

// One call with three results. When bHit is false the slot must return nils, and x, y and z are
// only fillers that are not compared.
struct VectorCase
{
    uint32_t iSlot;
    std::vector<ScriptValue> aIn;
    bool bHit;
    float x, y, z;
};

TEST_F(MathBindings, VectorsAndRaysGiveThreeValuesOrThreeNils)
{
    // Lets a row be written as plain numbers; each becomes one script argument, in the order
    // given.
    auto V = [](std::initializer_list<float> a)
    {
        std::vector<ScriptValue> v;
        for (float f : a) v.push_back(N(f));
        return v;
    };
    // Ray rows hold origin, direction and length, then the shape. From z = -10 a length of 5 stops
    // at -5, short of the sphere's near side at -1. A plane is a normal and an offset: 0, 0, 2, -4
    // normalises to z = 2, and a zero normal misses. An origin inside a sphere or box is itself
    // the hit. Reflection does not normalise: with normal (0, 2, 0) the dot product is -2, so y =
    // -1 + 2 * 2 * 2 = 7. Vector interpolation, unlike the scalar one, runs on past 1.
    const std::vector<VectorCase> aCases = {
        {Slot::math_vectorAdd, V({1, 2, 3, 4, 5, 6}), true, 5, 7, 9},
        {Slot::math_vectorSubtract, V({1, 2, 3, 4, 5, 6}), true, -3, -3, -3},
        {Slot::math_vectorScale, V({1, 2, 3, 2}), true, 2, 4, 6},
        {Slot::math_vectorCrossProduct, V({1, 0, 0, 0, 1, 0}), true, 0, 0, 1},
        {Slot::math_vectorCrossProduct, V({0, 1, 0, 1, 0, 0}), true, 0, 0, -1},
        {Slot::math_vectorReflect, V({1, -1, 0, 0, 1, 0}), true, 1, 1, 0},
        {Slot::math_vectorReflect, V({1, -1, 0, 0, 2, 0}), true, 1, 7, 0},
        {Slot::math_vectorInterpolate, V({0, 0, 0, 10, 20, 30, 1.5f}), true, 15, 30, 45},
        {Slot::math_vectorNormalize, V({0, 0, 0}), true, 0, 0, 0},
        {Slot::math_vectorNormalize, V({3, 0, 4}), true, 0.6f, 0, 0.8f},
        {Slot::math_vectorSetLength, V({0, 3, 4, 10}), true, 0, 6, 8},
        {Slot::math_vectorSetLength, V({0, 0, 0, 10}), true, 0, 0, 0},
        // Spheres: the near side, too short, the origin inside, behind.
        {Slot::math_computeRaySphereIntersection, V({0, 0, -10, 0, 0, 1, 20, 0, 0, 0, 1}), true, 0, 0, -1},
        {Slot::math_computeRaySphereIntersection, V({0, 0, -10, 0, 0, 1, 5, 0, 0, 0, 1}), false, 0, 0, 0},
        {Slot::math_computeRaySphereIntersection, V({0, 0, 0.5f, 0, 0, 1, 5, 0, 0, 0, 1}), true, 0, 0, 0.5f},
        {Slot::math_computeRaySphereIntersection, V({0, 0, 10, 0, 0, 1, 20, 0, 0, 0, 1}), false, 0, 0, 0},
        {Slot::math_computeRaySphereIntersection, V({0, 5, -10, 0, 0, 1, 20, 0, 0, 0, 1}), false, 0, 0, 0},
        // A direction that is not of unit length stretches the segment.
        {Slot::math_computeRaySphereIntersection, V({0, 0, -10, 0, 0, 2, 10, 0, 0, 0, 1}), true, 0, 0, -1},
        // Planes: normalised first; parallel, behind and out of reach miss.
        {Slot::math_computeRayPlaneIntersection, V({0, 0, -10, 0, 0, 1, 20, 0, 0, 2, -4}), true, 0, 0, 2},
        {Slot::math_computeRayPlaneIntersection, V({0, 0, -10, 0, 0, 1, 20, 0, 0, 1, -2}), true, 0, 0, 2},
        {Slot::math_computeRayPlaneIntersection, V({0, 0, 10, 0, 0, -1, 20, 0, 0, 1, -2}), true, 0, 0, 2},
        {Slot::math_computeRayPlaneIntersection, V({0, 0, -10, 0, 0, 1, 11, 0, 0, 1, -2}), false, 0, 0, 0},
        {Slot::math_computeRayPlaneIntersection, V({0, 0, 5, 0, 0, 1, 20, 0, 0, 1, -2}), false, 0, 0, 0},
        {Slot::math_computeRayPlaneIntersection, V({0, 0, -10, 1, 0, 0, 20, 0, 0, 1, -2}), false, 0, 0, 0},
        {Slot::math_computeRayPlaneIntersection, V({0, 0, -10, 0, 0, 1, 20, 0, 0, 0, -2}), false, 0, 0, 0},
        // Boxes: either corner order, the origin inside, too short.
        {Slot::math_computeRayAABoxIntersection, V({0, 0, -10, 0, 0, 1, 20, -1, -1, -1, 1, 1, 1}), true, 0, 0, -1},
        {Slot::math_computeRayAABoxIntersection, V({0, 0, -10, 0, 0, 1, 20, 1, 1, 1, -1, -1, -1}), true, 0, 0, -1},
        {Slot::math_computeRayAABoxIntersection, V({0.5f, 0, 0, 0, 0, 1, 20, -1, -1, -1, 1, 1, 1}), true, 0.5f, 0,
         0},
        {Slot::math_computeRayAABoxIntersection, V({0, 0, -10, 0, 0, 1, 5, -1, -1, -1, 1, 1, 1}), false, 0, 0, 0},
        {Slot::math_computeRayAABoxIntersection, V({0, 3, -10, 0, 0, 1, 20, -1, -1, -1, 1, 1, 1}), false, 0, 0, 0},
    };
    Run(
        [&]
        {
            for (const VectorCase& o : aCases)
            {
                const std::vector<ScriptValue> r = Call(o.iSlot, o.aIn, 3);
                if (!o.bHit)
                {
                    // A miss is told by nils, so a script can tell it from a hit at the point 0,
                    // 0, 0.
                    EXPECT_TRUE(r[0].IsNil() && r[1].IsNil() && r[2].IsNil()) << "slot " << o.iSlot;
                    continue;
                }
                EXPECT_NEAR(o.x, NumberOf(r[0]), 1e-5f) << "slot " << o.iSlot;
                EXPECT_NEAR(o.y, NumberOf(r[1]), 1e-5f) << "slot " << o.iSlot;
                EXPECT_NEAR(o.z, NumberOf(r[2]), 1e-5f) << "slot " << o.iSlot;
            }
        });
}

} // namespace
} // namespace QelTest
