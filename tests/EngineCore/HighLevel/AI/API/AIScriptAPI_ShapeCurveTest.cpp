// The shape package on curves, called through the slots: curves made on an
// object without shape part, a two-point line of length 10 evaluated by arc
// length with t clamped, colours interpolated, points edited inside and past
// the ends, and removal that keeps the part's curve flag.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;

namespace
{

// Drives the curve functions by slot number from inside Run and checks both the script results and
// the engine's own curve object. Each test makes a fresh object and lets addCurve create its shape
// part, so addCurve has to come before anything that reads Shape(o). Curves and points are
// addressed by index from 0, and an index equal to the count is the usual probe for the far edge.
// Colour channels are kept as bytes, so fractions read back are written as multiples of k255.
const float k255 = 1.0f / 255.0f;
using ShapeCurveBindingTest = ShapeBindingTest;

} // namespace

TEST_F(ShapeCurveBindingTest, ANewCurveOnAnObjectWithoutShapeHasNoPointsAndIsWhite)
{
    Object* o = New(0);
    Run([&] {
        const ScriptValue h = H(o);
        // Asked before addCurve, while there is no shape part: the count is 0 and not a failure.
        ExpectResults(Call(Slot::shape_getCurveCount, {h}, 1), {E::N(0)});
        ExpectResults(Call(Slot::shape_addCurve, {h, N(0)}, 1), {E::B(true)});
        // Asserted, because the next line reads the shape part.
        ASSERT_TRUE(o->HasAttributes(Object::kTypeShape));
        EXPECT_TRUE(Shape(o)->GetFlags() & ObjectShapeAttributes::kFlagHasCurves);
        ExpectResults(Call(Slot::shape_getCurveCount, {h}, 1), {E::N(1)});
        ExpectResults(Call(Slot::shape_getCurvePointCount, {h, N(0)}, 1), {E::N(0)});
        // Without points t makes no difference: the position is zero and the colour opaque white.
        // A curve that does not exist answers seven zeros instead, so the last four results tell
        // the two apart.
        for (float t : {0.0f, 0.7f})
            ExpectResults(Call(Slot::shape_evaluateCurve, {h, N(0), N(t)}, 7),
                          {E::N(0), E::N(0), E::N(0), E::N(1), E::N(1), E::N(1), E::N(1)});
        // The type is kept unchecked.
        ExpectResults(Call(Slot::shape_addCurve, {h, N(7)}, 1), {E::B(true)});
        // Index 1 is the second curve, the one just added with type 7.
        EXPECT_EQ(7, Shape(o)->GetCurveAt(1).GetCurve().GetType());
    });
}

TEST_F(ShapeCurveBindingTest, ALineOfLengthTenIsEvaluatedByArcLengthWithTClampedAndColoursLerped)
{
    Object* o = New(0);
    Run([&] {
        const ScriptValue h = H(o);
        Call(Slot::shape_addCurve, {h, N(0)}, 1);
        // Both points lie on the x axis, at 0 and 10, so x is the distance along the curve and y
        // and z stay 0.
        Call0(Slot::shape_addCurvePoint, {h, N(0), N(0), N(0), N(0)});
        Call0(Slot::shape_addCurvePoint, {h, N(0), N(10), N(0), N(0)});
        ExpectResults(Call(Slot::shape_getCurveLength, {h, N(0)}, 1), {E::N(10)});
        // Red at the start and blue at the end, so the two channels run in opposite directions.
        // The start opacity is left at its default of 1 and just the end is set to 0.
        Call0(Slot::shape_setCurveStartColor, {h, N(0), N(1), N(0), N(0)});
        Call0(Slot::shape_setCurveEndColor, {h, N(0), N(0), N(0), N(1)});
        Call0(Slot::shape_setCurveEndOpacity, {h, N(0), N(0)});
        struct Case
        {
            float t, x, r, b, a;
        };
        // At t 0.25 x is 10 * 0.25 = 2.5, red has fallen to 0.75, blue has risen to 0.25 and
        // opacity is 0.75. The last two rows lie outside 0 to 1 and must give the end point and
        // the start point.
        const Case kCases[] = {{0.25f, 2.5f, 0.75f, 0.25f, 0.75f},
                               {0.5f, 5.0f, 0.5f, 0.5f, 0.5f},
                               {1.5f, 10.0f, 0.0f, 1.0f, 0.0f},
                               {-1.0f, 0.0f, 1.0f, 0.0f, 1.0f}};
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.t);
            ExpectResults(Call(Slot::shape_evaluateCurve, {h, N(0), N(c.t)}, 7),
                          {E::N(c.x), E::N(0), E::N(0), E::N(c.r), E::N(0), E::N(c.b), E::N(c.a)}, 1e-5f);
        }
    });
}

TEST_F(ShapeCurveBindingTest, ColoursArePackedUnclampedAndOpacityLeavesTheirChannels)
{
    Object* o = New(0);
    Run([&] {
        const ScriptValue h = H(o);
        Call(Slot::shape_addCurve, {h, N(0)}, 1);
        // Set before the colour, so the colour call has to keep the opacity byte already there:
        // 0.5 * 255 = 127.5, stored as 127.
        Call0(Slot::shape_setCurveStartOpacity, {h, N(0), N(0.5f)});
        // Red 2 ends up as byte 255, green -1 as 0 and blue 0.5 as 127; the getter below then
        // answers 1, 0 and 127/255.
        Call0(Slot::shape_setCurveStartColor, {h, N(0), N(2), N(-1), N(0.5f)});
        EXPECT_EQ(GFXColor::FromBytes(255, 0, 127, 127), Shape(o)->GetCurveAt(0).GetStartColor());
        ExpectResults(Call(Slot::shape_getCurveStartColor, {h, N(0)}, 3), {E::N(1), E::N(0), E::N(127 * k255)});
        // The end colour was never set and is still white, so the start setters did not touch it.
        ExpectResults(Call(Slot::shape_getCurveEndColor, {h, N(0)}, 3), {E::N(1), E::N(1), E::N(1)});
        // Curve 1 does not exist: zeros, not the white of a new curve.
        ExpectResults(Call(Slot::shape_getCurveEndColor, {h, N(1)}, 3), {E::N(0), E::N(0), E::N(0)});
    });
}

TEST_F(ShapeCurveBindingTest, PointsAreEditedOnlyInsideTheCurve)
{
    Object* o = New(0);
    Run([&] {
        const ScriptValue h = H(o);
        Call(Slot::shape_addCurve, {h, N(0)}, 1);
        // Makes the points (0,1,2), (1,1,2) and (2,1,2).
        for (int i = 0; i < 3; i++) Call0(Slot::shape_addCurvePoint, {h, N(0), N((float)i), N(1), N(2)});
        Call0(Slot::shape_setCurvePoint, {h, N(0), N(1), N(5), N(6), N(7)});
        ExpectResults(Call(Slot::shape_getCurvePoint, {h, N(0), N(1)}, 3), {E::N(5), E::N(6), E::N(7)});
        // A point index equal to the count: nothing set, zeros read.
        Call0(Slot::shape_setCurvePoint, {h, N(0), N(3), N(9), N(9), N(9)});
        ExpectResults(Call(Slot::shape_getCurvePointCount, {h, N(0)}, 1), {E::N(3)});
        ExpectResults(Call(Slot::shape_getCurvePoint, {h, N(0), N(3)}, 3), {E::N(0), E::N(0), E::N(0)});
        // Index 7 is past the three points, so nothing is removed.
        Call0(Slot::shape_removeCurvePoint, {h, N(0), N(7)});
        ExpectResults(Call(Slot::shape_getCurvePointCount, {h, N(0)}, 1), {E::N(3)});
        // Removing the first point moves the others down: (5,6,7), set at index 1 above, is now
        // read at index 0.
        Call0(Slot::shape_removeCurvePoint, {h, N(0), N(0)});
        ExpectResults(Call(Slot::shape_getCurvePoint, {h, N(0), N(0)}, 3), {E::N(5), E::N(6), E::N(7)});
        // A curve index past the count reaches nothing.
        Call0(Slot::shape_addCurvePoint, {h, N(1), N(1), N(1), N(1)});
        // Adding a point to curve 1 must not create that curve, so its count and length read 0.
        ExpectResults(Call(Slot::shape_getCurvePointCount, {h, N(1)}, 1), {E::N(0)});
        ExpectResults(Call(Slot::shape_getCurveLength, {h, N(1)}, 1), {E::N(0)});
    });
}

TEST_F(ShapeCurveBindingTest, RemovingTheLastCurveKeepsTheFlagAndLeavesNothingToEvaluate)
{
    Object* o = New(0);
    Run([&] {
        const ScriptValue h = H(o);
        Call(Slot::shape_addCurve, {h, N(0)}, 1);
        // Index 1 is one past the single curve, so the count stays at 1.
        Call0(Slot::shape_removeCurve, {h, N(1)});
        ExpectResults(Call(Slot::shape_getCurveCount, {h}, 1), {E::N(1)});
        Call0(Slot::shape_removeCurve, {h, N(0)});
        ExpectResults(Call(Slot::shape_getCurveCount, {h}, 1), {E::N(0)});
        // The flag outlives the last curve, so code that needs a curve must look at the count and
        // not at the flag alone.
        EXPECT_TRUE(Shape(o)->GetFlags() & ObjectShapeAttributes::kFlagHasCurves);
        ExpectResults(Call(Slot::shape_evaluateCurve, {h, N(0), N(0.5f)}, 7),
                      {E::N(0), E::N(0), E::N(0), E::N(0), E::N(0), E::N(0), E::N(0)});
    });
}

// Every point of a long curve moved, then half of them removed from the end,
// one call each: the box bounds exactly the points there are after each
// edit, and editing the whole curve stays linear in its points.
TEST_F(ShapeCurveBindingTest, EditingEveryPointOfALongCurveKeepsItsBoxExact)
{
    // Every coordinate, up to 2 * 299999 = 599998, is a whole number below 2^24 and thus exact in
    // a float, which lets the boxes be compared with a tolerance of 0.
    const uint32 kPoints = 300000;
    Object* o = New(0);
    Run(
        [&]
        {
            const ScriptValue h = H(o);
            Call(Slot::shape_addCurve, {h, N(0)}, 1);
            // All points start at the origin, so any extent of the box comes from the moves below.
            for (uint32 i = 0; i < kPoints; i++)
                Call0(Slot::shape_addCurvePoint, {h, N(0), N(0), N(0), N(0)});
            // Held as a reference across the edits; this works as long as just points change and
            // no curve is added or removed.
            const Curve3& oCurve = Shape(o)->GetCurveAt(0).GetCurve();
            ASSERT_EQ(kPoints, oCurve.GetPointCount());
            // Point i goes to (i, -i, 2i), so each move sets a new extreme on three sides of the
            // box.
            for (uint32 i = 0; i < kPoints; i++)
            {
                const float f = (float)i;
                Call0(Slot::shape_setCurvePoint, {h, N(0), N(f), N(f), N(-f), N(2 * f)});
            }
            const float fLast = (float)(kPoints - 1);
            Parts::ExpectBox(Vector3(0, -fLast, 0), Vector3(fLast, 0, 2 * fLast), oCurve.GetBoundingBox(),
                             0.0f);
            // Goes from the last point down, so each index still names the point it named before.
            // It stops after index 150000, leaving points 0 to 149999, and removes a point on the
            // edge of the box each time.
            for (uint32 i = kPoints - 1; i >= kPoints / 2; i--)
                Call0(Slot::shape_removeCurvePoint, {h, N(0), N((float)i)});
            const float fKept = (float)(kPoints / 2 - 1);
            Parts::ExpectBox(Vector3(0, -fKept, 0), Vector3(fKept, 0, 2 * fKept), oCurve.GetBoundingBox(),
                             0.0f);
            // A point moved inside shrinks the box; one added past it grows it.
            Call0(Slot::shape_setCurvePoint, {h, N(0), N(fKept), N(1), N(-1), N(2)});
            // With the last point moved to (1,-1,2), the extreme is now its neighbour, 149998.
            const float fInner = fKept - 1;
            Parts::ExpectBox(Vector3(0, -fInner, 0), Vector3(fInner, 0, 2 * fInner), oCurve.GetBoundingBox(),
                             0.0f);
            // Adds (-5,5,0): the least x falls to -5 and the greatest y rises to 5, while z keeps
            // its range.
            Call0(Slot::shape_addCurvePoint, {h, N(0), N(-5), N(5), N(0)});
            Parts::ExpectBox(Vector3(-5, -fInner, 0), Vector3(fInner, 5, 2 * fInner), oCurve.GetBoundingBox(),
                             0.0f);
        });
}
