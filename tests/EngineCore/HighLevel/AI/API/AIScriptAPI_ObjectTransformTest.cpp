// The object package's transform bindings through their slots: rotations of
// the three forms in the three spaces under a turned and scaled parent
// against rotations worked out here with textbook matrices, the round trip
// of Euler angles, translations, interpolated moves, aiming, turning about
// a pivot, the six conversions, the transform options and the failure
// results. Also the bounds a zero or not-a-number scale leaves.
#include "EngineCore/HighLevel/AI/API/ScriptBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include <array>
#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

//------------------------------------------------------------------------------
// Rotations worked out by hand: textbook right-handed matrices in double
// precision (columns are the images of the axes, angles counter-clockwise).
// An engine rotation's matrix is the one whose columns are the object's
// axes.
//------------------------------------------------------------------------------
struct Mat3
{
    // The row index comes first, so m[0][2] is the x part of where the Z axis goes. About fills
    // whole rows in its braces and Column walks down the first index; swapping the indices in one
    // of them alone would turn each rotation into its inverse.
    double m[3][3]; // m[row][column]

    // With an angle of 0 the cosine is 1 and both the sine and t are 0, so only the ones on the
    // diagonal remain. The axis does not affect the result, but it must not be zero, because About
    // divides by its length.
    static Mat3 Identity() { return About(Vector3(1, 0, 0), 0.0); }
    // Rodrigues: the turn by the angle (degrees) about the axis.
    static Mat3 About(Vector3 oAxis, double fDegrees)
    {
        // The axis may have any length but zero: (1, 2, -2) has length 3 and becomes (1/3, 2/3,
        // -2/3). A zero axis would divide 0 by 0 and fill the matrix with values that are not
        // numbers.
        const double l =
            std::sqrt((double)oAxis.x * oAxis.x + (double)oAxis.y * oAxis.y + (double)oAxis.z * oAxis.z);
        const double x = oAxis.x / l, y = oAxis.y / l, z = oAxis.z / l;
        // For Y and 90 degrees, c = 0, s = 1 and t = 1, which gives the rows (0, 0, 1), (0, 1, 0)
        // and (-1, 0, 0). Read by columns, X goes to (0, 0, -1) and Z to (1, 0, 0), the same
        // quarter turn that the axis getters are checked against further down.
        const double a = fDegrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), t = 1.0 - c;
        return Mat3{{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                     {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                     {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
    }
    // The single-axis turns are the pieces from which the expected rotations are multiplied
    // together. A negative angle gives the inverse turn, which is how the yaw, pitch and roll form
    // is written below.
    static Mat3 X(double a) { return About(Vector3(1, 0, 0), a); }
    static Mat3 Y(double a) { return About(Vector3(0, 1, 0), a); }
    static Mat3 Z(double a) { return About(Vector3(0, 0, 1), a); }

    // The right-hand factor acts first on a vector: (A * B) * v equals A * (B * v). The order
    // therefore matters in each expected product, and the parent's turn has to stand on the left
    // of the child's.
    Mat3 operator*(const Mat3& b) const
    {
        // The braces set all nine terms to zero, which the += in the inner loop relies on.
        Mat3 r{};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                for (int k = 0; k < 3; k++) r.m[i][j] += m[i][k] * b.m[k][j];
        return r;
    }
    // For a rotation the transpose is also the inverse, so P.T() * P is the identity. The expected
    // values use this to take the parent's turn out of a global rotation without a general matrix
    // inverse. It would not hold for a matrix that also carried a scale.
    Mat3 T() const
    {
        Mat3 r{};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) r.m[i][j] = m[j][i];
        return r;
    }
    // The sums are formed in double precision and narrowed to float only at the end, so the
    // expected vectors carry little rounding of their own against the tight tolerances.
    Vector3 operator*(const Vector3& v) const
    {
        return Vector3((float)(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z),
                       (float)(m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z),
                       (float)(m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z));
    }
    // Column j is the image of axis j, so it can be compared directly with what the matching axis
    // getter returns.
    Vector3 Column(int j) const { return Vector3((float)m[0][j], (float)m[1][j], (float)m[2][j]); }
};

// The quaternion of the engine whose axes are the matrix's columns. The
// engine's matrix of a quaternion is the transpose of the textbook one, so
// this is the textbook quaternion of the transpose.
Quaternion QuaternionOf(const Mat3& e)
{
    // Mat3::Y(90) shows the effect of the transpose: w = 0.7071 and y = (-1 - 1) / (4 * 0.7071) =
    // -0.7071, where the untransposed matrix would give +0.7071. Without this step the expected
    // rotations would turn the opposite way.
    const Mat3 t = e.T();
    // The trace of a rotation by an angle a is 1 + 2 cos a, so this is |cos(a / 2)|. Near a half
    // turn the sum is close to 0 and rounding can push it just below; the max keeps the square
    // root from giving a value that is not a number.
    const double w = std::sqrt(std::max(0.0, 1.0 + t.m[0][0] + t.m[1][1] + t.m[2][2])) / 2.0;
    // The other three parts are divided by 4w, so a tiny w would magnify the rounding in the
    // differences above it. Below the limit the branch for half turns is used, which divides by a
    // larger number.
    if (w > 1e-3)
        return Quaternion((float)((t.m[2][1] - t.m[1][2]) / (4 * w)),
                          (float)((t.m[0][2] - t.m[2][0]) / (4 * w)),
                          (float)((t.m[1][0] - t.m[0][1]) / (4 * w)), (float)w);
    // A half turn: the largest diagonal term leads.
    int i = 0;
    // For a half turn about a unit axis u the diagonal terms are 2u² - 1, so the largest one
    // belongs to the largest part of the axis. That part is at least 1/√3, which keeps the divisor
    // s well away from zero.
    if (t.m[1][1] > t.m[i][i]) i = 1;
    if (t.m[2][2] > t.m[i][i]) i = 2;
    // The other two indices follow in cyclic order: i = 1 gives j = 2 and k = 0. The cyclic order
    // gives the difference in q[3] its right sign; with j and k exchanged, w would come out
    // negated against the other three parts.
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // s is four times the size of the leading part. For Mat3::X(180) the diagonal is (1, -1, -1),
    // so s = 2 * sqrt(4) = 4, q[0] = 1 and the other parts are zero up to rounding.
    const double s = std::sqrt(1.0 + t.m[i][i] - t.m[j][j] - t.m[k][k]) * 2.0;
    double q[4];
    q[i] = s / 4;
    q[j] = (t.m[j][i] + t.m[i][j]) / s;
    q[k] = (t.m[k][i] + t.m[i][k]) / s;
    q[3] = (t.m[k][j] - t.m[j][k]) / s;
    return Quaternion((float)q[0], (float)q[1], (float)q[2], (float)q[3]);
}

// Compares two rotations part by part, so both quaternions must have unit length for the tolerance
// to mean the same for each pair. The text is added to a failure message to name the case.
void ExpectSameRotation(const Quaternion& e, const Quaternion& a, const std::string& sWhat)
{
    // q and -q are the same rotation.
    const float fDot = e.x * a.x + e.y * a.y + e.z * a.z + e.w * a.w;
    // A negative dot product means the two lie on opposite sides, so the actual one is negated
    // before comparing. (0, 0, 0, -1) against (0, 0, 0, 1) gives a dot of -1 and then matches
    // exactly, where a plain comparison would be off by 2.
    const float s = fDot < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(e.x, s * a.x, 2e-5f) << sWhat;
    EXPECT_NEAR(e.y, s * a.y, 2e-5f) << sWhat;
    EXPECT_NEAR(e.z, s * a.z, 2e-5f) << sWhat;
    EXPECT_NEAR(e.w, s * a.w, 2e-5f) << sWhat;
}

// Fixture with a parent and child pair that tests build on request. MakeFamily has to run before
// Stored or either pointer is used, since both start as null. Each call makes a new pair, so a
// test can call it again to return to the same starting pose.
class ObjectTransformTest : public ScriptBindingTest
{
protected:
    // A parent turned 30 degrees about Y, scaled (2, 3, 4) and moved, and its
    // child, turned 20 degrees about X in the parent's frame.
    void MakeFamily()
    {
        // The parent has different scales on its three axes and a turn about another axis than the
        // child's. A binding that mixed up the order of turns, or let the scale leak into a
        // rotation, would therefore give a visibly different result.
        pParent = New();
        pChild = New();
        Transform& p = pParent->GetTransform();
        p.SetTranslation(Vector3(5, -1, 2), Transform::kSpaceParent);
        p.SetRotation(QuaternionOf(kParentTurn), Transform::kSpaceParent);
        // The scale is written straight into its field, unlike the translation and rotation, which
        // go through setters. The flag is therefore set by hand and the transform invalidated
        // after the write. Keep the three lines together when changing the scale.
        p.oScale = Vector3(2, 3, 4);
        p.iFlags |= Transform::kFlagHasScale;
        p.Invalidate();
        // The child is attached before it is placed, so the turn and the position set next are
        // read in the parent's frame and not in the scene's.
        pChild->SetParent(pParent, false);
        pChild->GetTransform().SetRotation(QuaternionOf(kChildTurn), Transform::kSpaceParent);
        pChild->GetTransform().SetTranslation(Vector3(1, 1, 1), Transform::kSpaceParent);
    }
    // The child's rotation relative to its parent, which is the value the expected products
    // describe. Multiplying it by the parent's turn on the left gives the rotation in the scene.
    Quaternion Stored() const { return pChild->GetTransform().GetRotation(Transform::kSpaceParent); }

    // The tests build their expected values from these two turns as well, so changing an angle
    // moves both sides together. The exceptions are comments that spell out 20 degrees, and the
    // parent's position and scale, which the translation test repeats as numbers.
    const Mat3 kParentTurn = Mat3::Y(30);
    const Mat3 kChildTurn = Mat3::X(20);
    Object* pParent = nullptr;
    Object* pChild = nullptr;
};

} // namespace

//------------------------------------------------------------------------------
// Rotations
//------------------------------------------------------------------------------
TEST_F(ObjectTransformTest, EachFormTurnsAsWorkedOutInEachSpace)
{
    // What each form's inputs mean: Euler angles (x, y, z) turn by X, then Z,
    // then Y applied first; an axis and angle turn about the axis; yaw,
    // pitch and roll turn the other way, yaw (about Y) outermost.
    struct Form
    {
        // One way of describing a turn: the slots that set it and that add it, the inputs between
        // the handle and the space, and the same turn as a matrix. Axis and angle takes four
        // inputs and the other two forms take three.
        const char* pName;
        uint32 iSet, iRotate;
        std::vector<float> aInputs;
        Mat3 oTurn;
    };
    // The three turns have no simple relation to the parent's or child's turn, so a swapped
    // product cannot match by chance. In the last row the inputs 40, 10 and -25 become turns of
    // -40, -10 and +25 degrees, each with its sign reversed.
    const Form aForms[] = {
        {"Euler",
         Slot::object_setRotation,
         Slot::object_rotate,
         {10, 40, -25},
         Mat3::X(10) * Mat3::Z(-25) * Mat3::Y(40)},
        {"axis and angle",
         Slot::object_setRotationAxisAngle,
         Slot::object_rotateAxisAngle,
         {1, 2, -2, 50},
         Mat3::About(Vector3(1, 2, -2), 50)},
        {"yaw, pitch and roll",
         Slot::object_setRotationYPR,
         Slot::object_rotateYPR,
         {40, 10, -25},
         Mat3::Y(-40) * Mat3::X(-10) * Mat3::Z(25)},
    };
    // With P for the parent's turn and R0 for the child's first one, the child's rotation in the
    // scene is P * R0. All the expected values below are derived from this one relation.
    const Mat3 P = kParentTurn, R0 = kChildTurn;
    for (const Form& f : aForms)
    {
        const Mat3& F = f.oTurn;
        // For each space: the stored rotation after set and after rotate.
        const struct
        {
            // Setting in global space must make P * stored equal F, so stored is P.T() * F.
            // Rotating there must give F * P * R0 in the scene, hence P.T() * F * P * R0. In the
            // parent's space F replaces R0 or goes on its left. In local space F goes on the
            // right, and set and rotate agree. The number 7 behaves like local space here.
            float fSpace;
            Mat3 oSet, oRotate;
        } aSpaces[] = {
            {0, P.T() * F, P.T() * F * P * R0},
            {1, F, F * R0},
            {2, R0 * F, R0 * F},
            {7, R0 * F, R0 * F},
        };
        for (const auto& s : aSpaces)
        {
            for (bool bSet : {true, false})
            {
                const std::string sWhat = std::string(f.pName) + (bSet ? " set" : " rotate") + " in space " +
                                          std::to_string((int)s.fSpace);
                // Every combination starts from a new pair. Rotating builds on the present
                // rotation, so the result of the previous combination would otherwise become part
                // of this one.
                MakeFamily();
                Calls().Run(
                    [&]
                    {
                        // The bindings take the object's handle first, then the values of the
                        // form, then the space. The input count is taken from the vector because
                        // the forms differ in length.
                        std::vector<ScriptValue> aIn = {H(pChild)};
                        for (float v : f.aInputs) aIn.push_back(ScriptNumber(v));
                        aIn.push_back(ScriptNumber(s.fSpace));
                        // The call is expected to report 0 results; the output still gets room for
                        // one value.
                        std::vector<ScriptValue> aOut(1);
                        EXPECT_EQ(0, QelX::CallNativeAPISlot(bSet ? f.iSet : f.iRotate, (int)aIn.size(),
                                                             aIn.data(), aOut.data()));
                    });
                const Mat3 oStored = bSet ? s.oSet : s.oRotate;
                ExpectSameRotation(QuaternionOf(oStored), Stored(), sWhat);
                // The object's axes in the scene, through the getters.
                const Mat3 oGlobal = P * oStored;
                Calls().Run(
                    [&]
                    {
                        const uint32 aAxes[] = {Slot::object_getXAxis, Slot::object_getYAxis,
                                                Slot::object_getZAxis};
                        for (int j = 0; j < 3; j++)
                            ExpectVectorNear(oGlobal.Column(j),
                                             ToVector(Call(aAxes[j], {H(pChild), ScriptNumber(0)}, 3)), 2e-5f,
                                             sWhat + ", axis " + std::to_string(j));
                    });
            }
        }
    }
}

TEST_F(ObjectTransformTest, EulerAnglesReadBackAsSetAndTurnsToGoPartOfTheWay)
{
    MakeFamily();
    // In the X, Z, Y order the Z angle is the middle one, and it stays within 60 degrees here. At
    // 90 degrees the X and Y turns would share an axis and many pairs would describe one rotation,
    // so the angles could not be read back as set. The outer angles can go past 90, as 100 and
    // -170 do.
    const std::array<float, 3> aAngles[] = {{30, 0, 0}, {10, 20, 30}, {-45, 100, -60}, {0, -170, 5}};
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pChild);
            for (const auto& a : aAngles)
            {
                for (float fSpace : {0.0f, 1.0f})
                {
                    Call0(Slot::object_setRotation, {o, ScriptNumber(a[0]), ScriptNumber(a[1]),
                                                     ScriptNumber(a[2]), ScriptNumber(fSpace)});
                    ExpectVectorNear(Vector3(a[0], a[1], a[2]),
                                     ToVector(Call(Slot::object_getRotation, {o, ScriptNumber(fSpace)}, 3)),
                                     2e-3f, "angles read back in space " + std::to_string((int)fSpace));
                }
            }
            // The tolerance is zero although the child was turned to (0, -170, 5) just before:
            // seen from its own frame an object has no rotation, so the answer does not depend on
            // its pose.
            ExpectVectorNear(Vector3(0, 0, 0),
                             ToVector(Call(Slot::object_getRotation, {o, ScriptNumber(2)}, 3)), 0.0f,
                             "no rotation in local space");

            // From no turn toward a quarter turn: the factor is the share of the
            // way, clamped to 0..1.
            const struct
            {
                // Half of 90 degrees is 45, a quarter is 22.5, a factor of 3 stops at 90 and one
                // of -1 stays at 0. The yaw row ends at -45 because that form turns the other way.
                uint32 iSlot;
                std::vector<float> aTurn;
                float fFactor;
                Mat3 oExpected;
            } aCases[] = {
                {Slot::object_rotateTo, {0, 90, 0}, 0.5f, Mat3::Y(45)},
                {Slot::object_rotateTo, {0, 90, 0}, 3.0f, Mat3::Y(90)},
                {Slot::object_rotateTo, {0, 90, 0}, -1.0f, Mat3::Identity()},
                {Slot::object_rotateToYPR, {90, 0, 0}, 0.5f, Mat3::Y(-45)},
                {Slot::object_rotateToAxisAngle, {0, 0, 1, 90}, 0.25f, Mat3::Z(22.5)},
            };
            for (const auto& c : aCases)
            {
                // Each case needs the child unturned in its parent's frame, since the factor
                // counts from the present rotation. Left at the previous result, the second case
                // would start from 45 degrees instead of 0.
                Call0(Slot::object_resetRotation, {o, ScriptNumber(1)});
                std::vector<ScriptValue> aIn = {o};
                for (float v : c.aTurn) aIn.push_back(ScriptNumber(v));
                aIn.push_back(ScriptNumber(1));
                aIn.push_back(ScriptNumber(c.fFactor));
                EXPECT_EQ(0, QelX::CallNativeAPISlot(c.iSlot, (int)aIn.size(), aIn.data(), nullptr));
                ExpectSameRotation(QuaternionOf(c.oExpected), Stored(),
                                   "slot " + std::to_string(c.iSlot) + " factor " +
                                       std::to_string(c.fFactor));
            }

            // interpolateRotation: from the first angles to the second; input 5
            // changes nothing.
            std::vector<ScriptValue> aIn = {o,
                                            ScriptNumber(0),
                                            ScriptNumber(0),
                                            ScriptNumber(0),
                                            ScriptNumber(99),
                                            ScriptNumber(0),
                                            ScriptNumber(0),
                                            ScriptNumber(60),
                                            ScriptNumber(1),
                                            ScriptNumber(0.5f)};
            // The last case left the child at 22.5 degrees about Z. Half way from there to 60
            // would be 41.25, while the expected value is 30, so the start has to come from the
            // inputs and not from the object's present rotation.
            QelX_AIScriptAPI_object_interpolateRotation((int)aIn.size(), aIn.data(), nullptr);
        });
    ExpectSameRotation(QuaternionOf(Mat3::Z(30)), Stored(), "interpolateRotation half way");

    // matchRotation takes the other's rotation in the space; resetRotation in
    // global space undoes the parent's turn.
    Object* pOther = New();
    // This object has no parent, so its rotation in parent space is also its rotation in the
    // scene. The child has to store P.T() * X(70) to end up with the same one under its turned
    // parent.
    pOther->GetTransform().SetRotation(QuaternionOf(Mat3::X(70)), Transform::kSpaceParent);
    Calls().Run(
        [&]
        {
            Call0(Slot::object_matchRotation, {H(pChild), H(pOther), ScriptNumber(0)});
            ExpectSameRotation(QuaternionOf(kParentTurn.T() * Mat3::X(70)), Stored(), "matched globally");
            // A nil source leaves the child as the previous call placed it, which is why the same
            // rotation is expected twice.
            Call0(Slot::object_matchRotation, {H(pChild), ScriptNil(), ScriptNumber(0)});
            ExpectSameRotation(QuaternionOf(kParentTurn.T() * Mat3::X(70)), Stored(), "no source, no change");
            Call0(Slot::object_resetRotation, {H(pChild), ScriptNumber(0)});
        });
    ExpectSameRotation(QuaternionOf(kParentTurn.T()), Stored(), "reset globally");
}

//------------------------------------------------------------------------------
// Translations, scale and axes
//------------------------------------------------------------------------------
TEST_F(ObjectTransformTest, TranslationsMoveInTheirSpaceAndPartOfTheWay)
{
    MakeFamily();
    const Mat3 P = kParentTurn;
    // These repeat the position and scale that MakeFamily gives the parent and have to be changed
    // together with it.
    const Vector3 oParentAt(5, -1, 2), oParentScale(2, 3, 4);
    // Takes a point from the parent's frame to the scene: scaled first, then turned, then moved.
    // (1, 1, 1) becomes (2, 3, 4), then about (3.732, 3, 2.464), then (8.732, 2, 4.464). Turning
    // before scaling would give another point, because the three scales differ.
    auto Global = [&](const Vector3& v) { return P * (v * oParentScale) + oParentAt; };
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pChild);
            // Reads the position back through the binding in the chosen space: 0 is the scene, 1
            // the parent's frame and 2 the object's own frame. It must be called while the script
            // calls are running, as it is inside this lambda.
            auto At = [&](float fSpace) {
                return ToVector(Call(Slot::object_getTranslation, {o, ScriptNumber(fSpace)}, 3));
            };
            ExpectVectorNear(Vector3(1, 1, 1), At(1), 1e-5f, "parent space");
            ExpectVectorNear(Global(Vector3(1, 1, 1)), At(0), 1e-4f, "global");
            EXPECT_EQ("n:0 n:0 n:0", Show(Call(Slot::object_getTranslation, {o, ScriptNumber(2)}, 3)))
                << "local";

            // Global: the object lands on the point.
            Call0(Slot::object_setTranslation,
                  {o, ScriptNumber(3), ScriptNumber(4), ScriptNumber(5), ScriptNumber(0)});
            ExpectVectorNear(Vector3(3, 4, 5), At(0), 1e-4f, "set globally");
            // Translate globally: the global position moves by the vector.
            Call0(Slot::object_translate,
                  {o, ScriptNumber(1), ScriptNumber(-2), ScriptNumber(0.5f), ScriptNumber(0)});
            ExpectVectorNear(Vector3(4, 2, 5.5f), At(0), 1e-4f, "moved globally");
            // Local: along the object's own axes (X turned 20 degrees about X
            // leaves X; Y goes to (0, cos 20, sin 20)).
            Call0(Slot::object_resetTranslation, {o, ScriptNumber(1)});
            Call0(Slot::object_setTranslation,
                  {o, ScriptNumber(0), ScriptNumber(2), ScriptNumber(0), ScriptNumber(2)});
            ExpectVectorNear(kChildTurn * Vector3(0, 2, 0), At(1), 1e-5f, "moved along its own Y");
            Call0(Slot::object_translate,
                  {o, ScriptNumber(1), ScriptNumber(0), ScriptNumber(0), ScriptNumber(1)});
            ExpectVectorNear(kChildTurn * Vector3(0, 2, 0) + Vector3(1, 0, 0), At(1), 1e-5f,
                             "moved in the parent");

            // translateTo from (0, 0, 0) toward (10, 0, 0).
            const struct
            {
                // The factor is held to 0..1 as for rotations: 0.5 stops at 5, a factor of 2 stops
                // at 10 and does not run on to 20, and -1 stays at 0.
                float fFactor, fX;
            } aCases[] = {{0.5f, 5}, {2, 10}, {-1, 0}};
            for (const auto& c : aCases)
            {
                // Each case starts from the parent's origin again, because translateTo moves from
                // where the object now stands.
                Call0(Slot::object_resetTranslation, {o, ScriptNumber(1)});
                Call(Slot::object_translateTo,
                     {o, ScriptNumber(10), ScriptNumber(0), ScriptNumber(0), ScriptNumber(1),
                      ScriptNumber(c.fFactor)},
                     0);
                ExpectVectorNear(Vector3(c.fX, 0, 0), At(1), 1e-6f,
                                 "translateTo " + std::to_string(c.fFactor));
            }
            // interpolateTranslation: input 5 (99) changes nothing.
            const ScriptValue aIn[] = {o,
                                       ScriptNumber(0),
                                       ScriptNumber(0),
                                       ScriptNumber(0),
                                       ScriptNumber(99),
                                       ScriptNumber(10),
                                       ScriptNumber(0),
                                       ScriptNumber(0),
                                       ScriptNumber(1),
                                       ScriptNumber(0.5f)};
            EXPECT_EQ(0, QelX_AIScriptAPI_object_interpolateTranslation(10, aIn, nullptr));
            ExpectVectorNear(Vector3(5, 0, 0), At(1), 1e-6f, "interpolateTranslation");

            // matchTranslation globally; nothing without a source.
            Call0(Slot::object_matchTranslation, {o, H(pParent), ScriptNumber(0)});
            ExpectVectorNear(oParentAt, At(0), 1e-4f, "on the parent");
            Call0(Slot::object_matchTranslation, {o, ScriptHandle(0), ScriptNumber(0)});
            ExpectVectorNear(oParentAt, At(0), 1e-4f, "no source");
        });
}

TEST_F(ObjectTransformTest, ScaleAxesAndDirection)
{
    Object* p = New();
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(p);
            EXPECT_EQ("n:1 n:1 n:1", Show(Call(Slot::object_getScale, {o}, 3)));
            // Negative scales are kept with their sign, and the text "4" is taken as the number 4,
            // so the values read back are all numbers.
            Call0(Slot::object_setScale, {o, ScriptNumber(2), ScriptNumber(-3), ScriptText("4")});
            EXPECT_EQ("n:2 n:-3 n:4", Show(Call(Slot::object_getScale, {o}, 3)));
            Call0(Slot::object_setUniformScale, {o, ScriptNumber(0.5f)});
            EXPECT_EQ("n:0.5 n:0.5 n:0.5", Show(Call(Slot::object_getScale, {o}, 3)));
            EXPECT_NE(0u, p->GetTransform().iFlags & Transform::kFlagHasScale);

            // A quarter turn about Y: X goes to -Z, Z to X; the object looks
            // along its -Z axis.
            Call0(Slot::object_setRotation,
                  {o, ScriptNumber(0), ScriptNumber(90), ScriptNumber(0), ScriptNumber(0)});
            const struct
            {
                // The object has no parent, so spaces 0 and 1 give the same Z axis. In space 2 the
                // quarter turn disappears: Z is (0, 0, 1) and the direction (0, 0, -1), whatever
                // the object's rotation is.
                uint32 iSlot;
                float fSpace;
                Vector3 v;
            } aCases[] = {
                {Slot::object_getXAxis, 0, Vector3(0, 0, -1)},
                {Slot::object_getYAxis, 0, Vector3(0, 1, 0)},
                {Slot::object_getZAxis, 0, Vector3(1, 0, 0)},
                {Slot::object_getDirection, 0, Vector3(-1, 0, 0)},
                {Slot::object_getZAxis, 1, Vector3(1, 0, 0)},
                {Slot::object_getZAxis, 2, Vector3(0, 0, 1)},
                {Slot::object_getDirection, 2, Vector3(0, 0, -1)},
            };
            for (const auto& c : aCases)
                ExpectVectorNear(c.v, ToVector(Call(c.iSlot, {o, ScriptNumber(c.fSpace)}, 3)), 1e-6f,
                                 "slot " + std::to_string(c.iSlot) + " space " +
                                     std::to_string((int)c.fSpace));
        });
}

//------------------------------------------------------------------------------
// Aiming and turning about a pivot
//------------------------------------------------------------------------------
TEST_F(ObjectTransformTest, LookAtAimsTheNegativeZAxis)
{
    // Columns: X, Y and Z axes afterwards, worked out from d = the way to the
    // target, side = d x up, true up = side x d, Z = -d.
    struct Case
    {
        // One aim from the position (1, 2, 3), with the unturned object as its start. The way to
        // (4, 6, 3) is (3, 4, 0), of length 5, so d is (0.6, 0.8, 0). Its side is (0, 0, 1) and
        // the true up (-0.8, 0.6, 0), the values in the two rows for that target.
        const char* pWhat;
        Vector3 oTarget, oUp;
        float fSpace, fFactor;
        Vector3 oX, oY, oDirection;
    };
    const Vector3 kUp(0, 1, 0);
    // Where no direction or side can be worked out, the rows differ: a target at the object's own
    // position and a zero up leave it unturned, while a target straight along up still turns it,
    // with X as the side. An unknown space counts as global here, whereas the rotation setters
    // above treat 7 as local.
    const Case aCases[] = {
        {"along -Z", Vector3(1, 2, -7), kUp, 0, 1, Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, -1)},
        {"along X", Vector3(11, 2, 3), kUp, 0, 1, Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(1, 0, 0)},
        {"rising", Vector3(4, 6, 3), kUp, 0, 1, Vector3(0, 0, 1), Vector3(-0.8f, 0.6f, 0),
         Vector3(0.6f, 0.8f, 0)},
        {"a factor of 2 turns fully", Vector3(4, 6, 3), kUp, 0, 2, Vector3(0, 0, 1), Vector3(-0.8f, 0.6f, 0),
         Vector3(0.6f, 0.8f, 0)},
        {"half way toward X", Vector3(11, 2, 3), kUp, 0, 0.5f, Vector3(0.7071068f, 0, 0.7071068f),
         Vector3(0, 1, 0), Vector3(0.7071068f, 0, -0.7071068f)},
        {"straight up: the side comes from the X axis", Vector3(1, 12, 3), kUp, 0, 1, Vector3(1, 0, 0),
         Vector3(0, 0, 1), Vector3(0, 1, 0)},
        {"its own position: no turn", Vector3(1, 2, 3), kUp, 0, 1, Vector3(1, 0, 0), Vector3(0, 1, 0),
         Vector3(0, 0, -1)},
        {"a negative factor: no turn", Vector3(11, 2, 3), kUp, 0, -0.5f, Vector3(1, 0, 0), Vector3(0, 1, 0),
         Vector3(0, 0, -1)},
        {"a zero up: no turn", Vector3(11, 2, 3), Vector3(0, 0, 0), 0, 1, Vector3(1, 0, 0), Vector3(0, 1, 0),
         Vector3(0, 0, -1)},
        {"up along X", Vector3(1, 2, -7), Vector3(1, 0, 0), 0, 1, Vector3(0, -1, 0), Vector3(1, 0, 0),
         Vector3(0, 0, -1)},
        {"a space of 9 is global", Vector3(11, 2, 3), kUp, 9, 1, Vector3(0, 0, 1), Vector3(0, 1, 0),
         Vector3(1, 0, 0)},
        {"local: 10 ahead along X of the unturned object", Vector3(10, 0, 0), kUp, 2, 1, Vector3(0, 0, 1),
         Vector3(0, 1, 0), Vector3(1, 0, 0)},
    };
    Object* p = New();
    for (const Case& c : aCases)
    {
        // One object serves all the cases, so its pose is put back each time. The rows with no
        // turn and the half turn toward X are only right when the object starts unturned.
        p->GetTransform().SetRotation(Quaternion(), Transform::kSpaceParent);
        p->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kSpaceParent);
        Calls().Run(
            [&]
            {
                const ScriptValue o = H(p);
                const ScriptValue aIn[] = {o,
                                           ScriptNumber(c.oTarget.x),
                                           ScriptNumber(c.oTarget.y),
                                           ScriptNumber(c.oTarget.z),
                                           ScriptNumber(c.oUp.x),
                                           ScriptNumber(c.oUp.y),
                                           ScriptNumber(c.oUp.z),
                                           ScriptNumber(c.fSpace),
                                           ScriptNumber(c.fFactor)};
                // The shorter binding has no up inputs, so entries 4 to 6 are left out of its call
                // and it must aim with Y as up by itself. Only the zero up and the up along X
                // reach the longer binding.
                if (c.oUp == kUp)
                    Call0(Slot::object_lookAt, {aIn[0], aIn[1], aIn[2], aIn[3], aIn[7], aIn[8]});
                else
                    EXPECT_EQ(0, QelX::CallNativeAPISlot(Slot::object_lookAtWithUp, 9, aIn, nullptr));
                ExpectVectorNear(c.oX, ToVector(Call(Slot::object_getXAxis, {o, ScriptNumber(0)}, 3)), 2e-6f,
                                 c.pWhat);
                ExpectVectorNear(c.oY, ToVector(Call(Slot::object_getYAxis, {o, ScriptNumber(0)}, 3)), 2e-6f,
                                 c.pWhat);
                ExpectVectorNear(c.oDirection,
                                 ToVector(Call(Slot::object_getDirection, {o, ScriptNumber(0)}, 3)), 2e-6f,
                                 c.pWhat);
            });
    }

    // In the parent's frame: the parent turned a quarter about Y carries a
    // target 5 ahead along its -Z to the scene's -X.
    MakeFamily();
    // The turned parent sends (0, 0, -5) to (-5, 0, 0). With the scale back at 1, the parent at
    // the origin and the child on it, only that turn separates the two frames, and a binding that
    // took the target as a scene point would aim along -Z instead.
    pParent->GetTransform().SetRotation(QuaternionOf(Mat3::Y(90)), Transform::kSpaceParent);
    pParent->GetTransform().oScale = Vector3(1, 1, 1);
    pParent->GetTransform().SetTranslation(Vector3(0, 0, 0), Transform::kSpaceParent);
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pChild);
            Call0(Slot::object_setTranslation,
                  {o, ScriptNumber(0), ScriptNumber(0), ScriptNumber(0), ScriptNumber(1)});
            // The child still has its 20 degree turn about X at this point. With a factor of 1 it
            // aims fully, so the earlier turn does not appear in the result.
            Call0(Slot::object_lookAt,
                  {o, ScriptNumber(0), ScriptNumber(0), ScriptNumber(-5), ScriptNumber(1), ScriptNumber(1)});
            ExpectVectorNear(Vector3(-1, 0, 0),
                             ToVector(Call(Slot::object_getDirection, {o, ScriptNumber(0)}, 3)), 2e-6f,
                             "aimed in the parent's frame");
        });
}

TEST_F(ObjectTransformTest, RotateAroundMovesThePositionAndKeepsTheOrientation)
{
    // The offset from the pivot turns by the rotation's vector transform,
    // which turns the opposite way to the rotation's own axes: (4, 0, 0)
    // under the angles (0, 90, 0) goes to (0, 0, 4).
    Object* p = New();
    // An iSlot of 0 is a marker for calling the exported function directly instead of going
    // through a slot. Both ways get the same inputs and must meet the same expectations.
    for (uint32 iSlot : {(uint32)Slot::object_rotateAround, 0u})
    {
        for (float fSpace : {1.0f, 0.0f, 5.0f})
        {
            // The pose is restored for every space, because each successful call moves the object.
            // The turn of 30 degrees about X is there so that a binding which also turned the
            // object would be noticed.
            p->GetTransform().SetRotation(QuaternionOf(Mat3::X(30)), Transform::kSpaceParent);
            p->GetTransform().SetTranslation(Vector3(5, 0, 0), Transform::kSpaceParent);
            Calls().Run(
                [&]
                {
                    const ScriptValue aIn[] = {H(p),
                                               ScriptNumber(1),
                                               ScriptNumber(0),
                                               ScriptNumber(0),
                                               ScriptNumber(0),
                                               ScriptNumber(90),
                                               ScriptNumber(0),
                                               ScriptNumber(fSpace)};
                    // The exported-only twin does the same.
                    if (iSlot)
                        EXPECT_EQ(0, QelX::CallNativeAPISlot(iSlot, 8, aIn, nullptr));
                    else
                        EXPECT_EQ(0, QelX_AIScriptAPI_object_rotateAroundTo(8, aIn, nullptr));
                });
            // The object at (5, 0, 0) is 4 units from the pivot at (1, 0, 0). The turned offset
            // (0, 0, 4) added to the pivot gives (1, 0, 4). Without a parent, spaces 0 and 1
            // agree; the unknown space 5 must leave the object where it was.
            const Vector3 e = fSpace == 5.0f ? Vector3(5, 0, 0) : Vector3(1, 0, 4);
            ExpectVectorNear(e, p->GetTransform().GetTranslation(Transform::kSpaceParent), 1e-5f,
                             "space " + std::to_string((int)fSpace));
            ExpectSameRotation(QuaternionOf(Mat3::X(30)),
                               p->GetTransform().GetRotation(Transform::kSpaceParent), "orientation kept");
        }
    }
}

//------------------------------------------------------------------------------
// Conversions between spaces
//------------------------------------------------------------------------------
TEST_F(ObjectTransformTest, PointsAndVectorsConvertBetweenTheSixPairsOfSpaces)
{
    // Parent: at (10, 0, 0), a quarter turn about Y, scale 2. Child: at
    // (0, 0, -3) in it, a quarter turn about X, scale (1, 1, 3).
    // The point (1, 2, 3) in the child: scaled (1, 2, 9), turned (1, -9, 2),
    // moved (1, -9, -1) in the parent; scaled (2, -18, -2), turned (-2, -18,
    // -2), moved (8, -18, -2) in the scene. The vector (1, 2, 3) only turns:
    // (1, -3, 2) in the parent, (2, -3, -1) in the scene.
    Object* pParentObject = New();
    // The quarter turns and whole scales keep every intermediate value a whole number, so the
    // expected points can be followed by hand.
    Object* pObject = New();
    Transform& p = pParentObject->GetTransform();
    p.SetTranslation(Vector3(10, 0, 0), Transform::kSpaceParent);
    p.SetRotation(QuaternionOf(Mat3::Y(90)), Transform::kSpaceParent);
    p.oScale = Vector3(2, 2, 2);
    p.iFlags |= Transform::kFlagHasScale;
    pObject->SetParent(pParentObject, false);
    Transform& c = pObject->GetTransform();
    c.SetTranslation(Vector3(0, 0, -3), Transform::kSpaceParent);
    c.SetRotation(QuaternionOf(Mat3::X(90)), Transform::kSpaceParent);
    c.oScale = Vector3(1, 1, 3);
    c.iFlags |= Transform::kFlagHasScale;
    c.Invalidate();

    // Each row holds one point, or one vector, as seen from the child, the parent and the scene. A
    // conversion in either direction can therefore use the same three values with input and output
    // exchanged.
    const Vector3 L(1, 2, 3), Pp(1, -9, -1), G(8, -18, -2);
    const Vector3 Lv(1, 2, 3), Pv(1, -3, 2), Gv(2, -3, -1);
    struct Case
    {
        // Going inward undoes the steps in reverse. From the scene, (8, -18, -2) less (10, 0, 0)
        // is (-2, -18, -2), turned back it is (2, -18, -2), and halved it is (1, -9, -1) in the
        // parent. Vectors skip the moves and the scales both ways, so their length stays the same.
        float fFrom, fTo;
        Vector3 oPointIn, oPointOut, oVectorIn, oVectorOut;
    };
    const Case aCases[] = {
        {2, 1, L, Pp, Lv, Pv},
        {1, 0, Pp, G, Pv, Gv},
        {2, 0, L, G, Lv, Gv},
        {1, 2, Pp, L, Pv, Lv},
        {0, 1, G, Pp, Gv, Pv},
        {0, 2, G, L, Gv, Lv},
        // The same space, or a space beyond the three: unchanged.
        {2, 2, L, L, Lv, Lv},
        {0, 3, G, G, Gv, Gv},
    };
    Calls().Run(
        [&]
        {
            for (const Case& k : aCases)
            {
                const std::string sWhat = std::to_string((int)k.fFrom) + " to " + std::to_string((int)k.fTo);
                for (bool bPoint : {true, false})
                {
                    const Vector3 v = bPoint ? k.oPointIn : k.oVectorIn;
                    const auto r = Call(bPoint ? Slot::object_transformPoint : Slot::object_transformVector,
                                        {H(pObject), ScriptNumber(v.x), ScriptNumber(v.y), ScriptNumber(v.z),
                                         ScriptNumber(k.fFrom), ScriptNumber(k.fTo)},
                                        3);
                    ExpectVectorNear(bPoint ? k.oPointOut : k.oVectorOut, ToVector(r), 1e-4f,
                                     (bPoint ? "point " : "vector ") + sWhat);
                }
            }
            // Without an object the input comes back.
            EXPECT_EQ("n:1 n:2 n:3", Show(Call(Slot::object_transformPoint,
                                               {ScriptNil(), ScriptNumber(1), ScriptNumber(2),
                                                ScriptNumber(3), ScriptNumber(2), ScriptNumber(0)},
                                               3)));
        });
}

//------------------------------------------------------------------------------
// Transform options
//------------------------------------------------------------------------------
TEST_F(ObjectTransformTest, TransformOptionsFollowTheirDependencies)
{
    // Steps on a fresh object (every option set): option, wish, answer, and
    // the five options afterwards.
    struct Step
    {
        // The steps build on each other, so their order matters: each pAfter is also the starting
        // state of the next row. Character n of the string is option n. A refused wish has to
        // leave the string as it was.
        float fOption;
        bool bOn, bDone;
        const char* pAfter;
    };
    // Going up, option 1 is granted only once option 0 is set, and option 2 only once both are.
    // Options 3 and 4 change freely. The large number in the last row is 2 to the power 32: cut
    // down to 32 bits it would become option 0 and be accepted, so the refusal shows that it is
    // not wrapped.
    const Step aSteps[] = {
        {1, false, false, "11111"}, // option 2 needs it
        {0, false, false, "11111"}, // options 1 and 2 need it
        {2, false, true, "11011"},
        {1, false, true, "10011"},
        {0, false, true, "00011"}, // only option 1 was in the way... and it is clear
        {1, true, false, "00011"}, // it needs option 0
        {2, true, false, "00011"},
        {0, true, true, "10011"},
        {0, true, true, "10011"},  // already set: still a change
        {2, true, false, "10011"}, // needs option 1 too
        {1, true, true, "11011"},
        {2, true, true, "11111"},
        {3, false, true, "11101"},
        {4, false, true, "11100"},
        {4, true, true, "11101"},
        {5, true, false, "11101"},
        {-1, true, true, "11101"}, // an index: -1 reads as option 0
        {4294967296.0f, true, false, "11101"},
    };
    Object* p = New();
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(p);
            // Reads the five options one at a time through the getter, so the setter's answer is
            // checked against the state itself and not only against its own report.
            auto Options = [&]
            {
                std::string s;
                for (int i = 0; i < 5; i++)
                    s += Call(Slot::object_getTransformOption, {o, ScriptNumber((float)i)}, 1)[0].bBoolean
                             ? "1"
                             : "0";
                return s;
            };
            EXPECT_EQ("11111", Options());
            for (const Step& s : aSteps)
            {
                // The answer tells whether the wish was accepted, not whether something changed:
                // setting an option that is already set still gives true.
                EXPECT_EQ(s.bDone ? "b:1" : "b:0",
                          Show(Call(Slot::object_setTransformOption,
                                    {o, ScriptNumber(s.fOption), ScriptBoolean(s.bOn)}, 1)))
                    << s.fOption << " " << s.bOn;
                EXPECT_EQ(s.pAfter, Options()) << s.fOption << " " << s.bOn;
            }
            EXPECT_EQ("b:0", Show(Call(Slot::object_getTransformOption, {o, ScriptNumber(5)}, 1)));
        });
    // Clearing option 0 while only option 1 is set: allowed.
    Object* q = New();
    // The flag is cleared directly on a new object's transform, so this check does not depend on
    // the steps made with the first object.
    q->GetTransform().iFlags &= ~(uint32)Transform::kFlagInheritScale;
    Calls().Run(
        [&]
        {
            EXPECT_EQ("b:1", Show(Call(Slot::object_setTransformOption,
                                       {H(q), ScriptNumber(0), ScriptBoolean(false)}, 1)));
        });
}

//------------------------------------------------------------------------------
// Failure results
//------------------------------------------------------------------------------
TEST_F(ObjectTransformTest, UnresolvedHandlesGiveTheFailureResults)
{
    const struct
    {
        // A row holds the slot, how many inputs it is given, how many results it must report and
        // what they must read as. Setters report none. Getters give zeros or false, apart from the
        // scale, whose neutral value is 1 on each axis.
        uint32 iSlot;
        int iInputs, iResults;
        std::string sResults;
    } aRows[] = {
        {Slot::object_getTranslation, 2, 3, "n:0 n:0 n:0"},
        {Slot::object_getRotation, 2, 3, "n:0 n:0 n:0"},
        {Slot::object_getScale, 1, 3, "n:1 n:1 n:1"},
        {Slot::object_getXAxis, 2, 3, "n:0 n:0 n:0"},
        {Slot::object_getYAxis, 2, 3, "n:0 n:0 n:0"},
        {Slot::object_getZAxis, 2, 3, "n:0 n:0 n:0"},
        {Slot::object_getDirection, 2, 3, "n:0 n:0 n:0"},
        {Slot::object_getTransformOption, 2, 1, "b:0"},
        {Slot::object_setTransformOption, 3, 1, "b:0"},
        {Slot::object_transformVector, 6, 3, "n:7 n:7 n:7"},
        {Slot::object_transformPoint, 6, 3, "n:7 n:7 n:7"},
        {Slot::object_setTranslation, 5, 0, ""},
        {Slot::object_translate, 5, 0, ""},
        {Slot::object_translateTo, 6, 0, ""},
        {Slot::object_resetTranslation, 2, 0, ""},
        {Slot::object_matchTranslation, 3, 0, ""},
        {Slot::object_setRotation, 5, 0, ""},
        {Slot::object_rotate, 5, 0, ""},
        {Slot::object_rotateTo, 6, 0, ""},
        {Slot::object_resetRotation, 2, 0, ""},
        {Slot::object_matchRotation, 3, 0, ""},
        {Slot::object_setRotationAxisAngle, 6, 0, ""},
        {Slot::object_rotateAxisAngle, 6, 0, ""},
        {Slot::object_rotateToAxisAngle, 7, 0, ""},
        {Slot::object_setRotationYPR, 5, 0, ""},
        {Slot::object_rotateYPR, 5, 0, ""},
        {Slot::object_rotateToYPR, 6, 0, ""},
        {Slot::object_setScale, 4, 0, ""},
        {Slot::object_setUniformScale, 2, 0, ""},
        {Slot::object_lookAt, 6, 0, ""},
        {Slot::object_lookAtWithUp, 9, 0, ""},
        {Slot::object_rotateAround, 8, 0, ""},
    };
    Object* pOther = New();
    Calls().Run(
        [&]
        {
            // Only this one object gets a handle, and the number after it serves as one that leads
            // nowhere. The other bad inputs are nil, a handle of 0, a plain number and a text, so
            // wrong types are covered as well as wrong handles.
            const ScriptValue oStale = H(pOther);
            for (const ScriptValue& oBad : {ScriptNil(), ScriptHandle(0), ScriptNumber(1), ScriptText("x"),
                                            ScriptHandle(oStale.iHandle + 1)})
            {
                for (const auto& r : aRows)
                {
                    // Every input but the handle is a 7 (the conversions' spaces
                    // 2 and 0): the conversions give the vector back.
                    std::vector<ScriptValue> aIn((size_t)r.iInputs, ScriptNumber(7));
                    // Only the first input is bad. The matching bindings then also get the number
                    // 7 as their source, which does not matter, as there is no object to move.
                    aIn[0] = oBad;
                    // With equal or unknown spaces a conversion returns its input even for a good
                    // object. A real pair, local to global, makes sure the returned 7s come from
                    // the missing object.
                    if (r.iSlot == Slot::object_transformVector || r.iSlot == Slot::object_transformPoint)
                    {
                        aIn[4] = ScriptNumber(2);
                        aIn[5] = ScriptNumber(0);
                    }
                    // One value more than the slot should fill is passed, each preset to a marker.
                    // The last must still hold the marker after the call. It is then removed so
                    // that only real results are compared, and a setter leaves an empty list,
                    // which reads as an empty text.
                    std::vector<ScriptValue> aOut((size_t)r.iResults + 1, ScriptNumber(kUnwrittenResult));
                    EXPECT_EQ(r.iResults,
                              QelX::CallNativeAPISlot(r.iSlot, r.iInputs, aIn.data(), aOut.data()))
                        << r.iSlot;
                    EXPECT_EQ(kUnwrittenResult, aOut.back().fNumber)
                        << "slot " << r.iSlot << " wrote past its results";
                    aOut.pop_back();
                    EXPECT_EQ(r.sResults, Show(aOut)) << r.iSlot;
                }
            }
        });
    // Nothing moved the object whose handle was never passed.
    EXPECT_EQ(0u,
              pOther->GetTransform().iFlags & (Transform::kFlagHasTranslation | Transform::kFlagHasRotation));
}

//------------------------------------------------------------------------------
// Degenerate scales and bounds
//------------------------------------------------------------------------------
TEST_F(ObjectTransformTest, DegenerateScalesAndPositionsLeaveBoundsAndCullingWorking)
{
    // A group of two unit boxes at x = -5 and x = 5 in front of a camera at
    // the origin looking along -Z; the first box gets a degenerate scale or
    // position through a binding. A box that says nowhere where the object
    // is gives way to the unit box round its position, and a box that is not
    // finite at all takes no part in its group's: the group's bounds stay
    // finite, and the group is still culled once it is moved behind the
    // camera.
    GFXMesh* pMesh = nullptr;
    // One mesh is shared by the boxes of all the cases. Its bounding volumes are computed after
    // the geometry is in place, as the box bounds expected below, half a unit to each side, come
    // from them.
    ASSERT_TRUE(GFXMesh::Create(&pMesh));
    GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
    pMesh->ComputeBoundingVolumes();
    const float kNaN = NAN, kInfinity = INFINITY;
    const struct
    {
        const char* pWhat;
        uint32 iSlot;
        std::vector<float> aValues;
        // The left edge expected for the group. A box shrunk to a point or a square at x = -5
        // gives -5, the unit box there gives -5.5, and a box left out gives 4.5, the left edge of
        // the other box at x = 5.
        float fMinX;
    } aCases[] = {
        {"zero scale: a point", Slot::object_setScale, {0, 0, 0}, -5.0f},
        {"zero on one axis: a square", Slot::object_setScale, {0, 1, 1}, -5.0f},
        {"uniform zero", Slot::object_setUniformScale, {0}, -5.0f},
        {"a scale that is not a number: the unit box", Slot::object_setScale, {kNaN, 1, 1}, -5.5f},
        {"an infinite scale: the unit box", Slot::object_setScale, {kInfinity, 1, 1}, -5.5f},
        {"a position that is not a number: no part", Slot::object_setTranslation, {kNaN, 0, 0, 1}, 4.5f},
        {"an infinite position: no part", Slot::object_setTranslation, {0, -kInfinity, 0, 1}, 4.5f},
    };
    Frustum oFrustum;
    Matrix44 oView, oProjection;
    oProjection.CreatePersp(1.0f, 1.0f, 1.0f, 100.0f, false);
    oFrustum.Setup(oView, oProjection);
    for (const auto& c : aCases)
    {
        // Each case builds its own group, since a value that is not a number would otherwise stay
        // in the transform and spoil the cases after it.
        Object* pGroup = New(Object::kTypeGroup);
        Object* aBoxes[2];
        for (int i = 0; i < 2; i++)
        {
            aBoxes[i] = New(Object::kTypeShape);
            static_cast<ObjectShapeAttributes*>(aBoxes[i]->GetAttributes(Object::kTypeShape))
                ->CreateMeshInstance(pMesh);
            aBoxes[i]->GetTransform().SetTranslation(Vector3(i ? 5.0f : -5.0f, 0, 0),
                                                     Transform::kSpaceParent);
            pGroup->GetGroupAttributes()->AddSubObject(aBoxes[i], false, ObjectGroupAttributes::kAppend);
        }
        // The group is moved after its boxes are added, and they go with it. That puts their
        // centres at z = -20 and explains the expected -20.5 and -19.5.
        pGroup->GetTransform().SetTranslation(Vector3(0, 0, -20), Transform::kSpaceParent);
        Calls().Run(
            [&]
            {
                std::vector<ScriptValue> aIn = {H(aBoxes[0])};
                // The position rows carry a fourth value, 1, which is the space input of that
                // binding; the scale bindings take no space.
                for (float f : c.aValues) aIn.push_back(ScriptNumber(f));
                EXPECT_EQ(0, QelX::CallNativeAPISlot(c.iSlot, (int)aIn.size(), aIn.data(), nullptr));
                // Only the left edge depends on the first box. The other edges come from the sound
                // box, which reaches from 4.5 to 5.5 in x and half a unit either side in y, so
                // they are the same in each case.
                ExpectVectorNear(Vector3(c.fMinX, -0.5f, -20.5f),
                                 ToVector(Call(Slot::object_getBoundingBoxMin, {H(pGroup)}, 3)), 1e-5f,
                                 std::string(c.pWhat) + ", the group's minimum");
                ExpectVectorNear(Vector3(5.5f, 0.5f, -19.5f),
                                 ToVector(Call(Slot::object_getBoundingBoxMax, {H(pGroup)}, 3)), 1e-5f,
                                 std::string(c.pWhat) + ", the group's maximum");
                // The radius is checked separately because a comparison with a value that is not a
                // number is false, so a broken radius could upset culling even where the box
                // corners look right.
                EXPECT_TRUE(
                    std::isfinite(Call(Slot::object_getBoundingSphereRadius, {H(pGroup)}, 1)[0].fNumber))
                    << c.pWhat;
            });
        EXPECT_TRUE(pGroup->IsInFrustum(oFrustum)) << c.pWhat;
        EXPECT_TRUE(aBoxes[1]->IsInFrustum(oFrustum)) << c.pWhat;
        // The same group is now moved behind the camera and updated before it is asked again.
        // Testing both sides matters: bounds that were not finite could make an object count as
        // always visible or never visible, and one check alone could miss that.
        pGroup->GetTransform().SetTranslation(Vector3(0, 0, 20), Transform::kSpaceParent);
        pGroup->Update(false);
        EXPECT_FALSE(pGroup->IsInFrustum(oFrustum)) << c.pWhat << ": behind the camera";
        // The sound box is checked in both positions too, so the bad values of its neighbour must
        // not reach it through the group they share.
        EXPECT_FALSE(aBoxes[1]->IsInFrustum(oFrustum)) << c.pWhat << ": behind the camera";
    }
    // The mesh is released after the last case, because each pass of the loop creates mesh
    // instances from it.
    pMesh->Release();
}
