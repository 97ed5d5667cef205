// The editor overlay's tools, grid and gizmos, drawn by the renderer of the
// editor's kernel in the offscreen context: handle colours and sizes read
// back from the pixels, the grid's greys, the axis cross, the info box and
// the selection rectangle; the brush, measure and road queries counted; the
// material-layer preview's colour buffers read back.
#include "EngineCore/EditionLevel/EditionOverlayTestSupport.h"
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionRays.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace QelTest
{
namespace
{

using namespace Torvane::EngineCore;
typedef RendererEditionManager REM;
typedef SceneEditionManager SEM;

//------------------------------------------------------------------------------
// Fixture: the overlay's frame fixture, with the camera moved at will and
// draws made inside the overlay's frame.
//------------------------------------------------------------------------------
// The target's side in pixels.
const int kFrameSide = 128;

class EditionToolsTest : public EditionOverlayTest
{
protected:
    // What a 2D shape of the colour leaves over a grey background: the
    // device's 2D colours are on a doubled scale (a byte of 128 is full),
    // blended by their alpha.
    static RGB Shown2D(uint32 iRGBA, int iBackground)
    {
        const float a = (iRGBA & 0xFF) / 255.0f;
        RGB o;
        for (int i = 0; i < 3; i++)
        {
            const int c = std::min(255, 2 * (int)((iRGBA >> (24 - 8 * i)) & 0xFF));
            o[i] = (int)std::lround(c * a + iBackground * (1.0f - a));
        }
        return o;
    }
    // The active camera at the eye looking at the target, tan(field of view)
    // = 0.5.
    void Look(const Vector3& vEye, const Vector3& vTarget) { EditionSupport::LookAt(pCamera, vEye, vTarget); }
    const ObjectCameraAttributes& CameraAttributes() const { return Camera(pCamera); }

    // One frame in which the callback draws inside the overlay's frame.
    void FrameWith(const std::function<void(REM&)>& f)
    {
        std::function<void(REM&)> fCopy = f;
        auto Run = [](REM* o, void* p) { (*static_cast<std::function<void(REM&)>*>(p))(*o); };
        pOverlay->RegisterPrepareDrawCallback(Run, &fCopy, 0);
        Frame();
        pOverlay->UnregisterPrepareDrawCallback(Run, &fCopy);
    }

    // Where a world point lands, in pixels from the bottom left (the pixel
    // (i, j) covers i..i+1, j..j+1).
    Vector2 Pixel(const Vector3& v) const
    {
        const Vector3 p = CameraAttributes().GetViewProjectionMatrix().TransformVector44(v);
        return Vector2((p.x + 1.0f) * 0.5f * kFrameSide, (p.y + 1.0f) * 0.5f * kFrameSide);
    }
};

//------------------------------------------------------------------------------
// Handles
//------------------------------------------------------------------------------
enum Hue
{
    kNone,
    kRed,
    kGreen,
    kBlue,
    kYellow,
    kGrey,
    kOther
};
const char* const kHueNames[] = {"none", "red", "green", "blue", "yellow", "grey", "other"};

Hue Classify(const RGB& c)
{
    const int r = c[0], g = c[1], b = c[2];
    const int M = std::max(r, std::max(g, b)), m = std::min(r, std::min(g, b));
    if (M < 12) return kNone;
    if (r > 2 * std::max(g, b)) return kRed;
    if (g > 2 * std::max(r, b)) return kGreen;
    if (b > 2 * std::max(r, g)) return kBlue;
    if (std::min(r, g) > 2 * b && std::abs(r - g) * 4 <= M) return kYellow;
    if ((M - m) * 4 <= M) return kGrey;
    return kOther;
}

// The hue of a shaded surface round a pixel: the most coloured pixel of the
// 3 x 3 block, or its brightest when none has a colour.
Hue HueAround(const Vector2& v)
{
    RGB best{0, 0, 0};
    int iBestChroma = -1, iBestSum = -1;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
        {
            const RGB c = ReadRGB((int)v.x + dx, (int)v.y + dy);
            const int iChroma = std::max(c[0], std::max(c[1], c[2])) - std::min(c[0], std::min(c[1], c[2]));
            const int iSum = c[0] + c[1] + c[2];
            if (iChroma > iBestChroma + 8 || (std::abs(iChroma - iBestChroma) <= 8 && iSum > iBestSum))
            {
                best = c;
                iBestChroma = std::max(iChroma, iBestChroma);
                iBestSum = iSum;
            }
        }
    return Classify(best);
}

enum Tool
{
    kTranslation,
    kRotation,
    kScale,
    kGravity
};

void DrawTool(REM& o, Tool e, const Vector3& p, float s, uint8 iAxis, bool x, bool y, bool z)
{
    const Quaternion q;
    switch (e)
    {
    case kTranslation:
        o.DrawTranslationTool(p, q, s, iAxis, x, y, z);
        break;
    case kRotation:
        o.DrawRotationTool(p, q, s, iAxis, x, y, z);
        break;
    case kScale:
        o.DrawScaleTool(p, q, s, iAxis, x, y, z);
        break;
    case kGravity:
        o.DrawGravityTool(p, q, s, iAxis, x, y, z);
        break;
    }
}

TEST_F(EditionToolsTest, HandleHeadsTakeTheirAxisColourYellowWhenHighlightedAndGreyWhenDisabled)
{
    // Seen from above and to the side, the three handles of a tool at the
    // origin part on the screen; each head is read at 0.8 of the tool scale
    // (the arrow's cone, the scale handle's cube, the rotation handle's
    // ball).
    Look(Vector3(6, 5, 9), Vector3(0, 0, 0));
    const float s = 4.0f;
    const Vector2 aHeads[3] = {Pixel(Vector3(0.8f * s, 0, 0)), Pixel(Vector3(0, 0.8f * s, 0)),
                               Pixel(Vector3(0, 0, 0.8f * s))};
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            ASSERT_GT(std::hypot(aHeads[i].x - aHeads[j].x, aHeads[i].y - aHeads[j].y), 12.0f);

    struct Case
    {
        Tool eTool;
        uint8 iAxis;
        bool x, y, z;
        Hue aHeads[3];
    };
    const Case aCases[] = {
        {kTranslation, 0, true, true, true, {kRed, kGreen, kBlue}},
        {kTranslation, 4, true, true, true, {kYellow, kYellow, kYellow}},
        {kTranslation, 4, true, false, true, {kYellow, kGrey, kYellow}},
        {kTranslation, 2, true, true, true, {kRed, kYellow, kBlue}},
        {kTranslation, 1, false, true, true, {kGrey, kGreen, kBlue}},
        {kTranslation, 7, true, true, true, {kRed, kGreen, kBlue}},
        {kRotation, 3, true, true, true, {kRed, kGreen, kYellow}},
        {kRotation, 4, true, true, false, {kYellow, kYellow, kGrey}},
        {kScale, 0, true, true, true, {kRed, kGreen, kBlue}},
        {kScale, 1, true, false, true, {kYellow, kGrey, kBlue}},
        {kGravity, 0, true, true, true, {kRed, kNone, kBlue}},
        {kGravity, 4, true, true, true, {kYellow, kNone, kYellow}},
        {kGravity, 2, true, false, false, {kRed, kNone, kGrey}},
    };
    for (const Case& c : aCases)
    {
        FrameWith([&](REM& o) { DrawTool(o, c.eTool, Vector3(0, 0, 0), s, c.iAxis, c.x, c.y, c.z); });
        for (int i = 0; i < 3; i++)
            EXPECT_STREQ(kHueNames[c.aHeads[i]], kHueNames[HueAround(aHeads[i])])
                << "tool " << c.eTool << ", highlighted " << (int)c.iAxis << ", head "
                << "XYZ"[i];
    }
}

// The extent of what differs from the background along a row or a column
// through a pixel, in pixel edges: [first, last + 1).
struct Extent
{
    float fLow;
    float fHigh;
};
Extent RunAcross(int x, int y, bool bVertical, const RGB& cBackground)
{
    auto Differs = [&](int i)
    {
        const RGB c = bVertical ? ReadRGB(x, i) : ReadRGB(i, y);
        return !Near(cBackground, c, 10);
    };
    int lo = bVertical ? y : x, hi = lo;
    while (lo > 0 && Differs(lo - 1)) lo--;
    while (hi < kFrameSide - 1 && Differs(hi + 1)) hi++;
    return Extent{(float)lo, (float)(hi + 1)};
}

TEST_F(EditionToolsTest, ScaleCubesAndRotationBallsStandWhereTheirSizesPutThem)
{
    // The tool 10 ahead, turned half round Y: its X handle points left, its
    // Y handle up, its Z handle away behind the centre.
    pScene->SetBackgroundColor(GFXColor(0x2060A0FFu));
    const RGB cBackground = Channels(0x2060A0);
    const float s = 5.0f, z = -10.0f;
    const Vector3 c(0, 0, z);
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), 3.14159265f);
    const float fHalf = 0.075f * s, fFront = z + fHalf;

    FrameWith([&](REM& o) { o.DrawScaleTool(c, q, s, 0, true, true, true); });
    {
        // The centre cube of 0.15 s, along a row off the handles' shafts.
        const Vector2 p = Pixel(Vector3(0, 0.05f * s, fFront));
        const Extent e = RunAcross((int)p.x, (int)p.y, false, cBackground);
        EXPECT_NEAR(Pixel(Vector3(-fHalf, 0, fFront)).x, e.fLow, 1.0f);
        EXPECT_NEAR(Pixel(Vector3(fHalf, 0, fFront)).x, e.fHigh, 1.0f);
        // The X head: a cube of 0.15 s centred 0.8 s out.
        const Vector2 h = Pixel(Vector3(-0.8f * s, 0, fFront));
        const Extent v = RunAcross((int)h.x, (int)h.y, true, cBackground);
        EXPECT_NEAR(Pixel(Vector3(-0.8f * s, -fHalf, fFront)).y, v.fLow, 1.0f);
        EXPECT_NEAR(Pixel(Vector3(-0.8f * s, fHalf, fFront)).y, v.fHigh, 1.0f);
        EXPECT_STREQ(kHueNames[kRed], kHueNames[HueAround(h)]);
        EXPECT_STREQ(kHueNames[kGrey], kHueNames[HueAround(Pixel(c))]);
    }

    FrameWith([&](REM& o) { o.DrawRotationTool(c, q, s, 0, true, true, true); });
    {
        // The X and Y balls: radius 0.1 s, 0.8 s out.
        const float r = 0.1f * s;
        const Vector2 h = Pixel(Vector3(-0.8f * s, 0, z));
        const Extent v = RunAcross((int)h.x, (int)h.y, true, cBackground);
        EXPECT_NEAR(Pixel(Vector3(-0.8f * s, -r, z)).y, v.fLow, 1.0f);
        EXPECT_NEAR(Pixel(Vector3(-0.8f * s, r, z)).y, v.fHigh, 1.0f);
        const Vector2 g = Pixel(Vector3(0, 0.8f * s, z));
        const Extent w = RunAcross((int)g.x, (int)g.y, false, cBackground);
        EXPECT_NEAR(Pixel(Vector3(-r, 0.8f * s, z)).x, w.fLow, 1.0f);
        EXPECT_NEAR(Pixel(Vector3(r, 0.8f * s, z)).x, w.fHigh, 1.0f);
        EXPECT_STREQ(kHueNames[kGreen], kHueNames[HueAround(g)]);
    }
}

//------------------------------------------------------------------------------
// Grid
//------------------------------------------------------------------------------
// How often each grey shows in the frame; false when a pixel is not grey.
bool GreyHistogram(std::map<int, int>& aCounts)
{
    bool bAllGrey = true;
    for (int y = 0; y < kFrameSide; y++)
        for (int x = 0; x < kFrameSide; x++)
        {
            const RGB c = ReadRGB(x, y);
            if (std::abs(c[0] - c[1]) > 2 || std::abs(c[1] - c[2]) > 2) bAllGrey = false;
            aCounts[c[1]]++;
        }
    return bAllGrey;
}
int Blend(float fGrey, float fAlpha, int iBackground)
{
    const float c = GFXColor::FloatToByte(fGrey), a = GFXColor::FloatToByte(fAlpha) / 255.0f;
    return (int)std::lround(c * a + iBackground * (1.0f - a));
}

TEST_F(EditionToolsTest, GridGreyFollowsTheBackgroundAndTheFilterHidesIt)
{
    // Seen from straight above: lines a unit apart, 20 each way, every tenth
    // in view.
    Look(Vector3(0.3f, 24, 0.2f), Vector3(0.3f, 0, 0.2f));
    pEditor->SetGridCellSize(1.0f);
    pEditor->SetGridCellCount(20);
    struct Case
    {
        uint32 iBackground;
        float fGrey;
    };
    // Luminance 0 gives 1 - 0.35; white gives 0.3 at the floor of the range.
    const Case aCases[] = {{0x000000, 0.65f}, {0xFFFFFF, 0.3f}};
    for (const Case& k : aCases)
    {
        pScene->SetBackgroundColor(GFXColor((k.iBackground << 8) | 0xFF));
        const int b = (int)(k.iBackground & 0xFF);

        pEditor->SetDisplayFilter(SEM::kDisplayGrid);
        Frame();
        std::map<int, int> aCounts;
        EXPECT_TRUE(GreyHistogram(aCounts));
        aCounts.erase(b);
        ASSERT_FALSE(aCounts.empty());
        const auto itMost =
            std::max_element(aCounts.begin(), aCounts.end(),
                             [](const std::pair<const int, int>& a, const std::pair<const int, int>& c)
                             { return a.second < c.second; });
        EXPECT_NEAR(Blend(k.fGrey, 0.3f, b), itMost->first, 2) << "the ordinary lines";
        int iTenth = 0;
        for (int v = Blend(k.fGrey, 0.7f, b) - 2; v <= Blend(k.fGrey, 0.7f, b) + 2; v++)
            iTenth += aCounts.count(v) ? aCounts[v] : 0;
        EXPECT_GT(iTenth, 2 * kFrameSide) << "every tenth line and the axes";

        pEditor->SetDisplayFilter(0);
        Frame();
        aCounts.clear();
        GreyHistogram(aCounts);
        EXPECT_EQ(1u, aCounts.size()) << "no grid without its filter";
    }
}

//------------------------------------------------------------------------------
// Axis cross, info box, selection rectangle
//------------------------------------------------------------------------------
bool IsPure(const RGB& c, int iChannel)
{
    for (int i = 0; i < 3; i++)
        if ((i == iChannel) != (c[i] > 160)) return false;
    return true;
}
// Whether a pixel of the pure channel lies within a pixel of (x, y).
bool PureNear(int x, int y, int iChannel)
{
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (IsPure(ReadRGB(x + dx, y + dy), iChannel)) return true;
    return false;
}

TEST_F(EditionToolsTest, AxisCrossStartsInTheCornerAndTurnsWithTheCamera)
{
    // The corner (-0.9, -0.9) is pixel 6.4; an axis of length 1 at 35 ahead
    // is 3 / 35 of the half screen long, about 5.5 pixels.
    pEditor->SetDisplayFilter(SEM::kDisplayAxisCross);
    const int o = 6, d = 4;
    Frame();
    EXPECT_TRUE(PureNear(o + d, o, 0)) << "X to the right";
    EXPECT_TRUE(PureNear(o, o + d, 1)) << "Y up";
    EXPECT_FALSE(PureNear(o - d, o, 2)) << "Z points at the viewer";
    EXPECT_FALSE(PureNear(o - d, o - d, 0) || PureNear(o - d, o - d, 1) || PureNear(o - d, o - d, 2))
        << "nothing before the corner";

    // Looking down +X: Z to the right, X at the viewer.
    Look(Vector3(0, 0, 0), Vector3(1, 0, 0));
    Frame();
    EXPECT_TRUE(PureNear(o + d, o, 2));
    EXPECT_FALSE(PureNear(o + d, o, 0));
    EXPECT_TRUE(PureNear(o, o + d, 1));

    pEditor->SetDisplayFilter(0);
    Frame();
    EXPECT_FALSE(PureNear(o + d, o, 2) || PureNear(o, o + d, 1));
}

TEST_F(EditionToolsTest, InfoBoxShowsOnlyWithText)
{
    pScene->SetBackgroundColor(GFXColor(0x808080FFu));
    // Inside the rounded box left of the text; its left border x = -0.75
    // falls between columns 15 and 16, which the outline shares.
    const int x = 20, y = 19, xBorder = 15;
    auto Brightest = [](int x0, int y0, int x1, int y1)
    {
        int m = 0;
        for (int j = y0; j <= y1; j++)
            for (int i = x0; i <= x1; i++) m = std::max(m, ReadRGB(i, j)[0]);
        return m;
    };
    Frame();
    EXPECT_EQ(128, Brightest(0, 0, kFrameSide - 1, kFrameSide - 1)) << "no text, no box";

    pEditor->SetInfoBoxText(String("Saved"));
    Frame();
    // Black at alpha 0x80 over the grey, in a light outline, round white
    // text.
    EXPECT_TRUE(Near(Shown2D(0x00000080u, 128), ReadRGB(x, y), 3));
    EXPECT_GT(ReadRGB(xBorder, y)[0], 128 + 40);
    EXPECT_TRUE(Near(Channels(0x808080), ReadRGB(xBorder - 2, y), 2));
    // Only the white text reaches 230 (the outline is 204, the fill darker
    // than the background); these rows and columns keep off the outline.
    EXPECT_GT(Brightest(30, 15, 98, 23), 230) << "the text";
    EXPECT_TRUE(Near(Channels(0x808080), ReadRGB(64, 40), 2)) << "above the box";
}

TEST_F(EditionToolsTest, SelectionRectangleShowsInRectangleModeOnly)
{
    // Corners at pixel centres: the outline covers columns 32 and 96 and
    // rows 32 and 80.
    pScene->SetBackgroundColor(GFXColor(0x808080FFu));
    pEditor->SetRectangleSelectionStart(Vector2(32.5f / 64 - 1, 32.5f / 64 - 1));
    pEditor->SetRectangleSelectionEnd(Vector2(96.5f / 64 - 1, 80.5f / 64 - 1));
    Frame();
    EXPECT_TRUE(Near(Channels(0x808080), ReadRGB(64, 64), 2)) << "selection mode 0";

    pEditor->SetSelectionMode((SEM::SelectionMode)1);
    Frame();
    EXPECT_TRUE(Near(Shown2D(0x22222244u, 128), ReadRGB(64, 64), 3)) << "inside";
    for (const auto& p :
         {std::make_pair(32, 64), std::make_pair(96, 50), std::make_pair(64, 32), std::make_pair(50, 80)})
        EXPECT_TRUE(Near(Shown2D(0xCCCCCCFFu, 128), ReadRGB(p.first, p.second), 3))
            << p.first << ", " << p.second;
    EXPECT_TRUE(Near(Channels(0x808080), ReadRGB(64, 84), 2)) << "above";
    EXPECT_TRUE(Near(Channels(0x808080), ReadRGB(28, 64), 2)) << "left";
}

//------------------------------------------------------------------------------
// Brush and measure queries
//------------------------------------------------------------------------------
// The kinds and colours queued, in order.
std::vector<std::pair<uint32, uint32>> Queued3D(const REM& o)
{
    std::vector<std::pair<uint32, uint32>> a;
    for (uint32 i = 0; i < o.Get3DQueryCount(); i++)
        a.push_back({o.Get3DQueryAt(i).iKind, o.Get3DQueryAt(i).cColor.iRGBA});
    return a;
}

TEST_F(EditionToolsTest, PaintBrushQueuesByMode)
{
    pEditor->SetPaintBrushPosition(Vector3(1, 2, 3));
    pEditor->SetPaintBrushNormal(Vector3(0, 1, 0));
    pEditor->SetPaintBrushSize(2.5f);
    auto Circle = [&](bool bInner, uint32 n)
    {
        bInner ? pEditor->ClearPaintBrushInnerCircleVertices()
               : pEditor->ClearPaintBrushOuterCircleVertices();
        for (uint32 i = 0; i < n; i++)
        {
            const Vector3 v((float)i, 0, bInner ? 1.0f : 2.0f);
            bInner ? pEditor->AddPaintBrushInnerCircleVertex(v) : pEditor->AddPaintBrushOuterCircleVertex(v);
        }
    };
    struct Case
    {
        uint32 iMode;
        uint32 iInner;
        uint32 iOuter;
        uint32 iLines;
    };
    // Mode 1 queues its sphere and circle instead (below); a circle needs
    // three vertices for its loop.
    const Case aCases[] = {{2, 2, 4, 4}, {3, 3, 3, 6}, {4, 5, 0, 5},
                           {4, 2, 2, 0}, {5, 4, 4, 0}, {0, 4, 4, 0}};
    for (const Case& c : aCases)
    {
        Circle(true, c.iInner);
        Circle(false, c.iOuter);
        pEditor->SetPaintMode((SEM::PaintMode)c.iMode);
        ASSERT_TRUE(pOverlay->DrawPaintTool(pScene));
        EXPECT_EQ(c.iLines, pOverlay->Get3DQueryCount()) << "mode " << c.iMode;
        EXPECT_EQ(0u, pOverlay->Get2DQueryCount());
        for (uint32 i = 0; i < pOverlay->Get3DQueryCount(); i++)
        {
            const REM::DrawQuery& q = pOverlay->Get3DQueryAt(i);
            EXPECT_EQ((uint32)REM::kQueryLine, q.iKind);
            EXPECT_EQ(0x808022FFu, q.cColor.iRGBA);
        }
        if (c.iInner == 5 && c.iLines == 5)
        {
            // The loop closes from the last vertex back to the first.
            const REM::DrawQuery& q = pOverlay->Get3DQueryAt(4);
            EXPECT_EQ(Vector3(4, 0, 1), q.vA);
            EXPECT_EQ(Vector3(0, 0, 1), q.vB);
        }
        Frame();
    }

    pEditor->SetPaintMode((SEM::PaintMode)1);
    ASSERT_TRUE(pOverlay->DrawPaintTool(pScene));
    const std::vector<std::pair<uint32, uint32>> aExpected = {{REM::kQuerySphere, 0x80802244u},
                                                              {REM::kQueryCircle, 0x808022FFu}};
    EXPECT_EQ(aExpected, Queued3D(*pOverlay));
    ASSERT_EQ(2u, pOverlay->Get3DQueryCount());
    EXPECT_EQ(Vector3(1, 2, 3), pOverlay->Get3DQueryAt(0).vA);
    EXPECT_EQ(2.5f, pOverlay->Get3DQueryAt(0).fRadius);
    EXPECT_EQ(Vector3(1, 2, 3), pOverlay->Get3DQueryAt(1).vA);
    EXPECT_EQ(Vector3(0, 1, 0), pOverlay->Get3DQueryAt(1).vB);
    EXPECT_EQ(2.5f, pOverlay->Get3DQueryAt(1).fRadius);
}

TEST_F(EditionToolsTest, MeasureQueuesItsLineAndDistanceInModeOne)
{
    pEditor->SetMeasureDistanceStart(Vector3(1, 1, 1));
    pEditor->SetMeasureDistanceEnd(Vector3(4, 5, 1));
    ASSERT_TRUE(pOverlay->DrawMeasureDistance(pScene));
    EXPECT_EQ(0u, pOverlay->Get3DQueryCount() + pOverlay->Get2DQueryCount()) << "mode 0";

    pEditor->SetMeasureMode(SEM::kMeasureModeDistance);
    ASSERT_TRUE(pOverlay->DrawMeasureDistance(pScene));
    ASSERT_EQ(1u, pOverlay->Get3DQueryCount());
    ASSERT_EQ(1u, pOverlay->Get2DQueryCount());
    const REM::DrawQuery& l = pOverlay->Get3DQueryAt(0);
    EXPECT_EQ((uint32)REM::kQueryLine, l.iKind);
    EXPECT_EQ(Vector3(1, 1, 1), l.vA);
    EXPECT_EQ(Vector3(4, 5, 1), l.vB);
    EXPECT_EQ(0x808022FFu, l.cColor.iRGBA);
    const REM::DrawQuery& v = pOverlay->Get2DQueryAt(0);
    EXPECT_EQ((uint32)REM::kQueryValueFloat, v.iKind);
    EXPECT_FLOAT_EQ(5.0f, v.fValue);
    EXPECT_EQ(Vector2(0.0f, -0.75f), v.vPosition);
    EXPECT_FLOAT_EQ(0.05f, v.fSize);
    EXPECT_EQ(0x808022FFu, v.cColor.iRGBA);
}

//------------------------------------------------------------------------------
// Terrain gizmos
//------------------------------------------------------------------------------
class EditionTerrainGizmosTest : public EditionToolsTest
{
protected:
    void SetUp() override
    {
        EditionToolsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
    }

    // A road curve of the layer through the points.
    Curve3& AddCurve(uint32 iLayer, const std::vector<Vector3>& aPoints)
    {
        uint32 c = 0;
        EXPECT_TRUE(pTerrain->AddRoadLayerCurveAt(iLayer, c));
        for (const Vector3& v : aPoints) EXPECT_TRUE(pTerrain->AddRoadLayerCurvePointAt(iLayer, c, v));
        return pTerrain->GetRoadLayerAt(iLayer)->GetCurves()[c];
    }

    // A chunk whose object shows a mesh of (r + 1)^2 vertices, the terrain's
    // chunk size set to r.
    uint32 AddChunk(uint32 r)
    {
        pTerrain->SetChunkSize((uint8)r);
        uint32 i = 0;
        EXPECT_TRUE(pTerrain->AddChunk(i));
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        aResources.push_back(pMesh);
        AddSubset(pMesh, NewVB(GFXVertexBuffer::kFormatPNT, (r + 1) * (r + 1)));
        pMesh->ComputeBoundingVolumes();
        pTerrain->SetChunkMeshAt(i, pMesh);
        return i;
    }
    // The layer's mask on the chunk, n x n with the weights of f (i, j).
    void SetMask(uint32 iLayer, uint32 iChunk, uint32 n, const std::function<uint8(uint32, uint32)>& f)
    {
        if (!pTerrain->GetMaterialLayerAt(iLayer)->GetAffectedChunks().Contains(iChunk))
        {
            ASSERT_TRUE(pTerrain->AddChunkMaterialLayerInfluence(iChunk, iLayer));
        }
        TerrainMaskMap* pMask = pTerrain->GetMaterialLayerAt(iLayer)->GetAffectedChunks().GetMask(iChunk);
        ASSERT_NE(nullptr, pMask);
        ASSERT_TRUE(pMask->SetSize((uint8)n));
        for (uint32 j = 0; j < n; j++)
            for (uint32 i = 0; i < n; i++) pMask->SetWeight((uint8)i, (uint8)j, f(i, j));
    }
    // The four colour bytes of vertex v of preview buffer k.
    std::array<int, 4> ColorAt(uint32 k, uint32 v)
    {
        std::array<int, 4> a{-1, -1, -1, -1};
        GFXVertexBuffer* p = pOverlay->GetColorBufferAt(k);
        if (!p || v >= p->GetVertexCount() || !p->Lock(GFXVertexBuffer::kLockModeRead)) return a;
        const uint8* q =
            p->GetLockedData() + v * p->GetStride() + p->GetComponentOffset(GFXVertexBuffer::kComponentColor);
        for (int i = 0; i < 4; i++) a[i] = q[i];
        p->Unlock();
        return a;
    }
    void PreviewLayer(uint32 iLayer)
    {
        pEditor->SetTerrainMaterialLayerSelected(iLayer, true);
        pEditor->SetPaintMode((SEM::PaintMode)4);
    }

    Terrain* pTerrain = nullptr;
};

uint8 MaskValue(uint32 i, uint32 j)
{
    return (uint8)(i * 7 + j * 29 + 3);
}
std::array<int, 4> Four(int v)
{
    return {v, v, v, v};
}

TEST_F(EditionTerrainGizmosTest, RoadCurvesQueueSegmentsByRoundedLengthThenControlPolygonCurveAndPoints)
{
    uint32 l = 0;
    ASSERT_TRUE(pTerrain->AddRoadLayer(l));
    pTerrain->SetRoadLayerInnerWidthAt(l, 0.5f);
    Curve3& oShort = AddCurve(l, {Vector3(0, 0, 0), Vector3(0.4f, 0, 0)});
    Curve3& oLong = AddCurve(l, {Vector3(0, 0, 5), Vector3(1.3f, 0, 5), Vector3(2.6f, 0, 5)});
    ASSERT_NEAR(0.4f, oShort.GetLength(), 1e-4f);
    ASSERT_NEAR(2.6f, oLong.GetLength(), 1e-3f);
    pEditor->SetTerrainRoadLayerSelected(l, true);
    pEditor->SetTerrainRoadPointSelected(SEM::EncodeTerrainRoadPoint(l, 1, 2), true);
    // Codes naming no curve or no point show nothing.
    pEditor->SetTerrainRoadPointSelected(SEM::EncodeTerrainRoadPoint(l, 7, 0), true);
    pEditor->SetTerrainRoadPointSelected(SEM::EncodeTerrainRoadPoint(l, 0, 9), true);
    pEditor->SetTerrainRoadPointSelected(SEM::EncodeTerrainRoadPoint(l + 3, 0, 0), true);

    ASSERT_TRUE(pOverlay->DrawTerrainGizmos(pScene));
    typedef std::pair<uint32, uint32> K;
    const K kControl{REM::kQueryLine, 0x802280FFu}, kPoint{REM::kQuerySphere, 0x8022807Fu},
        kCross{REM::kQueryLine, 0x8080807Fu}, kEdge{REM::kQueryLine, 0x808022FFu},
        kCurve{REM::kQueryLine, 0x228080FFu};
    // 0.4 rounds to no segment; 2.6 to three.
    std::vector<K> aExpected = {kControl, kPoint, kPoint};
    for (int i = 0; i < 3; i++) aExpected.insert(aExpected.end(), {kCross, kEdge, kEdge});
    aExpected.insert(aExpected.end(), {kControl, kControl, kCurve, kCurve, kCurve, kPoint, kPoint, kPoint});
    aExpected.push_back({REM::kQuerySphere, 0x800000FFu});
    EXPECT_EQ(aExpected, Queued3D(*pOverlay));
    EXPECT_EQ(0u, pOverlay->Get2DQueryCount());
    if (pOverlay->Get3DQueryCount() != aExpected.size()) return;

    // The straight road along +X, 0.5 to each side: the first cross line at
    // its start, the sides, the control points and the selected point.
    const REM::DrawQuery& oCross = pOverlay->Get3DQueryAt(3);
    EXPECT_NEAR(0.0f, (oCross.vA - Vector3(0, 0, 5.5f)).GetLength(), 1e-4f);
    EXPECT_NEAR(0.0f, (oCross.vB - Vector3(0, 0, 4.5f)).GetLength(), 1e-4f);
    const REM::DrawQuery& oLastEdge = pOverlay->Get3DQueryAt(10);
    EXPECT_NEAR(0.0f, (oLastEdge.vB - Vector3(2.6f, 0, 5.5f)).GetLength(), 1e-3f);
    EXPECT_EQ(Vector3(0.4f, 0, 0), pOverlay->Get3DQueryAt(0).vB);
    EXPECT_EQ(0.05f, pOverlay->Get3DQueryAt(1).fRadius);
    const REM::DrawQuery& oSelected = pOverlay->Get3DQueryAt(aExpected.size() - 1);
    EXPECT_EQ(Vector3(2.6f, 0, 5), oSelected.vA);
    EXPECT_EQ(0.2f, oSelected.fRadius);
}

TEST_F(EditionTerrainGizmosTest, TheTranslationToolStandsOnTheLastSelectedRoadPointAndNowhereForAStaleOne)
{
    uint32 l = 0;
    ASSERT_TRUE(pTerrain->AddRoadLayer(l));
    AddCurve(l, {Vector3(-2, 0, -2), Vector3(2, 0, 2)});
    Look(Vector3(6, 8, 10), Vector3(0, 0, 0));
    // The tool's size follows the eye's distance.
    pEditor->SetMouseRay(QelTest::EditionSupport::Segment(Vector3(6, 8, 10), Vector3(0, 0, 0)));
    pEditor->SetSelectionFilter(SEM::kSelectionFilterTerrainRoadPoints);
    pEditor->SetToolMode(SEM::kToolModeTranslation);
    const auto CoveredCount = [&] {
        Frame();
        const std::vector<bool> a = Covered(ReadFrame());
        return std::count(a.begin(), a.end(), true);
    };
    ASSERT_EQ(0, CoveredCount()) << "nothing selected, nothing drawn";

    pEditor->SetTerrainRoadPointSelected(SEM::EncodeTerrainRoadPoint(l, 0, 1), true);
    EXPECT_GT(CoveredCount(), 40) << "the point and the tool on it";
    // The selection names a point the curve does not have (its curve was
    // edited since): no tool, where one used to stand at the origin.
    for (uint32 iStale : {SEM::EncodeTerrainRoadPoint(l, 0, 5), SEM::EncodeTerrainRoadPoint(l + 1, 0, 0)})
    {
        pEditor->ClearTerrainRoadPointSelection();
        pEditor->SetTerrainRoadPointSelected(iStale, true);
        EXPECT_EQ(0, CoveredCount()) << iStale;
    }
}

TEST_F(EditionTerrainGizmosTest, RoadSidesJoinAcrossABend)
{
    // A road that turns: each side runs on from where the last one ended,
    // offset across the segment that leaves the point, and the last point
    // across the last segment.
    uint32 l = 0;
    ASSERT_TRUE(pTerrain->AddRoadLayer(l));
    const float w = 0.75f;
    pTerrain->SetRoadLayerInnerWidthAt(l, w);
    AddCurve(l, {Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(5, 0, 3), Vector3(5, 0, 7)});
    pEditor->SetTerrainRoadLayerSelected(l, true);
    ASSERT_TRUE(pOverlay->DrawTerrainGizmos(pScene));

    std::vector<REM::DrawQuery> aCross, aLeft, aRight;
    for (uint32 i = 0; i < pOverlay->Get3DQueryCount(); i++)
    {
        const REM::DrawQuery& q = pOverlay->Get3DQueryAt(i);
        if (q.cColor.iRGBA == 0x8080807Fu) aCross.push_back(q);
        if (q.cColor.iRGBA == 0x808022FFu) (aLeft.size() == aRight.size() ? aLeft : aRight).push_back(q);
    }
    ASSERT_GE(aCross.size(), 8u);
    ASSERT_EQ(aCross.size(), aLeft.size());
    ASSERT_EQ(aCross.size(), aRight.size());
    for (size_t i = 0; i < aCross.size(); i++)
    {
        EXPECT_EQ(aCross[i].vA, aLeft[i].vA);
        EXPECT_EQ(aCross[i].vB, aRight[i].vA);
        EXPECT_NEAR(2 * w, (aCross[i].vB - aCross[i].vA).GetLength(), 1e-3f);
        if (i + 1 < aCross.size())
        {
            EXPECT_EQ(aLeft[i].vB, aLeft[i + 1].vA) << i;
            EXPECT_EQ(aRight[i].vB, aRight[i + 1].vA) << i;
        }
    }
    // The last point's offset is square to the last segment and w long.
    const REM::DrawQuery& oLeft = aLeft.back();
    const Vector3 vMid = (oLeft.vB + aRight.back().vB) * 0.5f;
    const Vector3 vLast = vMid - (oLeft.vA + aRight.back().vA) * 0.5f;
    EXPECT_NEAR(0.0f, vLast.GetNormalized().Dot((oLeft.vB - vMid).GetNormalized()), 1e-3f);
    EXPECT_NEAR(w, (oLeft.vB - vMid).GetLength(), 1e-3f);
    EXPECT_NEAR(0.0f, (vMid - Vector3(5, 0, 7)).GetLength(), 1e-3f);
}

TEST_F(EditionTerrainGizmosTest, SelectedChunksQueueTheirBoxCorners)
{
    for (int i = 0; i < 2; i++) AddChunk(8);
    pTerrain->SetChunkBoundingBoxAt(1, Box(Vector3(16, -2, 0), Vector3(32, 3, 16)));
    pEditor->SetTerrainChunkSelected(1, true, false);
    pEditor->SetTerrainChunkSelected(9, true, false);
    ASSERT_TRUE(pOverlay->DrawTerrainGizmos(pScene));
    ASSERT_EQ(1u, pOverlay->Get3DQueryCount());
    const REM::DrawQuery& q = pOverlay->Get3DQueryAt(0);
    EXPECT_EQ((uint32)REM::kQueryAABoxCorners, q.iKind);
    EXPECT_EQ(0x218851FFu, q.cColor.iRGBA);
    EXPECT_EQ(Vector3(16, -2, 0), q.vA);
    EXPECT_EQ(Vector3(32, 3, 16), q.vB);
}

TEST_F(EditionTerrainGizmosTest, LayerPreviewWritesHalfTheMaskAtItsVertexForEachResolution)
{
    struct Case
    {
        uint32 r;
        uint32 n;
        uint32 i;
        uint32 j;
        // The vertex texel (i, j) lands on; the texel is the last one to
        // land there.
        uint32 v;
    };
    const Case aCases[] = {{32, 32, 7, 3, 3 * 33 + 7},
                           {16, 32, 31, 5, 2 * 17 + 15},
                           {8, 32, 11, 31, 7 * 9 + 2},
                           {32, 4, 3, 2, 2 * 33 + 3},
                           {8, 32, 31, 31, 7 * 9 + 7}};
    for (const Case& c : aCases)
    {
        pScene->DestroyTerrain();
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        uint32 l = 0;
        ASSERT_TRUE(pTerrain->AddMaterialLayer(l));
        const uint32 k = AddChunk(c.r);
        SetMask(l, k, c.n, MaskValue);
        pEditor->ClearTerrainChunkSelection();
        pEditor->SetTerrainChunkSelected(k, true, false);
        PreviewLayer(l);
        Frame();
        ASSERT_EQ(1u, pOverlay->GetColorBufferCount());
        EXPECT_EQ(Four(MaskValue(c.i, c.j) / 2), ColorAt(0, c.v))
            << "resolution " << c.r << ", texel " << c.i << ", " << c.j;
    }
}

TEST_F(EditionTerrainGizmosTest, LayerPreviewWritesNoVertexForOtherResolutions)
{
    uint32 l = 0;
    ASSERT_TRUE(pTerrain->AddMaterialLayer(l));
    const uint32 k = AddChunk(4);
    SetMask(l, k, 8, [](uint32, uint32) { return (uint8)200; });
    pEditor->SetTerrainChunkSelected(k, true, false);
    PreviewLayer(l);
    Frame();
    ASSERT_EQ(1u, pOverlay->GetColorBufferCount());
    for (uint32 v = 0; v < 25; v++) EXPECT_EQ(Four(0), ColorAt(0, v)) << v;
}

TEST_F(EditionTerrainGizmosTest, LayerPreviewSkipsChunksWithoutMaskAndReusesItsBuffers)
{
    uint32 l = 0, m = 0;
    ASSERT_TRUE(pTerrain->AddMaterialLayer(l));
    ASSERT_TRUE(pTerrain->AddMaterialLayer(m));
    const uint32 a = AddChunk(16), b = AddChunk(16), c = AddChunk(16);
    SetMask(l, a, 16, [](uint32, uint32) { return (uint8)10; });
    SetMask(l, c, 16, [](uint32, uint32) { return (uint8)30; });
    SetMask(m, b, 16, [](uint32, uint32) { return (uint8)50; });
    for (uint32 i : {a, b, c}) pEditor->SetTerrainChunkSelected(i, true, false);
    PreviewLayer(l);
    PreviewLayer(m);
    // Layer l on a and c (b has no mask there), then layer m on b.
    Frame();
    ASSERT_EQ(3u, pOverlay->GetColorBufferCount());
    EXPECT_EQ(Four(5), ColorAt(0, 0));
    EXPECT_EQ(Four(15), ColorAt(1, 0));
    EXPECT_EQ(Four(25), ColorAt(2, 0));
    std::vector<GFXVertexBuffer*> aBuffers;
    for (uint32 i = 0; i < 3; i++) aBuffers.push_back(pOverlay->GetColorBufferAt(i));

    // The next frame allocates nothing and draws into the same buffers.
    Frame();
    MemoryCheck oMemory;
    Frame();
    oMemory.Expect();
    ASSERT_EQ(3u, pOverlay->GetColorBufferCount());
    for (uint32 i = 0; i < 3; i++) EXPECT_EQ(aBuffers[i], pOverlay->GetColorBufferAt(i));

    // Outside paint mode 4 nothing is written.
    SetMask(l, a, 16, [](uint32, uint32) { return (uint8)90; });
    pEditor->SetPaintMode((SEM::PaintMode)2);
    Frame();
    EXPECT_EQ(Four(5), ColorAt(0, 0));
}

TEST_F(EditionTerrainGizmosTest, LayerPreviewStaysInsideItsBuffers)
{
    uint32 l = 0;
    ASSERT_TRUE(pTerrain->AddMaterialLayer(l));
    const uint32 a = AddChunk(8);
    SetMask(l, a, 32, MaskValue);
    pEditor->SetTerrainChunkSelected(a, true, false);
    PreviewLayer(l);
    Frame();
    ASSERT_EQ(1u, pOverlay->GetColorBufferCount());
    ASSERT_EQ(81u, pOverlay->GetColorBufferAt(0)->GetVertexCount());

    // A chunk of 1,089 vertices reuses the buffer, which grows to hold it;
    // its mask of 64 texels maps up to vertex 63 x 33 + 63: only the
    // vertices there are written.
    const uint32 b = AddChunk(32);
    SetMask(l, b, 64, MaskValue);
    pEditor->ClearTerrainChunkSelection();
    pEditor->SetTerrainChunkSelected(b, true, false);
    Frame();
    ASSERT_EQ(1u, pOverlay->GetColorBufferCount());
    EXPECT_EQ(1089u, pOverlay->GetColorBufferAt(0)->GetVertexCount());
    EXPECT_EQ(Four(MaskValue(32, 0) / 2), ColorAt(0, 32));
    EXPECT_EQ(Four(MaskValue(1, 32) / 2), ColorAt(0, 32 * 33 + 1));
}

} // namespace
} // namespace QelTest
