// Curves, grass and the ground grid: the vertices each writes into its ring
// (positions, colours in the device's byte order, ring ranges and batches),
// the refusals, and a curve and a blade drawn in the offscreen context.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/GLCallCounter.h"
#include "support/OffscreenDevice.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

// A vertex decoded from the ring. The colour is kept as four bytes in memory order, so a test sees
// the device's byte order directly and not a packed integer.
struct RingVertex
{
    Vector3 v;
    std::array<uint8, 4> c;
    float uv[2];
};

// Holds the device in a known state for each test and decodes what the last draw wrote. The tests
// compare those vertices and the device's counters, so most of them need no look at the frame.
class GFXDeviceCurvesTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this stops the
        // lines below from using a device that may not exist.
        if (HasFatalFailure()) return;
        // With identity matrices a position passes through unchanged, which lets the last test
        // choose its points directly in the -1 to 1 range of the view.
        pDevice->mProjection.SetIdentity();
        pDevice->mView.SetIdentity();
        pDevice->mModel.SetIdentity();
        pDevice->mModelInverse.SetIdentity();
    }
    void TearDown() override
    {
        // The device can be null when SetUp failed. The rest runs after every test because a
        // failed ASSERT leaves the test body early, perhaps with the colour order swapped or a
        // curve or grass section still open.
        if (pDevice)
        {
            pDevice->bVertexColorsBGRA = false;
            pDevice->DrawCurveEnd();
            pDevice->DrawGrassEnd();
        }
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // The vertices of a ring's last range.
    static std::vector<RingVertex> Range(const GFXDevice::DynamicBuffer& o)
    {
        std::vector<RingVertex> a;
        VB* p = o.pBuffer;
        // The test for an empty range comes before the subtraction, which is unsigned and would
        // wrap to a huge count if the end lay before the start.
        if (!p || o.iNextFree <= o.iRangeStart) return a;
        const uint32 n = o.iNextFree - o.iRangeStart;
        // The lock covers the range alone, so vertex 0 of the locked data is the range's first
        // vertex, not the ring's. EXPECT is used because gtest's ASSERT needs a function returning
        // void.
        EXPECT_TRUE(p->Lock(VB::kLockModeRead, o.iRangeStart, n, VB::kLockOptionNone));
        const int8 iPosition = p->GetComponentOffset(VB::kComponentPosition);
        const int8 iColor = p->GetComponentOffset(VB::kComponentColor);
        const int8 iUV = p->GetComponentOffset(VB::kComponentTexCoord0);
        for (uint32 i = 0; i < n; i++)
        {
            const uint8* q = p->GetLockedData() + i * p->GetStride();
            RingVertex r = {};
            // Copying bytes avoids reading floats through a cast pointer, whatever the alignment
            // of the component in the vertex.
            memcpy(&r.v.x, q + iPosition, 4);
            memcpy(&r.v.y, q + iPosition + 4, 4);
            memcpy(&r.v.z, q + iPosition + 8, 4);
            memcpy(r.c.data(), q + iColor, 4);
            // A negative offset means the buffer has no texture coordinates; uv then keeps the
            // zeros from the initialiser.
            if (iUV >= 0) memcpy(r.uv, q + iUV, 8);
            a.push_back(r);
        }
        p->Unlock();
        return a;
    }
    // Compares each component with an absolute tolerance; a NaN fails, since its comparisons are
    // false. Near 850 or 999 neighbouring floats are about 6e-5 apart, so for the grass field this
    // amounts to exact equality.
    static ::testing::AssertionResult Same(const Vector3& a, const Vector3& b)
    {
        if (std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") instead of ("
                                             << b.x << ", " << b.y << ", " << b.z << ")";
    }
    // The ASSERT returns from this helper only: a refused point marks the test as failed, but the
    // caller carries on with a shorter curve.
    static void Points(GFXCurve& o, uint8 eKind, std::initializer_list<Vector3> a)
    {
        o.oCurve.SetType(eKind);
        for (const Vector3& v : a) ASSERT_TRUE(o.oCurve.AddPoint(v));
    }
    // Returns red, green and blue without alpha, as ints so that gtest prints numbers instead of
    // characters.
    static std::array<int, 3> Pixel(int x, int y)
    {
        unsigned char a[4];
        QelTest::OffscreenGL::ReadPixel(x, y, a);
        return {a[0], a[1], a[2]};
    }
};

TEST_F(GFXDeviceCurvesTest, CurveVerticesFollowTheCurveAndRampTheirColours)
{
    ASSERT_TRUE(pDevice->DrawCurveBegin());
    EXPECT_TRUE(pDevice->bInCurve);

    // A B-spline of 4 points in 8 subdivisions: 25 vertices from parameter
    // 0 to 1 along the length; colours from a transparent red to an opaque
    // blue, alpha halved.
    GFXCurve oSpline;
    Points(oSpline, Curve3::kTypeBSpline, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}});
    oSpline.SetStartColor(GFXColor::FromBytes(255, 0, 0, 0));
    oSpline.SetEndColor(GFXColor::FromBytes(0, 0, 255, 255));
    // The counter is read just before the draw and compared as a difference, so earlier draws
    // don't matter.
    const uint32 iDrawCalls = pDevice->iDrawCalls;
    ASSERT_TRUE(pDevice->DrawCurve(&oSpline, 8, false, 0.5f));
    EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls);
    std::vector<RingVertex> a = Range(pDevice->oCurveBuffer);
    // Four points make three segments: 3 * 8 + 1 = 25, the extra vertex closing the last segment.
    ASSERT_EQ(25u, a.size());
    for (uint32 i = 0; i < 25; i++) EXPECT_TRUE(Same(a[i].v, oSpline.oCurve.Evaluate(i / 24.0f, true))) << i;
    EXPECT_TRUE(Same(a[0].v, Vector3(0, 0, 0)));
    EXPECT_TRUE(Same(a[24].v, Vector3(4, 0, 0)));
    EXPECT_EQ((std::array<uint8, 4>{255, 0, 0, 0}), a[0].c);
    // Vertex 12 of 24 is halfway: red and blue are 127.5 and alpha is 255 * 0.5 * 0.5 = 63.75. The
    // expected bytes are cut down to 127 and 63, not rounded.
    EXPECT_EQ((std::array<uint8, 4>{127, 0, 127, 63}), a[12].c);
    EXPECT_EQ((std::array<uint8, 4>{0, 0, 255, 127}), a[24].c);
    EXPECT_EQ(4u, pDevice->ePrimitiveType) << "a line strip";
    // The third argument of DrawCurve selects the blend destination: 0x200 for false here, 0x20
    // for true below.
    EXPECT_EQ(0x200u, pContext->oRequested.eBlendDestination);

    // A linear curve is its control points, whatever the subdivisions; a
    // new curve is opaque white; the range follows the last one; additive
    // curves add.
    GFXCurve oLinear;
    Points(oLinear, Curve3::kTypeLinear, {{1, 0, 0}, {2, 0, 0}, {3, 5, 0}});
    // The next free vertex before the draw must become the start of the new range, which shows
    // that ranges follow each other without a gap.
    const uint32 iNext = pDevice->oCurveBuffer.iNextFree;
    ASSERT_TRUE(pDevice->DrawCurve(&oLinear, 0, true, 1.0f));
    EXPECT_EQ(iNext, pDevice->oCurveBuffer.iRangeStart);
    a = Range(pDevice->oCurveBuffer);
    ASSERT_EQ(3u, a.size());
    EXPECT_TRUE(Same(a[2].v, Vector3(3, 5, 0)));
    for (const RingVertex& r : a) EXPECT_EQ((std::array<uint8, 4>{255, 255, 255, 255}), r.c);
    EXPECT_EQ(0x20u, pContext->oRequested.eBlendDestination);

    // Blue first on a device that takes its colours the other way round.
    pDevice->bVertexColorsBGRA = true;
    oLinear.SetStartColor(GFXColor::FromBytes(10, 20, 30, 40));
    ASSERT_TRUE(pDevice->DrawCurve(&oLinear, 0, false, 1.0f));
    // Red and blue change places while green and alpha stay: 10, 20, 30, 40 becomes 30, 20, 10,
    // 40.
    EXPECT_EQ((std::array<uint8, 4>{30, 20, 10, 40}), Range(pDevice->oCurveBuffer)[0].c);
    pDevice->bVertexColorsBGRA = false;

    // A curve that does not fit behind the last range starts the ring again;
    // one larger than the ring grows it by steps of 256.
    ASSERT_EQ(512u, pDevice->oCurveBuffer.pBuffer->GetVertexCount());
    // 3 * 160 + 1 = 481 vertices, which the ring of 512 can hold once it starts again at 0.
    ASSERT_TRUE(pDevice->DrawCurve(&oSpline, 160, false, 1.0f));
    EXPECT_EQ(0u, pDevice->oCurveBuffer.iRangeStart);
    EXPECT_EQ(481u, pDevice->oCurveBuffer.iNextFree);
    // 3 * 200 + 1 = 601 vertices exceed 512, so the ring grows to 768, the next multiple of 256.
    ASSERT_TRUE(pDevice->DrawCurve(&oSpline, 200, false, 1.0f));
    EXPECT_EQ(768u, pDevice->oCurveBuffer.pBuffer->GetVertexCount());
    EXPECT_EQ(601u, Range(pDevice->oCurveBuffer).size());

    EXPECT_TRUE(pDevice->DrawCurveEnd());
    EXPECT_FALSE(pDevice->bInCurve);
}

// Separates two outcomes: a curve with nothing to show succeeds without a draw call, while a
// vertex count that can't be met returns false.
TEST_F(GFXDeviceCurvesTest, CurvesThatCannotBeDrawnDrawNothing)
{
    ASSERT_TRUE(pDevice->DrawCurveBegin());
    // The result and the draw are separate columns because true doesn't imply that anything was
    // drawn. In the wrapping case, two segments times 0x80000000 is 2^32, which is 0 in 32 bits,
    // so an unchecked count would look tiny instead of impossible.
    const struct
    {
        const char* pName;
        uint8 eKind;
        uint32 iPoints;
        uint8 iStartAlpha, iEndAlpha;
        uint32 iSubdivisions;
        bool bResult;
        bool bDrawn;
    } aCases[] = {
        {"one point", 0, 1, 255, 255, 4, true, false},
        {"both ends transparent", 1, 4, 0, 0, 4, true, false},
        {"only the start transparent", 1, 4, 0, 255, 4, true, true},
        {"a kind past Catmull-Rom", 4, 4, 255, 255, 4, true, false},
        {"no subdivision", 1, 4, 255, 255, 0, false, false},
        {"subdivisions past any buffer", 3, 4, 255, 255, 0xFFFFFFFFu, false, false},
        {"subdivisions wrapping 32 bits", 2, 3, 255, 255, 0x80000000u, false, false},
        {"a linear curve needs none", 0, 2, 255, 255, 0, true, true},
    };
    for (const auto& t : aCases)
    {
        SCOPED_TRACE(t.pName);
        GFXCurve o;
        o.oCurve.SetType(t.eKind);
        for (uint32 i = 0; i < t.iPoints; i++) ASSERT_TRUE(o.oCurve.AddPoint(Vector3((float)i, 0, 0)));
        o.SetStartColor(GFXColor::FromBytes(255, 255, 255, t.iStartAlpha));
        o.SetEndColor(GFXColor::FromBytes(255, 255, 255, t.iEndAlpha));
        const uint32 iDrawCalls = pDevice->iDrawCalls;
        EXPECT_EQ(t.bResult, pDevice->DrawCurve(&o, t.iSubdivisions, false, 1.0f));
        EXPECT_EQ(t.bDrawn ? iDrawCalls + 1 : iDrawCalls, pDevice->iDrawCalls);
        // No case may resize the ring, so a refused count has to be caught before the buffer is
        // grown for it.
        EXPECT_EQ(512u, pDevice->oCurveBuffer.pBuffer->GetVertexCount());
    }
    EXPECT_TRUE(pDevice->DrawCurve(nullptr, 4, false, 1.0f));
    EXPECT_TRUE(pDevice->DrawCurveEnd());
}

// DrawGrid is called without DrawCurveBegin and must leave the curve section closed behind it. It
// shares the curve ring, so its vertices are read from there.
TEST_F(GFXDeviceCurvesTest, TheGridDrawsEveryLineFromTheAxesAndColoursTheTenths)
{
    const GFXColor cLine = GFXColor::FromBytes(10, 20, 30, 255);
    const GFXColor cTenth = GFXColor::FromBytes(40, 50, 60, 255);
    const std::array<uint8, 4> aLine = {10, 20, 30, 255}, aTenth = {40, 50, 60, 255};
    const uint32 iDrawCalls = pDevice->iDrawCalls;
    ASSERT_TRUE(pDevice->DrawGrid(2.0f, 10, cLine, cTenth, true));
    EXPECT_FALSE(pDevice->bInCurve);
    EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls);
    EXPECT_EQ(3u, pDevice->ePrimitiveType) << "lines";
    std::vector<RingVertex> a = Range(pDevice->oCurveBuffer);
    // Each of the 10 steps has four lines in two halves, 16 vertices, and five axis segments add
    // 10: 10 * 16 + 10 = 170.
    ASSERT_EQ(170u, a.size());

    // The lines of k = 1 and of k = 10 (d = 2 and 20, g = 20), each as two
    // halves from an axis.
    auto Lines = [](float d, float g)
    {
        return std::array<Vector3, 16>{
            Vector3(0, 0, d),  Vector3(g, 0, d),   Vector3(d, 0, 0),  Vector3(d, 0, g),
            Vector3(0, 0, -d), Vector3(-g, 0, -d), Vector3(-d, 0, 0), Vector3(-d, 0, -g),
            Vector3(0, 0, -d), Vector3(g, 0, -d),  Vector3(d, 0, 0),  Vector3(d, 0, -g),
            Vector3(0, 0, d),  Vector3(-g, 0, d),  Vector3(-d, 0, 0), Vector3(-d, 0, g)};
    };
    const std::array<Vector3, 16> aFirst = Lines(2, 20), aTenthLines = Lines(20, 20);
    for (uint32 i = 0; i < 16; i++)
    {
        EXPECT_TRUE(Same(a[i].v, aFirst[i])) << i;
        EXPECT_EQ(aLine, a[i].c) << i;
        // Step k starts at vertex (k - 1) * 16, so k = 10 starts at 144 and k = 9 at 128.
        EXPECT_TRUE(Same(a[144 + i].v, aTenthLines[i])) << i;
        EXPECT_EQ(aTenth, a[144 + i].c) << i;
    }
    EXPECT_EQ(aLine, a[128].c) << "k = 9";

    // The axes from the origin: two in the tenth colour, then red x, blue z
    // and green y.
    const struct
    {
        Vector3 vEnd;
        std::array<uint8, 4> c;
    } aAxes[5] = {{{-20, 0, 0}, aTenth},
                  {{0, 0, -20}, aTenth},
                  {{20, 0, 0}, {255, 0, 0, 255}},
                  {{0, 0, 20}, {0, 0, 255, 255}},
                  {{0, 20, 0}, {0, 255, 0, 255}}};
    for (uint32 i = 0; i < 5; i++)
    {
        // The axis segments follow the 160 line vertices, so segment i takes vertices 160 + 2i and
        // 161 + 2i.
        EXPECT_TRUE(Same(a[160 + 2 * i].v, Vector3(0, 0, 0))) << i;
        EXPECT_TRUE(Same(a[161 + 2 * i].v, aAxes[i].vEnd)) << i;
        EXPECT_EQ(aAxes[i].c, a[160 + 2 * i].c) << i;
        EXPECT_EQ(aAxes[i].c, a[161 + 2 * i].c) << i;
    }

    // Without axes: the tenth colour, and an empty segment for y.
    ASSERT_TRUE(pDevice->DrawGrid(2.0f, 10, cLine, cTenth, false));
    a = Range(pDevice->oCurveBuffer);
    // The count stays at 170 without axes: the y segment is still written, but both its ends are
    // at the origin, so the layout doesn't depend on the flag.
    ASSERT_EQ(170u, a.size());
    EXPECT_EQ(aTenth, a[165].c);
    EXPECT_EQ(aTenth, a[167].c);
    EXPECT_TRUE(Same(a[169].v, Vector3(0, 0, 0)));
    EXPECT_EQ((std::array<uint8, 4>{0, 0, 0, 0}), a[169].c);

    // The device's colour order applies to every line, the axes included.
    pDevice->bVertexColorsBGRA = true;
    ASSERT_TRUE(pDevice->DrawGrid(2.0f, 1, cLine, cTenth, true));
    a = Range(pDevice->oCurveBuffer);
    // One step gives 16 + 10 = 26 vertices. The red x axis is the third axis segment and so starts
    // at 16 + 2 * 2 = 20.
    ASSERT_EQ(26u, a.size());
    EXPECT_EQ((std::array<uint8, 4>{30, 20, 10, 255}), a[0].c);
    EXPECT_EQ((std::array<uint8, 4>{0, 0, 255, 255}), a[20].c) << "red x";

    // A count whose vertices no buffer could hold is refused before anything
    // is reserved.
    const uint32 iNext = pDevice->oCurveBuffer.iNextFree;
    // 0x10000000 * 16 is 2^32, which wraps to 0 in 32 bits; adding the axes would leave a
    // harmless-looking 10 vertices.
    EXPECT_FALSE(pDevice->DrawGrid(1.0f, 0x10000000u, cLine, cTenth, true));
    EXPECT_FALSE(pDevice->DrawGrid(1.0f, 0xFFFFFFFFu, cLine, cTenth, true));
    EXPECT_EQ(iNext, pDevice->oCurveBuffer.iNextFree);
}

// The grass ring's locks append (the first of a fresh ring too) and discard
// only when they start the ring again: with a buffer object, appending sends
// the written range alone and restarting re-specifies the whole store.
TEST_F(GFXDeviceCurvesTest, GrassLocksAppendUntilTheRingRestarts)
{
    const bool bDynamic = pDevice->bDynamicVertexBuffers;
    pDevice->bDynamicVertexBuffers = true;
    // The old buffer is destroyed so that DrawGrassBegin has to make a new one while the flag is
    // set; the flag then gets its former value back.
    pDevice->DestroyGrassBuffer();
    ASSERT_TRUE(pDevice->DrawGrassBegin());
    pDevice->bDynamicVertexBuffers = bDynamic;
    ASSERT_NE(0u, pDevice->oGrassBuffer.pBuffer->GetHardwareBuffer()) << "a buffer object";
    const uint32 iRing = pDevice->oGrassBuffer.pBuffer->GetVertexCount();
    // One blade fewer than the ring holds. With 1,024 vertices that is 169 blades or 1,014
    // vertices: after the first 3 blades, 18 + 1,014 passes the end and forces one restart, yet
    // still fits in one batch. The last blade then ends at 1,020 and can append.
    std::vector<GFXEntityAnchor> aBlades(iRing / 6 - 1, GFXEntityAnchor{Matrix44(), GFXColor(0xFFFFFFFFu)});
    const struct
    {
        const char* pWhat;
        uint32 iBlades;
        unsigned long long iStores;
    } aCases[] = {{"the first lock of a fresh ring", 1, 0},
                  {"an append", 2, 0},
                  {"a restart", (uint32)aBlades.size(), 1},
                  {"an append after it", 1, 0}};
    for (const auto& c : aCases)
    {
        // Counts calls to glBufferData, which re-specifies a whole store, around a single draw; an
        // append must add none.
        const unsigned long long iBefore = QelTest::GLCallCount("glBufferData");
        ASSERT_TRUE(pDevice->DrawGrass(aBlades.data(), c.iBlades, nullptr, 0.0f, 0.0f, 1.0f, 4));
        EXPECT_EQ(c.iStores, QelTest::GLCallCount("glBufferData") - iBefore) << c.pWhat;
    }
    pDevice->DrawGrassEnd();
    // Drops the buffer made under the forced flag, so that later grass doesn't go on using it.
    pDevice->DestroyGrassBuffer();
}

TEST_F(GFXDeviceCurvesTest, GrassBladesArePlacedSwayedAndBatched)
{
    ASSERT_TRUE(pDevice->DrawGrassBegin());
    EXPECT_TRUE(pDevice->bInGrass);
    ASSERT_NE(nullptr, pDevice->oGrassBuffer.pBuffer);
    ASSERT_EQ(1024u, pDevice->oGrassBuffer.pBuffer->GetVertexCount());
    const std::array<uint8, 4> aGreen = {20, 200, 40, 255};

    // An identity blade without wind spans x -0.5..0.5 and y 0..1, as two
    // triangles over the ring's fixed texture coordinates.
    GFXEntityAnchor oBlade = {Matrix44(), GFXColor::FromBytes(20, 200, 40, 255)};
    const uint32 iDrawCalls = pDevice->iDrawCalls;
    // The wind strength is 0, so the device's current time has no influence on these positions.
    ASSERT_TRUE(pDevice->DrawGrass(&oBlade, 1, nullptr, 0.5f, 0.0f, 1.0f, 4));
    EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls);
    std::vector<RingVertex> a = Range(pDevice->oGrassBuffer);
    ASSERT_EQ(6u, a.size());
    // Bottom left, bottom right, top right, top left, then bottom left and top right again:
    // vertices 4 and 5 repeat 0 and 2 because the triangles are written without indices.
    const Vector3 aCorners[6] = {{-0.5f, 0, 0}, {0.5f, 0, 0},  {0.5f, 1, 0},
                                 {-0.5f, 1, 0}, {-0.5f, 0, 0}, {0.5f, 1, 0}};
    const float aUV[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    for (uint32 i = 0; i < 6; i++)
    {
        EXPECT_TRUE(Same(a[i].v, aCorners[i])) << i;
        EXPECT_EQ(aGreen, a[i].c) << i;
        EXPECT_EQ(aUV[i][0], a[i].uv[0]) << i;
        EXPECT_EQ(aUV[i][1], a[i].uv[1]) << i;
    }
    EXPECT_EQ(0.5f, pContext->oRequested.fAlphaReference);
    EXPECT_EQ(26u, pContext->aStages[0].eMinFilter) << "filter mode 4";

    // Wind moves the two top corners, each by its own term computed before
    // either moves, along all three axes.
    oBlade.mPlacement[12] = 2.0f;
    oBlade.mPlacement[14] = 3.0f;
    pDevice->fTime = 0.25f;
    // b is the strength, c the speed and p the phase, speed times time: 2 * 0.25 = 0.5.
    const float b = 0.1f, c = 2.0f, p = c * 0.25f;
    ASSERT_TRUE(pDevice->DrawGrass(&oBlade, 1, nullptr, 0.0f, b, c, 9));
    a = Range(pDevice->oGrassBuffer);
    ASSERT_EQ(6u, a.size());
    const Vector3 TR(2.5f, 1.0f, 3.0f), TL(1.5f, 1.0f, 3.0f);
    // The terms use the corner's placed position, so blades in different places sway differently.
    // Here j = cos(3.0) * sin(3.5) * 0.1, about 0.035, and k = sin(2.0) * cos(3.5) * 0.1, about
    // -0.085.
    const float j = std::cos(TR.x + p) * std::sin(p + TR.z) * b;
    const float k = std::sin(TL.x + p) * std::cos(p + TL.z) * b;
    EXPECT_TRUE(Same(a[0].v, Vector3(1.5f, 0, 3)));
    EXPECT_TRUE(Same(a[2].v, TR + Vector3(j, j, j)));
    EXPECT_TRUE(Same(a[3].v, TL + Vector3(k, k, k)));
    // The repeated top right corner must move with the first, or the two triangles would come
    // apart.
    EXPECT_TRUE(Same(a[5].v, a[2].v));
    EXPECT_EQ(26u, pContext->aStages[0].eMinFilter) << "an unknown filter mode leaves the filters";

    // 1,000 blades in a ring of 1,024 vertices: batches of 170 blades.
    std::vector<GFXEntityAnchor> aField(1000,
                                        GFXEntityAnchor{Matrix44(), GFXColor::FromBytes(20, 200, 40, 255)});
    for (uint32 i = 0; i < 1000; i++) aField[i].mPlacement[12] = (float)i;
    const uint32 iBefore = pDevice->iDrawCalls;
    ASSERT_TRUE(pDevice->DrawGrass(aField.data(), 1000, nullptr, 0.0f, 0.0f, 0.0f, 1));
    // 1024 / 6 gives 170 whole blades a batch; five batches cover 850 and a sixth draws the other
    // 150.
    EXPECT_EQ(iBefore + 6, pDevice->iDrawCalls);
    a = Range(pDevice->oGrassBuffer);
    ASSERT_EQ(150u * 6, a.size()) << "the last batch";
    // The last batch starts at blade 850 with its bottom left corner, and vertex 899 is the top
    // right corner of blade 999.
    EXPECT_TRUE(Same(a[0].v, Vector3(850.0f - 0.5f, 0, 0)));
    EXPECT_TRUE(Same(a[899].v, Vector3(999.0f + 0.5f, 1, 0)));
    // A full batch ends at vertex 1,020, so the 900 vertices of the last one can't follow it and
    // start at 0 again.
    EXPECT_EQ(0u, pDevice->oGrassBuffer.iRangeStart);

    // A null blade array is accepted as nothing to draw, even with a count of 5.
    EXPECT_TRUE(pDevice->DrawGrass(nullptr, 5, nullptr, 0, 0, 0, 0));
    EXPECT_TRUE(pDevice->DrawGrassEnd());
    EXPECT_FALSE(pDevice->bInGrass);
    EXPECT_EQ(nullptr, pDevice->pVertexSource);
}

// The only test here that reads pixels: it checks that the ring contents, the state and the draw
// calls together give a picture.
TEST_F(GFXDeviceCurvesTest, ACurveAndABladeReachTheFrame)
{
    pDevice->SetupViewport(1.0f);
    pContext->Clear(true, true, false, GFXColor::FromBytes(0, 0, 0, 255), true, true, true, true);

    // A red line across the middle.
    ASSERT_TRUE(pDevice->DrawCurveBegin());
    GFXCurve oLine;
    // The small y offset keeps the line off the boundary between two pixel rows: on a target 64
    // pixels high, 0.01 falls at 32.32, inside row 32.
    Points(oLine, Curve3::kTypeLinear, {{-0.9f, 0.01f, 0}, {0.9f, 0.01f, 0}});
    oLine.SetStartColor(GFXColor::FromBytes(255, 0, 0, 255));
    oLine.SetEndColor(GFXColor::FromBytes(255, 0, 0, 255));
    ASSERT_TRUE(pDevice->DrawCurve(&oLine, 1, false, 1.0f));
    EXPECT_TRUE(pDevice->DrawCurveEnd());

    // A green blade above it, textured with the white dummy texture.
    ASSERT_TRUE(pDevice->DrawGrassBegin());
    GFXTexture* pWhite = nullptr;
    ASSERT_TRUE(pDevice->GetDummyTexture(&pWhite));
    GFXEntityAnchor oBlade = {Matrix44(), GFXColor::FromBytes(0, 255, 0, 255)};
    // Raises the blade to y 0.1 and above, clear of the line, so neither can cover the other's
    // pixel.
    oBlade.mPlacement[13] = 0.1f;
    ASSERT_TRUE(pDevice->DrawGrass(&oBlade, 1, pWhite, 0.0f, 0.0f, 0.0f, 4));
    EXPECT_TRUE(pDevice->DrawGrassEnd());

    // Rows count from the bottom. On a 64 by 64 target the blade covers columns 16 to 48 from
    // about row 35 up, so (32, 50) is inside it and (5, 50) is beside it.
    EXPECT_EQ((std::array<int, 3>{255, 0, 0}), Pixel(10, 32));
    EXPECT_EQ((std::array<int, 3>{0, 255, 0}), Pixel(32, 50));
    EXPECT_EQ((std::array<int, 3>{0, 0, 0}), Pixel(5, 50)) << "beside the blade";
    EXPECT_EQ((std::array<int, 3>{0, 0, 0}), Pixel(32, 16)) << "below the line";
}

} // namespace
