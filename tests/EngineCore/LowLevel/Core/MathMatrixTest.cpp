// Matrix builders, products, inversion, decomposition and projections.
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Torvane::EngineCore;
using QelTest::MathRandom;
using QelTest::MatNear;
using QelTest::QuatNear;
using QelTest::VecNear;

namespace
{
Matrix44 RandomPlacement(MathRandom& oRandom, bool bShear)
{
    Matrix44 m;
    const Vector3 oShear = bShear ? oRandom.Vec(-0.8f, 0.8f) : Vector3();
    m.CreateTransfo(oRandom.Vec(-20.0f, 20.0f), oRandom.UnitQuaternion(), oRandom.Vec(0.3f, 3.0f), oShear);
    return m;
}

// The OpenGL reference forms, in double precision.
void GLFrustum(double l, double r, double b, double t, double n, double f, double* m)
{
    // Elements are stored by column, index = column * 4 + row. The rest is cleared first, so only
    // the elements that are not zero need a line: m[14] is the depth offset, and m[11] = -1 makes
    // w equal to -z.
    std::memset(m, 0, 16 * sizeof(double));
    m[0] = 2 * n / (r - l);
    m[5] = 2 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
}

void GLOrtho(double l, double r, double b, double t, double n, double f, double* m)
{
    std::memset(m, 0, 16 * sizeof(double));
    m[0] = 2 / (r - l);
    m[5] = 2 / (t - b);
    m[10] = -2 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    // w stays 1 for an orthographic projection, so there is no perspective division.
    m[15] = 1;
}

::testing::AssertionResult NearReference(const Matrix44& m, const double* aReference, double fRelative)
{
    for (int i = 0; i < 16; i++)
    {
        // The added 1 keeps the tolerance from vanishing at zero elements: with 1e-5, an expected
        // 0 may be off by 1e-5 and an expected 99 by 1e-3.
        if (std::fabs(m[i] - aReference[i]) > fRelative * (1.0 + std::fabs(aReference[i])))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << m[i] << " vs " << aReference[i];
    }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(MatrixTest, ProductAppliesTheRightOperandFirst)
{
    MathRandom oRandom(31);
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        const Matrix44 a = RandomPlacement(oRandom, true), b = RandomPlacement(oRandom, true);
        const Vector3 p = oRandom.Vec(-5.0f, 5.0f);
        // Vectors are columns, so a * b moves a point by b first and then by a.
        const Vector3 oExpected = a.TransformVector34(b.TransformVector34(p));
        ASSERT_TRUE(VecNear(oExpected, (a * b).TransformVector34(p), 1e-5f * (1.0f + oExpected.GetLength())));
        Matrix44 c = a;
        // The target is also the left operand here and the right one below. SetProduct must
        // therefore not overwrite elements that it still has to read.
        c.SetProduct(c, b);
        ASSERT_EQ(a * b, c);
        c = b;
        c.SetProduct(a, c);
        ASSERT_EQ(a * b, c);
    }
}

// Each element of a product is 0 plus the four terms in k order, rounded
// term by term: the same product is the same bits wherever it is made (the
// back end compares matrices by their bits), a sum of negative zeros is +0.
TEST(MatrixTest, ProductElementsAreTheirSumsInOrder)
{
    MathRandom oRandom(83);
    auto Reference = [](const Matrix44& a, const Matrix44& b) {
        Matrix44 m;
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
            {
                // Starting from +0 matters for the sign: +0 + -0 is +0, whereas a sum begun with
                // the first term could stay -0.
                float f = 0.0f;
                for (int k = 0; k < 4; k++)
                {
                    // volatile makes each term a rounded float of its own. Otherwise the compiler
                    // could fuse the multiplication and the addition into one step, with a single
                    // rounding and other bits.
                    const volatile float fTerm = a[k * 4 + r] * b[c * 4 + k];
                    f = f + fTerm;
                }
                m[c * 4 + r] = f;
            }
        return m;
    };
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        Matrix44 a, b;
        for (int i = 0; i < 16; i++)
        {
            // Magnitudes from 1e-6 to 1e6 make the rounding depend on the order of addition, so a
            // product summed in another order would differ.
            a[i] = oRandom.Uniform(-1.0f, 1.0f) * std::pow(10.0f, oRandom.Uniform(-6.0f, 6.0f));
            b[i] = oRandom.Uniform(-1.0f, 1.0f) * std::pow(10.0f, oRandom.Uniform(-6.0f, 6.0f));
        }
        const Matrix44 p = a * b, q = Reference(a, b);
        // Compares bits and not values, because == would take -0 and +0 as equal.
        ASSERT_EQ(0, std::memcmp(p.aElements, q.aElements, sizeof(p.aElements))) << iCase;
    }
    Matrix44 oNegativeZeros, oOnes;
    for (int i = 0; i < 16; i++)
    {
        oNegativeZeros[i] = -0.0f;
        oOnes[i] = 1.0f;
    }
    const Matrix44 p = oNegativeZeros * oOnes;
    for (int i = 0; i < 16; i++) EXPECT_FALSE(std::signbit(p[i])) << i;
}

TEST(MatrixTest, InvertGivesTheIdentityAndFailsOnSingularMatrices)
{
    MathRandom oRandom(32);
    // A default-constructed matrix is the identity; several tests here rely on that.
    Matrix44 oIdentity;
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        // Even cases have shear. Of the odd ones, every second one is also multiplied by a
        // projection, so the bottom row is not always 0, 0, 0, 1.
        Matrix44 m = RandomPlacement(oRandom, iCase % 2 == 0);
        if (iCase % 4 == 1)
        {
            // A perspective projection times a placement: a full 4×4 matrix.
            Matrix44 p;
            p.CreatePersp(oRandom.Uniform(0.5f, 2.0f), oRandom.Uniform(0.3f, 1.2f), 0.5f, 100.0f, false);
            m = p * m;
        }
        Matrix44 oInverse;
        ASSERT_TRUE(oInverse.SetInverse(m));
        // Rounding grows with the size of the elements multiplied.
        float fLargest = 0.0f, fLargestInverse = 0.0f;
        for (int i = 0; i < 16; i++)
        {
            fLargest = std::fmax(fLargest, std::fabs(m[i]));
            fLargestInverse = std::fmax(fLargestInverse, std::fabs(oInverse[i]));
        }
        // With largest elements of 20 in the matrix and 3 in its inverse, the tolerance is 1e-5 *
        // 241, about 0.0024.
        const float fTolerance = 1e-5f * (1.0f + 4.0f * fLargest * fLargestInverse);
        // Both orders are tested, since rounding differs between a left and a right inverse.
        ASSERT_TRUE(MatNear(oIdentity, oInverse * m, fTolerance)) << iCase;
        ASSERT_TRUE(MatNear(oIdentity, m * oInverse, fTolerance)) << iCase;
    }

    Matrix44 oSingular = RandomPlacement(oRandom, false);
    oSingular.SetColumn(2, oSingular.GetColumn(0) * 2.0f); // two dependent columns
    oSingular[10] = oSingular[2] * 2.0f;
    Matrix44 oZero;
    oZero.SetZero();
    for (const Matrix44& m : {oZero, oSingular})
    {
        Matrix44 oCopy = m;
        EXPECT_FALSE(oCopy.Invert());
        // A failed Invert leaves the matrix as it was.
        EXPECT_EQ(m, oCopy);
        Matrix44 oTarget = RandomPlacement(oRandom, false);
        EXPECT_FALSE(oTarget.SetInverse(m));
        // A failed SetInverse leaves the target holding a copy of the source, not its former
        // content, so a caller must not count on the old value surviving.
        EXPECT_EQ(m, oTarget);
    }
}

TEST(MatrixTest, DeterminantOfPlacementsAndProducts)
{
    MathRandom oRandom(33);
    for (int iCase = 0; iCase < 500; iCase++)
    {
        const Vector3 s = oRandom.Vec(0.3f, 3.0f);
        Matrix44 m;
        m.CreateTransfo(oRandom.Vec(-9.0f, 9.0f), oRandom.UnitQuaternion(), s, oRandom.Vec(-1.0f, 1.0f));
        // Rotation and shear do not change volume, so the determinant is just the product of the
        // three scales.
        ASSERT_NEAR(s.x * s.y * s.z, m.Determinant44(), 1e-4f * s.x * s.y * s.z);
        const Matrix44 n = RandomPlacement(oRandom, true);
        // The determinant of a product is the product of the determinants, so the expected value
        // needs no third formula.
        const float fExpected = m.Determinant44() * n.Determinant44();
        ASSERT_NEAR(fExpected, (m * n).Determinant44(), 1e-4f * std::fabs(fExpected));
    }
}

TEST(MatrixTest, ExtractTransfoInvertsCreateTransfo)
{
    MathRandom oRandom(34);
    for (int iCase = 0; iCase < 3000; iCase++)
    {
        // The scales are all positive because signs cannot be recovered one by one, as the
        // mirrored case below shows.
        const Vector3 t = oRandom.Vec(-50.0f, 50.0f), s = oRandom.Vec(0.2f, 5.0f),
                      sh = oRandom.Vec(-1.0f, 1.0f);
        const Quaternion q = oRandom.UnitQuaternion();
        Matrix44 m;
        m.CreateTransfo(t, q, s, sh);
        Vector3 t2, s2, sh2;
        Quaternion q2;
        ASSERT_TRUE(m.ExtractTransfo(t2, q2, s2, sh2));
        // The tolerances of translation and scale are multiplied by the largest value drawn, 50
        // and 5, since float error grows with size.
        ASSERT_TRUE(VecNear(t, t2, 1e-5f * 50.0f)) << iCase;
        ASSERT_TRUE(QuatNear(q, q2, 1e-4f)) << iCase;
        ASSERT_TRUE(VecNear(s, s2, 1e-4f * 5.0f)) << iCase;
        ASSERT_TRUE(VecNear(sh, sh2, 1e-4f)) << iCase;
    }

    // A mirrored matrix comes back with all three scales negated, and
    // rebuilds the same matrix.
    Matrix44 m;
    const Quaternion q = oRandom.UnitQuaternion();
    m.CreateTransfo(Vector3(1, 2, 3), q, Vector3(-2, 3, 4));
    Vector3 t, s, sh;
    Quaternion r;
    ASSERT_TRUE(m.ExtractTransfo(t, r, s, sh));
    // Negating two axes is the same as half a turn, so (-2, 3, 4) and (-2, -3, -4) differ only by
    // a rotation. The returned r takes up that difference and need not equal q, which is why the
    // rebuilt matrix is compared instead.
    EXPECT_TRUE(VecNear(Vector3(-2, -3, -4), s, 1e-5f));
    Matrix44 oRebuilt;
    oRebuilt.CreateTransfo(t, r, s, sh);
    EXPECT_TRUE(MatNear(m, oRebuilt, 1e-5f));

    // |m15| < 1e-6 fails and leaves the outputs untouched.
    m[15] = 0.0f;
    // The sevens are a marker that shows whether the failing call wrote to its output.
    t.Set(7, 7, 7);
    EXPECT_FALSE(m.ExtractTransfo(t, r, s, sh));
    EXPECT_EQ(Vector3(7, 7, 7), t);

    // A flattened axis gives no shear, not an infinity.
    m.CreateTransfo(Vector3(), q, Vector3(1, 0, 2), Vector3(0.5f, 0.5f, 0.5f));
    // A scale of 0 on Y would be a divisor when the shear is recovered. Only finite results are
    // required; no particular shear is expected.
    ASSERT_TRUE(m.ExtractTransfo(t, r, s, sh));
    EXPECT_TRUE(std::isfinite(sh.x) && std::isfinite(sh.y) && std::isfinite(sh.z));
}

TEST(MatrixTest, BuildersAndInPlaceCompositions)
{
    // The identity quaternion, either sign, gives the exact identity.
    Matrix44 m, oIdentity;
    m.CreateTransfo(Vector3(), Quaternion(0, 0, 0, -1));
    EXPECT_EQ(oIdentity, m);
    // The quaternion holds the sine and cosine of half the angle, so 0.7071 twice is a quarter
    // turn about Z. It takes the X axis to -Y, the opposite of the usual counter-clockwise turn.
    m.CreateTransfo(Vector3(4, 5, 6), Quaternion(0, 0, 0.70710678f, 0.70710678f));
    EXPECT_TRUE(VecNear(Vector3(0, -1, 0), m.GetColumn(0), 1e-6f));
    EXPECT_EQ(Vector3(4, 5, 6), m.GetTranslation());
    m.CreateTransfo(Vector3(), Quaternion(), 2.0f);
    EXPECT_EQ(Vector3(0, 2, 0), m.GetColumn(1));

    // Shear: x' = x + sh.x·y + sh.y·z, y' = y + sh.z·z before rotation and
    // after scale.
    m.CreateTransfo(Vector3(1, 0, 0), Quaternion(), Vector3(2, 3, 4), Vector3(0.5f, 0.25f, 2.0f));
    // Scale turns (1, 2, 1) into (2, 6, 4). Shear then gives x = 2 + 0.5 * 6 + 0.25 * 4 = 6 and y
    // = 6 + 2 * 4 = 14, and the translation adds 1 to x.
    EXPECT_TRUE(VecNear(Vector3(7, 14, 4), m.TransformVector34(Vector3(1, 2, 1)), 1e-6f));

    MathRandom oRandom(35);
    for (int iCase = 0; iCase < 500; iCase++)
    {
        const Matrix44 a = RandomPlacement(oRandom, true);
        const Vector3 s = oRandom.Vec(0.5f, 2.0f), v = oRandom.Vec(-3.0f, 3.0f);
        const Quaternion q = oRandom.UnitQuaternion();
        Matrix44 oScale, oTranslation, oRotation;
        oScale.CreateTransfo(Vector3(), Quaternion(), s);
        oTranslation.CreateTransfo(v, Quaternion());
        oRotation.CreateRotation(q);

        Matrix44 b = a;
        b.Scale(s);
        // Scale, Translate and Rotate multiply from the right, so the new step acts on a point
        // before the transform already in the matrix.
        ASSERT_TRUE(MatNear(a * oScale, b, 1e-5f));
        b = a;
        b.Translate(v);
        ASSERT_TRUE(MatNear(a * oTranslation, b, 1e-4f));
        b = a;
        b.Rotate(q);
        ASSERT_TRUE(MatNear(a * oRotation, b, 1e-4f));
    }
    m = RandomPlacement(oRandom, false);
    Matrix44 oUnchanged = m;
    m.Rotate(Quaternion(0, 0, 0, -1));
    // Exact equality: a quaternion that turns nothing must not add rounding, whatever its sign.
    EXPECT_EQ(oUnchanged, m);

    // Rotate on diag(su, sv, 1) by angle a about Z: rows (su·cos a, su·sin a)
    // and (-sv·sin a, sv·cos a).
    m.CreateTransfo(Vector3(), Quaternion(), Vector3(2, 3, 1));
    Quaternion oTurn;
    oTurn.SetAxisAngle(Vector3(0, 0, 1), 0.5f);
    m.Rotate(oTurn);
    EXPECT_NEAR(2 * std::cos(0.5f), m.At(0, 0), 1e-6f);
    // At takes the column first, so At(1, 0) is row 0 of column 1, scaled by su = 2.
    EXPECT_NEAR(2 * std::sin(0.5f), m.At(1, 0), 1e-6f);
    EXPECT_NEAR(-3 * std::sin(0.5f), m.At(0, 1), 1e-6f);
    EXPECT_NEAR(3 * std::cos(0.5f), m.At(1, 1), 1e-6f);
}

TEST(MatrixTest, VectorTransformsAndBatches)
{
    Matrix44 m;
    // Here m[0] and m[5] are 1, m[10] is -11/9 and m[14] is -20/9. A point at z = -1 lies on the
    // near plane and gets z = 11/9 - 20/9 = -1 with w = 1, so the division leaves it unchanged.
    m.CreatePersp(-1, 1, -1, 1, 1, 10);
    // A point in the eye plane lands on w = 0 and is returned undivided.
    const Vector3 oFlat = m.TransformVector44(Vector3(1, 2, 0));
    EXPECT_EQ(Vector3(1, 2, m[14]), oFlat);
    const Vector3 oNear = m.TransformVector44(Vector3(0.5f, 0.25f, -1));
    EXPECT_TRUE(VecNear(Vector3(0.5f, 0.25f, -1), oNear, 1e-6f));
    const Vector4 o4 = m.TransformVector44(Vector4(0.5f, 0.25f, -1, 1));
    EXPECT_FLOAT_EQ(1.0f, o4.w);

    MathRandom oRandom(36);
    const Matrix44 p = RandomPlacement(oRandom, true);
    // 16-byte source records (a padding float), 12-byte packed targets; the
    // byte offset of 2 leaves the floats unaligned.
    alignas(16) uint8 aSource[2 + 5 * 16];
    // The targets are packed without padding, so a batch that stored four floats for each point
    // would run into the next one, and past the array at the last.
    uint8 aTarget[2 + 5 * 12];
    Vector3 aPoints[5];
    for (int i = 0; i < 5; i++)
    {
        aPoints[i] = oRandom.Vec(-3.0f, 3.0f);
        // The 99 is the padding float; it would show in the results if the source stride were not
        // followed.
        const float aFloats[4] = {aPoints[i].x, aPoints[i].y, aPoints[i].z, 99.0f};
        std::memcpy(aSource + 2 + 16 * i, aFloats, 16);
    }
    // Pairs each batch method with the single-vector method it must agree with exactly. The batch
    // takes the count, then source and source stride, then target and target stride.
    struct Batch
    {
        void (Matrix44::*pBatch)(uint32, const void*, uint32, void*, uint32) const;
        Vector3 (Matrix44::*pSingle)(const Vector3&) const;
    };
    const Batch aBatches[] = {{&Matrix44::BatchTransformVector33, &Matrix44::TransformVector33},
                              {&Matrix44::BatchTransformVector34, &Matrix44::TransformVector34},
                              {&Matrix44::BatchTransformVector44, &Matrix44::TransformVector44}};
    for (const Batch& b : aBatches)
    {
        (p.*b.pBatch)(5, aSource + 2, 16, aTarget + 2, 12);
        for (int i = 0; i < 5; i++)
        {
            float aOut[3];
            std::memcpy(aOut, aTarget + 2 + 12 * i, 12);
            EXPECT_EQ((p.*b.pSingle)(aPoints[i]), Vector3(aOut[0], aOut[1], aOut[2]));
        }
    }
}

TEST(MatrixTest, ProjectionsEqualTheOpenGLForms)
{
    MathRandom oRandom(37);
    double aReference[16];
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        // Left and bottom are negative and right and top positive, so each extent is at least 0.2,
        // and far lies at least 1 beyond near. No reference form divides by a value close to zero.
        const float l = oRandom.Uniform(-3.0f, -0.1f), r = oRandom.Uniform(0.1f, 3.0f),
                    b = oRandom.Uniform(-3.0f, -0.1f), t = oRandom.Uniform(0.1f, 3.0f),
                    n = oRandom.Uniform(0.05f, 2.0f), f = n + oRandom.Uniform(1.0f, 1000.0f);
        Matrix44 m;
        m.CreatePersp(l, r, b, t, n, f);
        GLFrustum(l, r, b, t, n, f, aReference);
        ASSERT_TRUE(NearReference(m, aReference, 1e-5));

        m.CreateOrtho(Vector2(l, b), Vector2(r, t), n, f, false);
        GLOrtho(l, r, b, t, n, f, aReference);
        ASSERT_TRUE(NearReference(m, aReference, 1e-5));
        // Zero-to-one depth: z' = (z' + 1)/2 of the OpenGL form.
        m.CreateOrtho(Vector2(l, b), Vector2(r, t), n, f, true);
        // Only the depth row changes, so the rest of the reference is reused. The offset is (1 -
        // (f + n) / (f - n)) / 2 = -n / (f - n).
        aReference[10] = -1.0 / (f - n);
        aReference[14] = -(double)n / (f - n);
        ASSERT_TRUE(NearReference(m, aReference, 1e-5));

        // The angle form: top = near·tan(b), right = top·b/a.
        const float fAngle = oRandom.Uniform(0.2f, 1.3f), a = fAngle * oRandom.Uniform(0.5f, 2.0f);
        // The angle stays below 1.3, short of a right angle (about 1.57), so its tangent is
        // positive and finite.
        const double fTop = n * std::tan((double)fAngle), fRight = fTop * fAngle / a;
        m.CreatePersp(a, fAngle, n, f, false);
        GLFrustum(-fRight, fRight, -fTop, fTop, n, f, aReference);
        ASSERT_TRUE(NearReference(m, aReference, 1e-5));
        m.CreatePersp(a, fAngle, n, f, true);
        // With perspective, w is -z, so halving z' + w gives -f / (f - n) here and -n * f / (f -
        // n) for the offset.
        aReference[10] = -(double)f / (f - n);
        aReference[14] = -(double)n * f / (f - n);
        ASSERT_TRUE(NearReference(m, aReference, 1e-5));

        const float fShift = oRandom.Uniform(-0.5f, 0.5f), fFocal = oRandom.Uniform(1.0f, 20.0f);
        // The shift is given at a distance of near plus focal and is scaled back to the near
        // plane: 0.5 with near 1 and focal 4 gives 0.5 * 1 / 5 = 0.1. The whole window moves by d
        // and keeps its width.
        const double d = fShift * (double)n / (n + fFocal);
        m.CreatePerspStereo(a, fAngle, n, f, fShift, fFocal);
        GLFrustum(d - fRight, d + fRight, -fTop, fTop, n, f, aReference);
        ASSERT_TRUE(NearReference(m, aReference, 1e-5));

        // The four fractions are left, bottom, right and top of the full window. 0.25 of a width
        // of 2 * fRight is 0.5 * fRight from the left edge, and 0.5 of the height is the centre
        // line, hence the bottom of 0.
        m.CreatePerspTile(a, fAngle, n, f, 0.25f, 0.5f, 0.75f, 1.0f);
        GLFrustum(-fRight + 0.5 * fRight, -fRight + 1.5 * fRight, 0.0, fTop, n, f, aReference);
        ASSERT_TRUE(NearReference(m, aReference, 1e-5));
    }
    // A flat extent gives 0, not an infinity.
    Matrix44 m;
    m.CreateOrtho(Vector2(2, -1), Vector2(2, 1), 1, 10, false);
    // Left and right are both 2, so the width is 0 and both elements that would be divided by it
    // are set to 0. The height is 2, which still gives 2 / 2 = 1.
    EXPECT_EQ(0.0f, m[0]);
    EXPECT_EQ(0.0f, m[12]);
    EXPECT_EQ(1.0f, m[5]);
}

TEST(MatrixTest, ObliqueCorrectionMovesTheNearPlaneOntoTheClipPlane)
{
    MathRandom oRandom(38);
    for (int iCase = 0; iCase < 300; iCase++)
    {
        Matrix44 oProjection;
        oProjection.CreatePersp(oRandom.Uniform(0.5f, 1.5f), oRandom.Uniform(0.4f, 1.0f), 0.5f, 200.0f,
                                false);
        // A clip plane ahead of the eye, facing away from it.
        const Vector3 oPoint(oRandom.Uniform(-1.0f, 1.0f), oRandom.Uniform(-1.0f, 1.0f),
                             oRandom.Uniform(-20.0f, -5.0f));
        const Vector3 oNormal =
            Vector3(oRandom.Uniform(-0.3f, 0.3f), oRandom.Uniform(-0.3f, 0.3f), -1.0f).Normalize();
        const Plane oPlane(oNormal, oPoint);
        Matrix44 oCorrection;
        oCorrection.CreateOblique(oProjection, oPlane, false);
        // The correction multiplies from the left, so it works on clip coordinates, after the
        // projection.
        const Matrix44 oOblique = oCorrection * oProjection;
        for (int i = 0; i < 5; i++)
        {
            // A point of the clip plane lands on the near plane: z = -w.
            Vector3 oSide = oNormal.Cross(oRandom.Vec(-1.0f, 1.0f));
            // oSide comes from a cross product with the normal and is perpendicular to it, so
            // adding it to a point of the plane stays in the plane.
            const Vector3 p = oPoint + oSide * 2.0f;
            const Vector4 c = oOblique.TransformVector44(Vector4(p, 1.0f));
            // Compared before the division by w, with a tolerance that grows with w.
            ASSERT_NEAR(-c.w, c.z, 1e-3f * std::fabs(c.w)) << iCase;
        }
        // Rows 0, 1 and 3 of the correction are the identity's.
        for (int i : {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15})
        {
            const float fIdentity = (i == 0 || i == 5 || i == 15) ? 1.0f : 0.0f;
            // The indices left out, 2, 6, 10 and 14, form row 2. With the other rows exactly the
            // identity's, x, y and w are unchanged, so the correction alters depth and not where a
            // point appears.
            ASSERT_EQ(fIdentity, oCorrection[i]) << i;
        }
    }
}

TEST(MatrixTest, PlacementsLookAndBillboard)
{
    Matrix44 m;
    m.CreateLookAt(Vector3(1, 2, 3), Vector3(1, 2, 13), Vector3(0, 1, 0));
    EXPECT_TRUE(VecNear(Vector3(0, 0, 1), m.GetColumn(2), 1e-6f)) << "Z points at the target";
    EXPECT_TRUE(VecNear(Vector3(1, 0, 0), m.GetColumn(0), 1e-6f));
    EXPECT_TRUE(VecNear(Vector3(0, 1, 0), m.GetColumn(1), 1e-6f));
    // The eye is the translation, so the result places an object at the eye, looking along +Z. It
    // is not a view matrix that maps the world to the eye.
    EXPECT_EQ(Vector3(1, 2, 3), m.GetTranslation());

    MathRandom oRandom(39);
    for (int iCase = 0; iCase < 300; iCase++)
    {
        // The up vector is random and seldom perpendicular to the view direction, so Y has to be
        // rebuilt; the checks below demand perpendicular axes of a right-handed frame.
        const Vector3 oEye = oRandom.Vec(-10, 10), oTarget = oRandom.Vec(-10, 10), oUp = oRandom.Vec(-1, 1);
        m.CreateLookAt(oEye, oTarget, oUp);
        const Vector3 x = m.GetColumn(0), y = m.GetColumn(1), z = m.GetColumn(2);
        ASSERT_TRUE(VecNear((oTarget - oEye).Normalize(), z, 1e-5f));
        ASSERT_NEAR(1.0f, x.GetLength(), 1e-5f);
        ASSERT_NEAR(0.0f, x.Dot(y), 1e-5f);
        ASSERT_TRUE(VecNear(z, x.Cross(y), 1e-4f)) << "right-handed";
    }

    // Axis billboard: the Y column is the axis, the X column turns to the camera.
    m.CreateAxisBillboardTransfo(Vector3(0, 0, -5), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(2, 3, 4));
    // Z runs from the camera to the position, (0, 0, -1), and X is Y cross Z = (-1, 0, 0). Each
    // column is then multiplied by its own scale: 2, 3 and 4.
    EXPECT_TRUE(VecNear(Vector3(-2, 0, 0), m.GetColumn(0), 1e-6f));
    EXPECT_TRUE(VecNear(Vector3(0, 3, 0), m.GetColumn(1), 1e-6f));
    EXPECT_TRUE(VecNear(Vector3(0, 0, -4), m.GetColumn(2), 1e-6f));
    EXPECT_EQ(Vector3(0, 0, -5), m.GetTranslation());
    Matrix44 n;
    n.CreateAxisBillboardTransfo(Vector3(0, 0, -5), Vector3(0, 0, 0), Vector3(0, 1, 0), 2.0f);
    // A single number scales the axes alike, so the Y column has length 2.
    EXPECT_TRUE(VecNear(Vector3(0, 2, 0), n.GetColumn(1), 1e-6f));

    // Point billboard: Z from the camera to the position.
    m.CreatePointBillboardTransfo(Vector3(0, 0, -5), Vector3(0, 0, 0), Vector3(0, 1, 0), 1.0f);
    EXPECT_TRUE(VecNear(Vector3(0, 0, -1), m.GetColumn(2), 1e-6f));
    // The camera is level with the position, so these axes match those of the axis billboard
    // above, without the scales.
    EXPECT_TRUE(VecNear(Vector3(-1, 0, 0), m.GetColumn(0), 1e-6f));
    EXPECT_TRUE(VecNear(Vector3(0, 1, 0), m.GetColumn(1), 1e-6f));
}
