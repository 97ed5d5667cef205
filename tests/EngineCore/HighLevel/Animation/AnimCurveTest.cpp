// Animation curves: key search and evaluation (interpolated, constant,
// baked), rotation interpolation, optimisation, old-version sections and
// keys added and set by frame.
#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"

#include <cmath>
#include <limits>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// Placed in the outputs before an evaluation. No case expects it as a real result, so finding it
// afterwards proves that a failed evaluation wrote nothing.
const float kUntouched = 999.0f;
// Expected in lo when no key lies at or before the time, and in hi when none lies after it.
const uint32 kNo = AnimCurve::kNoKey;

typedef AnimKernelTest AnimCurveTest;

// The AddKey overload is fixed at compile time while the tables choose the kind at run time, so
// this switch joins the two. The curve's key type must be set beforehand, and k must hold at least
// 3, 4 or 1 values, as the indices are not checked.
bool AddKeyOfType(AnimCurve& c, const AnimKey& k)
{
    const std::vector<float>& v = k.aValues;
    switch (c.GetKeyType())
    {
    case AnimCurve::kKeyTypeVector3:
        return c.AddKey(k.iFrame, Vector3(v[0], v[1], v[2]));
    case AnimCurve::kKeyTypeQuaternion:
        return c.AddKey(k.iFrame, Quaternion(v[0], v[1], v[2], v[3]));
    case AnimCurve::kKeyTypeFloat:
        return c.AddKey(k.iFrame, v[0]);
    // A key type without an overload here adds nothing, and the caller's ASSERT then stops the
    // test.
    default:
        return false;
    }
}

// The value at t in a, which stays as it was when there is none.
bool EvaluateOfType(const AnimCurve& c, float t, bool bConstantPath, float* a)
{
    switch (c.GetKeyType())
    {
    case AnimCurve::kKeyTypeVector3:
    {
        // Seeded from the array, so the copy back below returns the caller's own numbers when the
        // evaluation finds no value.
        Vector3 v(a[0], a[1], a[2]);
        const bool b = bConstantPath ? c.Evaluate(t, v) : c.EvaluateInternal(t, v);
        a[0] = v.x, a[1] = v.y, a[2] = v.z;
        return b;
    }
    case AnimCurve::kKeyTypeQuaternion:
    {
        Quaternion q(a[0], a[1], a[2], a[3]);
        const bool b = bConstantPath ? c.Evaluate(t, q) : c.EvaluateInternal(t, q);
        a[0] = q.x, a[1] = q.y, a[2] = q.z, a[3] = q.w;
        return b;
    }
    case AnimCurve::kKeyTypeFloat:
        // bConstantPath has no effect on float curves: they go through EvaluateInternal either
        // way, which writes straight into a[0].
        return c.EvaluateInternal(t, a[0]);
    default:
        return false;
    }
}

std::vector<float> Vec(float x, float y, float z)
{
    return {x, y, z};
}

} // namespace

// Runs one table through the same steps: build or load a curve, prepare it, then check the key
// count, the constant flag, the interval search and the value. Search and value are checked
// separately because they can differ: on a baked curve NaN is searched to the last key but
// evaluates to the first.
TEST_F(AnimCurveTest, CasesOfSearchEvaluationAndKeys)
{
    enum Prep
    {
        kAsBuilt,
        kBaked,     // the keys are one per frame: marked baked over them
        kOptimised, // Optimize after building
    };
    // Sines and cosines of half angles, as quaternions store them: 0.5235988 is 30 degrees, so
    // this pair is a turn of 60.
    const float s30 = std::sin(0.5235988f), c30 = std::cos(0.5235988f);
    const float fRoot = std::sqrt(0.5f);
    // 0.0017453293 radians is 0.1 degree, half of the 0.2 degree turn in the table.
    const float s01 = std::sin(0.0017453293f), c01 = std::cos(0.0017453293f);
    // 1.5620697 radians is 89.5 degrees, half of the 179 degree turn.
    const float s179 = std::sin(1.5620697f), c179 = std::cos(1.5620697f);
    // The x of a key equals its frame, so the value read back names the frame that was used. There
    // is no gap from 5 to 10, which the baked cases need because baked keys are reached by frame
    // minus first frame: 7.9 becomes frame 7, position 2.
    const std::vector<AnimKey> aDense = {{5, Vec(5, 0, 0)}, {6, Vec(6, 0, 0)}, {7, Vec(7, 0, 0)},
                                         {8, Vec(8, 0, 0)}, {9, Vec(9, 0, 0)}, {10, Vec(10, 0, 0)}};
    const std::vector<AnimKey> aTwo = {{10, Vec(1, 2, 3)}, {20, Vec(3, 4, 5)}};
    AnimCurveRecord oEqualFrames;
    // AddKey refuses a second key on a frame, so this curve can be had through a loaded section
    // but not by adding keys.
    oEqualFrames.aKeys = {{0, Vec(0, 0, 0)}, {5, Vec(1, 1, 1)}, {5, Vec(2, 2, 2)}, {9, Vec(6, 6, 6)}};
    // Version 3: uint16 frames, so 14 bytes a key and 42 for three.
    AnimCurveRecord oVersion3;
    // 42 bytes is no multiple of the 16 that a key takes with a 32-bit frame, so a reader that
    // used the newer key size for version 3 would show up here.
    oVersion3.aKeys = {{0, Vec(1, 0, 0)}, {4, Vec(2, 0, 0)}, {8, Vec(3, 0, 0)}};

    struct Case
    {
        const char* pWhat;
        uint8 iType;
        std::vector<AnimKey> aKeys; // added in this order
        // When this is given, aKeys stays unused and iType is compared with the loaded type
        // instead of being set.
        std::string sSection;       // loaded instead, when given
        uint8 iVersion;
        Prep ePrep;
        float t;
        bool bConstantPath;
        // Expected results of FindKeyInterval, as key positions and not as frames.
        uint32 lo, hi;
        bool bFound;
        std::vector<float> aExpected;
        // Zero demands exact equality, used where a key's value must come back without any
        // arithmetic on it.
        float fTolerance;
        uint32 iKeyCount;
        bool bConstant;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Interpolated values follow from the fraction between two keys. Frame 12.5 between 10 and 20
    // is 0.25, so x is 1 + 0.25 * 2 = 1.5. Frame 4 between 0 and 5 gives 0.8, and frame 6 between
    // 4 and 8 gives 2.5. For the small rotation a quarter of 0.2 degrees is 0.05, whose half angle
    // is 0.0004363323 radians; for 179 degrees it is 44.75, with half angle 0.3905174.
    const Case aCases[] = {
        {"empty",
         1,
         {},
         "",
         0,
         kAsBuilt,
         3.0f,
         false,
         kNo,
         kNo,
         false,
         {kUntouched, kUntouched, kUntouched},
         0,
         0,
         false},
        {"before the first key", 1, aTwo, "", 0, kAsBuilt, 4.0f, false, kNo, 0, true, Vec(1, 2, 3), 0, 2,
         false},
        {"on the last key", 1, aTwo, "", 0, kAsBuilt, 20.0f, false, 1, kNo, true, Vec(3, 4, 5), 0, 2, false},
        {"after the last key", 1, aTwo, "", 0, kAsBuilt, 25.0f, false, 1, kNo, true, Vec(3, 4, 5), 0, 2,
         false},
        // Neither before nor between the keys: no key past the last is read.
        {"NaN", 1, aTwo, "", 0, kAsBuilt, nan, false, 1, kNo, true, Vec(3, 4, 5), 0, 2, false},
        {"between keys", 1, aTwo, "", 0, kAsBuilt, 12.5f, false, 0, 1, true, Vec(1.5f, 2.5f, 3.5f), 1e-6f, 2,
         false},
        {"on an inner key",
         1,
         {{0, Vec(0, 0, 0)}, {10, Vec(1, 1, 1)}, {20, Vec(5, 5, 5)}},
         "",
         0,
         kAsBuilt,
         10.0f,
         false,
         1,
         2,
         true,
         Vec(1, 1, 1),
         0,
         3,
         false},
        {"sparse keys added out of order",
         1,
         {{30, Vec(3, 0, 0)}, {10, Vec(1, 0, 0)}, {20, Vec(2, 0, 0)}},
         "",
         0,
         kAsBuilt,
         15.0f,
         false,
         0,
         1,
         true,
         Vec(1.5f, 0, 0),
         1e-6f,
         3,
         false},
        // Two keys on frame 5: the search lands on the later of the two.
        {"equal frames, on them",
         1,
         {},
         AnimCurveSection(5, oEqualFrames),
         5,
         kAsBuilt,
         5.0f,
         false,
         2,
         3,
         true,
         Vec(2, 2, 2),
         0,
         4,
         false},
        {"equal frames, before them",
         1,
         {},
         AnimCurveSection(5, oEqualFrames),
         5,
         kAsBuilt,
         4.0f,
         false,
         0,
         1,
         true,
         Vec(0.8f, 0.8f, 0.8f),
         1e-6f,
         4,
         false},
        {"one key: constant everywhere",
         1,
         {{7, Vec(1, 2, 3)}},
         "",
         0,
         kAsBuilt,
         -100.0f,
         true,
         kNo,
         0,
         true,
         Vec(1, 2, 3),
         0,
         1,
         true},
        {"two equal keys: constant outside them",
         1,
         {{0, Vec(4, 4, 4)}, {10, Vec(4, 4, 4)}},
         "",
         0,
         kAsBuilt,
         50.0f,
         true,
         1,
         kNo,
         true,
         Vec(4, 4, 4),
         0,
         2,
         true},
        {"baked at 7.9 reads frame 7", 1, aDense, "", 0, kBaked, 7.9f, false, 2, 3, true, Vec(7, 0, 0), 0, 6,
         false},
        {"baked at -3 reads the first frame", 1, aDense, "", 0, kBaked, -3.0f, false, kNo, 0, true,
         Vec(5, 0, 0), 0, 6, false},
        {"baked past the last frame", 1, aDense, "", 0, kBaked, 12.0f, false, 5, kNo, true, Vec(10, 0, 0), 0,
         6, false},
        {"baked at NaN", 1, aDense, "", 0, kBaked, nan, false, 5, kNo, true, Vec(5, 0, 0), 0, 6, false},
        {"baked beyond 2^32", 1, aDense, "", 0, kBaked, 1e10f, false, 5, kNo, true, Vec(10, 0, 0), 0, 6,
         false},
        // q and -q: one rotation to the interpolator, unequal keys.
        {"q against -q",
         2,
         {{0, {s30, 0, 0, c30}}, {10, {-s30, 0, 0, -c30}}},
         "",
         0,
         kAsBuilt,
         5.0f,
         false,
         0,
         1,
         true,
         {s30, 0, 0, c30},
         1e-6f,
         2,
         false},
        {"half-way from identity to 90 degrees about Y",
         2,
         {{0, {0, 0, 0, 1}}, {10, {0, fRoot, 0, fRoot}}},
         "",
         0,
         kAsBuilt,
         5.0f,
         false,
         0,
         1,
         true,
         {0, 0.38268343f, 0, 0.92387953f},
         1e-6f,
         2,
         false},
        // Near the ends of the slerp's range: 0.2 degrees apart, and 179.
        {"a fifth of a degree about X, a quarter of the way",
         2,
         {{0, {0, 0, 0, 1}}, {4, {s01, 0, 0, c01}}},
         "",
         0,
         kAsBuilt,
         1.0f,
         false,
         0,
         1,
         true,
         {std::sin(0.0004363323f), 0, 0, std::cos(0.0004363323f)},
         1e-6f,
         2,
         false},
        {"179 degrees about Z, a quarter of the way",
         2,
         {{0, {0, 0, 0, 1}}, {4, {0, 0, s179, c179}}},
         "",
         0,
         kAsBuilt,
         1.0f,
         false,
         0,
         1,
         true,
         {0, 0, std::sin(0.3905174f), std::cos(0.3905174f)},
         1e-6f,
         2,
         false},
        {"three equal keys optimised",
         1,
         {{0, Vec(2, 2, 2)}, {5, Vec(2, 2, 2)}, {10, Vec(2, 2, 2)}},
         "",
         0,
         kOptimised,
         5.0f,
         true,
         0,
         1,
         true,
         Vec(2, 2, 2),
         0,
         2,
         true},
        {"two unequal keys optimised", 1, aTwo, "", 0, kOptimised, 15.0f, false, 0, 1, true, Vec(2, 3, 4),
         1e-6f, 2, false},
        {"version-3 curve of 42 key bytes",
         1,
         {},
         AnimCurveSection(3, oVersion3),
         3,
         kAsBuilt,
         6.0f,
         false,
         1,
         2,
         true,
         Vec(2.5f, 0, 0),
         1e-6f,
         3,
         false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        AnimCurve oCurve;
        if (!c.sSection.empty())
        {
            ASSERT_TRUE(LoadSection(oCurve, c.iVersion, c.sSection)) << oLog.Problems();
            EXPECT_EQ(c.iType, oCurve.GetKeyType());
            // In memory a key takes a 4-byte frame plus 4 bytes a float, 16 for a Vector3,
            // whatever the file version. Version 3 frames are therefore widened from 2 bytes while
            // loading.
            EXPECT_EQ(4u + 4u * AnimFloatCount(c.iType), oCurve.GetKeySize());
        }
        else
        {
            // Has to come before the keys, because AddKeyOfType picks the overload from the
            // curve's type.
            oCurve.SetKeyType(c.iType);
            for (const AnimKey& k : c.aKeys) ASSERT_TRUE(AddKeyOfType(oCurve, k)) << k.iFrame;
        }
        // Takes the range from the ends of the list, so a baked case must list its keys in
        // ascending order with no frame left out.
        if (c.ePrep == kBaked) oCurve.SetBakedFrameRange(c.aKeys.front().iFrame, c.aKeys.back().iFrame);
        if (c.ePrep == kOptimised)
        {
            // True is expected even when no key can go: two unequal keys stay two, while three
            // equal ones shrink to two.
            EXPECT_TRUE(oCurve.Optimize());
        }
        EXPECT_EQ(c.iKeyCount, oCurve.GetKeyCount());
        EXPECT_EQ(c.bConstant, oCurve.IsConstant());

        // The longest key list here has six keys, so 7 is no valid position, and a result the
        // search left unwritten would not match one. For an empty curve the search returns false
        // but still has to write kNo to both.
        uint32 lo = 7, hi = 7;
        EXPECT_EQ(c.iKeyCount > 0, oCurve.FindKeyInterval(c.t, lo, hi));
        EXPECT_EQ(c.lo, lo);
        EXPECT_EQ(c.hi, hi);

        // Four floats hold the widest kind, a quaternion; narrower kinds use the front of the
        // array.
        float a[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(c.bFound, EvaluateOfType(oCurve, c.t, c.bConstantPath, a));
        for (size_t i = 0; i < c.aExpected.size(); i++) EXPECT_NEAR(c.aExpected[i], a[i], c.fTolerance) << i;
    }
}

// Keys go in out of order and are read back by position, which shows that the curve keeps them
// sorted by frame.
TEST_F(AnimCurveTest, KeysAreFoundByTheirFrame)
{
    AnimCurve c;
    c.SetKeyType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(c.AddKey(30, Vector3(3, 0, 0)));
    ASSERT_TRUE(c.AddKey(10, Vector3(1, 0, 0)));
    ASSERT_TRUE(c.AddKey(20, Vector3(2, 0, 0)));
    EXPECT_FALSE(c.AddKey(20, Vector3(9, 9, 9))) << "a key on a present frame";
    EXPECT_FALSE(c.AddKey(40, 1.0f)) << "another value kind";
    // SetKey adds a key on an absent frame, so a wrong value kind has to be refused first. The
    // count of 4 below would reveal a key slipped in by one of these refused calls.
    EXPECT_FALSE(c.SetKey(40, Quaternion()));

    // Frame 1 is the position of the key of frame 20: only frame 20 is its.
    EXPECT_TRUE(c.SetKey(20, Vector3(5, 0, 0)));
    // No key sits on frame 1 yet, so this inserts one at the front and the count goes from 3 to 4.
    EXPECT_TRUE(c.SetKey(1, Vector3(7, 0, 0)));
    const uint32 aFrames[] = {1, 10, 20, 30};
    const float aX[] = {7, 1, 5, 3};
    ASSERT_EQ(4u, c.GetKeyCount());
    for (uint32 i = 0; i < 4; i++)
    {
        Vector3 v;
        EXPECT_EQ(aFrames[i], c.GetKeyFrameAt(i));
        EXPECT_TRUE(c.GetKeyValueAt(i, v));
        EXPECT_EQ(aX[i], v.x) << i;
    }

    // Frames beyond float precision keep their order and identity.
    AnimCurve oFar;
    oFar.SetKeyType(AnimCurve::kKeyTypeFloat);
    // 16777216 is 2^24, where floats stop holding every integer: 16777217 rounds back to 16777216.
    // Comparing frames as floats would take these two for the same key.
    for (uint32 f : {16777218u, 16777216u, 16777217u}) ASSERT_TRUE(oFar.AddKey(f, (float)(f - 16777216u)));
    EXPECT_FALSE(oFar.AddKey(16777217u, 0.0f));
    for (uint32 i = 0; i < 3; i++) EXPECT_EQ(16777216u + i, oFar.GetKeyFrameAt(i));

    // Rotations are stored normalised; removing keys keeps the constant flag true.
    AnimCurve r;
    r.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    // Length 2 is stored as (0, 0, 0, 1), and the next key (0, 3, 0, 0) as (0, 1, 0, 0), hence the
    // y of 1 below.
    ASSERT_TRUE(r.AddKey(0, Quaternion(0, 0, 0, 2)));
    ASSERT_TRUE(r.AddKey(5, Quaternion(0, 3, 0, 0)));
    Quaternion q;
    ASSERT_TRUE(r.GetKeyValueAt(1, q));
    EXPECT_FLOAT_EQ(1.0f, q.y);
    EXPECT_FALSE(r.IsConstant());
    r.RemoveKeyAt(1);
    // One remaining key makes the curve constant; with none left there is no value to hold and the
    // flag is false again.
    EXPECT_TRUE(r.IsConstant());
    r.RemoveKeyAt(0);
    EXPECT_FALSE(r.IsConstant());
}

// The value kind has to be checked before any key is read, on the constant path as well as the
// general one, and a refusal must leave the output untouched.
TEST_F(AnimCurveTest, OtherValueKindsAnswerNothing)
{
    // A float curve read as a Vector3 or a rotation would read past its keys.
    AnimCurve c;
    c.SetKeyType(AnimCurve::kKeyTypeFloat);
    ASSERT_TRUE(c.AddKey(0, 1.0f));
    Vector3 v(kUntouched, 0, 0);
    Quaternion q(kUntouched, 0, 0, 0);
    EXPECT_FALSE(c.EvaluateInternal(0.0f, v));
    EXPECT_FALSE(c.Evaluate(0.0f, v));
    EXPECT_FALSE(c.Evaluate(0.0f, q));
    EXPECT_EQ(kUntouched, v.x);
    EXPECT_EQ(kUntouched, q.x);
}

TEST_F(AnimCurveTest, ScalingAndContinuousRotations)
{
    AnimCurve t;
    t.SetKeyType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(t.AddKey(0, Vector3(1, -2, 3)));
    EXPECT_TRUE(t.Scale(2.0f));
    Vector3 v;
    ASSERT_TRUE(t.GetKeyValueAt(0, v));
    EXPECT_EQ(2.0f, v.x);
    EXPECT_EQ(-4.0f, v.y);
    EXPECT_EQ(6.0f, v.z);

    // Rotations: Scale refuses and changes nothing. A yaw stepping from 170
    // to -170 degrees is rewritten as 190.
    AnimCurve r;
    r.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    const float d = 3.1415927f / 180.0f;
    for (uint32 i = 0; i < 3; i++)
    {
        Quaternion q;
        // The step from 170 to -170 is 20 degrees the short way round, but the half angles of 85
        // and -85 put the two quaternions on opposite sides: their dot product is cos 170 degrees,
        // about -0.985.
        q.SetAngles(0.0f, (i == 0 ? 150.0f : i == 1 ? 170.0f : -170.0f) * d, 0.0f);
        ASSERT_TRUE(r.AddKey(i * 10, q));
    }
    Quaternion oBefore;
    // Kept for two checks: Scale must leave the key equal to it, and MakeRotationsContinuous must
    // turn it into its negative.
    ASSERT_TRUE(r.GetKeyValueAt(2, oBefore));
    EXPECT_FALSE(r.Scale(2.0f));
    Quaternion oAfter;
    ASSERT_TRUE(r.GetKeyValueAt(2, oAfter));
    EXPECT_EQ(oBefore, oAfter);

    EXPECT_TRUE(r.MakeRotationsContinuous());
    ASSERT_TRUE(r.GetKeyValueAt(2, oAfter));
    // The same rotation, now on the side of its neighbour: -q.
    EXPECT_NEAR(-1.0f, oAfter.Dot(oBefore), 1e-5f);
}
