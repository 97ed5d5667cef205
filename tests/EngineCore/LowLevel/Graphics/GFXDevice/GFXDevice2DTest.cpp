// The 2D mode in a 128 x 128 offscreen frame: shapes drawn and read back
// (colour scale, blend kinds, outlines, textures, rotation of the shape and
// of the viewport), the vertex lists the shapes write into the ring, and the
// ring's append and wrap.
#include "GFXDevice2DTestSupport.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelTest;
using C = GFXDeviceContext;

namespace
{

const float kPi = 3.14159265f;

// Adds a short form of the rectangle call to the shared fixture, for the tests that need no
// cropping and no texture offset or scale.
class GFXDevice2DTest : public Device2DTest
{
protected:
    bool Rectangle(Vector2 p0, Vector2 p1, GFXColor c, bool bFilled = true, uint8 iBlend = 0,
                   GFXTexture* pTex = nullptr, float fRotation = 0.0f)
    {
        // No crop, no offset and a scale of one: the plain rectangle that can be drawn from the
        // unit quad. Tests that read vertices back from the ring call Draw2DRectangle themselves.
        return pDevice->Draw2DRectangle(p0, p1, fRotation, bFilled, c, iBlend, pTex, 0, 0, 0, 0, 0, 0, 1, 1, true,
                                        true, 0);
    }
};

// Shows as 255, because the 2D stages double each colour channel and cap it: 128 x 2 = 256. Alpha
// is not doubled, and at 255 a filled shape of kind 0 is drawn without blending.
const GFXColor kWhite = GFXColor::FromBytes(128, 128, 128, 255);

TEST_F(GFXDevice2DTest, FilledRectanglesScaleTheirColourAndBlendByTheirKind)
{
    struct Case
    {
        const char* pName;
        GFXColor cColor;
        uint8 iBlend;
        RGB cBackground;
        RGB cExpected;
        bool bBlend;
    };
    // The colour is doubled before it is blended. Additive: 32 x 2 + 100 = 164. Modulation: 64 x 2
    // / 255 x 200 = 100. Alpha 128: 64 x 2 x 128 / 255 = 64, and 200 x 127 / 255 = 100 of the
    // background remains. Kinds 1 and 2 blend even at alpha 255; kind 0 blends only below it.
    const Case aCases[] = {
        {"128 is full intensity, drawn opaque", GFXColor::FromBytes(128, 128, 128, 255), 0, {10, 20, 30},
         {255, 255, 255}, false},
        {"the stages double every channel", GFXColor::FromBytes(64, 32, 0, 255), 0, {10, 20, 30}, {128, 64, 0},
         false},
        // 128 x 254 / 255 + 200 x 1 / 255 and alike.
        {"alpha 254 blends", GFXColor::FromBytes(64, 64, 0, 254), 0, {200, 0, 255}, {128, 128, 1}, true},
        {"alpha 128 blends half way", GFXColor::FromBytes(64, 0, 0, 128), 0, {0, 200, 100}, {64, 100, 50}, true},
        // Destination times source colour: 128 is one.
        {"modulation", GFXColor::FromBytes(64, 128, 32, 255), 1, {200, 100, 200}, {100, 100, 50}, true},
        {"additive", GFXColor::FromBytes(32, 0, 64, 255), 2, {100, 100, 100}, {164, 100, 228}, true},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        ClearTo(o.cBackground);
        ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        EXPECT_TRUE(pDevice->bIn2D);
        ASSERT_TRUE(Rectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), o.cColor, true, o.iBlend));
        // Kind 0 at full alpha looks the same with blending on or off, so the pixel alone could
        // not show that blending was skipped; the applied state does.
        EXPECT_EQ(o.bBlend ? 1u : 0u, pContext->oApplied.bBlend);
        EXPECT_TRUE(pDevice->Draw2DEnd());
        EXPECT_FALSE(pDevice->bIn2D);
        EXPECT_TRUE(Near(Pixel(64, 64), o.cExpected))
            << Pixel(64, 64).r << " " << Pixel(64, 64).g << " " << Pixel(64, 64).b;
        // The rectangle covers pixels 32 to 95 on both axes, so (10, 10) must keep the cleared
        // colour.
        EXPECT_TRUE(Near(Pixel(10, 10), o.cBackground)) << "outside the rectangle";
    }
}

TEST_F(GFXDevice2DTest, WithoutCombinersTheShapeDoublesItsColour)
{
    // The flags are set before the mode begins, because Draw2DBegin is what sets up stage 0 from
    // them.
    pDevice->bCombineForColors = false;
    pDevice->bColorScaleInStages = false;
    pDevice->bFragmentPrograms = false;
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    ASSERT_TRUE(Rectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), GFXColor::FromBytes(64, 127, 128, 40)));
    // With no stage to double it, the shape's own colour carries the factor: 64 becomes 128, 127
    // becomes 254, and 128 is capped at 255. Alpha stays 40, or the opacity would double too.
    EXPECT_EQ(GFXColor::FromBytes(128, 254, 255, 40).iRGBA, pContext->oApplied.cColor.iRGBA);
    EXPECT_EQ(GFXColor::FromBytes(128, 254, 255, 40).iRGBA, pContext->oApplied.cEmissive.iRGBA);
    pDevice->Draw2DEnd();

    pDevice->bColorScaleInStages = true;
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    EXPECT_EQ(1u, pContext->aStages[0].eColorOp) << "the stage scales by two";
    ASSERT_TRUE(Rectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), GFXColor::FromBytes(64, 127, 128, 40)));
    // The stage doubles now, so the colour must go in unchanged; doubling in both places would
    // give four times the intensity.
    EXPECT_EQ(GFXColor::FromBytes(64, 127, 128, 40).iRGBA, pContext->oApplied.cColor.iRGBA);
    pDevice->Draw2DEnd();
}

TEST_F(GFXDevice2DTest, AnOutlineSetsItsBorderAndNotItsInterior)
{
    ClearTo({0, 0, 0});
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    // Edges through the centres of pixel columns 32 and 95, rows 40 and 87.
    ASSERT_TRUE(Rectangle(Vector2(At(32), At(40)), Vector2(At(95), At(87)), kWhite, false));
    EXPECT_EQ(1u, pContext->oApplied.bBlend) << "an outline always blends";
    pDevice->Draw2DEnd();
    const int aBorder[][2] = {{64, 40}, {64, 87}, {32, 64}, {95, 64}, {40, 40}, {90, 87}};
    for (const auto& p : aBorder)
    {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        // Well below full white on purpose: a one-pixel line may share its coverage with the
        // neighbouring pixels.
        EXPECT_GT(Pixel(p[0], p[1]).r, 100);
    }
    // (34, 42) and (93, 85) lie two pixels in from the edges at two opposite corners, so a fill or
    // a thick border would reach them.
    const int aInside[][2] = {{64, 64}, {34, 42}, {93, 85}, {64, 45}, {50, 80}};
    for (const auto& p : aInside)
    {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        EXPECT_TRUE(Near(Pixel(p[0], p[1]), {0, 0, 0}));
    }
    EXPECT_TRUE(Near(Pixel(20, 64), {0, 0, 0}));
    EXPECT_TRUE(Near(Pixel(110, 64), {0, 0, 0}));
}

TEST_F(GFXDevice2DTest, RoundedRectanglesAndEllipsesCoverTheirArea)
{
    struct Case
    {
        const char* pName;
        bool bEllipse;
        float x0, y0, x1, y1, fRadius;
        // In pixels.
        double fArea;
    };
    // Radii in 2D units of 1/64 of the frame: 32 pixels is 0.5.
    const double r = 25.0;
    // Half the frame, 64 pixels, is one 2D unit, so a half width of 0.75 is 48 pixels. A round
    // rectangle loses four corner squares less four quarter circles, (4 - pi) r x r. In the last
    // case the radius 1 is capped at half the height, 0.25 or 16 pixels.
    const Case aCases[] = {
        {"ellipse", true, -0.75f, -0.5f, 0.75f, 0.5f, 0.0f, kPi * 48.0 * 32.0},
        {"circle", true, -0.5f, -0.5f, 0.5f, 0.5f, 0.0f, kPi * 32.0 * 32.0},
        {"round rectangle", false, -0.75f, -0.75f, 0.75f, 0.75f, (float)(r / 64.0),
         96.0 * 96.0 - (4.0 - kPi) * r * r},
        {"wide round rectangle, corners capped at half the height", false, -0.9f, -0.25f, 0.9f, 0.25f, 1.0f,
         115.2 * 32.0 - (4.0 - kPi) * 16.0 * 16.0},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        ClearTo({0, 0, 0});
        ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        // The areas hold only in a square viewport, where a 2D unit has the same length in pixels
        // on both axes.
        ASSERT_FLOAT_EQ(1.0f, pDevice->fViewportAspectRatio);
        if (o.bEllipse)
            ASSERT_TRUE(pDevice->Draw2DEllipsoid(Vector2(o.x0, o.y0), Vector2(o.x1, o.y1), 0.0f, true, kWhite, 0,
                                                 nullptr, 0, 0, 0, 0, 0, 0, 1, 1, true, true, 1, 0.0f, 2.0f * kPi));
        else
            ASSERT_TRUE(pDevice->Draw2DRoundRectangle(Vector2(o.x0, o.y0), Vector2(o.x1, o.y1), 0.0f, true, kWhite,
                                                      0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, true, true, 1, o.fRadius));
        pDevice->Draw2DEnd();
        const int n = CountPixels({255, 255, 255});
        // The curves are polygons of 32 segments, which cover about 0.64 percent less than the
        // true circle. The one percent allowed leaves room for that and little more.
        EXPECT_NEAR(o.fArea, n, o.fArea * 0.01);
    }
}

TEST_F(GFXDevice2DTest, ShapeVertexLists)
{
    struct Case
    {
        const char* pName;
        int iShape; // 0 round rectangle, 1 ellipse
        bool bFilled;
        float fStart, fEnd;
        uint32 iCount;
    };
    // A round rectangle has 4 x 9 corner points and a closing vertex, 37, and a filled one adds
    // the centre: 38. An ellipse has 33 arc points however long the arc is. The centre makes a
    // filled one 34, and an outline gets a 34th vertex only when it makes a full turn, so the half
    // ellipse stays open.
    const Case aCases[] = {
        {"filled round rectangle", 0, true, 0, 0, 38},
        {"outlined round rectangle", 0, false, 0, 0, 37},
        {"filled ellipse, full turn", 1, true, 0, 2 * kPi, 34},
        {"outlined ellipse, full turn: closed", 1, false, 0, 2 * kPi, 34},
        {"outlined half ellipse: open", 1, false, 0, kPi, 33},
        {"filled quarter ellipse", 1, true, kPi / 2, kPi, 34},
    };
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    const Vector2 p0(0.1f, 0.2f), p1(0.3f, 0.3f);
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        // Taken anew for each shape, to show that a shape costs exactly one draw call.
        const uint32 iDrawCalls = pDevice->iDrawCalls;
        if (o.iShape == 0)
            ASSERT_TRUE(pDevice->Draw2DRoundRectangle(p0, p1, 0.0f, o.bFilled, kWhite, 0, nullptr, 0, 0, 0, 0, 0.5f,
                                                      0.25f, 2.0f, 4.0f, true, true, 1, 1.0f));
        else
            ASSERT_TRUE(pDevice->Draw2DEllipsoid(p0, p1, 0.0f, o.bFilled, kWhite, 0, nullptr, 9, 9, 9, 9, 0.5f, 0.25f,
                                                 2.0f, 4.0f, true, true, 1, o.fStart, o.fEnd));
        EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls);
        EXPECT_EQ(o.bFilled ? 2u : 4u, pDevice->ePrimitiveType) << "a fan, or a line strip";
        // Must be read before the next shape is drawn, as it gives the vertices of the latest draw
        // only.
        const std::vector<Vertex> a = LastVertices();
        ASSERT_EQ(o.iCount, a.size());
        // The fan starts with its centre, so the arc begins one vertex later than in a line strip.
        const uint32 iFirstArc = o.bFilled ? 1 : 0;
        if (o.bFilled)
        {
            // The centre of the box from (0.1, 0.2) to (0.3, 0.3). The ellipse call passes 9 for
            // each crop, and the box is still the full one: an ellipse ignores its crop values.
            EXPECT_FLOAT_EQ(0.2f, a[0].x);
            EXPECT_FLOAT_EQ(0.25f, a[0].y);
            EXPECT_FLOAT_EQ(0.5f + 1.0f, a[0].u) << "u offset + u scale / 2";
            EXPECT_FLOAT_EQ(0.25f + 2.0f, a[0].v);
        }
        if (o.iShape == 0)
        {
            // 0.2 wide, 0.1 high, radius 1: ry = min(1, 0.1 / 2) and rx = ry.
            const float rx = 0.05f, ry = 0.05f;
            // Each corner's points in turn: the quarter turns start at the
            // right, the top, the left and the bottom.
            const float aStarts[4][2] = {{0.3f, 0.3f - ry}, {0.1f + rx, 0.3f}, {0.1f, 0.3f - ry}, {0.3f - rx, 0.2f}};
            for (int k = 0; k < 4; k++)
            {
                // Nine points per corner, both ends included, so corner k starts at index 9 k.
                // With ry at half the height the straight left and right sides vanish, and 0.3 -
                // ry is the middle height, 0.25.
                EXPECT_NEAR(aStarts[k][0], a[iFirstArc + 9 * k].x, 1e-6f) << "corner " << k;
                EXPECT_NEAR(aStarts[k][1], a[iFirstArc + 9 * k].y, 1e-6f) << "corner " << k;
            }
            // The middle point of the first corner, at 45 degrees.
            const float s = GFXDevice_Draw2D_FastSin(4 * 0.19634955f);
            // The corner's centre is (0.25, 0.25), and at 45 degrees sine and cosine are equal, so
            // one value serves both axes. It comes from the fast sine because that may be off by
            // up to 0.0011; times the radius 0.05 this is 5.5e-5, more than the 1e-6 allowed here.
            EXPECT_NEAR(0.25f + rx * s, a[iFirstArc + 4].x, 1e-6f);
            EXPECT_NEAR(0.25f + ry * s, a[iFirstArc + 4].y, 1e-6f);
            const Vertex& z = a.back();
            EXPECT_FLOAT_EQ(0.3f, z.x) << "the closing vertex is the first arc point";
            EXPECT_FLOAT_EQ(0.25f, z.y);
            // u = 0.5 + (x - 0.1) / 0.2 x 2 at x = 0.3.
            EXPECT_NEAR(2.5f, z.u, 1e-5f);
            // The vertex sits half way up the box: (0.25 - 0.2) / 0.1 = 0.5 of the scale 4, plus
            // the offset 0.25, is 2.25.
            EXPECT_NEAR(0.25f + 0.5f * 4.0f, z.v, 1e-5f);
        }
        else
        {
            // The 33 points include both ends of the arc and run counterclockwise from the right.
            // The quarter ellipse, from pi / 2 to pi, goes from (0.2, 0.3) at the top to (0.1,
            // 0.25) at the left. These points are held to the library's sine and cosine, more
            // tightly than the fast sine is known to follow them.
            for (uint32 k = 0; k < 33; k++)
            {
                const float t = o.fStart + (o.fEnd - o.fStart) * (float)k / 32.0f;
                const Vertex& v = a[iFirstArc + k];
                EXPECT_NEAR(0.2f + 0.1f * std::cos(t), v.x, 1e-6f) << k;
                EXPECT_NEAR(0.25f + 0.05f * std::sin(t), v.y, 1e-6f) << k;
                EXPECT_NEAR(0.5f + (0.5f + 0.5f * std::cos(t)) * 2.0f, v.u, 1e-5f) << k;
                EXPECT_NEAR(0.25f + (0.5f + 0.5f * std::sin(t)) * 4.0f, v.v, 1e-5f) << k;
            }
            // Picks out the full turns, 2 pi being about 6.28. Index 32 is the last arc point, not
            // the extra closing vertex of the outline, which comes after it.
            if (o.fEnd - o.fStart > 6.0f)
            {
                EXPECT_NEAR(a[iFirstArc].x, a[iFirstArc + 32].x, 1e-6f) << "the last arc point is the first";
                EXPECT_NEAR(a[iFirstArc].y, a[iFirstArc + 32].y, 1e-6f);
            }
        }
    }
    pDevice->Draw2DEnd();
}

TEST_F(GFXDevice2DTest, FastSinFollowsSine)
{
    // Corner angles run through a whole turn, so the fast sine must hold on both sides of zero.
    // The step is fine enough to meet the approximation's error between the points where it is
    // exact.
    for (float x = -3.14f; x <= 3.14f; x += 0.01f) EXPECT_NEAR(std::sin(x), GFXDevice_Draw2D_FastSin(x), 0.0011f) << x;
    // 3 pi / 2 less 2 pi is -pi / 2, whose sine is -1.
    EXPECT_NEAR(-1.0f, GFXDevice_Draw2D_FastSin(3.0f * kPi / 2.0f), 1e-5f) << "above pi: brought down by 2 pi";
}

TEST_F(GFXDevice2DTest, CropOffsetAndScaleMoveTheRectangleAndItsCoordinates)
{
    struct Case
    {
        const char* pName;
        // The texture values are the two offsets followed by the two scales.
        float fRotation, aCrop[4], aTex[4];
        Vertex aExpected[2]; // the first and the third vertex
    };
    // The box runs from (0, 0) to (1, 0.5); crops are left, right, top, bottom.
    const Case aCases[] = {
        {"crop left 0.25", 0, {0.25f, 0, 0, 0}, {0, 0, 1, 1}, {{0.25f, 0, 0.25f, 0}, {1, 0.5f, 1, 1}}},
        {"crop every side, offset and scale",
         0,
         {0.1f, 0.2f, 0.5f, 0.25f},
         {0.5f, 1.0f, 2.0f, -1.0f},
         {{0.1f, 0.125f, 0.7f, 0.75f}, {0.8f, 0.25f, 2.1f, 0.5f}}},
        {"a turn alone leaves the vertices", 1.0f, {0, 0, 0, 0}, {0, 0, 1, 1}, {{0, 0, 0, 0}, {1, 0.5f, 1, 1}}},
    };
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        ASSERT_TRUE(pDevice->Draw2DRectangle(Vector2(0, 0), Vector2(1, 0.5f), o.fRotation, true, kWhite, 0, nullptr,
                                             o.aCrop[0], o.aCrop[1], o.aCrop[2], o.aCrop[3], o.aTex[0], o.aTex[1],
                                             o.aTex[2], o.aTex[3], true, true, 1));
        const std::vector<Vertex> a = LastVertices();
        ASSERT_EQ(4u, a.size());
        for (int k = 0; k < 2; k++)
        {
            // Vertices 0 and 2 are opposite corners, lower left and upper right, so the two of
            // them fix the whole box.
            const Vertex& v = a[k * 2];
            const Vertex& e = o.aExpected[k];
            EXPECT_NEAR(e.x, v.x, 1e-6f);
            EXPECT_NEAR(e.y, v.y, 1e-6f);
            EXPECT_NEAR(e.u, v.u, 1e-6f);
            EXPECT_NEAR(e.v, v.v, 1e-6f);
        }
        // Ties the other two corners to the first: the fourth vertex shares its left edge and the
        // second its bottom edge. The order therefore goes round the box, as a fan needs.
        EXPECT_EQ(a[0].x, a[3].x);
        EXPECT_EQ(a[1].y, a[0].y);
    }
    pDevice->Draw2DEnd();
}

TEST_F(GFXDevice2DTest, TheFastPathUsesTheUnitQuadAndGivesTheRingBack)
{
    ClearTo({0, 0, 0});
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    EXPECT_EQ(pDevice->o2DBuffer.pBuffer, pDevice->pVertexSource);
    // Both counters are read after the mode has begun, so that only the rectangle itself can move
    // them.
    const uint32 iVertices = pDevice->iVertices;
    const uint32 iNextFree = pDevice->o2DBuffer.iNextFree;
    ASSERT_TRUE(Rectangle(Vector2(-1, -1), Vector2(0, 0), kWhite));
    EXPECT_EQ(iVertices + 4, pDevice->iVertices) << "four vertices of the unit quad";
    EXPECT_EQ(4u, pDevice->p2DQuadBuffer->GetDrawCount());
    // A plain filled rectangle needs no vertices of its own, so it must not use up ring space.
    EXPECT_EQ(iNextFree, pDevice->o2DBuffer.iNextFree) << "nothing written into the ring";
    EXPECT_EQ(pDevice->o2DBuffer.pBuffer, pDevice->pVertexSource) << "the ring is the vertex source again";
    const C::Stream& oPosition = pContext->aStreams[C::kStreamPosition];
    const GFXVertexBuffer* pRing = pDevice->o2DBuffer.pBuffer;
    // A ring with a hardware buffer is bound by its handle, one without by the address of its
    // vertex data. If the quad's streams stayed bound, the next shape would read its vertices from
    // the wrong buffer although the source pointer looked right.
    EXPECT_TRUE(pRing->GetHardwareBuffer() ? oPosition.iBuffer == pRing->GetHardwareBuffer()
                                           : oPosition.pData == pRing->GetVertexData())
        << "and its streams are bound again";

    // The next shape draws from the ring.
    ASSERT_TRUE(pDevice->Draw2DEllipsoid(Vector2(0.2f, 0.2f), Vector2(0.8f, 0.8f), 0.0f, true, kWhite, 0, nullptr, 0,
                                         0, 0, 0, 0, 0, 1, 1, true, true, 1, 0.0f, 2 * kPi));
    // A centre and 33 arc points, written from the old free position on.
    EXPECT_EQ(iNextFree + 34, pDevice->o2DBuffer.iNextFree);
    ASSERT_TRUE(Rectangle(Vector2(0.5f, -1), Vector2(1, -0.5f), kWhite, false));
    // The outline comes from the unit quad's buffer as well, which therefore holds a fifth vertex
    // beyond the four that a fill uses.
    EXPECT_EQ(5u, pDevice->p2DQuadBuffer->GetDrawCount()) << "an outline closes on its first corner";
    pDevice->Draw2DEnd();
    EXPECT_EQ(nullptr, pDevice->pVertexSource);

    EXPECT_TRUE(Near(Pixel(32, 32), {255, 255, 255})) << "the quad";
    EXPECT_TRUE(Near(Pixel(1, 1), {255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(96, 96), {255, 255, 255})) << "the ellipse";
    // The ellipse has a radius of 0.3, about 19 pixels, round (96, 96). This pixel is 26 away on
    // each axis and also outside the quad, which ends at pixel 63.
    EXPECT_TRUE(Near(Pixel(70, 70), {0, 0, 0}));
    EXPECT_TRUE(Near(Pixel(112, 16), {0, 0, 0})) << "inside the outline";
}

TEST_F(GFXDevice2DTest, TheRingAppendsAndWrapsWithADiscard)
{
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    // A reference, so the checks below see the positions as each draw moves them.
    GFXDevice::DynamicBuffer& o = pDevice->o2DBuffer;
    const uint32 n = o.pBuffer->GetVertexCount();
    EXPECT_GE(n, 4096u);
    const Vector2 p0(0, 0), p1(0.5f, 0.5f);
    // An outline of five vertices. The crop gives it vertices of its own, so it goes through the
    // ring and not through the unit quad.
    auto Cropped = [&] {
        return pDevice->Draw2DRectangle(p0, p1, 0.0f, false, kWhite, 0, nullptr, 0.1f, 0, 0, 0, 0, 0, 1, 1, true,
                                        true, 1);
    };
    // The free position is set by hand to reach the end of the ring without drawing thousands of
    // shapes.
    o.iNextFree = 100;
    ASSERT_TRUE(Cropped());
    EXPECT_EQ(100u, o.iRangeStart);
    EXPECT_EQ(105u, o.iNextFree);
    // Five vertices from n - 6 end at n - 1, which leaves a single free slot. The following draw
    // needs five, so it has to start again at 0; a shape is never split across the end.
    o.iNextFree = n - 6;
    ASSERT_TRUE(Cropped());
    EXPECT_EQ(n - 6, o.iRangeStart) << "still fits below the end";
    EXPECT_EQ(n - 1, o.iNextFree);
    ASSERT_TRUE(Cropped());
    EXPECT_EQ(0u, o.iRangeStart) << "wrapped";
    EXPECT_EQ(5u, o.iNextFree);
    // The left crop 0.1 of the width 0.5: the vertices really are at the start of the ring, not
    // just the counters.
    EXPECT_FLOAT_EQ(0.05f, LastVertices()[0].x);
    pDevice->Draw2DEnd();
}

TEST_F(GFXDevice2DTest, ViewportRotationTurnsTheLayerUnlessKept)
{
    struct Case
    {
        int16 iRotation;
        bool bKeep;
        int x, y; // where the lower-left rectangle shows
    };
    // The square in the lower left corner moves to the upper left at 90, the upper right at 180
    // and the lower right at -90, so positive angles turn clockwise on screen. Keeping the layer
    // ignores the rotation, and so does an angle that is not a quarter turn, such as 45.
    const Case aCases[] = {{0, false, 16, 16},  {90, false, 16, 111}, {180, false, 111, 111},
                           {-90, false, 111, 16}, {90, true, 16, 16},   {45, false, 16, 16}};
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(testing::Message() << o.iRotation << (o.bKeep ? " kept" : ""));
        // Has to be set before the mode begins, since the rotation and the keep flag take effect
        // there.
        pDevice->iViewportRotation = o.iRotation;
        ClearTo({0, 0, 0});
        ASSERT_TRUE(pDevice->Draw2DBegin(o.bKeep, 1.0f));
        ASSERT_TRUE(Rectangle(Vector2(-1, -1), Vector2(-0.5f, -0.5f), kWhite));
        pDevice->Draw2DEnd();
        // The square still covers exactly 32 x 32 pixels, so it was turned without being stretched
        // or cut off at the frame's edge.
        EXPECT_EQ(32 * 32, CountPixels({255, 255, 255}));
        EXPECT_TRUE(Near(Pixel(o.x, o.y), {255, 255, 255}));
    }
}

TEST_F(GFXDevice2DTest, ARotatedShapeTurnsAboutItsCentreOnScreen)
{
    // A wide bar turned a quarter turn stands upright: the aspect ratio
    // keeps it undistorted in a viewport twice as wide as high (the lower
    // half of the frame).
    pContext->iHeight = kSize / 2;
    ClearTo({0, 0, 0});
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    // The ratio is height over width, 64 / 128.
    EXPECT_FLOAT_EQ(0.5f, pDevice->fViewportAspectRatio);
    // 32 x 8 pixels: x from -0.25 to 0.25, y from -0.125 to 0.125.
    ASSERT_TRUE(Rectangle(Vector2(-0.25f, -0.125f), Vector2(0.25f, 0.125f), kWhite, true, 0, nullptr, kPi / 2));
    pDevice->Draw2DEnd();
    pContext->iHeight = kSize;
    // The turned bar reaches 16 pixels above and below row 32 but only 4 to each side. Turned in
    // plain 2D units, without the ratio, it would become a square reaching 8 pixels each way, and
    // the probes 14 pixels off would miss it.
    EXPECT_TRUE(Near(Pixel(64, 32 + 14), {255, 255, 255})) << "upright: 32 pixels high";
    EXPECT_TRUE(Near(Pixel(64, 32 - 14), {255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(64 + 8, 32), {0, 0, 0})) << "8 pixels wide";
    EXPECT_TRUE(Near(Pixel(64 - 8, 32), {0, 0, 0}));
}

TEST_F(GFXDevice2DTest, TexturesAreCroppedOffsetScaledAndAddressed)
{
    // 2 x 2: red, green (bottom row), blue, white (top row).
    const uint8 aTexels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pTexture));
    // The first row of texels is the bottom one, so a picture that comes out upside down swaps red
    // with blue and green with white.
    ASSERT_TRUE(pTexture->CreateFromMemory(1, 0, 0, 2, 2, aTexels, 1, GFXColor()));
    struct Case
    {
        const char* pName;
        float aCrop[4], aTex[4];
        bool bClamp;
        RGB aQuadrants[4]; // lower left, lower right, upper right, upper left
    };
    const RGB k0 = {0, 0, 0}, kR = {255, 0, 0}, kG = {0, 255, 0}, kB = {0, 0, 255}, kW = {255, 255, 255};
    // With offset 0.5 and scale 1 the coordinate runs from 0.5 to 1.5. Past 1, repeating starts
    // again at the left texel, red, while clamping holds the edge texel, green. A crop removes its
    // part of the picture instead of squeezing the whole into what remains: cropping the left half
    // leaves only green and white.
    const Case aCases[] = {
        {"whole texture (the unit quad)", {0, 0, 0, 0}, {0, 0, 1, 1}, true, {kR, kG, kW, kB}},
        {"right half stretched", {0, 0, 0, 0}, {0.5f, 0, 0.5f, 1}, true, {kG, kG, kW, kW}},
        {"cropped left half: the texture is cut with it", {0.5f, 0, 0, 0}, {0, 0, 1, 1}, true, {k0, kG, kW, k0}},
        {"cropped top", {0, 0, 0.5f, 0}, {0, 0, 1, 1}, true, {kR, kG, k0, k0}},
        {"offset half a turn, repeated", {0, 0, 0, 0}, {0.5f, 0, 1, 1}, false, {kG, kR, kB, kW}},
        {"offset half a turn, clamped", {0, 0, 0, 0}, {0.5f, 0, 1, 1}, true, {kG, kG, kW, kW}},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        ClearTo(k0);
        ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        ASSERT_TRUE(pDevice->Draw2DRectangle(Vector2(-1, -1), Vector2(1, 1), 0.0f, true, kWhite, 0, pTexture,
                                             o.aCrop[0], o.aCrop[1], o.aCrop[2], o.aCrop[3], o.aTex[0], o.aTex[1],
                                             o.aTex[2], o.aTex[3], o.bClamp, o.bClamp, 0));
        EXPECT_EQ(0u, pContext->oApplied.bBlend) << "an opaque texture";
        pDevice->Draw2DEnd();
        // In the same order as the expected quadrants, counterclockwise from the lower left, and
        // close to the corners, far from the borders between texels.
        const int aProbes[4][2] = {{8, 8}, {119, 8}, {119, 119}, {8, 119}};
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(Near(Pixel(aProbes[k][0], aProbes[k][1]), o.aQuadrants[k]))
                << "quadrant " << k << ": " << Pixel(aProbes[k][0], aProbes[k][1]).r << " "
                << Pixel(aProbes[k][0], aProbes[k][1]).g << " " << Pixel(aProbes[k][0], aProbes[k][1]).b;
    }
}

TEST_F(GFXDevice2DTest, ModulationWhitensTransparentTexelsOnTheSecondStage)
{
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    // A reference to the live stage, so the same name shows its state after each of the two draws.
    const C::TextureStage& s = pContext->aStages[1];
    // Modulation multiplies the frame by the shape's colour. A transparent texel must therefore
    // become white, the factor one, to leave the frame as it was, and the second stage is what
    // does this.
    ASSERT_TRUE(Rectangle(Vector2(0, 0), Vector2(0.5f, 0.5f), kWhite, true, 1));
    EXPECT_EQ(pDevice->pDummyTexture->iHandle, s.iTexture);
    EXPECT_EQ(3u, s.eColorOp) << "interpolation";
    EXPECT_EQ(7u, s.eColorArg0);
    EXPECT_EQ(9u, s.eColorArg1);
    EXPECT_EQ(7u, s.eColorArg2);
    EXPECT_EQ(4u, s.eAlphaOp);
    EXPECT_EQ(7u, s.eAlphaArg0);
    EXPECT_EQ(0x10u, pContext->oApplied.eBlendSource);
    EXPECT_EQ(0x40u, pContext->oApplied.eBlendDestination);
    // Drawn in the same mode directly after the modulation, so the empty stage is the work of this
    // draw and not of a new Draw2DBegin.
    ASSERT_TRUE(Rectangle(Vector2(0, 0), Vector2(0.5f, 0.5f), kWhite, true, 2));
    EXPECT_EQ(0u, s.iTexture) << "any other blending kind leaves stage 1 empty";
    pDevice->Draw2DEnd();
}

// Every primitive sets the stages it draws with: a line or an opaque shape
// after a modulation shape draws without the modulation's stage 1.
TEST_F(GFXDevice2DTest, LinesAndOpaqueShapesAfterAModulationDrawWithoutItsStage)
{
    // At alpha 128 black leaves 127 / 255 of the white frame, so the line should read about 127.
    const GFXColor cHalfBlack = GFXColor::FromBytes(0, 0, 0, 128);
    // Uses EXPECT throughout, because a failing ASSERT returns without a value and cannot stand in
    // a lambda that returns a colour.
    auto LineOverWhite = [&](bool bModulationFirst) {
        ClearTo({255, 255, 255});
        EXPECT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        if (bModulationFirst)
        {
            EXPECT_TRUE(Rectangle(Vector2(0.5f, 0.5f), Vector2(1, 1), kWhite, true, 1));
        }
        EXPECT_TRUE(pDevice->Draw2DLine(Vector2(-1, At(20)), Vector2(1, At(20)), cHalfBlack, 0));
        EXPECT_EQ(0u, pContext->aStages[1].iTexture);
        pDevice->Draw2DEnd();
        // Column 30 is on the line but far from the modulation rectangle, which covers only the
        // upper right quarter of the frame. A difference between the two runs can thus come only
        // from state left behind.
        return Pixel(30, 20);
    };
    const RGB cAlone = LineOverWhite(false);
    EXPECT_TRUE(Near(cAlone, {127, 127, 127}, 4)) << cAlone;
    const RGB cAfter = LineOverWhite(true);
    EXPECT_TRUE(Near(cAlone, cAfter)) << cAlone << " alone, " << cAfter << " after a modulation";

    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    ASSERT_TRUE(Rectangle(Vector2(0, 0), Vector2(0.5f, 0.5f), kWhite, true, 1));
    // Shows that the modulation did fill stage 1; otherwise the check for an empty stage below
    // would prove nothing.
    ASSERT_NE(0u, pContext->aStages[1].iTexture);
    ASSERT_TRUE(Rectangle(Vector2(0, 0), Vector2(0.5f, 0.5f), kWhite, true, 0));
    EXPECT_EQ(0u, pContext->oApplied.bBlend) << "opaque";
    EXPECT_EQ(0u, pContext->aStages[1].iTexture);
    pDevice->Draw2DEnd();
}

// BlendColor draws half the colour over the frame through the 2D stages,
// which double it: the colour itself, at the factor's opacity.
TEST_F(GFXDevice2DTest, BlendColorFadesTheFrameTowardTheColour)
{
    ClearTo({0, 0, 0});
    const uint32 iDrawCalls = pDevice->iDrawCalls;
    ASSERT_TRUE(pDevice->BlendColor(GFXColor::FromBytes(255, 128, 0, 77), 1.5f));
    // 255 and 128 are halved to 0x7F and 0x40, which the stages double to 254 and 128. The factor
    // 1.5 is capped at one, giving alpha 255, and the colour's own alpha of 77 plays no part.
    EXPECT_EQ(0x7F4000FFu, pContext->oApplied.cColor.iRGBA) << "half the colour, opaque";
    // BlendColor begins and ends the 2D mode itself, so it is called outside it.
    EXPECT_FALSE(pDevice->bIn2D);
    EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls);
    for (int xy : {0, 64, 127}) EXPECT_TRUE(Near(Pixel(xy, xy), {254, 128, 0})) << Pixel(xy, xy);

    // A factor below 0 gives alpha 0: the picture stays as it is.
    ASSERT_TRUE(pDevice->BlendColor(GFXColor::FromBytes(0, 255, 255, 255), -1.0f));
    EXPECT_EQ(0x007F7F00u, pContext->oApplied.cColor.iRGBA);
    EXPECT_TRUE(Near(Pixel(10, 10), {254, 128, 0})) << Pixel(10, 10);
    // Half way toward white (254 after the doubling, at alpha 127).
    ASSERT_TRUE(pDevice->BlendColor(GFXColor::FromBytes(255, 255, 255, 255), 0.5f));
    const float a = 127.0f / 255.0f;
    // Red goes from 254 to 254 and stays. Green becomes 126.5 + 64.25, about 191, and blue rises
    // from 0 to about 127. Adding 0.5 before the cast rounds to the nearest value.
    const RGB cHalf = {254, (int)(254 * a + 128 * (1 - a) + 0.5f), (int)(254 * a + 0.5f)};
    EXPECT_TRUE(Near(Pixel(10, 10), cHalf)) << Pixel(10, 10) << " for " << cHalf;
}

TEST_F(GFXDevice2DTest, BeginSetsTheFixedStateAndLinesDraw)
{
    // A leftover in the view matrix, which Draw2DBegin must replace with the identity or it would
    // affect the 2D shapes.
    pDevice->mView[12] = 5.0f;
    ClearTo({0, 0, 0});
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    EXPECT_EQ(Matrix44(), pDevice->mView);
    EXPECT_FLOAT_EQ(-1.0f, pDevice->mProjection[10]) << "near -1, far 1";
    // The shapes draw their vertices in order, without indices.
    EXPECT_EQ(nullptr, pDevice->pIndexSource);
    const C::TextureStage& s = pContext->aStages[0];
    EXPECT_EQ(1u, s.eColorOp) << "texture times constant, by two";
    EXPECT_EQ(9u, s.eColorArg0);
    EXPECT_EQ(8u, s.eColorArg1);
    EXPECT_EQ(0u, s.eAlphaOp);
    EXPECT_EQ(21u, s.eAddressU);
    EXPECT_EQ(26u, s.eMinFilter);
    EXPECT_EQ(30u, s.eMagFilter);

    ASSERT_TRUE(pDevice->Draw2DLine(Vector2(-1, At(20)), Vector2(1, At(20)), kWhite, 0));
    EXPECT_EQ(3u, pDevice->ePrimitiveType);
    EXPECT_EQ(2u, LastVertices().size());
    const C::RenderState& r = pContext->oApplied;
    EXPECT_EQ(0u, r.bDepthTest);
    EXPECT_EQ(0u, r.bDepthWrite);
    EXPECT_EQ(0u, r.bLighting);
    EXPECT_EQ(0u, r.bCullFace);
    EXPECT_EQ(0u, r.bFog);
    // The colour is opaque, yet a line blends, since smoothing works by fading its edges into the
    // frame.
    EXPECT_EQ(1u, r.bBlend);
    EXPECT_EQ(1u, r.bLineSmooth);
    EXPECT_EQ(0x8000000u, r.eShadeModel);
    EXPECT_EQ(15u, r.iColorWriteMask);
    pDevice->Draw2DEnd();
    // Ending the mode takes back the request for smooth lines, so that later drawing does not
    // inherit it.
    EXPECT_EQ(0u, pContext->oRequested.bLineSmooth);
    EXPECT_GT(Pixel(64, 20).r, 100);
    EXPECT_TRUE(Near(Pixel(64, 30), {0, 0, 0}));

    // Shapes outside the mode draw nothing.
    const uint32 iDrawCalls = pDevice->iDrawCalls;
    // Both calls still report success, so the return value does not tell a caller that nothing was
    // drawn; only the draw counter shows it.
    EXPECT_TRUE(Rectangle(Vector2(-1, -1), Vector2(1, 1), kWhite));
    EXPECT_TRUE(pDevice->Draw2DLine(Vector2(-1, -1), Vector2(1, 1), kWhite, 0));
    EXPECT_EQ(iDrawCalls, pDevice->iDrawCalls);
}

TEST_F(GFXDevice2DTest, TheModeHoldsItsSourcesByReference)
{
    GFXVertexBuffer* pMesh = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPT, 0, 0, 4, &pMesh));
    ASSERT_TRUE(pDevice->SetVertexSource(pMesh));
    // One reference from Create, held by the test, and one from the device for its vertex source.
    ASSERT_EQ(2, pMesh->GetRefCount());
    const int32 iQuad = pDevice->p2DQuadBuffer->GetRefCount();

    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    // Beginning the mode makes the ring the vertex source, which drops the device's reference to
    // the mesh. A caller that wants its mesh back must set it again afterwards, as ending the mode
    // leaves no source.
    EXPECT_EQ(1, pMesh->GetRefCount()) << "the previous source is let go";
    GFXVertexBuffer* pRing = pDevice->o2DBuffer.pBuffer;
    const int32 iRing = pRing->GetRefCount();
    EXPECT_EQ(2, iRing) << "the device's own and the source's";
    ASSERT_TRUE(Rectangle(Vector2(-1, -1), Vector2(0, 0), kWhite));
    // The quad buffer takes the ring's place for this draw and then gives it back. Both counts
    // must come out even: one too many would leak a buffer, and one too few would free it while
    // still in use.
    EXPECT_EQ(iQuad, pDevice->p2DQuadBuffer->GetRefCount()) << "the unit quad was a source for one draw";
    EXPECT_EQ(iRing, pRing->GetRefCount());
    pDevice->Draw2DEnd();
    EXPECT_EQ(nullptr, pDevice->pVertexSource);
    EXPECT_EQ(iRing - 1, pRing->GetRefCount());
    // Drops the test's own reference, the last one left.
    pMesh->Release();
}

TEST_F(GFXDevice2DTest, AFlatRoundRectangleDrawsNothingAndTheProgramPathNeedsPrograms)
{
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    const uint32 iDrawCalls = pDevice->iDrawCalls;
    // A height of zero here and a negative width in the next call: both count as success with
    // nothing to draw, not as an error.
    EXPECT_TRUE(pDevice->Draw2DRoundRectangle(Vector2(0, 0), Vector2(0.5f, 0.0f), 0, true, kWhite, 0, nullptr, 0, 0,
                                              0, 0, 0, 0, 1, 1, true, true, 1, 0.1f));
    EXPECT_TRUE(pDevice->Draw2DRoundRectangle(Vector2(0, 0), Vector2(-0.5f, 0.5f), 0, true, kWhite, 0, nullptr, 0, 0,
                                              0, 0, 0, 0, 1, 1, true, true, 1, 0.1f));
    EXPECT_EQ(iDrawCalls, pDevice->iDrawCalls);
    pDevice->Draw2DEnd();

    // This driver compiles no program: without a fixed-function pipeline the
    // mode cannot begin.
    pDevice->bFixedFunction = false;
    // A failed begin leaves the mode off, so no matching Draw2DEnd is due.
    EXPECT_FALSE(pDevice->Draw2DBegin(false, 1.0f));
    EXPECT_FALSE(pDevice->bIn2D);
    pDevice->bFixedFunction = true;

    pContext->SetVertexProgramConstant(40, 0x41, 1, 1, 1, 1);
    // Changed constants are marked by one bit each in 32-bit words: constant 40 is word 40 / 32 =
    // 1, bit 40 - 32 = 8. The mark is set although no program is in use.
    EXPECT_EQ(1u << 8, pContext->aDirtyVertexConstants[1] & (1u << 8));
}

} // namespace
