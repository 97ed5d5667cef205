// The editor overlay's frame: its queued draws checked by the pixels they
// leave in the offscreen target, the display-mode gate, the prepare-draw
// callbacks' order and the frame with nothing to show.
#include "EditionOverlayTestSupport.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace QelTest;
using namespace Torvane::EngineCore;

// Written as 0xRRGGBBAA, the form GFXColor takes. Pixels read back carry no alpha and are compared
// as 0xRRGGBB, so a test shifts these right by 8 first: kRed becomes 0xFF0000.
const uint32 kRed = 0xFF0000FFu;
const uint32 kGreen = 0x00FF00FFu;
const uint32 kBlue = 0x0000FFFFu;
const uint32 kYellow = 0xFFFF00FFu;

// The tests built on this fixture share one path: queue draws on pOverlay, call Frame() to render
// them, then judge the pixels ReadFrame() returns. Drawing a frame empties the queues unless the
// overlay is gated off, so each frame shows just the queries made since the last drawn one. The
// expected shapes are worked out here from the view geometry and not taken from the overlay's own
// maths.
class RendererEditionManagerTest : public EditionOverlayTest
{
protected:
    // Pixels of the frame showing the colour (0xRRGGBBAA, alpha ignored).
    static int CountColour(const std::vector<uint32>& aFrame, uint32 iRGBA)
    {
        int n = 0;
        // The shift binds tighter than the comparison, so this adds 1 for each pixel equal to the
        // colour without its alpha. The match is exact: a shaded or blended pixel doesn't count.
        for (uint32 c : aFrame) n += c == iRGBA >> 8;
        return n;
    }
    static int CountCovered(const std::vector<uint32>& aFrame)
    {
        int n = 0;
        // Anything that isn't exactly the background counts, whatever its colour. When this equals
        // CountColour for one colour, nothing else was drawn.
        for (uint32 c : aFrame) n += c != kBackground;
        return n;
    }
    // The frame after the queries the function makes.
    std::vector<uint32> FrameOf(const std::function<void()>& query)
    {
        // The queries must come before Frame(), which consumes them. The function runs at once, so
        // lambdas passed in may capture the caller's locals by reference.
        query();
        Frame();
        return ReadFrame();
    }
};

// A point turned by the quaternion (x, y, z, w), worked out here.
Vector3 Rotate(const Vector3& v, float x, float y, float z, float w)
{
    const Vector3 u(x, y, z);
    // The short form of q * v * conjugate(q), which holds for a unit quaternion only. With z =
    // sin(22.5°) and w = cos(22.5°), the point (1, 0, 0) gives t = (0, 2zw * 1/w, 0), and the sum
    // comes to about (0.707, 0.707, 0), a turn of 45 degrees.
    const Vector3 t = u.Cross(v) * 2.0f;
    return v + t * w + u.Cross(t);
}

// Distance in pixels from (x, y) to the segment from a to b.
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float l2 = dx * dx + dy * dy;
    // The position of the nearest point along the segment, 0 at a and 1 at b. A segment of no
    // length takes 0, which avoids dividing by zero and leaves the distance to a.
    float t = l2 > 0.0f ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0.0f;
    // Past either end the nearest point is the end itself. For (0, 0) to (4, 0) and the point (7,
    // 4), t is 28 / 16 = 1.75, cut to 1, and the distance is 5.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = ax + t * dx - x, ey = ay + t * dy - y;
    return std::sqrt(ex * ex + ey * ey);
}

//------------------------------------------------------------------------------
// 3D queries, one kind at a time
//------------------------------------------------------------------------------
TEST_F(RendererEditionManagerTest, SphereCoversItsProjectedDisc)
{
    Object* pHolder = AddObject(pScene, 0, Vector3(0, 0, -10));
    ASSERT_NE(nullptr, pHolder);
    struct Case
    {
        float fRadius;
        bool bByObject;
    };
    // The first two cases draw the same sphere, once by position and once through the holder
    // object at that position, so both must fill the same disc.
    for (const Case& c : {Case{2.0f, false}, Case{2.0f, true}, Case{1.0f, false}})
    {
        SCOPED_TRACE(c.fRadius);
        SCOPED_TRACE(c.bByObject);
        const std::vector<uint32> aFrame = FrameOf([&] {
            if (c.bByObject)
                pOverlay->QueryDraw3DSphere(pHolder, c.fRadius, GFXColor(kRed));
            else
                pOverlay->QueryDraw3DSphere(Vector3(0, 0, -10), c.fRadius, GFXColor(kRed));
        });
        // The silhouette's half angle is asin(r / d).
        const float R = 0.5f * kSide * std::tan(std::asin(c.fRadius / 10.0f)) / 0.5f;
        const float h = 0.5f * kSide;
        auto dist = [h](float x, float y) { return std::sqrt((x - h) * (x - h) + (y - h) * (y - h)); };
        // The first lambda says which pixels belong to the disc, the second how far a pixel is
        // from its rim, to go with the tolerance of one pixel for rasterized edges.
        EXPECT_EQ(0, CountMismatches(
                         Covered(aFrame), [&](float x, float y) { return dist(x, y) < R; },
                         [&](float x, float y) { return std::fabs(dist(x, y) - R); }, 1.0f));
        // Each covered pixel has to be the exact query colour, so shading or blending on the
        // sphere would fail here.
        EXPECT_EQ(CountCovered(aFrame), CountColour(aFrame, kRed));
    }
}

TEST_F(RendererEditionManagerTest, LinesIgnoreDepthOtherQueriesTestItWithoutWritingIt)
{
    // An opaque wall nearer than the queries.
    Object* pWall = AddBox(Vector3(0, 0, -5), Vector3(2, 2, 0.2f), 0x808080FFu);
    ASSERT_NE(nullptr, pWall);
    pOverlay->QueryDraw3DLine(Vector3(-3, 0.1f, -8), Vector3(3, 0.1f, -8), GFXColor(kGreen));
    // Its nearest face is at z = -7.5 and only 1 unit wide, well inside the wall's outline on
    // screen, so depth testing must hide all of it.
    pOverlay->QueryDraw3DBox(Vector3(0, 0, -8), Quaternion(), Vector3(1, 1, 1), GFXColor(kBlue));
    Frame();
    std::vector<uint32> aFrame = ReadFrame();
    EXPECT_EQ(0, CountColour(aFrame, kBlue)) << "the box behind the wall is hidden";
    // The line runs across the whole wall in front of it.
    int iOnWall = 0;
    // The columns lie inside the wall's outline, and the rows allow for the line's small offset
    // from the centre. One green pixel in each of the 28 columns is enough to reach the count
    // below.
    for (int x = 50; x < 78; x++)
        for (int y = 60; y < 70; y++) iOnWall += aFrame[(size_t)y * kSide + x] == kGreen >> 8;
    EXPECT_GE(iOnWall, 28);

    // Without depth writes a farther query drawn later covers a nearer one.
    pWall->GetTransform().SetTranslation(Vector3(0, 0, 50), Transform::kSpaceGlobal);
    // The box is nearer and queued first. Had it written depth, the sphere behind it would fail
    // the depth test and the centre pixel would stay blue.
    pOverlay->QueryDraw3DAABox(Vector3(-1, -1, -4.5f), Vector3(1, 1, -3.5f), GFXColor(kBlue));
    pOverlay->QueryDraw3DSphere(Vector3(0, 0, -8), 1.0f, GFXColor(kYellow));
    Frame();
    aFrame = ReadFrame();
    const int h = kSide / 2;
    EXPECT_EQ(kYellow >> 8, aFrame[(size_t)h * kSide + h]);
    // This pixel is about 28 pixels from the centre, outside the sphere's disc of about 16 but
    // inside the box's face of about 36 each way, so the box shows here. It proves the box was
    // drawn at all.
    EXPECT_EQ(kBlue >> 8, aFrame[(size_t)(h + 20) * kSide + h + 20]);
}

TEST_F(RendererEditionManagerTest, CircleFacingUpOrDownStillDraws)
{
    // Normals along or almost along the Y axis are the hard cases: a cross product with that axis
    // gives a zero or tiny vector, useless for spanning the circle's plane. The last two are
    // ordinary directions, and several of the normals aren't of unit length.
    const Vector3 aNormals[] = {Vector3(0, 1, 0),     Vector3(0.009f, 1, -0.009f), Vector3(0, -1, 0),
                                Vector3(0.005f, -1, 0), Vector3(0, 0, 1),           Vector3(1, 0.2f, 0)};
    for (const Vector3& n : aNormals)
    {
        SCOPED_TRACE(::testing::Message() << n.x << ", " << n.y << ", " << n.z);
        const std::vector<uint32> aFrame =
            FrameOf([&] { pOverlay->QueryDraw3DCircle(Vector3(0, -1, -6), n, 2.0f, GFXColor(kGreen)); });
        EXPECT_GT(CountColour(aFrame, kGreen), 40);
        EXPECT_EQ(CountCovered(aFrame), CountColour(aFrame, kGreen));
    }
}

TEST_F(RendererEditionManagerTest, LineOrCylinderWithEqualEndsDrawsNothing)
{
    // Off the view axis on purpose: the end straight behind it, one unit deeper, then projects to
    // another point on the screen instead of the same one.
    const Vector3 a(0.2f, 0.3f, -5.0f);
    // The first end is a copy of a, so the exact comparison below picks it out. The others go
    // along X, Y and Z, which tests a direction parallel to each axis.
    const Vector3 aEnds[] = {a, a + Vector3(1, 0, 0), a + Vector3(0, 1, 0), a + Vector3(0, 0, -1)};
    for (bool bCylinder : {false, true})
        for (const Vector3& b : aEnds)
        {
            SCOPED_TRACE(::testing::Message() << (bCylinder ? "cylinder to " : "line to ") << b.x << ", " << b.y
                                              << ", " << b.z);
            const std::vector<uint32> aFrame = FrameOf([&] {
                if (bCylinder)
                    pOverlay->QueryDraw3DCylinder(a, b, 0.3f, GFXColor(kRed));
                else
                    pOverlay->QueryDraw3DLine(a, b, GFXColor(kRed));
            });
            if (b == a)
                EXPECT_EQ(0, CountCovered(aFrame));
            else
                EXPECT_GT(CountColour(aFrame, kRed), 0);
        }
}

TEST_F(RendererEditionManagerTest, BoxesAndBoxCornersCoverTheirProjectedOutlines)
{
    const float h = 0.5f * kSide;
    // A quarter turn's half about Z.
    const float s = std::sin(0.3926991f), w = std::cos(0.3926991f);
    struct Case
    {
        const char* pName;
        bool bAxisAligned;
        bool bCorners;
    };
    for (const Case& c : {Case{"box", false, false}, Case{"box corners", false, true}, Case{"AA box", true, false},
                          Case{"AA box corners", true, true}})
    {
        SCOPED_TRACE(c.pName);
        // The axis-aligned box spans (-1, -1, -6) to (1, 1, -4); the other,
        // of the same size and centre, is turned by 45 degrees about Z.
        const Vector3 vCentre(0, 0, -5), vSize(2, 2, 2);
        const std::vector<uint32> aFrame = FrameOf([&] {
            if (c.bAxisAligned && c.bCorners)
                pOverlay->QueryDraw3DAABoxCorners(vCentre - vSize * 0.5f, vCentre + vSize * 0.5f, GFXColor(kRed));
            else if (c.bAxisAligned)
                pOverlay->QueryDraw3DAABox(vCentre - vSize * 0.5f, vCentre + vSize * 0.5f, GFXColor(kRed));
            else if (c.bCorners)
                pOverlay->QueryDraw3DBoxCorners(vCentre, Quaternion(0, 0, s, w), vSize, GFXColor(kRed));
            else
                pOverlay->QueryDraw3DBox(vCentre, Quaternion(0, 0, s, w), vSize, GFXColor(kRed));
        });
        const std::vector<bool> aCovered = Covered(aFrame);
        if (!c.bCorners)
        {
            // The nearer face's outline: a square half 32 pixels wide, or the
            // same turned into a diamond.
            const float r = c.bAxisAligned ? 32.0f : 32.0f * std::sqrt(2.0f);
            // The larger offset is constant along the edges of an upright square, and the sum of
            // the offsets along those of a diamond, so one comparison with r tests either shape.
            auto norm = [&](float x, float y) {
                return c.bAxisAligned ? std::max(std::fabs(x - h), std::fabs(y - h))
                                      : (std::fabs(x - h) + std::fabs(y - h)) / std::sqrt(2.0f) * std::sqrt(2.0f);
            };
            // Turns a difference in norm into true pixels from the edge. For the diamond, a point
            // with a sum 2 above r is only 2 / sqrt(2), about 1.41 pixels, away from the slanted
            // edge.
            const float fEdgeScale = c.bAxisAligned ? 1.0f : 1.0f / std::sqrt(2.0f);
            EXPECT_EQ(0, CountMismatches(
                             aCovered, [&](float x, float y) { return norm(x, y) < r; },
                             [&](float x, float y) { return std::fabs(norm(x, y) - r) * fEdgeScale; }, 1.0f));
            // The solid boxes are finished here. The rest of the loop body deals with the corner
            // cases only.
            continue;
        }
        // Corners: a quarter of each edge from each of the eight corners.
        std::vector<std::array<float, 4>> aSegments;
        for (int i = 0; i < 8; i++)
        {
            // Each of the three low bits of i picks the sign on one axis, so the loop visits all
            // eight corners. For i = 5, bits 0 and 2 are set and the corner is (1, -1, 1).
            const Vector3 sg((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
            const Vector3 p(sg.x, sg.y, sg.z);
            // The half size is 1, so an edge is 2 long and a quarter of it is 0.5. Moving against
            // the corner's sign keeps the end on the edge, and the eight corners give 24 segments.
            const Vector3 aEnds[3] = {p - Vector3(sg.x * 0.5f, 0, 0), p - Vector3(0, sg.y * 0.5f, 0),
                                      p - Vector3(0, 0, sg.z * 0.5f)};
            for (const Vector3& q : aEnds)
            {
                // Corners and ends are local to the box, so the turn has to come before the move
                // to the centre. The other order would swing the box around the origin.
                auto World = [&](const Vector3& v) { return vCentre + (c.bAxisAligned ? v : Rotate(v, 0, 0, s, w)); };
                std::array<float, 4> e;
                ToPixel(World(p), e[0], e[1]);
                ToPixel(World(q), e[2], e[3]);
                aSegments.push_back(e);
            }
        }
        // Distance to the closest of the 24 projected segments. A pixel is accepted if it lies
        // near one of them, whichever it is.
        auto Nearest = [&](float x, float y) {
            float d = 1e9f;
            for (const auto& e : aSegments) d = std::min(d, SegmentDistance(x, y, e[0], e[1], e[2], e[3]));
            return d;
        };
        int iStray = 0;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                iStray += aCovered[(size_t)y * kSide + x] && Nearest(x + 0.5f, y + 0.5f) > 1.5f;
        EXPECT_EQ(0, iStray) << "pixels away from every corner segment";
        // Each segment shows near its middle.
        int iMissing = 0;
        // The stray check alone would pass on an empty frame. This one needs a covered pixel close
        // to the middle of each segment.
        for (const auto& e : aSegments)
        {
            const float mx = 0.5f * (e[0] + e[2]), my = 0.5f * (e[1] + e[3]);
            bool bSeen = false;
            for (int y = (int)my - 2; y <= (int)my + 2; y++)
                for (int x = (int)mx - 2; x <= (int)mx + 2; x++)
                    bSeen = bSeen || (x >= 0 && y >= 0 && x < kSide && y < kSide && aCovered[(size_t)y * kSide + x] &&
                                      SegmentDistance(x + 0.5f, y + 0.5f, e[0], e[1], e[2], e[3]) <= 1.5f);
            iMissing += !bSeen;
        }
        EXPECT_EQ(0, iMissing) << "corner segments not drawn";
    }
}

//------------------------------------------------------------------------------
// 2D queries
//------------------------------------------------------------------------------
TEST_F(RendererEditionManagerTest, HalfTransparentRectangleBlendsOverTheFrame)
{
    const uint32 iBackground = 0x4080C0u;
    // The background is kept as 0xRRGGBB to match the pixels read back, so it is shifted up and
    // given full alpha for GFXColor.
    pScene->SetBackgroundColor(GFXColor(iBackground << 8 | 0xFFu));
    pOverlay->QueryDraw2DRectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), GFXColor(0x60104080u));
    Frame();
    // The device's 2D colours are on a doubled scale: a byte of 128 is full.
    const float a = 128.0f / 255.0f;
    // The front colour is the query's 0x60, 0x10, 0x40 doubled. Alpha isn't doubled: its byte 0x80
    // stays 128 / 255, about 0.502.
    const RGB aBack = Channels(iBackground), aFront = Channels(0xC02080u);
    RGB aExpected;
    // Ordinary source-over blending, channel by channel. Red is 192 * 0.502 + 64 * 0.498, about
    // 128, and the whole result is (128, 80, 160).
    for (int i = 0; i < 3; i++) aExpected[i] = (int)std::lround(aFront[i] * a + aBack[i] * (1.0f - a));
    // The rectangle covers the middle half of the frame each way, so these three points on the
    // diagonal are inside it. The tolerance of 2 absorbs rounding in the blend.
    for (int p : {40, 64, 88}) EXPECT_TRUE(Near(aExpected, ReadRGB(p, p), 2)) << p;
    EXPECT_TRUE(Near(aBack, ReadRGB(10, 64), 0)) << "outside the rectangle";
}

TEST_F(RendererEditionManagerTest, ValueQueriesShowTheirFormattedText)
{
    const Vector2 vAt(-0.2f, 0.1f);
    const GFXColor c(0xFFFFFFFFu);
    struct Case
    {
        std::function<void(RendererEditionManager&)> query;
        const char* pText;
    };
    // Floats and vector components show two decimals, and vectors are bracketed with no space
    // after the comma. The unsigned value is above the signed 32-bit range, so treating it as
    // signed would show a negative number.
    const Case aCases[] = {
        {[&](RendererEditionManager& o) { o.QueryDraw2DValueFloat(3.14159f, vAt, 0.1f, c); }, "3.14"},
        {[&](RendererEditionManager& o) { o.QueryDraw2DValueU32(3000000000u, vAt, 0.1f, c); }, "3000000000"},
        {[&](RendererEditionManager& o) { o.QueryDraw2DValueS32(-42, vAt, 0.1f, c); }, "-42"},
        {[&](RendererEditionManager& o) { o.QueryDraw2DValueVector2(Vector2(0.5f, 7.0f), vAt, 0.1f, c); },
         "[0.50,7.00]"},
        {[&](RendererEditionManager& o) { o.QueryDraw2DValueVector3(Vector3(1.0f, -2.5f, 0.25f), vAt, 0.1f, c); },
         "[1.00,-2.50,0.25]"},
    };
    for (const Case& k : aCases)
    {
        SCOPED_TRACE(k.pText);
        const std::vector<uint32> aValue = FrameOf([&] { k.query(*pOverlay); });
        // Drawing the expected text at the same place, size and colour gives the reference
        // picture, so no glyph has to be recognized.
        const std::vector<uint32> aText = FrameOf([&] { pOverlay->QueryDraw2DText(k.pText, vAt, 0.1f, c); });
        // Keeps the comparison from passing on two empty frames.
        EXPECT_GT(CountCovered(aText), 20);
        EXPECT_TRUE(aValue == aText) << "the value's pixels differ from its text's";
    }
    // A different text really changes the pixels.
    const std::vector<uint32> aOther = FrameOf([&] { pOverlay->QueryDraw2DText("-1294967296", vAt, 0.1f, c); });
    const std::vector<uint32> aValue = FrameOf([&] { pOverlay->QueryDraw2DValueU32(3000000000u, vAt, 0.1f, c); });
    EXPECT_FALSE(aOther == aValue);
}

//------------------------------------------------------------------------------
// Queues and the display mode
//------------------------------------------------------------------------------
TEST_F(RendererEditionManagerTest, DisplayModeThreeKeepsBothQueuesForTheNextFrame)
{
    pOverlay->QueryDraw3DSphere(Vector3(0, 0, -10), 2.0f, GFXColor(kRed));
    // In a corner of the screen, clear of the sphere's disc, so neither query hides the other when
    // the colours are counted later.
    pOverlay->QueryDraw2DRectangle(Vector2(0.5f, 0.5f), Vector2(0.9f, 0.9f), GFXColor(kGreen));
    pRenderer->SetDisplayMode(Renderer::kDisplayModeNoOverlays);
    // The gate is tested directly through the return value, then through a whole frame. Neither
    // may consume the queues, as the counts below confirm.
    EXPECT_FALSE(pOverlay->Draw(pScene, pCamera));
    Frame();
    EXPECT_EQ(0, CountCovered(ReadFrame()));
    EXPECT_EQ(1u, pOverlay->Get3DQueryCount());
    EXPECT_EQ(1u, pOverlay->Get2DQueryCount());
    // A scene not open in the editor draws no overlay either.
    pRenderer->SetDisplayMode(0);
    pScene->SetEditionManager(nullptr);
    Frame();
    // The editor is put back before the checks, since the last part of the test needs the overlay
    // to draw the same two queries.
    pScene->SetEditionManager(pEditor);
    EXPECT_EQ(0, CountCovered(ReadFrame()));
    EXPECT_EQ(1u, pOverlay->Get3DQueryCount());
    EXPECT_EQ(1u, pOverlay->Get2DQueryCount());

    pRenderer->SetDisplayMode(0);
    Frame();
    const std::vector<uint32> aFrame = ReadFrame();
    EXPECT_GT(CountColour(aFrame, kRed), 100);
    EXPECT_GT(CountColour(aFrame, kGreen), 100);
    EXPECT_EQ(0u, pOverlay->Get3DQueryCount());
    EXPECT_EQ(0u, pOverlay->Get2DQueryCount());
    // A second frame without new queries must be empty, which shows that the queues were really
    // cleared and not just reported as empty.
    Frame();
    EXPECT_EQ(0, CountCovered(ReadFrame())) << "drawn once";
}

TEST_F(RendererEditionManagerTest, SteadyQueriesAllocateNothingAfterTheFirstFrame)
{
    const char* pText = "steady";
    // Fills both queues with the same load on each call, 80 queries in 3D and 80 in 2D, so storage
    // grown by the first round is enough for the later ones.
    auto Queue = [&] {
        for (int i = 0; i < 40; i++)
        {
            pOverlay->QueryDraw3DSphere(Vector3(0.1f * i, 0, -10), 0.5f, GFXColor(kRed));
            pOverlay->QueryDraw3DLine(Vector3(-1, 0.05f * i, -5), Vector3(1, 0, -5), GFXColor(kGreen));
            pOverlay->QueryDraw2DText(pText, Vector2(0, -0.5f), 0.05f, GFXColor(kBlue));
            pOverlay->QueryDraw2DValueFloat(0.5f * i, Vector2(0, 0.5f), 0.05f, GFXColor(kBlue));
        }
    };
    Queue();
    Frame();
    // Taken after a full round of queueing and drawing, so that first-use allocations are part of
    // the baseline.
    const int32 iBlocks = Memory::GetAllocCount(), iBytes = Memory::GetAllocSize();
    for (int iFrame = 0; iFrame < 2; iFrame++)
    {
        Queue();
        // Checked after queueing and again after drawing, so a failure tells which of the two
        // steps changed the totals.
        EXPECT_EQ(iBlocks, Memory::GetAllocCount()) << "the queues keep their storage";
        EXPECT_EQ(iBytes, Memory::GetAllocSize());
        Frame();
        EXPECT_EQ(iBlocks, Memory::GetAllocCount());
        EXPECT_EQ(iBytes, Memory::GetAllocSize());
    }
}

//------------------------------------------------------------------------------
// What the helpers size and light themselves by
//------------------------------------------------------------------------------
TEST_F(RendererEditionManagerTest, DefaultLightAndSizesFollowTheActiveCamera)
{
    // No scene yet: no light.
    pOverlay->SetupDefaultLight();
    EXPECT_EQ(0, (int)pOverlay->GetDefaultLight().eType);
    EXPECT_EQ(0u, pOverlay->GetDefaultLight().cColor.iRGBA);

    struct Case
    {
        Vector3 vCamera;
        Vector3 vPoint;
        float fSize;
        Vector3 vScreen;
    };
    // Screen positions are the offset from the camera divided by half the depth. In the third case
    // the offset is (1, -1, -4), which gives 1 / (4 * 0.5) = 0.5 and -0.5.
    const Case aCases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, -10), 0.1f, Vector3(0, 0, 0)},
        {Vector3(0, 0, 0), Vector3(1, 0.5f, -4), 0.5f, Vector3(0.5f, 0.25f, 0)},
        {Vector3(2, 0, 0), Vector3(3, -1, -4), 0.25f, Vector3(0.5f, -0.5f, 0)},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.vPoint.x);
        pCamera->GetTransform().SetTranslation(c.vCamera, Transform::kSpaceGlobal);
        Frame();
        // The view spans 2 tan(field of view) = 1 unit per unit of distance.
        EXPECT_NEAR(c.fSize * (c.vPoint - c.vCamera).GetLength(),
                    pOverlay->ComputeGlobalSize(pCamera, c.vPoint, c.fSize), 1e-5f);
        Vector3 v;
        Camera(pCamera).ProjectPoint(v, c.vPoint);
        EXPECT_NEAR(c.vScreen.x, v.x, 1e-5f);
        EXPECT_NEAR(c.vScreen.y, v.y, 1e-5f);
    }
    // Without a camera the size is zero, whatever the point and the requested size.
    EXPECT_EQ(0.0f, pOverlay->ComputeGlobalSize(nullptr, Vector3(0, 0, -1), 1.0f));

    // From over the camera's left shoulder, down its view.
    pOverlay->SetupDefaultLight();
    const GFXLight& o = pOverlay->GetDefaultLight();
    EXPECT_EQ(GFXLight::kTypeDirectional, o.eType);
    EXPECT_EQ(0xFFFFFFFFu, o.cColor.iRGBA);
    // Normalizes (-0.5, -0.5, -1), whose squared length is 1.5, to about (-0.408, -0.408, -0.816).
    // For this directional light vPosition holds a direction, so the camera's last move to x = 2
    // leaves it unchanged.
    const float k = 1.0f / std::sqrt(1.5f);
    EXPECT_NEAR(-0.5f * k, o.vPosition.x, 1e-5f);
    EXPECT_NEAR(-0.5f * k, o.vPosition.y, 1e-5f);
    EXPECT_NEAR(-k, o.vPosition.z, 1e-5f);
}

//------------------------------------------------------------------------------
// Prepare-draw callbacks
//------------------------------------------------------------------------------
std::vector<std::pair<int, int>> gCalls;
// Logs which function ran and the integer its argument points to, so each registered pair can be
// told apart in gCalls.
void First(RendererEditionManager*, void* p) { gCalls.push_back({1, *static_cast<int*>(p)}); }
void Second(RendererEditionManager*, void* p) { gCalls.push_back({2, *static_cast<int*>(p)}); }

TEST_F(RendererEditionManagerTest, CallbacksRunOnceByPriorityThenRegistrationOrder)
{
    // The callbacks keep the addresses of these locals, so each registration still in place must
    // be removed before the test returns.
    int a = 1, b = 2, c = 3;
    pOverlay->RegisterPrepareDrawCallback(First, &a, 5);
    pOverlay->RegisterPrepareDrawCallback(First, &b, 9);
    // An entry is identified by function and argument together, so this must not add a second one.
    // The expected order fits either priority, 5 or 7, since this pair was also registered ahead
    // of First with c.
    pOverlay->RegisterPrepareDrawCallback(First, &a, 7); // already there
    pOverlay->RegisterPrepareDrawCallback(Second, &a, 9);
    pOverlay->RegisterPrepareDrawCallback(First, &c, 5);
    pOverlay->RegisterPrepareDrawCallback(Second, &c, 0);
    gCalls.clear();
    Frame();
    using Calls = std::vector<std::pair<int, int>>;
    // Higher priorities run first. First with b and Second with a share 9 and keep their
    // registration order, and Second with c at 0 comes last.
    EXPECT_EQ((Calls{{1, 2}, {2, 1}, {1, 1}, {1, 3}, {2, 3}}), gCalls);

    // Only the exact pair goes: First with the same argument, and Second with c, must still run in
    // the next frame.
    pOverlay->UnregisterPrepareDrawCallback(Second, &a);
    pOverlay->UnregisterPrepareDrawCallback(Second, &b); // never registered
    gCalls.clear();
    Frame();
    EXPECT_EQ((Calls{{1, 2}, {1, 1}, {1, 3}, {2, 3}}), gCalls);

    pOverlay->UnregisterPrepareDrawCallback(First, &b);
    pOverlay->UnregisterPrepareDrawCallback(First, &a);
    pOverlay->UnregisterPrepareDrawCallback(First, &c);
    pOverlay->UnregisterPrepareDrawCallback(Second, &c);
    gCalls.clear();
    Frame();
    EXPECT_TRUE(gCalls.empty());
}

//------------------------------------------------------------------------------
// A frame with nothing to show
//------------------------------------------------------------------------------
TEST_F(RendererEditionManagerTest, EmptyOverlayLeavesThePlayerFrameUntouched)
{
    // Used again after the restart, so both kernels get the same two boxes in the same order. It
    // returns the second one, which is the shape selected below.
    auto Build = [this]() -> Object* {
        AddBox(Vector3(-1, 0, -6), Vector3(1.5f, 1.5f, 1.5f), 0xC04020FFu);
        return AddBox(Vector3(1, 0.5f, -5), Vector3(1, 2, 1), 0x2060A0FFu);
    };
    Object* pShape = Build();
    ASSERT_NE(nullptr, pShape);
    Frame();
    // The reference for the comparisons below. It is a copy of the pixels, so it outlives the
    // restart of the kernel.
    const std::vector<uint32> aEditor = ReadFrame();
    EXPECT_GT(CountCovered(aEditor), 500);

    // A selected shape's outline is a wire draw this device refuses.
    if (!pShape->GetEditionData())
    {
        ASSERT_TRUE(pShape->CreateEditionData());
    }
    pEditor->SelectObject(pShape, true);
    // Makes sure the selection took effect. Otherwise the two outline checks would compare frames
    // that had no outline to draw.
    ASSERT_EQ(pShape, pEditor->GetLastSelectedObject(SceneEditionManager::kAnyType, false));
    Frame();
    EXPECT_TRUE(aEditor == ReadFrame()) << "the outline changed pixels";
    pEditor->SetSelectionGrayed(true);
    Frame();
    EXPECT_TRUE(aEditor == ReadFrame()) << "the grayed outline changed pixels";

    RestartKernel(Kernel::kModePlayer);
    // A fatal assertion inside a helper returns from that helper only, so the test has to stop
    // itself before using a kernel that failed to start.
    if (HasFatalFailure()) return;
    EXPECT_EQ(nullptr, pRenderer->GetEditionManager()) << "the player has no overlay";
    Build();
    Frame();
    EXPECT_TRUE(aEditor == ReadFrame()) << "the editor frame differs from the player's";
}

} // namespace
