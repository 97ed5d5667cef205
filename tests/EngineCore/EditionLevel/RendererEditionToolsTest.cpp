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
    // The gizmos of the current selection, drawn after a frame.
    void DrawGizmos()
    {
        Frame();
        ASSERT_TRUE(pOverlay->DrawTerrainGizmos(pScene));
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
        DrawGizmos();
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
    DrawGizmos();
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
    DrawGizmos();
    ASSERT_EQ(3u, pOverlay->GetColorBufferCount());
    EXPECT_EQ(Four(5), ColorAt(0, 0));
    EXPECT_EQ(Four(15), ColorAt(1, 0));
    EXPECT_EQ(Four(25), ColorAt(2, 0));
    std::vector<GFXVertexBuffer*> aBuffers;
    for (uint32 i = 0; i < 3; i++) aBuffers.push_back(pOverlay->GetColorBufferAt(i));

    // The next frame allocates nothing and draws into the same buffers.
    DrawGizmos();
    MemoryCheck oMemory;
    DrawGizmos();
    oMemory.Expect();
    ASSERT_EQ(3u, pOverlay->GetColorBufferCount());
    for (uint32 i = 0; i < 3; i++) EXPECT_EQ(aBuffers[i], pOverlay->GetColorBufferAt(i));

    // Outside paint mode 4 nothing is written.
    SetMask(l, a, 16, [](uint32, uint32) { return (uint8)90; });
    pEditor->SetPaintMode((SEM::PaintMode)2);
    DrawGizmos();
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
    DrawGizmos();
    ASSERT_EQ(1u, pOverlay->GetColorBufferCount());
    ASSERT_EQ(81u, pOverlay->GetColorBufferAt(0)->GetVertexCount());

    // A chunk of 1,089 vertices reuses the buffer, which grows to hold it;
    // its mask of 64 texels maps up to vertex 63 x 33 + 63: only the
    // vertices there are written.
    const uint32 b = AddChunk(32);
    SetMask(l, b, 64, MaskValue);
    pEditor->ClearTerrainChunkSelection();
    pEditor->SetTerrainChunkSelected(b, true, false);
    DrawGizmos();
    ASSERT_EQ(1u, pOverlay->GetColorBufferCount());
    EXPECT_EQ(1089u, pOverlay->GetColorBufferAt(0)->GetVertexCount());
    EXPECT_EQ(Four(MaskValue(32, 0) / 2), ColorAt(0, 32));
    EXPECT_EQ(Four(MaskValue(1, 32) / 2), ColorAt(0, 32 * 33 + 1));
}

} // namespace
} // namespace QelTest
